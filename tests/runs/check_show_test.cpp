// bmdemo --check as a program, each test one whole show run headless for the timeline: the
// forged set is clean on the profiles its music is timed for, and a set with four faults gets
// exactly those four findings.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/data_damage.h"
#include "support/show_fixture.h"

namespace {

using bmtest::readFile;

// The finding lines of a report: "file: text", from the file headings and their indented lines.
std::vector<std::string> findingsOf(const std::string& report) {
    std::vector<std::string> findings;
    std::istringstream in(report);
    std::string line;
    std::string file;
    std::getline(in, line);  // "Checking the data set in ..."
    std::getline(in, line);  // blank
    while (std::getline(in, line) && !line.empty()) {
        if (line.rfind("  ", 0) == 0) {
            findings.push_back(file + ": " + line.substr(2));
        } else {
            file = line;
        }
    }
    return findings;
}

class CheckShow : public ::testing::TestWithParam<const char*> {};

TEST_P(CheckShow, ForgedSetIsClean) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    const bmtest::ProcessResult r = bmtest::runBmdemo(
        {"--check", "--data", bmtest::forgedDataDir(), "--machine", GetParam()}, "");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(findingsOf(r.out).empty()) << r.out;
    EXPECT_NE(r.out.find("\nno findings\n"), std::string::npos) << r.out;
    // The timeline has every part, in order, and every wait came.
    size_t at = r.out.find("The show's timeline on the " + std::string(GetParam()) + " profile");
    ASSERT_NE(at, std::string::npos) << r.out;
    for (const char* part :
         {"clockPart", "warpPart", "logoPart", "loadPictureSet", "flashPictureSet",
          "freePictureSet", "delayedVectorsPart", "nPart", "dancingPart", "housePart",
          "cubeVectorsPart", "plasmaPart", "nopsPart", "creditsPart"}) {
        at = r.out.find("\n  " + std::string(part) + " ", at);
        ASSERT_NE(at, std::string::npos) << part << "\n" << r.out;
    }
    EXPECT_NE(r.out.find("    cue 88    waited from "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("gave up"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Profiles, CheckShow, ::testing::Values("486", "pentium", "fast"));

// OUR_G.DAT drawn in another palette, a font missing '!', clok7.dat cut short and the module
// without its cue 88: four findings, in words, status 1.
TEST(CheckShowFaults, FourFaultsFourFindings) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    bmtest::TempDir dir;
    dir.copyAllForged();
    bmtest::repaintPcxPalette("OUR_G.DAT");
    bmtest::dropGlyph("BM1.FNT", '!');
    bmtest::truncateFile("clok7.dat", readFile("clok7.dat").size() / 2);
    // 125 is the value that stands before 88 in the forged module.
    dir.write("BM.DMF", bmtest::withoutCue(readFile("BM.DMF"), 88, 125));

    const bmtest::ProcessResult r =
        bmtest::runBmdemo({"--check", "--data", dir.path(), "--machine", "486"}, "");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::vector<std::string> findings = findingsOf(r.out);
    ASSERT_EQ(findings.size(), 4u) << r.out;
    // In the order the show opens the files.
    EXPECT_EQ(findings[0].rfind("BM.DMF: nPart waits for cue 88 from ", 0), 0u) << r.out;
    EXPECT_NE(findings[0].find("the module never gives it; the wait gave up at "),
              std::string::npos);
    EXPECT_EQ(findings[1],
              "BM1.FNT: has no glyph for '!', which the show draws in \"WERE REALLY DELAYED!!\" "
              "(cubeVectorsPart)");
    EXPECT_EQ(findings[2].rfind("clok7.dat: is cut short: the picture stops after ", 0), 0u);
    EXPECT_NE(findings[2].find(" rows missing) and its palette is gone"), std::string::npos);
    EXPECT_EQ(findings[3].rfind("OUR_G.DAT: is shown in the palette of blogo.dat, not in its "
                                "own: ",
                                0),
              0u);
    EXPECT_NE(r.out.find("\n4 findings in 4 files\n"), std::string::npos) << r.out;
    // The show goes on after the wait that gave up: the later parts are all there.
    EXPECT_NE(r.out.find("\n  creditsPart "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("never came: gave up at "), std::string::npos) << r.out;
}

}  // namespace
