// The program's outputs against everything that can go wrong around them: outputs that name data
// files or each other, a failing standard output, signals mid-run, a display that shows nothing,
// and the trace's exit event against the status the process really ends with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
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

// A child process with its standard streams in files (or standard output on a given
// descriptor), started from `cwd`, with some environment variables set ("" value: unset).
struct Child {
    pid_t pid = -1;
    std::string outPath, errPath;
};

struct Ended {
    bool exited = false;  // false: killed by a signal
    int status = -1;
    std::string out, err;
};

Child start(const std::string& program, const std::vector<std::string>& args,
            const std::string& cwd, const std::string& input, int stdoutFd = -1,
            const std::map<std::string, std::string>& env = {}) {
    Child child;
    const std::string in = cwd + "/.stdin";
    child.outPath = cwd + "/.stdout";
    child.errPath = cwd + "/.stderr";
    {
        std::FILE* f = std::fopen(in.c_str(), "wb");
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
    }
    bmtest::ChildLaunch launch;
    launch.argv = {program};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.cwd = cwd;
    launch.setEnv.assign(env.begin(), env.end());
    launch.stdinPath = in;
    launch.stdoutPath = child.outPath;
    launch.stdoutFd = stdoutFd;
    launch.stderrPath = child.errPath;
    child.pid = bmtest::startChild(launch);
    return child;
}

Ended finish(const Child& child) {
    int raw = 0;
    waitpid(child.pid, &raw, 0);
    Ended e;
    e.exited = WIFEXITED(raw);
    e.status = e.exited ? WEXITSTATUS(raw) : WTERMSIG(raw);
    e.out = bmtest::readText(child.outPath);
    e.err = bmtest::readText(child.errPath);
    return e;
}

Ended runIn(const std::string& cwd, const std::vector<std::string>& args,
            const std::string& input = "25", int stdoutFd = -1,
            const std::map<std::string, std::string>& env = {},
            const std::string& program = BM_BMDEMO_PATH) {
    return finish(start(program, args, cwd, input, stdoutFd, env));
}

// A data folder "D" made by code: a palette, a font and two pictures, and no module, so the show
// runs its set-up and ends at once with its load message, status 1.
void writeSmallDataSet(const TempDir& dir) {
    fs::create_directory(dir.path() + "/D");
    dir.write("D/bm1.pal", std::vector<uint8_t>(768, 7));
    dir.write("D/BM1.FNT", std::string("DGF\x01\x00\x00\x00\x01", 8));
    dir.write("D/sormi.dat", std::vector<uint8_t>(2000, 0x11));
    dir.write("D/warp.dat", std::vector<uint8_t>(3000, 0x22));
}

std::string lastLine(const std::string& path) {
    std::vector<std::string> all = lines(bmtest::readText(path));
    return all.empty() ? "" : all.back();
}

int exitEvents(const std::string& path) {
    int n = 0;
    for (const std::string& line : lines(bmtest::readText(path)))
        n += line.find("\"event\":\"exit\"") != std::string::npos;
    return n;
}

