// bmmusicstats: measures a module as the show plays it (libopenmpt, 48 kHz stereo, the show's
// gain of 101/128) and prints the figures used to judge the soundtrack: peak, the loudness of
// each part, the loudness range, the change at each part's opening cue, how far each cue sits
// from a strong onset, the stereo width, and the bandwidth of the forge's melodic instruments.
//
// usage: bmmusicstats FILE.dmf [SHOW_END_SECONDS]
//
// Definitions (all on the first play-through):
// - loudness: RMS of both channels in dBFS; per beat (0.48 s windows) and per part (from its
//   opening cue to the next part's).
// - loudness range: EBU R128 style, K-weighted 3 s windows every 1 s, gated at -70 LUFS and
//   20 LU below their mean, the spread between the 10th and 95th percentiles.
// - level change at a cue: RMS over the two beats after minus the two beats before, in dB.
// - novelty at a cue: the mean absolute change (dB) of the average log-band spectrum (24 bands,
//   40 Hz to 16 kHz, floored at -90 dBFS) from the two beats before to the two beats after.
// - onsets: spectral flux (half-wave rectified rise of the log-band energies) every 5.33 ms;
//   a strong onset is a local peak of the flux in the top fifth of the peaks within 3 s of it
//   (so that the quiet intro's ticks count as well as the loud climax's hits).
// - bandwidth: the highest frequency at which a sample's 1/6-octave smoothed spectrum comes
//   within 30 dB of its peak.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <numbers>
#include <string>
#include <vector>

#include "music.h"
#include "music/biquad.h"

namespace {

constexpr int kRate = 48000;
constexpr double kGain = 101.0 / 128.0;
constexpr double kBeat = 0.48;

using Complex = std::complex<double>;
using forge::Biquad;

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
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / double(len);
        const Complex w(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            Complex u(1.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const Complex x = a[i + k];
                const Complex y = a[i + k + len / 2] * u;
                a[i + k] = x + y;
                a[i + k + len / 2] = x - y;
                u *= w;
            }
        }
    }
}

// Power spectrum of `n` samples from `start` under a Hann window (n a power of two).
std::vector<double> powerSpectrum(const std::vector<double>& x, size_t start, size_t n) {
    std::vector<Complex> a(n);
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n));
        a[i] = start + i < x.size() ? x[start + i] * w : 0.0;
    }
    fft(a);
    std::vector<double> p(n / 2);
    for (size_t i = 0; i < n / 2; ++i) {
        p[i] = std::norm(a[i]);
    }
    return p;
}

constexpr int kBands = 24;

std::vector<double> logBands(const std::vector<double>& power, double rate) {
    std::vector<double> b(kBands, 0.0);
    const double binHz = rate / (2.0 * double(power.size()));
    for (size_t i = 1; i < power.size(); ++i) {
        const double f = double(i) * binHz;
        if (f < 40 || f >= 16000) {
            continue;
        }
        const int band = int(std::log(f / 40.0) / std::log(16000.0 / 40.0) * kBands);
        b[size_t(std::clamp(band, 0, kBands - 1))] += power[i];
    }
    return b;
}

