/*
 * Records the show by handing frames to one ffmpeg process through a pipe while the sound goes to
 * a temporary WAV, then running ffmpeg a second time to join both into the output. open() must
 * succeed first: it picks the codecs, creates the temporaries and starts the encoder. The observer
 * callbacks then feed the two streams, and close() ends the encoder before it starts the join. The
 * first failure is kept in error_, which stops further video writes and is what close() reports.
 */
#include "host/video_recorder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/outputs.h"
#include "host/scanout.h"
#include "platform/player.h"

extern char** environ;

namespace host {

namespace fs = std::filesystem;

namespace {

// Given to ffmpeg as a fraction, since a rounded decimal would let the picture drift from the
// sound.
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

// Cuts off instead of rounding, and minutes run on past the hour: 75.28 gives "1:15.2", 3725 gives
// "62:05.0".
std::string clockText(double seconds) {
    if (seconds < 0)
        seconds = 0;
    int whole = int(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d.%d", whole / 60, whole % 60,
                  int((seconds - whole) * 10));
    return text;
}

// Runs a program (argument vector, no shell) with stdin from `stdinFd` (-1: /dev/null), stdout
// to /dev/null and stderr to `logPath`. Returns the child's pid or -1.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, int stdinFd,
            const std::string& logPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) {
        // The copy made by dup2 does not inherit close-on-exec, so the child keeps its stdin while
        // the original pipe descriptors close at exec.
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Appending lets the encoder and the later mux run share one log.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> argv;
    // The pointers borrow from `args`, which outlives the call; the list must end with a null
    // pointer.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns its error number directly. It does not search PATH, so `program` must be
    // a usable path; args[0] is merely the name the child sees.
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for a child; true if it exited with status 0.
bool reap(pid_t pid) {
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so that case tries again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Looks at the last extension alone: "show.MP4" is accepted, "show.mp4.bak" is not, and neither is
// a file named just ".mp4", which has no extension to std::filesystem. `*format` is left untouched
// on false.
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
    // `<=` lets a trailing empty entry count: for "/bin:" the second pass starts at 5, the
    // string's size, and yields the current directory.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        std::string dir = all.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        std::string candidate = dir + "/" + name;
        struct stat info;
        // Directories can carry the execute bit too, hence the test for a regular file.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

// Raw video has no header, so pixel format, size and rate must stand before -i, as input options.
// The size must agree with kVideoWidth and kVideoHeight: one frame is 960 * 720 * 3 = 2073600
// bytes, and a mismatch would shift all later frames.
std::vector<std::string> encodeCommand(const VideoFormat& format, const std::string& videoOut) {
    std::vector<std::string> args = {"ffmpeg",     "-nostdin", "-hide_banner", "-loglevel",
                                     "error",      "-y",       "-f",           "rawvideo",
                                     "-pix_fmt",   "rgb24",    "-s",           "960x720",
                                     "-framerate", kFrameRate, "-i",           "pipe:0"};
    args.insert(args.end(), format.videoCodec.begin(), format.videoCodec.end());
    // The intermediate is Matroska whatever the final format; muxCommand() repacks its video
    // stream.
    args.insert(args.end(), {"-f", "matroska", fileUrl(videoOut)});
    return args;
}

std::vector<std::string> muxCommand(const VideoFormat& format, const std::string& video,
                                    const std::string& audio, const std::string& out) {
    // Input 0 is the video and input 1 the WAV, as the -map options expect. The picture is copied
    // without a second encoding; the sound gets its codec here.
    std::vector<std::string> args = {"ffmpeg", "-nostdin",     "-hide_banner", "-loglevel",
                                     "error",  "-y",           "-i",           fileUrl(video),
                                     "-i",     fileUrl(audio), "-map",         "0:v:0",
                                     "-map",   "1:a:0",        "-c:v",         "copy"};
    args.insert(args.end(), format.audioCodec.begin(), format.audioCodec.end());
    // Moves the MP4 index to the front, so playback can begin before the whole file has been
    // loaded.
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
    // The temporaries sit beside the output, so a directory that cannot be written shows now.
    videoTemp_ = path + ".part-video.mkv";
    audioTemp_ = path + ".part-audio.wav";
    logTemp_ = path + ".part-ffmpeg.log";
    if (!wav_.open(audioTemp_, error))
        return false;
    // Empties a log left by an earlier run; spawn() appends, and an old line could otherwise turn
    // up in an error message.
    std::ofstream(logTemp_, std::ios::trunc).close();
    int fds[2];
    // Without O_CLOEXEC the encoder would inherit the write end of its own input and not see the
    // end of the stream when close() shuts ours.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
        removeTemporaries();
        return false;
    }
    // Asks for a 1 MiB pipe to save switches between the processes. A refusal does no harm: the
    // pipe keeps its former size.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    // Our copy of the read end is closed right after, so if the encoder dies, writeFrame() meets a
    // broken pipe instead of blocking on a full one.
    encoder_ = spawn(ffmpeg_, encodeCommand(format_, videoTemp_), fds[0], logTemp_);
    ::close(fds[0]);
    if (encoder_ < 0) {
        ::close(fds[1]);
        *error = "cannot start ffmpeg (" + ffmpeg_ + ")";
        removeTemporaries();
        return false;
    }
    pipe_ = fds[1];
    open_ = true;
    rgb_.resize(kFrameRgbBytes);
    scaled_.resize(size_t(kVideoWidth) * kVideoHeight * 3);
    black_.assign(scaled_.size(), 0);
    // These sizes must match the comparisons and copies in frameShown().
    lastVram_.resize(64000);
    lastDac_.resize(768);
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

// Keeps the first error, as later ones tend to follow from it. Must run before
// removeTemporaries(), because it quotes the last line of ffmpeg's log.
void VideoRecorder::fail(const std::string& what) {
    if (error_.empty()) {
        std::string tail = ffmpegLogTail();
        error_ = path_ + ": " + what + (tail.empty() ? "" : " (ffmpeg: " + tail + ")");
    }
}

// `rgb` must hold scaled_.size() bytes. The write blocks while the encoder is behind, which holds
// the show to the encoder's pace.
void VideoRecorder::writeFrame(const uint8_t* rgb) {
    if (pipe_ < 0 || !error_.empty())
        return;
    const size_t bytes = scaled_.size();
    size_t done = 0;
    while (done < bytes) {
        // A pipe may take just part of a frame, so the loop goes on from `done`; the frame is
        // counted once it is complete.
        ssize_t n = ::write(pipe_, rgb + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno == EPIPE ? "ffmpeg stopped while recording"
                                : std::string("cannot feed ffmpeg: ") + std::strerror(errno));
            return;
        }
        done += size_t(n);
    }
    ++framesWritten_;
}

// framesWritten_ is also the number of the next frame due. With 3 written and frame 5 arriving,
// black goes out as 3 and 4, then the picture as 5; a number already written is dropped.
void VideoRecorder::frameShown(const platform::FrameView& frame) {
    if (!open_)
        return;
    // Text mode between frames (and before the first) shows as black.
    while (framesWritten_ < frame.number && error_.empty())
        writeFrame(black_.data());
    if (framesWritten_ > frame.number)
        return;
    // An unchanged picture is sent again from scaled_ without converting it. haveLast_ forces the
    // conversion for the first frame, when there is nothing to compare with.
    if (!haveLast_ || std::memcmp(lastVram_.data(), frame.vram, 64000) != 0 ||
        std::memcmp(lastDac_.data(), frame.dac, 768) != 0) {
        std::memcpy(lastVram_.data(), frame.vram, 64000);
        std::memcpy(lastDac_.data(), frame.dac, 768);
        haveLast_ = true;
        scanOutRgb(frame.vram, frame.dac, rgb_.data());
        scaleTo43(rgb_.data(), scaled_.data(), kVideoWidth, kVideoHeight);
    }
    writeFrame(scaled_.data());
}

void VideoRecorder::audio(const float* stereo, size_t frames) {
    if (!open_)
        return;
    // The WAV starts at program start, like the video.
    uint64_t silence = audioTimeline_.place(platform::machine().now(), frames);
    if (silence)
        wav_.writeSilence(size_t(silence));
    wav_.write(stereo, frames);
}

void VideoRecorder::timeAdvanced(uint64_t now) {
    if (!progress_ || !open_)
        return;
    auto real = std::chrono::steady_clock::now();
    if (real < nextProgress_)
        return;
    // Counted from this drawing, not from the last due time, so a stall is not followed by a burst
    // of redraws.
    nextProgress_ = real + kProgressInterval;
    drawProgress(now, false);
}

// With 90 s shown in 30 s of real time and 180 s expected, the speed is 3.0x, 12 of 24 bar cells
// are filled and 90 / 3 = 30 s are left.
void VideoRecorder::drawProgress(uint64_t now, bool last) {
    const double show = double(now) / 1e9;
    const double real =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const double speed = real > 0 ? show / real : 0;
    // One play-through of the song is about as long as the show.
    const double total = double(platform::playerGiveUpNs()) / 1e9;
    std::string line = "\rrecording ";
    if (total > 1 && !last) {
        const int width = 24;
        // The show can outlast the estimate; unclamped, `width - filled` would go negative and
        // become a huge string length.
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
    if (!last && total > show && speed > 0)
        line += "  left ~" + clockText((total - show) / speed);
    // The carriage return does not erase, so the spaces cover the end of a slightly longer
    // previous line.
    line += last ? "\n" : "   ";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void VideoRecorder::removeTemporaries() {
    std::error_code ec;
    for (const std::string& p : {videoTemp_, audioTemp_, logTemp_}) {
        if (!p.empty())
            fs::remove(p, ec);
    }
}

// May be called again: once closed, it repeats the earlier result without touching files or
// processes.
bool VideoRecorder::close(bool completed, std::string* error) {
    (void)completed;
    if (!open_) {
        if (!error_.empty())
            *error = error_;
        return error_.empty();
    }
    open_ = false;
    if (progress_)
        drawProgress(platform::machine().now(), true);
    ::close(pipe_);
    pipe_ = -1;
    // The pipe must be closed before this wait, since ffmpeg finishes when its input ends.
    bool encoded = reap(encoder_);
    encoder_ = -1;
    std::string wavError;
    bool wavOk = wav_.close(&wavError);
    if (error_.empty() && !encoded)
        fail("ffmpeg could not encode the video");
    // The WAV's message already names its file, so it is taken as it is, without ffmpeg's log.
    if (error_.empty() && !wavOk)
        error_ = wavError;
    // With no frames written there is nothing to join, and no output file is made.
    if (error_.empty() && framesWritten_ > 0) {
        pid_t muxer =
            spawn(ffmpeg_, muxCommand(format_, videoTemp_, audioTemp_, path_), -1, logTemp_);
        if (muxer < 0 || !reap(muxer))
            fail("ffmpeg could not put the video and the sound together");
    }
    removeTemporaries();
    if (!error_.empty()) {
        *error = error_;
        return false;
    }
    return true;
}

}  // namespace host