TEST(OutputSafety, AnOutputThatIsADataFileIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    writeSmallDataSet(dir);
    fs::create_directory(dir.path() + "/sub");
    // Each route to a data file, from the name as a file of the folder.
    const struct {
        const char* route;
        std::function<std::string(const std::string&)> path;
    } routes[] = {
        {"its own name", [](const std::string& name) { return "D/" + name; }},
        {"../", [](const std::string& name) { return "sub/../D/" + name; }},
        {"a symbolic link",
         [](const std::string& name) {
             fs::create_symlink("D/" + name, "sym-" + name);
             return "sym-" + name;
         }},
        {"a hard link",
         [](const std::string& name) {
             fs::create_hard_link("D/" + name, "hard-" + name);
             return "hard-" + name;
         }},
        // Not there yet, but the case-blind lookup would find it in place of the palette.
        {"another case", [](const std::string&) { return std::string("D/BM1.PAL"); }},
    };
    for (const char* option :
         {"--trace", "--audio", "--frame-log", "--frame-digest", "--record", "--snapshots"}) {
        for (const auto& route : routes) {
            for (const char* name : {"bm1.pal", "sormi.dat"}) {
                SCOPED_TRACE(std::string(option) + " by " + route.route + " to " + name);
                const std::vector<uint8_t> before = bmtest::readFile(dir.path() + "/D/" + name);
                const std::string path = route.path(name);
                Ended r = runIn(dir.path(), {"--headless", "--data", "D", option, path});
                EXPECT_TRUE(r.exited);
                EXPECT_EQ(r.status, 2);
                EXPECT_EQ(lines(r.err),
                          std::vector<std::string>{"bmdemo: " + std::string(option) + " '" + path +
                                                   "' is a data file of the show; it is never "
                                                   "overwritten"});
                EXPECT_EQ(r.out, "");  // refused before the show began
                EXPECT_EQ(bmtest::readFile(dir.path() + "/D/" + name), before);
                EXPECT_FALSE(fs::exists(dir.path() + "/D/BM1.PAL"));
                std::error_code ec;
                fs::remove(dir.path() + "/sym-" + name, ec);
                fs::remove(dir.path() + "/hard-" + name, ec);
            }
        }
    }
}

