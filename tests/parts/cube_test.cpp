// The cube vectors: the frame of the unturned cube, the distortions on the cues, the shrink, the
// two wipes, the bounds of the solid and the palette file.
#include "parts/cube.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/font.h"
#include "music/music.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/player/player_host.h"
#include "support/show_fixture.h"
#include "vector/matrix.h"
#include "vector/quad.h"
#include "video/video.h"

namespace {

using bmtest::ms;
using platform::SyncPoint;

constexpr uint8_t kBackground = 24;

const Vertex3 kPlainCube[8] = {
    {-30, -30, 30},  {30, -30, 30},  {30, 30, 30},  {-30, 30, 30},
    {-30, -30, -30}, {30, -30, -30}, {30, 30, -30}, {-30, 30, -30},
};

// A palette whose every byte is distinct from its neighbours' (6-bit values).
std::vector<uint8_t> testPalette(size_t bytes) {
    std::vector<uint8_t> p(bytes);
    for (size_t i = 0; i < bytes; ++i)
        p[i] = uint8_t((i * 7 + 3) % 64);
    return p;
}

class CubeTest : public bmtest::ShowTest {
  protected:
    // Runs the whole part on a scripted song: the wipe takes 160 retraces (2.3 s), so cues from
    // 3 s on fall in the spin; 124 comes well after the second wipe and the caption's flash.
    void runPart(std::vector<SyncPoint> cues) {
        cues.push_back({ms(9000), 124});
        prepareShow();
        startScript(cues, ms(12000));
        cubeVectorsPart();
    }
};

TEST_F(CubeTest, UnturnedCubeShowsOnlyItsBackFace) {
    prepareShow();
    setUpCube();
    angleX = angleY = angleZ = 0;
    resetClipRows();
    transformObject();
    projectVertices();
    drawCube();
    int wrong = 0;
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            const bool square = x >= 130 && x <= 189 && y >= 70 && y <= 129;
            wrong += VgaScreen[y * kScreenWidth + x] != (square ? 6 : kBackground);
        }
    }
    EXPECT_EQ(wrong, 0);
    // The face of colour 1 (z = 30) is the farthest and was sorted first.
    EXPECT_EQ(CubeFaces[0].colour, 1);
    EXPECT_EQ(CubeFaces[5].colour, 6);
}

struct CueCase {
    const char* name;
    std::vector<SyncPoint> cues;  // before the 5 at 4 s
    Vertex3 vertex2;              // vertex 2 when the shrink starts
    int shrinkFrames;
};

class CubeCues : public CubeTest, public ::testing::WithParamInterface<CueCase> {};

// The distortions are sums of exact small numbers, and the shrink multiplies each coordinate by
// 0.9 once a frame: the final cube tells both the state at the cue 5 and the number of frames.
TEST_P(CubeCues, DistortionsPersistIntoTheShrink) {
    const CueCase& c = GetParam();
    std::vector<SyncPoint> cues = c.cues;
    cues.push_back({ms(4000), 5});
    runPart(cues);

    Vertex3 start[8];
    for (int i = 0; i < 8; ++i)
        start[i] = kPlainCube[i];
    // Vertices 3, 7 and 5 follow vertex 2's state: plain, cue 10 or cue 11 first.
    const double sign = (c.vertex2.x - 30) / 15;  // 0, +1 or -1
    start[1] = c.vertex2;
    start[2] = {30 + 15 * sign, 30 - 15 * sign, 30 + 15 * sign};
    start[6] = {30 + 15 * sign, 30 - 15 * sign, -30 + 15 * sign};
    start[4] = {-30 + 8 * sign, -30 - 4 * sign, -30 + 5 * sign};
    for (int i = 0; i < 8; ++i) {
        Vertex3 v = start[i];
        for (int k = 0; k < c.shrinkFrames; ++k) {
            v.x *= 0.9;
            v.y *= 0.9;
            v.z *= 0.9;
        }
        EXPECT_EQ(ModelVertices[i].x, v.x) << c.name << " vertex " << i + 1;
        EXPECT_EQ(ModelVertices[i].y, v.y) << c.name << " vertex " << i + 1;
        EXPECT_EQ(ModelVertices[i].z, v.z) << c.name << " vertex " << i + 1;
    }
    // The part ends on an empty screen of colour 0 under the main palette's colours.
    const auto& runs = frames();
    ASSERT_FALSE(runs.empty());
    for (uint8_t b : runs.back().vram)
        ASSERT_EQ(b, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cues, CubeCues,
    ::testing::Values(
        CueCase{"plain", {}, {30, -30, 30}, 33},
        CueCase{"10 then 11", {{ms(3000), 10}, {ms(3400), 11}}, {30, -30, 30}, 33},
        CueCase{"10", {{ms(3000), 10}}, {45, -15, 45}, 37},
        CueCase{"10 twice", {{ms(3000), 10}, {ms(3300), 7}, {ms(3600), 10}}, {45, -15, 45}, 37},
        CueCase{"11 first", {{ms(3000), 11}}, {15, -45, 15}, 26},
        CueCase{"11 twice", {{ms(3000), 11}, {ms(3300), 12}, {ms(3600), 11}}, {15, -45, 15}, 26},
        CueCase{"10, 11, 10", {{ms(3000), 10}, {ms(3300), 11}, {ms(3600), 10}}, {45, -15, 45}, 37}),
    [](const ::testing::TestParamInfo<CueCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p) {
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        }
        return name;
    });

