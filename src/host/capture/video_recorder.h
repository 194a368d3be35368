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

#include "host/capture/frame_runs.h"
#include "host/capture/outputs.h"
#include "host/capture/pipe_feeder.h"
#include "host/run_record.h"
#include "platform/machine.h"
#include "platform/sink.h"

namespace host {

constexpr int kVideoWidth = 960;
constexpr int kVideoHeight = 720;

// What a file name's extension and the recording's options ask of ffmpeg.
struct VideoFormat {
    std::string muxer;                    // "mp4", "matroska", "webm"
    std::vector<std::string> videoCodec;  // encoder options
    std::vector<std::string> audioCodec;
    // The size of the video. `sharp`: ffmpeg gets the 320 x 200 frames as they are and
    // enlarges them by whole factors with nearest-neighbour sampling, then (when the size is
    // not a whole multiple) to the size itself; otherwise the recorder scales them to 4:3 by
    // itself, smoothly, as the default 960 x 720 always was.
    int width = kVideoWidth, height = kVideoHeight;
    bool sharp = false;
    // The frame rate as a fraction; 0 = the VGA's own, every frame of the machine once.
    uint64_t fpsNum = 0, fpsDen = 1;
    // At a rate of its own: each frame the exposure of the machine frames in its interval.
    bool blend = false;
};
// The format for `path` by its extension (.mp4, .mkv, .webm, any case); false if unsupported.
bool videoFormatFor(const std::string& path, VideoFormat* format);
// What the recording's options change in it: a size given (sharp scaling), lossless (FFV1 in
// RGB with FLAC, .mkv only), 4:4:4 colour for H.264 and VP9, a frame rate. False with a reason
// when they do not fit the format.
struct RecordOptions {
    int width = 0, height = 0;  // 0: the default 960 x 720, smooth
    bool lossless = false;
    bool chroma444 = false;
    uint64_t fpsNum = 0, fpsDen = 1;
    bool blend = false;
    // What the recording's tags name: the program and its version, the machine profile, the
    // data set's digest (see dataSetDigest), and the options of the run that shaped it: the
    // set-up's keys, --start and --end as given, --fps as given.
    std::string program, profile, dataDigest;
    std::string setupKeys, start, end, fps;
};
// The tags' names for the run's options (see VideoRecorder::provenanceTags).
constexpr const char* kTagProgram = "encoder_program";
constexpr const char* kTagProfile = "machine_profile";
constexpr const char* kTagDataDigest = "data_digest";
constexpr const char* kTagFrameDigest = "frame_digest";
constexpr const char* kTagVideoSize = "video_size";   // "1600x1200"
constexpr const char* kTagScaling = "video_scaling";  // "sharp" or "smooth"
constexpr const char* kTagFrameRate = "frame_rate";   // "70.086" (the VGA's) or --fps as given
constexpr const char* kTagFrames = "frame_form";      // "every", "nearest" or "blend"
constexpr const char* kTagSetup = "setup_keys";
constexpr const char* kTagStart = "show_start";   // --start as given ("" or absent: program start)
constexpr const char* kTagEnd = "show_end";       // --end as given ("" or absent: the show's end)
constexpr const char* kTagLossless = "lossless";  // "1" for FFV1 + FLAC
constexpr const char* kTagChroma = "chroma";      // "420" or "444" for the lossy codecs
// The digest of a data set: XXH3-64, in 16 hexadecimal digits, over its folder's regular files
// in the order of their names, each as its name, a zero byte, its size (8 bytes, little-endian)
// and its bytes. "" when the folder cannot be read.
std::string dataSetDigest(const std::string& folder);
// One part of the show as a chapter: its title and its times in the recording (ns).
struct Chapter {
    std::string name;
    uint64_t startNs = 0, endNs = 0;
};
// The FFMETADATA text ffmpeg reads the tags and chapters from (times in ns; = ; # \ and line
// feeds in values escaped).
std::string ffmetadata(const std::vector<std::pair<std::string, std::string>>& tags,
                       const std::vector<Chapter>& chapters);
bool applyRecordOptions(const RecordOptions& options, VideoFormat* format, std::string* error);
// The slices of a lossless (FFV1) recording of a size: 4 up to about 4500 x 4000, more above,
// as few as FFV1 takes for the size.
int ffv1Slices(int width, int height);
// About how much memory (bytes) ffmpeg takes for a recording in `format` on a machine with
// `processors` processors.
uint64_t ffmpegMemoryEstimate(const VideoFormat& format, int processors);
// The whole factors of the sharp scaling for a size: the largest that fit in each axis.
inline int sharpFactorX(int width) {
    return width / 320 > 0 ? width / 320 : 1;
}
inline int sharpFactorY(int height) {
    return height / 200 > 0 ? height / 200 : 1;
}
// Whether a format keeps one colour for each 2 x 2 block of pixels (4:2:0).
bool subsamplesChroma(const VideoFormat& format);
// The factors ffmpeg enlarges the frame by with nearest-neighbour sampling: the largest whole
// ones that fit, and at 4:2:0 the largest even ones, so that each 2 x 2 block that shares a
// colour lies within one pixel of the show and no colour runs into the next pixel (5 x 6 for
// 1600 x 1200 would share colours across the pixels' edges; 4 x 6 and a linear scaling to the
// size do not, nor does 10 x 12 at 3200 x 2400). A factor of 1 (below 640 across or 400 down)
// stays 1.
void nearestFactors(const VideoFormat& format, int* across, int* down);
// Of output frames 0.. at `fpsNum`/`fpsDen` a second, how many show machine frame `n` (the one
// on screen at their time k / fps: n = floor(k x 70.086... / fps), in whole numbers).
uint64_t outputFramesOf(uint64_t n, uint64_t fpsNum, uint64_t fpsDen);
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
    bool open(const std::string& path, std::string* error) { return open(path, {}, error); }
    bool open(const std::string& path, const RecordOptions& options, std::string* error);
    // The same recording without ffmpeg, for a comparison: the raw frames (what ffmpeg would
    // get on its standard input) go to `videoFd` and the sound to `audioFd` (both taken, and
    // closed at the end), nothing is written to `path`, which only names the kind of file.
    bool openForComparison(const std::string& path, const RecordOptions& options, int videoFd,
                           int audioFd, std::string* error);
    // The tags the finished recording carries and its chapters (once the show has run).
    std::vector<std::pair<std::string, std::string>> provenanceTags();
    std::vector<Chapter> recordedChapters() const;
    // The size of the frames on the pipe: 320 x 200 when ffmpeg scales them (sharp), else the
    // video's own size.
    int pipeWidth() const;
    int pipeHeight() const;
    const VideoFormat& format() const { return format_; }
    // Frames of the video: output frames so far.
    uint64_t outputFrames() const { return outputFrames_; }
    // Sound frames (stereo 16-bit) handed to the sound pipe.
    uint64_t audioFrames() const { return audioFramesWritten_; }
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
    // The titled parts become chapters; a mode change ends a run of the digest.
    void event(const platform::ShowEvent& event) override;
    // The chapters so far, one per titled part seen (for tests and the curious); one whose
    // last call has not ended yet ends at 0.
    std::vector<Chapter> chapters() const;