TEST(OutputSafety, TwoOutputsToOneFileAreRefused) {
    TempDir dir;
    writeSmallDataSet(dir);
    dir.write("E", std::string("keep"));
    fs::create_hard_link(dir.path() + "/E", dir.path() + "/H");
    fs::create_symlink("E", dir.path() + "/S");
    fs::create_directory(dir.path() + "/sub");
    const std::vector<std::string> cases[] = {
        {"--trace", "X", "--frame-log", "X"},
        {"--trace", "X", "--frame-log", "./X"},
        {"--audio", "a.wav", "--trace", "sub/../a.wav"},
        {"--record", "v.mp4", "--audio", "v.mp4"},
        {"--trace", "X", "--snapshots", "X"},
        {"--trace", "E", "--audio", "E"},
        {"--trace", "E", "--frame-log", "H"},
        {"--frame-log", "S", "--trace", "E"},
        {"--trace", "X", "--frame-digest", "X"},
        {"--frame-digest", "E", "--snapshots", "S"},
    };
    for (const std::vector<std::string>& outputs : cases) {
        std::vector<std::string> args = {"--headless", "--data", "D"};
        args.insert(args.end(), outputs.begin(), outputs.end());
        SCOPED_TRACE(outputs[1] + " and " + outputs[3]);
        Ended r = runIn(dir.path(), args);
        EXPECT_EQ(r.status, 2);
        std::vector<std::string> err = lines(r.err);
        ASSERT_EQ(err.size(), 1u) << r.err;
        EXPECT_NE(err[0].find("name the same file"), std::string::npos) << err[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(bmtest::readText(dir.path() + "/E"), "keep");
        for (const char* made : {"X", "a.wav", "v.mp4"})
            EXPECT_FALSE(fs::exists(dir.path() + "/" + made)) << made;
    }
}

// An output that is no regular file is refused before anything starts, with one line: a FIFO
// that a reader holds open is never opened (its reader would get the end of its input), and
// neither is a device.
TEST(OutputSafety, AnOutputThatIsNoRegularFileIsRefusedBeforeTheShow) {
    TempDir dir;
    writeSmallDataSet(dir);
    ASSERT_EQ(mkfifo((dir.path() + "/fifo.mp4").c_str(), 0600), 0);
    const int reader = open((dir.path() + "/fifo.mp4").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const struct {
        const char* option;
        const char* path;
        const char* kind;
    } cases[] = {
        {"--record", "fifo.mp4", "a FIFO"},
        {"--trace", "fifo.mp4", "a FIFO"},
        {"--audio", "fifo.mp4", "a FIFO"},
        {"--frame-log", "fifo.mp4", "a FIFO"},
        {"--frame-digest", "fifo.mp4", "a FIFO"},
        {"--trace", "/dev/null", "a character device"},
        {"--record", "/dev/null", "a character device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.path);
        Ended r = runIn(dir.path(), {"--headless", "--data", "D", c.option, c.path});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(lines(r.err),
                  std::vector<std::string>{
                      "bmdemo: " + std::string(c.option) + " '" + c.path + "' is " + c.kind +
                      "; outputs are written only to regular files" +
                      (std::string(c.option) == "--record" ? " (.mp4, .mkv or .webm)" : "")});
        EXPECT_EQ(r.out, "") << "the show ran";
    }
    close(reader);
}

// Standard output that cannot take the text: a full device, or a pipe whose reader has gone.
struct BadStdout {
    const char* what;
    const char* error;
    std::function<int()> open;  // a descriptor for the child's standard output
};

std::vector<BadStdout> badStdouts() {
    return {
        {"/dev/full", "No space left on device", [] { return ::open("/dev/full", O_WRONLY); }},
        {"a closed pipe", "Broken pipe",
         [] {
             int fds[2];
             if (pipe(fds) != 0)
                 return -1;
             close(fds[0]);
             return fds[1];
         }},
    };
}

TEST(OutputSafety, AFailingStandardOutputIsStatusTwoWithOneLine) {
    TempDir dir;
    writeSmallDataSet(dir);
    if (bmtest::forgedDataPresent())
        fs::copy_file(bmtest::forgedDataDir() + "/BM.DMF", dir.path() + "/BM.DMF");
    const struct {
        const char* program;
        std::vector<std::string> args;
        bool needsModule;
    } commands[] = {
        {BM_BMDEMO_PATH, {"--headless", "--data", "D"}, false},
        {BM_BMDEMO_PATH, {"--help"}, false},
        {BM_BMDEMO_PATH, {"--version"}, false},
        {BM_BMFORGE_PATH, {"--cue-sheet", "BM.DMF"}, true},
        {BM_BMFORGE_PATH, {"--help"}, false},
    };
    for (const auto& c : commands) {
        if (c.needsModule && !bmtest::forgedDataPresent())
            continue;
        for (const BadStdout& bad : badStdouts()) {
            SCOPED_TRACE(std::string(c.program) + " " + c.args[0] + " into " + bad.what);
            const int fd = bad.open();
            ASSERT_GE(fd, 0);
            Child child = start(c.program, c.args, dir.path(), "25", fd, {});
            close(fd);
            Ended r = finish(child);
            EXPECT_TRUE(r.exited) << "signal " << r.status;
            EXPECT_EQ(r.status, 2);
            const std::string name = fs::path(c.program).filename().string();
            EXPECT_EQ(lines(r.err),
                      std::vector<std::string>{name + ": standard output: " + bad.error});
        }
    }
}

// `args` run by a shell that first lowers the file size limit to `blocks` of 512 bytes and
// ignores SIGXFSZ: a write past it fails as a write to a full disk does.
std::vector<std::string> onAFullDisk(int blocks, const std::vector<std::string>& args) {
    std::vector<std::string> all = {
        "-c", "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + " && exec \"$@\"", "sh"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

TEST(OutputSafety, TheTraceRecordsTheStatusTheProcessExitsWith) {
    TempDir dir;
    writeSmallDataSet(dir);
    const struct {
        const char* way;
        std::vector<std::string> args;
        const char* keys;
        bool stdoutFull;
        int status;
    } cases[] = {
        {"the show's own failure", {}, "25", false, 1},
        {"a bad set-up key", {}, "9", false, 1},
        // The WAV's silence up to the show's end is more than a full disk takes; the trace not.
        {"an output that fails at its end", {"--audio", "a.wav"}, "25", false, 2},
        {"a failing standard output", {}, "25", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        std::vector<std::string> args = {BM_BMDEMO_PATH, "--headless", "--data", "D",
                                         "--trace",      "t.jsonl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const int fd = c.stdoutFull ? open("/dev/full", O_WRONLY) : -1;
        Ended r = runIn(dir.path(), onAFullDisk(2, args), c.keys, fd, {}, "/bin/sh");
        if (fd >= 0)
            close(fd);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(exitEvents(dir.path() + "/t.jsonl"), 1);
        EXPECT_NE(lastLine(dir.path() + "/t.jsonl")
                      .find(",\"event\":\"exit\",\"status\":" + std::to_string(c.status) + "}"),
                  std::string::npos)
            << lastLine(dir.path() + "/t.jsonl");
    }
}

// The PNG writers on a full disk: one line of ours (nothing of libpng's), and no picture left in
// part: the snapshots and their contact sheet whole or not there, the preview sheet's earlier
// file as it was.
TEST(OutputSafety, PngWritersOnAFullDiskSayOneLineAndLeaveNoPartOfAPicture) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    const struct {
        const char* what;
        std::vector<std::string> command;
        int status;
        std::string says;  // the start of the one line
    } cases[] = {
        {"snapshots",
         {BM_BMDEMO_PATH, "--headless", "--machine", "fast", "--setup", "25", "--end", "25",
          "--data", bmtest::forgedDataDir(), "--snapshots", "shots"},
         2,
         "bmdemo: "},
        {"a preview sheet",
         {BM_BMFORGE_PATH, "--preview", bmtest::forgedDataDir(), "sheet.png"},
         1,
         "bmforge: sheet.png: File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("sheet.png", std::string("an earlier sheet"));
        Ended r = runIn(dir.path(), onAFullDisk(60, c.command), "", -1, {}, "/bin/sh");
        EXPECT_EQ(r.status, c.status);
        const std::vector<std::string> said = lines(r.err);
        ASSERT_EQ(said.size(), 1u) << r.err;
        EXPECT_EQ(said[0].rfind(c.says, 0), 0u) << said[0];
        EXPECT_NE(said[0].find("File too large"), std::string::npos) << said[0];
        EXPECT_EQ(bmtest::readText(dir.path() + "/sheet.png"), "an earlier sheet");
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() != ".png" || name == "sheet.png")
                continue;
            names.push_back(name);
            std::vector<uint8_t> rgb;
            int width = 0, height = 0;
            EXPECT_TRUE(bmtest::readPng(entry.path().string(), &rgb, &width, &height))
                << name << " is not a whole picture";
        }
        if (std::string(c.what) == "snapshots") {
            EXPECT_FALSE(names.empty()) << "the first, small snapshot fits";
        }
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "sheet.png" || name == "shots" || name[0] == '.') << name;
            EXPECT_EQ(name.find(".bmdemo-"), std::string::npos) << name;
        }
    }
}

// Waits (up to minutes, never a fixed time) until `path` holds at least `bytes`.
bool waitForContent(const std::string& path, pid_t pid, uintmax_t bytes = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        if (fs::exists(path, ec) && fs::file_size(path, ec) >= bytes)
            return true;
        if (waitpid(pid, nullptr, WNOHANG) != 0)
            return false;  // ended (or lost) before it wrote anything
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a poll, not a wait
    }
    return false;
}

TEST(OutputSafety, HangupAndTerminateEndARunWithItsOutputsFinished) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGHUP, 129}, {SIGTERM, 143}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        TempDir dir;
        // The fast profile takes several seconds for the whole show: the signal comes early, once
        // the frame log (under its temporary name until the run ends) holds a frame.
        Child child = start(BM_BMDEMO_PATH,
                            {"--headless", "--machine", "fast", "--data", bmtest::forgedDataDir(),
                             "--trace", "t.jsonl", "--audio", "a.wav", "--frame-log", "f.log"},
                            dir.path(), "25");
        ASSERT_TRUE(waitForContent(dir.path() + "/.f.log.bmdemo-" + std::to_string(child.pid),
                                   child.pid, 8 + host::kFrameLogRecordBytes));
        kill(child.pid, c.signal);
        Ended r = finish(child);
        EXPECT_TRUE(r.exited) << "killed by signal " << r.status;
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(lastLine(dir.path() + "/t.jsonl")
                      .find(",\"event\":\"exit\",\"status\":" + std::to_string(c.status) + "}"),
                  std::string::npos);
        // The WAV's header gives the size of the sound that is there.
        const std::vector<uint8_t> wav = bmtest::readFile(dir.path() + "/a.wav");
        ASSERT_GT(wav.size(), 44u);
        const uint32_t dataBytes = uint32_t(wav[40]) | uint32_t(wav[41]) << 8 |
                                   uint32_t(wav[42]) << 16 | uint32_t(wav[43]) << 24;
        EXPECT_EQ(dataBytes, wav.size() - 44);
        host::FrameLogReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(dir.path() + "/f.log", &error)) << error;
        host::FrameRun run;
        while (reader.next(run)) {
        }
        EXPECT_EQ(reader.error(), "");
    }
}

