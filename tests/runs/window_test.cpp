// The window host under a virtual X server (Xvfb): the show's picture on screen at 4:3, full
// screen without a window manager, Ctrl+C, closing the window and losing the display; the keys;
// and a recorded video read back with ffprobe and ffmpeg. Each test skips itself when the
// programs it needs are missing.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/capture/frame_log.h"
#include "host/capture/scanout.h"
#include "host/capture/video_recorder.h"
#include "platform/machine.h"
#include "support/processes.h"
#include "support/show_fixture.h"
#include "support/window_run.h"

namespace {

namespace fs = std::filesystem;
using bmtest::canRunWindow;
using bmtest::field;
using bmtest::lines;
using bmtest::shellQuote;
using bmtest::startsWith;
using bmtest::TempDir;
using bmtest::WindowRun;

bool haveProgram(const char* name) {
    return !host::findProgram(name).empty();
}

int run(const std::string& command) {
    int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Mean absolute difference per channel between a run's picture and `rgb` sampled at the
// centres of a 320 x 200 grid laid over the rectangle (left, top, w, h) of a width-wide image.
double pictureDifference(const host::FrameRun& run, const std::vector<uint8_t>& rgb, int width,
                         int left, int top, int w, int h) {
    std::vector<uint8_t> frame(host::kFrameRgbBytes);
    host::scanOutRgb(run.vram.data(), run.dac.data(), frame.data());
    double sum = 0;
    for (int y = 0; y < 200; ++y) {
        int sy = top + int((y + 0.5) * h / 200.0);
        for (int x = 0; x < 320; ++x) {
            int sx = left + int((x + 0.5) * w / 320.0);
            const uint8_t* a = &frame[(size_t(y) * 320 + size_t(x)) * 3];
            const uint8_t* b = &rgb[(size_t(sy) * size_t(width) + size_t(sx)) * 3];
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(a[c]) - int(b[c]));
        }
    }
    return sum / (320.0 * 200.0 * 3.0);
}

std::vector<host::FrameRun> readRuns(const std::string& path) {
    std::vector<host::FrameRun> runs;
    std::string error;
    EXPECT_TRUE(host::readFrameLog(path, &runs, &error)) << error;
    return runs;
}

// The first frame whose display starts at or after t.
uint64_t firstFrameFrom(uint64_t t) {
    uint64_t n = platform::frameNumberAt(t);
    return platform::frameStartNs(n) < t ? n + 1 : n;
}

const host::FrameRun* runHolding(const std::vector<host::FrameRun>& runs, uint64_t n) {
    for (const host::FrameRun& r : runs) {
        if (r.number <= n && n < uint64_t(r.number) + r.count)
            return &r;
    }
    return nullptr;
}

// The picture of the window on the virtual screen, read back through ImageMagick's import.
bool grabScreen(WindowRun& window, const TempDir& dir, const std::string& name,
                std::vector<uint8_t>* rgb, int* width, int* height) {
    const std::string path = dir.path() + "/" + name;
    return window.onDisplay("import -window root " + shellQuote(path)) == 0 &&
           bmtest::readPng(path, rgb, width, height);
}

// A picture read back from the screen.
struct Screen {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
};

// Grabs the screen until `expected` holds for what is on it (the X server draws what the
// window sent in its own time); false, with the last grab in *shot, if it never does before the
// deadline or the window ends.
bool grabUntil(WindowRun& window, const TempDir& dir, const std::string& name,
               const std::function<bool(const Screen&)>& expected, Screen* shot) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        if (!grabScreen(window, dir, name, &shot->rgb, &shot->width, &shot->height))
            return false;
        if (expected(*shot))
            return true;
    } while (std::chrono::steady_clock::now() < deadline && kill(window.pid(), 0) == 0);
    return false;
}

// Waits, paused, until the on-screen display's time and bar (or volume) have faded and the
// window has drawn that: it reports each turn of its paused loop after drawing what it shows.
bool waitForFadedPicture(WindowRun& window) {
    return window.next("osd faded ") != "" && window.next("paused ") != "";
}

// Also with --fullscreen: there is no window manager on the virtual display, so the window
// cannot be made full screen, and the picture must be drawn for the window as it is.
class WindowPictureTest : public ::testing::TestWithParam<bool> {};

