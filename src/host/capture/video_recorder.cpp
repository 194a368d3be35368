#include "host/capture/video_recorder.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "base/screen_sizes.h"
#include "host/capture/frame_digest.h"
#include "host/capture/outputs.h"
#include "host/capture/scanout.h"
#include "host/capture/wav.h"
#include "host/interrupt.h"
#include "host/options.h"
#include "host/output_paths.h"
#include "platform/dos_host.h"
#include "platform/player/player.h"
#include "platform/vga.h"

// The header-only form of xxHash, as the frame digest uses it.
#define XXH_INLINE_ALL
#include <xxhash.h>

extern char** environ;

namespace host {

struct VideoRecorder::DigestState {
    XXH3_state_t* state = XXH3_createState();
    DigestState() { XXH3_64bits_reset(state); }
    ~DigestState() { XXH3_freeState(state); }
    DigestState(const DigestState&) = delete;
    DigestState& operator=(const DigestState&) = delete;
};

namespace fs = std::filesystem;

namespace {

constexpr const char* kFrameRate = "25175000/359200";  // 70.086 Hz, the VGA's own
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
// Frames the show may be ahead of ffmpeg's video pipe before it waits (about half a second;
// a queued frame holds the VGA's 64768 bytes, converted only when it is written).
constexpr size_t kVideoQueueFrames = 32;
// How often a wait for the video pipe looks again whether ffmpeg has run out of sound.
constexpr auto kSoundCheck = std::chrono::milliseconds(10);
// A recording that stops before the show's end gives ffmpeg this long without taking any input
// and without using the processor before it is taken to be stuck and ended with SIGTERM; then
// kKillGrace more before SIGKILL.
constexpr auto kStuckGrace = std::chrono::seconds(2);
constexpr auto kKillGrace = std::chrono::seconds(1);
constexpr auto kEncoderCheck = std::chrono::milliseconds(20);

// The first byte of a queued frame: what the frame shows.
constexpr uint8_t kBlackFrame = 0;     // text mode
constexpr uint8_t kRepeatedFrame = 1;  // the picture written last, again
constexpr uint8_t kNewFrame = 2;       // followed by the 64000 bytes of video memory and the DAC
constexpr uint8_t kRgbFrame = 3;       // followed by a 320 x 200 RGB picture (--blend)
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

// The processor time a process has used so far (clock ticks, all its threads), or 0.
uint64_t processorTicks(pid_t pid) {
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/stat", int(pid));
    std::FILE* in = std::fopen(name, "r");
    if (!in)
        return 0;
    char text[1024];
    const size_t n = std::fread(text, 1, sizeof text - 1, in);
    std::fclose(in);
    text[n] = 0;
    // After the name in parentheses: state, then fields 4 to 13, then utime and stime.
    const char* at = std::strrchr(text, ')');
    unsigned long long user = 0, system = 0;
    if (!at || std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                           &system) != 2)
        return 0;
    return user + system;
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
    // What the pictures in YUV are: ffmpeg's scaler turns the RGB frames into YUV with the
    // BT.601 matrix in limited range, and the colours are those of a PC's screen (sRGB: BT.709
    // primaries, the sRGB curve). Said in the stream, so that a player does not guess (BT.709
    // for a large picture, which turns the colours).
    format->videoCodec.insert(format->videoCodec.end(),
                              {"-color_range", "tv", "-colorspace", "smpte170m", "-color_primaries",
                               "bt709", "-color_trc", "iec61966-2-1"});
    return true;
}

bool applyRecordOptions(const RecordOptions& options, VideoFormat* format, std::string* error) {
    if (options.width > 0) {
        format->width = options.width;
        format->height = options.height;
        format->sharp = true;
    }
    format->fpsNum = options.fpsNum;
    format->fpsDen = options.fpsNum ? options.fpsDen : 1;
    format->blend = options.fpsNum && options.blend;
    if (options.lossless) {
        if (format->muxer != "matroska") {
            *error = "--lossless records into a .mkv file";
            return false;
        }
        // FFV1 keeps the RGB as it is (bgr0: the planes of the colours, no conversion).
        format->videoCodec = {"-c:v",     "ffv1",
                              "-level",   "3",
                              "-slices",  std::to_string(ffv1Slices(format->width, format->height)),
                              "-pix_fmt", "bgr0"};
        format->audioCodec = {"-c:a", "flac"};
    } else if (options.chroma444) {
        for (size_t i = 0; i + 1 < format->videoCodec.size(); ++i) {
            if (format->videoCodec[i] == "-pix_fmt")
                format->videoCodec[i + 1] = "yuv444p";
        }
    }
    return true;
}

int ffv1Slices(int width, int height) {
    // FFV1 cuts the picture into a grid of slices, a columns by b rows, and takes a count only
    // when each slice's samples (its pixels x 3 planes x 9 bits) stay within 2^27. The counts
    // it knows, smallest first, with their grids; the slice is measured both ways round.
    static constexpr int kGrids[][2] = {{2, 2}, {3, 2}, {3, 3}, {4, 3}, {4, 4},
                                        {5, 4}, {6, 4}, {6, 5}, {6, 6}};
    auto fits = [&](int across, int down) {
        const uint64_t w = uint64_t((width + across - 1) / across);
        const uint64_t h = uint64_t((height + down - 1) / down);
        return w * h * 27 <= (uint64_t(8) << 24);
    };
    for (const auto& grid : kGrids) {
        if (fits(grid[0], grid[1]) && fits(grid[1], grid[0]))
            return grid[0] * grid[1];
    }
    return 36;
}

uint64_t ffmpegMemoryEstimate(const VideoFormat& format, int processors) {
    // Measured with ffmpeg 5.1 at several sizes and processor counts (its peak resident memory
    // over 100 frames): it grows with the size of a frame in the encoder's own form, times the
    // frames the encoder holds. x264 holds about 56 frames and 9 more per processor (a thread
    // of its own works on each), VP9 about 90, FFV1 (4 bytes a pixel) about 17 beside a base of
    // 200 MB.
    const std::vector<std::string>& codec = format.videoCodec;
    auto uses = [&](const char* word) {
        return std::find(codec.begin(), codec.end(), word) != codec.end();
    };
    const double pixels = double(format.width) * format.height;
    if (uses("ffv1"))
        return uint64_t(pixels * 4 * 17 + 200e6);
    const double frame = pixels * (uses("yuv444p") ? 3 : 1.5);
    const double frames = uses("libvpx-vp9") ? 90 : 56 + 9 * std::max(processors, 1);
    return uint64_t(frame * frames);
}

uint64_t outputFramesOf(uint64_t n, uint64_t fpsNum, uint64_t fpsDen) {
    if (fpsNum == 0)
        return 1;
    // Output frame k shows machine frame floor(k A / B) with A / B = (VGA rate) / fps =
    // (25175000 fpsDen) / (359200 fpsNum); machine frame n is shown by the k from
    // ceil(n B / A) up to ceil((n + 1) B / A).
    const uint64_t a = 25175000ull * fpsDen, b = 359200ull * fpsNum;
    auto firstShowing = [a, b](uint64_t m) { return (m * b + a - 1) / a; };
    return firstShowing(n + 1) - firstShowing(n);
}

std::string dataSetDigest(const std::string& folder) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        // Only the data files: what else lies in the folder (a recording, a stamp) is not
        // the data set.
        if (entry.is_regular_file(ec) && isDataFileName(entry.path().filename().string()))
            files.push_back(entry.path());
    }
    if (ec)
        return "";
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    bool ok = true;
    std::vector<char> buffer(1 << 16);
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        XXH3_64bits_update(state, name.data(), name.size() + 1);  // with its zero byte
        std::FILE* in = std::fopen(file.c_str(), "rb");
        if (!in) {
            ok = false;
            break;
        }
        std::vector<uint8_t> content;
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
            content.insert(content.end(), buffer.begin(), buffer.begin() + long(n));
        ok = !std::ferror(in);
        std::fclose(in);
        if (!ok)
            break;
        uint8_t size[8];
        for (int i = 0; i < 8; ++i)
            size[i] = uint8_t(uint64_t(content.size()) >> (8 * i));
        XXH3_64bits_update(state, size, sizeof size);
        XXH3_64bits_update(state, content.data(), content.size());
    }
    const uint64_t value = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    if (!ok)
        return "";
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", (unsigned long long)value);
    return text;
}

