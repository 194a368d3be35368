// The module's instruments, synthesised: drums from shaped noise and swept sines, pitched sounds
// from band-limited additive oscillators. Envelopes are baked into the samples; sounds that
// sustain end in a loop of whole cycles, so the loop is seamless.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "music.h"
#include "music/biquad.h"

namespace forge::music {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The pitch every pitched instrument is recorded at; played with note 37 it sounds as
// recorded, so note 37 + n is n semitones above it.
constexpr double kC4 = 261.6255653;
constexpr double kC2 = kC4 / 4.0;
constexpr double kC5 = kC4 * 2.0;

// Deterministic white noise in -1..1.
class Noise {
  public:
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return double(state_) / 2147483648.0 - 1.0;
    }

  private:
    uint32_t state_ = 0x9E3779B9u;
};

// Scales the sound to `peak` of full scale and stores it as 16-bit values.
DmfSample finish(const std::string& name, const std::vector<double>& wave, uint32_t rate,
                 double peak, bool sixteenBit) {
    double top = 1e-9;
    for (double v : wave) {
        top = std::max(top, std::abs(v));
    }
    DmfSample s;
    s.name = name;
    s.middleCRate = uint16_t(rate);
    s.sixteenBit = sixteenBit;
    s.data.reserve(wave.size());
    for (double v : wave) {
        s.data.push_back(int16_t(std::lround(std::clamp(v / top * peak, -1.0, 1.0) * 32767.0)));
    }
    return s;
}

// Fades the first and last few samples so that a one-shot sound starts and ends without a click.
void softEdges(std::vector<double>& w, size_t in, size_t out) {
    for (size_t i = 0; i < in && i < w.size(); ++i) {
        w[i] *= double(i) / double(in);
    }
    for (size_t i = 0; i < out && i < w.size(); ++i) {
        w[w.size() - 1 - i] *= double(i) / double(out);
    }
}

double expDecay(double t, double tau) {
    return std::exp(-t / tau);
}

DmfSample kick() {
    const uint32_t rate = 22050;
    const size_t n = size_t(0.42 * rate);
    std::vector<double> w(n);
    Noise noise;
    Biquad click;
    click.set(Biquad::kBand, 2000, 1.2, rate);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double f = 48.0 + 120.0 * expDecay(t, 0.028) + 30.0 * expDecay(t, 0.004);
        phase += kTwoPi * f / rate;
        const double body = std::sin(phase) * (t < 0.002 ? t / 0.002 : 1.0) *
                            (0.75 * expDecay(t, 0.22) + 0.25 * expDecay(t, 0.05));
        // The beater: band-passed noise and a short burst at 1.6 kHz, so that the kick carries
        // on small speakers as well as on big ones.
        const double tick = (click.run(noise.next()) * 1.4 + 0.35 * std::sin(kTwoPi * 1600 * t)) *
                            expDecay(t, 0.0035);
        w[i] = std::tanh(1.8 * (body + tick));
    }
    softEdges(w, 0, 600);
    return finish("kick", w, rate, 0.98, true);
}

DmfSample clap() {
    const uint32_t rate = 22050;
    const size_t n = size_t(0.34 * rate);
    std::vector<double> w(n);
    Noise noise;
    Biquad band, high;
    band.set(Biquad::kBand, 1150, 1.2, rate);
    high.set(Biquad::kHigh, 600, 0.7, rate);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // Three quick slaps, then the room.
        double env = 0;
        for (double start : {0.0, 0.011, 0.022}) {
            if (t >= start) {
                env = std::max(env, expDecay(t - start, 0.006));
            }
        }
        if (t >= 0.031) {
            env = std::max(env, 0.8 * expDecay(t - 0.031, 0.085));
        }
        w[i] = high.run(band.run(noise.next())) * env;
    }
    softEdges(w, 20, 400);
    return finish("clap", w, rate, 0.95, true);
}

