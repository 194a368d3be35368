// ./run.sh as a new user meets it: typing the set-up's keys in a terminal without a display,
// a failing show, and a launch with a display but no terminal; the options that play nothing,
// the video of an earlier run, and the port of --web. The script is run on the program this
// build made (BMDEMO) or on a stand-in that writes down its arguments, from a copy in a scratch
// directory (its out/ lands there).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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
        fs::copy(std::string(BM_SOURCE_DIR) + "/scripts", dir.path() + "/scripts",
                 fs::copy_options::recursive);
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

// A stand-in for bmdemo: it writes its arguments to args.txt, one a line, writes "new" into the
// file --record names when FAKE_RECORDS is set, and exits with FAKE_STATUS (0 unless set).
void installFakeBmdemo(Script& script) {
    const std::string fake = script.dir.path() + "/fake-bmdemo";
    script.dir.write("fake-bmdemo",
                     "#!/bin/sh\n"
                     ": >\"$(dirname \"$0\")/args.txt\"\n"
                     "previous=\n"
                     "for arg in \"$@\"; do\n"
                     "    printf '%s\\n' \"$arg\" >>\"$(dirname \"$0\")/args.txt\"\n"
                     "    if [ \"$previous\" = --record ] && [ -n \"${FAKE_RECORDS:-}\" ]; then\n"
                     "        printf new >\"$arg\"\n"
                     "    fi\n"
                     "    previous=$arg\n"
                     "done\n"
                     "exit \"${FAKE_STATUS:-0}\"\n");
    fs::permissions(fake, fs::perms::owner_all);
    for (auto& [name, value] : script.launch.setEnv) {
        if (name == "BMDEMO")
            value = fake;
    }
}

// Runs the script with or without a terminal; its status and everything it wrote.
bmtest::TerminalResult runScript(Script& script, bool terminal) {
    if (terminal)
        return bmtest::runInTerminal(script.launch, {});
    script.launch.stdoutPath = script.dir.path() + "/out.txt";
    script.launch.stderrPath = script.dir.path() + "/err.txt";
    bmtest::TerminalResult r;
    pid_t pid = bmtest::startChild(script.launch);
    if (pid > 0)
        r.status = bmtest::waitChild(pid);
    r.output =
        bmtest::readText(script.launch.stdoutPath) + bmtest::readText(script.launch.stderrPath);
    return r;
}

// The options that play nothing reach bmdemo as they were given, whatever the script would add
// around a show (the set-up's answer without a terminal, the headless render without a
// display), and a video of an earlier run stays where it is.
TEST(RunScriptTest, OptionsThatPlayNothingPassThroughUntouched) {
    const std::vector<std::vector<std::string>> cases = {
        {"--check"},      {"--check", "--data", "elsewhere", "--machine", "fast"},
        {"--help"},       {"-h"},
        {"--version"},    {"-V"},
        {"--list-parts"}, {"--machine", "pentium", "--list-parts"},
    };
    for (const std::vector<std::string>& args : cases) {
        for (const bool display : {false, true}) {
            for (const bool terminal : {false, true}) {
                SCOPED_TRACE(testing::PrintToString(args) + (display ? " with" : " without") +
                             " a display," + (terminal ? " in" : " without") + " a terminal");
                Script script(args);
                installFakeBmdemo(script);
                if (display)
                    script.launch.setEnv.push_back({"DISPLAY", ":99"});
                fs::create_directory(script.dir.path() + "/out");
                script.dir.write("out/show.mp4", "old");
                bmtest::TerminalResult r = runScript(script, terminal);
                EXPECT_EQ(r.status, 0) << r.output;
                EXPECT_EQ(bmtest::lines(bmtest::readText(script.dir.path() + "/args.txt")), args)
                    << r.output;
                EXPECT_EQ(r.output.find("No display"), std::string::npos) << r.output;
                EXPECT_EQ(bmtest::readText(script.dir.path() + "/out/show.mp4"), "old");
            }
        }
    }
}

