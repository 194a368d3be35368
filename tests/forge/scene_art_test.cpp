// The scene art of the forge: every picture decodes at 320x200 with a 6-bit palette, and each
// file has what its part relies on (shared palettes, moving hands, a warp that uses every index,
// distinct poses, N.dat's background colour, the bar and plasma palettes).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "assets/pcx_decode.h"
#include "forge.h"
#include "support/show_fixture.h"

namespace {

constexpr int kW = 320, kH = 200;

forge::ForgeSet forgeScene() {
    forge::ForgeSet s;
    forge::forgeSceneArt(s);
    return s;
}

// A file of the data set as the build forged it (bmforge into build/data): the same code,
// already run, so that each test need not forge the pictures again.
const std::vector<uint8_t>& fileBytes(const std::string& name) {
    static std::map<std::string, std::vector<uint8_t>> files;
    auto it = files.find(name);
    if (it == files.end())
        it = files.emplace(name, bmtest::readFile(bmtest::forgedDataDir() + "/" + name)).first;
    if (it->second.empty()) {
        ADD_FAILURE() << name << " was not forged";
    }
    return it->second;
}

struct Decoded {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kW) * kH, 0);
    std::array<uint8_t, 768> palette{};
    uint8_t at(int x, int y) const { return pixels[size_t(y) * kW + size_t(x)]; }
};

Decoded decode(const std::string& name) {
    const std::vector<uint8_t>& bytes = fileBytes(name);
    Decoded d;
    EXPECT_GE(bytes.size(), pcx::kHeaderBytes + pcx::kTrailerBytes) << name;
    if (bytes.size() < pcx::kHeaderBytes + pcx::kTrailerBytes) {
        return d;
    }
    pcx::Geometry g = pcx::readGeometry(bytes.data());
    EXPECT_EQ(g.height, kH) << name;
    EXPECT_EQ(g.rowLength, kW) << name;
    EXPECT_EQ(bytes[bytes.size() - pcx::kTrailerBytes], pcx::kPaletteMarker) << name;
    size_t stored = pcx::decodeFile(bytes.data(), bytes.size(), d.pixels.data(), d.pixels.size(),
                                    d.palette.data());
    EXPECT_EQ(stored, d.pixels.size()) << name;
    return d;
}

std::vector<std::string> numbered(const std::string& stem, int count) {
    std::vector<std::string> names;
    for (int k = 1; k <= count; ++k) {
        names.push_back(stem + std::to_string(k) + ".dat");
    }
    return names;
}

std::vector<std::string> allPictures() {
    std::vector<std::string> names = numbered("clok", 28);
    for (const std::string& n : numbered("tk", 14)) {
        names.push_back(n);
    }
    for (const std::string& n : numbered("house", 3)) {
        names.push_back(n);
    }
    for (const char* n : {"warp.dat", "sormi.dat", "N.dat"}) {
        names.push_back(n);
    }
    return names;
}

int differingPixels(const Decoded& a, const Decoded& b) {
    int n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        n += a.pixels[i] != b.pixels[i];
    }
    return n;
}

std::array<int, 3> colour(const std::array<uint8_t, 768>& palette, int index) {
    return {palette[size_t(index) * 3], palette[size_t(index) * 3 + 1],
            palette[size_t(index) * 3 + 2]};
}

std::array<uint8_t, 768> rawPalette(const std::string& name) {
    const std::vector<uint8_t>& bytes = fileBytes(name);
    std::array<uint8_t, 768> palette{};
    EXPECT_EQ(bytes.size(), 768u) << name;
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), 768), palette.begin());
    for (uint8_t v : palette) {
        EXPECT_LE(v, 63) << name;
    }
    return palette;
}

TEST(SceneArt, ForgesExactlyItsFiles) {
    const std::vector<std::string> pictures = allPictures();
    std::set<std::string> expected(pictures.begin(), pictures.end());
    expected.insert("bm2.pal");
    expected.insert("hplas1.pal");
    std::set<std::string> forged;
    const forge::ForgeSet scene = forgeScene();
    for (const auto& [name, bytes] : scene.files()) {
        forged.insert(name);
    }
    EXPECT_EQ(forged, expected);
}

TEST(SceneArt, EveryPictureDecodesAsAFullScreenWithContent) {
    for (const std::string& name : allPictures()) {
        Decoded d = decode(name);
        std::set<uint8_t> used(d.pixels.begin(), d.pixels.end());
        // Drawn pictures with shading, not flat fills.
        EXPECT_GE(used.size(), 40u) << name;
        // Colour 0 is black in every picture.
        EXPECT_EQ(colour(d.palette, 0), (std::array<int, 3>{0, 0, 0})) << name;
    }
}