double db(double power) {
    return 10.0 * std::log10(std::max(power, 1e-20));
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const double pos = q * double(v.size() - 1);
    const size_t i = size_t(pos);
    const double f = pos - double(i);
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

// The two K-weighting stages at 48 kHz (ITU-R BS.1770).
Biquad kShelf() {
    return {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
            0.73248077421585};
}
Biquad kHighPass() {
    return {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
}

Biquad highPass(double cutoff) {
    Biquad h;
    h.set(Biquad::kHigh, cutoff, 0.7071, kRate);
    return h;
}

struct Audio {
    std::vector<double> left, right, mono;
    double seconds() const { return double(left.size()) / kRate; }
};

Audio render(const std::vector<uint8_t>& bytes) {
    openmpt::module mod(bytes);
    Audio a;
    std::vector<float> l(4800), r(4800);
    while (size_t n = mod.read(kRate, l.size(), l.data(), r.data())) {
        for (size_t i = 0; i < n; ++i) {
            a.left.push_back(l[i] * kGain);
            a.right.push_back(r[i] * kGain);
            a.mono.push_back(0.5 * (a.left.back() + a.right.back()));
        }
    }
    return a;
}

double rmsDb(const Audio& a, double from, double to) {
    const size_t i0 = size_t(std::clamp(from, 0.0, a.seconds()) * kRate);
    const size_t i1 = size_t(std::clamp(to, 0.0, a.seconds()) * kRate);
    double sum = 0;
    for (size_t i = i0; i < i1; ++i) {
        sum += a.left[i] * a.left[i] + a.right[i] * a.right[i];
    }
    return i1 > i0 ? db(sum / (2.0 * double(i1 - i0))) : -200.0;
}

// The average log-band spectrum (dB) of [from, to).
std::vector<double> bandProfile(const Audio& a, double from, double to) {
    std::vector<double> sum(kBands, 0.0);
    int frames = 0;
    for (double t = from; t + 2048.0 / kRate <= to; t += 1024.0 / kRate) {
        const auto b = logBands(powerSpectrum(a.mono, size_t(t * kRate), 2048), kRate);
        for (int i = 0; i < kBands; ++i) {
            sum[size_t(i)] += b[size_t(i)];
        }
        ++frames;
    }
    for (double& v : sum) {
        v = std::max(-90.0, db(v / std::max(1, frames)));
    }
    return sum;
}

double meanChange(const std::vector<double>& x, const std::vector<double>& y) {
    double sum = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sum += std::abs(x[i] - y[i]);
    }
    return sum / double(x.size());
}

double loudnessRange(const Audio& a) {
    Biquad sl = kShelf(), sr = kShelf(), hl = kHighPass(), hr = kHighPass();
    std::vector<double> weighted(a.left.size());
    for (size_t i = 0; i < a.left.size(); ++i) {
        const double l = hl.run(sl.run(a.left[i]));
        const double r = hr.run(sr.run(a.right[i]));
        weighted[i] = l * l + r * r;
    }
    std::vector<double> shortTerm;
    for (size_t start = 0; start + 3 * kRate <= weighted.size(); start += kRate) {
        double sum = 0;
        for (size_t i = start; i < start + 3 * kRate; ++i) {
            sum += weighted[i];
        }
        const double lufs = -0.691 + db(sum / (3.0 * kRate));
        if (lufs > -70) {
            shortTerm.push_back(lufs);
        }
    }
    double mean = 0;
    for (double v : shortTerm) {
        mean += std::pow(10.0, v / 10.0);
    }
    const double gate = db(mean / double(std::max<size_t>(1, shortTerm.size()))) - 20.0;
    std::erase_if(shortTerm, [&](double v) { return v < gate; });
    return percentile(shortTerm, 0.95) - percentile(shortTerm, 0.10);
}

// Times of the strong onsets, and the time of every flux frame.
std::vector<double> strongOnsets(const Audio& a) {
    const size_t hop = 256;
    std::vector<double> flux;
    std::vector<double> previous(kBands, 0.0);
    for (size_t start = 0; start + 1024 < a.mono.size(); start += hop) {
        const auto b = logBands(powerSpectrum(a.mono, start, 1024), kRate);
        double f = 0;
        for (int i = 0; i < kBands; ++i) {
            const double v = db(b[size_t(i)]);
            f += std::max(0.0, v - previous[size_t(i)]);
            previous[size_t(i)] = v;
        }
        flux.push_back(f);
    }
    std::vector<size_t> peaks;
    std::vector<double> heights;
    for (size_t i = 2; i + 2 < flux.size(); ++i) {
        if (flux[i] > flux[i - 1] && flux[i] >= flux[i + 1] && flux[i] > flux[i - 2] &&
            flux[i] >= flux[i + 2]) {
            peaks.push_back(i);
            heights.push_back(flux[i]);
        }
    }
    std::vector<double> times;
    const size_t reach = size_t(3.0 * kRate / double(hop));
    for (size_t k = 0, lo = 0, hi = 0; k < peaks.size(); ++k) {
        const size_t i = peaks[k];
        while (peaks[lo] + reach < i) {
            ++lo;
        }
        while (hi < peaks.size() && peaks[hi] <= i + reach) {
            ++hi;
        }
        const std::vector<double> local(heights.begin() + long(lo), heights.begin() + long(hi));
        if (flux[i] >= percentile(local, 0.8)) {
            // The frame's window is centred half a window after its start.
            times.push_back((double(i * hop) + 512.0) / kRate);
        }
    }
    return times;
}

double nearest(const std::vector<double>& sorted, double t) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), t);
    double best = 1e9;
    if (it != sorted.end()) {
        best = std::min(best, std::abs(*it - t));
    }
    if (it != sorted.begin()) {
        best = std::min(best, std::abs(*(it - 1) - t));
    }
    return best;
}