// The bounding box of everything on screen that is not black; w = 0 when there is nothing.
struct Box {
    int left = 0, top = 0, w = 0, h = 0;
};
Box litBox(const Screen& shot) {
    int left = shot.width, right = -1, top = shot.height, bottom = -1;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const uint8_t* p = &shot.rgb[(size_t(y) * size_t(shot.width) + size_t(x)) * 3];
            if (p[0] > 8 || p[1] > 8 || p[2] > 8) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < left)
        return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

TEST_P(WindowPictureTest, ShowsThePictureAtFourThreeAndEndsOnCtrlC) {
    if (!canRunWindow() || !haveProgram("import"))
        GTEST_SKIP() << "needs Xvfb, xdotool, import and the forged data set";
    TempDir dir;
    // The frames the window shows, from a straight run: the screen is read until it shows the
    // frame the show paused on.
    bmtest::ProcessResult straight =
        bmtest::runBmdemo({"--headless", "--data", bmtest::forgedDataDir(), "--end", "30",
                           "--frame-log", dir.path() + "/straight.log"});
    ASSERT_EQ(straight.status, 0) << straight.err;
    const std::vector<host::FrameRun> reference = readRuns(dir.path() + "/straight.log");
    WindowRun window(
        dir, GetParam() ? std::vector<std::string>{"--fullscreen"} : std::vector<std::string>{});
    ASSERT_TRUE(window.started());
    // A frame a few seconds in (the clock's face), held by pausing so the screen stays on it.
    ASSERT_NE(window.nextWhere([](const std::string& l) {
        return startsWith(l, "present ") && field(l, "t") > 3'000'000'000ull;
    }),
              "")
        << window.errors();
    window.press("space");
    const std::string paused = window.next("key pause ");
    ASSERT_NE(paused, "") << window.errors();
    // The on-screen display's time and bar fade (the small pause sign stays).
    ASSERT_TRUE(waitForFadedPicture(window)) << window.errors();
    const host::FrameRun* expected = runHolding(reference, field(paused, "frame"));
    ASSERT_NE(expected, nullptr) << paused;
    Screen shot;
    grabUntil(
        window, dir, "shot.png",
        [&](const Screen& s) {
            const Box b = litBox(s);
            return b.w > 0 &&
                   pictureDifference(*expected, s.rgb, s.width, b.left, b.top, b.w, b.h) < 4.0;
        },
        &shot);
    kill(window.pid(), SIGINT);
    ASSERT_EQ(window.wait(), 130) << window.errors();
    EXPECT_NE(bmtest::readText(dir.path() + "/t.jsonl").find("\"event\":\"exit\",\"status\":130"),
              std::string::npos);

    // The picture: the bounding box of everything that is not black.
    const Box box = litBox(shot);
    ASSERT_GT(box.w, 0) << "nothing on screen";
    EXPECT_GE(box.w, 320);
    EXPECT_NEAR(double(box.w) / double(box.h), 4.0 / 3.0, 0.01) << box.w << " x " << box.h;

    // It is the frame on screen when the show paused, as the window's own frame log has it.
    std::vector<host::FrameRun> runs = readRuns(dir.path() + "/f.log");
    const host::FrameRun* shown = runHolding(runs, field(paused, "frame"));
    ASSERT_NE(shown, nullptr) << paused;
    EXPECT_LT(pictureDifference(*shown, shot.rgb, shot.width, box.left, box.top, box.w, box.h),
              4.0);
}

INSTANTIATE_TEST_SUITE_P(Window, WindowPictureTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "FullscreenOption" : "Windowed";
                         });

