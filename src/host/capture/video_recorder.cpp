#include "host/capture/video_recorder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/screen_sizes.h"
#include "host/capture/outputs.h"
#include "host/capture/scanout.h"
#include "host/capture/wav.h"
#include "platform/player/player.h"
#include "platform/vga.h"

extern char** environ;

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFrameRate = "25175000/359200";  // 70.086 Hz, the VGA's own
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
// Frames the show may be ahead of ffmpeg's video pipe before it waits (about half a second;
// a queued frame holds the VGA's 64768 bytes, converted only when it is written).
constexpr size_t kVideoQueueFrames = 32;
// How often a wait for the video pipe looks again whether ffmpeg has run out of sound.
constexpr auto kSoundCheck = std::chrono::milliseconds(10);

// The first byte of a queued frame: what the frame shows.
constexpr uint8_t kBlackFrame = 0;     // text mode
constexpr uint8_t kRepeatedFrame = 1;  // the picture written last, again
constexpr uint8_t kNewFrame = 2;       // followed by the 64000 bytes of video memory and the DAC
constexpr size_t kVramBytes = 64000, kDacBytes = 768;

// The ffmpeg that recordings run; looked up by resolveFfmpeg.
bool ffmpegResolved = false;
std::string ffmpegPath;

std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return s;
}

// ffmpeg reads "file:" names as plain files: no protocol, no option, whatever the name.
std::string fileUrl(const std::string& path) {
    return "file:" + path;
}

std::string clockText(double seconds) {
    if (seconds < 0)
        seconds = 0;
    int whole = int(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d.%d", whole / 60, whole % 60,
                  int((seconds - whole) * 10));
    return text;
}

// Runs a program (argument vector, no shell) in a process group of its own, with stdin from
// `stdinFd`, file descriptor 3 from `fd3` (-1: none), stdout to /dev/null and stderr to
// `logFd`. Returns the child's pid or -1.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, int stdinFd, int fd3,
            int logFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    if (fd3 >= 0)
        posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, logFd, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The terminal's Ctrl+C goes to the foreground group: ffmpeg must not get it, or it would
    // stop without finishing the file.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for a child; its status as waitpid gives it (-1 if it cannot be had).
int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

bool succeeded(int status) {
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `fd` moved to a number above those the child's descriptors are given (0 to 3), so that
// setting one of them up cannot close another before it is used.
int aboveChildFds(int fd) {
    if (fd < 0 || fd > 3)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 4);
    ::close(fd);
    return moved;
}

// A file without a name in the temporary folder for ffmpeg's messages: nothing is left behind
// however this process ends. -1 with errno when it cannot be made.
int unnamedFile(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return aboveChildFds(fd);
    // A file system without O_TMPFILE: a private name, taken away at once.
    std::string name = folder + "/bmdemo-ffmpeg-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        unlink(name.c_str());
    return aboveChildFds(fd);
}

}  // namespace

bool videoFormatFor(const std::string& path, VideoFormat* format) {
    std::string ext = lower(fs::path(path).extension().string());
    if (ext == ".mp4") {
        *format = {"mp4",
                   {"-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p"},
                   {"-c:a", "aac", "-b:a", "192k"}};
    } else if (ext == ".mkv") {
        *format = {"matroska",
                   {"-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p"},
                   {"-c:a", "flac"}};
    } else if (ext == ".webm") {
        *format = {"webm",
                   {"-c:v", "libvpx-vp9", "-crf", "28", "-b:v", "0", "-deadline", "realtime",
                    "-cpu-used", "8", "-row-mt", "1", "-tile-columns", "2", "-pix_fmt", "yuv420p"},
                   {"-c:a", "libopus", "-b:a", "160k"}};
    } else {
        return false;
    }
    return true;
}

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path)
        return "";
    std::string all = path;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        std::string dir = all.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/')
            continue;
        std::string candidate = dir + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

void resolveFfmpeg() {
    ffmpegPath = findProgram("ffmpeg");
    ffmpegResolved = true;
}