// The highest frequency at which the smoothed spectrum of a sample is within 30 dB of its peak.
double bandwidth(const forge::DmfSample& s) {
    std::vector<double> x(s.data.begin(), s.data.end());
    size_t n = 1;
    while (n < x.size() && n < 65536) {
        n <<= 1;
    }
    // Average the spectra of the whole sample in frames of 4096.
    const size_t frame = std::min<size_t>(4096, n);
    std::vector<double> p(frame / 2, 0.0);
    for (size_t start = 0; start + frame / 2 < x.size(); start += frame / 2) {
        const auto q = powerSpectrum(x, start, frame);
        for (size_t i = 0; i < p.size(); ++i) {
            p[i] += q[i];
        }
    }
    const double binHz = double(s.middleCRate) / double(frame);
    std::vector<double> smooth(p.size(), 0.0);
    for (size_t i = 1; i < p.size(); ++i) {
        const double f = double(i) * binHz;
        const size_t lo = size_t(f / std::pow(2.0, 1.0 / 12.0) / binHz);
        const size_t hi = std::min(p.size() - 1, size_t(f * std::pow(2.0, 1.0 / 12.0) / binHz));
        double sum = 0;
        for (size_t k = std::max<size_t>(1, lo); k <= hi; ++k) {
            sum += p[k];
        }
        smooth[i] = db(sum / double(hi - std::max<size_t>(1, lo) + 1));
    }
    const double top = *std::max_element(smooth.begin() + 1, smooth.end());
    double edge = 0;
    for (size_t i = 1; i < smooth.size(); ++i) {
        if (smooth[i] >= top - 30.0) {
            edge = double(i) * binHz;
        }
    }
    return edge;
}

struct PartStart {
    const char* name;
    double seconds;
};

// The parts' opening cues, found by value in the order the show waits for them.
std::vector<PartStart> partStarts(const std::vector<forge::CueEvent>& cues) {
    std::vector<PartStart> parts = {{"clock", 0.0}};
    auto firstAfter = [&](int value, double after) {
        for (const auto& c : cues) {
            if (c.value == value && c.seconds > after) {
                return c.seconds;
            }
        }
        return -1.0;
    };
    // Each part's opening cue is searched after the previous part's.
    auto add = [&](const char* name, int value, int skipping = -1) {
        double after = parts.back().seconds;
        if (skipping >= 0) {
            after = firstAfter(skipping, after);
        }
        parts.push_back({name, firstAfter(value, after)});
    };
    add("warp", 1, 27);
    add("logo", 220);
    add("flashes", 1, 223);
    add("raster", 121);
    add("n", 88);
    add("dancing", 77);
    add("house", 1, 231);
    add("cube", 10);
    add("plasma", 23);
    add("outro", 27);
    return parts;
}

// Peak, clipping, the whole song's loudness and the spread of the per-beat loudness.
void printLevels(const Audio& a, const std::vector<forge::CueEvent>& cues, double showEnd) {
    float peak = 0;
    size_t clipped = 0;
    for (size_t i = 0; i < a.left.size(); ++i) {
        const double m = std::max(std::abs(a.left[i]), std::abs(a.right[i]));
        peak = std::max(peak, float(m));
        clipped += m >= 1.0;
    }
    std::printf(
        "song %.3f s, %zu cues, peak %.2f dBFS (%.2f dBFS at gain 1), %zu samples at or "
        "over full scale\n",
        a.seconds(), cues.size(), 20 * std::log10(peak), 20 * std::log10(peak / kGain), clipped);
    std::printf("whole song %.1f dB RMS, loudness range %.1f LU\n", rmsDb(a, 0, a.seconds()),
                loudnessRange(a));

    std::vector<double> beats;
    for (double t = 0; t + kBeat <= showEnd; t += kBeat) {
        beats.push_back(rmsDb(a, t, t + kBeat));
    }
    std::printf("per-beat RMS to the show's end: p5 %.1f, median %.1f, p95 %.1f dB\n",
                percentile(beats, 0.05), percentile(beats, 0.5), percentile(beats, 0.95));
}

// Each part's loudness, and the change in level and spectrum at its opening cue.
void printParts(const Audio& a, const std::vector<PartStart>& parts, double showEnd) {
    std::printf("\n%-8s %8s %8s %8s %9s %11s\n", "part", "cue (s)", "RMS dB", "beat p95",
                "change dB", "novelty dB");
    for (size_t i = 0; i < parts.size(); ++i) {
        const double from = parts[i].seconds;
        const double to = i + 1 < parts.size() ? parts[i + 1].seconds : showEnd;
        std::vector<double> partBeats;
        for (double t = from; t + kBeat <= to; t += kBeat) {
            partBeats.push_back(rmsDb(a, t, t + kBeat));
        }
        const double change =
            from > 0 ? rmsDb(a, from, from + 2 * kBeat) - rmsDb(a, from - 2 * kBeat, from) : 0;
        const double novelty = from > 0 ? meanChange(bandProfile(a, from, from + 2 * kBeat),
                                                     bandProfile(a, from - 2 * kBeat, from))
                                        : 0;
        std::printf("%-8s %8.3f %8.1f %8.1f %9.1f %11.1f\n", parts[i].name, from,
                    rmsDb(a, from, to), percentile(partBeats, 0.95), change, novelty);
    }
}