DmfSample snare() {
    const uint32_t rate = 22050;
    const size_t n = size_t(0.28 * rate);
    std::vector<double> w(n);
    Noise noise;
    Biquad high, low;
    high.set(Biquad::kHigh, 1200, 0.7, rate);
    low.set(Biquad::kLow, 9000, 0.7, rate);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double tone =
            (std::sin(kTwoPi * 185 * t) + 0.6 * std::sin(kTwoPi * 330 * t)) * expDecay(t, 0.045);
        const double rattle = low.run(high.run(noise.next())) * expDecay(t, 0.075);
        w[i] = 0.55 * tone + rattle;
    }
    softEdges(w, 10, 400);
    return finish("snare", w, rate, 0.9, true);
}

// Metallic noise: six detuned square waves, as the classic drum machines made their cymbals.
double metal(double t) {
    static const double kFreq[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    double v = 0;
    for (double f : kFreq) {
        v += std::fmod(t * f * 1.73, 1.0) < 0.5 ? 1.0 : -1.0;
    }
    return v / 6.0;
}

DmfSample hat(bool open) {
    const uint32_t rate = 44100;
    const size_t n = size_t((open ? 0.36 : 0.09) * rate);
    std::vector<double> w(n);
    Noise noise;
    Biquad band, high;
    band.set(Biquad::kBand, 10000, 0.9, rate);
    high.set(Biquad::kHigh, 7000, 0.7, rate);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double src = 0.6 * metal(t) + 0.5 * noise.next();
        const double env =
            open ? (0.7 * expDecay(t, 0.11) + 0.3 * expDecay(t, 0.02)) : expDecay(t, 0.018);
        w[i] = high.run(band.run(src)) * env;
    }
    softEdges(w, 8, open ? 800 : 200);
    return finish(open ? "open hat" : "closed hat", w, rate, 0.9, true);
}

DmfSample crash() {
    const uint32_t rate = 32000;
    const size_t n = size_t(1.6 * rate);
    std::vector<double> w(n);
    Noise noise;
    Biquad high, band;
    high.set(Biquad::kHigh, 3500, 0.7, rate);
    band.set(Biquad::kBand, 6500, 0.5, rate);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double src = 0.5 * metal(t * 1.31) + 0.8 * noise.next();
        const double env =
            (t < 0.004 ? t / 0.004 : 1.0) * (0.75 * expDecay(t, 0.55) + 0.25 * expDecay(t, 0.06));
        w[i] = (0.6 * high.run(src) + 0.5 * band.run(src)) * env;
    }
    softEdges(w, 0, 3000);
    return finish("crash", w, rate, 0.9, true);
}

DmfSample tick() {
    const uint32_t rate = 44100;
    const size_t n = size_t(0.05 * rate);
    std::vector<double> w(n);
    Noise noise;
    Biquad band;
    band.set(Biquad::kBand, 3200, 4.0, rate);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        w[i] =
            (std::sin(kTwoPi * 2600 * t) * 0.7 + band.run(noise.next()) * 3.0) * expDecay(t, 0.007);
    }
    softEdges(w, 4, 100);
    return finish("tick", w, rate, 0.9, true);
}

DmfSample tom() {
    const uint32_t rate = 22050;
    const size_t n = size_t(0.36 * rate);
    std::vector<double> w(n);
    Noise noise;
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double f = kC4 * 0.5 * (1.0 + 0.6 * expDecay(t, 0.04));
        phase += kTwoPi * f / rate;
        w[i] = std::tanh(1.4 * std::sin(phase)) * expDecay(t, 0.12) +
               noise.next() * 0.15 * expDecay(t, 0.01);
    }
    softEdges(w, 4, 500);
    return finish("tom", w, rate, 0.9, true);
}

