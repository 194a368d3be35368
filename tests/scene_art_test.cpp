// The scene art of the forge: every picture decodes at 320x200 with a 6-bit palette, and each
// file has what its part relies on (shared palettes, moving hands, a warp that uses every index,
// distinct poses, N.dat's background colour, the bar and plasma palettes).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "assets/pcx_decode.h"
#include "forge.h"

namespace {

constexpr int kW = 320, kH = 200;

const forge::ForgeSet& sceneSet() {
    static const forge::ForgeSet set = [] {
        forge::ForgeSet s;
        forge::forgeSceneArt(s);
        return s;
    }();
    return set;
}

const std::vector<uint8_t>& fileBytes(const std::string& name) {
    const auto& files = sceneSet().files();
    auto it = files.find(name);
    if (it == files.end()) {
        ADD_FAILURE() << name << " was not forged";
        static const std::vector<uint8_t> empty;
        return empty;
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
    for (const auto& [name, bytes] : sceneSet().files()) {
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

TEST(SceneArt, TwoRunsGiveIdenticalBytes) {
    forge::ForgeSet again;
    forge::forgeSceneArt(again);
    EXPECT_EQ(again.files(), sceneSet().files());
}

}  // namespace
