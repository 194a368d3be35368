// The window's seeks at the edges of the show under a virtual X server (Xvfb): a seek past the
// show's end goes to its end and the show ends there as it always does, and the part keys go
// from titled part to titled part. Each test skips itself when the programs it needs are
// missing, and waits for what the window reports (its events), never for the clock.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "show/show.h"
#include "support/processes.h"
#include "support/show_fixture.h"

namespace {

using bmtest::lines;
using bmtest::TempDir;

bool startsWith(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

uint64_t field(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos)
        return UINT64_MAX;
    return std::strtoull(line.c_str() + at + name.size() + 2, nullptr, 10);
}

bool canRunWindow() {
    return bmtest::haveProgram("Xvfb") && bmtest::haveProgram("xdotool") &&
           bmtest::forgedDataPresent();
}

// bmdemo in a window on a virtual X server of its own, with its trace, standard streams and
// window events in `dir`.
class SeekWindow {
  public:
    SeekWindow(const TempDir& dir, const std::vector<std::string>& extra)
        : dir_(dir.path()), events_(dir.path() + "/events") {
        if (!display_.ok())
            return;
        bmtest::ChildLaunch launch;
        launch.argv = {BM_BMDEMO_PATH, "--setup",        "25", "--data", bmtest::forgedDataDir(),
                       "--trace",      dir_ + "/t.jsonl"};
        launch.argv.insert(launch.argv.end(), extra.begin(), extra.end());
        launch.setEnv = {{"DISPLAY", display_.name()},
                         {"WAYLAND_DISPLAY", ""},
                         {"BM_WINDOW_EVENTS", dir_ + "/events"},
                         {"SDL_AUDIODRIVER", "dummy"},
                         {"ASAN_OPTIONS", "detect_leaks=0"}};
        launch.stdoutPath = dir_ + "/out.txt";
        launch.stderrPath = dir_ + "/err.txt";
        pid_ = bmtest::startChild(launch);
    }
    ~SeekWindow() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            wait();
        }
    }
    bool started() const { return pid_ > 0; }

    // The next window event that begins with `prefix` ("" if the window never reports it).
    std::string next(const std::string& prefix) {
        return events_.next([&](const std::string& l) { return startsWith(l, prefix); },
                            [&] { return alive(); });
    }
    // Key presses (xdotool's names); they go to the window under the pointer (there is no
    // window manager), and the window is centred on the screen.
    void press(const std::string& keys) {
        const std::string command =
            "DISPLAY=" + display_.name() + " xdotool mousemove 640 512 key " + keys;
        const int raw = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << keys;
    }
    int wait() {
        if (!ended_) {
            status_ = bmtest::waitChild(pid_);
            ended_ = true;
        }
        return status_;
    }
    std::string file(const std::string& name) const { return bmtest::readText(dir_ + "/" + name); }

  private:
    bool alive() {
        if (ended_)
            return false;
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            ended_ = true;
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        }
        return !ended_;
    }

    std::string dir_;
    bmtest::VirtualDisplay display_;
    bmtest::LineFollower events_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

// The time of a trace line ({"t":N,...}).
uint64_t traceTime(const std::string& line) {
    return std::strtoull(line.c_str() + 5, nullptr, 10);
}