// A seek that lands, playing, in a held picture: the window shows the picture of the new place,
// although the first frame there equals the unseen frame before it (the seek from the house's
// day to its night, which holds still for a while).
TEST(WindowTest, ASeekShowsThePictureOfThePlaceItLandsIn) {
    if (!canRunWindow() || !haveProgram("import"))
        GTEST_SKIP() << "needs Xvfb, xdotool, import and the forged data set";
    TempDir dir;
    bmtest::ProcessResult straight =
        bmtest::runBmdemo({"--headless", "--data", bmtest::forgedDataDir(), "--frame-log",
                           dir.path() + "/straight.log"});
    ASSERT_EQ(straight.status, 0) << straight.err;
    WindowRun window(dir, {"--start", "housePart"});
    ASSERT_TRUE(window.started());
    ASSERT_NE(window.next("present "), "") << window.errors();
    window.press("Right");
    ASSERT_NE(window.next("live "), "") << window.errors();
    ASSERT_NE(window.next("present "), "") << window.errors();
    window.press("space");
    const std::string paused = window.next("key pause ");
    ASSERT_NE(paused, "") << window.errors();
    ASSERT_TRUE(waitForFadedPicture(window)) << window.errors();
    const std::vector<host::FrameRun> runs = readRuns(dir.path() + "/straight.log");
    const host::FrameRun* shown = runHolding(runs, field(paused, "frame"));
    ASSERT_NE(shown, nullptr) << paused;
    // The window opens at 960 x 720 on the 1280 x 1024 screen, centred.
    auto inWindow = [&](const Screen& s) {
        return pictureDifference(*shown, s.rgb, s.width, 160, 152, 960, 720);
    };
    Screen shot;
    grabUntil(
        window, dir, "shot.png",
        [&](const Screen& s) { return s.width == 1280 && s.height == 1024 && inWindow(s) < 4.0; },
        &shot);
    window.press("q");
    EXPECT_EQ(window.wait(), 0) << window.errors();

    ASSERT_EQ(shot.width, 1280);
    ASSERT_EQ(shot.height, 1024);
    EXPECT_LT(inWindow(shot), 4.0) << paused;
}