TEST(OutputSafety, SnapshotsIntoAFolderThatCannotTakeThemIsOneLine) {
    TempDir dir;
    writeSmallDataSet(dir);
    dir.write("afile", std::string("x"));
    std::vector<std::string> targets = {"afile"};
    // The superuser may write into any folder; a read-only one then proves nothing.
    if (geteuid() != 0) {
        fs::create_directory(dir.path() + "/ro");
        chmod((dir.path() + "/ro").c_str(), 0555);
        targets.push_back("ro");
    }
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        Ended r = runIn(dir.path(), {"--headless", "--data", "D", "--snapshots", target});
        EXPECT_EQ(r.status, 2);
        std::vector<std::string> err = lines(r.err);
        ASSERT_EQ(err.size(), 1u) << r.err;
        EXPECT_NE(err[0].find(target + ": cannot"), std::string::npos) << err[0];
    }
}

// A child run to its end under the deadline (-1 in status when only the deadline ended it).
Ended runToEnd(bmtest::ChildLaunch launch, const std::string& dir) {
    launch.stdoutPath = dir + "/.stdout";
    launch.stderrPath = dir + "/.stderr";
    Ended e;
    e.status = bmtest::waitChild(bmtest::startChild(launch));
    e.exited = e.status >= 0 && e.status < 128;
    e.out = bmtest::readText(launch.stdoutPath);
    e.err = bmtest::readText(launch.stderrPath);
    return e;
}