TEST(SceneArt, ClockFramesShareOnePaletteAndTheHandsMove) {
    std::vector<Decoded> frames;
    for (const std::string& name : numbered("clok", 28)) {
        frames.push_back(decode(name));
    }
    for (size_t k = 0; k < frames.size(); ++k) {
        EXPECT_EQ(frames[k].palette, frames.back().palette) << "clok" << k + 1;
        for (size_t j = k + 1; j < frames.size(); ++j) {
            EXPECT_GT(differingPixels(frames[k], frames[j]), 50) << k + 1 << " vs " << j + 1;
        }
    }
    // What changes from one frame to the next is where the hands were and are: a different
    // region each time, not one spot blinking.
    auto changed = [&](size_t k) {
        std::vector<bool> mask(frames[k].pixels.size());
        for (size_t i = 0; i < mask.size(); ++i) {
            mask[i] = frames[k].pixels[i] != frames[k + 1].pixels[i];
        }
        return mask;
    };
    for (size_t k = 0; k + 2 < frames.size(); ++k) {
        EXPECT_NE(changed(k), changed(k + 1)) << "frames " << k + 1 << ".." << k + 3;
    }
    // The hands of the first 27 frames turn inside the face; the ringing frame also changes
    // things around the clock (bells, hammer, motion lines), well outside the hands' reach.
    auto changedFar = [&](size_t k) {
        int far = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                double dx = x - 160, dy = y - 114;
                far += frames[k].at(x, y) != frames[k + 1].at(x, y) && dx * dx + dy * dy > 70 * 70;
            }
        }
        return far;
    };
    for (size_t k = 0; k + 2 < frames.size(); ++k) {
        EXPECT_EQ(changedFar(k), 0) << "frames " << k + 1 << " and " << k + 2;
    }
    EXPECT_GT(changedFar(26), 500);
}

// Summed absolute difference of two palette entries.
int paletteDistance(const std::array<uint8_t, 768>& p, int a, int b) {
    int d = 0;
    for (int c = 0; c < 3; ++c) {
        d += std::abs(int(p[size_t(a) * 3 + size_t(c)]) - int(p[size_t(b) * 3 + size_t(c)]));
    }
    return d;
}

// The clock stands clear of the picture's edges in every frame, the ringing arcs included: the
// outer rows are the smooth backdrop, with no jump between neighbouring pixels that a piece of
// chrome or an arc would make.
TEST(SceneArt, ClockStaysClearOfTheEdges) {
    for (const std::string& name : numbered("clok", 28)) {
        Decoded d = decode(name);
        for (int y : {0, 1, 2, 3, 4, 195, 196, 197, 198, 199}) {
            int worst = 0;
            for (int x = 1; x < kW; ++x) {
                worst = std::max(worst, paletteDistance(d.palette, d.at(x - 1, y), d.at(x, y)));
            }
            EXPECT_LE(worst, 15) << name << " row " << y;
        }
    }
}

// The chrome rim has no seam: where a hard horizon would turn from the bright sky to the dark
// ground (at three and nine o'clock), the rim just above and just below that line is about
// equally bright. Each sample is the mean brightness of 3 x 3 pixels, across the dither.
TEST(SceneArt, ClockRimHasNoSeam) {
    Decoded d = decode("clok1.dat");
    auto brightness = [&](double degrees) {
        // The rim's middle: 72 pixels from the drawing's centre (160, 114), which lands on the
        // picture at 0.88 of its size, centred.
        const double a = degrees * 3.14159265358979 / 180.0;
        const int x = int(160 + 72 * 0.88 * std::sin(a));
        const int y = int(100 + (14.5 - 72 * std::cos(a)) * 0.88);
        int sum = 0;
        for (int v = y - 1; v <= y + 1; ++v) {
            for (int u = x - 1; u <= x + 1; ++u) {
                const uint8_t i = d.at(u, v);
                sum += 30 * d.palette[i * 3u] + 59 * d.palette[i * 3u + 1] +
                       11 * d.palette[i * 3u + 2];
            }
        }
        return sum / 9.0;
    };
    for (double side : {90.0, 270.0}) {
        double above = 0, below = 0;
        for (int k = 1; k <= 6; ++k) {
            above += brightness(side == 90 ? side - k : side + k) / 6;
            below += brightness(side == 90 ? side + k : side - k) / 6;
        }
        EXPECT_LT(std::abs(above - below), 1000) << "at " << side << " degrees";
    }
}

