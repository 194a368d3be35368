// The program's icon: a plate with clear corners, the chrome letters, their gold and the neon
// sunburst in their share of it, the PNG and SVG files, and the sizes refused.
#include "icon.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/show_fixture.h"

namespace {

// The search resumes one character after each hit, so overlapping hits count as well: "aa" is
// found twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(IconTest, APlateWithClearCornersChromeLettersGoldAndTheSunburst) {
    for (int size : {16, 24, 48}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> rgba = forge::paintIcon(size);
        ASSERT_EQ(rgba.size(), size_t(size) * size_t(size) * 4);
        // Points at a pixel's four bytes, red, green, blue and alpha, stored row by row: at size
        // 16, pixel (1, 2) starts at byte (2 * 16 + 1) * 4 = 132.
        auto at = [&](int x, int y) { return &rgba[(size_t(y) * size_t(size) + size_t(x)) * 4]; };
        // The two values reach the top left, top right and bottom left corners.
        for (int corner : {0, size - 1}) {
            EXPECT_EQ(at(corner, 0)[3], 0);
            EXPECT_EQ(at(0, corner)[3], 0);
        }
        EXPECT_EQ(at(size / 2, size / 2)[3], 255);
        int partial = 0, chrome = 0, gold = 0, neon = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const uint8_t* p = at(x, y);
                const int r = p[0], g = p[1], b = p[2];
                if (p[3] > 0 && p[3] < 255) {
                    ++partial;  // the rounded corners, anti-aliased
                }
                // Colours are judged on opaque pixels only; the anti-aliased edge is counted just
                // above and goes no further.
                if (p[3] < 255) {
                    continue;
                }
                // Each colour is told by how far its channels lie apart, not by exact values, so
                // shading doesn't matter. Gold excludes the other two, but a violet such as (150,
                // 50, 200) counts as both chrome and neon.
                chrome += b > r + 20 && b > 100;
                gold += r > b + 60 && g > b + 20;
                neon += r > g + 30 && b > g + 30;
            }
        }
        // The limits are shares of the area, so they hold at each size. For 16 the area is 256:
        // chrome must lie between 33 and 127 pixels, gold above 12 and neon above 32.
        const int area = size * size;
        EXPECT_GT(partial, 4);
        EXPECT_GT(chrome, area / 8);
        EXPECT_LT(chrome, area / 2);
        EXPECT_GT(gold, area / 20);
        EXPECT_GT(neon, area / 8);
    }
}

TEST(IconTest, WritesThePngOrTheSvgAndRefusesBadSizesAndPaths) {
    bmtest::TempDir dir;
    std::string error;
    ASSERT_TRUE(forge::writeIcon(dir.path() + "/icon.png", 24, &error)) << error;
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    // readPng gives three bytes a pixel and paintIcon four, hence the different strides below:
    // pixel 10 starts at byte 30 in one and at byte 40 in the other.
    ASSERT_TRUE(bmtest::readPng(dir.path() + "/icon.png", &rgb, &width, &height));
    EXPECT_EQ(width, 24);
    EXPECT_EQ(height, 24);
    const std::vector<uint8_t> painted = forge::paintIcon(24);
    for (size_t i = 0; i < 24 * 24; ++i) {
        if (painted[i * 4 + 3] == 255) {  // opaque: read back as painted
            ASSERT_EQ(rgb[i * 3], painted[i * 4]) << i;
            ASSERT_EQ(rgb[i * 3 + 2], painted[i * 4 + 2]) << i;
        }
    }

    ASSERT_TRUE(forge::writeIcon(dir.path() + "/icon.svg", 64, &error)) << error;
    const std::string svg = bmtest::readText(dir.path() + "/icon.svg");
    // rfind with position 0 can match only at the very start, which makes it a test for a prefix.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("viewBox=\"0 0 64 64\""), std::string::npos);
    // "<g" also matches any other tag whose name begins with g, so such an element in the SVG
    // would upset this balance.
    EXPECT_EQ(count(svg, "<g"), count(svg, "</g>"));
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");

    // 15 and 1025 lie just outside the accepted range on either side.
    for (int size : {0, 15, 1025}) {
        // Cleared so that the message of the previous size can't satisfy the check for this one.
        error.clear();
        EXPECT_FALSE(forge::writeIcon(dir.path() + "/bad.png", size, &error)) << size;
        EXPECT_NE(error.find("16 to 1024"), std::string::npos) << error;
    }
    // The size is a valid one here, so the refusal comes from the path, and the message must begin
    // with that path.
    const std::string nowhere = dir.path() + "/no/such/folder/icon.png";
    EXPECT_FALSE(forge::writeIcon(nowhere, 48, &error));
    EXPECT_EQ(error.rfind(nowhere + ":", 0), 0u) << error;
}

TEST(IconTest, TheProgramPaintsItWithAStatusForEachFault) {
    bmtest::TempDir dir;
    // The arguments pass through the shell as they are, so callers quote any path built from the
    // temporary directory. A run that doesn't exit normally gives -1, which matches none of the
    // expected statuses.
    auto run = [&](const std::string& args) {
        const std::string command =
            std::string(BM_BMFORGE_PATH) + " --icon " + args + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("16 " + bmtest::shellQuote(dir.path() + "/i.png")), 0);
    // A PNG's signature alone takes 8 bytes, so the file must hold more than that.
    EXPECT_TRUE(bmtest::readFile(dir.path() + "/i.png").size() > 8);
    // Status 2 stands for a faulty command line: a size that isn't a number, one too small, one
    // too large, and a missing path.
    EXPECT_EQ(run("sixteen x.png"), 2);
    EXPECT_EQ(run("8 x.png"), 2);
    EXPECT_EQ(run("99999 x.png"), 2);
    EXPECT_EQ(run("16"), 2);
    // Status 1 is for arguments that are well formed but name a file that can't be written, here
    // in a folder that doesn't exist.
    EXPECT_EQ(run("16 " + bmtest::shellQuote(dir.path() + "/none/i.png")), 1);
}

}  // namespace
