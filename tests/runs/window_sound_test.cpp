// The window without a sound device, under a virtual X server (Xvfb): one line of ours on
// standard error, none of the sound libraries' own, and the show's own words as it prints them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/processes.h"
#include "support/show_fixture.h"

namespace {

using bmtest::lines;
using bmtest::TempDir;

constexpr const char* kNoDevice = "bmdemo: sound device unavailable, playing silently";
constexpr const char* kShowsOwnWords = "DMF Player ERROR: sounddevice error";

struct SoundRun {
    int status = -1;
    std::vector<std::string> err;
    std::string out;
};

// A second of the show in a window, the sound driver and device as `env` says.
SoundRun runWindow(const TempDir& dir, const bmtest::VirtualDisplay& display,
                   const std::vector<std::pair<std::string, std::string>>& env) {
    bmtest::ChildLaunch launch;
    launch.argv = {BM_BMDEMO_PATH,          "--setup", "25", "--data",
                   bmtest::forgedDataDir(), "--end",   "1"};
    launch.setEnv = {{"DISPLAY", display.name()},
                     {"WAYLAND_DISPLAY", ""},
                     {"BMDEMO_DEBUG_AUDIO", ""},
                     {"AUDIODEV", ""},
                     // In sanitizer builds: the system's display libraries keep some memory
                     // until exit, which the leak checker would count against us.
                     {"ASAN_OPTIONS", "detect_leaks=0"}};
    launch.setEnv.insert(launch.setEnv.end(), env.begin(), env.end());
    launch.stdoutPath = dir.path() + "/out.txt";
    launch.stderrPath = dir.path() + "/err.txt";
    SoundRun run;
    const pid_t pid = bmtest::startChild(launch);
    if (pid <= 0)
        return run;
    run.status = bmtest::waitChild(pid);
    run.err = lines(bmtest::readText(dir.path() + "/err.txt"));
    run.out = bmtest::readText(dir.path() + "/out.txt");
    return run;
}

bool hasLineStarting(const std::vector<std::string>& all, const std::string& start) {
    for (const std::string& line : all) {
        if (line.rfind(start, 0) == 0)
            return true;
    }
    return false;
}

// ALSA with a device of that name nowhere: ALSA reports it on standard error ("ALSA lib ...
// Unknown PCM"), which shows only when asked for; the show goes on without sound either way.
TEST(WindowSound, WithoutADeviceOneLineSaysSoAndTheLibrariesKeepQuiet) {
    if (!bmtest::haveProgram("Xvfb") || !bmtest::forgedDataPresent())
        GTEST_SKIP() << "needs Xvfb and the forged data set";
    bmtest::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    TempDir dir;
    const std::pair<std::string, std::string> alsa = {"SDL_AUDIODRIVER", "alsa"};
    const std::pair<std::string, std::string> bogus = {"AUDIODEV", "bmdemo-no-such-device"};

    const SoundRun quiet = runWindow(dir, display, {alsa, bogus});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, std::vector<std::string>{kNoDevice});
    EXPECT_NE(quiet.out.find(kShowsOwnWords), std::string::npos) << quiet.out;

    // Asked for, the libraries' lines come through, and SDL's reason after ours.
    const SoundRun told = runWindow(dir, display, {alsa, bogus, {"BMDEMO_DEBUG_AUDIO", "1"}});
    EXPECT_EQ(told.status, 0);
    ASSERT_TRUE(hasLineStarting(told.err, kNoDevice)) << told.out;
    EXPECT_TRUE(hasLineStarting(told.err, "ALSA lib ")) << "ALSA said nothing to hide";
    EXPECT_GE(told.err.size(), 2u);
    EXPECT_NE(told.out.find(kShowsOwnWords), std::string::npos) << told.out;

    // A driver that opens: no line, and the show says nothing of a device.
    const SoundRun working = runWindow(dir, display, {{"SDL_AUDIODRIVER", "dummy"}});
    EXPECT_EQ(working.status, 0);
    EXPECT_FALSE(hasLineStarting(working.err, kNoDevice));
    EXPECT_EQ(working.out.find(kShowsOwnWords), std::string::npos) << working.out;
}

}  // namespace