std::string ffmetadata(const std::vector<std::pair<std::string, std::string>>& tags,
                       const std::vector<Chapter>& chapters) {
    auto escaped = [](const std::string& value) {
        std::string out;
        for (char c : value) {
            if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n')
                out += '\\';
            out += c;
        }
        return out;
    };
    std::string text = ";FFMETADATA1\n";
    for (const auto& [key, value] : tags)
        text += escaped(key) + "=" + escaped(value) + "\n";
    for (const Chapter& c : chapters) {
        text += "[CHAPTER]\nTIMEBASE=1/1000000000\nSTART=" + std::to_string(c.startNs) +
                "\nEND=" + std::to_string(c.endNs) + "\ntitle=" + escaped(c.name) + "\n";
    }
    return text;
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

bool subsamplesChroma(const VideoFormat& format) {
    return std::find(format.videoCodec.begin(), format.videoCodec.end(), "yuv420p") !=
           format.videoCodec.end();
}

void nearestFactors(const VideoFormat& format, int* across, int* down) {
    *across = sharpFactorX(format.width);
    *down = sharpFactorY(format.height);
    if (subsamplesChroma(format)) {
        *across -= *across > 1 ? *across % 2 : 0;
        *down -= *down > 1 ? *down % 2 : 0;
    }
}

std::vector<std::string> encodeCommand(const VideoFormat& format, const std::string& out,
                                       int audioFd) {
    // The pictures: raw RGB frames on standard input, at the VGA's rate.
    const std::string size =
        format.sharp ? std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight)
                     : std::to_string(format.width) + "x" + std::to_string(format.height);
    const std::string rate =
        format.fpsNum ? std::to_string(format.fpsNum) + "/" + std::to_string(format.fpsDen)
                      : std::string(kFrameRate);
    std::vector<std::string> args = {
        "ffmpeg",     "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-thread_queue_size",
        "16",         "-f",       "rawvideo",     "-pix_fmt",  "rgb24", "-s", size,
        "-framerate", rate,       "-i",           "pipe:0"};
    // The sound: 16-bit stereo PCM on its own descriptor. Its format is given, so ffmpeg need
    // not look ahead in it (it would wait there for sound that comes only with more frames).
    // ffmpeg holds few packets of it (ffmpeg's default of 8, 0.17 s): the rest waits in the
    // pipe, which tells the recorder that ffmpeg has sound to go on (see VideoRecorder).
    args.insert(args.end(), {"-thread_queue_size", "8", "-probesize", "32", "-analyzeduration", "0",
                             "-f", "s16le", "-ar", "48000", "-ac", "2", "-i",
                             "pipe:" + std::to_string(audioFd), "-map", "0:v:0", "-map", "1:a:0"});
    if (format.sharp) {
        // Whole factors by nearest neighbour: every pixel becomes a block of its exact colour
        // (swscale's "neighbor" at a whole factor repeats each pixel, nothing is mixed); ffmpeg
        // does it, so the pipe carries only the frame's own 192000 bytes. Then, unless the size
        // is that multiple, a linear scaling to the size itself.
        int across = 1, down = 1;
        nearestFactors(format, &across, &down);
        const int wide = kScreenWidth * across;
        const int tall = kScreenHeight * down;
        std::string filter =
            "scale=" + std::to_string(wide) + ":" + std::to_string(tall) + ":flags=neighbor";
        if (wide != format.width || tall != format.height) {
            filter += ",scale=" + std::to_string(format.width) + ":" +
                      std::to_string(format.height) + ":flags=bilinear";
        }
        args.insert(args.end(), {"-vf", filter});
    }
    args.insert(args.end(), format.videoCodec.begin(), format.videoCodec.end());
    args.insert(args.end(), format.audioCodec.begin(), format.audioCodec.end());
    if (format.muxer == "mp4")
        args.insert(args.end(), {"-movflags", "+faststart"});
    // No random identifiers and no library versions in the container: the same run gives the
    // same file (for the manifest's hashes).
    args.insert(args.end(), {"-fflags", "+bitexact", "-f", format.muxer, fileUrl(out)});
    return args;
}

