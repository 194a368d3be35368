// Two measures of how a module's music meets its cues, on the module as libopenmpt renders it
// from song time 0 (48 kHz stereo, at libopenmpt's own level):
//
// - cue strength: the spectral flux (the sum over the bins of the positive change of the
//   log-magnitude spectrum from one frame to the next; 1024-sample Hann frames every 2.5 ms,
//   log(1 + 1000 |X|) of the magnitude normalised by the window's sum) at its peak within ±20 ms
//   of the cue, over the median of the same peak at every beat (every 4 rows of the song)
//   within ±4 s of it. 1 is a hit as strong as the beats around it.
// - the change at an opening: between the 1.92 s before a time and the 1.92 s after it, the
//   change of level (RMS of both channels, dB) and of spectrum (the root-mean-square difference
//   over the bins of the mean log-magnitude spectrum of the frames centred in each stretch).
//
// bmmusicstats prints them for every cue and every part's opening; the music's tests hold the
// forged module to them.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sink.h"

namespace forge::measure {

// The music is measured as the show plays it: at the sink's rate.
constexpr int kRate = platform::kSampleRate;
constexpr size_t kFrame = 1024;
constexpr size_t kHop = 120;  // 2.5 ms
constexpr size_t kBins = kFrame / 2 + 1;

using Complex = std::complex<double>;
// An in-place radix-2 FFT; the size of `a` is a power of two.
void fft(std::vector<Complex>& a);

// A module's first play-through and the song time of every fourth row (its beats).
struct Rendering {
    std::vector<float> left, right;
    std::vector<double> beats;
    double seconds() const { return double(left.size()) / kRate; }
};

// Renders the module's bytes with libopenmpt from song time 0; throws what libopenmpt throws
// for bytes it cannot play.
Rendering renderModule(const std::vector<uint8_t>& bytes);

// The log-magnitude frames of the mono mix (the mean of the two channels) of a rendering, and
// their spectral flux. Frame i starts at sample i * kHop; its time is its centre.
class Spectra {
  public:
    Spectra(const std::vector<float>& left, const std::vector<float>& right);
    size_t frames() const { return flux_.size(); }
    static double frameSeconds(size_t i) { return double(i * kHop + kFrame / 2) / kRate; }
    // The mean over the frames [first, end) of their log(1 + 1000 |X|), bins 0 .. kFrame / 2.
    std::vector<double> meanLogMagnitude(size_t first, size_t end) const;
    // The flux of frame i from frame i - 1 (0 for the first frame).
    double flux(size_t i) const { return flux_[i]; }
    // The highest flux of the frames centred within ±20 ms of `seconds` (0 when there is none).
    double fluxPeak(double seconds) const;

  private:
    std::vector<double> mono_;
    std::vector<double> flux_;
};

struct CueStrength {
    double peak = 0;        // the flux peak at the cue
    double beatMedian = 0;  // the median of the peaks at the beats within ±4 s
    double ratio = 0;       // peak / beatMedian (0 when the beats have no flux)
};
CueStrength cueStrength(const Spectra& spectra, const std::vector<double>& beats, double seconds);

struct OpeningChange {
    double levelDb = 0;   // RMS after minus RMS before
    double spectrum = 0;  // RMS difference of the mean log-magnitude spectra
};
constexpr double kOpeningSpan = 1.92;  // four beats at 125 BPM
OpeningChange openingChange(const Rendering& r, const Spectra& spectra, double seconds);

}  // namespace forge::measure
