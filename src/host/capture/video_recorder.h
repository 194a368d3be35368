// Recording the show as a video with its sound through the ffmpeg program.
//
// The frames go to ffmpeg as raw RGB24 at the VGA's 70.086 frames per second, scaled to 4:3
// (960 x 720), from program start on: frame n of the video is frame n of the machine (text
// mode shows as black). The music goes to the same ffmpeg as 16-bit PCM through a second pipe,
// on the same time line, so sound and pictures are encoded side by side. Each pipe has a
// feeder thread of its own (see pipe_feeder.h), and the show's thread never waits for the
// video pipe while ffmpeg may be waiting for sound: ffmpeg reads its two inputs in an order of
// its own (one after the other while it starts; each on a thread of its own after that, which
// it joins when it stops), so whichever pipe it waits on is fed. ffmpeg is always started with
// an argument vector, never through a shell, so no file name can change the command, and in a
// process group of its own, so a Ctrl+C in the terminal reaches only this program, which then
// closes the pipes and lets ffmpeg finish a playable file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/capture/outputs.h"
#include "host/capture/pipe_feeder.h"
#include "platform/machine.h"
#include "platform/sink.h"

namespace host {

constexpr int kVideoWidth = 960;
constexpr int kVideoHeight = 720;

// What a file name's extension asks of ffmpeg.
struct VideoFormat {
    std::string muxer;                    // "mp4", "matroska", "webm"
    std::vector<std::string> videoCodec;  // encoder options
    std::vector<std::string> audioCodec;
};
// The format for `path` by its extension (.mp4, .mkv, .webm, any case); false if unsupported.
bool videoFormatFor(const std::string& path, VideoFormat* format);
// The first executable `name` in a folder of PATH, as an absolute path, or "". Only absolute
// folders count: an empty entry, "." or any other relative one would name a folder of wherever
// the program happens to be (the data folder, once it has moved there).
std::string findProgram(const std::string& name);
// Looks ffmpeg up on PATH now, for the recordings to come: the host does so before it enters
// the data folder. A recorder opened before any call looks it up then.
void resolveFfmpeg();
// The argument vector of the ffmpeg run (for tests and the curious): raw frames on standard
// input, 48 kHz stereo 16-bit sound on file descriptor `audioFd`, the file `out`.
std::vector<std::string> encodeCommand(const VideoFormat& format, const std::string& out,
                                       int audioFd = 3);

class VideoRecorder : public platform::Sink {
  public:
    VideoRecorder();
    ~VideoRecorder() override;
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // Checks the format and ffmpeg, starts the encoder. False with a reason when it cannot.
    bool open(const std::string& path, std::string* error);
    // Ends the recording and writes the file; `completed` says the show ran to its end (an
    // interrupted show is still written, up to where it stopped).
    bool close(bool completed, std::string* error);
    // Whether a progress bar is drawn (standard error is a terminal).
    bool showsProgress() const { return progress_; }
    // The show's real length on this run (ns of show time), for the progress bar; until it is
    // given, the bar takes one play-through of the song.
    void setShowLength(uint64_t ns) { showLengthNs_ = ns; }

    // Every frame of mode 13h, converted only when the scan-out found it changed; text mode
    // between frames shows as black. Also keeps the progress bar up to date.
    void frame(const platform::Frame& frame) override;
    void audio(uint64_t t, const float* stereo, size_t frames) override;
    bool wantsAudio() const override { return true; }

    // Frames handed to ffmpeg's pipe (queued or written).
    uint64_t framesWritten() const { return framesWritten_; }

  private:
    void frameShown(const platform::Frame& frame);
    void updateProgress(uint64_t now, bool graphics);
    bool failed() const;
    void writeFrame(uint8_t kind, const platform::Frame* frame);
    std::span<const uint8_t> framePicture(const std::vector<uint8_t>& block);
    void writeAudio(const int16_t* samples, size_t frames);
    void leadInSilence(uint64_t now);
    std::string ffmpegMessage() const;
    void drawProgress(uint64_t now, bool last);
    void clearProgress();

    std::string path_, ffmpeg_;
    VideoFormat format_;
    int log_ = -1;  // ffmpeg's standard error: a file without a name, gone with the process
    pid_t encoder_ = -1;
    int encoderStatus_ = 0;  // as waitpid gives it
    std::unique_ptr<PipeFeeder> video_, audio_;
    bool open_ = false;
    std::string error_;
    uint64_t framesWritten_ = 0;
    uint64_t audioFramesWritten_ = 0;
    std::vector<int16_t> pcm_;
    AudioTimeline audioTimeline_{true};
    uint64_t lastNumber_ = 0;  // the frame converted or repeated last
    bool haveLast_ = false;
    // The video feeder's own: the picture it wrote last, scaled, and its work space.
    std::vector<uint8_t> rgb_, scaled_, black_;
    bool progress_ = false;
    uint64_t showLengthNs_ = 0;
    size_t progressWidth_ = 0;  // characters of the bar now on the terminal's last line
    std::chrono::steady_clock::time_point started_, nextProgress_;
};

}  // namespace host