VideoRecorder::VideoRecorder() = default;

VideoRecorder::~VideoRecorder() {
    std::string ignored;
    close(false, &ignored);
}

bool VideoRecorder::start(const std::string& path, const RecordOptions& options,
                          std::string* error) {
    path_ = path;
    if (!videoFormatFor(path, &format_)) {
        *error =
            path + ": cannot record this kind of file; use a name ending in .mp4, .mkv or .webm";
        return false;
    }
    if (!applyRecordOptions(options, &format_, error)) {
        *error = path + ": " + *error;
        return false;
    }
    options_ = options;
    // At 4:2:0 a size whose whole factors are odd is enlarged by even ones and then scaled
    // linearly (see nearestFactors): said before the show, with the sizes that need neither.
    if (format_.sharp && subsamplesChroma(format_) && !comparing_) {
        int across = 1, down = 1;
        nearestFactors(format_, &across, &down);
        const bool odd =
            across != sharpFactorX(format_.width) || down != sharpFactorY(format_.height);
        if (odd || across == 1 || down == 1) {
            std::fprintf(stderr,
                         "bmdemo: %s: note: at 4:2:0 each 2x2 block of pixels shares one colour; "
                         "%dx%d is %dx%d of the show's pixels, %s; a size of even factors "
                         "(3200x2400 is 10x12) or --chroma 444 keeps every pixel's colour its "
                         "own\n",
                         printable(path).c_str(), format_.width, format_.height,
                         sharpFactorX(format_.width), sharpFactorY(format_.height),
                         odd ? "so they are enlarged by even factors, then scaled linearly"
                             : "so a pixel's colour is shared with its neighbour's");
        }
    }
    digest_ = std::make_unique<DigestState>();
    digestRuns_ = std::make_unique<FrameRecorder>(
        [this](const FrameRun& run) {
            const std::string line = frameDigestLine(run);
            XXH3_64bits_update(digest_->state, line.data(), line.size());
        },
        false);
    rgb_.resize(kFrameRgbBytes);
    if (format_.sharp)
        scaled_.resize(kFrameRgbBytes);
    else
        scaled_.resize(size_t(format_.width) * format_.height * 3);
    black_.assign(scaled_.size(), 0);
    if (format_.fpsNum && format_.blend) {
        exposure_.assign(kFrameRgbBytes, 0);
        blendRgb_.assign(kFrameRgbBytes, 0);
    }
    return true;
}

