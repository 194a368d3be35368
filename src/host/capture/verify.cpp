/*
 * Checks a recording against a fresh run of what its tags describe. runVerify reads the file's
 * tags and chapters through ffmpeg, turns them into options, and replays the run with a Comparison
 * as its recording hook. The hook hands the recorder pipes, starts one ffmpeg that decodes the
 * file, and compares both streams on threads of its own while the run goes on. When the run ends,
 * finished joins those threads and copies the recorder's tags, chapters and counts, and only then
 * can verdict judge. The result is 0 for a match, 1 for a difference and 2 when no answer is
 * possible; other statuses of the run pass through.
 */
#include "host/capture/verify.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "base/screen_sizes.h"
#include "base/show_clock.h"
#include "host/capture/outputs.h"
#include "host/data_folder.h"
#include "host/host.h"
#include "platform/vga.h"

extern char** environ;

namespace host {

namespace fs = std::filesystem;

namespace {

// Kept apart from 1, which says the recording was compared and differs.
constexpr int kCannotTell = 2;
// The most of ffmpeg's FFMETADATA or ffprobe's text that is read: a recording's own tags are a
// few hundred bytes; more is no recording of ours.
constexpr size_t kMostMetadata = 1 << 20;

// Only the ASCII letters A to Z change, so the result does not depend on the locale and the bytes
// of UTF-8 text pass through as they are.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return out;
}

// A whole number of at most 19 digits; false for anything else.
bool parseNumber(std::string_view text, uint64_t* value) {
    // The largest 19-digit number, 9,999,999,999,999,999,999, is below 2^64, so the sum below
    // cannot overflow and needs no check of its own.
    if (text.empty() || text.size() > 19)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        // Signs, spaces and points fail here too: "-5" and "29.97" are no numbers. On failure
        // *value keeps what it had.
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + uint64_t(c - '0');
    }
    *value = v;
    return true;
}

// "N/D" or "N": a rate as a fraction; false for anything else (or a zero).
bool parseRate(std::string_view text, uint64_t* num, uint64_t* den) {
    const size_t slash = text.find('/');
    *den = 1;
    // Without a slash, substr takes the whole text, so "70" becomes 70/1.
    if (!parseNumber(text.substr(0, slash), num))
        return false;
    if (slash != std::string_view::npos && !parseNumber(text.substr(slash + 1), den))
        return false;
    // On failure num and den may already hold something, so a caller must not use them;
    // parseFfmetadata sets den to 0 instead.
    return *num != 0 && *den != 0 && *num < (1ull << 32) && *den < (1ull << 32);
}

// A child process with its standard output on a pipe this process reads and its messages in
// a file without a name.
struct Child {
    // -1 means there is no child to signal or wait for.
    pid_t pid = -1;
    int out = -1;    // the read end of its standard output
    int sound = -1;  // the read end of its descriptor 3, when it has one
    // Stays open after wait(), so that message() can still read it; end() closes it.
    int log = -1;    // its standard error

    Child() = default;
    // The object owns a process and descriptors; a copy would close and reap them a second time.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { end(); }

