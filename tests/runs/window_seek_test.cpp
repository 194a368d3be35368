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
#include "support/window_run.h"

namespace {

using bmtest::canRunWindow;
using bmtest::field;
using bmtest::lines;
using bmtest::startsWith;
using bmtest::TempDir;
using bmtest::WindowRun;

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
        WindowRun window(dir, c.options);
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
    WindowRun window(dir, {"--start", "Logo"});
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