std::vector<std::string> encodeCommand(const VideoFormat& format, const std::string& out,
                                       int audioFd) {
    // The pictures: raw RGB frames on standard input, at the VGA's rate.
    std::vector<std::string> args = {
        "ffmpeg",     "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-thread_queue_size",
        "16",         "-f",       "rawvideo",     "-pix_fmt",  "rgb24", "-s", "960x720",
        "-framerate", kFrameRate, "-i",           "pipe:0"};
    // The sound: 16-bit stereo PCM on its own descriptor. Its format is given, so ffmpeg need
    // not look ahead in it (it would wait there for sound that comes only with more frames).
    // ffmpeg holds few packets of it (ffmpeg's default of 8, 0.17 s): the rest waits in the
    // pipe, which tells the recorder that ffmpeg has sound to go on (see VideoRecorder).
    args.insert(args.end(), {"-thread_queue_size", "8", "-probesize", "32", "-analyzeduration", "0",
                             "-f", "s16le", "-ar", "48000", "-ac", "2", "-i",
                             "pipe:" + std::to_string(audioFd), "-map", "0:v:0", "-map", "1:a:0"});
    args.insert(args.end(), format.videoCodec.begin(), format.videoCodec.end());
    args.insert(args.end(), format.audioCodec.begin(), format.audioCodec.end());
    if (format.muxer == "mp4")
        args.insert(args.end(), {"-movflags", "+faststart"});
    args.insert(args.end(), {"-f", format.muxer, fileUrl(out)});
    return args;
}

VideoRecorder::VideoRecorder() = default;

VideoRecorder::~VideoRecorder() {
    std::string ignored;
    close(false, &ignored);
}

bool VideoRecorder::open(const std::string& path, std::string* error) {
    path_ = path;
    if (!videoFormatFor(path, &format_)) {
        *error =
            path + ": cannot record this kind of file; use a name ending in .mp4, .mkv or .webm";
        return false;
    }
    if (!ffmpegResolved)
        resolveFfmpeg();
    ffmpeg_ = ffmpegPath;
    if (ffmpeg_.empty()) {
        *error = "--record needs the ffmpeg program, which was not found on PATH";
        return false;
    }
    // The output is the user's file: make sure now that it can be written, so the message
    // names it and comes before the show starts.
    int probe = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (probe < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    ::close(probe);
    std::error_code ec;
    std::string base = fs::temp_directory_path(ec).string();
    if (ec || base.empty())
        base = "/tmp";
    log_ = unnamedFile(base);
    if (log_ < 0) {
        *error = path + ": cannot make a private file for ffmpeg's messages in " + base + ": " +
                 std::strerror(errno);
        return false;
    }
    auto closeLog = [this] {
        ::close(log_);
        log_ = -1;
    };
    int video[2], sound[2];
    if (pipe2(video, O_CLOEXEC) != 0) {
        *error = path + ": cannot start ffmpeg: " + std::strerror(errno);
        closeLog();
        return false;
    }
    if (pipe2(sound, O_CLOEXEC) != 0) {
        *error = path + ": cannot start ffmpeg: " + std::strerror(errno);
        ::close(video[0]);
        ::close(video[1]);
        closeLog();
        return false;
    }
    // A whole frame (2 MB) in two writes. The sound's pipe keeps its default size (64 KB, a third
    // of a second): the show goes on while it is empty, so it is what bounds how far the show
    // runs ahead of an ffmpeg that takes nothing.
    fcntl(video[1], F_SETPIPE_SZ, 1 << 20);
    video[0] = aboveChildFds(video[0]);
    sound[0] = aboveChildFds(sound[0]);
    encoder_ = spawn(ffmpeg_, encodeCommand(format_, path_, 3), video[0], sound[0], log_);
    ::close(video[0]);
    ::close(sound[0]);
    if (encoder_ < 0) {
        ::close(video[1]);
        ::close(sound[1]);
        *error = path + ": cannot start ffmpeg (" + ffmpeg_ + ")";
        closeLog();
        return false;
    }
    rgb_.resize(kFrameRgbBytes);
    scaled_.resize(size_t(kVideoWidth) * kVideoHeight * 3);
    black_.assign(scaled_.size(), 0);
    try {
        audio_ = std::make_unique<PipeFeeder>(sound[1]);
        sound[1] = -1;
        video_ = std::make_unique<PipeFeeder>(
            video[1], [this](const std::vector<uint8_t>& block) { return framePicture(block); });
    } catch (const std::system_error& e) {
        // No thread for a feeder: ffmpeg gets the end of both inputs at once.
        *error = path + ": cannot start ffmpeg: " + e.what();
        if (sound[1] >= 0)
            ::close(sound[1]);
        ::close(video[1]);
        audio_.reset();
        reap(encoder_);
        encoder_ = -1;
        closeLog();
        return false;
    }
    open_ = true;
    progress_ = isatty(STDERR_FILENO) != 0;
    started_ = std::chrono::steady_clock::now();
    nextProgress_ = started_;
    return true;
}

// What ffmpeg said first (its first error is the cause; later lines tell what came of it), or
// how it ended when it said nothing.
std::string VideoRecorder::ffmpegMessage() const {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while (text.size() < 65536 &&
           (n = pread(log_, buffer, sizeof buffer, off_t(text.size()))) > 0) {
        text.append(buffer, size_t(n));
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty())
            return "ffmpeg: " + line;
        start = end + 1;
    }
    if (encoderStatus_ != -1 && WIFSIGNALED(encoderStatus_)) {
        const int signal = WTERMSIG(encoderStatus_);
        const char* name = strsignal(signal);
        return "ffmpeg was killed by signal " + std::to_string(signal) +
               (name ? std::string(", ") + name : std::string());
    }
    if (encoderStatus_ != -1 && WIFEXITED(encoderStatus_))
        return "ffmpeg ended with status " + std::to_string(WEXITSTATUS(encoderStatus_));
    return "";
}

