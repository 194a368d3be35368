// Headless runs of the program: version, help and bad options, host failures as status 2, the
// default data folder, a short audio file, a run's frame log, trace and snapshots, and Ctrl+C
// while recording.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/capture/frame_log.h"
#include "host/capture/video_recorder.h"
#include "host/capture/wav.h"
#include "host/options.h"
#include "support/processes.h"
#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;
using bmtest::lines;
using bmtest::TempDir;
using host::FrameRun;

TEST(ProgramTest, VersionHelpAndBadOptions) {
    bmtest::ProcessResult r = bmtest::runBmdemo({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("bmdemo ") + host::programVersion() + "\n");
    EXPECT_NE(std::string(host::programVersion()), "");
    r = bmtest::runBmdemo({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: bmdemo [--data DIR]", 0), 0u);
    // The help's usage fits a terminal of 80 columns (its lines up to the first blank one).
    for (const std::string& line : lines(r.out)) {
        if (line.empty())
            break;
        EXPECT_LE(line.size(), 80u) << line;
    }
    // A bad command line is one line that points to the help, not the whole usage again.
    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        {{"--headless", "--scale", "99"}, "--scale needs a whole number from 1 to 16, not '99'"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--headless", "--headless"}, "option --headless given twice"},
        {{"--record"}, "option --record needs a value (FILE)"},
    };
    for (const auto& [args, message] : bad) {
        r = bmtest::runBmdemo(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(lines(r.err),
                  std::vector<std::string>{"bmdemo: " + message + " (see bmdemo --help)"});
        EXPECT_TRUE(r.out.empty());
    }
}

// Without a terminal and without --setup the set-up meets the end of input before its two keys
// (or a first key it does not know): the show's own "Invalid entry" and status 1, then one line
// of ours naming --setup. An answered set-up says nothing of it.
TEST(ProgramTest, ASetupWithoutATerminalNamesSetup) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    const std::string hint =
        "bmdemo: the set-up reads two keys from standard input, which is no terminal: answer "
        "them with --setup 25 (port 220h, IRQ 5)";
    for (const char* input : {"", "9", "2"}) {
        SCOPED_TRACE(std::string("input '") + input + "'");
        bmtest::ProcessResult r =
            bmtest::runBmdemo({"--headless", "--data", bmtest::forgedDataDir()}, input);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("Invalid entry !"), std::string::npos) << r.out;
        EXPECT_EQ(lines(r.err), std::vector<std::string>{hint});
    }
    bmtest::ProcessResult answered =
        bmtest::runBmdemo({"--headless", "--data", bmtest::forgedDataDir(), "--end", "0.5"}, "25");
    EXPECT_EQ(answered.status, 0);
    EXPECT_EQ(answered.err, "");
    bmtest::ProcessResult given = bmtest::runBmdemo(
        {"--headless", "--data", bmtest::forgedDataDir(), "--setup", "95", "--end", "0.5"}, "");
    EXPECT_EQ(given.status, 1);
    EXPECT_EQ(given.err.find("--setup 25"), std::string::npos) << given.err;
}

TEST(ProgramTest, HostFailuresAreStatusTwoWithOneLine) {
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--headless", "--data", "no-such-dir"}, "cannot use the data directory 'no-such-dir'"},
        {{"--headless", "--frame-log", "no-such-dir/f.log"}, "no-such-dir/f.log"},
        {{"--headless", "--trace", "no-such-dir/t"}, "no-such-dir/t"},
        {{"--headless", "--frame-digest", "no-such-dir/d"}, "no-such-dir/d"},
        {{"--headless", "--audio", "no-such-dir/a.wav"}, "no-such-dir/a.wav"},
    };
    for (const auto& c : cases) {
        bmtest::ProcessResult r = bmtest::runBmdemo(c.args, "25", dir.path());
        EXPECT_EQ(r.status, 2) << c.message;
        std::vector<std::string> err = lines(r.err);
        ASSERT_EQ(err.size(), 1u) << r.err;
        EXPECT_NE(err[0].find(c.message), std::string::npos) << err[0];
    }
}

// A path or value with control characters in it (an escape sequence that would set the
// terminal's title) is written with '?' for each of them in every message that names it.
TEST(ProgramTest, ControlCharactersInPathsAreEscapedInMessages) {
    // Under a plain file, where nothing can be made (not even by root).
    TempDir dir;
    dir.write("plain", "");
    const std::string evil = dir.path() + "/plain/\x1b]0;pwned\x07";
    const std::string escaped = "/plain/?]0;pwned?";
    const std::vector<std::vector<std::string>> cases = {
        {"--headless", "--data", evil},
        {"--check", "--data", evil},
        {"--headless", "--frame-log", evil + "/f.log"},
        {"--headless", "--trace", evil + "/t.jsonl"},
        {"--headless", "--audio", evil + "/a.wav"},
        {"--headless", "--snapshots", evil + "/shots"},
        {"--headless", "--record", evil + "/v.mp4"},
        {"--headless", "--start", evil},
        {evil},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        bmtest::ProcessResult r = bmtest::runBmdemo(args);
        EXPECT_EQ(r.status, 2);
        std::vector<std::string> err = lines(r.err);
        ASSERT_FALSE(err.empty());
        EXPECT_NE(err[0].find(escaped), std::string::npos) << err[0];
        for (char c : r.err + r.out)
            EXPECT_TRUE(c == '\n' || ((unsigned char)c >= 0x20 && c != 0x7F)) << int(c);
    }
}

// A window asked for where no display answers: one line of ours, status 2, and nothing of the
// display libraries before it (without XDG_RUNTIME_DIR the Wayland library has its own).
TEST(ProgramTest, NoDisplayIsOneLineOfOurs) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    int unused = 900;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(unused)))
        ++unused;
    const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
        {{"DISPLAY", ":" + std::to_string(unused)}, {"WAYLAND_DISPLAY", ""}},
        {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-9"}},
    };
    for (const auto& environment : cases) {
        SCOPED_TRACE(testing::PrintToString(environment));
        TempDir dir;
        bmtest::ChildLaunch launch;
        launch.argv = {BM_BMDEMO_PATH, "--setup", "25", "--data", bmtest::forgedDataDir()};
        launch.setEnv = environment;
        launch.setEnv.push_back({"XDG_RUNTIME_DIR", ""});
        launch.setEnv.push_back({"SDL_VIDEODRIVER", ""});
        launch.setEnv.push_back({"SDL_AUDIODRIVER", "dummy"});
        // SDL's failed start keeps memory of the D-Bus library, which is not the program's.
        launch.setEnv.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
        launch.stderrPath = dir.path() + "/err";
        pid_t pid = bmtest::startChild(launch);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(bmtest::waitChild(pid), 2);
        const std::vector<std::string> err = lines(bmtest::readText(launch.stderrPath));
        ASSERT_EQ(err.size(), 1u) << testing::PrintToString(err);
        EXPECT_EQ(err[0].rfind("bmdemo: no display", 0), 0u) << err[0];
    }
}