// How far the cues, and the beats, sit from strong onsets.
void printCueOnsets(const Audio& a, const std::vector<forge::CueEvent>& cues, double showEnd) {
    const std::vector<double> onsets = strongOnsets(a);
    std::vector<double> distances;
    int cuesOn = 0;
    std::printf("\ncues farther than 30 ms from a strong onset:\n");
    for (const auto& c : cues) {
        const double d = nearest(onsets, c.seconds);
        distances.push_back(d);
        if (d <= 0.03) {
            ++cuesOn;
        } else {
            std::printf("  %3d at %8.3f s: %4.0f ms\n", c.value, c.seconds, d * 1000);
        }
    }
    int beatsOn = 0, beatCount = 0;
    for (double t = 0; t < showEnd; t += kBeat, ++beatCount) {
        beatsOn += nearest(onsets, t) <= 0.03;
    }
    std::printf(
        "cues on a strong onset (<= 30 ms): %d of %zu (%.0f %%); beats: %.0f %%; "
        "median distance %.0f ms, max %.0f ms\n",
        cuesOn, cues.size(), 100.0 * cuesOn / double(cues.size()),
        100.0 * beatsOn / double(beatCount), 1000 * percentile(distances, 0.5),
        1000 * percentile(distances, 1.0));
}

void printStereo(const Audio& a) {
    // Stereo: correlation of left and right, and the side level against the middle above
    // 150 Hz.
    Biquad hl = highPass(150), hr = highPass(150);
    double lr = 0, ll = 0, rr = 0, mid = 0, side = 0;
    for (size_t i = 0; i < a.left.size(); ++i) {
        lr += a.left[i] * a.right[i];
        ll += a.left[i] * a.left[i];
        rr += a.right[i] * a.right[i];
        const double l = hl.run(a.left[i]);
        const double r = hr.run(a.right[i]);
        mid += (l + r) * (l + r);
        side += (l - r) * (l - r);
    }
    std::printf("\nstereo correlation %.3f, sides %.1f dB under the middle above 150 Hz\n",
                lr / std::sqrt(ll * rr), db(mid) - db(side));
}

// The song around the show's end, its spectral centroid and its high octaves.
void printEndAndSpectrum(const Audio& a, double showEnd) {
    // The song around the show's end.
    std::printf("show end at %.1f s: %.1f dB RMS in the 2 s before, %.1f dB in the 2 s after\n",
                showEnd, rmsDb(a, showEnd - 2, showEnd), rmsDb(a, showEnd, showEnd + 2));

    // Spectral centroid and the 4 kHz / 8 kHz octaves of the whole song.
    double weighted = 0, total = 0, oct4 = 0, oct8 = 0;
    for (size_t start = 0; start + 4096 < a.mono.size(); start += 4096) {
        const auto p = powerSpectrum(a.mono, start, 4096);
        for (size_t i = 1; i < p.size(); ++i) {
            const double f = double(i) * kRate / 4096.0;
            weighted += f * p[i];
            total += p[i];
            oct4 += (f >= 2828 && f < 5657) ? p[i] : 0;
            oct8 += (f >= 5657 && f < 11314) ? p[i] : 0;
        }
    }
    std::printf("spectral centroid %.0f Hz; 4 kHz octave %.1f dB, 8 kHz octave %.1f dB\n",
                weighted / total, db(oct4 / total), db(oct8 / total));
}

void printBandwidths() {
    // The melodic instruments this build of the forge makes.
    std::printf("\n-30 dB bandwidth of the forge's melodic samples (as recorded):\n");
    const auto samples = forge::music::makeInstruments();
    for (const auto& s : samples) {
        if (s.name == "pad" || s.name == "arp" || s.name == "stab" || s.name == "bell" ||
            s.name == "lead" || s.name == "bass" || s.name == "organ") {
            std::printf("  %-6s %6.0f Hz\n", s.name.c_str(), bandwidth(s));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bmmusicstats FILE.dmf [SHOW_END_SECONDS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    std::vector<forge::CueEvent> cues;
    std::string error;
    if (!forge::cueTimeline(bytes.data(), bytes.size(), &cues, &error)) {
        std::fprintf(stderr, "bmmusicstats: %s\n", error.c_str());
        return 1;
    }
    const double showEnd = argc == 3 ? std::atof(argv[2]) : 162.1;
    const Audio a = render(bytes);
    const std::vector<PartStart> parts = partStarts(cues);
    printLevels(a, cues, showEnd);
    printParts(a, parts, showEnd);
    printCueOnsets(a, cues, showEnd);
    printStereo(a);
    printEndAndSpectrum(a, showEnd);
    printBandwidths();
    return 0;
}
