// Recording through ffmpeg as a program: short clips on every profile and from several starts,
// ffmpeg ending in every way while it records, where ffmpeg is taken from, and what a recording
// leaves in the temporary folder. Every run has a deadline of minutes that only a hang reaches.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/video_recorder.h"
#include "support/processes.h"
#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;
using bmtest::lines;
using bmtest::TempDir;
using Clock = std::chrono::steady_clock;

bool recordingPossible() {
    return !host::findProgram("ffmpeg").empty() && !host::findProgram("ffprobe").empty() &&
           bmtest::forgedDataPresent();
}

// bmdemo started with `args`, standard error to `err`, the temporary folder `tmp` and the
// environment changes given.
pid_t startBmdemo(const std::vector<std::string>& args, const std::string& err,
                  const std::string& tmp, std::vector<std::pair<std::string, std::string>> env = {},
                  const std::string& cwd = "") {
    bmtest::ChildLaunch launch;
    launch.argv = {BM_BMDEMO_PATH};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.setEnv = std::move(env);
    launch.setEnv.emplace_back("TMPDIR", tmp);
    launch.stderrPath = err;
    launch.cwd = cwd;
    return bmtest::startChild(launch);
}

// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = bmtest::readText(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            children.push_back(pid_t(std::atoi(name.c_str())));
    }
    return children;
}

bool running(pid_t pid) {
    return kill(pid, 0) == 0;
}

