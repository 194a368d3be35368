// The window host under a virtual X server (xvfb-run): the show's picture on screen at 4:3,
// Ctrl+C and closing the window; and a recorded video read back with ffprobe and ffmpeg.
// Each test skips itself when the programs it needs are missing.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/frame_log.h"
#include "host/scanout.h"
#include "host/video_recorder.h"
#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;
using bmtest::shellQuote;
using bmtest::TempDir;

// A program counts as present when the host's own lookup returns a non-empty path. The tests use
// this to skip, not fail, on a machine that lacks a tool.
bool haveProgram(const char* name) {
    return !host::findProgram(name).empty();
}

// std::system returns a wait status, not an exit code, so it has to be unpacked: a command that
// exits with 3 gives 3, and one ended by a signal gives -1. The callers below ignore the result
// and judge a command by the files it leaves behind.
int run(const std::string& command) {
    int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Mean absolute difference per channel between a run's picture and `rgb` sampled at the
// centres of a 320 x 200 grid laid over the rectangle (left, top, w, h) of a width-wide image.
double pictureDifference(const platform::FrameRun& run, const std::vector<uint8_t>& rgb, int width,
                         int left, int top, int w, int h) {
    // The logged run holds palette indices (vram) and a palette (dac). They are turned into RGB
    // bytes first, so that both sides compare as three bytes a pixel.
    std::vector<uint8_t> frame(host::kFrameRgbBytes);
    host::scanOutRgb(run.vram.data(), run.dac.data(), frame.data());
    double sum = 0;
    for (int y = 0; y < 200; ++y) {
        // The half step picks the middle of each enlarged pixel, away from edges blurred by
        // scaling. With h = 720, row 0 reads 1.8, cut to 1, and row 199 reads 718.2, cut to 718,
        // so the sample stays inside the rectangle.
        int sy = top + int((y + 0.5) * h / 200.0);
        for (int x = 0; x < 320; ++x) {
            int sx = left + int((x + 0.5) * w / 320.0);
            const uint8_t* a = &frame[(size_t(y) * 320 + size_t(x)) * 3];
            const uint8_t* b = &rgb[(size_t(sy) * size_t(width) + size_t(sx)) * 3];
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(a[c]) - int(b[c]));
        }
    }
    // The result is on the 0 to 255 scale of one channel: 0 for identical pictures, 255 for black
    // against white.
    return sum / (320.0 * 200.0 * 3.0);
}

// EXPECT is used because ASSERT cannot return from a function that has a value. After a failed
// read the caller still gets a vector, so each caller checks its size before using it.
std::vector<platform::FrameRun> readRuns(const std::string& path) {
    std::vector<platform::FrameRun> runs;
    std::string error;
    EXPECT_TRUE(host::readFrameLog(path, &runs, &error)) << error;
    return runs;
}

// Starts bmdemo in a window under Xvfb, waits `seconds`, runs `action` (a shell command; $PID
// is bmdemo's process), and records bmdemo's exit status in DIR/status.
void runInWindow(const TempDir& dir, double seconds, const std::string& action) {
    const std::string d = dir.path();
    std::ofstream script(d + "/run.sh");
    // In a background pipeline $! is the process of the last command, here bmdemo and not printf,
    // so both the action's kill and the final wait reach the right process. The wait has no time
    // limit: if the action does not end bmdemo, the script goes on until bmdemo ends by itself.
    script << "cd " << shellQuote(d)
           << "\n"
           // In sanitizer builds: the system's display and bus libraries keep some memory
           // until exit, which the leak checker would count against us.
           << "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"\n"
           << "printf 25 | " << shellQuote(BM_BMDEMO_PATH) << " --data "
           << shellQuote(bmtest::forgedDataDir()) << " --frame-log " << shellQuote(d + "/f.log")
           << " --trace " << shellQuote(d + "/t.jsonl") << " >" << shellQuote(d + "/out.txt")
           << " 2>" << shellQuote(d + "/err.txt") << " &\n"
           << "PID=$!\n"
           << "sleep " << seconds << "\n"
           << action << "\n"
           << "wait $PID\n"
           << "echo $? >" << shellQuote(d + "/status") << "\n";
    // Closing flushes the script to disk; without it sh could read an empty or cut-off file.
    script.close();
    // The -a option picks a free display number, so runs side by side do not collide. The action
    // runs in the same script as bmdemo and therefore inherits the same DISPLAY.
    run("xvfb-run -a -s '-screen 0 1280x1024x24' sh " + shellQuote(d + "/run.sh") +
        " >/dev/null 2>&1");
}

