// The guard on output paths: no output is a data file of the folder played, by any route to it,
// and no two outputs are one file.
#include "host/output_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/options.h"
#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;
using bmtest::TempDir;

// Every output option, as the field of the options that holds it.
struct OutputOption {
    const char* name;
    std::string host::Options::*field;
};

const OutputOption kOutputs[] = {
    {"--record", &host::Options::record},      {"--audio", &host::Options::audio},
    {"--frame-log", &host::Options::frameLog}, {"--frame-digest", &host::Options::frameDigest},
    {"--trace", &host::Options::trace},        {"--snapshots", &host::Options::snapshots},
};

// A data folder "D" made by code (the module's bytes do not matter here), a folder beside it, a
// link to D and a plain file with a hard link and a symbolic link to it.
class OutputPathsTest : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory("D");
        dir.write("D/BM.DMF", std::string("DDMF"));
        dir.write("D/bm1.pal", std::vector<uint8_t>(768, 7));
        dir.write("D/BM1.FNT", std::string("DGF\x01", 4));
        dir.write("D/sormi.dat", std::vector<uint8_t>(2000, 0x11));
        dir.write("D/warp.dat", std::vector<uint8_t>(3000, 0x22));
        dir.write("D/notes.txt", std::string("mine"));
        fs::create_directory("sub");
        fs::create_directory("elsewhere");
        fs::create_directory_symlink("D", "Dlink");
        fs::create_symlink("D/sormi.dat", "sym");
        fs::create_hard_link("D/sormi.dat", "hard");
        dir.write("E", std::string("keep"));
        fs::create_hard_link("E", "H");
        fs::create_symlink("E", "S");
    }
    // The options of a run that plays D (its absolute path, as the host resolves it).
    host::Options playingD() const {
        host::Options o;
        o.dataDir = dir.path() + "/D";
        return o;
    }
    TempDir dir;
};

TEST_F(OutputPathsTest, NoOutputIsADataFileByAnyRoute) {
    const struct {
        const char* route;
        std::function<std::string(const TempDir&)> path;
    } routes[] = {
        {"its own name", [](const TempDir&) { return std::string("D/sormi.dat"); }},
        {"an absolute path", [](const TempDir& d) { return d.path() + "/D/sormi.dat"; }},
        {"../", [](const TempDir&) { return std::string("sub/../D/sormi.dat"); }},
        {"a symbolic link", [](const TempDir&) { return std::string("sym"); }},
        {"a hard link", [](const TempDir&) { return std::string("hard"); }},
        {"a link to the folder", [](const TempDir&) { return std::string("Dlink/bm1.pal"); }},
        // Not there yet, but the show's case-blind lookup would find them in the files' place.
        {"another case", [](const TempDir&) { return std::string("D/WARP.DAT"); }},
        {"another case through a link", [](const TempDir&) { return std::string("Dlink/Bm.Dmf"); }},
        {"another case, ../", [](const TempDir&) { return std::string("sub/../D/bm1.fnt"); }},
    };
    for (const OutputOption& output : kOutputs) {
        for (const auto& route : routes) {
            SCOPED_TRACE(std::string(output.name) + " by " + route.route);
            host::Options o = playingD();
            o.*output.field = route.path(dir);
            std::string error;
            EXPECT_FALSE(host::checkOutputPaths(o, &error));
            EXPECT_EQ(error, std::string(output.name) + " '" + o.*output.field +
                                 "' is a data file of the show; it is never overwritten");
        }
    }
}

TEST_F(OutputPathsTest, NoTwoOutputsAreOneFile) {
    // Each pair of outputs, by each route to one file (new, or existing with its links).
    const std::pair<const char*, const char*> routes[] = {
        {"X", "X"}, {"X", "./X"}, {"X", "sub/../X"}, {"E", "E"}, {"E", "H"}, {"S", "E"},
    };
    for (size_t a = 0; a < std::size(kOutputs); ++a) {
        for (size_t b = a + 1; b < std::size(kOutputs); ++b) {
            for (const auto& [first, second] : routes) {
                SCOPED_TRACE(std::string(kOutputs[a].name) + " " + first + " and " +
                             kOutputs[b].name + " " + second);
                host::Options o = playingD();
                o.*kOutputs[a].field = first;
                o.*kOutputs[b].field = second;
                std::string error;
                EXPECT_FALSE(host::checkOutputPaths(o, &error));
                EXPECT_EQ(error, std::string(kOutputs[a].name) + " and " + kOutputs[b].name +
                                     " name the same file '" + second + "'");
            }
        }
    }
}

TEST_F(OutputPathsTest, NoOtherOutputTakesANameTheSnapshotsWrite) {
    for (const char* name :
         {"contact-sheet.png", ".bmdemo-snapshots", "000-00-clockPart-begin.png", "7-family.png"}) {
        for (const OutputOption& output : kOutputs) {
            if (output.field == &host::Options::snapshots)
                continue;
            SCOPED_TRACE(std::string(output.name) + " " + name);
            host::Options o = playingD();
            o.snapshots = "shots";
            o.*output.field = std::string("sub/../shots/") + name;
            std::string error;
            EXPECT_FALSE(host::checkOutputPaths(o, &error));
            EXPECT_EQ(error, std::string(output.name) + " '" + o.*output.field +
                                 "' is a file that --snapshots writes");
        }
    }
}

TEST_F(OutputPathsTest, OutputsBesideTheDataAreAccepted) {
    // Every output at once, each its own file; data files' names elsewhere, other names in D
    // (a case twin of a file that is no data file), and the snapshots folder's other names.
    host::Options o = playingD();
    o.record = "v.mp4";
    o.audio = "elsewhere/sormi.dat";
    o.frameLog = "D/NOTES.TXT";
    o.frameDigest = "E";
    o.trace = "sub/t.jsonl";
    o.snapshots = "shots";
    std::string error;
    EXPECT_TRUE(host::checkOutputPaths(o, &error)) << error;
    o.trace = "shots/trace.jsonl";
    EXPECT_TRUE(host::checkOutputPaths(o, &error)) << error;
    // A folder that cannot be resolved (a loop of links) is no data file and no error here.
    fs::create_symlink("loop", "loop");
    o.snapshots = "loop/shots";
    EXPECT_TRUE(host::checkOutputPaths(o, &error)) << error;
}

// An output that is no regular file is refused by what it is, looked at and never opened: a
// FIFO (whose open would wait for a reader, or give a waiting reader its end), a device, a
// folder, or a link to one of them. The snapshots folder is the one output that is a folder.
TEST_F(OutputPathsTest, AnOutputThatIsNoRegularFileIsRefused) {
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    fs::create_symlink("fifo", "fifolink");
    const struct {
        std::string path;
        const char* kind;
    } targets[] = {
        {"fifo", "a FIFO"},
        {"fifolink", "a FIFO"},
        {"/dev/null", "a character device"},
        {"sub", "a folder"},
    };
    for (const OutputOption& output : kOutputs) {
        if (std::string(output.name) == "--snapshots")
            continue;
        for (const auto& target : targets) {
            SCOPED_TRACE(std::string(output.name) + " " + target.path);
            host::Options o = playingD();
            o.*output.field = target.path;
            std::string error;
            EXPECT_FALSE(host::checkOutputPaths(o, &error));
            EXPECT_EQ(error,
                      std::string(output.name) + " '" + target.path + "' is " + target.kind +
                          "; outputs are written only to regular files" +
                          (std::string(output.name) == "--record" ? " (.mp4, .mkv or .webm)" : ""));
        }
    }
}

}  // namespace