// A struck bell: two inharmonic frequency-modulation pairs with a decaying index.
DmfSample bell() {
    const uint32_t rate = 22050;
    const size_t n = size_t(1.4 * rate);
    std::vector<double> w(n);
    const double f = kC4 * 2;  // recorded at C5: note 37 rings at C5
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double index = 3.0 * expDecay(t, 0.3) + 0.4;
        const double a = std::sin(kTwoPi * f * t + index * std::sin(kTwoPi * f * 1.4 * t));
        const double b = std::sin(kTwoPi * f * 2.76 * t) * expDecay(t, 0.18);
        w[i] = (0.8 * a + 0.3 * b) * expDecay(t, 0.45) * (t < 0.002 ? t / 0.002 : 1.0);
    }
    softEdges(w, 0, 2000);
    return finish("bell", w, rate, 0.9, true);
}

// A rising noise sweep for the builds: a band that climbs from 300 Hz to 9 kHz.
DmfSample riser() {
    const uint32_t rate = 20000;
    const double seconds = 4.9;
    const size_t n = size_t(seconds * rate);
    std::vector<double> w(n);
    Noise noise;
    Biquad band;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double x = t / seconds;
        band.set(Biquad::kBand, 300.0 * std::pow(30.0, x), 2.0, rate);
        w[i] = band.run(noise.next()) * (0.2 + 0.8 * x * std::sqrt(x));
    }
    softEdges(w, 200, 300);
    return finish("riser", w, rate, 0.9, false);
}

// One voice of a band-limited additive oscillator bank. `cycles` is how many periods of this
// voice fit the loop; every voice of a sound shares the loop length, so the loop is seamless.
struct Voice {
    double cycles;  // per loop
    double gain;
    double phase;
};

// Renders `preLoop` + `loopLength` samples of a sustained sound whose voices are periodic in
// `loopLength`. `harmonic(h, t)` gives the weight of harmonic h at time t (constant once the
// loop starts), `envelope(t)` the amplitude (constant in the loop). Returns the samples.
template <typename Harmonic, typename Envelope>
std::vector<double> additive(const std::vector<Voice>& voices, size_t preLoop, size_t loopLength,
                             uint32_t rate, double maxFrequency, Harmonic harmonic,
                             Envelope envelope) {
    const size_t n = preLoop + loopLength;
    std::vector<double> w(n, 0.0);
    const double loopSeconds = double(loopLength) / rate;
    const double loopStart = double(preLoop) / rate;
    for (const Voice& v : voices) {
        const double f0 = v.cycles / loopSeconds;
        const int top = int(std::min(maxFrequency, rate * 0.48) / f0);
        for (int h = 1; h <= top; ++h) {
            const double step = kTwoPi * h * v.cycles / double(loopLength);
            for (size_t i = 0; i < n; ++i) {
                const double t = std::min(double(i) / rate, loopStart);
                const double a = harmonic(h, t);
                if (a != 0.0) {
                    w[i] += v.gain * a * std::sin(step * double(i) + v.phase * h);
                }
            }
        }
    }
    for (size_t i = 0; i < n; ++i) {
        w[i] *= envelope(std::min(double(i) / rate, loopStart));
    }
    return w;
}

DmfSample looped(DmfSample s, size_t preLoop, size_t loopLength) {
    s.loop = true;
    s.loopStart = uint32_t(preLoop);
    s.loopEnd = uint32_t(preLoop + loopLength);
    return s;
}

// A soft low-pass weight for harmonic h of frequency f with the cutoff c.
double rolloff(double f, double c) {
    const double x = f / c;
    return 1.0 / (1.0 + x * x * x * x);
}

DmfSample lead() {
    // Recorded at C5, so that the hook and its octave stay close to the recording: 64 samples
    // a cycle, a loop of 200 cycles holding voices of 198, 200 and 202 cycles.
    const uint32_t rate = uint32_t(std::lround(kC5 * 64));
    const size_t loop = 64 * 200;
    const size_t pre = size_t(0.32 * rate);
    const std::vector<Voice> voices = {
        {200, 1.0, 0.0}, {198, 0.7, 1.3}, {202, 0.7, 2.1}, {197, 0.4, 0.6}, {203, 0.4, 2.9}};
    auto w = additive(
        voices, pre, loop, rate, 10000,
        [&](int h, double t) {
            const double cutoff = 4200.0 + 5000.0 * expDecay(t, 0.07);
            const double saw = 1.0 / h;
            const double square = (h % 2 == 1) ? 0.8 / h : 0.0;
            return (saw + square) * rolloff(h * kC5, cutoff);
        },
        [](double t) { return (t < 0.004 ? t / 0.004 : 1.0) * (0.7 + 0.3 * expDecay(t, 0.08)); });
    return looped(finish("lead", w, rate, 0.9, true), pre, loop);
}

