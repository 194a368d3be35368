// The bmforge program: the preview sheet, writing the set, refusing bad arguments and what is no
// file, and its help.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

TEST_F(ForgeTest, TheProgramWritesTheSetAndRefusesBadArguments) {
    const std::string out = dir.path() + "/out/data";
    ASSERT_EQ(runForge(out), 0);
    for (const auto& [name, bytes] : forged().files()) {
        EXPECT_EQ(bmtest::readFile(out + "/" + name), bytes) << name;
    }
    EXPECT_EQ(runForge(""), 2);
    EXPECT_EQ(runForge("--preview only-one"), 2);
    EXPECT_EQ(runForge("--bogus x y"), 2);
    EXPECT_EQ(runForge("a b"), 2);
}

struct ForgeRun {
    int status = -1;
    std::string out, err;
};

// Runs bmforge with its streams in files; a command that blocks is ended after a minute.
ForgeRun runForgeCaptured(const std::string& args, const std::string& dir) {
    const std::string out = dir + "/forge.out", err = dir + "/forge.err";
    const std::string command = "timeout 60 " + std::string(BM_BMFORGE_PATH) + " " + args +
                                " </dev/null >" + bmtest::shellQuote(out) + " 2>" +
                                bmtest::shellQuote(err);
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