bool VideoRecorder::startFeeders(int videoFd, int audioFd, std::string* error) {
    try {
        audio_ = std::make_unique<PipeFeeder>(audioFd);
        audioFd = -1;
        video_ = std::make_unique<PipeFeeder>(
            videoFd, [this](const std::vector<uint8_t>& block) { return framePicture(block); });
    } catch (const std::system_error& e) {
        *error = path_ + ": cannot start a feeder thread: " + e.what();
        if (audioFd >= 0)
            ::close(audioFd);
        ::close(videoFd);
        audio_.reset();
        return false;
    }
    open_ = true;
    started_ = std::chrono::steady_clock::now();
    nextProgress_ = started_;
    return true;
}

bool VideoRecorder::openForComparison(const std::string& path, const RecordOptions& options,
                                      int videoFd, int audioFd, std::string* error) {
    comparing_ = true;
    if (!start(path, options, error)) {
        ::close(videoFd);
        ::close(audioFd);
        return false;
    }
    return startFeeders(videoFd, audioFd, error);
}

int VideoRecorder::pipeWidth() const {
    return format_.sharp ? kScreenWidth : format_.width;
}

int VideoRecorder::pipeHeight() const {
    return format_.sharp ? kScreenHeight : format_.height;
}

bool VideoRecorder::open(const std::string& path, const RecordOptions& options,
                         std::string* error) {
    if (!start(path, options, error))
        return false;
    // ffmpeg's memory grows with the size: past kMemoryNote (as it would be on 4 processors,
    // so that whether it is said does not hang on the machine) the cost on this machine is said
    // before the show starts.
    {
        cpu_set_t cpus;
        const int processors = sched_getaffinity(0, sizeof cpus, &cpus) == 0
                                   ? CPU_COUNT(&cpus)
                                   : int(sysconf(_SC_NPROCESSORS_ONLN));
        constexpr uint64_t kMemoryNote = 1536ull << 20;
        if (ffmpegMemoryEstimate(format_, std::min(processors, 4)) >= kMemoryNote) {
            std::fprintf(stderr,
                         "bmdemo: %s: note: at %dx%d ffmpeg takes about %.1f GB of memory on "
                         "this machine\n",
                         path.c_str(), format_.width, format_.height,
                         double(ffmpegMemoryEstimate(format_, processors)) / 1e9);
        }
    }
    if (!ffmpegResolved)
        resolveFfmpeg();
    ffmpeg_ = ffmpegPath;
    if (ffmpeg_.empty()) {
        *error = "--record needs the ffmpeg program, which was not found on PATH";
        return false;
    }
    // ffmpeg writes a new file beside the user's, made now, so that a folder that cannot take
    // it is said before the show starts and names the user's path; the user's file itself is
    // never opened (a FIFO of that name would block, or its reader get an end of file).
    const int made = recording_.create(path, error);
    if (made < 0)
        return false;
    ::close(made);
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
    encoder_ = spawn(ffmpeg_, encodeCommand(format_, recording_.temporaryPath(), 3), video[0],
                     sound[0], log_);
    ::close(video[0]);
    ::close(sound[0]);
    recording_.setWriter(encoder_);
    if (encoder_ < 0) {
        ::close(video[1]);
        ::close(sound[1]);
        *error = path + ": cannot start ffmpeg (" + ffmpeg_ + ")";
        closeLog();
        return false;
    }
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
        // ffmpeg names the file it writes: the user's, for the user.
        const std::string& temporary = recording_.temporaryPath();
        for (size_t at = temporary.empty() ? std::string::npos : line.find(temporary);
             at != std::string::npos; at = line.find(temporary, at + path_.size()))
            line.replace(at, temporary.size(), path_);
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
    if (format_.blend) {
        blendFrame(kind == kBlackFrame ? nullptr : frame);
        return;
    }
    // At a frame rate of its own the video shows each machine frame as often as output frames
    // fall in its time: none, once or more (the later ones repeat the picture).
    const uint64_t times = outputFramesOf(framesWritten_, format_.fpsNum, format_.fpsDen);
    ++framesWritten_;
    if (times == 0) {
        skipped_ = true;
        return;
    }
    if (kind == kRepeatedFrame && skipped_)
        kind = kNewFrame;
    skipped_ = false;
    for (uint64_t i = 0; i < times; ++i)
        pushFrame(i == 0 ? kind : kRepeatedFrame, frame);
}