// F11 and Alt+Enter on a display without a window manager: full screen cannot happen, and the
// picture on screen stays as it was (paused, so nothing else changes it).
TEST(WindowTest, FullScreenThatCannotHappenLeavesThePictureAsItWas) {
    if (!canRunWindow() || !haveProgram("import"))
        GTEST_SKIP() << "needs Xvfb, xdotool, import and the forged data set";
    TempDir dir;
    bmtest::ProcessResult straight =
        bmtest::runBmdemo({"--headless", "--data", bmtest::forgedDataDir(), "--end", "20",
                           "--frame-log", dir.path() + "/straight.log"});
    ASSERT_EQ(straight.status, 0) << straight.err;
    const std::vector<host::FrameRun> reference = readRuns(dir.path() + "/straight.log");
    WindowRun window(dir, {"--end", "20"});
    ASSERT_TRUE(window.started());
    ASSERT_NE(window.nextWhere([](const std::string& l) {
        return startsWith(l, "present ") && field(l, "t") > 3'000'000'000ull;
    }),
              "")
        << window.errors();
    window.press("space");
    const std::string paused = window.next("key pause ");
    ASSERT_NE(paused, "") << window.errors();
    ASSERT_TRUE(waitForFadedPicture(window)) << window.errors();
    const host::FrameRun* held = runHolding(reference, field(paused, "frame"));
    ASSERT_NE(held, nullptr) << paused;
    // The paused frame in the 960 x 720 window centred on the 1280 x 1024 screen.
    Screen before;
    ASSERT_TRUE(grabUntil(
        window, dir, "before.png",
        [&](const Screen& s) {
            return s.width == 1280 && s.height == 1024 &&
                   pictureDifference(*held, s.rgb, s.width, 160, 152, 960, 720) < 4.0;
        },
        &before))
        << "the paused frame never showed";
    const struct {
        const char* key;
        const char* mute;  // the key after it, whose event line says the window got that far
    } cases[] = {{"F11", "key mute on "}, {"alt+Return", "key mute off "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        window.press(c.key);
        window.press("m");
        ASSERT_NE(window.next(c.mute), "") << window.errors();
        ASSERT_TRUE(waitForFadedPicture(window)) << window.errors();  // the volume's display
        Screen after;
        grabUntil(
            window, dir, "after.png", [&](const Screen& s) { return s.rgb == before.rgb; }, &after);
        ASSERT_EQ(after.width, before.width);
        ASSERT_EQ(after.height, before.height);
        size_t differing = 0;
        for (size_t i = 0; i < after.rgb.size(); ++i)
            differing += after.rgb[i] != before.rgb[i];
        EXPECT_EQ(differing, 0u) << "of " << after.rgb.size() << " bytes";
    }
    window.press("q");
    EXPECT_EQ(window.wait(), 0) << window.errors();
}

// The WAV's header gives the size of the sound that is there.
void expectFinishedWav(const std::string& path) {
    const std::vector<uint8_t> wav = bmtest::readFile(path);
    ASSERT_GT(wav.size(), 44u);
    auto le32 = [&](size_t at) {
        return uint32_t(wav[at]) | uint32_t(wav[at + 1]) << 8 | uint32_t(wav[at + 2]) << 16 |
               uint32_t(wav[at + 3]) << 24;
    };
    EXPECT_EQ(le32(4), wav.size() - 8);
    EXPECT_EQ(le32(40), wav.size() - 44);
}

// The X server ends (a logout), or the window's client is killed (xdotool windowkill): the run
// ends as after SIGHUP, status 129 and one line, with the trace's exit event, a finished WAV and
// a frame log that reads to its end.
TEST(WindowTest, LosingTheDisplayEndsTheRunWithItsOutputsFinished) {
    if (!canRunWindow())
        GTEST_SKIP() << "needs Xvfb, xdotool and the forged data set";
    for (const bool serverEnds : {true, false}) {
        SCOPED_TRACE(serverEnds ? "the X server ends" : "the window is killed");
        TempDir dir;
        WindowRun window(dir, {"--audio", dir.path() + "/a.wav"});
        ASSERT_TRUE(window.started());
        // Some of the music is in the WAV by then (it begins at 2.3 s).
        ASSERT_NE(window.nextWhere([](const std::string& l) {
            return startsWith(l, "present ") && field(l, "t") > 3'000'000'000ull;
        }),
                  "")
            << window.errors();
        if (serverEnds) {
            ASSERT_TRUE(window.endDisplay());
        } else {
            EXPECT_EQ(window.onDisplay("xdotool search --name '^bmdemo' windowkill"), 0);
        }
        EXPECT_EQ(window.wait(), 129) << window.errors();
        const std::vector<std::string> said = lines(window.errors());
        EXPECT_EQ(said.size(), 1u) << window.errors();
        EXPECT_NE(window.errors().find("display"), std::string::npos) << window.errors();
        const std::vector<std::string> trace = lines(bmtest::readText(dir.path() + "/t.jsonl"));
        EXPECT_TRUE(!trace.empty() &&
                    trace.back().find("\"event\":\"exit\",\"status\":129}") != std::string::npos)
            << (trace.empty() ? "an empty trace" : trace.back());
        expectFinishedWav(dir.path() + "/a.wav");
        EXPECT_FALSE(readRuns(dir.path() + "/f.log").empty());
    }
}

// A display server that stops answering (Xvfb stopped by SIGSTOP), while the show plays (the
// window waits in a present) or while it is paused (the window waits only once it is taken
// down): a signal still ends the run with its status, one line, the trace's exit event, a
// finished WAV and a frame log that reads to its end. (A hang is cut short by the deadline.)
TEST(WindowTest, ASignalEndsTheRunWhenTheDisplayNoLongerAnswers) {
    if (!canRunWindow())
        GTEST_SKIP() << "needs Xvfb, xdotool and the forged data set";
    const struct {
        int signal;
        int status;
        bool paused;
    } cases[] = {{SIGINT, 130, false}, {SIGTERM, 143, true}, {SIGHUP, 129, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.paused ? ", paused" : ", playing"));
        TempDir dir;
        WindowRun window(dir, {"--audio", dir.path() + "/a.wav"});
        ASSERT_TRUE(window.started());
        ASSERT_NE(window.nextWhere([](const std::string& l) {
            return startsWith(l, "present ") && field(l, "t") > 3'000'000'000ull;
        }),
                  "")
            << window.errors();
        if (c.paused) {
            window.press("space");
            ASSERT_NE(window.next("key pause "), "") << window.errors();
            ASSERT_TRUE(waitForFadedPicture(window)) << window.errors();
        }
        ASSERT_TRUE(window.signalDisplay(SIGSTOP));
        if (c.paused) {
            // The window goes on waiting for its events without the server.
            ASSERT_NE(window.next("paused "), "") << window.errors();
        }
        kill(window.pid(), c.signal);
        const int status = window.wait(std::chrono::seconds(60));
        window.signalDisplay(SIGCONT);
        EXPECT_EQ(status, c.status) << window.errors();
        const std::vector<std::string> said = lines(window.errors());
        EXPECT_EQ(said.size(), 1u) << window.errors();
        const std::vector<std::string> trace = lines(bmtest::readText(dir.path() + "/t.jsonl"));
        EXPECT_TRUE(!trace.empty() &&
                    trace.back().find("\"event\":\"exit\",\"status\":" + std::to_string(c.status) +
                                      "}") != std::string::npos)
            << (trace.empty() ? "an empty trace" : trace.back());
        expectFinishedWav(dir.path() + "/a.wav");
        EXPECT_FALSE(readRuns(dir.path() + "/f.log").empty());
    }
}

