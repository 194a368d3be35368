// WAV output: 48 kHz stereo 16-bit PCM, sizes fixed up when the file is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/capture/output_file.h"
#include "platform/sink.h"

namespace host {

// The WAV stores what the sink hands on, at its rate and channels.
constexpr int kAudioRate = platform::kSampleRate;
constexpr int kAudioChannels = platform::kChannels;
constexpr size_t kWavHeaderBytes = 44;

// The 44-byte header of a PCM WAV of `dataBytes` bytes of 48 kHz stereo 16-bit samples.
void wavHeader(uint8_t* header, uint32_t dataBytes);
// A float sample in [-1, 1] (clamped beyond) as a 16-bit one.
int16_t floatToPcm16(float v);
// The same for a block of `count` samples (in any order: each converts on its own).
void floatsToPcm16(const float* in, int16_t* out, size_t count);

class WavWriter {
  public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool open(const std::string& path, std::string* error);
    // Interleaved stereo float frames.
    void write(const float* stereo, size_t frames);
    // Silence (for gaps in the music).
    void writeSilence(size_t frames);
    bool close(std::string* error);
    // Once closed: gives the file its name, or removes it (see OutputFile).
    bool putInPlace(std::string* error) { return file_.putInPlace(error); }
    void discard() { file_.discard(); }
    uint64_t framesWritten() const { return frames_; }
    bool failed() const { return file_.failed(); }

  private:
    void put(const int16_t* samples, size_t count);

    OutputFile file_;
    uint64_t frames_ = 0;
};

}  // namespace host