TEST(ProgramTest, RecordingWithoutFfmpegOrWithAnUnknownFormatIsStatusTwo) {
    TempDir dir;
    const char* saved = std::getenv("PATH");
    std::string path = saved ? saved : "";
    setenv("PATH", "/nonexistent", 1);
    bmtest::ProcessResult noFfmpeg =
        bmtest::runBmdemo({"--headless", "--record", "show.mp4"}, "25", dir.path());
    setenv("PATH", path.c_str(), 1);
    bmtest::ProcessResult badFormat =
        bmtest::runBmdemo({"--headless", "--record", "show.avi"}, "25", dir.path());
    EXPECT_EQ(noFfmpeg.status, 2);
    EXPECT_EQ(lines(noFfmpeg.err),
              std::vector<std::string>{"bmdemo: --record needs the ffmpeg program, which was "
                                       "not found on PATH"});
    EXPECT_EQ(badFormat.status, 2);
    ASSERT_EQ(lines(badFormat.err).size(), 1u) << badFormat.err;
    EXPECT_NE(badFormat.err.find(".mp4, .mkv or .webm"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir.path()));  // no temporaries left behind
}

// Without --data: the current directory when it holds the data set, else <dir of bmdemo>/data,
// else <dir of bmdemo>/../share/bmdemo/data (an installed program), else a message naming all
// three, before the set-up asks anything.
TEST(ProgramTest, TheDefaultDataFolder) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    TempDir dir;
    const std::string bin = dir.path() + "/bin", here = dir.path() + "/here";
    const std::string installed = dir.path() + "/share/bmdemo/data";
    auto copyForgedSet = [](const std::string& to) {
        fs::create_directories(to);
        for (const auto& entry : fs::directory_iterator(bmtest::forgedDataDir()))
            fs::copy_file(entry.path(), to + "/" + entry.path().filename().string());
    };
    fs::create_directories(bin);
    fs::create_directories(here);
    fs::copy_file(BM_BMDEMO_PATH, bin + "/bmdemo");
    fs::permissions(bin + "/bmdemo", fs::perms::owner_all);
    auto run = [&](const std::vector<std::string>& args) {
        std::string command = bmtest::shellQuote(bin + "/bmdemo");
        for (const std::string& a : args)
            command += " " + bmtest::shellQuote(a);
        command = "cd " + bmtest::shellQuote(here) + " && " + command + " </dev/null >" +
                  bmtest::shellQuote(dir.path() + "/out") + " 2>" +
                  bmtest::shellQuote(dir.path() + "/err");
        int raw = std::system(command.c_str());
        bmtest::ProcessResult r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = bmtest::readText(dir.path() + "/out");
        r.err = bmtest::readText(dir.path() + "/err");
        return r;
    };
    const std::vector<std::string> args = {
        "--headless", "--setup", "25", "--end", "1", "--trace", dir.path() + "/t.jsonl"};
    // No folder holds it.
    bmtest::ProcessResult r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << "the set-up ran: " << r.out;
    std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_NE(err[0].find(fs::canonical(here).string()), std::string::npos) << err[0];
    EXPECT_NE(err[0].find(fs::canonical(bin).string() + "/data"), std::string::npos) << err[0];
    EXPECT_NE(err[0].find(fs::canonical(dir.path()).string() + "/share/bmdemo/data"),
              std::string::npos)
        << err[0];
    EXPECT_NE(err[0].find("--data"), std::string::npos) << err[0];

    // The installed set.
    copyForgedSet(installed);
    r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("LeTZ Go"), std::string::npos) << r.out;

    // A set beside the program comes before it (this one's module is damaged).
    fs::create_directories(bin + "/data");
    std::ofstream(bin + "/data/bm.dmf") << "not a module";
    r = run(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("ERROR loading DMF"), std::string::npos) << r.out;

    // A set in the current directory comes first of all.
    copyForgedSet(here);
    r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("LeTZ Go"), std::string::npos) << r.out;
}

