// The cue strength and the change at an opening (see measures.h).
#include "measures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <libopenmpt/libopenmpt.hpp>
#include <numbers>

namespace forge::measure {
namespace {

// The periodic Hann window; its sum is kFrame / 2.
const std::array<double, kFrame>& hann() {
    static const std::array<double, kFrame> w = [] {
        std::array<double, kFrame> h;
        for (size_t i = 0; i < kFrame; ++i) {
            h[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(kFrame));
        }
        return h;
    }();
    return w;
}

using Frame = std::array<double, kBins>;

// The log(1 + 1000 |X|) spectra of the frames starting at `startA` and `startB` at once: one
// real frame in the real parts, the other in the imaginary parts, parted after the transform
// by the symmetry of a real frame's spectrum.
void logMagnitudes(const std::vector<double>& mono, size_t startA, size_t startB, Frame& outA,
                   Frame& outB) {
    std::vector<Complex> z(kFrame);
    const auto& w = hann();
    const auto at = [&](size_t i) { return i < mono.size() ? mono[i] : 0.0; };
    for (size_t i = 0; i < kFrame; ++i) {
        z[i] = Complex(at(startA + i) * w[i], at(startB + i) * w[i]);
    }
    fft(z);
    constexpr double kScale = 1000.0 / double(kFrame / 2);
    for (size_t k = 0; k < kBins; ++k) {
        const Complex p = z[k], q = std::conj(z[(kFrame - k) % kFrame]);
        // A = (p + q) / 2, B = (p - q) / 2i; only their magnitudes are needed.
        const double ar = 0.5 * (p.real() + q.real()), ai = 0.5 * (p.imag() + q.imag());
        const double br = 0.5 * (p.real() - q.real()), bi = 0.5 * (p.imag() - q.imag());
        outA[k] = std::log1p(kScale * std::sqrt(ar * ar + ai * ai));
        outB[k] = std::log1p(kScale * std::sqrt(br * br + bi * bi));
    }
}

double median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double rmsDb(const Rendering& r, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) {
        sum += double(r.left[i]) * r.left[i] + double(r.right[i]) * r.right[i];
    }
    return 10.0 * std::log10(std::max(sum / (2.0 * double(std::max<size_t>(1, to - from))), 1e-20));
}

}  // namespace

void fft(std::vector<Complex>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    // The twiddles, kept for the next call of the same size. The products are written out in
    // doubles: std::complex's operator* checks for infinities on every call.
    thread_local std::vector<Complex> twiddles;
    if (twiddles.size() != n / 2) {
        twiddles.resize(n / 2);
        for (size_t k = 0; k < n / 2; ++k) {
            const double angle = -2.0 * std::numbers::pi * double(k) / double(n);
            twiddles[k] = Complex(std::cos(angle), std::sin(angle));
        }
    }
    // std::complex<double> is an array of two doubles (its real and imaginary parts).
    double* d = reinterpret_cast<double*>(a.data());
    const double* t = reinterpret_cast<const double*>(twiddles.data());
    for (size_t len = 2; len <= n; len <<= 1) {
        const size_t half = len / 2, stride = n / len;
        for (size_t i = 0; i < n; i += len) {
            for (size_t k = 0; k < half; ++k) {
                const double wr = t[2 * k * stride], wi = t[2 * k * stride + 1];
                double* x = d + 2 * (i + k);
                double* z = d + 2 * (i + k + half);
                const double yr = z[0] * wr - z[1] * wi, yi = z[0] * wi + z[1] * wr;
                z[0] = x[0] - yr;
                z[1] = x[1] - yi;
                x[0] += yr;
                x[1] += yi;
            }
        }
    }
}

Rendering renderModule(const std::vector<uint8_t>& bytes) {
    Rendering r;
    openmpt::module mod(bytes);
    std::vector<float> l(4800), rr(4800);
    while (size_t n = mod.read(kRate, l.size(), l.data(), rr.data())) {
        r.left.insert(r.left.end(), l.begin(), l.begin() + long(n));
        r.right.insert(r.right.end(), rr.begin(), rr.begin() + long(n));
    }
    // Every fourth row of the song, counted from its start through the order list, at
    // libopenmpt's own row times.
    openmpt::module positions(bytes);
    int row = 0;
    for (int o = 0; o < positions.get_num_orders(); ++o) {
        const int rows = positions.get_pattern_num_rows(positions.get_order_pattern(o));
        for (int k = 0; k < rows; ++k, ++row) {
            if (row % 4 == 0) {
                positions.set_position_order_row(o, k);
                r.beats.push_back(positions.get_position_seconds());
            }
        }
    }
    return r;
}

