// bmmusicstats: measures a module as the show plays it (libopenmpt, 48 kHz stereo, the show's
// gain of 101/128) and prints the figures used to judge the soundtrack: peak, the loudness of
// each part, the loudness range, the change at each part's opening cue, the strength of every
// cue, the stereo width, and the bandwidth of the forge's melodic instruments.
//
// usage: bmmusicstats FILE.dmf [SHOW_END_SECONDS]
//
// Definitions (all on the first play-through):
// - loudness: RMS of both channels in dBFS; per beat (0.48 s windows) and per part (from its
//   opening cue to the next part's).
// - loudness range: EBU R128 style, K-weighted 3 s windows every 1 s, gated at -70 LUFS and
//   20 LU below their mean, the spread between the 10th and 95th percentiles.
// - the change at a part's opening and the strength of a cue: see music/measures.h (on the
//   module as libopenmpt renders it, without the show's gain). An opening counts as heard with
//   a level change of at least 1.5 dB either way or a spectrum change of at least 0.25; a cue
//   as a hit at a strength of at least 0.8.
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
#include "music/measures.h"

namespace {

using forge::measure::kRate;
constexpr double kGain = 101.0 / 128.0;
constexpr double kBeat = 0.48;

using forge::Biquad;
using forge::measure::Complex;

// Power spectrum of `n` samples from `start` under a Hann window (n a power of two).
std::vector<double> powerSpectrum(const std::vector<double>& x, size_t start, size_t n) {
    std::vector<Complex> a(n);
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n));
        a[i] = start + i < x.size() ? x[start + i] * w : 0.0;
    }
    forge::measure::fft(a);
    std::vector<double> p(n / 2);
    for (size_t i = 0; i < n / 2; ++i) {
        p[i] = std::norm(a[i]);
    }
    return p;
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

constexpr double kHeardLevelDb = 1.5;
constexpr double kHeardSpectrum = 0.25;
constexpr double kHeardCue = 0.8;

// Each part's loudness, and the change in level and spectrum at its opening cue.
void printParts(const Audio& a, const forge::measure::Rendering& raw,
                const forge::measure::Spectra& spectra, const std::vector<PartStart>& parts,
                double showEnd) {
    std::printf("\n%-8s %8s %8s %8s %10s %9s\n", "part", "cue (s)", "RMS dB", "beat p95",
                "opening dB", "spectrum");
    for (size_t i = 0; i < parts.size(); ++i) {
        const double from = parts[i].seconds;
        const double to = i + 1 < parts.size() ? parts[i + 1].seconds : showEnd;
        std::vector<double> partBeats;
        for (double t = from; t + kBeat <= to; t += kBeat) {
            partBeats.push_back(rmsDb(a, t, t + kBeat));
        }
        std::printf("%-8s %8.3f %8.1f %8.1f", parts[i].name, from, rmsDb(a, from, to),
                    percentile(partBeats, 0.95));
        if (from > 0) {
            const auto c = forge::measure::openingChange(raw, spectra, from);
            const bool heard = std::abs(c.levelDb) >= kHeardLevelDb || c.spectrum >= kHeardSpectrum;
            std::printf(" %+10.1f %9.3f%s\n", c.levelDb, c.spectrum, heard ? "" : "  not heard");
        } else {
            std::printf(" %10s %9s\n", "-", "-");
        }
    }
}

// The strength of every cue, and the weakest ones.
void printCueStrengths(const forge::measure::Rendering& raw, const forge::measure::Spectra& spectra,
                       const std::vector<forge::CueEvent>& cues) {
    std::vector<std::pair<double, size_t>> order;
    std::printf("\ncue strength (flux peak over the median peak of the beats within 4 s):\n");
    std::printf("%10s %6s %4s %6s %9s %9s %7s\n", "time (s)", "order", "row", "value", "peak",
                "beats", "ratio");
    for (size_t i = 0; i < cues.size(); ++i) {
        const auto& c = cues[i];
        const auto s = forge::measure::cueStrength(spectra, raw.beats, c.seconds);
        order.emplace_back(s.ratio, i);
        std::printf("%10.3f %6d %4d %6d %9.1f %9.1f %7.2f%s\n", c.seconds, c.order, c.row, c.value,
                    s.peak, s.beatMedian, s.ratio, s.ratio >= kHeardCue ? "" : "  weak");
    }
    std::sort(order.begin(), order.end());
    const long reached = std::count_if(order.begin(), order.end(),
                                       [](const auto& o) { return o.first >= kHeardCue; });
    std::printf("%ld of %zu cues reach %.1f; the weakest:", reached, cues.size(), kHeardCue);
    for (size_t k = 0; k < std::min<size_t>(6, order.size()); ++k) {
        const auto& c = cues[order[k].second];
        std::printf("%s %d at %.2f s (%.2f)", k == 0 ? "" : ",", c.value, c.seconds,
                    order[k].first);
    }
    std::printf("\n");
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
    const forge::measure::Rendering raw = forge::measure::renderModule(bytes);
    const forge::measure::Spectra spectra(raw.left, raw.right);
    const std::vector<PartStart> parts = partStarts(cues);
    printLevels(a, cues, showEnd);
    printParts(a, raw, spectra, parts, showEnd);
    printCueStrengths(raw, spectra, cues);
    printStereo(a);
    printEndAndSpectrum(a, showEnd);
    printBandwidths();
    return 0;
}