TEST(SceneArt, WarpUsesEveryRotatedIndex) {
    Decoded d = decode("warp.dat");
    std::array<int, 256> counts{};
    for (uint8_t p : d.pixels) {
        ++counts[p];
    }
    for (int i = 1; i < 256; ++i) {
        EXPECT_GT(counts[size_t(i)], 0) << "index " << i;
    }
    // The indices rise from the centre outward along a ray (flying in under the rotation):
    // going right along the middle row, each step either stays, rises, or wraps from 255 to 1.
    int rises = 0;
    for (int x = 200; x < 319; ++x) {
        int a = d.at(x, 96), b = d.at(x + 1, 96);
        if (a == 0 || b == 0) {
            continue;
        }
        if (b > a) {
            ++rises;
        } else if (b < a) {
            EXPECT_GT(a - b, 200) << "at x " << x;
        }
    }
    EXPECT_GT(rises, 20);
    // Near the vanishing point the rings would be narrower than a pixel and sparkle as the
    // palette turns: that disc is colour 0, which does not turn.
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const double dx = x + 0.5 - 166, dy = (y + 0.5 - 96) * 1.15;
            if (dx * dx + dy * dy < 44 * 44) {
                ASSERT_EQ(d.at(x, y), 0) << x << "," << y;
            }
        }
    }
}

TEST(SceneArt, DancerPosesDifferPairwiseAndUseTheMainPalette) {
    std::vector<Decoded> poses;
    for (const std::string& name : numbered("tk", 14)) {
        poses.push_back(decode(name));
    }
    forge::Palette main = forge::mainPalette();
    for (size_t k = 0; k < poses.size(); ++k) {
        EXPECT_TRUE(std::equal(main.begin(), main.end(), poses[k].palette.begin()))
            << "tk" << k + 1;
        for (size_t j = k + 1; j < poses.size(); ++j) {
            EXPECT_GT(differingPixels(poses[k], poses[j]), 800)
                << "tk" << k + 1 << " vs tk" << j + 1;
        }
    }
}

// The figure is shaded in three tones, lit from the upper left, and the magenta spot behind it
// lights the edges that face it (to the right). Above the floor, inside the curtains, only the
// trousers use the blue ramp: their pixels fall in its dark, middle and light thirds alike, not
// all in the middle. The rim light is the neon ramp's bright end (brighter than the backdrop,
// which is the same ramp) just right of a pixel of the figure's ramps, more there than on the
// left side.
TEST(SceneArt, DancerIsShadedInThreeTonesWithARimFromTheSpot) {
    std::array<int, 3> thirds{};
    int rimRight = 0, rimLeft = 0;
    auto figure = [](uint8_t v) {
        return (v >= forge::kMainGold && v < forge::kMainSkin + forge::kMainSkinCount) ||
               (v >= forge::kMainRed && v < forge::kMainBlue + forge::kMainBlueCount);
    };
    for (const std::string& name : numbered("tk", 14)) {
        const Decoded d = decode(name);
        int right = 0;
        for (int y = 0; y < 148; ++y) {
            for (int x = 64; x < 256; ++x) {
                const uint8_t v = d.at(x, y);
                if (v >= forge::kMainBlue && v < forge::kMainBlue + forge::kMainBlueCount) {
                    ++thirds[size_t((v - forge::kMainBlue) * 3 / forge::kMainBlueCount)];
                }
                if (v >= forge::kMainNeon + 17 && v < forge::kMainNeon + forge::kMainNeonCount) {
                    right += figure(d.at(x - 1, y));
                    rimLeft += figure(d.at(x + 1, y));
                }
            }
        }
        EXPECT_GE(right, 80) << name;
        rimRight += right;
    }
    const int total = thirds[0] + thirds[1] + thirds[2];
    for (int k = 0; k < 3; ++k) {
        EXPECT_GE(thirds[size_t(k)], total * 12 / 100) << "third " << k;
    }
    EXPECT_GT(rimRight * 2, rimLeft * 3);
}

TEST(SceneArt, NHasItsBackgroundInColourOneAndTwoRealPieces) {
    Decoded d = decode("N.dat");
    EXPECT_NE(colour(d.palette, 1), colour(d.palette, 0));
    // The lower-left quarter and column 159 belong to no piece: plain background.
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < 160; ++x) {
            if (y >= 100 || x == 159) {
                ASSERT_EQ(d.at(x, y), 1) << x << "," << y;
            }
        }
    }
    auto drawn = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                n += d.at(x, y) != 1;
            }
        }
        return n;
    };
    EXPECT_GT(drawn(0, 0, 159, 100), 159 * 100 / 3);    // the zooming emblem
    EXPECT_GT(drawn(160, 0, 320, 200), 160 * 200 / 2);  // the door with the N
    // The emblem is round on the 4:3 screen, whose pixels are 1.2 times as tall as wide: its
    // extent is about 1.2 times as wide as high in pixels.
    int x0 = kW, x1 = -1, y0 = kH, y1 = -1;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 159; ++x) {
            if (d.at(x, y) != 1) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
    }
    const double aspect = double(x1 - x0 + 1) / double(y1 - y0 + 1);
    EXPECT_GT(aspect, 1.1);
    EXPECT_LT(aspect, 1.3);
}

