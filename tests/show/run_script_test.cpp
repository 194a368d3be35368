// ./run.sh as a new user meets it: typing the set-up's keys in a terminal without a display,
// a failing show, and a launch with a display but no terminal. The script is run on the
// program this build made (BMDEMO), from a copy in a scratch directory (its out/ lands there).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/processes.h"
#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;
using bmtest::TempDir;

struct Script {
    TempDir dir;
    bmtest::ChildLaunch launch;
    explicit Script(const std::vector<std::string>& args) {
        fs::copy_file(std::string(BM_SOURCE_DIR) + "/run.sh", dir.path() + "/run.sh");
        launch.argv = {"bash", dir.path() + "/run.sh"};
        launch.argv.insert(launch.argv.end(), args.begin(), args.end());
        launch.cwd = dir.path();
        launch.setEnv = {{"BMDEMO", BM_BMDEMO_PATH},
                         {"DISPLAY", ""},
                         {"WAYLAND_DISPLAY", ""},
                         {"SDL_AUDIODRIVER", "dummy"},
                         {"ASAN_OPTIONS", "detect_leaks=0"}};
    }
};

const char* const kPortQuestion = "GUS BaZe Addrezz";
const char* const kIrqQuestion = "GUS IRQ";
const char* const kWritten = "The show is in out/show.mp4";

bool canRecord() {
    return bmtest::haveProgram("ffmpeg") && bmtest::forgedDataPresent();
}

// Each key by itself, no Enter: the show goes on after the second, and the script ends with
// the show (no further key wanted), with its status.
TEST(RunScriptTest, InATerminalWithoutADisplayTheKeysAreReadOneByOne) {
    if (!canRecord())
        GTEST_SKIP() << "needs ffmpeg and the forged data set";
    Script script({"--end", "1"});
    bmtest::TerminalResult r =
        bmtest::runInTerminal(script.launch, {{kPortQuestion, "2"}, {kIrqQuestion, "5"}});
    EXPECT_TRUE(r.stepsDone) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("LeTZ Go"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Invalid entry"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(kWritten), std::string::npos) << r.output;
    EXPECT_GT(fs::file_size(script.dir.path() + "/out/show.mp4"), 0u);
}

TEST(RunScriptTest, AFailedShowIsItsStatusAndNamesNoVideo) {
    if (!canRecord())
        GTEST_SKIP() << "needs ffmpeg and the forged data set";
    Script script({"--end", "1"});
    bmtest::TerminalResult r = bmtest::runInTerminal(script.launch, {{kPortQuestion, "9"}});
    EXPECT_TRUE(r.stepsDone) << r.output;
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Invalid entry"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(kWritten), std::string::npos) << r.output;
}

// A desktop launcher: a display, no terminal. The set-up is answered for the user.
TEST(RunScriptTest, WithADisplayAndNoTerminalTheSetupIsAnswered) {
    if (!bmtest::haveProgram("Xvfb") || !bmtest::forgedDataPresent())
        GTEST_SKIP() << "needs Xvfb and the forged data set";
    bmtest::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    Script script({"--end", "1"});
    script.launch.setEnv.push_back({"DISPLAY", display.name()});
    script.launch.stdoutPath = script.dir.path() + "/out.txt";
    script.launch.stderrPath = script.dir.path() + "/err.txt";
    pid_t pid = bmtest::startChild(script.launch);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(bmtest::waitChild(pid), 0) << bmtest::readText(script.dir.path() + "/err.txt");
    std::string out = bmtest::readText(script.dir.path() + "/out.txt");
    EXPECT_EQ(out.find("Invalid entry"), std::string::npos) << out;
    EXPECT_NE(out.find("LeTZ Go"), std::string::npos) << out;
}

}  // namespace