// The README's promise: the WAV holds exactly --end seconds (from --start), silence before the
// music, also when the music has not begun by then (its first sample comes at 2.3 s).
TEST(ProgramTest, AShortAudioHoldsExactlyItsSeconds) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    TempDir dir;
    const struct {
        const char* start;  // "" for program start
        const char* end;
        size_t frames;
    } cases[] = {
        {"", "2", 96000}, {"", "0.25", 12000}, {"1", "2.3", 62400}, {"0:01.5", "2", 24000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " .. " + c.end);
        std::vector<std::string> args = {"--headless",
                                         "--setup",
                                         "25",
                                         "--data",
                                         bmtest::forgedDataDir(),
                                         "--end",
                                         c.end,
                                         "--audio",
                                         dir.path() + "/a.wav"};
        if (*c.start) {
            args.push_back("--start");
            args.push_back(c.start);
        }
        bmtest::ProcessResult r = bmtest::runBmdemo(args, "");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<uint8_t> bytes = bmtest::readFile(dir.path() + "/a.wav");
        ASSERT_EQ(bytes.size(), host::kWavHeaderBytes + c.frames * 4);
        uint8_t header[host::kWavHeaderBytes];
        host::wavHeader(header, uint32_t(c.frames * 4));
        EXPECT_EQ(0, std::memcmp(bytes.data(), header, sizeof header));
        EXPECT_TRUE(std::all_of(bytes.begin() + host::kWavHeaderBytes, bytes.end(),
                                [](uint8_t b) { return b == 0; }));
    }
}