// Without a display the render takes the place of out/show.mp4 only once it has written a video:
// a run that fails before (a bad option) leaves the last one as it was and names none.
TEST(RunScriptTest, TheLastVideoIsReplacedOnlyByANewOne) {
    struct Case {
        const char* records;
        const char* status;
        int expectedStatus;
        const char* video;
        const char* message;
    };
    const Case cases[] = {
        {"", "2", 2, "old", nullptr},
        {"1", "0", 0, "new", kWritten},
        {"1", "130", 130, "new", "The show up to where it stopped is in out/show.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("records '") + c.records + "', status " + c.status);
        Script script({"--start", "nPart"});
        installFakeBmdemo(script);
        script.launch.setEnv.push_back({"FAKE_RECORDS", c.records});
        script.launch.setEnv.push_back({"FAKE_STATUS", c.status});
        fs::create_directory(script.dir.path() + "/out");
        script.dir.write("out/show.mp4", "old");
        bmtest::TerminalResult r = runScript(script, false);
        EXPECT_EQ(r.status, c.expectedStatus) << r.output;
        EXPECT_EQ(bmtest::readText(script.dir.path() + "/out/show.mp4"), c.video);
        if (c.message)
            EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        else
            EXPECT_EQ(r.output.find("is in out/show.mp4"), std::string::npos) << r.output;
        // What bmdemo was asked: the headless render with the set-up answered, then the options.
        std::vector<std::string> args =
            bmtest::lines(bmtest::readText(script.dir.path() + "/args.txt"));
        ASSERT_GE(args.size(), 2u);
        EXPECT_EQ(args[0], "--headless");
        EXPECT_EQ(args[1], "--record");
        EXPECT_EQ(std::vector<std::string>(args.end() - 4, args.end()),
                  (std::vector<std::string>{"--setup", "25", "--start", "nPart"}));
        // Nothing of the render is left beside the video.
        std::vector<std::string> left;
        for (const fs::directory_entry& entry : fs::directory_iterator(script.dir.path() + "/out"))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, std::vector<std::string>{"show.mp4"});
    }
}

// Snapshots of a version that kept no list of them are moved aside whole, never deleted, so
// that bmdemo (which replaces only what it listed) can render into out/snapshots again; a folder
// bmdemo listed stays where it is, for bmdemo to replace.
TEST(RunScriptTest, SnapshotsWithoutTheirListAreMovedAsideWhole) {
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "listed" : "not listed");
        Script script({});
        installFakeBmdemo(script);
        script.launch.setEnv.push_back({"FAKE_RECORDS", "1"});
        script.launch.setEnv.push_back({"FAKE_STATUS", "0"});
        fs::create_directories(script.dir.path() + "/out/snapshots");
        script.dir.write("out/snapshots/contact-sheet.png", "old sheet");
        if (listed)
            script.dir.write("out/snapshots/.bmdemo-snapshots", "contact-sheet.png\n");
        bmtest::TerminalResult r = runScript(script, false);
        EXPECT_EQ(r.status, 0) << r.output;
        std::vector<std::string> folders;
        for (const fs::directory_entry& entry : fs::directory_iterator(script.dir.path() + "/out"))
            if (entry.is_directory())
                folders.push_back(entry.path().filename().string());
        if (listed) {
            EXPECT_EQ(folders, std::vector<std::string>{"snapshots"});
            EXPECT_EQ(bmtest::readText(script.dir.path() + "/out/snapshots/contact-sheet.png"),
                      "old sheet");
            continue;
        }
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_EQ(folders[0].rfind("snapshots.", 0), 0u) << folders[0];
        EXPECT_EQ(bmtest::readText(script.dir.path() + "/out/" + folders[0] + "/contact-sheet.png"),
                  "old sheet");
        EXPECT_NE(r.output.find("The earlier snapshots are now in out/" + folders[0]),
                  std::string::npos)
            << r.output;
    }
}

// ./run.sh --web PORT takes a whole number from 1 to 65535 and nothing else; anything else is
// one line and status 2, before anything is built or served (nothing is printed on standard
// output, where the address goes).
TEST(RunScriptTest, AWebPortThatIsNoPortIsOneLineAndStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"-d/"}, {"0"}, {"99999"}, {"65536"}, {"abc"}, {""}, {"80x"}, {" 80"}, {"8080", "8081"},
    };
    for (const std::vector<std::string>& port : cases) {
        SCOPED_TRACE(testing::PrintToString(port));
        std::vector<std::string> args = {"--web"};
        args.insert(args.end(), port.begin(), port.end());
        Script script(args);
        script.launch.stdoutPath = script.dir.path() + "/out.txt";
        script.launch.stderrPath = script.dir.path() + "/err.txt";
        pid_t pid = bmtest::startChild(script.launch);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(bmtest::waitChild(pid), 2);
        const std::string err = bmtest::readText(script.launch.stderrPath);
        EXPECT_EQ(bmtest::lines(err).size(), 1u) << err;
        EXPECT_EQ(err.rfind("bmdemo: ", 0), 0u) << err;
        EXPECT_EQ(bmtest::readText(script.launch.stdoutPath), "");
        EXPECT_FALSE(fs::exists(script.dir.path() + "/build-web"));
    }
}

}  // namespace