    // Frames handed to ffmpeg's pipe (queued or written).
    uint64_t framesWritten() const { return framesWritten_; }
    // Whether the video holds a frame (a recording of none is no file a player can read).
    bool recorded() const { return outputFrames_ > 0; }
    // ffmpeg writes the recording under a temporary name beside the file (see OutputFile):
    // once closed, it takes the file's name, or it is removed and the file stays as it was.
    bool putInPlace(std::string* error) { return comparing_ ? true : recording_.putInPlace(error); }
    void discard() { recording_.discard(); }
    const std::string& path() const { return path_; }

  private:
    bool start(const std::string& path, const RecordOptions& options, std::string* error);
    bool startFeeders(int videoFd, int audioFd, std::string* error);
    void frameShown(const platform::Frame& frame);
    // --blend: adds machine frame n (nullptr: black) to the output frames it overlaps; with
    // `last`, the partial output frame at the end is written too.
    void blendFrame(const platform::Frame* frame);
    void flushBlend();
    void updateProgress(uint64_t now, bool graphics);
    bool failed() const;
    void writeFrame(uint8_t kind, const platform::Frame* frame);
    void pushFrame(uint8_t kind, const platform::Frame* frame);
    void queueBlock(std::vector<uint8_t> block);
    std::span<const uint8_t> framePicture(const std::vector<uint8_t>& block);
    void writeAudio(const int16_t* samples, size_t frames);
    void leadInSilence(uint64_t now);
    std::string ffmpegMessage() const;
    bool addChaptersAndTags(std::string* error);
    // Waits for ffmpeg to finish once both pipes are ending; with `mayEnd`, ends an ffmpeg
    // that is stuck (true when it had to).
    bool awaitEncoder(bool mayEnd);
    void drawProgress(uint64_t now, bool last);
    void clearProgress();

    std::string path_, ffmpeg_;
    StagedFile recording_;  // the file ffmpeg writes until it takes path_'s name
    VideoFormat format_;
    int log_ = -1;  // ffmpeg's standard error: a file without a name, gone with the process
    pid_t encoder_ = -1;
    int encoderStatus_ = 0;  // as waitpid gives it
    std::unique_ptr<PipeFeeder> video_, audio_;
    bool open_ = false;
    bool comparing_ = false;  // openForComparison: no ffmpeg, no file
    std::string error_;
    // --blend: the output frame being exposed, in linear light (16-bit) times its weights, and
    // the weight it holds so far; the RGB of the machine frame added last.
    std::vector<uint64_t> exposure_;
    uint64_t exposureWeight_ = 0;
    uint64_t exposureFrame_ = 0;  // the output frame it is
    std::vector<uint8_t> blendRgb_;
    uint64_t framesWritten_ = 0;  // machine frames, each written once or more or skipped
    uint64_t outputFrames_ = 0;   // frames of the video
    bool skipped_ = false;        // the frame before was not written: convert the next one
    uint64_t audioFramesWritten_ = 0;
    std::vector<int16_t> pcm_;
    AudioTimeline audioTimeline_{true};
    uint64_t lastNumber_ = 0;  // the frame converted or repeated last
    bool haveLast_ = false;
    // The video feeder's own: the picture it wrote last, scaled, and its work space.
    std::vector<uint8_t> rgb_, scaled_, black_;
    RecordOptions options_;
    RunRecorder run_;           // the parts recorded
    uint64_t lastFrameNs_ = 0;  // the time of the last frame recorded
    // The frame digest of the recording: XXH3-64 over the lines --frame-digest would write for
    // its frames (times and numbers from the recording's start).
    std::unique_ptr<FrameRecorder> digestRuns_;
    struct DigestState;
    std::unique_ptr<DigestState> digest_;
    bool progress_ = false;
    uint64_t showLengthNs_ = 0;
    size_t progressWidth_ = 0;  // characters of the bar now on the terminal's last line
    std::chrono::steady_clock::time_point started_, nextProgress_;
};

}  // namespace host