// A copy of the program with a data folder "data" beside it (a module by name only: every run
// here is refused before the show), as an unpacked release holds them.
struct ProgramWithData {
    TempDir dir;
    std::string program = dir.path() + "/bmdemo";
    std::string data = dir.path() + "/data";
    ProgramWithData() {
        fs::copy_file(BM_BMDEMO_PATH, program);
        fs::permissions(program, fs::perms::owner_all);
        fs::create_directory(data);
        dir.write("data/BM.DMF", std::string("DDMF not a module"));
        dir.write("data/bm1.pal", std::vector<uint8_t>(768, 7));
        dir.write("data/clok1.dat", std::vector<uint8_t>(2000, 0x11));
        dir.write("data/warp.dat", std::vector<uint8_t>(3000, 0x22));
    }
    std::map<std::string, std::vector<uint8_t>> files() const {
        std::map<std::string, std::vector<uint8_t>> all;
        for (const auto& entry : fs::directory_iterator(data))
            all[entry.path().filename().string()] = bmtest::readFile(entry.path().string());
        return all;
    }
};

// The data folder found without --data is guarded as the one --data names: beside the program,
// and the current folder when it holds the set; for every output, a case twin included.
TEST(OutputSafety, TheDefaultDataFolderIsGuardedLikeANamedOne) {
    ProgramWithData release;
    const auto before = release.files();
    const struct {
        const char* found;
        std::string cwd;
        std::string prefix;  // from the current folder to the data folder
    } places[] = {
        {"beside the program", release.dir.path(), "data/"},
        {"in the current folder", release.data, ""},
    };
    for (const auto& place : places) {
        for (const char* option :
             {"--record", "--audio", "--frame-log", "--frame-digest", "--trace", "--snapshots"}) {
            // The module, a palette, and a name that only the case tells from warp.dat.
            for (const char* name : {"BM.DMF", "bm1.pal", "WARP.DAT"}) {
                SCOPED_TRACE(std::string(place.found) + ": " + option + " " + name);
                const std::string path = place.prefix + name;
                bmtest::ChildLaunch launch;
                launch.argv = {release.program, "--headless", "--setup", "25",
                               "--end",         "1",          option,    path};
                launch.cwd = place.cwd;
                Ended r = runToEnd(launch, release.dir.path());
                EXPECT_TRUE(r.exited);
                EXPECT_EQ(r.status, 2);
                EXPECT_EQ(lines(r.err),
                          std::vector<std::string>{"bmdemo: " + std::string(option) + " '" + path +
                                                   "' is a data file of the show; it is never "
                                                   "overwritten"});
                EXPECT_EQ(r.out, "");
                EXPECT_TRUE(release.files() == before) << "the data folder changed";
            }
        }
    }
}