// Columns set to `inner` where `isInner(x)`, to `outer` elsewhere, in every row.
bool columnsAre(const std::vector<uint8_t>& vram, auto isInner, uint8_t inner, uint8_t outer) {
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            if (vram[size_t(y) * kScreenWidth + size_t(x)] != (isInner(x) ? inner : outer)) {
                return false;
            }
        }
    }
    return true;
}

// The first run that shows the wipe's first step (only the outermost columns in the background
// colour), or runs.size().
size_t firstWipeStep(const std::vector<host::FrameRun>& runs) {
    size_t first = 0;
    while (first < runs.size() &&
           !columnsAre(
               runs[first].vram, [](int x) { return x == 0 || x == 319; }, kBackground, 0))
        ++first;
    return first;
}

TEST_F(CubeTest, WipesCloseFromTheSidesAndOpenFromTheCentreTwoColumnsAFrame) {
    runPart({{ms(4000), 5}});
    const auto& runs = frames();

    // Wipe in: after step w, columns 0..w-1 and 320-w..319 are colour 24, the rest still 0. The
    // 160th step is drawn over at once by the spin.
    const size_t first = firstWipeStep(runs);
    ASSERT_LT(first + 159, runs.size());
    for (int w = 1; w <= 159; ++w) {
        const auto& run = runs[first + size_t(w) - 1];
        EXPECT_TRUE(columnsAre(
            run.vram, [w](int x) { return x < w || x >= 320 - w; }, kBackground, 0))
            << "wipe in, step " << w;
        EXPECT_EQ(run.count, 1u) << "wipe in, step " << w;
        EXPECT_EQ(run.number, runs[first].number + uint32_t(w) - 1) << "wipe in, step " << w;
    }

    // Wipe out: after step m, columns 160-m..159+m are colour 0; the rest keeps the last frame
    // of the shrink, a point-sized cube on colour 24.
    size_t out = first + 159;
    auto middleCleared = [](const std::vector<uint8_t>& vram, int m) {
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) {
                const uint8_t v = vram[size_t(y) * kScreenWidth + size_t(x)];
                const bool inner = x >= 160 - m && x < 160 + m;
                if (inner && v != 0)
                    return false;
                if (!inner && x < 150 && v != kBackground)
                    return false;
                if (!inner && x >= 170 && v != kBackground)
                    return false;
            }
        }
        return true;
    };
    while (out < runs.size() && !middleCleared(runs[out].vram, 1))
        ++out;
    ASSERT_LT(out + 159, runs.size());
    for (int m = 1; m <= 160; ++m) {
        const auto& run = runs[out + size_t(m) - 1];
        EXPECT_TRUE(middleCleared(run.vram, m)) << "wipe out, step " << m;
        EXPECT_EQ(run.number, runs[out].number + uint32_t(m) - 1) << "wipe out, step " << m;
        // The last step is the wipe's own, not the caption's flash that follows it.
        EXPECT_FALSE(run.dac[0] == 63 && run.dac[1] == 63 && run.dac[2] == 63)
            << "wipe out, step " << m;
        if (m < 10) {
            // The columns not yet cleared keep exactly what the first step showed.
            for (size_t i = 0; i < run.vram.size(); ++i) {
                const int x = int(i % kScreenWidth);
                if (x < 160 - m || x >= 160 + m) {
                    ASSERT_EQ(run.vram[i], runs[out].vram[i]);
                }
            }
        }
    }
}