    // With `fd3`, the child's descriptor 3 is a second pipe (`sound`).
    bool start(const std::string& program, const std::vector<std::string>& args, bool fd3 = false) {
        int pipeFds[2], soundFds[2] = {-1, -1};
        // Close-on-exec keeps these ends out of other programs started meanwhile, where a stray
        // write end would hide the end of the output from the reader. The copies made with dup2
        // lose the flag, so the child keeps those.
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            return false;
        if (fd3 && pipe2(soundFds, O_CLOEXEC) != 0) {
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            return false;
        }
        // A file rather than a pipe: nobody reads the messages while the child runs, and a full
        // pipe would block it. If the file cannot be made, the messages go to /dev/null and
        // message() gives "".
        log = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        if (fd3)
            posix_spawn_file_actions_adddup2(&actions, soundFds[1], 3);
        if (log >= 0)
            posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // The pointers lead into `args`, which therefore has to outlive the spawn; the list ends
        // with a null pointer, as exec requires.
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // posix_spawn does not search PATH, so `program` must be a path; args[0] is merely the
        // name the child sees. The error comes back as the return value, not in errno.
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        // The child has its own copies by now. The parent has to close its write ends, or its
        // reads would wait forever after the child is gone.
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        out = pipeFds[0];
        // Decoded pictures are megabytes each: a larger pipe takes them in fewer turns.
        fcntl(out, F_SETPIPE_SZ, 1 << 20);
        if (fd3) {
            ::close(soundFds[1]);
            sound = soundFds[0];
        }
        // A failed spawn leaves pid unspecified, and end() must not signal a stranger. The read
        // ends stay in `out` and `sound` for end() to close.
        if (rc != 0) {
            pid = -1;
            return false;
        }
        return true;
    }
    // Reads up to `size` bytes, all of them unless the output ends first; how many.
    size_t read(uint8_t* data, size_t size) {
        // A read from a pipe returns what is there at the moment, often much less than a picture,
        // hence the loop.
        size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(out, data + got, size - got);
            if (n < 0 && errno == EINTR)
                continue;
            // An error ends the loop just as the end of the output does; the caller sees a short
            // count in both cases.
            if (n <= 0)
                break;
            got += size_t(n);
        }
        return got;
    }
    // Waits for the child; whether it ended with status 0.
    bool wait() {
        // The read ends close before the wait: a child still writing then gets a broken pipe,
        // instead of blocking on a full one while this process waits for it. Whatever output is
        // wanted must be read before this call.
        for (int* fd : {&out, &sound}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
        // Never started or already waited for: also false.
        if (pid < 0)
            return false;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // The number may be given to another process once the child is reaped, so a later end()
        // must not signal it.
        pid = -1;
        // A child ended by a signal counts as failed, whatever it had written until then.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Its first line of messages.
    std::string message() const {
        if (log < 0)
            return "";
        char text[512];
        // pread leaves the file offset alone; the child's standard error shares that offset and
        // writes at it.
        const ssize_t n = pread(log, text, sizeof text - 1, 0);
        if (n <= 0)
            return "";
        std::string line(text, size_t(n));
        // Without a line feed, find gives npos and the whole text, at most 511 bytes, is the line.
        line = line.substr(0, line.find('\n'));
        return line;
    }
    // Can be called again after wait() or after itself, as every member is set back to -1 once it
    // is dealt with.
    void end() {
        for (int* fd : {&out, &sound}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
        if (pid >= 0) {
            // The signal makes a running child stop early; the wait after it keeps a zombie from
            // being left behind.
            kill(pid, SIGTERM);
            wait();
        }
        if (log >= 0)
            ::close(log);
        log = -1;
    }
};

// All of a program's standard output (at most kMostMetadata bytes); false when it failed.
bool programOutput(const std::string& program, const std::vector<std::string>& args,
                   std::string* text, std::string* message) {
    Child child;
    if (!child.start(program, args)) {
        *message = "cannot start " + program;
        return false;
    }
    // One byte more than the limit tells a full output from one that is too long: 1,048,576 bytes
    // pass, 1,048,577 fail.
    std::vector<uint8_t> buffer(kMostMetadata + 1);
    const size_t n = child.read(buffer.data(), buffer.size());
    text->assign(reinterpret_cast<const char*>(buffer.data()), std::min(n, kMostMetadata));
    // wait() stands first so that the child is reaped whatever the length was. It also means the
    // messages are complete when message() reads them.
    const bool ok = child.wait() && n <= kMostMetadata;
    if (!ok)
        *message = child.message();
    return ok;
}

std::string clock(uint64_t ns) {
    return showClock(ns, 2, ClockRounding::Down);
}

std::string decibels(double value) {
    // Infinity is what psnr gives for pictures without any error.
    if (std::isinf(value))
        return "exact";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dB", value);
    return text;
}

// What the comparison of the pictures found in one part of the recording.
struct PartStats {
    std::string title;
    uint64_t frames = 0, differing = 0;
    // Summed over all frames of the part and turned into one PSNR in verdict; a mean of the
    // frames' PSNRs would be another number.
    uint64_t squaredError = 0, samples = 0;
    // Infinity, so that the first frame with an error lowers it and a part without errors stays
    // "exact".
    double lowestPsnr = std::numeric_limits<double>::infinity();
};

// The first frame that differs.
struct FirstDifference {
    bool found = false;
    uint64_t frame = 0;
    size_t part = 0;
    uint64_t pixels = 0;  // of it that differ
    // For a lossy recording this stays 0 and x and y are -1, as compareVideo measures them only
    // for lossless ones.
    int most = 0;         // the largest difference of a channel
    int x = 0, y = 0;     // its first differing pixel
};

// The run fed to pipes instead of ffmpeg, compared on two threads with ffmpeg's decoding of
// the recording.
class Comparison : public RecordingHook {
  public:
    Comparison(std::string ffmpeg, std::string path, bool lossless, int width, int height,
               const RecordingTags& tags)
        : ffmpeg_(std::move(ffmpeg)),
          path_(std::move(path)),
          lossless_(lossless),
          width_(width),
          height_(height),
          fileChapters_(tags.chapters) {
        for (const Chapter& c : fileChapters_)
            parts_.push_back({c.name});
        // One entry more than fileChapters_: a chapter's index serves both lists, and partOf gives
        // fileChapters_.size() for this last one.
        parts_.push_back({"(outside the chapters)"});
    }
    // The threads use this object's members, and destroying a std::thread that is still joinable
    // ends the program, so they are joined first.
    ~Comparison() override { join(); }

    // The read ends of both pipes stay here until they are closed by compareVideo or join(); the
    // write ends are handed to the recorder. It may return false half way, as join() copes with
    // threads that never started.
    bool open(VideoRecorder& recorder, const std::string& path, const RecordOptions& options,
              std::string* error) override {
        int video[2], sound[2];
        if (pipe2(video, O_CLOEXEC) != 0 || pipe2(sound, O_CLOEXEC) != 0) {
            *error = "cannot make the pipes for the comparison: " + std::string(strerror(errno));
            return false;
        }
        fcntl(video[1], F_SETPIPE_SZ, 1 << 20);
        replayVideo_ = video[0];
        replayAudio_ = sound[0];
        // One ffmpeg decodes the pictures to its standard output and, for a lossless
        // recording, the sound to its descriptor 3; each is read on a thread of its own, so
        // neither holds the other up.
        const std::string url = "file:" + path_;
        std::vector<std::string> args = {
            "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",    "-i",    url,
            "-map",   "0:v:0",    "-f",           "rawvideo",  "-pix_fmt", "rgb24", "pipe:1"};
        // Fixing the format makes a sample of both channels 4 bytes, which the divisions by 4 in
        // readAudio and join() rely on. A lossy recording's sound is not decoded at all.
        if (lossless_)
            args.insert(args.end(),
                        {"-map", "0:a:0", "-f", "s16le", "-ac", "2", "-ar", "48000", "pipe:3"});
        // Without a decoder the recorder does not get the write ends, so they are closed here.
        if (!decoder_.start(ffmpeg_, args, lossless_)) {
            *error = path_ + ": cannot start ffmpeg to decode it";
            ::close(video[1]);
            ::close(sound[1]);
            return false;
        }
        if (!recorder.openForComparison(path, options, video[1], sound[1], error))
            return false;
        // Sizes and rate come from the opened recorder and must be set before the threads start,
        // which read them without a lock.
        pipeWidth_ = recorder.pipeWidth();
        pipeHeight_ = recorder.pipeHeight();
        fps_ = {recorder.format().fpsNum, recorder.format().fpsDen};
        videoThread_ = std::thread([this] { compareVideo(); });
        // The run's sound is read for a lossy recording too: an unread pipe would fill up and
        // block whoever writes to it.
        audioThread_ = std::thread([this] { readAudio(replayAudio_, 0); });
        if (lossless_)
            decodedAudioThread_ = std::thread([this] { readAudio(decoder_.sound, 1); });
        return true;
    }

    // Joining comes first because the threads write their findings without a lock. They read until
    // the end of their input, so this returns only once the write ends of the run's pipes are
    // closed.
    void finished(VideoRecorder& recorder, int status) override {
        join();
        runStatus_ = status;
        replayTags_ = recorder.provenanceTags();
        replayChapters_ = recorder.recordedChapters();
        replayFrames_ = recorder.outputFrames();
        replayAudioFrames_ = recorder.audioFrames();
        ran_ = true;
    }

    // To be called after finished. What makes an answer impossible is looked at before any fault
    // is collected: a run that failed, a replay with other frames, a decoder that failed. The line
    // for each part is printed even if the digests then disagree.
    int verdict(const RecordingTags& tags, const std::string& version) {
        if (!ran_ || runStatus_ != 0) {
            std::printf(
                "cannot tell: the replay of the run did not end as a run does (status %d)\n",
                runStatus_);
            return kCannotTell;
        }
        std::string replayDigest;
        for (const auto& [key, value] : replayTags_) {
            if (key == kTagFrameDigest)
                replayDigest = value;
        }
        // The parts.
        for (const PartStats& p : parts_) {
            // Usual for the part outside the chapters when the chapters cover the whole recording.
            if (p.frames == 0)
                continue;
            std::string what;
            if (lossless_) {
                // Counts frames that differ, not pixels.
                what = p.differing == 0 ? "exact" : std::to_string(p.differing) + " differ";
            } else {
                what = "PSNR " + decibels(psnr(p.squaredError, p.samples)) + ", lowest frame " +
                       decibels(p.lowestPsnr);
            }
            std::printf("  %-22s %7llu frames  %s\n", p.title.c_str(), (unsigned long long)p.frames,
                        what.c_str());
        }
        // The digest in the file names the frames that were recorded. If the replay does not
        // reproduce it, differences between the pictures would say nothing about the file.
        const std::string recorded = tags.get(kTagFrameDigest);
        if (replayDigest != recorded) {
            const std::string program = tags.get(kTagProgram);
            // With the same program and version, another version cannot explain the other frames,
            // so the message does not blame it.
            if (program != "bmdemo " + version) {
                std::printf(
                    "cannot tell: recorded by %s, and this bmdemo %s runs the show "
                    "otherwise (frame digest %s, not %s)\n",
                    printable(program).c_str(), version.c_str(), replayDigest.c_str(),
                    printable(recorded).c_str());
            } else {
                std::printf(
                    "cannot tell: the replay's frames are not those the recording names "
                    "(frame digest %s, not %s)\n",
                    replayDigest.c_str(), printable(recorded).c_str());
            }
            return kCannotTell;
        }
        if (decodeFailed_) {
            std::printf("cannot tell: ffmpeg could not decode the recording (%s)\n",
                        printable(decodeMessage_).c_str());
            return kCannotTell;
        }
        std::vector<std::string> faults;
        // compareVideo pairs frames only as long as both sides have one, so a missing or extra
        // frame at the end shows up in this count alone.
        if (decodedFrames_ != replayFrames_) {
            faults.push_back("it has " + std::to_string(decodedFrames_) + " frames, the run " +
                             std::to_string(replayFrames_));
        }
        const std::string chapters = chapterFault();
        if (!chapters.empty())
            faults.push_back(chapters);
        if (first_.found) {
            const PartStats& p = parts_[first_.part];
            char text[256];
            // Frame times count from the start of the recording; mediaOrigin() is added to give
            // the time in the show.
            std::snprintf(text, sizeof text,
                          "frame %llu (show time %s, %s) differs: %llu pixels, by up to %d (first "
                          "at %d,%d)",
                          (unsigned long long)first_.frame,
                          clock(mediaOrigin() + frameTimeNs(first_.frame)).c_str(), p.title.c_str(),
                          (unsigned long long)first_.pixels, first_.most, first_.x, first_.y);
            // Lossy encoding is expected to change pixels, so such a recording is judged by the
            // PSNR bound further down instead.
            if (lossless_)
                faults.push_back(text);
        }
        if (lossless_) {
            // readAudio compares only the length both sides have; a side that is longer is caught
            // here.
            if (decodedAudioFrames_ != replayAudioFrames_) {
                faults.push_back("its sound has " + std::to_string(decodedAudioFrames_) +
                                 " samples a channel, the run " +
                                 std::to_string(replayAudioFrames_));
            }
            // At 48000 samples a second, sample 24000 lies 24000 * 1,000,000,000 / 48000 =
            // 500,000,000 ns, half a second, after the origin.
            if (audioDiffers_) {
                faults.push_back(
                    "sound sample " + std::to_string(firstAudioDifference_) + " (show time " +
                    clock(mediaOrigin() + firstAudioDifference_ * 1'000'000'000ull / 48000) +
                    ") differs");
            }
            if (faults.empty()) {
                std::printf(
                    "exact: every frame and every sound sample equal the run (%llu "
                    "frames, %llu samples a channel)\n",
                    (unsigned long long)decodedFrames_, (unsigned long long)decodedAudioFrames_);
                return 0;
            }
        } else {
            // The worst part decides rather than the whole recording, so that a short bad chapter
            // is not hidden by long good ones.
            double lowest = std::numeric_limits<double>::infinity();
            std::string lowestPart;
            for (const PartStats& p : parts_) {
                if (p.frames == 0)
                    continue;
                const double value = psnr(p.squaredError, p.samples);
                if (value < lowest) {
                    lowest = value;
                    lowestPart = p.title;
                }
            }
            // A part exactly at the bound passes.
            if (lowest < kLossyPsnrBound) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "%s has a PSNR of %.2f dB, below the bound %.0f dB",
                              lowestPart.c_str(), lowest, kLossyPsnrBound);
                faults.push_back(text);
            }
            if (faults.empty()) {
                std::printf(
                    "within the bound: %llu frames and the chapters equal the run, every "
                    "part's PSNR at least %.0f dB (lowest %s, %s)\n",
                    (unsigned long long)decodedFrames_, kLossyPsnrBound, decibels(lowest).c_str(),
                    lowestPart.c_str());
                return 0;
            }
        }
        std::printf("differs: ");
        for (size_t i = 0; i < faults.size(); ++i)
            std::printf("%s%s", i ? "; " : "", faults[i].c_str());
        std::printf("\n");
        return 1;
    }

  private:
    // At 60/1, frame 90 starts at 90 * 1,000,000,000 * 1 / 60 = 1,500,000,000 ns. Multiplying from
    // the frame number each time, and dividing last, keeps rounding errors from adding up. A rate
    // with numerator 0 means the frames follow the platform's own timing.
    uint64_t frameTimeNs(uint64_t k) const {
        return fps_.first ? k * 1'000'000'000ull * fps_.second / fps_.first
                          : platform::frameStartNs(k);
    }

    // A chapter holds its start but not its end: with chapters 0..10 s and 10..20 s, a frame at
    // exactly 10 s belongs to the second. Where chapters overlap, the earlier in the list wins.
    size_t partOf(uint64_t k) const {
        const uint64_t t = frameTimeNs(k);
        for (size_t i = 0; i < fileChapters_.size(); ++i) {
            if (t >= fileChapters_[i].startNs && t < fileChapters_[i].endNs)
                return i;
        }
        return fileChapters_.size();
    }

    // Gives the first fault only, "" for none. The counts must agree before the loop, which uses
    // one index for both lists.
    std::string chapterFault() const {
        if (fileChapters_.size() != replayChapters_.size()) {
            return "it has " + std::to_string(fileChapters_.size()) + " chapters, the run " +
                   std::to_string(replayChapters_.size());
        }
        // A container keeps chapter times at its own resolution (a millisecond in MP4), and
        // MP4 keeps them as a track of samples one after the other from 0: its first chapter
        // starts at 0, each ends where the next starts, and the last lasts as long as it did.
        constexpr uint64_t kSlackNs = 1'000'000;
        // The smaller is taken from the larger because the times are unsigned and would wrap
        // around; a distance of exactly one millisecond still counts as near.
        auto near = [](uint64_t a, uint64_t b) { return (a > b ? a - b : b - a) <= kSlackNs; };
        const size_t n = replayChapters_.size();
        for (size_t i = 0; i < n; ++i) {
            const Chapter &a = fileChapters_[i], &b = replayChapters_[i];
            // A run whose first chapter starts at 2 s may have it stored from 0.
            const bool start = near(a.startNs, b.startNs) || (i == 0 && a.startNs == 0);
            // Run chapters of 0..4 s and 6..10 s may be stored as 0..6 s and 6..10 s: the first
            // end matches the next start. A sole chapter of 2..5 s may be stored as 0..3 s,
            // matched by its length.
            const bool end = near(a.endNs, b.endNs) ||
                             (i + 1 < n && near(a.endNs, replayChapters_[i + 1].startNs)) ||
                             (i + 1 == n && near(a.endNs, a.startNs + (b.endNs - b.startNs)));
            if (a.name != b.name || !start || !end) {
                return "chapter " + std::to_string(i + 1) + " is '" + printable(a.name) + "' " +
                       clock(a.startNs) + " .. " + clock(a.endNs) + ", the run's '" + b.name +
                       "' " + clock(b.startNs) + " .. " + clock(b.endNs);
            }
        }
        return "";
    }

    // Runs on a thread of its own and pairs the run's frame k with the recording's frame k,
    // reading one of each in turn. It fills parts_, first_ and decodedFrames_, which others may
    // read once the thread is joined.
    void compareVideo() {
        const size_t pipeBytes = size_t(pipeWidth_) * pipeHeight_ * 3;
        const size_t fileBytes = size_t(width_) * height_ * 3;
        std::vector<uint8_t> replay(pipeBytes), decoded(fileBytes), expanded(size_t(width_) * 3);
        // Where each pixel of the recording comes from in the run's frame: the same pixel, or,
        // when ffmpeg enlarged the frame, the pixel it repeats (nearest).
        std::vector<uint32_t> fromX(static_cast<size_t>(width_)),
            fromY(static_cast<size_t>(height_));
        // Enlarged from 320 to 960 pixels, x 0 to 2 come from 0, 3 to 5 from 1, and 959 from 959 *
        // 320 / 960 = 319. With equal sizes each pixel maps to itself.
        for (int x = 0; x < width_; ++x)
            fromX[size_t(x)] = uint32_t(uint64_t(x) * uint64_t(pipeWidth_) / uint64_t(width_));
        for (int y = 0; y < height_; ++y)
            fromY[size_t(y)] = uint32_t(uint64_t(y) * uint64_t(pipeHeight_) / uint64_t(height_));
        bool decoding = true;
        for (uint64_t k = 0;; ++k) {
            size_t got = 0;
            while (got < pipeBytes) {
                const ssize_t n = ::read(replayVideo_, replay.data() + got, pipeBytes - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += size_t(n);
            }
            // A frame cut off in the middle counts as the end of the run, not as a frame.
            const bool replayHas = got == pipeBytes;
            // One short read ends the decoding for good, while the run's frames may still come.
            if (decoding && decoder_.read(decoded.data(), fileBytes) != fileBytes)
                decoding = false;
            // Counted before the run's side is looked at, so a decoded frame without a partner is
            // in the total too.
            if (decoding)
                ++decodedFrames_;
            if (!replayHas) {
                // The decoding may run on: its frames are counted.
                while (decoding && decoder_.read(decoded.data(), fileBytes) == fileBytes)
                    ++decodedFrames_;
                break;
            }
            // If reading stopped here, the run would block on the full pipe and never end.
            if (!decoding)
                continue;  // the run's frames are drained
            PartStats& part = parts_[partOf(k)];
            ++part.frames;
            uint64_t error = 0, pixels = 0;
            int most = 0, firstX = -1, firstY = -1;
            const size_t rowBytes = size_t(width_) * 3;
            // No row has this number, so the first row is expanded in any case.
            uint32_t expandedRow = UINT32_MAX;
            for (int y = 0; y < height_; ++y) {
                // The run's row as ffmpeg enlarged it, made once for the rows that repeat it.
                if (fromY[size_t(y)] != expandedRow) {
                    expandedRow = fromY[size_t(y)];
                    const uint8_t* source = replay.data() + size_t(expandedRow) * pipeWidth_ * 3;
                    for (int x = 0; x < width_; ++x)
                        std::memcpy(&expanded[size_t(x) * 3], source + size_t(fromX[size_t(x)]) * 3,
                                    3);
                }
                const uint8_t* want = expanded.data();
                const uint8_t* have = decoded.data() + size_t(y) * rowBytes;
                if (lossless_) {
                    // Equal rows, the normal case for a lossless recording, are done with here;
                    // single pixels are looked at only in rows that differ.
                    if (std::memcmp(want, have, rowBytes) == 0)
                        continue;
                    for (int x = 0; x < width_; ++x) {
                        const uint8_t* w = want + size_t(x) * 3;
                        const uint8_t* h = have + size_t(x) * 3;
                        const int d0 = int(w[0]) - h[0], d1 = int(w[1]) - h[1],
                                  d2 = int(w[2]) - h[2];
                        if (d0 | d1 | d2) {
                            // Rows go from top to bottom and pixels from left to right, so this is
                            // the topmost differing pixel, and the leftmost in its row.
                            if (firstX < 0) {
                                firstX = x;
                                firstY = y;
                            }
                            ++pixels;
                            most = std::max({most, std::abs(d0), std::abs(d1), std::abs(d2)});
                            error += uint64_t(d0 * d0 + d1 * d1 + d2 * d2);
                        }
                    }
                } else {
                    // Every sample's squared error, in a loop the compiler makes wide.
                    uint32_t rowError = 0;
                    // A sample adds at most 255 * 255 = 65,025, so a row's 32-bit sum holds for up
                    // to 22,017 pixels. It goes into the 64-bit total after each row.
                    for (size_t i = 0; i < rowBytes; ++i) {
                        const int d = int(want[i]) - int(have[i]);
                        rowError += uint32_t(d * d);
                    }
                    error += rowError;
                    // Counts rows with an error here, not pixels; for a lossy recording it matters
                    // only whether it is zero.
                    pixels += rowError != 0;
                }
            }
            const uint64_t samples = uint64_t(width_) * height_ * 3;
            part.squaredError += error;
            part.samples += samples;
            // A frame without error gives infinity and so leaves the lowest as it was.
            part.lowestPsnr = std::min(part.lowestPsnr, psnr(error, samples));
            if (pixels) {
                ++part.differing;
                // Frames come in order, so the one kept has the lowest number.
                if (!first_.found)
                    first_ = {true, k, partOf(k), pixels, most, firstX, firstY};
            }
        }
        ::close(replayVideo_);
        // Tells join() that this end is closed already.
        replayVideo_ = -1;
    }

    // Reads one side of the sound (0 the run's, 1 the recording's) and compares what both
    // sides have so far; neither side ever waits for the other.
    void readAudio(int fd, int side) {
        constexpr size_t kBlock = 1 << 16;
        std::vector<uint8_t> block(kBlock);
        for (;;) {
            // The read stands outside the lock: it can block for long, and the other side must be
            // able to go on meanwhile.
            const ssize_t n = ::read(fd, block.data(), kBlock);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            std::lock_guard<std::mutex> lock(audioMutex_);
            audioBytes_[side] += uint64_t(n);
            // There is no second side for a lossy recording, so nothing would ever be taken out of
            // pending_, which would grow with the run.
            if (!lossless_)
                continue;
            std::vector<uint8_t>& mine = pending_[side];
            mine.insert(mine.end(), block.begin(), block.begin() + n);
            std::vector<uint8_t>& other = pending_[1 - side];
            // If this side has 10,000 bytes waiting and the other 4,000, then 4,000 are compared
            // and 6,000 stay for a later turn, on whichever thread brings the next bytes.
            const size_t both = std::min(mine.size() - head_[side], other.size() - head_[1 - side]);
            if (both == 0)
                continue;  // the other side has nothing yet
            // Both heads advance by the same amount, so the two pointers stand at the same place
            // of their streams, audioCompared_ bytes from the start.
            const uint8_t* a = pending_[0].data() + head_[0];
            const uint8_t* b = pending_[1].data() + head_[1];
            // After the first difference nothing more is compared, but the bytes are still taken
            // off below, so the buffers do not pile up.
            if (!audioDiffers_ && std::memcmp(a, b, both) != 0) {
                size_t i = 0;
                while (a[i] == b[i])
                    ++i;
                audioDiffers_ = true;
                // Bytes to samples: with 65,536 bytes compared before and the difference at i = 6,
                // it is sample 65,542 / 4 = 16,385.
                firstAudioDifference_ = (audioCompared_ + i) / 4;
            }
            audioCompared_ += both;
            for (int s = 0; s < 2; ++s) {
                head_[s] += both;
                // Erasing moves all the bytes that remain, so it waits until more than 1 MiB is
                // done with; until then only the head moves.
                if (head_[s] > (1u << 20)) {
                    pending_[s].erase(pending_[s].begin(), pending_[s].begin() + long(head_[s]));
                    head_[s] = 0;
                }
            }
        }
    }

    // The threads are joined before the decoder is waited for, since they read the descriptors
    // that wait() closes. A second call finds nothing to join and no child, so finished and the
    // destructor may both call it.
    void join() {
        if (videoThread_.joinable())
            videoThread_.join();
        if (audioThread_.joinable())
            audioThread_.join();
        if (decodedAudioThread_.joinable())
            decodedAudioThread_.join();
        // The threads have read ffmpeg's outputs to their end by now. Closing them earlier would
        // break its pipe and look like a recording that cannot be decoded.
        if (decoder_.pid >= 0 && !decoder_.wait()) {
            decodeFailed_ = true;
            decodeMessage_ = decoder_.message();
        }
        // Two channels of 16 bits make 4 bytes a sample. For a lossy recording this is 0 and
        // verdict does not use it.
        decodedAudioFrames_ = audioBytes_[1] / 4;
        for (int* fd : {&replayVideo_, &replayAudio_}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    std::string ffmpeg_, path_;
    bool lossless_;
    int width_, height_;
    int pipeWidth_ = 0, pipeHeight_ = 0;
    std::pair<uint64_t, uint64_t> fps_{0, 1};
    std::vector<Chapter> fileChapters_;
    std::vector<PartStats> parts_;
    int replayVideo_ = -1, replayAudio_ = -1;
    Child decoder_;
    std::thread videoThread_, audioThread_, decodedAudioThread_;
    // The sound of both sides not compared yet (from head_ on), under audioMutex_.
    std::mutex audioMutex_;
    // Index 0 is the run's side, 1 the recording's, as `side` in readAudio; the same holds for
    // head_ and audioBytes_.
    std::vector<uint8_t> pending_[2];
    size_t head_[2] = {0, 0};
    uint64_t audioBytes_[2] = {0, 0};
    // In bytes from the start of either stream, including those passed over after a difference was
    // found.
    uint64_t audioCompared_ = 0;
    // Found by the threads, read once they are joined.
    FirstDifference first_;
    uint64_t decodedFrames_ = 0;
    uint64_t decodedAudioFrames_ = 0;
    bool audioDiffers_ = false;
    uint64_t firstAudioDifference_ = 0;
    bool decodeFailed_ = false;
    std::string decodeMessage_;
    // The run's own, once it has ended.
    bool ran_ = false;
    int runStatus_ = -1;
    std::vector<std::pair<std::string, std::string>> replayTags_;
    std::vector<Chapter> replayChapters_;
    uint64_t replayFrames_ = 0, replayAudioFrames_ = 0;
};

// One line on standard error, the verdict "cannot tell".
int cannotTell(const std::string& message) {
    // For what stops the check before a comparison begins; Comparison::verdict prints its own
    // reasons to standard output.
    std::fprintf(stderr, "bmdemo: %s\n", printable(message).c_str());
    return kCannotTell;
}

}  // namespace

// A missing tag and an empty one both give ""; has() tells them apart. If a name occurs twice, the
// first one counts.
std::string RecordingTags::get(std::string_view name) const {
    for (const auto& [key, value] : tags) {
        if (key == name)
            return value;
    }
    return "";
}

bool RecordingTags::has(std::string_view name) const {
    return std::any_of(tags.begin(), tags.end(), [name](const auto& t) { return t.first == name; });
}

// Works in two passes: the text is split into keys and values with the escapes undone, then
// sections are told apart and chapter times scaled. Only a missing header gives false; a chapter
// whose times make no sense is left out, and *out is emptied in any case.
bool parseFfmetadata(std::string_view text, RecordingTags* out) {
    *out = {};
    constexpr std::string_view kHeader = ";FFMETADATA1";
    if (text.substr(0, kHeader.size()) != kHeader)
        return false;
    // Logical lines: a backslash takes the next character as it is (a line feed too).
    std::vector<std::pair<std::string, std::string>> entries;  // "" key: a section's name
    // The rest of the header's line is passed over, whatever it holds.
    size_t i = text.find('\n');
    i = i == std::string_view::npos ? text.size() : i + 1;
    while (i < text.size()) {
        if (text[i] == ';' || text[i] == '#') {  // a comment
            const size_t end = text.find('\n', i);
            i = end == std::string_view::npos ? text.size() : end + 1;
            continue;
        }
        // The name keeps its brackets. The empty key cannot be mistaken for a tag, since lines
        // with an empty key are dropped below.
        if (text[i] == '[') {
            const size_t end = text.find('\n', i);
            const std::string_view line =
                text.substr(i, (end == std::string_view::npos ? text.size() : end) - i);
            entries.push_back({"", std::string(line)});
            i = end == std::string_view::npos ? text.size() : end + 1;
            continue;
        }
        std::string key, value;
        bool inValue = false;
        // The text title=A\=B gives the key "title" and the value "A=B": the first bare '=' splits
        // and an escaped one is kept. An escaped line feed is stepped over inside the body, so the
        // loop's test does not see it.
        for (; i < text.size() && text[i] != '\n'; ++i) {
            char c = text[i];
            if (c == '\\' && i + 1 < text.size())
                c = text[++i];
            else if (c == '=' && !inValue) {
                inValue = true;
                continue;
            }
            (inValue ? value : key) += c;
        }
        // Steps over the line feed. At the end of the text i becomes one more than its size, which
        // ends the outer loop too.
        ++i;
        // Keys are matched in lower case, so "TITLE" and "title" are the same; values keep their
        // case. A line without '=' is dropped.
        if (inValue && !key.empty())
            entries.push_back({lower(key), value});
    }
    // The global tags come before the first section; a chapter's lines after its [CHAPTER].
    bool inChapter = false, global = true;
    Chapter chapter;
    uint64_t num = 1, den = 1000000000, start = 0, end = 0;
    bool haveStart = false, haveEnd = false;
    // Stores the chapter read so far, if there is one. It waits for the section's end because
    // title, times and time base are known for sure only then.
    auto endChapter = [&] {
        // The time base must divide a second into whole nanoseconds, so that the scaling is exact:
        // with 1/1000 the scale is 1,000,000 and a start of 1500 becomes 1,500,000,000 ns, while
        // 1/90000 drops the chapter.
        if (inChapter && haveStart && haveEnd && den != 0 && num != 0 && num <= den &&
            1'000'000'000ull % den == 0 && start <= end) {
            const uint64_t scale = 1'000'000'000ull / den * num;
            // Tests for overflow by dividing, before anything is multiplied. As start is at most
            // end, the one test covers both.
            if (end <= UINT64_MAX / scale) {
                chapter.startNs = start * scale;
                chapter.endNs = end * scale;
                out->chapters.push_back(chapter);
            }
        }
        inChapter = false;
    };
    for (const auto& [key, value] : entries) {
        if (key.empty()) {
            endChapter();
            global = false;
            // The lines of other sections are ignored, as they are neither global nor in a
            // chapter.
            inChapter = value == "[CHAPTER]";
            chapter = {};
            num = 1;
            den = 1000000000;
            haveStart = haveEnd = false;
            continue;
        }
        if (global) {
            out->tags.push_back({key, value});
        } else if (inChapter) {
            if (key == "timebase") {
                // A denominator of 0 makes endChapter leave the chapter out, instead of scaling it
                // with a wrong base.
                if (!parseRate(value, &num, &den))
                    den = 0;
            } else if (key == "start") {
                // A negative start is no number to parseNumber, so its chapter is left out.
                haveStart = parseNumber(value, &start);
            } else if (key == "end") {
                haveEnd = parseNumber(value, &end);
            } else if (key == "title") {
                chapter.name = value;
            }
        }
    }
    // No section follows the last chapter to close it.
    endChapter();
    return true;
}

// Writes the tags as a command line and lets parseOptions read it, so values from a file meet the
// same checks as typed ones. *options is set only on success; otherwise *error says which tag is
// at fault.
bool replayOptions(const RecordingTags& tags, const std::string& path, Options* options,
                   std::string* error) {
    std::vector<std::string> args = {"--headless", "--record", path};
    const std::string profile = tags.get(kTagProfile);
    if (profile.empty()) {
        *error = "no machine_profile tag";
        return false;
    }
    args.insert(args.end(), {"--machine", profile});
    const std::string setup = tags.get(kTagSetup);
    args.insert(args.end(), {"--setup", setup.empty() ? "25" : setup});
    // Either may be missing; the option is then left out and its default applies.
    for (const auto& [tag, option] :
         {std::pair{kTagStart, "--start"}, std::pair{kTagEnd, "--end"}}) {
        if (!tags.get(tag).empty())
            args.insert(args.end(), {option, tags.get(tag)});
    }
    const std::string size = tags.get(kTagVideoSize), scaling = tags.get(kTagScaling);
    // "smooth" is accepted at 960x720 alone and adds no option, so videoWidth and videoHeight keep
    // their defaults. Other combinations are refused rather than replayed at a guessed size.
    if (scaling == "sharp") {
        args.insert(args.end(), {"--video-size", size});
    } else if (scaling != "smooth" || size != "960x720") {
        *error = "the tags video_size '" + size + "' and video_scaling '" + scaling +
                 "' name no size of a recording";
        return false;
    }
    const std::string rate = tags.get(kTagFrameRate), form = tags.get(kTagFrames);
    // Likewise "every" goes with 70.086 alone and adds no option.
    if (form == "nearest" || form == "blend") {
        args.insert(args.end(), {"--fps", rate});
        if (form == "blend")
            args.push_back("--blend");
    } else if (form != "every" || rate != "70.086") {
        *error = "the tags frame_rate '" + rate + "' and frame_form '" + form +
                 "' name no frame rate of a recording";
        return false;
    }
    // Lossless goes first, so a chroma tag beside it is not looked at; "420" adds no option.
    if (tags.get(kTagLossless) == "1") {
        args.push_back("--lossless");
    } else if (tags.get(kTagChroma) == "444") {
        args.insert(args.end(), {"--chroma", "444"});
    } else if (tags.get(kTagChroma) != "420") {
        *error = "neither the tag lossless nor chroma says how the pictures were encoded";
        return false;
    }
    ParseResult parsed = parseOptions(args);
    if (!parsed.ok) {
        *error = parsed.error;
        return false;
    }
    *options = parsed.options;
    return true;
}

// If every sample is off by 1, the mean squared error is 1 and the result 48.13 dB; off by 5, it
// is 25 and 34.15 dB. No samples count as no error, which also avoids dividing by zero.
double psnr(uint64_t squaredError, uint64_t samples) {
    if (squaredError == 0 || samples == 0)
        return std::numeric_limits<double>::infinity();
    const double mse = double(squaredError) / double(samples);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The checks go from cheap to dear: programs, file, tags, data set, size and codec come before the
// replay, which takes the most time. Each one that fails ends with "cannot tell", not with
// "differs".
int runVerify(const Options& given) {
    std::error_code ec;
    const std::string startDir = fs::current_path(ec).string();
    std::string path = given.verify;
    if (!fs::path(path).is_absolute() && !startDir.empty())
        path = (fs::path(startDir) / path).string();
    const std::string ffmpeg = findProgram("ffmpeg"), ffprobe = findProgram("ffprobe");
    if (ffmpeg.empty() || ffprobe.empty())
        return cannotTell("--verify needs the ffmpeg and ffprobe programs, not found on PATH");
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return cannotTell(given.verify + ": " + std::strerror(errno));
    // The file is opened several times, for its tags, its stream and its decoding, which a pipe
    // would not allow.
    if (!S_ISREG(info.st_mode))
        return cannotTell(given.verify + ": not a regular file");
    // The tags and chapters, as ffmpeg reads them.
    std::string text, message;
    // The prefix keeps ffmpeg from reading a colon in the name as a protocol, or a leading '-' as
    // an option.
    const std::string url = "file:" + path;
    if (!programOutput(ffmpeg,
                       {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", url, "-f",
                        "ffmetadata", "pipe:1"},
                       &text, &message)) {
        return cannotTell(given.verify + ": not a recording ffmpeg can read" +
                          (message.empty() ? "" : " (ffmpeg: " + message + ")"));
    }
    RecordingTags tags;
    if (!parseFfmetadata(text, &tags))
        return cannotTell(given.verify + ": ffmpeg gives no tags for it");
    const std::string program = tags.get(kTagProgram);
    // rfind from position 0 tests for the prefix alone. The version after it may be another one;
    // verdict brings it up only if the frame digests disagree.
    if (program.rfind("bmdemo ", 0) != 0 || !tags.has(kTagDataDigest) ||
        !tags.has(kTagFrameDigest)) {
        return cannotTell(given.verify +
                          ": no bmdemo recording (it lacks the tags encoder_program, data_digest "
                          "and frame_digest that say what it records)");
    }
    // The data set first: a recording of another one is said before anything is decoded.
    std::string folder, error;
    if (!findDataFolder(given.dataDir, startDir, &folder, &error))
        return cannotTell(error);
    const std::string digest = "XXH3-64:" + dataSetDigest(folder);
    if (digest != tags.get(kTagDataDigest)) {
        return cannotTell(given.verify + " records another data set: its data_digest is " +
                          tags.get(kTagDataDigest) + ", the data set in " + folder + " is " +
                          digest);
    }
    Options o;
    if (!replayOptions(tags, path, &o, &error))
        return cannotTell(given.verify + ": its tags name no run to replay: " + error);
    // The replay uses the very folder whose digest was just compared, rather than searching again.
    o.dataDir = folder;
    // The stream as it is: its codec and size.
    if (!programOutput(ffprobe,
                       {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,width,height", "-of", "default=nw=1", url},
                       &text, &message)) {
        return cannotTell(given.verify + ": ffprobe cannot read it" +
                          (message.empty() ? "" : " (ffprobe: " + message + ")"));
    }
    std::string codec;
    uint64_t width = 0, height = 0;
    // Takes lines of the form key=value, in any order. A size that is no number becomes 0 and then
    // fails the comparison with the tags' size.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_name")
            codec = value;
        else if (key == "width" && !parseNumber(value, &width))
            width = 0;
        else if (key == "height" && !parseNumber(value, &height))
            height = 0;
    }
    const int w = o.videoWidth ? o.videoWidth : kVideoWidth;
    const int h = o.videoHeight ? o.videoHeight : kVideoHeight;
    // compareVideo cuts ffmpeg's output into frames of exactly w * h * 3 bytes, so with another
    // size every frame after the first would be out of step.
    if (width != uint64_t(w) || height != uint64_t(h)) {
        return cannotTell(given.verify + ": its picture is " + std::to_string(width) + "x" +
                          std::to_string(height) + ", its tags say " + std::to_string(w) + "x" +
                          std::to_string(h));
    }
    const bool lossless = codec == "ffv1";
    // The stream's codec has to agree with the tags, since it decides between comparing exactly
    // and comparing by PSNR.
    if (lossless != o.lossless) {
        return cannotTell(given.verify + ": its video is " + (codec.empty() ? "none" : codec) +
                          ", its tags say " + (o.lossless ? "lossless (ffv1)" : "lossy"));
    }
    // A lossless picture is compared pixel for pixel with the run's frame enlarged by whole
    // factors; a size that is no multiple of them went through ffmpeg's linear scaling.
    if (lossless && o.videoWidth && (w % kScreenWidth != 0 || h % kScreenHeight != 0)) {
        // 1280x800 is four times 320x200 both ways and goes on; 1280x960 stops here, as 960 is no
        // multiple of 200.
        return cannotTell(given.verify + ": at " + std::to_string(w) + "x" + std::to_string(h) +
                          " (no whole multiple of 320x200) its pictures were scaled linearly by "
                          "ffmpeg, which this comparison does not repeat");
    }
    std::printf("Verifying %s: %s on %s, data set %s, %dx%d %s, %s fps%s\n",
                printable(given.verify).c_str(), printable(program).c_str(), o.machine.c_str(),
                digest.c_str(), w, h, lossless ? "lossless (FFV1, FLAC)" : codec.c_str(),
                printable(tags.get(kTagFrameRate)).c_str(), o.blend ? " blended" : "");
    // What is still buffered would otherwise come out after the switch below and be lost in
    // /dev/null.
    std::fflush(stdout);
    Comparison comparison(ffmpeg, path, lossless, w, h, tags);
    // The replay's own output (the show's text) is not the verdict's.
    const int out = dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The descriptor is replaced, not the stdio stream, so programs the run starts are silenced as
    // well. If the old one could not be saved, nothing is redirected, for it could not be brought
    // back.
    if (out >= 0 && null >= 0)
        dup2(null, STDOUT_FILENO);
    if (null >= 0)
        ::close(null);
    const int status = runWithRecordingHook(o, &comparison);
    // The run's own buffered text must go to /dev/null before the real output is back.
    std::fflush(stdout);
    if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        ::close(out);
    }
    // 0 and 1 go on to verdict, which checks for itself whether the replay ended as it should.
    if (status != 0 && status != 1)
        return status;
    return comparison.verdict(tags, programVersion());
}

}  // namespace host