namespace {

// The light of an sRGB value (0..255) in 16 bits, and the nearest sRGB value of every such
// light: a mix of pictures in light is what the eye took in from a screen showing them in turn.
struct LinearLight {
    uint16_t linear[256];
    uint8_t srgb[65536];
    LinearLight() {
        for (int v = 0; v < 256; ++v) {
            const double c = v / 255.0;
            const double l = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            linear[v] = uint16_t(std::lround(l * 65535));
        }
        int v = 0;
        for (int l = 0; l < 65536; ++l) {
            // The nearest of the 256 lights, the lower one on a tie.
            while (v < 255 && linear[v + 1] - l < l - linear[v])
                ++v;
            srgb[l] = uint8_t(v);
        }
    }
};

const LinearLight& linearLight() {
    static const LinearLight table;
    return table;
}

}  // namespace

void VideoRecorder::blendFrame(const platform::Frame* frame) {
    // Machine frame n is on screen for [n Pm, (n + 1) Pm) and output frame k takes the light of
    // [k Po, (k + 1) Po), both in units of 1 / (25175000 fpsNum) s: the weights are whole
    // numbers, so every build and machine mixes the same bytes.
    const uint64_t pm = 359200ull * format_.fpsNum, po = 25175000ull * format_.fpsDen;
    const LinearLight& light = linearLight();
    uint64_t from = framesWritten_ * pm;
    const uint64_t to = from + pm;
    ++framesWritten_;
    if (frame)
        scanOutRgb(frame->vram, frame->dac, blendRgb_.data());
    while (from < to && !failed()) {
        const uint64_t frameEnd = (exposureFrame_ + 1) * po;
        const uint64_t until = std::min(to, frameEnd);
        const uint64_t weight = until - from;
        if (frame) {
            for (size_t i = 0; i < kFrameRgbBytes; ++i)
                exposure_[i] += weight * light.linear[blendRgb_[i]];
        }
        exposureWeight_ += weight;
        from = until;
        if (until == frameEnd)
            flushBlend();
    }
}