DmfSample pad() {
    // 64 samples a cycle of C4; 200 cycles a loop; five voices spread by one cycle each.
    const uint32_t rate = uint32_t(std::lround(kC4 * 64));
    const size_t loop = 64 * 200;
    const size_t pre = size_t(0.7 * rate);
    const std::vector<Voice> voices = {
        {200, 1.0, 0.0}, {199, 0.8, 0.7}, {201, 0.8, 1.9}, {198, 0.5, 2.6}, {202, 0.5, 4.0}};
    auto w = additive(
        voices, pre, loop, rate, 9000, [&](int h, double) { return rolloff(h * kC4, 3200.0) / h; },
        [&](double t) {
            const double a = std::min(1.0, t / 0.65);
            return a * a * (3 - 2 * a);
        });
    return looped(finish("pad", w, rate, 0.9, true), pre, loop);
}

// A drawbar organ chord (a minor seventh in just intonation: 10, 12, 15 and 18 cycles a loop)
// with a percussive third harmonic; every partial is periodic in the loop.
DmfSample organ() {
    const uint32_t rate = uint32_t(std::lround(kC4 * 128));
    const size_t loop = 128 * 10;
    const size_t pre = loop * 8;
    const std::vector<Voice> voices = {
        {10, 1.0, 0.0}, {12, 0.8, 0.9}, {15, 0.8, 1.7}, {18, 0.6, 2.3}};
    static const double kDrawbar[] = {0, 1.0, 0.7, 0.45, 0.5, 0, 0.25, 0, 0.2};
    auto w = additive(
        voices, pre, loop, rate, 9000,
        [&](int h, double t) {
            const double base = h < 9 ? kDrawbar[h] : 0.0;
            const double percussion = h == 3 ? 0.8 * expDecay(t, 0.06) : 0.0;
            return base + percussion;
        },
        [](double t) { return (t < 0.003 ? t / 0.003 : 1.0) * (0.75 + 0.25 * expDecay(t, 0.1)); });
    return looped(finish("organ", w, rate, 0.9, true), pre, loop);
}

// A one-shot filtered pluck on `base`; `chord` holds the semitone offsets sounded together.
// Partials stop at `maxFrequency`, so that the sound can be played higher without aliasing.
std::vector<double> pluck(double base, const std::vector<int>& chord, uint32_t rate, double seconds,
                          double maxFrequency, double squareMix, double cutoffStart,
                          double cutoffEnd, double tau, double ampTau) {
    const size_t n = size_t(seconds * rate);
    std::vector<double> w(n, 0.0);
    for (int semis : chord) {
        const double f0 = base * std::pow(2.0, semis / 12.0);
        for (double detune : {0.997, 1.003}) {
            const double f = f0 * detune;
            const int top = int(std::min(rate * 0.48, maxFrequency) / f);
            for (int h = 1; h <= top; ++h) {
                const double weight = (1.0 / h) * (1.0 - squareMix * (h % 2 == 0 ? 1.0 : 0.0));
                const double step = kTwoPi * f * h / rate;
                for (size_t i = 0; i < n; ++i) {
                    const double t = double(i) / rate;
                    const double cutoff = cutoffEnd + (cutoffStart - cutoffEnd) * expDecay(t, tau);
                    w[i] += weight * rolloff(f * h, cutoff) * std::sin(step * double(i));
                }
            }
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        w[i] *= (t < 0.002 ? t / 0.002 : 1.0) * expDecay(t, ampTau);
    }
    softEdges(w, 0, size_t(0.02 * rate));
    return w;
}

DmfSample bass() {
    // Recorded at C2; a saw and square blend under a closing low-pass.
    const uint32_t rate = 16744;
    const size_t n = size_t(0.5 * rate);
    std::vector<double> w(n, 0.0);
    Biquad low;
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        phase += kC2 / rate;
        phase -= std::floor(phase);
        // A band-limited-enough saw for a low note: eight harmonics would be too dull, so the
        // naive saw goes through the low-pass, which removes the aliasing region.
        const double saw = 2.0 * phase - 1.0;
        const double square = phase < 0.5 ? 0.6 : -0.6;
        low.set(Biquad::kLow, 300.0 + 2600.0 * expDecay(t, 0.06), 3.0, rate);
        w[i] = low.run(0.7 * saw + 0.5 * square) * (t < 0.003 ? t / 0.003 : 1.0) *
               (0.7 * expDecay(t, 0.3) + 0.3 * expDecay(t, 0.07));
    }
    softEdges(w, 0, size_t(0.03 * rate));
    // The low note's fundamental sits under the filter's resonance; soft clipping thickens it.
    for (double& v : w) {
        v = std::tanh(2.5 * v);
    }
    return finish("bass", w, rate, 0.95, true);
}