// Sends the window manager's close request (WM_DELETE_WINDOW) to the window named "bmdemo",
// as a desktop does when the user closes it.
const char* kCloseWindowScript = R"PY(
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                         ctypes.POINTER(ctypes.c_uint)]
x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
d = x.XOpenDisplay(None)
if not d:
    sys.exit(2)
root = x.XDefaultRootWindow(d)
def windows(w):
    r = ctypes.c_ulong(); p = ctypes.c_ulong(); kids = ctypes.POINTER(ctypes.c_ulong)(); n = ctypes.c_uint()
    if not x.XQueryTree(d, w, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n)):
        return []
    found = [kids[i] for i in range(n.value)]
    return found + [k for c in found for k in windows(c)]
sent = 0
for w in windows(root):
    name = ctypes.c_char_p()
    if x.XFetchName(d, w, ctypes.byref(name)) and name.value and name.value.startswith(b"bmdemo"):
        e = ClientMessage()
        e.type = 33
        e.window = w
        e.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
        e.format = 32
        e.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
        x.XSendEvent(d, w, 0, 0, ctypes.byref(e))
        sent += 1
x.XFlush(d)
sys.exit(0 if sent else 1)
)PY";

TEST(WindowTest, ClosingTheWindowEndsTheProgramWithStatusZero) {
    if (!canRunWindow() || !haveProgram("python3"))
        GTEST_SKIP() << "needs Xvfb, xdotool, python3 and the forged data set";
    TempDir dir;
    std::ofstream(dir.path() + "/close.py") << kCloseWindowScript;
    WindowRun window(dir);
    ASSERT_TRUE(window.started());
    ASSERT_NE(window.next("present "), "") << window.errors();
    EXPECT_EQ(window.onDisplay("python3 " + shellQuote(dir.path() + "/close.py")), 0)
        << "no window named bmdemo was found";
    ASSERT_NE(window.next("quit "), "") << window.errors();
    EXPECT_EQ(window.wait(), 0) << window.errors();
    std::string trace = bmtest::readText(dir.path() + "/t.jsonl");
    EXPECT_NE(trace.find("\"event\":\"exit\",\"status\":0"), std::string::npos);
    // It ended early, in the middle of the show, not after it.
    EXPECT_EQ(trace.find("creditsPart"), std::string::npos);
}

// The window hidden (unmapped, as a desktop does when it is minimised or moved to another
// desktop) pauses the show by itself, with nothing presented meanwhile; shown again, it plays on.
// A pause of the user's outlasts it (the fake backend's table proves the rest).
TEST(WindowTest, HidingTheWindowPausesTheShowUntilItIsShownAgain) {
    if (!canRunWindow())
        GTEST_SKIP() << "needs Xvfb, xdotool and the forged data set";
    TempDir dir;
    WindowRun window(dir);
    ASSERT_TRUE(window.started());
    ASSERT_NE(window.nextWhere([](const std::string& l) {
        return startsWith(l, "present ") && field(l, "t") > 3'000'000'000ull;
    }),
              "")
        << window.errors();
    ASSERT_EQ(window.onDisplay("xdotool search --name '^bmdemo' windowunmap"), 0);
    const std::string paused = window.next("auto pause ");
    ASSERT_NE(paused, "") << window.errors();
    window.events().clearSkipped();
    ASSERT_NE(window.next("paused "), "") << window.errors();
    // (Unmapped, the window lost the keyboard's focus, which without a window manager it does
    // not get back by itself.)
    ASSERT_EQ(window.onDisplay("xdotool search --name '^bmdemo' windowmap --sync windowfocus"), 0);
    ASSERT_NE(window.next("auto resume "), "") << window.errors();
    for (const std::string& line : window.events().skipped())
        EXPECT_FALSE(startsWith(line, "present ")) << "presented while hidden: " << line;
    const std::string after = window.next("present ");
    ASSERT_NE(after, "") << window.errors();
    // It plays on from the picture it paused on (the show ran about six frames ahead).
    EXPECT_GT(field(after, "frame"), field(paused, "frame"));
    EXPECT_LE(field(after, "frame"), field(paused, "frame") + 10);
    window.press("q");
    ASSERT_NE(window.next("key quit "), "") << window.errors();
    EXPECT_EQ(window.wait(), 0) << window.errors();
}

std::string probe(const std::string& file, const std::string& stream, const std::string& entries) {
    TempDir scratch;
    std::string out = scratch.path() + "/probe";
    run("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entries +
        " -of default=noprint_wrappers=1 " + shellQuote(file) + " >" + shellQuote(out));
    return bmtest::readText(out);
}