TEST(ProgramTest, WithoutADisplayTheWindowCannotOpen) {
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    std::string wayland = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    bmtest::ProcessResult r = bmtest::runBmdemo({});
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    if (!wayland.empty())
        setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--headless"), std::string::npos);
}

TEST(ProgramTest, HeadlessRunWritesFrameLogTraceAndSnapshots) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    TempDir dir;
    bmtest::ProcessResult r = bmtest::runBmdemo(
        {"--headless", "--data", bmtest::forgedDataDir(), "--frame-log", dir.path() + "/f.log",
         "--trace", dir.path() + "/t.jsonl", "--snapshots", dir.path() + "/shots"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    std::vector<std::string> trace = lines(bmtest::readText(dir.path() + "/t.jsonl"));
    ASSERT_FALSE(trace.empty());
    EXPECT_NE(trace.back().find("\"event\":\"exit\",\"status\":0}"), std::string::npos);
    int partBegins = 0;
    for (const std::string& line : trace) {
        partBegins += line.find("\"phase\":\"begin\"") != std::string::npos &&
                      line.find("\"event\":\"part\"") != std::string::npos;
    }
    host::FrameLogReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(dir.path() + "/f.log", &error)) << error;
    FrameRun run;
    uint64_t records = 0;
    while (reader.next(run))
        ++records;
    EXPECT_TRUE(reader.error().empty()) << reader.error();
    EXPECT_GT(records, 0u);
    // A picture at the begin and the end of every part, one at every cue wait, more while a
    // part runs long without one, and the contact sheet.
    int waits = 0;
    for (const std::string& line : trace) {
        waits += line.find("\"event\":\"waitForSync\"") != std::string::npos &&
                 line.find("\"phase\":\"begin\"") != std::string::npos;
    }
    size_t pictures = 0;
    for (const auto& entry : fs::directory_iterator(dir.path() + "/shots")) {
        pictures += entry.path().extension() == ".png";
    }
    EXPECT_GT(pictures, size_t(2 * partBegins + waits + 1));
    // Named in show order: sorted by name, the part numbers never go down, nor the frames
    // within a part.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path() + "/shots")) {
        const std::string name = entry.path().filename().string();
        if (name != "contact-sheet.png" && name != ".bmdemo-snapshots")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    ASSERT_GT(names.size(), 30u);
    EXPECT_NE(names.front().find("-00-clockPart-begin.png"), std::string::npos) << names.front();
    EXPECT_NE(names.back().find("-creditsPart-end.png"), std::string::npos) << names.back();
    int lastPart = 0;
    long lastFrame = -1;
    for (const std::string& name : names) {
        int part = std::atoi(name.c_str() + name.find('-') + 1);
        EXPECT_GE(part, lastPart) << name;
        if (part != lastPart)
            lastFrame = -1;
        lastPart = part;
        if (size_t at = name.find("-frame"); at != std::string::npos) {
            long frame = std::atol(name.c_str() + at + 6);
            EXPECT_GT(frame, lastFrame) << name;
            lastFrame = frame;
        }
    }
    for (const char* name : {"-02-logoPart-cue2-221.png", "-02-logoPart-end.png"}) {
        EXPECT_EQ(
            std::count_if(names.begin(), names.end(),
                          [&](const std::string& n) { return n.find(name) != std::string::npos; }),
            1)
            << name;
    }
    EXPECT_TRUE(fs::exists(dir.path() + "/shots/contact-sheet.png"));
}

