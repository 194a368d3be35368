// The headless outputs as machine observers: the trace file and the WAV of the music.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/wav.h"
#include "platform/machine.h"

namespace host {

// Writes every trace line, as the machine emits it, followed by a line feed.
class TraceWriter : public platform::MachineObserver {
  public:
    ~TraceWriter() override;
    bool open(const std::string& path, std::string* error);
    void traceLine(uint64_t t, const std::string& line) override;
    bool close(std::string* error);

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string error_;
};

// Places rendered audio on the virtual time line: the first chunk ends at the moment it is
// delivered, and every later chunk follows the previous one without a gap unless the music
// paused, in which case the pause is filled with silence. Chunks delivered at the same moment
// come from one stretch of rendering and always follow each other.
class AudioTimeline {
  public:
    // With `fromProgramStart`, frame 0 is virtual time 0 (silence fills up to the first chunk);
    // otherwise frame 0 is the first chunk's first sample.
    explicit AudioTimeline(bool fromProgramStart = false) : fromProgramStart_(fromProgramStart) {}
    // A chunk of `frames` frames delivered at virtual time `now`. Returns the frames of silence
    // to insert before it.
    uint64_t place(uint64_t now, size_t frames);
    bool started() const { return started_; }
    // Virtual time of frame 0.
    uint64_t startNs() const { return startNs_; }
    // Frames placed so far, silence included.
    uint64_t frames() const { return frames_; }
    // Virtual time at frame index i.
    uint64_t timeOfFrame(uint64_t i) const;

  private:
    bool fromProgramStart_;
    bool started_ = false;
    uint64_t startNs_ = 0;
    uint64_t frames_ = 0;
    uint64_t lastNow_ = 0;
};

// Writes the music as heard into a WAV file (it asks the player to render audio).
class AudioFileWriter : public platform::MachineObserver {
  public:
    bool open(const std::string& path, std::string* error) { return wav_.open(path, error); }
    void audio(const float* stereo, size_t frames) override;
    bool wantsAudio() const override { return true; }
    bool close(std::string* error) { return wav_.close(error); }
    uint64_t framesWritten() const { return wav_.framesWritten(); }

  private:
    WavWriter wav_;
    AudioTimeline timeline_;
};

}  // namespace host