// On a terminal the recording draws a progress bar against the length of this run of the show
// (found before it starts: here --end), not against the song's, and takes it off the line at the
// end.
TEST(RecordTest, TheProgressBarCountsTheRunsRealLength) {
    if (!haveProgram("ffmpeg"))
        GTEST_SKIP() << "needs ffmpeg";
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    TempDir dir;
    bmtest::ChildLaunch launch;
    launch.argv = {
        BM_BMDEMO_PATH,          "--headless", "--setup", "25",       "--data",
        bmtest::forgedDataDir(), "--end",      "6",       "--record", dir.path() + "/clip.mp4"};
    launch.cwd = dir.path();
    const bmtest::TerminalResult r = bmtest::runInTerminal(launch, {});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("recording ["), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" / ~0:06.0 "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(" / ~2:"), std::string::npos) << r.output;
}

TEST(RecordTest, VideoHasTheFrameRateTheSoundAndTheFramesOfTheShow) {
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
        GTEST_SKIP() << "needs ffmpeg, ffprobe";
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    TempDir dir;
    const std::string video = dir.path() + "/show.mp4", log = dir.path() + "/f.log";
    // The first 20 s of the show (the clock and the start of the warp): x264 takes minutes for
    // the whole show, and a slice shows the same.
    bmtest::ProcessResult r =
        bmtest::runBmdemo({"--headless", "--data", bmtest::forgedDataDir(), "--end", "20",
                           "--record", video, "--frame-log", log});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(video + ".part-video.mkv"));
    EXPECT_FALSE(fs::exists(video + ".part-audio.wav"));

    std::string v = probe(video, "v:0", "codec_name,width,height,r_frame_rate");
    EXPECT_NE(v.find("codec_name=h264"), std::string::npos) << v;
    EXPECT_NE(v.find("width=960"), std::string::npos) << v;
    EXPECT_NE(v.find("height=720"), std::string::npos) << v;
    unsigned long num = 0, den = 1;
    size_t at = v.find("r_frame_rate=");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(v.c_str() + at, "r_frame_rate=%lu/%lu", &num, &den), 2);
    EXPECT_NEAR(double(num) / double(den), 70.086, 0.01);
    std::string a = probe(video, "a:0", "codec_name,sample_rate,channels");
    EXPECT_NE(a.find("codec_name=aac"), std::string::npos) << a;
    EXPECT_NE(a.find("sample_rate=48000"), std::string::npos) << a;
    EXPECT_NE(a.find("channels=2"), std::string::npos) << a;

    // The longest-held picture that is not black: its middle frame, decoded, must be that
    // picture (allowing for compression), and clearly not the first picture of the show.
    std::vector<host::FrameRun> runs = readRuns(log);
    ASSERT_GE(runs.size(), 2u);
    const host::FrameRun* held = nullptr;
    for (const host::FrameRun& run : runs) {
        bool lit = false;
        for (size_t i = 0; i < 64000 && !lit; i += 97) {
            const uint8_t* c = &run.dac[size_t(run.vram[i]) * 3];
            lit = c[0] + c[1] + c[2] > 20;
        }
        if (lit && (!held || run.count > held->count))
            held = &run;
    }
    ASSERT_NE(held, nullptr);
    const uint64_t n = held->number + held->count / 2;
    const std::string raw = dir.path() + "/frame.raw";
    run("ffmpeg -v error -i " + shellQuote(video) + " -vf 'select=eq(n\\," + std::to_string(n) +
        ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -y " + shellQuote(raw));
    std::string decoded = bmtest::readText(raw);
    ASSERT_EQ(decoded.size(), size_t(host::kVideoWidth) * host::kVideoHeight * 3);
    std::vector<uint8_t> picture(decoded.begin(), decoded.end());
    double matched = pictureDifference(*held, picture, host::kVideoWidth, 0, 0, host::kVideoWidth,
                                       host::kVideoHeight);
    EXPECT_LT(matched, 4.0) << "frame " << n;
    const host::FrameRun& other = runs.front().vram != held->vram ? runs.front() : runs.back();
    EXPECT_GT(pictureDifference(other, picture, host::kVideoWidth, 0, 0, host::kVideoWidth,
                                host::kVideoHeight),
              matched + 8.0);
}

}  // namespace

// ---- The window's keys ----

