// Recording the show as a video with its sound through the ffmpeg program.
//
// The frames go to ffmpeg as raw RGB24 at the VGA's 70.086 frames per second, scaled to 4:3
// (960 x 720), from program start on: frame n of the video is frame n of the machine (text
// mode shows as black). The music goes to a temporary WAV on the same time line, and a second
// ffmpeg run puts the two together. ffmpeg is always started with an argument vector, never
// through a shell, so no file name can change the command.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/outputs.h"
#include "host/wav.h"
#include "platform/machine.h"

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
// The first executable `name` on PATH, or "".
std::string findProgram(const std::string& name);
// The argument vectors of the two ffmpeg runs (for tests and the curious).
std::vector<std::string> encodeCommand(const VideoFormat& format, const std::string& videoOut);
std::vector<std::string> muxCommand(const VideoFormat& format, const std::string& video,
                                    const std::string& audio, const std::string& out);

class VideoRecorder : public platform::MachineObserver {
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

    void frameShown(const platform::FrameView& frame) override;
    void timeAdvanced(uint64_t now) override;
    void audio(const float* stereo, size_t frames) override;
    bool wantsAudio() const override { return true; }

    uint64_t framesWritten() const { return framesWritten_; }

  private:
    void writeFrame(const uint8_t* rgb);
    void fail(const std::string& what);
    std::string ffmpegLogTail() const;
    void drawProgress(uint64_t now, bool last);
    void removeTemporaries();

    std::string path_, ffmpeg_;
    VideoFormat format_;
    std::string videoTemp_, audioTemp_, logTemp_;
    pid_t encoder_ = -1;
    int pipe_ = -1;
    bool open_ = false;
    std::string error_;
    WavWriter wav_;
    uint64_t framesWritten_ = 0;
    AudioTimeline audioTimeline_{true};
    std::vector<uint8_t> lastVram_, lastDac_;
    std::vector<uint8_t> rgb_, scaled_, black_;
    bool haveLast_ = false;
    bool progress_ = false;
    std::chrono::steady_clock::time_point started_, nextProgress_;
};

}  // namespace host
