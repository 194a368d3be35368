// The forged data set and the main art: every file loads at 320x200 with its palette, the
// palettes' ramps, the logo and the letters, and repeatable output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "art/main_art.h"
#include "assets/pcx.h"
#include "forge.h"
#include "forge/forge_fixture.h"
#include "preview.h"

namespace {

using forgetest::Bytes;
using forgetest::forged;
using forgetest::ForgeTest;
using forgetest::le16;

std::vector<std::string> pictureNames() {
    std::vector<std::string> names;
    for (int i = 1; i <= 28; ++i) {
        names.push_back("clok" + std::to_string(i) + ".dat");
    }
    for (const char* n : {"warp.dat", "sormi.dat", "blogo.dat", "OUR_O.DAT", "OUR_G.DAT",
                          "OUR_I.DAT", "OUR_D.DAT", "N.dat"}) {
        names.push_back(n);
    }
    for (int i = 1; i <= 14; ++i) {
        names.push_back("tk" + std::to_string(i) + ".dat");
    }
    for (int i = 1; i <= 3; ++i) {
        names.push_back("house" + std::to_string(i) + ".dat");
    }
    return names;
}

const std::vector<std::string> kPaletteNames = {"bm1.pal", "bm2.pal", "hplas1.pal", "bmf.pal"};

TEST_F(ForgeTest, TheSetHoldsEveryFileOfTheShow) {
    std::vector<std::string> names = pictureNames();
    names.insert(names.end(), kPaletteNames.begin(), kPaletteNames.end());
    for (const char* n : {"BM1.FNT", "BMF.FNT", "BM.DMF"}) {
        names.push_back(n);
    }
    for (const std::string& name : names) {
        EXPECT_EQ(forged().files().count(name), 1u) << name;
    }
    EXPECT_EQ(forged().files().size(), names.size());
}

TEST_F(ForgeTest, EveryPictureLoadsAt320x200WithItsPalette) {
    writeForged();
    for (const std::string& name : pictureNames()) {
        const Bytes& bytes = forged().files().at(name);
        ASSERT_GT(bytes.size(), 897u) << name;
        EXPECT_EQ(le16(bytes, 10) - le16(bytes, 6) + 1, 200) << name;
        EXPECT_EQ(bytes[65] * le16(bytes, 66), 320) << name;
        // Loaded over two different backgrounds, the pictures agree: every pixel is in the data.
        std::vector<uint8_t> a(64000, 0x00), b(64000, 0xFF);
        std::vector<uint8_t> palette(768, 0xFF);
        ASSERT_EQ(loadPcx(name.c_str(), a.data(), a.size(), palette.data()), 1) << name;
        ASSERT_EQ(loadPcx(name.c_str(), b.data(), b.size(), palette.data()), 1) << name;
        EXPECT_EQ(a, b) << name << " does not fill 320x200";
        EXPECT_EQ(bytes[bytes.size() - 769], 12) << name << " has no palette";
        const std::set<uint8_t> colours(a.begin(), a.end());
        EXPECT_GE(colours.size(), 16u) << name << " is nearly flat";
    }
}

TEST_F(ForgeTest, PaletteFilesHoldSixBitValuesWithBlackAtZero) {
    for (const std::string& name : kPaletteNames) {
        const Bytes& bytes = forged().files().at(name);
        ASSERT_EQ(bytes.size(), 768u) << name;
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t v) { return v <= 63; }))
            << name;
    }
    for (const char* name : {"bm1.pal", "bmf.pal"}) {
        const Bytes& bytes = forged().files().at(name);
        EXPECT_EQ(bytes[0] + bytes[1] + bytes[2], 0) << name << ": colour 0 must be black";
    }
}

TEST_F(ForgeTest, TheMainPaletteRampsRunFromDarkToLight) {
    const forge::Palette main = forge::mainPalette();
    const Bytes& file = forged().files().at("bm1.pal");
    EXPECT_TRUE(std::equal(file.begin(), file.end(), main.begin()));
    struct Ramp {
        int first, count;
    };
    const Ramp ramps[] = {
        {forge::kMainChrome, forge::kMainChromeCount}, {forge::kMainGold, forge::kMainGoldCount},
        {forge::kMainSkin, forge::kMainSkinCount},     {forge::kMainRed, forge::kMainRedCount},
        {forge::kMainBlue, forge::kMainBlueCount},     {forge::kMainGreen, forge::kMainGreenCount},
        {forge::kMainNeon, forge::kMainNeonCount},     {forge::kMainGrey, forge::kMainGreyCount}};
    int next = 1;
    for (const Ramp& r : ramps) {
        EXPECT_EQ(r.first, next);
        next = r.first + r.count;
        for (int i = r.first; i + 1 < r.first + r.count; ++i) {
            const int a = main[i * 3] + main[i * 3 + 1] + main[i * 3 + 2];
            const int b = main[i * 3 + 3] + main[i * 3 + 4] + main[i * 3 + 5];
            EXPECT_LE(a, b) << "entry " << i;
        }
    }
    EXPECT_EQ(next, 256);
}