TEST(SceneArt, HousesShareOnePaletteAndDiffer) {
    Decoded a = decode("house1.dat"), b = decode("house2.dat"), c = decode("house3.dat");
    EXPECT_EQ(a.palette, c.palette);
    EXPECT_EQ(b.palette, c.palette);
    EXPECT_GT(differingPixels(a, b), 20000);
    EXPECT_GT(differingPixels(b, c), 20000);
    EXPECT_GT(differingPixels(a, c), 20000);
}

int luminance(const std::array<int, 3>& c) {
    return 30 * c[0] + 59 * c[1] + 11 * c[2];
}

// The party house's front wall (x 96..208) is lit by the moon on the left: on the rows between
// the ground floor's window tops and the string course above them, its left end is clearly
// brighter than its right end, the windows' glow on both sides notwithstanding.
TEST(SceneArt, PartyHouseIsMoonlitFromTheLeft) {
    const Decoded d = decode("house3.dat");
    auto mean = [&](int x0, int x1) {
        double sum = 0;
        int n = 0;
        for (int y = 131; y <= 133; ++y) {
            for (int x = x0; x <= x1; ++x) {
                sum += luminance(colour(d.palette, d.at(x, y)));
                ++n;
            }
        }
        return sum / n;
    };
    const double left = mean(98, 110), right = mean(194, 206);
    EXPECT_GT(left, right * 1.15) << left << " vs " << right;
}

TEST(SceneArt, RasterPaletteGlowsWithTheSumAndHasSixFaceShades) {
    std::array<uint8_t, 768> p = rawPalette("bm2.pal");
    EXPECT_EQ(colour(p, 0), (std::array<int, 3>{0, 0, 0}));
    for (int i = 1; i <= 48; ++i) {
        EXPECT_GT(luminance(colour(p, i)), luminance(colour(p, i - 1))) << "entry " << i;
    }
    // The cube's faces 1..6 must be told apart from each other and from the background 24.
    for (int i = 1; i <= 6; ++i) {
        for (int j = i + 1; j <= 7; ++j) {
            int face = j == 7 ? 24 : j;
            auto a = colour(p, i), b = colour(p, face);
            int distance = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
            EXPECT_GE(distance, 10) << i << " vs " << face;
        }
    }
    // The cube's background is a deep, saturated blue, not a pale screen.
    const auto background = colour(p, 24);
    EXPECT_GE(background[2], 2 * std::max(background[0], background[1]));
    EXPECT_GE(background[2] - std::min(background[0], background[1]), 40);
}

TEST(SceneArt, PlasmaPaletteIsSmoothAndCyclic) {
    std::array<uint8_t, 768> p = rawPalette("hplas1.pal");
    // Rows above and below the plasma stay colour 0 under this palette: a black frame.
    EXPECT_EQ(colour(p, 0), (std::array<int, 3>{0, 0, 0}));
    std::array<int, 3> lo{63, 63, 63}, hi{0, 0, 0};
    for (int i = 0; i < 256; ++i) {
        auto a = colour(p, i), b = colour(p, (i + 1) % 256);
        for (int k = 0; k < 3; ++k) {
            EXPECT_LE(std::abs(a[size_t(k)] - b[size_t(k)]), 3)
                << "entries " << i << ", " << (i + 1) % 256;
            lo[size_t(k)] = std::min(lo[size_t(k)], a[size_t(k)]);
            hi[size_t(k)] = std::max(hi[size_t(k)], a[size_t(k)]);
        }
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_GE(hi[size_t(k)] - lo[size_t(k)], 40) << "component " << k;
    }
}

// Forged again in this process, every file has the bytes bmforge wrote for the build.
TEST(SceneArt, TwoRunsGiveIdenticalBytes) {
    const forge::ForgeSet again = forgeScene();
    ASSERT_FALSE(again.files().empty());
    for (const auto& [name, bytes] : again.files()) {
        EXPECT_TRUE(bytes == fileBytes(name)) << name;
    }
}

}  // namespace