bool VideoRecorder::failed() const {
    return video_->error() != 0 || audio_->error() != 0;
}

void VideoRecorder::writeFrame(uint8_t kind, const platform::Frame* frame) {
    if (failed())
        return;
    std::vector<uint8_t> block(kind == kNewFrame ? 1 + kVramBytes + kDacBytes : 1);
    block[0] = kind;
    if (kind == kNewFrame) {
        std::memcpy(block.data() + 1, frame->vram, kVramBytes);
        std::memcpy(block.data() + 1 + kVramBytes, frame->dac, kDacBytes);
    }
    // Room in the queue first, unless ffmpeg may be waiting for sound (nothing unread in its
    // pipe, nothing queued for it): then the show goes on, which makes some. While ffmpeg takes
    // neither pipe, the sound's pipe fills, and the show waits.
    while (video_->pending() >= kVideoQueueFrames && !failed()) {
        if (!audio_->unread() && audio_->pending() == 0)
            break;
        video_->waitBelow(kVideoQueueFrames, kSoundCheck);
    }
    video_->push(std::move(block));
    ++framesWritten_;
}

std::span<const uint8_t> VideoRecorder::framePicture(const std::vector<uint8_t>& block) {
    if (block[0] == kBlackFrame)
        return black_;
    if (block[0] == kNewFrame) {
        scanOutRgb(block.data() + 1, block.data() + 1 + kVramBytes, rgb_.data());
        scaleTo43(rgb_.data(), scaled_.data(), kVideoWidth, kVideoHeight);
    }
    return scaled_;
}

void VideoRecorder::writeAudio(const int16_t* samples, size_t frames) {
    if (failed())
        return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
    audio_->push(std::vector<uint8_t>(bytes, bytes + frames * 4));
    audioFramesWritten_ += frames;
}

void VideoRecorder::leadInSilence(uint64_t now) {
    // Until the music starts, ffmpeg gets silence on the sound pipe in step with the pictures:
    // it will not take many frames while one of its inputs has nothing. The silence stays one
    // render chunk behind `now`, so the first chunk of music, which begins at most that long
    // before it is delivered, still starts exactly where the time line puts it.
    if (audioTimeline_.started() || failed())
        return;
    constexpr uint64_t kBehindNs = 25'000'000;
    const uint64_t until = now > kBehindNs ? (now - kBehindNs) * kAudioRate / 1'000'000'000ull : 0;
    if (until <= audioFramesWritten_)
        return;
    constexpr size_t kBlock = 4096;
    pcm_.assign(kBlock * 2, 0);
    while (audioFramesWritten_ < until && !failed())
        writeAudio(pcm_.data(), size_t(std::min<uint64_t>(until - audioFramesWritten_, kBlock)));
}

void VideoRecorder::frame(const platform::Frame& frame) {
    if (frame.graphics)
        frameShown(frame);
    updateProgress(platform::machine().now(), frame.graphics);
}

void VideoRecorder::frameShown(const platform::Frame& frame) {
    if (!open_)
        return;
    leadInSilence(frame.timeNs);
    // Text mode between frames (and before the first) shows as black.
    while (framesWritten_ < frame.number && !failed()) {
        leadInSilence(platform::frameStartNs(framesWritten_));
        writeFrame(kBlackFrame, nullptr);
    }
    if (framesWritten_ > frame.number)
        return;
    // The picture is converted again only when it changed since the frame before this one.
    uint8_t kind = kRepeatedFrame;
    if (!haveLast_ || frame.changed || frame.number != lastNumber_ + 1) {
        haveLast_ = true;
        kind = kNewFrame;
    }
    lastNumber_ = frame.number;
    writeFrame(kind, &frame);
}