// A seek past the end, playing or paused, from --start or from the start: the replay goes live
// as the last part ends, the show prints its closing lines and ends with status 0, its trace's
// exit event saying so.
TEST(WindowSeekTest, ASeekPastTheEndGoesToTheEndAndTheShowEndsThere) {
    if (!canRunWindow())
        GTEST_SKIP() << "needs Xvfb, xdotool and the forged data set";
    const struct {
        const char* what;
        std::vector<std::string> options;
        const char* waitFor;  // the window event after which the keys are pressed
        bool paused;          // Space first: the seek lands paused, and Space plays on
        const char* keys;
    } cases[] = {
        {"Right after --start 2:41", {"--start", "2:41"}, "live ", false, "Right"},
        {"Up in the credits, paused", {"--start", "Credits"}, "live ", true, "Up"},
        {"Up three times from the start", {}, "window ", false, "Up Up Up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SeekWindow window(dir, c.options);
        ASSERT_TRUE(window.started());
        ASSERT_NE(window.next(c.waitFor), "") << window.file("err.txt");
        if (c.paused) {
            window.press("space");
            ASSERT_NE(window.next("key pause "), "") << window.file("err.txt");
        }
        window.press(c.keys);
        ASSERT_NE(window.next("key seek time="), "") << window.file("err.txt");
        if (c.paused) {
            ASSERT_NE(window.next("live "), "") << window.file("err.txt");
            ASSERT_NE(window.next("step "), "") << window.file("err.txt");  // the end's picture
            window.press("space");
        }
        EXPECT_EQ(window.wait(), 0) << window.file("err.txt");
        // Where the last seek landed (keys pressed together may land on the way, one by one).
        std::string live;
        for (const std::string& line : lines(window.file("events"))) {
            if (startsWith(line, "live "))
                live = line;
        }
        ASSERT_NE(live, "") << "a seek landed";
        EXPECT_EQ(window.file("err.txt").find("bmdemo: "), std::string::npos)
            << window.file("err.txt");
        EXPECT_NE(window.file("out.txt").find("RuLeZ aT:"), std::string::npos)
            << "the closing lines";
        // Live at the last part's end, which the trace then holds; its exit event is status 0.
        const std::vector<std::string> trace = lines(window.file("t.jsonl"));
        ASSERT_FALSE(trace.empty());
        EXPECT_NE(trace.back().find("\"event\":\"exit\",\"status\":0"), std::string::npos)
            << trace.back();
        uint64_t lastPartEnd = 0;
        for (const std::string& line : trace) {
            if (line.find("\"name\":\"creditsPart\"") != std::string::npos &&
                line.find("\"phase\":\"end\"") != std::string::npos)
                lastPartEnd = traceTime(line);
        }
        EXPECT_GT(lastPartEnd, 0u) << "the trace holds the last part's end";
        EXPECT_EQ(field(live, "t"), lastPartEnd) << live;
    }
}

// Paused at the logo, Page Down goes one titled part on per press (the first flash at its
// loading call, the second flash, the vectors), and Page Up back at the titled parts' first
// calls: where --start '#4' and '#5' land.
TEST(WindowSeekTest, PartKeysGoOnePressPerTitledPart) {
    if (!canRunWindow())
        GTEST_SKIP() << "needs Xvfb, xdotool and the forged data set";
    // Where the calls begin, from a straight run's trace.
    TempDir straightDir;
    const std::string straightTrace = straightDir.path() + "/t.jsonl";
    bmtest::ProcessResult straight = bmtest::runBmdemo(
        {"--headless", "--data", bmtest::forgedDataDir(), "--end", "45", "--trace", straightTrace});
    ASSERT_EQ(straight.status, 0) << straight.err;
    std::vector<uint64_t> callBegins;
    for (const std::string& line : lines(bmtest::readText(straightTrace))) {
        if (line.find("\"event\":\"part\"") != std::string::npos &&
            line.find("\"phase\":\"begin\"") != std::string::npos)
            callBegins.push_back(traceTime(line));
    }
    auto firstCall = [](int titled) { return int(titledPart(size_t(titled - 1)).firstCall); };
    ASSERT_GT(callBegins.size(), size_t(firstCall(6)));

    TempDir dir;
    SeekWindow window(dir, {"--start", "Logo"});
    ASSERT_TRUE(window.started());
    ASSERT_NE(window.next("live "), "") << window.file("err.txt");
    window.press("space");
    ASSERT_NE(window.next("key pause "), "") << window.file("err.txt");
    const struct {
        const char* key;
        int titled;  // the titled part (as --start '#N' names it) the press goes to
    } presses[] = {{"Next", 4}, {"Next", 5}, {"Next", 6}, {"Prior", 5}, {"Prior", 4}};
    for (const auto& p : presses) {
        SCOPED_TRACE(std::string(p.key) + " to #" + std::to_string(p.titled));
        window.press(p.key);
        const std::string seek = window.next("key seek ");
        ASSERT_NE(seek, "") << window.file("err.txt");
        EXPECT_EQ(field(seek, "part"), uint64_t(firstCall(p.titled))) << seek;
        const std::string live = window.next("live ");
        ASSERT_NE(live, "") << window.file("err.txt");
        EXPECT_EQ(field(live, "t"), callBegins[size_t(firstCall(p.titled))]) << live;
        ASSERT_NE(window.next("step "), "") << window.file("err.txt");  // the new place's picture
    }
    window.press("q");
    ASSERT_NE(window.next("key quit "), "") << window.file("err.txt");
    EXPECT_EQ(window.wait(), 0) << window.file("err.txt");
}

}  // namespace