// The acid bass: a saw through a resonant low-pass whose cutoff snaps open on the note and closes
// again; `open` is how far it opens (Hz). The score picks one of four openings per bar, which
// plays as a filter sweep.
DmfSample acid(double open, const char* name) {
    const uint32_t rate = 22050;
    const size_t n = size_t(0.3 * rate);
    std::vector<double> w(n, 0.0);
    Biquad low;
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        phase += kC2 / rate;
        phase -= std::floor(phase);
        const double saw = 2.0 * phase - 1.0;
        low.set(Biquad::kLow, 180.0 + open * expDecay(t, 0.09), 7.0, rate);
        w[i] = low.run(saw) * (t < 0.002 ? t / 0.002 : 1.0) * expDecay(t, 0.2);
    }
    for (double& v : w) {
        v = std::tanh(1.6 * v);
    }
    softEdges(w, 0, size_t(0.03 * rate));
    return finish(name, w, rate, 0.9, true);
}

DmfSample stab() {
    const uint32_t rate = 22050;
    // A minor seventh with the ninth: the chord memory stab of the period.
    auto w = pluck(kC4, {0, 3, 7, 10, 14}, rate, 0.5, 10000, 0.2, 9000, 2600, 0.07, 0.17);
    return finish("stab", w, rate, 0.9, true);
}

DmfSample arp() {
    // Recorded at C5, like the lead.
    const uint32_t rate = 33488;
    auto w = pluck(kC5, {0}, rate, 0.26, 12000, 0.8, 10000, 3200, 0.05, 0.09);
    return finish("arp", w, rate, 0.9, true);
}

}  // namespace

std::vector<DmfSample> makeInstruments() {
    std::vector<DmfSample> s(kInstrumentCount);
    s[kKick - 1] = kick();
    s[kClap - 1] = clap();
    s[kSnare - 1] = snare();
    s[kClosedHat - 1] = hat(false);
    s[kOpenHat - 1] = hat(true);
    s[kCrash - 1] = crash();
    s[kTick - 1] = tick();
    s[kTom - 1] = tom();
    s[kBell - 1] = bell();
    s[kRiser - 1] = riser();
    s[kBass - 1] = bass();
    s[kLead - 1] = lead();
    s[kPad - 1] = pad();
    s[kOrgan - 1] = organ();
    s[kStab - 1] = stab();
    s[kArp - 1] = arp();
    s[kAcid1 - 1] = acid(500, "acid 1");
    s[kAcid2 - 1] = acid(1100, "acid 2");
    s[kAcid3 - 1] = acid(2200, "acid 3");
    s[kAcid4 - 1] = acid(3800, "acid 4");
    return s;
}

}  // namespace forge::music
