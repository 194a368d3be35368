#include "host/capture/video_recorder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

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
// `logPath`. Returns the child's pid or -1.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, int stdinFd, int fd3,
            const std::string& logPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    if (fd3 >= 0)
        posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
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

// Waits for a child; true if it exited with status 0.
bool reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
        if (dir.empty())
            dir = ".";
        std::string candidate = dir + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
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
    args.insert(args.end(), {"-thread_queue_size", "1024", "-probesize", "32", "-analyzeduration",
                             "0", "-f", "s16le", "-ar", "48000", "-ac", "2", "-i",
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
    ffmpeg_ = findProgram("ffmpeg");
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
    // ffmpeg's log goes to a private folder of our own, made afresh for this run.
    std::error_code ec;
    std::string base = fs::temp_directory_path(ec).string();
    if (ec || base.empty())
        base = "/tmp";
    std::string pattern = base + "/bmdemo-record-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        *error = path + ": cannot make a private folder for ffmpeg's messages in " + base + ": " +
                 std::strerror(errno);
        return false;
    }
    tempDir_ = pattern;
    logTemp_ = tempDir_ + "/ffmpeg.log";
    int video[2], sound[2];
    if (pipe2(video, O_CLOEXEC) != 0) {
        *error = path + ": cannot start ffmpeg: " + std::strerror(errno);
        removeTemporaries();
        return false;
    }
    if (pipe2(sound, O_CLOEXEC) != 0) {
        *error = path + ": cannot start ffmpeg: " + std::strerror(errno);
        ::close(video[0]);
        ::close(video[1]);
        removeTemporaries();
        return false;
    }
    fcntl(video[1], F_SETPIPE_SZ, 1 << 20);
    fcntl(sound[1], F_SETPIPE_SZ, 1 << 20);
    encoder_ = spawn(ffmpeg_, encodeCommand(format_, path_, 3), video[0], sound[0], logTemp_);
    ::close(video[0]);
    ::close(sound[0]);
    if (encoder_ < 0) {
        ::close(video[1]);
        ::close(sound[1]);
        *error = path + ": cannot start ffmpeg (" + ffmpeg_ + ")";
        removeTemporaries();
        return false;
    }
    videoPipe_ = video[1];
    audioPipe_ = sound[1];
    open_ = true;
    rgb_.resize(kFrameRgbBytes);
    scaled_.resize(size_t(kVideoWidth) * kVideoHeight * 3);
    black_.assign(scaled_.size(), 0);
    progress_ = isatty(STDERR_FILENO) != 0;
    started_ = std::chrono::steady_clock::now();
    nextProgress_ = started_;
    return true;
}

std::string VideoRecorder::ffmpegLogTail() const {
    std::ifstream in(logTemp_);
    std::string line, last;
    while (std::getline(in, line)) {
        if (!line.empty())
            last = line;
    }
    return last;
}

void VideoRecorder::fail(const std::string& what) {
    if (error_.empty()) {
        std::string tail = ffmpegLogTail();
        error_ = path_ + ": " + what + (tail.empty() ? "" : " (ffmpeg: " + tail + ")");
    }
}

bool VideoRecorder::writeAll(int fd, const void* data, size_t bytes) {
    if (fd < 0 || !error_.empty())
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < bytes) {
        ssize_t n = ::write(fd, p + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno == EPIPE ? "ffmpeg stopped while recording"
                                : std::string("cannot feed ffmpeg: ") + std::strerror(errno));
            return false;
        }
        done += size_t(n);
    }
    return true;
}

void VideoRecorder::writeFrame(const uint8_t* rgb) {
    if (writeAll(videoPipe_, rgb, scaled_.size()))
        ++framesWritten_;
}

void VideoRecorder::writeAudio(const int16_t* samples, size_t frames) {
    if (writeAll(audioPipe_, samples, frames * 4))
        audioFramesWritten_ += frames;
}

void VideoRecorder::leadInSilence(uint64_t now) {
    // Until the music starts, ffmpeg gets silence on the sound pipe in step with the pictures:
    // it will not take many frames while one of its inputs has nothing. The silence stays one
    // render chunk behind `now`, so the first chunk of music, which begins at most that long
    // before it is delivered, still starts exactly where the time line puts it.
    if (audioTimeline_.started() || !error_.empty())
        return;
    constexpr uint64_t kBehindNs = 25'000'000;
    const uint64_t until = now > kBehindNs ? (now - kBehindNs) * kAudioRate / 1'000'000'000ull : 0;
    if (until <= audioFramesWritten_)
        return;
    constexpr size_t kBlock = 4096;
    pcm_.assign(kBlock * 2, 0);
    while (audioFramesWritten_ < until && error_.empty())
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
    while (framesWritten_ < frame.number && error_.empty()) {
        leadInSilence(platform::frameStartNs(framesWritten_));
        writeFrame(black_.data());
    }
    if (framesWritten_ > frame.number)
        return;
    // The picture is converted again only when it changed since the frame before this one.
    if (!haveLast_ || frame.changed || frame.number != lastNumber_ + 1) {
        haveLast_ = true;
        scanOutRgb(frame.vram, frame.dac, rgb_.data());
        scaleTo43(rgb_.data(), scaled_.data(), kVideoWidth, kVideoHeight);
    }
    lastNumber_ = frame.number;
    writeFrame(scaled_.data());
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
        while (silence > 0 && error_.empty()) {
            size_t n = size_t(std::min<uint64_t>(silence, kBlock));
            writeAudio(pcm_.data(), n);
            silence -= n;
        }
    }
    while (frames > 0 && error_.empty()) {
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

void VideoRecorder::removeTemporaries() {
    std::error_code ec;
    if (!logTemp_.empty())
        fs::remove(logTemp_, ec);
    if (!tempDir_.empty())
        fs::remove(tempDir_, ec);  // empty by now; never anything we did not put there
    logTemp_.clear();
    tempDir_.clear();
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
    // End of input on both pipes: ffmpeg encodes what it has and finishes the file.
    ::close(videoPipe_);
    ::close(audioPipe_);
    videoPipe_ = audioPipe_ = -1;
    bool encoded = reap(encoder_);
    encoder_ = -1;
    if (error_.empty() && !encoded)
        fail("ffmpeg could not encode the video");
    removeTemporaries();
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