void VideoRecorder::flushBlend() {
    if (exposureWeight_ == 0 || !video_ || failed())
        return;
    const LinearLight& light = linearLight();
    std::vector<uint8_t> block(1 + kFrameRgbBytes);
    block[0] = kRgbFrame;
    const uint64_t w = exposureWeight_;
    for (size_t i = 0; i < kFrameRgbBytes; ++i)
        block[1 + i] = light.srgb[(exposure_[i] + w / 2) / w];
    std::fill(exposure_.begin(), exposure_.end(), 0);
    exposureWeight_ = 0;
    ++exposureFrame_;
    queueBlock(std::move(block));
}

void VideoRecorder::pushFrame(uint8_t kind, const platform::Frame* frame) {
    std::vector<uint8_t> block(kind == kNewFrame ? 1 + kVramBytes + kDacBytes : 1);
    block[0] = kind;
    if (kind == kNewFrame) {
        std::memcpy(block.data() + 1, frame->vram, kVramBytes);
        std::memcpy(block.data() + 1 + kVramBytes, frame->dac, kDacBytes);
    }
    queueBlock(std::move(block));
}

void VideoRecorder::queueBlock(std::vector<uint8_t> block) {
    // Room in the queue first, unless ffmpeg may be waiting for sound (nothing unread in its
    // pipe, nothing queued for it): then the show goes on, which makes some. While ffmpeg takes
    // neither pipe, the sound's pipe fills, and the show waits.
    while (video_->pending() >= kVideoQueueFrames && !failed()) {
        if (!audio_->unread() && audio_->pending() == 0)
            break;
        // Interrupted: the show goes on to its end at once, and close() sees to an ffmpeg
        // that no longer takes anything.
        if (interruptStatus() != 0)
            break;
        video_->waitBelow(kVideoQueueFrames, kSoundCheck);
    }
    video_->push(std::move(block));
    ++outputFrames_;
}