TEST(WindowTest, ShowsThePictureAtFourThreeAndEndsOnCtrlC) {
    if (!haveProgram("xvfb-run") || !haveProgram("import"))
        GTEST_SKIP() << "needs xvfb-run, import";
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    TempDir dir;
    // The screenshot must come before the signal, since the window is gone once bmdemo has ended.
    runInWindow(dir, 4.0,
                "import -window root " + shellQuote(dir.path() + "/shot.png") + "; kill -INT $PID");
    // 130 is 128 + 2, the shell's convention for SIGINT; the newline comes from echo.
    ASSERT_EQ(bmtest::readText(dir.path() + "/status"), "130\n")
        << bmtest::readText(dir.path() + "/err.txt");
    // A shell also reports 130 for a process killed outright by SIGINT. The exit event in the
    // trace shows that bmdemo handled the signal and ended in its own way.
    EXPECT_NE(bmtest::readText(dir.path() + "/t.jsonl").find("\"event\":\"exit\",\"status\":130"),
              std::string::npos);

    std::vector<uint8_t> shot;
    int width = 0, height = 0;
    ASSERT_TRUE(bmtest::readPng(dir.path() + "/shot.png", &shot, &width, &height));
    // The picture: the bounding box of everything that is not black.
    int left = width, right = -1, top = height, bottom = -1;
    // The bounds start inside out, so the first lit pixel sets all four. On an entirely black
    // screen right stays -1, below left, and the assertion after the loop stops the test before a
    // size is computed.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &shot[(size_t(y) * size_t(width) + size_t(x)) * 3];
            if (p[0] > 8 || p[1] > 8 || p[2] > 8) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(right, left) << "nothing on screen";
    // Both bounds are inclusive, hence the + 1: columns 0 to 1279 are 1280 wide.
    const int w = right - left + 1, h = bottom - top + 1;
    EXPECT_GE(w, 320);
    // 1280 x 960 passes with 1.333, while a picture stretched over the whole 1280 x 1024 screen
    // gives 1.25 and fails.
    EXPECT_NEAR(double(w) / double(h), 4.0 / 3.0, 0.01) << w << " x " << h;

    // It is one of the frames the show displayed by then.
    std::vector<platform::FrameRun> runs = readRuns(dir.path() + "/f.log");
    ASSERT_FALSE(runs.empty());
    double best = 1e9;
    for (const platform::FrameRun& r : runs) {
        // The moment of the screenshot is not known to the frame, so every logged run is tried and
        // the closest one counts.
        best = std::min(best, pictureDifference(r, shot, width, left, top, w, h));
    }
    EXPECT_LT(best, 4.0);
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
    if x.XFetchName(d, w, ctypes.byref(name)) and name.value == b"bmdemo":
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
    if (!haveProgram("xvfb-run") || !haveProgram("python3"))
        GTEST_SKIP() << "needs xvfb-run, python3";
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    TempDir dir;
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // python3 reads it.
    std::ofstream(dir.path() + "/close.py") << kCloseWindowScript;
    // The script's exit code goes to its own file: 0 when a request was sent, 1 when no window had
    // the name, 2 when the display could not be opened. This tells a request that was never sent
    // from one that bmdemo did not obey.
    runInWindow(dir, 3.0,
                "python3 " + shellQuote(dir.path() + "/close.py") + "; echo $? >" +
                    shellQuote(dir.path() + "/sent"));
    ASSERT_EQ(bmtest::readText(dir.path() + "/sent"), "0\n") << "no window named bmdemo was found";
    EXPECT_EQ(bmtest::readText(dir.path() + "/status"), "0\n")
        << bmtest::readText(dir.path() + "/err.txt");
    std::string trace = bmtest::readText(dir.path() + "/t.jsonl");
    EXPECT_NE(trace.find("\"event\":\"exit\",\"status\":0"), std::string::npos);
    // It ended early, in the middle of the show, not after it.
    EXPECT_EQ(trace.find("creditsPart"), std::string::npos);
}

