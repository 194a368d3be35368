// The headless outputs as sinks of the PC: the trace file and the WAV of the music.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/capture/output_file.h"
#include "host/capture/wav.h"
#include "platform/machine.h"
#include "platform/sink.h"

namespace host {

// JSON string literal of s (quoted, escaped).
std::string jsonString(std::string_view s);
// The trace's line for an event (JSON, no line feed), e.g.
// {"t":123,"event":"waitForSync","value":221,"phase":"begin"}.
std::string traceLine(const platform::ShowEvent& event);

// Writes a line for every event, as the PC emits it, followed by a line feed. The show's exit
// event is held back: the host records the exit with the status the process really ends with,
// which an interrupt or a failed output can change after the show has finished.
class TraceWriter : public platform::Sink {
  public:
    ~TraceWriter() override;
    bool open(const std::string& path, std::string* error);
    void event(const platform::ShowEvent& event) override;
    // Writes the exit event with `status`, at the time of the show's own exit event, or at the
    // machine's present time when the show did not get to make one.
    void recordExit(int status);
    bool close(std::string* error);
    // Once closed: gives the file its name, or removes it (see OutputFile).
    bool putInPlace(std::string* error) { return file_.putInPlace(error); }
    void discard() { file_.discard(); }

  private:
    void writeLine(const std::string& line);

    OutputFile file_;
    bool exitSeen_ = false;
    uint64_t exitTime_ = 0;
};

// Where the media outputs (the video's sound, the WAV) begin on the virtual time line: program
// start (0), or the moment a run with --start reached its start.
void setMediaOrigin(uint64_t ns);
uint64_t mediaOrigin();

// Places rendered audio on the virtual time line: the first chunk ends at the moment it is
// delivered, and every later chunk follows the previous one without a gap unless the music
// paused, in which case the pause is filled with silence. Chunks delivered at the same moment
// come from one stretch of rendering and always follow each other.
class AudioTimeline {
  public:
    // With `fromProgramStart`, frame 0 is the media origin (program start unless the run began
    // later; silence fills up to the first chunk); otherwise frame 0 is the first chunk's first
    // sample.
    // `atMediaOrigin` false keeps frame 0 at program start even then.
    explicit AudioTimeline(bool fromProgramStart = false, bool atMediaOrigin = true)
        : fromProgramStart_(fromProgramStart), atMediaOrigin_(atMediaOrigin) {}
    // A chunk of `frames` frames whose first sample plays at virtual time `t`. Returns the
    // frames of silence to insert before it. A chunk that begins before frame 0 (the music was
    // already playing when the media begins) loses its first `*early` frames; without `early`
    // it is placed whole at frame 0.
    uint64_t place(uint64_t t, size_t frames, size_t* early = nullptr);
    bool started() const { return started_; }
    // Virtual time of frame 0.
    uint64_t startNs() const { return startNs_; }
    // Frames placed so far, silence included.
    uint64_t frames() const { return frames_; }
    // Virtual time at frame index i.
    uint64_t timeOfFrame(uint64_t i) const;

  private:
    bool fromProgramStart_;
    bool atMediaOrigin_;
    bool started_ = false;
    uint64_t startNs_ = 0;
    uint64_t frames_ = 0;
};

// Writes the music as heard into a WAV file (it asks the player to render audio). The file
// begins at program start, with silence before the music, or at the moment given to startAt:
// the audio before it is placed on the time line but not written, so the file holds exactly
// the samples that a run from program start holds from that moment on.
class AudioFileWriter : public platform::Sink {
  public:
    bool open(const std::string& path, std::string* error) { return wav_.open(path, error); }
    // The first moment to write (until it is called, nothing is written).
    void startAt(uint64_t ns);
    // The moment from which on nothing is written (a run that ends at a given time).
    void stopAt(uint64_t ns);
    void audio(uint64_t t, const float* stereo, size_t frames) override;
    bool wantsAudio() const override { return true; }
    // Finishes the file at the machine's present moment: a run that ended before the music's
    // first sample still holds the silence up to there (up to --end, or to an interrupt).
    bool close(std::string* error);
    bool putInPlace(std::string* error) { return wav_.putInPlace(error); }
    void discard() { wav_.discard(); }
    uint64_t framesWritten() const { return wav_.framesWritten(); }

  private:
    void writeFrom(uint64_t first, const float* stereo, uint64_t frames, bool silence);

    WavWriter wav_;
    AudioTimeline timeline_{true, false};
    bool started_ = false;
    uint64_t firstFrame_ = 0;  // frames since program start before the file's first
    uint64_t endFrame_ = UINT64_MAX;
};

}  // namespace host