struct PaletteCase {
    const char* name;
    int fileBytes;  // -1: no file
};

class CubePalette : public CubeTest, public ::testing::WithParamInterface<PaletteCase> {};

TEST_P(CubePalette, WipeRunsUnderThePaletteFileWithMissingBytesBlack) {
    const PaletteCase& c = GetParam();
    if (c.fileBytes >= 0)
        dir.write("bm2.pal", testPalette(size_t(c.fileBytes)));
    runPart({{ms(4000), 5}});
    const auto& runs = frames();
    const size_t first = firstWipeStep(runs);
    ASSERT_LT(first, runs.size());
    const std::vector<uint8_t> file = testPalette(768);
    for (size_t i = 0; i < 768; ++i) {
        const uint8_t expected = int(i) < c.fileBytes ? file[i] : 0;
        ASSERT_EQ(runs[first].dac[i], expected) << c.name << " byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CubePalette,
                         ::testing::Values(PaletteCase{"whole", 768}, PaletteCase{"longer", 900},
                                           PaletteCase{"short", 100}, PaletteCase{"empty", 0},
                                           PaletteCase{"missing", -1}),
                         [](const ::testing::TestParamInfo<PaletteCase>& info) {
                             return std::string(info.param.name);
                         });

// A song that never gives the cue 5 (nor 124) ends the spin once it has played through once
// more, as a cue wait gives up; the part then goes on to its end.
TEST_F(CubeTest, SongWithoutItsCuesStillEnds) {
    useProfile("486");  // the same waits as on any profile, at a fraction of the frames to draw
    prepareShow();
    startScript({{ms(100), 3}}, ms(6000));
    const uint64_t start = platform::machine().now();
    cubeVectorsPart();
    const uint64_t spent = platform::machine().now() - start;
    // Two wipes (2 x 160 retraces), two give-ups of one song length each, one flash and a bit.
    EXPECT_GE(spent, ms(2 * 2283 + 2 * 6000));
    EXPECT_LT(spent, ms(2 * 2283 + 2 * 6000 + 1000));
    EXPECT_LT(ModelVertices[1].x, 1.0);
}

// Every reachable state of the solid stays inside columns 95..225 and rows 35..165 whatever the
// angles, so the filler never has to clip it.
TEST_F(CubeTest, SolidStaysWellInsideTheScreenAtAnyAngle) {
    const double signs[] = {0, 1, -1};
    for (double sign : signs) {
        setUpCube();
        ModelVertices[1] = {30 + 15 * sign, -30 + 15 * sign, 30 + 15 * sign};
        ModelVertices[2] = {30 + 15 * sign, 30 - 15 * sign, 30 + 15 * sign};
        ModelVertices[6] = {30 + 15 * sign, 30 - 15 * sign, -30 + 15 * sign};
        ModelVertices[4] = {-30 + 8 * sign, -30 - 4 * sign, -30 + 5 * sign};
        for (const Vertex3& v : ModelVertices) {
            EXPECT_LE(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 65.4) << sign;
        }
        const int steps = 28;
        for (int a = 0; a < steps; ++a) {
            for (int b = 0; b < steps; ++b) {
                for (int g = 0; g < steps; ++g) {
                    angleX = a * 0.2244;
                    angleY = b * 0.2244 + 0.1;
                    angleZ = g * 0.2244 + 0.05;
                    transformObject();
                    projectVertices();
                    for (const ScreenPoint& p : ScreenPoints) {
                        ASSERT_GE(p.x, 95);
                        ASSERT_LE(p.x, 225);
                        ASSERT_GE(p.y, 35);
                        ASSERT_LE(p.y, 165);
                    }
                }
            }
        }
    }
}

}  // namespace
