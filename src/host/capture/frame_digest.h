// The frame digest: one text line per run of identical frames shown in mode 13h, so that two runs
// of the show can be compared without their frame logs. Each line is
//   <display start ns> <frame number> <count> <XXH3-64 of DAC + video memory, 16 hex digits>
// and the hash covers the same 768 + 64000 bytes, in the same order, as a frame log record's
// bytes 16..64783. The audio digest is the XXH3-64 of the 16-bit samples the WAV output would
// hold after its header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "host/capture/frame_runs.h"
#include "host/capture/output_file.h"
#include "host/capture/outputs.h"
#include "platform/machine.h"
#include "platform/sink.h"

namespace host {

// XXH3-64 of the DAC (768 bytes) followed by video memory (64000 bytes).
uint64_t frameHash(const uint8_t* dac, const uint8_t* vram);
// One digest line for a run, with its line feed.
std::string frameDigestLine(const host::FrameRun& run);

// Writes digest lines as runs end.
class FrameDigestWriter {
  public:
    FrameDigestWriter() = default;
    ~FrameDigestWriter();
    FrameDigestWriter(const FrameDigestWriter&) = delete;
    FrameDigestWriter& operator=(const FrameDigestWriter&) = delete;

    bool open(const std::string& path, std::string* error);
    void write(const host::FrameRun& run);
    bool close(std::string* error);
    // Once closed: gives the file its name, or removes it (see OutputFile).
    bool putInPlace(std::string* error) { return file_.putInPlace(error); }
    void discard() { file_.discard(); }

  private:
    OutputFile file_;
};

// Hashes the music as the WAV output would hold it (same placement, silence and 16-bit
// conversion), without writing it anywhere.
class AudioDigest : public platform::Sink {
  public:
    AudioDigest();
    ~AudioDigest() override;
    AudioDigest(const AudioDigest&) = delete;
    AudioDigest& operator=(const AudioDigest&) = delete;

    void audio(uint64_t t, const float* stereo, size_t frames) override;
    bool wantsAudio() const override { return true; }
    uint64_t value() const;
    uint64_t frames() const { return frames_; }

  private:
    void put(const int16_t* samples, size_t count);

    struct State;
    std::unique_ptr<State> state_;
    AudioTimeline timeline_{true, false};  // from program start, as the WAV
    uint64_t frames_ = 0;
};

}  // namespace host