TEST(ProgramTest, AnOutputThatFailsDuringTheShowIsStatusTwo) {
    if (!bmtest::forgedDataPresent() || !fs::exists("/dev/full"))
        GTEST_SKIP() << "needs data, /dev/full";
    bmtest::ProcessResult r = bmtest::runBmdemo(
        {"--headless", "--data", bmtest::forgedDataDir(), "--frame-log", "/dev/full"});
    EXPECT_EQ(r.status, 2);
    std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_NE(err[0].find("/dev/full"), std::string::npos);
}

TEST(ProgramTest, AnUnwritableRecordingNamesTheUsersPath) {
    if (host::findProgram("ffmpeg").empty())
        GTEST_SKIP() << "needs ffmpeg";
    TempDir dir;
    const std::string missing = dir.path() + "/no such folder/show.mp4";
    bmtest::ProcessResult r = bmtest::runBmdemo({"--headless", "--record", missing});
    EXPECT_EQ(r.status, 2);
    std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_EQ(err[0].rfind("bmdemo: " + missing + ": ", 0), 0u) << err[0];
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Ctrl+C in a terminal signals the whole foreground process group. The program is started as
// a job of its own here and the group is signalled once ffmpeg has begun writing the file:
// the file must be finished and playable, and the status 130.
TEST(ProgramTest, CtrlCWhileRecordingFinishesAPlayableFile) {
    if (host::findProgram("ffmpeg").empty() || !bmtest::forgedDataPresent())
        GTEST_SKIP() << "needs ffmpeg and the forged data";
    TempDir dir;
    const std::string video = dir.path() + "/cut short.mp4";
    dir.write("stdin", std::string("25"));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setpgid(0, 0);
        int in = open((dir.path() + "/stdin").c_str(), O_RDONLY);
        int err = open((dir.path() + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int out = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::string data = bmtest::forgedDataDir();
        execl(BM_BMDEMO_PATH, "bmdemo", "--headless", "--machine", "486", "--data", data.c_str(),
              "--record", video.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    setpgid(child, child);  // whichever of the two runs first, the group exists
    // Wait for the encoder's first output (it holds back a few dozen frames before that), in the
    // file it writes until the recording takes its name.
    const std::string recording = dir.path() + "/.cut short.mp4.bmdemo-" + std::to_string(child);
    int status = 0;
    bool exited = false;
    for (;;) {
        std::error_code ec;
        if (fs::file_size(recording, ec) > 4096 && !ec)
            break;
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            exited = true;
            break;
        }
        usleep(2000);
    }
    ASSERT_FALSE(exited) << bmtest::readText(dir.path() + "/stderr");
    ASSERT_EQ(kill(-child, SIGINT), 0);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::string err = bmtest::readText(dir.path() + "/stderr");
    EXPECT_NE(("\n" + err).find("\nbmdemo: recording stopped at show time"), std::string::npos)
        << err;
    EXPECT_NE(err.find(video), std::string::npos) << err;
    // The file decodes to its end with no error, with pictures and sound in it.
    const std::string probe =
        "ffprobe -v error -count_frames -show_entries "
        "stream=codec_type,nb_read_frames -of csv=p=0 " +
        bmtest::shellQuote(video) + " 2>&1";
    int probed = -1;
    const std::string report = bmtest::commandOutput(probe, &probed);
    EXPECT_EQ(probed, 0) << report;
    // An .mp4's chapters are a text track of their own (a "data" stream to ffprobe).
    std::vector<std::string> streams;
    for (const std::string& line : lines(report)) {
        if (line.rfind("data,", 0) != 0)
            streams.push_back(line);
    }
    ASSERT_EQ(streams.size(), 2u) << report;
    EXPECT_EQ(streams[0].rfind("video,", 0), 0u) << report;
    EXPECT_EQ(streams[1].rfind("audio,", 0), 0u) << report;
    EXPECT_GT(std::stol(streams[0].substr(6)), 0) << report;
    // Only the user's file and our own captured streams are left.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"cut short.mp4", "stderr", "stdin"}));
}

}  // namespace