Spectra::Spectra(const std::vector<float>& left, const std::vector<float>& right) {
    const size_t n = std::min(left.size(), right.size());
    mono_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        mono_[i] = 0.5 * (double(left[i]) + double(right[i]));
    }
    size_t count = n >= kFrame ? (n - kFrame) / kHop + 1 : 0;
    flux_.assign(count, 0.0);
    Frame previous{}, a{}, b{};
    const auto add = [&](size_t i, const Frame& current) {
        if (i > 0) {
            double f = 0;
            for (size_t k = 0; k < kBins; ++k) {
                f += std::max(0.0, current[k] - previous[k]);
            }
            flux_[i] = f;
        }
        previous = current;
    };
    for (size_t i = 0; i < count; i += 2) {
        logMagnitudes(mono_, i * kHop, (i + 1) * kHop, a, b);
        add(i, a);
        if (i + 1 < count) {
            add(i + 1, b);
        }
    }
}

std::vector<double> Spectra::meanLogMagnitude(size_t first, size_t end) const {
    std::vector<double> sum(kBins, 0.0);
    Frame a, b;
    for (size_t i = first; i < end; i += 2) {
        logMagnitudes(mono_, i * kHop, (i + 1) * kHop, a, b);
        for (size_t k = 0; k < kBins; ++k) {
            sum[k] += a[k] + (i + 1 < end ? b[k] : 0.0);
        }
    }
    for (double& v : sum) {
        v /= double(std::max<size_t>(1, end - first));
    }
    return sum;
}

double Spectra::fluxPeak(double seconds) const {
    // The frames whose centres lie in [seconds - 20 ms, seconds + 20 ms].
    const double first = ((seconds - 0.020) * kRate - double(kFrame / 2)) / double(kHop);
    const double last = ((seconds + 0.020) * kRate - double(kFrame / 2)) / double(kHop);
    double peak = 0;
    for (double i = std::max(0.0, std::ceil(first)); i <= last && i < double(frames()); ++i) {
        peak = std::max(peak, flux_[size_t(i)]);
    }
    return peak;
}

CueStrength cueStrength(const Spectra& spectra, const std::vector<double>& beats, double seconds) {
    std::vector<double> peaks;
    for (double beat : beats) {
        if (std::abs(beat - seconds) <= 4.0 + 1e-9) {
            peaks.push_back(spectra.fluxPeak(beat));
        }
    }
    CueStrength s;
    s.peak = spectra.fluxPeak(seconds);
    s.beatMedian = median(peaks);
    s.ratio = s.beatMedian > 0 ? s.peak / s.beatMedian : 0;
    return s;
}

OpeningChange openingChange(const Rendering& r, const Spectra& spectra, double seconds) {
    const auto sample = [&](double t) {
        return size_t(std::clamp(t, 0.0, r.seconds()) * kRate + 0.5);
    };
    const size_t before = sample(seconds - kOpeningSpan), at = sample(seconds),
                 after = sample(seconds + kOpeningSpan);
    // The mean log-magnitude spectrum of the frames centred in [from, to).
    const auto meanSpectrum = [&](size_t from, size_t to) {
        const size_t half = kFrame / 2;
        const auto firstCentredFrom = [&](size_t sample) {
            return std::min(spectra.frames(),
                            sample > half ? (sample - half + kHop - 1) / kHop : 0);
        };
        return spectra.meanLogMagnitude(firstCentredFrom(from), firstCentredFrom(to));
    };
    const std::vector<double> a = meanSpectrum(before, at), b = meanSpectrum(at, after);
    double squares = 0;
    for (size_t k = 0; k < kBins; ++k) {
        squares += (b[k] - a[k]) * (b[k] - a[k]);
    }
    OpeningChange c;
    c.levelDb = rmsDb(r, at, after) - rmsDb(r, before, at);
    c.spectrum = std::sqrt(squares / double(kBins));
    return c;
}

}  // namespace forge::measure