// Started in a folder that was removed: relative outputs cannot be placed and are refused,
// never written into the data folder; absolute ones work.
TEST(OutputSafety, AStartFolderThatIsGoneRefusesRelativeOutputs) {
    ProgramWithData release;
    const auto before = release.files();
    const struct {
        std::vector<std::string> args;
        int status;
        std::string line;  // "" for a run that gets as far as the show
    } cases[] = {
        {{"--data", release.data, "--trace", "clok1.dat"},
         2,
         "bmdemo: --trace 'clok1.dat' cannot be resolved: the folder bmdemo was started in no "
         "longer exists (give an absolute path)"},
        {{"--data", release.data, "--audio", "BM.DMF"},
         2,
         "bmdemo: --audio 'BM.DMF' cannot be resolved: the folder bmdemo was started in no "
         "longer exists (give an absolute path)"},
        {{"--snapshots", "shots"},
         2,
         "bmdemo: --snapshots 'shots' cannot be resolved: the folder bmdemo was started in no "
         "longer exists (give an absolute path)"},
        {{"--frame-digest", "d.txt"},
         2,
         "bmdemo: --frame-digest 'd.txt' cannot be resolved: the folder bmdemo was started in no "
         "longer exists (give an absolute path)"},
        {{"--data", "data", "--trace", release.dir.path() + "/t.jsonl"},
         2,
         "bmdemo: cannot use the data directory 'data': the folder bmdemo was started in no "
         "longer exists"},
        // Without --data the set beside the program plays (and stops at its module, status 1).
        {{"--trace", release.dir.path() + "/t.jsonl"}, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        bmtest::ChildLaunch launch;
        launch.argv = {"/bin/sh",
                       "-c",
                       "mkdir gone && cd gone && rmdir ../gone && exec \"$@\"",
                       "sh",
                       release.program,
                       "--headless",
                       "--setup",
                       "25",
                       "--end",
                       "1"};
        launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
        launch.cwd = release.dir.path();
        Ended r = runToEnd(launch, release.dir.path());
        EXPECT_TRUE(r.exited) << r.status;
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.line.empty()) {
            EXPECT_EQ(lines(r.err), std::vector<std::string>{c.line});
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_NE(lastLine(release.dir.path() + "/t.jsonl").find("\"exit\",\"status\":1"),
                      std::string::npos);
        }
        EXPECT_TRUE(release.files() == before) << "the data folder changed";
        EXPECT_FALSE(fs::exists(release.dir.path() + "/gone"));
    }
}

