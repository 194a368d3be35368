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
// What the script says once it wrote the show's video (the folder's full path before it).
const char* const kWritten = "/out/show.mp4";
const char* const kVideoIsIn = "The show is in ";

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
    EXPECT_NE(r.output.find(kVideoIsIn + script.dir.path() + kWritten), std::string::npos)
        << r.output;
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
    EXPECT_EQ(r.output.find(kVideoIsIn), std::string::npos) << r.output;
    // The key came from a terminal: no hint to answer with --setup.
    EXPECT_EQ(r.output.find("--setup 25"), std::string::npos) << r.output;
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

// A stand-in for bmdemo: it writes its arguments to args.txt, one a line, and the folder it was
// started in to cwd.txt, writes "new" into the file --record names (--record FILE or
// --record=FILE) when FAKE_RECORDS is set, and exits with FAKE_STATUS (0 unless set).
void installFakeBmdemo(Script& script) {
    const std::string fake = script.dir.path() + "/fake-bmdemo";
    script.dir.write("fake-bmdemo",
                     "#!/bin/sh\n"
                     ": >\"$(dirname \"$0\")/args.txt\"\n"
                     "pwd >\"$(dirname \"$0\")/cwd.txt\"\n"
                     "previous=\n"
                     "for arg in \"$@\"; do\n"
                     "    printf '%s\\n' \"$arg\" >>\"$(dirname \"$0\")/args.txt\"\n"
                     "    if [ \"$previous\" = --record ] && [ -n \"${FAKE_RECORDS:-}\" ]; then\n"
                     "        printf new >\"$arg\"\n"
                     "    fi\n"
                     "    case $arg in --record=*) [ -n \"${FAKE_RECORDS:-}\" ] &&\n"
                     "        printf new >\"${arg#--record=}\" ;; esac\n"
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
        {"1", "0", 0, "new", "The show is in "},
        {"1", "130", 130, "new", "The show up to where it stopped is in "},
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
            EXPECT_NE(r.output.find(c.message + script.dir.path() + kWritten), std::string::npos)
                << r.output;
        else
            EXPECT_EQ(r.output.find(" is in "), std::string::npos) << r.output;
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

// How often bmdemo was given an option, as --name VALUE or --name=VALUE.
int timesGiven(const std::vector<std::string>& args, const std::string& name) {
    return int(std::count_if(args.begin(), args.end(), [&](const std::string& arg) {
        return arg == name || arg.rfind(name + "=", 0) == 0;
    }));
}

// Without a display the script adds the headless render's options; one the caller gives takes
// the place of the script's (bmdemo refuses an option given twice), and a video of the caller's
// own leaves the script's out/show.mp4 as it was and is not named as the show's.
TEST(RunScriptTest, TheCallersOutputsTakeThePlaceOfTheScriptsOwn) {
    struct Case {
        std::vector<std::string> args;
        const char* callersVideo;  // the file the caller's --record names, or nullptr
    };
    const Case cases[] = {
        {{"--record", "mine.mp4", "--end", "2"}, "mine.mp4"},
        {{"--end", "2", "--record=mine.mkv"}, "mine.mkv"},
        {{"--headless", "--end", "2"}, nullptr},
        {{"--snapshots", "shots"}, nullptr},
        {{"--trace=t.jsonl"}, nullptr},
        {{"--trace", "t.jsonl", "--headless", "--snapshots=shots", "--record", "c.webm"}, "c.webm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Script script(c.args);
        installFakeBmdemo(script);
        script.launch.setEnv.push_back({"FAKE_RECORDS", "1"});
        fs::create_directory(script.dir.path() + "/out");
        script.dir.write("out/show.mp4", "old");
        bmtest::TerminalResult r = runScript(script, false);
        EXPECT_EQ(r.status, 0) << r.output;
        const std::vector<std::string> args =
            bmtest::lines(bmtest::readText(script.dir.path() + "/args.txt"));
        for (const char* name : {"--headless", "--record", "--snapshots", "--trace", "--setup"})
            EXPECT_EQ(timesGiven(args, name), 1) << name << " in " << testing::PrintToString(args);
        // The caller's options reach bmdemo as given, after the script's own.
        ASSERT_GE(args.size(), c.args.size());
        EXPECT_EQ(std::vector<std::string>(args.end() - c.args.size(), args.end()), c.args);
        if (c.callersVideo) {
            EXPECT_EQ(bmtest::readText(script.dir.path() + "/" + c.callersVideo), "new");
            EXPECT_EQ(bmtest::readText(script.dir.path() + "/out/show.mp4"), "old");
            EXPECT_EQ(r.output.find(kVideoIsIn), std::string::npos) << r.output;
        } else {
            EXPECT_EQ(bmtest::readText(script.dir.path() + "/out/show.mp4"), "new");
            EXPECT_NE(r.output.find(kVideoIsIn + script.dir.path() + kWritten), std::string::npos)
                << r.output;
        }
    }
}

// The same with the program itself: a recording of the caller's own is made, in one run.
TEST(RunScriptTest, TheCallersOwnRecordingIsMade) {
    if (!canRecord())
        GTEST_SKIP() << "needs ffmpeg and the forged data set";
    Script script({"--record", "mine.mp4", "--video-size", "320x200", "--end", "1"});
    bmtest::TerminalResult r = runScript(script, false);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_GT(fs::file_size(script.dir.path() + "/mine.mp4"), 0u) << r.output;
    EXPECT_FALSE(fs::exists(script.dir.path() + "/out/show.mp4"));
}

// Started from another folder, the script runs bmdemo there: a relative output lands in the
// caller's folder, never beside the script, and the script names its own outputs by their
// full path.
TEST(RunScriptTest, RelativePathsAreTheCallersFolders) {
    for (const bool ownVideo : {false, true}) {
        SCOPED_TRACE(ownVideo ? "the caller's video" : "the script's video");
        Script script(ownVideo ? std::vector<std::string>{"--record", "clip.mp4"}
                               : std::vector<std::string>{});
        installFakeBmdemo(script);
        script.launch.setEnv.push_back({"FAKE_RECORDS", "1"});
        TempDir caller;
        script.launch.cwd = caller.path();
        bmtest::TerminalResult r = runScript(script, false);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(bmtest::readText(script.dir.path() + "/cwd.txt"),
                  fs::canonical(caller.path()).string() + "\n");
        EXPECT_FALSE(fs::exists(script.dir.path() + "/clip.mp4"));
        if (ownVideo) {
            EXPECT_EQ(bmtest::readText(caller.path() + "/clip.mp4"), "new");
        } else {
            EXPECT_EQ(bmtest::readText(script.dir.path() + "/out/show.mp4"), "new");
            EXPECT_NE(r.output.find(kVideoIsIn + script.dir.path() + kWritten), std::string::npos)
                << r.output;
        }
        // Every path the script gives bmdemo is a full one.
        const std::vector<std::string> args =
            bmtest::lines(bmtest::readText(script.dir.path() + "/args.txt"));
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            const bool scripts = args[i] == "--snapshots" || args[i] == "--trace" ||
                                 (args[i] == "--record" && !ownVideo);
            if (scripts) {
                EXPECT_EQ(args[i + 1].rfind(script.dir.path() + "/out/", 0), 0u) << args[i + 1];
            }
        }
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
        EXPECT_NE(r.output.find("The earlier snapshots are now in " + script.dir.path() + "/out/" +
                                folders[0]),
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
