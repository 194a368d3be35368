// Signals that come as the program starts, before the show's first frame: the handlers are in
// place before any output is opened, so the run still ends with the signal's status and every
// output finished.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/frame_log.h"
#include "support/processes.h"
#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;
using bmtest::lines;
using bmtest::TempDir;

// Waits (up to minutes) until a file named `name` is created in the folder `watch` watches;
// false if the child ends first.
bool waitForCreation(int watch, const std::string& name, pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + bmtest::kChildDeadline;
    alignas(inotify_event) char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            const ssize_t n = read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && name == event->name)
                    return true;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        } else if (waitpid(child, nullptr, WNOHANG) != 0) {
            return false;
        }
    }
    return false;
}

struct Ending {
    bool exited = false;  // false: killed by a signal (or lost at the deadline)
    int status = -1;      // the exit status, or the signal
};

Ending waitFor(pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + bmtest::kChildDeadline;
    int raw = 0;
    while (waitpid(child, &raw, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &raw, 0);
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(raw))
        return {true, WEXITSTATUS(raw)};
    return {false, WIFSIGNALED(raw) ? WTERMSIG(raw) : -1};
}

// The signal is sent the moment the first output (the frame log, under its temporary name until
// the run ends) appears, as the host opens the outputs, several times for each signal. The trace
// takes its name with the exit event; the frame log and the WAV only when they hold something
// by then, and whole; nothing else is left in the folder.
TEST(EarlySignalTest, ASignalAsTheOutputsOpenStillFinishesThem) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    constexpr int kRuns = 8;
    for (const auto& c : cases) {
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE(std::string(strsignal(c.signal)) + ", run " + std::to_string(run));
            TempDir dir;
            TempDir streams;  // standard output and error, away from the watched folder
            const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
            bmtest::ChildLaunch launch;
            launch.argv = {BM_BMDEMO_PATH, "--headless", "--setup",
                           "25",           "--data",     bmtest::forgedDataDir(),
                           "--end",        "2",          "--frame-log",
                           "f.log",        "--trace",    "t.jsonl",
                           "--audio",      "a.wav"};
            launch.cwd = dir.path();
            launch.stdoutPath = streams.path() + "/out";
            launch.stderrPath = streams.path() + "/err";
            const pid_t child = bmtest::startChild(launch);
            ASSERT_GT(child, 0);
            const bool created =
                waitForCreation(watch, ".f.log.bmdemo-" + std::to_string(child), child);
            kill(child, c.signal);
            close(watch);
            const Ending end = waitFor(child);
            ASSERT_TRUE(created) << bmtest::readText(streams.path() + "/err");
            EXPECT_TRUE(end.exited) << "killed by signal " << end.status;
            EXPECT_EQ(end.status, c.status);

            const std::vector<std::string> trace = lines(bmtest::readText(dir.path() + "/t.jsonl"));
            EXPECT_TRUE(!trace.empty() &&
                        trace.back().find(",\"event\":\"exit\",\"status\":" +
                                          std::to_string(c.status) + "}") != std::string::npos)
                << (trace.empty() ? "an empty trace" : trace.back());
            if (fs::exists(dir.path() + "/f.log")) {
                std::vector<host::FrameRun> runs;
                std::string error;
                EXPECT_TRUE(host::readFrameLog(dir.path() + "/f.log", &runs, &error)) << error;
                EXPECT_FALSE(runs.empty()) << "a frame log of no frames took its name";
            }
            // The WAV's header gives the size of the sound that is there.
            const std::vector<uint8_t> wav = bmtest::readFile(dir.path() + "/a.wav");
            EXPECT_TRUE(wav.empty() || wav.size() > 44u) << "a WAV of no sound took its name";
            if (wav.size() >= 44) {
                const uint32_t dataBytes = uint32_t(wav[40]) | uint32_t(wav[41]) << 8 |
                                           uint32_t(wav[42]) << 16 | uint32_t(wav[43]) << 24;
                EXPECT_EQ(dataBytes, wav.size() - 44);
            }
            for (const auto& entry : fs::directory_iterator(dir.path())) {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(name == "f.log" || name == "a.wav" || name == "t.jsonl") << name;
            }
        }
    }
}

}  // namespace