// Snapshot folders that cannot be made or hold what is not the program's: one line, status 2,
// never a crash or a hang (a FIFO is never opened for writing).
TEST(OutputSafety, OddSnapshotFoldersAreOneLine) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    TempDir dir;
    fs::create_directory_symlink("loop", dir.path() + "/loop");
    const std::string longName(300, 'x');
    fs::create_directories(dir.path() + "/locked/in");
    for (const char* folder : {"fifo-sheet", "fifo-list", "fifo-first"})
        fs::create_directory(dir.path() + "/" + folder);
    ASSERT_EQ(mkfifo((dir.path() + "/fifo-sheet/contact-sheet.png").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir.path() + "/fifo-list/.bmdemo-snapshots").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir.path() + "/fifo-first/000-00-clockPart-begin.png").c_str(), 0644), 0);
    // An unsearchable folder stops everyone but the superuser: it runs the program as nobody.
    std::vector<std::string> asNobody;
    if (geteuid() == 0 && bmtest::haveProgram("setpriv"))
        asNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const bool canLock = geteuid() != 0 || !asNobody.empty();
    const struct {
        const char* what;
        std::string folder;
        std::string line;  // what the one line holds
        bool locked;
    } cases[] = {
        {"a loop of links", "loop", "loop: cannot create the snapshot directory (Too many levels",
         false},
        {"inside a loop of links", "loop/shots", "loop/shots: cannot create the snapshot directory",
         false},
        {"a name over 255 bytes", longName + "/shots",
         "cannot create the snapshot directory (File name too long)", false},
        {"under an unsearchable folder", "locked/in/shots",
         "locked/in/shots: cannot create the snapshot directory (Permission denied)", true},
        {"a FIFO as the contact sheet", "fifo-sheet",
         "fifo-sheet/contact-sheet.png was not made by a snapshot run of bmdemo", false},
        {"a FIFO as the list", "fifo-list",
         "fifo-list/.bmdemo-snapshots is not a list of snapshots that bmdemo wrote", false},
        {"a FIFO as the first snapshot", "fifo-first",
         "fifo-first/000-00-clockPart-begin.png is in the way", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.locked && !canLock)
            continue;
        bmtest::ChildLaunch launch;
        if (c.locked)
            launch.argv = asNobody;
        launch.argv.insert(launch.argv.end(),
                           {BM_BMDEMO_PATH, "--headless", "--setup", "25", "--end", "1", "--data",
                            bmtest::forgedDataDir(), "--snapshots", dir.path() + "/" + c.folder});
        launch.cwd = dir.path();
        chmod((dir.path() + "/locked").c_str(), c.locked ? 0 : 0755);
        Ended r = runToEnd(launch, dir.path());
        chmod((dir.path() + "/locked").c_str(), 0755);
        EXPECT_NE(r.status, -1) << "the run hung";
        EXPECT_TRUE(r.exited) << r.status;
        EXPECT_EQ(r.status, 2);
        std::vector<std::string> err = lines(r.err);
        EXPECT_EQ(err.size(), 1u) << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    }
    // The FIFOs are still there, as they were.
    for (const char* fifo : {"fifo-sheet/contact-sheet.png", "fifo-list/.bmdemo-snapshots",
                             "fifo-first/000-00-clockPart-begin.png"})
        EXPECT_TRUE(fs::is_fifo(dir.path() + "/" + fifo)) << fifo;
}

TEST(OutputSafety, ADisplayThatShowsNothingIsNoDisplay) {
    TempDir dir;
    writeSmallDataSet(dir);
    const std::map<std::string, std::string> environments[] = {
        {{"DISPLAY", ":0"}, {"SDL_VIDEODRIVER", "offscreen"}},
        {{"DISPLAY", ":0"}, {"SDL_VIDEODRIVER", "dummy"}},
        // A display name with no X server behind it (nor Wayland): SDL falls back to nothing.
        {{"DISPLAY", ":87"}, {"SDL_VIDEODRIVER", ""}, {"WAYLAND_DISPLAY", ""}},
    };
    // In sanitizer builds: the system's display and bus libraries that SDL loads keep some
    // memory until exit, which the leak checker would count against us.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck =
        std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0";
    for (std::map<std::string, std::string> env : environments) {
        SCOPED_TRACE(env.at("DISPLAY") + " " + env.at("SDL_VIDEODRIVER"));
        env["ASAN_OPTIONS"] = noLeakCheck;
        Ended r = runIn(dir.path(), {"--data", "D", "--trace", "t.jsonl"}, "25", -1, env);
        EXPECT_EQ(r.status, 2);
        // Libraries SDL probes may print lines of their own; the program says it once, last.
        std::vector<std::string> err = lines(r.err);
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back().rfind("bmdemo: no display", 0), 0u) << r.err;
        EXPECT_NE(err.back().find("--headless"), std::string::npos);
        EXPECT_EQ(r.out, "");  // the show never began
        EXPECT_FALSE(fs::exists(dir.path() + "/t.jsonl"));
    }
}

}  // namespace