// Returns one name=value line per requested entry of the selected stream, such as "width=960". If
// ffprobe fails the text lacks them, and the callers' searches fail.
std::string probe(const std::string& file, const std::string& stream, const std::string& entries) {
    TempDir scratch;
    std::string out = scratch.path() + "/probe";
    run("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entries +
        " -of default=noprint_wrappers=1 " + shellQuote(file) + " >" + shellQuote(out));
    return bmtest::readText(out);
}

TEST(RecordTest, VideoHasTheFrameRateTheSoundAndTheFramesOfTheShow) {
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
        GTEST_SKIP() << "needs ffmpeg, ffprobe";
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    TempDir dir;
    const std::string video = dir.path() + "/show.mp4", log = dir.path() + "/f.log";
    bmtest::ProcessResult r = bmtest::runBmdemo(
        {"--headless", "--data", bmtest::forgedDataDir(), "--record", video, "--frame-log", log});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(video + ".part-video.mkv"));
    EXPECT_FALSE(fs::exists(video + ".part-audio.wav"));

    std::string v = probe(video, "v:0", "codec_name,width,height,r_frame_rate");
    EXPECT_NE(v.find("codec_name=h264"), std::string::npos) << v;
    EXPECT_NE(v.find("width=960"), std::string::npos) << v;
    EXPECT_NE(v.find("height=720"), std::string::npos) << v;
    // ffprobe gives the rate as a fraction, so both numbers must be read before dividing. The
    // tolerance of 0.01 is narrow enough to reject a plain 70 frames a second.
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
    std::vector<platform::FrameRun> runs = readRuns(log);
    // Two runs are the least that can supply both a matching picture and a different one.
    ASSERT_GE(runs.size(), 2u);
    const platform::FrameRun* held = nullptr;
    for (const platform::FrameRun& run : runs) {
        bool lit = false;
        // Looking at every 97th of the 64000 pixels is enough to find a lit one. As 97 shares no
        // factor with the row length of 320, the samples move across the columns instead of
        // staying in a few.
        for (size_t i = 0; i < 64000 && !lit; i += 97) {
            const uint8_t* c = &run.dac[size_t(run.vram[i]) * 3];
            lit = c[0] + c[1] + c[2] > 20;
        }
        // The strict comparison keeps the earliest of runs held equally long. The pointer refers
        // into runs, which must not change while it is in use.
        if (lit && (!held || run.count > held->count))
            held = &run;
    }
    ASSERT_NE(held, nullptr);
    // A run that starts at frame 100 and lasts 41 frames gives frame 120, as far as possible from
    // the pictures before and after it.
    const uint64_t n = held->number + held->count / 2;
    const std::string raw = dir.path() + "/frame.raw";
    // The backslash keeps the comma inside the select expression; ffmpeg would otherwise take it
    // as the start of another filter.
    run("ffmpeg -v error -i " + shellQuote(video) + " -vf 'select=eq(n\\," + std::to_string(n) +
        ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -y " + shellQuote(raw));
    std::string decoded = bmtest::readText(raw);
    // A frame number past the end of the video leaves no full picture here. Stopping now keeps
    // pictureDifference from reading beyond the buffer.
    ASSERT_EQ(decoded.size(), size_t(host::kVideoWidth) * host::kVideoHeight * 3);
    std::vector<uint8_t> picture(decoded.begin(), decoded.end());
    double matched = pictureDifference(*held, picture, host::kVideoWidth, 0, 0, host::kVideoWidth,
                                       host::kVideoHeight);
    EXPECT_LT(matched, 4.0) << "frame " << n;
    // Only vram is compared: the first run serves unless it holds the same pixels as the chosen
    // one, and then the last run is taken.
    const platform::FrameRun& other = runs.front().vram != held->vram ? runs.front() : runs.back();
    // This is the counter-check: without it, a comparison that gave a low difference for any two
    // pictures would pass the test above.
    EXPECT_GT(pictureDifference(other, picture, host::kVideoWidth, 0, 0, host::kVideoWidth,
                                host::kVideoHeight),
              matched + 8.0);
}

}  // namespace