TEST(WindowKeysTest, PauseStepSeekNextPartAndQuit) {
    if (!canRunWindow())
        GTEST_SKIP() << "needs Xvfb, xdotool and the forged data set";
    TempDir dir;
    const std::string d = dir.path();
    // The straight run that the window's frames are compared with.
    bmtest::ProcessResult straight =
        bmtest::runBmdemo({"--headless", "--data", bmtest::forgedDataDir(), "--frame-log",
                           d + "/straight.log", "--trace", d + "/straight.jsonl"});
    ASSERT_EQ(straight.status, 0) << straight.err;

    TempDir runDir;
    WindowRun window(runDir, {"--volume", "50"});
    ASSERT_TRUE(window.started());
    bmtest::LineFollower& events = window.events();
    auto next = [&](const std::string& prefix) { return window.next(prefix); };
    auto press = [&](const std::string& key) { window.press(key); };
    auto failure = [&] { return window.errors(); };

    ASSERT_NE(next("present "), "") << failure();

    // Space: presentation and virtual time stop.
    press("space");
    const std::string paused = next("key pause ");
    ASSERT_NE(paused, "") << failure();
    events.clearSkipped();
    for (int tick = 0; tick < 3; ++tick) {
        std::string line = next("paused ");
        ASSERT_NE(line, "") << failure();
        EXPECT_EQ(field(line, "t"), field(paused, "t")) << line;
    }
    for (const std::string& line : events.skipped())
        EXPECT_FALSE(startsWith(line, "present ")) << "presented while paused: " << line;

    // '.': the next frame, and still paused.
    press("period");
    const std::string step = next("step ");
    ASSERT_NE(step, "") << failure();
    EXPECT_EQ(field(step, "frame"), field(paused, "frame") + 1);
    ASSERT_NE(next("paused "), "");

    // ',': one frame back, by a replay to that frame's time, still paused.
    press("comma");
    const std::string back = next("key seek ");
    ASSERT_NE(back, "") << failure();
    EXPECT_EQ(field(back, "time"), platform::frameStartNs(field(step, "frame") - 1)) << back;
    ASSERT_NE(next("live "), "") << failure();
    const std::string backStep = next("step ");
    ASSERT_NE(backStep, "") << failure();
    EXPECT_EQ(field(backStep, "frame"), field(paused, "frame")) << backStep;
    ASSERT_NE(next("paused "), "");

    // Right: 5 s on from the frame on screen; the first frame there is shown (still paused).
    press("Right");
    const std::string seek = next("key seek ");
    ASSERT_NE(seek, "") << failure();
    const uint64_t target = field(seek, "time");
    EXPECT_EQ(target, field(backStep, "t") + 5'000'000'000ull) << seek;
    ASSERT_NE(next("live "), "") << failure();
    const std::string landed = next("step ");
    ASSERT_NE(landed, "") << failure();
    const uint64_t seekFrame = field(landed, "frame");
    EXPECT_EQ(seekFrame, firstFrameFrom(target)) << landed;

    // Space again, then Page Down: the next part's first frame.
    press("space");
    ASSERT_NE(next("key resume "), "") << failure();
    press("Next");
    const std::string part = next("key seek part=");
    ASSERT_NE(part, "") << failure();
    const std::string live = next("live ");
    ASSERT_NE(live, "") << failure();
    const std::string presented = next("present ");
    ASSERT_NE(presented, "") << failure();

    // F12: a 4:3 screenshot of the frame on screen; the volume keys and mute; Home.
    press("F12");
    const std::string shot = next("screenshot ");
    ASSERT_NE(shot, "") << failure();
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(bmtest::readPng(shot.substr(11), &rgb, &width, &height)) << shot;
    EXPECT_EQ(width * 3, height * 4);
    // 's' too, named by the show time and frame: never the name of the one before.
    press("s");
    const std::string second = next("screenshot ");
    ASSERT_NE(second, "") << failure();
    EXPECT_NE(second, shot);
    EXPECT_NE(second.find("/bmdemo-"), std::string::npos) << second;
    EXPECT_NE(second.find("-f"), std::string::npos) << second;
    // 'o': the display stays on.
    press("o");
    ASSERT_NE(next("key osd on "), "") << failure();
    press("minus");
    EXPECT_TRUE(startsWith(next("key volume "), "key volume 40 ")) << "from --volume 50";
    press("m");
    ASSERT_NE(next("key mute on "), "") << failure();
    press("Home");
    const std::string home = next("key seek part=");
    EXPECT_EQ(field(home, "part"), 0u) << home;
    const std::string first = next("live ");
    ASSERT_NE(first, "") << failure();

    press("q");
    ASSERT_NE(next("key quit "), "") << failure();
    EXPECT_EQ(window.wait(), 0) << failure();

    // The part landed on begins where the straight run's part of that index begins.
    const size_t partIndex = size_t(field(part, "part"));
    std::vector<uint64_t> begins;
    for (const std::string& line : lines(bmtest::readText(d + "/straight.jsonl"))) {
        if (line.find("\"event\":\"part\"") != std::string::npos &&
            line.find("\"phase\":\"begin\"") != std::string::npos) {
            begins.push_back(std::strtoull(line.c_str() + 5, nullptr, 10));
        }
    }
    ASSERT_LT(partIndex, begins.size());
    EXPECT_EQ(field(first, "t"), begins[0]);
    EXPECT_GT(partIndex, 0u);
    EXPECT_EQ(field(live, "t"), begins[partIndex]);
    const uint64_t partFrame = field(presented, "frame");
    EXPECT_EQ(partFrame, firstFrameFrom(begins[partIndex])) << presented;

    // The window's frame log: after each jump, the frames are the straight run's frames.
    // (Read record by record: after the backward seek of Home the frame numbers go back, which
    // the frame log reader refuses as damage.)
    std::vector<host::FrameRun> shown;
    const std::vector<uint8_t> log = bmtest::readFile(runDir.path() + "/f.log");
    ASSERT_GE(log.size(), 8u);
    for (size_t at = 8; at + host::kFrameLogRecordBytes <= log.size();
         at += host::kFrameLogRecordBytes) {
        host::FrameRun r;
        std::memcpy(&r.timeNs, &log[at], 8);
        std::memcpy(&r.number, &log[at + 8], 4);
        std::memcpy(&r.count, &log[at + 12], 4);
        std::memcpy(r.dac.data(), &log[at + 16], 768);
        std::memcpy(r.vram.data(), &log[at + 16 + 768], 64000);
        shown.push_back(std::move(r));
    }
    std::vector<host::FrameRun> reference = readRuns(d + "/straight.log");
    for (uint64_t n : {seekFrame, partFrame}) {
        const host::FrameRun* w = runHolding(shown, n);
        const host::FrameRun* s = runHolding(reference, n);
        ASSERT_NE(w, nullptr) << "frame " << n << " not in the window's log";
        ASSERT_NE(s, nullptr) << "frame " << n;
        EXPECT_EQ(w->number, n) << "a jump begins a run of its own";
        EXPECT_EQ(w->timeNs, platform::frameStartNs(n));
        EXPECT_TRUE(w->vram == s->vram && w->dac == s->dac) << "frame " << n;
    }
}

// On the fast profile a replay to late in the show takes a while. Twenty seek keys sent at once
// are read while the first replays: each replaces the seek under way, so only a few replays run
// (one for each time the window read its keys), not twenty; and q, pressed while one runs, ends
// the program at once, without reaching the seek's target.
TEST(WindowKeysTest, KeysDuringAReplayReplaceItsSeekAndQuitEndsAtOnce) {
    if (!canRunWindow())
        GTEST_SKIP() << "needs Xvfb, xdotool and the forged data set";
    TempDir dir;
    WindowRun window(dir, {"--machine", "fast", "--start", "creditsPart"});
    ASSERT_TRUE(window.started());
    ASSERT_NE(window.next("live "), "") << window.errors();
    std::string storm = "xdotool mousemove 640 512 key --delay 0";
    const int kKeys = 20;
    for (int i = 0; i < kKeys; ++i)
        storm += i % 2 ? " Right" : " Left";
    ASSERT_EQ(window.onDisplay(storm), 0);
    ASSERT_NE(window.next("key seek "), "") << window.errors();
    window.press("q");
    ASSERT_NE(window.next("key quit "), "") << window.errors();
    EXPECT_EQ(window.wait(), 0) << window.errors();
    int seeks = 1, replaysReached = 0;
    for (const std::string& line : window.events().skipped()) {
        seeks += startsWith(line, "key seek ");
        replaysReached += startsWith(line, "live ");
    }
    EXPECT_EQ(seeks, kKeys);
    EXPECT_LE(replaysReached, 2);
    // Nothing after q: no further key, no replay's end.
    window.events().clearSkipped();
    EXPECT_EQ(window.next("live "), "");
}