void VideoRecorder::audio(uint64_t t, const float* stereo, size_t frames) {
    if (!open_)
        return;
    static_assert(std::endian::native == std::endian::little, "ffmpeg is told s16le");
    constexpr size_t kBlock = 4096;
    pcm_.resize(kBlock * 2);
    // The sound starts at program start, like the video: silence until the music begins.
    size_t early = 0;
    uint64_t silence = audioTimeline_.place(t, frames, &early);
    stereo += early * 2;
    frames -= early;
    // Part of that silence may have gone out already, ahead of the music.
    const uint64_t placedBefore = audioTimeline_.frames() - silence - frames;
    const uint64_t sent =
        audioFramesWritten_ > placedBefore ? audioFramesWritten_ - placedBefore : 0;
    silence = silence > sent ? silence - sent : 0;
    if (silence) {
        std::fill(pcm_.begin(), pcm_.end(), int16_t(0));
        while (silence > 0 && !failed()) {
            size_t n = size_t(std::min<uint64_t>(silence, kBlock));
            writeAudio(pcm_.data(), n);
            silence -= n;
        }
    }
    while (frames > 0 && !failed()) {
        size_t n = std::min(frames, kBlock);
        floatsToPcm16(stereo, pcm_.data(), n * 2);
        writeAudio(pcm_.data(), n);
        stereo += n * 2;
        frames -= n;
    }
}

void VideoRecorder::updateProgress(uint64_t now, bool graphics) {
    if (!progress_ || !open_)
        return;
    // The show writes its own text in text mode: the bar is drawn only while the picture is
    // up, and taken off the line as soon as the text comes back.
    if (!graphics) {
        clearProgress();
        return;
    }
    auto real = std::chrono::steady_clock::now();
    if (real < nextProgress_)
        return;
    nextProgress_ = real + kProgressInterval;
    drawProgress(now, false);
}

void VideoRecorder::drawProgress(uint64_t now, bool last) {
    const double show = double(now) / 1e9;
    const double real =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const double speed = real > 0 ? show / real : 0;
    // The show's length when the host has measured it, else one play-through of the song.
    const double total = double(showLengthNs_ ? showLengthNs_ : platform::playerGiveUpNs()) / 1e9;
    std::string line = "recording ";
    if (total > 1 && !last) {
        const int width = 24;
        int filled = std::clamp(int(show / total * width), 0, width);
        line += "[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), '.') +
                "] ";
    }
    char text[160];
    std::snprintf(text, sizeof text, "%llu frames  show %s", (unsigned long long)framesWritten_,
                  clockText(show).c_str());
    line += text;
    if (total > 1 && !last)
        line += " / ~" + clockText(total);
    std::snprintf(text, sizeof text, "  %.1fx", speed);
    line += text;
    // The encoder takes a while to reach its pace: no guess at the time left before then.
    if (!last && total > show && speed > 0 && real >= 2.0)
        line += "  left ~" + clockText((total - show) / speed);
    // Whatever a longer earlier line left behind is blanked out.
    const size_t width = line.size();
    if (width < progressWidth_)
        line += std::string(progressWidth_ - width, ' ');
    // Over the bar when it is on the line; otherwise where the show's text left the cursor
    // (its text ends its lines), so nothing of the show's is overwritten.
    std::string out = (progressWidth_ > 0 || !last ? "\r" : "") + line + (last ? "\n" : "");
    progressWidth_ = last ? 0 : width;
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
}

void VideoRecorder::clearProgress() {
    if (progressWidth_ == 0)
        return;
    std::string out = "\r" + std::string(progressWidth_, ' ') + "\r";
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
    progressWidth_ = 0;
}

bool VideoRecorder::close(bool completed, std::string* error) {
    if (!open_) {
        if (!error_.empty())
            *error = error_;
        return error_.empty();
    }
    open_ = false;
    if (progress_)
        drawProgress(platform::machine().now(), true);
    // End of input on both pipes once each is written out: ffmpeg encodes what it has and
    // finishes the file. Each pipe ends on its own, so ffmpeg may take them in any order.
    video_->end();
    audio_->end();
    const int videoError = video_->join();
    const int audioError = audio_->join();
    encoderStatus_ = reap(encoder_);
    encoder_ = -1;
    std::string what;
    if (videoError == EPIPE || audioError == EPIPE) {
        what = "ffmpeg stopped while recording";
    } else if (videoError != 0 || audioError != 0) {
        what = std::string("cannot feed ffmpeg: ") +
               std::strerror(videoError ? videoError : audioError);
    } else if (!succeeded(encoderStatus_)) {
        what = "ffmpeg could not encode the video";
    }
    if (!what.empty()) {
        std::string detail = ffmpegMessage();
        error_ = path_ + ": " + what + (detail.empty() ? "" : " (" + detail + ")");
    }
    ::close(log_);
    log_ = -1;
    video_.reset();
    audio_.reset();
    if (!error_.empty()) {
        *error = error_;
        return false;
    }
    if (!completed && framesWritten_ > 0) {
        std::fprintf(stderr, "recording stopped at show time %s: %s holds the show up to there\n",
                     clockText(double(platform::machine().now()) / 1e9).c_str(), path_.c_str());
    }
    return true;
}

}  // namespace host
