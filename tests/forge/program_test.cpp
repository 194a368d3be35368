// The bmforge program: the preview sheet, writing the set, refusing bad arguments and what is no
// file, and its help.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "forge.h"
#include "forge/forge_fixture.h"
#include "preview.h"

namespace {

using forgetest::Bytes;
using forgetest::forged;
using forgetest::ForgeTest;

TEST_F(ForgeTest, ThePreviewSurvivesDamagedAndMissingFiles) {
    writeForged();
    const std::string png = dir.path() + "/sheet.png";
    std::string error;
    ASSERT_TRUE(forge::writePreview(dir.path(), png, &error)) << error;
    const Bytes whole = bmtest::readFile(png);
    ASSERT_GT(whole.size(), 8u);
    EXPECT_EQ(whole[1], 'P');

    // Truncated pictures and fonts, a font header that promises 255 glyphs, a missing palette.
    const Bytes& logo = forged().files().at("blogo.dat");
    dir.write("blogo.dat", Bytes(logo.begin(), logo.begin() + 300));
    dir.write("OUR_O.DAT", Bytes(10, 0xC5));
    dir.write("BM1.FNT", Bytes{'D', 'G', 'F', 'F', 2, 0, 255, 1, 'A', 0xFF, 0xFF, 0xFF, 0xFF, 0,
                               200, 200, 1, 2});
    dir.write("BMF.FNT", Bytes{'X', 'Y'});
    std::filesystem::remove(dir.path() + "/clok28.dat");
    std::filesystem::remove(dir.path() + "/bm1.pal");
    ASSERT_TRUE(forge::writePreview(dir.path(), png, &error)) << error;
    EXPECT_FALSE(forge::writePreview(dir.path() + "/nothing", png, &error));

    // The readers take any prefix of a real file.
    const Bytes& font = forged().files().at("BM1.FNT");
    for (size_t n = 0; n < font.size(); n += 97) {
        forge::Font f;
        forge::decodeDgf(Bytes(font.begin(), font.begin() + std::ptrdiff_t(n)), &f);
    }
    for (size_t n = 0; n < logo.size(); n += 997) {
        forge::Picture p;
        bool has = false;
        forge::decodePcx(Bytes(logo.begin(), logo.begin() + std::ptrdiff_t(n)), &p, &has);
        EXPECT_EQ(p.pixels.size(), 64000u);
    }
}

int runForge(const std::string& args) {
    const std::string command = std::string(BM_BMFORGE_PATH) + " " + args + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> forgedNames() {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : forged().files()) {
        names.push_back(name);
    }
    return names;
}

// The set is written into the folder; a data file there that is a symbolic link is replaced by
// the file, its target left as it was, and a dangling link does not create its target.
TEST_F(ForgeTest, TheProgramWritesTheSetAndRefusesBadArguments) {
    const std::string out = dir.path() + "/out/data";
    std::filesystem::create_directories(out);
    dir.write("kept.dmf", std::string("a module of someone else's"));
    std::filesystem::create_symlink(dir.path() + "/kept.dmf", out + "/BM.DMF");
    std::filesystem::create_symlink(dir.path() + "/nowhere.dat", out + "/warp.dat");
    ASSERT_EQ(runForge(out), 0);
    for (const auto& [name, bytes] : forged().files()) {
        EXPECT_FALSE(std::filesystem::is_symlink(out + "/" + name)) << name;
        // Compared whole, not printed: a mismatch would print megabytes.
        EXPECT_TRUE(bmtest::readFile(out + "/" + name) == bytes) << name;
    }
    EXPECT_EQ(bmtest::readText(dir.path() + "/kept.dmf"), "a module of someone else's");
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/nowhere.dat"));
    EXPECT_EQ(namesIn(out), forgedNames());
    EXPECT_EQ(runForge(""), 2);
    EXPECT_EQ(runForge("--preview only-one"), 2);
    EXPECT_EQ(runForge("--bogus x y"), 2);
    EXPECT_EQ(runForge("a b"), 2);
}

struct ForgeRun {
    int status = -1;
    std::string out, err;
};

// Runs bmforge (or `program`, given the arguments) with its streams in files in `dir`; a command
// that blocks is ended after two minutes.
ForgeRun runForgeCaptured(const std::string& args, const std::string& dir,
                          const std::string& program = BM_BMFORGE_PATH) {
    const std::string out = dir + "/forge.out", err = dir + "/forge.err";
    const std::string command = "timeout 120 " + program + " " + args + " </dev/null >" +
                                bmtest::shellQuote(out) + " 2>" + bmtest::shellQuote(err);
    const int raw = std::system(command.c_str());
    ForgeRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = bmtest::readText(out);
    r.err = bmtest::readText(err);
    return r;
}

// What can stand where a file is expected and is no file to read: each makes `path`.
struct NotAFile {
    const char* what;
    const char* message;
    void (*make)(const std::string& path);
};

const NotAFile kNotFiles[] = {
    {"a folder", ": is a directory, not a file",
     [](const std::string& path) { std::filesystem::create_directory(path); }},
    {"a FIFO", ": is not a regular file",
     [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
    {"a link to /dev/zero", ": is not a regular file",
     [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
    // Sparse: two gigabytes that take no disk space, refused by their size before any read.
    {"a huge sparse file", ": more than 1048576 bytes, too big to be one of the show's files",
     [](const std::string& path) {
         std::FILE* f = std::fopen(path.c_str(), "wb");
         ASSERT_NE(f, nullptr);
         std::fclose(f);
         std::filesystem::resize_file(path, 2ull << 30);
     }},
};

TEST_F(ForgeTest, CueSheetAndPreviewRefuseWhatIsNoFileInOneLine) {
    writeForged();
    for (const NotAFile& n : kNotFiles) {
        SCOPED_TRACE(n.what);
        const std::string module = dir.path() + "/other.dmf";
        n.make(module);
        ForgeRun cues = runForgeCaptured("--cue-sheet " + bmtest::shellQuote(module), dir.path());
        EXPECT_EQ(cues.status, 1);
        ASSERT_EQ(cues.err.find('\n'), cues.err.size() - 1) << cues.err;
        EXPECT_EQ(cues.err.rfind("bmforge: " + module, 0), 0u) << cues.err;
        EXPECT_NE(cues.err.find(n.message), std::string::npos) << cues.err;
        std::filesystem::remove(module);

        // A picture of the data folder in its place.
        const std::string picture = dir.path() + "/warp.dat";
        std::filesystem::remove(picture);
        n.make(picture);
        const std::string png = dir.path() + "/sheet.png";
        ForgeRun preview = runForgeCaptured(
            "--preview " + bmtest::shellQuote(dir.path()) + " " + bmtest::shellQuote(png),
            dir.path());
        EXPECT_EQ(preview.status, 1);
        ASSERT_EQ(preview.err.find('\n'), preview.err.size() - 1) << preview.err;
        EXPECT_NE(preview.err.find("warp.dat" + std::string(n.message)), std::string::npos)
            << preview.err;
        EXPECT_FALSE(std::filesystem::exists(png));
        std::filesystem::remove(picture);
        dir.write("warp.dat", forged().files().at("warp.dat"));
    }
}

// A preview sheet is never written over a data file of the folder it shows, whatever path names
// it: refused in one line, status 2, the file as it was. A new file beside them is written.
TEST_F(ForgeTest, ThePreviewIsNeverWrittenOverADataFile) {
    writeForged();
    const std::string data = dir.path();
    const std::string other = dir.path() + "/elsewhere";
    std::filesystem::create_directories(other);
    std::filesystem::create_directories(data + "/sub");
    std::filesystem::create_symlink(data + "/bm1.pal", other + "/link.png");
    std::filesystem::create_hard_link(data + "/BMF.FNT", other + "/hard.png");
    struct Case {
        const char* what;
        std::string png;
        const char* dataFile;  // the data file it names, or nullptr for a new file
    };
    const Case cases[] = {
        {"the module by its name", data + "/BM.DMF", "BM.DMF"},
        {"the module by its name in another case", data + "/bm.dmf", "BM.DMF"},
        {"a picture by a detour", data + "/sub/../warp.dat", "warp.dat"},
        {"a symbolic link to a palette", other + "/link.png", "bm1.pal"},
        {"a hard link to a font", other + "/hard.png", "BMF.FNT"},
        {"a new file beside the data", data + "/sheet.png", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ForgeRun r = runForgeCaptured(
            "--preview " + bmtest::shellQuote(data) + " " + bmtest::shellQuote(c.png), other);
        if (!c.dataFile) {
            EXPECT_EQ(r.status, 0) << r.err;
            const Bytes png = bmtest::readFile(c.png);
            ASSERT_GT(png.size(), 8u);
            EXPECT_EQ(png[1], 'P');
            continue;
        }
        EXPECT_EQ(r.status, 2);
        ASSERT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.err.rfind("bmforge: the preview '" + c.png + "' is a data file of ", 0), 0u)
            << r.err;
        EXPECT_TRUE(bmtest::readFile(data + "/" + c.dataFile) == forged().files().at(c.dataFile))
            << c.dataFile << " was changed";
    }
    // The refused name in another case was not made beside the module.
    const std::vector<std::string> names = namesIn(data);
    EXPECT_EQ(std::count(names.begin(), names.end(), "bm.dmf"), 0);
}

// A write that fails leaves no part of a file behind and says why, in one line: the files of
// the folder stay as they were, no temporary file is left, the status is 1.
struct FailedWrite {
    std::string folder;               // where bmforge wrote
    std::vector<std::string> before;  // the folder's names before the run
    ForgeRun run;
    std::vector<std::string> after;  // the folder's names after it
};

void expectNothingLeftHalfWritten(const FailedWrite& w, int error) {
    EXPECT_EQ(w.run.status, 1);
    ASSERT_EQ(w.run.err.find('\n'), w.run.err.size() - 1) << w.run.err;
    EXPECT_EQ(w.run.err.rfind("bmforge: cannot write " + w.folder + "/", 0), 0u) << w.run.err;
    EXPECT_NE(w.run.err.find(std::string(": ") + std::strerror(error) + "\n"), std::string::npos)
        << w.run.err;
    EXPECT_EQ(w.after, w.before);
}

// A full disk: a tmpfs of 2 MiB, mounted in a mount namespace of the run's own (so nothing of
// it outlives the run), which holds the module and some of the pictures but not the whole set.
TEST_F(ForgeTest, AFullDiskLeavesNoPartOfAFileAndSaysWhy) {
    const std::string mount = dir.path() + "/disk";
    std::filesystem::create_directories(mount);
    const std::string script =
        "mount -t tmpfs -o size=2m tmpfs \"$1\" || exit 99; \"$2\" \"$1/data\" >/dev/null "
        "2>\"$3\"; echo $? >\"$4\"; ls -A \"$1/data\" >\"$5\"";
    const std::string command =
        "unshare --mount --map-root-user sh -c " + bmtest::shellQuote(script) + " sh " +
        bmtest::shellQuote(mount) + " " + bmtest::shellQuote(BM_BMFORGE_PATH) + " " +
        bmtest::shellQuote(dir.path() + "/err") + " " + bmtest::shellQuote(dir.path() + "/status") +
        " " + bmtest::shellQuote(dir.path() + "/list") + " >/dev/null 2>&1";
    const int raw = std::system(("timeout 120 " + command).c_str());
    if (!std::filesystem::exists(dir.path() + "/status")) {
        GTEST_SKIP() << "no tmpfs can be mounted here (status " << raw << ")";
    }
    FailedWrite w;
    w.folder = mount + "/data";
    w.run.status = std::stoi(bmtest::readText(dir.path() + "/status"));
    w.run.err = bmtest::readText(dir.path() + "/err");
    w.after = bmtest::lines(bmtest::readText(dir.path() + "/list"));
    expectNothingLeftHalfWritten(w, ENOSPC);
}

// A limit on the size of a file (SIGXFSZ ignored, so the write fails with EFBIG): the module,
// the biggest file, cannot be written; the older set in the folder stays as it was.
TEST_F(ForgeTest, AFileSizeLimitLeavesTheOlderSetAsItWas) {
    FailedWrite w;
    w.folder = dir.path() + "/data";
    std::filesystem::create_directories(w.folder);
    const std::string oldModule = "an older module", oldPicture = "an older picture";
    dir.write("data/BM.DMF", oldModule);
    dir.write("data/warp.dat", oldPicture);
    w.before = namesIn(w.folder);
    const std::string script = "trap '' XFSZ; exec \"$0\" \"$1\"";
    w.run = runForgeCaptured("--fsize=300000 sh -c " + bmtest::shellQuote(script) + " " +
                                 bmtest::shellQuote(BM_BMFORGE_PATH) + " " +
                                 bmtest::shellQuote(w.folder),
                             dir.path(), "prlimit");
    w.after = namesIn(w.folder);
    expectNothingLeftHalfWritten(w, EFBIG);
    EXPECT_EQ(bmtest::readText(w.folder + "/BM.DMF"), oldModule);
    EXPECT_EQ(bmtest::readText(w.folder + "/warp.dat"), oldPicture);
}

TEST_F(ForgeTest, HelpIsUsageOnStandardOutput) {
    for (const char* option : {"--help", "-h"}) {
        ForgeRun r = runForgeCaptured(option, dir.path());
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.out.rfind("usage: bmforge OUTDIR\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--cue-sheet FILE.dmf"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