TEST_F(ForgeTest, TheLettersShareTheLogosPalette) {
    const Bytes& logo = forged().files().at("blogo.dat");
    for (const char* name : {"OUR_O.DAT", "OUR_G.DAT", "OUR_I.DAT", "OUR_D.DAT"}) {
        const Bytes& letter = forged().files().at(name);
        EXPECT_TRUE(std::equal(logo.end() - 768, logo.end(), letter.end() - 768)) << name;
        // A huge letter: its chrome covers a good part of the screen.
        forge::Picture picture;
        bool hasPalette = false;
        ASSERT_TRUE(forge::decodePcx(letter, &picture, &hasPalette));
        const auto chrome =
            std::count_if(picture.pixels.begin(), picture.pixels.end(), [](uint8_t v) {
                return v >= forge::kLogoChrome && v < forge::kLogoChrome + forge::kLogoChromeCount;
            });
        EXPECT_GT(chrome, 64000 / 10) << name;
    }
}

// The logo's chrome is shaded smoothly, not dithered (dithering dots its thin lines into noise):
// among its pixels whose four neighbours are chrome too, hardly any is a lone speck brighter or
// darker than all four. Under the letters' foot lie the gold rim and the extruded side, so that
// every column of chrome has at least four pixels of gold in the seven rows below it.
TEST_F(ForgeTest, TheLogosChromeIsSmoothOverAGoldRimAndSide) {
    forge::Picture picture;
    bool hasPalette = false;
    ASSERT_TRUE(forge::decodePcx(forged().files().at("blogo.dat"), &picture, &hasPalette));
    auto chrome = [&](int x, int y) {
        const uint8_t v = picture.at(x, y);
        return v >= forge::kLogoChrome && v < forge::kLogoChrome + forge::kLogoChromeCount;
    };
    auto gold = [&](int x, int y) {
        const uint8_t v = picture.at(x, y);
        return v >= forge::kLogoGold && v < forge::kLogoGold + forge::kLogoGoldCount;
    };
    // The letters stand above the horizon (row 124); the reflection below it is not chrome.
    constexpr int kHorizon = 124;
    int inside = 0, specks = 0;
    for (int y = 1; y < kHorizon - 1; ++y) {
        for (int x = 1; x < forge::kWidth - 1; ++x) {
            if (!chrome(x, y) || !chrome(x - 1, y) || !chrome(x + 1, y) || !chrome(x, y - 1) ||
                !chrome(x, y + 1)) {
                continue;
            }
            ++inside;
            const uint8_t v = picture.at(x, y);
            const uint8_t n[4] = {picture.at(x - 1, y), picture.at(x + 1, y), picture.at(x, y - 1),
                                  picture.at(x, y + 1)};
            specks += std::all_of(n, n + 4, [v](uint8_t a) { return a > v; }) ||
                      std::all_of(n, n + 4, [v](uint8_t a) { return a < v; });
        }
    }
    ASSERT_GT(inside, 3000);
    EXPECT_LT(specks * 100, inside * 2) << specks << " of " << inside;
    int columns = 0;
    for (int x = 0; x < forge::kWidth; ++x) {
        int foot = -1;
        for (int y = 0; y < kHorizon; ++y) {
            foot = chrome(x, y) ? y : foot;
        }
        if (foot < 0) {
            continue;
        }
        ++columns;
        int below = 0;
        for (int y = foot + 1; y < std::min(kHorizon, foot + 8); ++y) {
            below += gold(x, y);
        }
        EXPECT_GE(below, 4) << "column " << x;
    }
    EXPECT_GT(columns, 200);
}

// This process forges the set again: the bytes are those bmforge wrote for the build.
TEST_F(ForgeTest, TwoRunsGiveTheSameBytes) {
    forge::ForgeSet again;
    forge::forgeMainArt(again);
    forge::forgeSceneArt(again);
    forge::forgeMusic(again);
    ASSERT_EQ(again.files().size(), forged().files().size());
    for (const auto& [name, bytes] : forged().files()) {
        EXPECT_TRUE(again.files().count(name) && again.files().at(name) == bytes) << name;
    }
}

}  // namespace