std::span<const uint8_t> VideoRecorder::framePicture(const std::vector<uint8_t>& block) {
    if (block[0] == kBlackFrame)
        return black_;
    if (block[0] == kRgbFrame) {
        if (format_.sharp)
            std::memcpy(scaled_.data(), block.data() + 1, kFrameRgbBytes);
        else
            scaleTo43(block.data() + 1, scaled_.data(), format_.width, format_.height);
        return scaled_;
    }
    if (block[0] == kNewFrame) {
        if (format_.sharp) {
            scanOutRgb(block.data() + 1, block.data() + 1 + kVramBytes, scaled_.data());
        } else {
            scanOutRgb(block.data() + 1, block.data() + 1 + kVramBytes, rgb_.data());
            scaleTo43(rgb_.data(), scaled_.data(), format_.width, format_.height);
        }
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
    if (open_) {
        digestRuns_->frame(frame);
        lastFrameNs_ = frame.timeNs;
    }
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
    // When the recording begins later, with the music already playing, the first chunk loses
    // the samples before the recording's start as the WAV file counts them: by the index of
    // the sample each moment falls in (rounded down), so that both begin with the same sample.
    if (audioTimeline_.frames() == 0 && t < mediaOrigin()) {
        auto sampleAt = [](uint64_t ns) { return ns * kAudioRate / 1'000'000'000ull; };
        const uint64_t before = sampleAt(mediaOrigin()) - sampleAt(t);
        const size_t cut = size_t(std::min<uint64_t>(before, frames));
        stereo += cut * 2;
        frames -= cut;
        t = mediaOrigin();
    }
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

void VideoRecorder::event(const platform::ShowEvent& event) {
    if (!open_)
        return;
    digestRuns_->event(event);
    run_.event(event);
}

std::vector<Chapter> VideoRecorder::chapters() const {
    std::vector<Chapter> chapters;
    for (const RunRecorder::TitledSpan& span : run_.titledSpans())
        chapters.push_back({span.title, span.begin, span.ended ? span.end : 0});
    return chapters;
}

// ffmpeg learns the chapters only once the show has run: the recording is copied (no
// encoding, "-c copy") into a file beside it with the tags and chapters, which then takes its
// place. The FFMETADATA text goes to that ffmpeg in a file without a name.
std::vector<Chapter> VideoRecorder::recordedChapters() const {
    // The recording lasts to the end of its last frame: an open part ends there.
    const uint64_t lengthNs =
        format_.fpsNum ? outputFrames_ * 1'000'000'000ull * format_.fpsDen / format_.fpsNum
                       : platform::frameStartNs(framesWritten_);
    std::vector<Chapter> kept;
    for (Chapter c : chapters()) {
        if (c.endNs == 0 || c.endNs > lengthNs)
            c.endNs = lengthNs;
        if (c.startNs < c.endNs)  // a part of no length (loading, say) is no chapter
            kept.push_back(c);
    }
    return kept;
}

std::vector<std::pair<std::string, std::string>> VideoRecorder::provenanceTags() {
    digestRuns_->finish();
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx",
                  (unsigned long long)XXH3_64bits_digest(digest_->state));
    const bool lossless = options_.lossless;
    std::vector<std::pair<std::string, std::string>> tags = {
        {"title", "bmdemo"},
        {kTagProgram, options_.program},
        {kTagProfile, options_.profile},
        {kTagDataDigest, options_.dataDigest.empty() ? "" : "XXH3-64:" + options_.dataDigest},
        {kTagFrameDigest, std::string("XXH3-64:") + digest},
        // What shaped the run and its pictures, so that --verify can replay it.
        {kTagVideoSize, std::to_string(format_.width) + "x" + std::to_string(format_.height)},
        {kTagScaling, format_.sharp ? "sharp" : "smooth"},
        {kTagFrameRate, format_.fpsNum ? options_.fps : "70.086"},
        {kTagFrames, !format_.fpsNum ? "every"
                     : format_.blend ? "blend"
                                     : "nearest"},
        // The keys the set-up read, typed or given: the replay gives them again.
        {kTagSetup,
         options_.setupKeys.empty() ? platform::dosKeysRead().substr(0, 2) : options_.setupKeys},
        {kTagStart, options_.start},
        {kTagEnd, options_.end},
        {kTagLossless, lossless ? "1" : ""},
        {kTagChroma, lossless             ? ""
                     : options_.chroma444 ? "444"
                                          : "420"},
    };
    tags.erase(
        std::remove_if(tags.begin(), tags.end(), [](const auto& t) { return t.second.empty(); }),
        tags.end());
    return tags;
}

bool VideoRecorder::addChaptersAndTags(std::string* error) {
    const std::vector<std::pair<std::string, std::string>> tags = provenanceTags();
    const std::vector<Chapter> kept = recordedChapters();
    const std::string text = ffmetadata(tags, kept);
    std::error_code ec;
    std::string base = fs::temp_directory_path(ec).string();
    if (ec || base.empty())
        base = "/tmp";
    int metadata = unnamedFile(base);
    if (metadata < 0 || pwrite(metadata, text.data(), text.size(), 0) != ssize_t(text.size())) {
        *error = path_ + ": cannot add the chapters: " + std::strerror(errno);
        if (metadata >= 0)
            ::close(metadata);
        return false;
    }
    const std::string& recording = recording_.temporaryPath();
    const std::string copy = recording + "-chapters";
    std::vector<std::string> args = {"ffmpeg",
                                     "-nostdin",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-i",
                                     fileUrl(recording),
                                     "-f",
                                     "ffmetadata",
                                     "-i",
                                     "file:/dev/fd/3",
                                     "-map",
                                     "0",
                                     "-c",
                                     "copy",
                                     "-map_metadata",
                                     "1",
                                     "-map_chapters",
                                     "1"};
    if (format_.muxer == "mp4")
        args.insert(args.end(), {"-movflags", "+faststart+use_metadata_tags"});
    args.insert(args.end(), {"-fflags", "+bitexact", "-f", format_.muxer, fileUrl(copy)});
    // ffmpeg's messages go to the recording's log (empty after an encoding that went well).
    int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    devNull = aboveChildFds(devNull);
    const pid_t pid = spawn(ffmpeg_, args, devNull, metadata, log_);
    if (devNull >= 0)
        ::close(devNull);
    ::close(metadata);
    encoderStatus_ = pid < 0 ? -1 : reap(pid);
    if (pid < 0 || !succeeded(encoderStatus_) ||
        std::rename(copy.c_str(), recording.c_str()) != 0) {
        const std::string detail = pid < 0 ? "" : ffmpegMessage();
        unlink(copy.c_str());
        *error = path_ + ": cannot add the chapters" + (detail.empty() ? "" : " (" + detail + ")") +
                 ", so the recording is not kept";
        return false;
    }
    return true;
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
    std::snprintf(text, sizeof text, "%llu frames  show %s", (unsigned long long)outputFrames_,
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

bool VideoRecorder::awaitEncoder(bool mayEnd) {
    // ffmpeg takes what is queued, sees the end of both inputs and finishes the file. When the
    // recording stopped early, an ffmpeg that in kStuckGrace neither takes any input nor uses
    // the processor is stuck (it stopped reading, or it is stopped): it is ended, with the
    // processes it started (its process group), by SIGTERM and, after kKillGrace, SIGKILL, and
    // the pipes are given up, so that the run ends with its other outputs finished.
    using Clock = std::chrono::steady_clock;
    auto progress = [this] {
        return video_->bytesWritten() + audio_->bytesWritten() + processorTicks(encoder_);
    };
    uint64_t last = progress();
    Clock::time_point since = Clock::now();
    int sent = 0;  // the signal sent to ffmpeg's process group last
    for (;;) {
        int status = 0;
        if (video_->waitEnded(kEncoderCheck) && audio_->waitEnded(kEncoderCheck)) {
            const pid_t got = waitpid(encoder_, &status, WNOHANG);
            if (got == encoder_ || (got < 0 && errno != EINTR)) {
                encoderStatus_ = got == encoder_ ? status : -1;
                break;
            }
            if (!mayEnd && sent == 0) {
                // A recording of the whole show waits for ffmpeg as long as it takes.
                encoderStatus_ = reap(encoder_);
                break;
            }
            std::this_thread::sleep_for(kEncoderCheck);
        } else if (!mayEnd) {
            continue;
        }
        const uint64_t now = progress();
        if (now != last && sent == 0) {
            last = now;
            since = Clock::now();
            continue;
        }
        const auto waited = Clock::now() - since;
        if (sent == 0 && waited >= kStuckGrace) {
            sent = SIGTERM;
            kill(-encoder_, SIGTERM);
            since = Clock::now();
        } else if (sent == SIGTERM && waited >= kKillGrace) {
            sent = SIGKILL;
            kill(-encoder_, SIGKILL);
            since = Clock::now();
        } else if (sent == SIGKILL && waited >= kKillGrace) {
            // Something outside ffmpeg's group holds a pipe: write no more into it.
            video_->abandon();
            audio_->abandon();
        }
    }
    if (sent != 0) {
        // What ffmpeg's group left running gets the same end; the pipes are given up.
        kill(-encoder_, SIGKILL);
        video_->abandon();
        audio_->abandon();
    }
    return sent != 0;
}

bool VideoRecorder::close(bool completed, std::string* error) {
    if (!open_) {
        if (!error_.empty())
            *error = error_;
        return error_.empty();
    }
    open_ = false;
    flushBlend();
    if (comparing_) {
        // Nothing to wait for but the reader at the pipes' other ends.
        video_->end();
        audio_->end();
        const int videoError = video_->join();
        const int audioError = audio_->join();
        digestRuns_->finish();
        video_.reset();
        audio_.reset();
        if (videoError != 0 || audioError != 0) {
            error_ = path_ + ": the comparison stopped taking the run's " +
                     (videoError ? "frames" : "sound") + ": " +
                     std::strerror(videoError ? videoError : audioError);
            *error = error_;
            return false;
        }
        return true;
    }
    if (progress_)
        drawProgress(platform::machine().now(), true);
    // End of input on both pipes once each is written out: ffmpeg encodes what it has and
    // finishes the file. Each pipe ends on its own, so ffmpeg may take them in any order.
    video_->end();
    audio_->end();
    const bool ended = awaitEncoder(!completed);
    const int videoError = video_->join();
    const int audioError = audio_->join();
    encoder_ = -1;
    recording_.setWriter(-1);
    std::string what;
    if (ended) {
        what = "ffmpeg took nothing more for " + std::to_string(kStuckGrace.count()) +
               " s after the show stopped and was ended; the recording is incomplete";
    } else if (videoError == EPIPE || audioError == EPIPE) {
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
    } else if (outputFrames_ > 0) {
        addChaptersAndTags(&error_);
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
        std::fprintf(
            stderr, "bmdemo: recording stopped at show time %s: %s holds the show up to there\n",
            clockText(double(platform::machine().now()) / 1e9).c_str(), printable(path_).c_str());
    }
    return true;
}

}  // namespace host