// Waits until `ready` holds while `pid` runs; false if it ended first or the deadline passed.
bool waitUntil(pid_t pid, const std::function<bool()>& ready) {
    const Clock::time_point end = Clock::now() + bmtest::kChildDeadline;
    while (Clock::now() < end) {
        if (ready())
            return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Waits for a process that is not our child (ffmpeg, once bmdemo is gone) to end; kills it at
// the deadline.
void awaitEnd(pid_t pid) {
    const Clock::time_point end = Clock::now() + bmtest::kChildDeadline;
    while (running(pid) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (running(pid)) {
        ADD_FAILURE() << "ffmpeg (pid " << pid << ") still running";
        kill(pid, SIGKILL);
    }
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// The duration in seconds of each stream of a video, "video" / "audio" first as ffprobe lists
// them.
std::vector<std::pair<std::string, double>> streams(const std::string& video) {
    const std::string command =
        "ffprobe -v error -show_entries stream=codec_type,duration -of csv=p=0 " +
        bmtest::shellQuote(video) + " 2>&1";
    std::string report;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p))
            report += buffer;
        pclose(p);
    }
    std::vector<std::pair<std::string, double>> out;
    for (const std::string& line : lines(report)) {
        const size_t comma = line.find(',');
        if (comma != std::string::npos)
            out.emplace_back(line.substr(0, comma), std::atof(line.c_str() + comma + 1));
    }
    return out;
}

// The start of part `name` in `--list-parts` on a profile, in seconds (to a tenth).
double partStart(const std::string& profile, const std::string& name) {
    bmtest::ProcessResult r = bmtest::runBmdemo(
        {"--list-parts", "--machine", profile, "--data", bmtest::forgedDataDir()}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& line : lines(r.out)) {
        const size_t at = line.find(" " + name + " ");
        if (at == std::string::npos)
            continue;
        int minutes = 0;
        double seconds = 0;
        if (std::sscanf(line.c_str() + at + name.size() + 2, " %d:%lf", &minutes, &seconds) == 2)
            return minutes * 60 + seconds;
    }
    ADD_FAILURE() << name << " not listed on " << profile << ":\n" << r.out;
    return 0;
}

// ffmpeg reads its two inputs in an order of its own: a clip from any start, on any profile,
// records to its end, pictures and sound, without hanging.
TEST(RecordingTest, AShortClipRecordsOnEveryProfileFromAnyStart) {
    if (!recordingPossible())
        GTEST_SKIP() << "needs ffmpeg, ffprobe and the forged data";
    const struct {
        const char* profile;
        const char* start;  // a part, a time in seconds, or "" for program start
    } cases[] = {
        {"386", "housePart"},
        {"386", "65"},
        {"486", "housePart"},
        {"486", "cubeVectorsPart"},
        {"pentium", "freePictureSet"},
        {"pentium", "65"},
        {"fast", ""},
        {"fast", "nPart"},
    };
    constexpr double kClipSeconds = 2;
    for (const auto& c : cases) {
        const std::string start = c.start;
        SCOPED_TRACE(std::string(c.profile) + " from " + (start.empty() ? "the start" : start));
        const bool isTime = start.find_first_not_of("0123456789") == std::string::npos;
        const double from = isTime ? std::atof(c.start) : partStart(c.profile, start);
        char end[32];
        std::snprintf(end, sizeof end, "%.1f", from + kClipSeconds);
        TempDir dir;
        const std::string video = dir.path() + "/clip.mp4", err = dir.path() + "/err";
        fs::create_directory(dir.path() + "/tmp");
        std::vector<std::string> args = {"--headless",
                                         "--setup",
                                         "25",
                                         "--machine",
                                         c.profile,
                                         "--data",
                                         bmtest::forgedDataDir(),
                                         "--end",
                                         end,
                                         "--record",
                                         video};
        if (!start.empty())
            args.insert(args.end(), {"--start", start});
        const pid_t pid = startBmdemo(args, err, dir.path() + "/tmp");
        ASSERT_GT(pid, 0);
        const int status = bmtest::waitChild(pid);
        EXPECT_EQ(status, 0) << bmtest::readText(err);
        if (status != 0)
            continue;
        EXPECT_EQ(bmtest::readText(err), "");
        const auto found = streams(video);
        ASSERT_EQ(found.size(), 2u) << video;
        EXPECT_EQ(found[0].first, "video");
        EXPECT_EQ(found[1].first, "audio");
        for (const auto& [kind, seconds] : found)
            EXPECT_NEAR(seconds, kClipSeconds, 0.15) << kind;
        EXPECT_TRUE(entries(dir.path() + "/tmp").empty());
    }
}

// However ffmpeg ends while it records (stopped by a signal, which it catches and then waits
// for more of its input; killed; or out of disk space), bmdemo ends with status 2 and one line
// that names the recording and says why; ffmpeg is gone and nothing is left behind.
TEST(RecordingTest, FfmpegEndingWhileItRecordsIsStatusTwoAndOneLine) {
    if (!recordingPossible())
        GTEST_SKIP() << "needs ffmpeg, ffprobe and the forged data";
    const struct {
        const char* what;
        int signal;  // sent to ffmpeg once it writes the file; 0: the file is /dev/full
        const char* says;
    } cases[] = {
        {"SIGTERM", SIGTERM, "ffmpeg stopped while recording"},
        {"SIGINT", SIGINT, "ffmpeg stopped while recording"},
        {"SIGKILL", SIGKILL, "ffmpeg stopped while recording (ffmpeg was killed by signal 9"},
        {"a full disk", 0, "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string video = dir.path() + "/show.mp4";
        const std::string err = dir.path() + "/err";
        if (c.signal == 0) {
            if (!fs::exists("/dev/full"))
                continue;
            video = dir.path() + "/full.mp4";
            fs::create_symlink("/dev/full", video);
        }
        fs::create_directory(dir.path() + "/tmp");
        // The whole show: far more than ffmpeg encodes before it is stopped.
        const pid_t pid = startBmdemo(
            {"--headless", "--setup", "25", "--data", bmtest::forgedDataDir(), "--record", video},
            err, dir.path() + "/tmp");
        ASSERT_GT(pid, 0);
        pid_t ffmpeg = -1;
        ASSERT_TRUE(waitUntil(pid, [&] {
            std::vector<pid_t> children = childrenOf(pid);
            if (!children.empty())
                ffmpeg = children.front();
            return ffmpeg > 0;
        })) << bmtest::readText(err);
        if (c.signal != 0) {
            // Once ffmpeg writes the file it is encoding, both inputs open.
            ASSERT_TRUE(waitUntil(pid, [&] {
                std::error_code ec;
                return fs::file_size(video, ec) > 4096 && !ec;
            })) << bmtest::readText(err);
            ASSERT_EQ(kill(ffmpeg, c.signal), 0);
        }
        EXPECT_EQ(bmtest::waitChild(pid), 2);
        const std::vector<std::string> said = lines(bmtest::readText(err));
        EXPECT_EQ(said.size(), 1u) << bmtest::readText(err);
        if (said.size() == 1) {
            EXPECT_EQ(said[0].rfind("bmdemo: " + video + ": ", 0), 0u) << said[0];
            EXPECT_NE(said[0].find(c.says), std::string::npos) << said[0];
        }
        awaitEnd(ffmpeg);
        EXPECT_TRUE(entries(dir.path() + "/tmp").empty());
    }
}

// ffmpeg is found in PATH's absolute folders before the program enters the data folder: an
// empty entry or "." never runs an `ffmpeg` that lies in the data folder, whether the program
// was told where the data is or started in it.
TEST(RecordingTest, FfmpegIsNeverTakenFromTheDataFolder) {
    if (!recordingPossible())
        GTEST_SKIP() << "needs ffmpeg, ffprobe and the forged data";
    const std::string realFolder = fs::path(host::findProgram("ffmpeg")).parent_path().string();
    TempDir data;
    data.copyAllForged();
    const std::string marker = data.path() + "/ran";
    data.write("ffmpeg", "#!/bin/sh\n: > '" + marker + "'\nexit 1\n");
    fs::permissions(data.path() + "/ffmpeg", fs::perms::owner_all);
    const struct {
        const char* path;  // PATH, the folder of the real ffmpeg following
        bool startedInData;
    } cases[] = {
        {":", false},
        {".:", false},
        {":", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("PATH=") + c.path + realFolder +
                     (c.startedInData ? ", started in the data folder" : ""));
        TempDir dir;
        const std::string video = dir.path() + "/clip.mp4", err = dir.path() + "/err";
        fs::create_directory(dir.path() + "/tmp");
        std::vector<std::string> args = {"--headless", "--setup",  "25", "--end",
                                         "1",          "--record", video};
        if (!c.startedInData)
            args.insert(args.end(), {"--data", data.path()});
        const pid_t pid =
            startBmdemo(args, err, dir.path() + "/tmp", {{"PATH", c.path + realFolder}},
                        c.startedInData ? data.path() : dir.path());
        ASSERT_GT(pid, 0);
        EXPECT_EQ(bmtest::waitChild(pid), 0) << bmtest::readText(err);
        EXPECT_FALSE(fs::exists(marker)) << "the data folder's ffmpeg ran";
        fs::remove(marker);
        EXPECT_EQ(streams(video).size(), 2u);
    }
}

// A run that ends without closing its recording (the watchdog's exit while the show waits for
// a key, or SIGKILL) leaves nothing in the temporary folder: ffmpeg's messages go to a file
// without a name.
TEST(RecordingTest, AnAbruptEndLeavesNothingInTheTemporaryFolder) {
    if (!recordingPossible())
        GTEST_SKIP() << "needs ffmpeg, ffprobe and the forged data";
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGTERM, 143}, {SIGKILL, 128 + SIGKILL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        TempDir dir;
        fs::create_directory(dir.path() + "/tmp");
        // Standard input stays open with nothing in it: the show waits at its first question,
        // where no virtual time passes.
        const std::string keys = dir.path() + "/keys";
        ASSERT_EQ(mkfifo(keys.c_str(), 0600), 0);
        const int holder = open(keys.c_str(), O_RDWR);
        ASSERT_GE(holder, 0);
        bmtest::ChildLaunch launch;
        launch.argv = {BM_BMDEMO_PATH,          "--headless", "--data",
                       bmtest::forgedDataDir(), "--record",   dir.path() + "/show.mp4"};
        launch.setEnv = {{"TMPDIR", dir.path() + "/tmp"}};
        launch.stdinPath = keys;
        launch.stdoutPath = dir.path() + "/out";
        launch.stderrPath = dir.path() + "/err";
        const pid_t pid = bmtest::startChild(launch);
        ASSERT_GT(pid, 0);
        pid_t ffmpeg = -1;
        ASSERT_TRUE(waitUntil(pid, [&] {
            std::vector<pid_t> children = childrenOf(pid);
            if (!children.empty())
                ffmpeg = children.front();
            return ffmpeg > 0 && bmtest::readText(dir.path() + "/out").find("GUS BaZe Addrezz") !=
                                     std::string::npos;
        })) << bmtest::readText(dir.path() + "/err");
        ASSERT_EQ(kill(pid, c.signal), 0);
        EXPECT_EQ(bmtest::waitChild(pid), c.status);
        close(holder);
        awaitEnd(ffmpeg);
        EXPECT_TRUE(entries(dir.path() + "/tmp").empty());
    }
}

}  // namespace
