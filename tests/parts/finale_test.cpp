// The finale: the plasma, the NOPs counter and the end credits, on scripted songs and fixture
// fonts and palettes made here.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "assets/font.h"
#include "forge.h"
#include "music/music.h"
#include "parts/credits.h"
#include "parts/parts.h"
#include "parts/plasma.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/player/player_host.h"
#include "support/show_fixture.h"
#include "video/video.h"

namespace {

using bmtest::ms;
using host::FrameRun;
using platform::SyncPoint;

constexpr int kGlyphWidth = 8;
constexpr int kSpacing = 1;
constexpr int kAdvance = kGlyphWidth + kSpacing;
const char* const kFontCodes = " 0123456789.,!-:'?ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Every glyph is a solid block of its own code; the space is a block of colour 0.
uint8_t glyphColour(char code) {
    return code == ' ' ? 0 : uint8_t(code);
}

std::vector<uint8_t> fixtureFont(int height) {
    forge::Font font;
    font.spacing = kSpacing;
    for (const char* c = kFontCodes; *c; ++c) {
        forge::FontGlyph glyph;
        glyph.code = uint8_t(*c);
        glyph.width = kGlyphWidth;
        glyph.height = uint8_t(height);
        glyph.pixels.assign(size_t(kGlyphWidth) * size_t(height), glyphColour(*c));
        font.glyphs.push_back(glyph);
    }
    return forge::encodeDgf(font);
}

std::vector<uint8_t> testPalette(size_t bytes, int seed) {
    std::vector<uint8_t> p(bytes);
    for (size_t i = 0; i < bytes; ++i)
        p[i] = uint8_t((i * 5 + size_t(seed)) % 64);
    return p;
}

struct Text {
    std::string text;
    int x, y;
};

// The screen that drawing `texts` with the fixture font onto colour 0 gives, counting `height`
// rows of each glyph (the rows of it that can be seen).
std::vector<uint8_t> textImage(const std::vector<Text>& texts, int height) {
    std::vector<uint8_t> image(kFrameBytes, 0);
    for (const Text& t : texts) {
        for (size_t i = 0; i < t.text.size(); ++i) {
            for (int r = 0; r < height; ++r) {
                for (int c = 0; c < kGlyphWidth; ++c) {
                    const int x = t.x + int(i) * kAdvance + c, y = t.y + r;
                    if (x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight) {
                        image[size_t(y) * kScreenWidth + size_t(x)] = glyphColour(t.text[i]);
                    }
                }
            }
        }
    }
    return image;
}

bool colourZeroWhite(const FrameRun& run) {
    return run.dac[0] == 63 && run.dac[1] == 63 && run.dac[2] == 63;
}

// Indices of the runs at which DAC entry 0 turns white.
std::vector<size_t> flashOnsets(const std::vector<FrameRun>& runs) {
    std::vector<size_t> onsets;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (colourZeroWhite(runs[i]) && (i == 0 || !colourZeroWhite(runs[i - 1]))) {
            onsets.push_back(i);
        }
    }
    return onsets;
}

// ---- Plasma ----

TEST(PlasmaTable, IsTheRoundedCosine) {
    EXPECT_EQ(PlasmaTable[0], 510);
    EXPECT_EQ(PlasmaTable[64], 255);
    EXPECT_EQ(PlasmaTable[128], 0);
    EXPECT_EQ(PlasmaTable[192], 255);
    for (int i = 126; i <= 130; ++i)
        EXPECT_EQ(PlasmaTable[size_t(i)], 0) << i;
    EXPECT_EQ(PlasmaTable[125], 1);
    for (int i = 1; i < 256; ++i)
        EXPECT_EQ(PlasmaTable[size_t(i)], PlasmaTable[size_t(256 - i)]);
}

// One plasma frame computed from its closed form: value i of line n reads the table at
// q0 + n r0 + i, q1 + 3n + 2i, q2 + 7n + 3i and q3 + 4n + 3i.
std::vector<uint8_t> plasmaRows(const std::array<int, 4>& q, int r0) {
    std::vector<uint8_t> rows(size_t(120) * kScreenWidth);
    for (int n = 0; n < 60; ++n) {
        for (int i = 0; i < 160; ++i) {
            const int sum = PlasmaTable[size_t((q[0] + n * r0 + i) & 255)] +
                            PlasmaTable[size_t((q[1] + 3 * n + 2 * i) & 255)] +
                            PlasmaTable[size_t((q[2] + 7 * n + 3 * i) & 255)] +
                            PlasmaTable[size_t((q[3] + 4 * n + 3 * i) & 255)];
            const int a = (sum >> 2) & 255;
            uint8_t* even = &rows[size_t(2 * n) * kScreenWidth];
            uint8_t* odd = even + kScreenWidth;
            even[2 * i] = uint8_t(a - (218 + 2 * i));
            even[2 * i + 1] = uint8_t(a + 218 + 2 * i);
            odd[2 * i] = uint8_t(a + 216 + 2 * i);
            odd[2 * i + 1] = uint8_t(a - (216 + 2 * i));
        }
    }
    return rows;
}

class PlasmaTest : public bmtest::ShowTest {};

TEST_F(PlasmaTest, FirstJoltFrameOfTheProgram) {
    prepareShow();
    fillBuffer(VgaScreen, 0xAB);
    rowStep[0] = 6;
    frameStep[0] = 4;
    drawPlasmaFrame();
    const uint8_t* row40 = VgaScreen + 40 * kScreenWidth;
    const uint8_t* row41 = row40 + kScreenWidth;
    EXPECT_EQ(std::vector<int>(row40, row40 + 4), (std::vector<int>{36, 216, 33, 217}));
    EXPECT_EQ(std::vector<int>(row41, row41 + 4), (std::vector<int>{214, 38, 215, 35}));
    EXPECT_EQ(std::vector<int>(plasmaPhase, plasmaPhase + 4), (std::vector<int>{4, 4, 3, 1}));
    const std::vector<uint8_t> expected = plasmaRows({0, 0, 0, 0}, 6);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), VgaScreen + 40 * kScreenWidth));
    for (int y : {0, 39, 160, 199})
        EXPECT_EQ(VgaScreen[y * kScreenWidth + 5], 0xAB) << y;
}

TEST_F(PlasmaTest, RowsAdvanceByRowStepAndWrap) {
    plasmaPhase[0] = 250;
    plasmaPhase[1] = 255;
    plasmaPhase[2] = 1;
    plasmaPhase[3] = 128;
    computePlasmaRow();
    EXPECT_EQ(std::vector<int>(plasmaPhase, plasmaPhase + 4), (std::vector<int>{255, 2, 8, 132}));
    // Value 10 reads the table at 250 + 10, 255 + 20, 1 + 30 and 128 + 30, modulo 256.
    EXPECT_EQ(PlasmaRow[10],
              (PlasmaTable[4] + PlasmaTable[19] + PlasmaTable[31] + PlasmaTable[158]) >> 2);
}

// The whole part on a song with three changes of value after 25 and then 27: every plasma frame
// is matched against the closed form, which tells the row step of phase 0 it was drawn with.
TEST_F(PlasmaTest, JoltsOnEveryChangeAndEndsOn27) {
    const std::vector<uint8_t> palette = testPalette(768, 11);
    dir.write("hplas1.pal", palette);
    prepareShow();
    lastSync = 231;
    startScript({{ms(500), 23},
                 {ms(1000), 24},
                 {ms(1500), 25},
                 {ms(2500), 26},
                 {ms(3000), 25},
                 {ms(3300), 9},
                 {ms(3800), 27}},
                ms(10000));
    plasmaPart();
    platform::machine().advanceTo(platform::machine().now() + ms(50));
    EXPECT_EQ(lastSync, 27);
    EXPECT_EQ(std::vector<int>(rowStep, rowStep + 4), (std::vector<int>{5, 3, 7, 4}));
    EXPECT_EQ(std::vector<int>(frameStep, frameStep + 4), (std::vector<int>{3, 4, 3, 1}));

    const auto& runs = frames();
    // The three words and the end: four white flashes.
    const std::vector<size_t> onsets = flashOnsets(runs);
    ASSERT_EQ(onsets.size(), 4u);

    // The plasma frames: under the part's palette, between the third flash and the last.
    std::vector<const FrameRun*> plasma;
    for (size_t i = onsets[2]; i < onsets[3]; ++i) {
        const FrameRun& run = runs[i];
        if (!std::equal(palette.begin(), palette.end(), run.dac.begin()))
            continue;
        bool drawn = false;
        for (size_t b = 40 * kScreenWidth; b < 160 * kScreenWidth && !drawn; ++b)
            drawn = run.vram[b] != 0;
        if (drawn)
            plasma.push_back(&run);
    }
    ASSERT_GT(plasma.size(), 20u);

    std::array<int, 4> q = {0, 0, 0, 0};
    std::string steps;  // the row step of phase 0 of every frame, one digit each
    for (size_t j = 0; j < plasma.size(); ++j) {
        const FrameRun& run = *plasma[j];
        if (j + 1 < plasma.size()) {
            ASSERT_EQ(run.count, 1u) << "frame " << j;
            ASSERT_EQ(plasma[j + 1]->number, run.number + 1) << "frame " << j;
        }
        for (size_t b = 0; b < 40 * kScreenWidth; ++b)
            ASSERT_EQ(run.vram[b], 0) << j;
        for (size_t b = 160 * kScreenWidth; b < kFrameBytes; ++b)
            ASSERT_EQ(run.vram[b], 0) << j;
        int found = 0;
        for (int r0 : {5, 6, 7}) {
            const std::vector<uint8_t> rows = plasmaRows(q, r0);
            if (std::equal(rows.begin(), rows.end(), run.vram.begin() + 40 * kScreenWidth)) {
                found = r0;
                break;
            }
        }
        ASSERT_NE(found, 0) << "frame " << j << " matches no plasma frame";
        steps += char('0' + found);
        q[0] += found - 2;  // frame step = row step - 2 in every state of the jolt
        q[1] += 4;
        q[2] += 3;
        q[3] += 1;
    }
    // Five changes (231 -> 25 -> 26 -> 25 -> 9 -> 27): five jolts of four frames, the first at
    // once, the last followed by exactly one ordinary frame.
    size_t jolts = 0;
    for (size_t j = 0; j < steps.size(); ++j) {
        if (steps[j] == '6') {
            ASSERT_EQ(steps.substr(j, 4), "6765") << steps;
            ++jolts;
            j += 3;
        } else {
            ASSERT_EQ(steps[j], '5') << steps;
        }
    }
    EXPECT_EQ(jolts, 5u) << steps;
    EXPECT_EQ(steps.substr(0, 3), "676");
    ASSERT_GE(steps.size(), 5u);
    EXPECT_EQ(steps.substr(steps.size() - 5), "67655") << steps;
    // The last run: an empty screen, colour 0 fading from the flash, the rest the part's palette.
    const FrameRun& last = runs.back();
    for (uint8_t b : last.vram)
        ASSERT_EQ(b, 0);
    EXPECT_EQ(last.dac[0], 3);
    EXPECT_TRUE(std::equal(palette.begin() + 3, palette.end(), last.dac.begin() + 3));
}

TEST_F(PlasmaTest, MissingOrShortPaletteLeavesTheRestBlack) {
    for (int bytes : {-1, 0, 200}) {
        SetUp();
        const std::vector<uint8_t> whole = testPalette(768, 3);
        if (bytes >= 0)
            dir.write("hplas1.pal", std::vector<uint8_t>(whole.begin(), whole.begin() + bytes));
        prepareShow();
        startScript({{ms(100), 23}, {ms(200), 24}, {ms(300), 25}, {ms(1500), 27}}, ms(5000));
        plasmaPart();
        platform::machine().advanceTo(platform::machine().now() + ms(50));
        const FrameRun& last = frames().back();
        for (size_t i = 3; i < 768; ++i) {
            ASSERT_EQ(last.dac[i], int(i) < bytes ? whole[i] : 0) << bytes << " byte " << i;
        }
        TearDown();
    }
}

// A song that never gives 27 ends the plasma once it has played through once more.
TEST_F(PlasmaTest, SongWithout27StillEnds) {
    prepareShow();
    startScript({{ms(100), 23}, {ms(600), 24}, {ms(1100), 25}}, ms(4000));
    const uint64_t start = platform::machine().now();
    plasmaPart();
    const uint64_t spent = platform::machine().now() - start;
    // The loop begins after the third word's flash and gives up one song length later.
    EXPECT_GE(spent, ms(1100 + 4000));
    EXPECT_LT(spent, ms(1100 + 330 + 4000 + 330 + 300));
    EXPECT_EQ(lastSync, 25);
}

// ---- NOPs ----

struct GlyphCall {
    int x, y;
    char code;
    uint64_t doneNs;
};
std::vector<GlyphCall> glyphCalls;

void recordGlyph(int x, int y, uint8_t code, BitmapFont* font) {
    drawGlyph(x, y, code, font);
    glyphCalls.push_back({x, y, char(code), platform::machine().now()});
}

// The strings drawn, rebuilt from the glyph calls: a glyph that does not follow the previous one
// at one advance on the same row starts a new string.
std::vector<Text> stringsDrawn() {
    std::vector<Text> out;
    for (size_t i = 0; i < glyphCalls.size(); ++i) {
        const GlyphCall& g = glyphCalls[i];
        if (i > 0 && g.y == glyphCalls[i - 1].y && g.x == glyphCalls[i - 1].x + kAdvance) {
            out.back().text += g.code;
        } else {
            out.push_back({std::string(1, g.code), g.x, g.y});
        }
    }
    return out;
}

bool operator==(const Text& a, const Text& b) {
    return a.text == b.text && a.x == b.x && a.y == b.y;
}

// The first retrace start after t.
uint64_t nextRetraceStart(uint64_t t) {
    uint64_t edge = platform::nextRetraceEdge(t);
    if (!platform::inRetrace(edge))
        edge = platform::nextRetraceEdge(edge);
    return edge;
}

class FinaleTest : public bmtest::ShowTest {};

using NopsTest = FinaleTest;

TEST_F(NopsTest, TitleFlashesCounterAndHold) {
    constexpr int kHeight = 16;
    dir.write("BM1.FNT", fixtureFont(kHeight));
    prepareShow("BM1.FNT");
    MainFont->draw = recordGlyph;
    glyphCalls.clear();
    nopsPart();
    platform::machine().advanceTo(platform::machine().now() + ms(50));

    // Every string drawn, in order: the three title lines, then 1001 counter screens.
    std::vector<Text> expected = {{"10.000", 130, 40}, {"REALTIME", 110, 80}, {"NOPS", 135, 120}};
    for (int n = 0; n <= 10000; n += 10) {
        expected.push_back({std::to_string(n), 130, 40});
        expected.push_back({"NOPS", 132, 80});
        expected.push_back({"EXECUTED", 108, 120});
    }
    const std::vector<Text> drawn = stringsDrawn();
    ASSERT_EQ(drawn.size(), expected.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        ASSERT_TRUE(drawn[i] == expected[i])
            << i << ": \"" << drawn[i].text << "\" at " << drawn[i].x << "," << drawn[i].y;
    }

    const auto& runs = frames();
    const std::vector<size_t> onsets = flashOnsets(runs);
    ASSERT_EQ(onsets.size(), 4u);
    // The title builds up, a flash for each line, 23 + 20 retraces apart.
    for (size_t k = 0; k < 3; ++k) {
        const std::vector<Text> title(expected.begin(), expected.begin() + long(k) + 1);
        EXPECT_EQ(runs[onsets[k]].vram, textImage(title, kHeight)) << "title flash " << k + 1;
        if (k > 0) {
            EXPECT_EQ(runs[onsets[k]].number, runs[onsets[k - 1]].number + 43) << k;
        }
    }
    // The final count stands until the last flash, which comes with the 141st retrace after the
    // last copy to the screen; that flash shows the empty screen.
    const FrameRun& hold = runs[onsets[3] - 1];
    EXPECT_EQ(hold.vram,
              textImage({{"10000", 130, 40}, {"NOPS", 132, 80}, {"EXECUTED", 108, 120}}, kHeight));
    const uint64_t lastCopy = glyphCalls.back().doneNs;
    EXPECT_EQ(runs[onsets[3]].number, platform::frameNumberAt(nextRetraceStart(lastCopy)) + 141);
    EXPECT_EQ(hold.number + hold.count, runs[onsets[3]].number);
    EXPECT_GE(hold.count, 140u);
    for (uint8_t b : runs[onsets[3]].vram)
        ASSERT_EQ(b, 0);
    // Every counter screen that reached the display shows a multiple of 10 up to 10000.
    std::set<std::string> counterScreens;
    for (int n = 0; n <= 10000; n += 10) {
        const std::vector<uint8_t> screen = textImage(
            {{std::to_string(n), 130, 40}, {"NOPS", 132, 80}, {"EXECUTED", 108, 120}}, kHeight);
        counterScreens.insert(std::string(screen.begin(), screen.end()));
    }
    const std::vector<uint8_t> fullTitle =
        textImage({expected[0], expected[1], expected[2]}, kHeight);
    for (size_t i = onsets[2]; i < onsets[3]; ++i) {
        if (runs[i].vram == fullTitle)
            continue;
        EXPECT_TRUE(counterScreens.count(std::string(runs[i].vram.begin(), runs[i].vram.end())))
            << "run " << i;
    }
}

// ---- Credits ----

TEST(CreditLines, HoldTheFiftyFiveLinesAndSevenUnusedEntries) {
    const std::set<int> nonEmpty = {0,  1,  2,  3,  5,  6,  7,  10, 11, 13, 15, 17,
                                    18, 21, 23, 24, 26, 27, 28, 30, 33, 34, 46};
    for (int i = 0; i < kCreditLineCount; ++i) {
        ASSERT_NE(CreditLines[i], nullptr) << i;
        EXPECT_EQ(CreditLines[i][0] != 0, nonEmpty.count(i) == 1) << i;
    }
    EXPECT_STREQ(CreditLines[0], "YO! GUYSZ OUT THERE ...");
    EXPECT_STREQ(CreditLines[13], "    THE CREDITS ");
    EXPECT_STREQ(CreditLines[27], "   ON 26.12.1994 !");
    EXPECT_STREQ(CreditLines[46], "FUCK YOU !!");
}

// The screen after step j (1..1320) of the scroll: entry k, drawn after step 24 (k + 1), has its
// top row at 200 - (j - 24 (k + 1)); only its top 24 rows are ever shown.
std::vector<uint8_t> creditsScreen(int j, int height) {
    std::vector<Text> texts;
    for (int k = 0; k < 55; ++k) {
        if (24 * (k + 1) < j)
            texts.push_back({CreditLines[k], 0, 200 - (j - 24 * (k + 1))});
    }
    return textImage(texts, std::min(height, 24));
}

class CreditsTest : public FinaleTest, public ::testing::WithParamInterface<int> {};

TEST_P(CreditsTest, ScrollsEveryLineUpFromTheBottomEdge) {
    const int height = GetParam();
    const std::vector<uint8_t> palette = testPalette(768, 29);
    dir.write("BMF.FNT", fixtureFont(height));
    dir.write("bmf.pal", palette);
    prepareShow();
    // What the raster bars or anything else left below the screen must not scroll into view.
    std::fill(WorkBuffer + kFrameBytes, WorkBuffer + kWorkBufferBytes, uint8_t(0x55));
    creditsPart();
    const uint64_t end = platform::machine().now();
    platform::machine().advanceTo(end + ms(50));

    std::map<uint32_t, const FrameRun*> byFrame;
    for (const FrameRun& run : frames()) {
        for (uint32_t f = 0; f < run.count; ++f)
            byFrame[run.number + f] = &run;
    }
    // The last step is on the screen from the frame after the part's last retrace.
    const uint32_t last = uint32_t(platform::frameNumberAt(end)) + 1;
    ASSERT_TRUE(byFrame.count(last));
    for (int j = 1; j <= 1320; ++j) {
        const uint32_t frame = last - uint32_t(1320 - j);
        ASSERT_TRUE(byFrame.count(frame)) << j;
        const FrameRun& run = *byFrame[frame];
        ASSERT_TRUE(run.vram == creditsScreen(j, height)) << "step " << j;
        ASSERT_TRUE(std::equal(palette.begin(), palette.end(), run.dac.begin())) << j;
    }
    // Before the first step the screen was the cleared one of the set-up.
    ASSERT_TRUE(byFrame.count(last - 1320));
    for (uint8_t b : byFrame[last - 1320]->vram)
        ASSERT_EQ(b, 0);
    // The last frame: only "FUCK YOU !!" at y = 8.
    EXPECT_EQ(byFrame[last]->vram, textImage({{"FUCK YOU !!", 0, 8}}, std::min(height, 24)));
}

INSTANTIATE_TEST_SUITE_P(GlyphHeights, CreditsTest, ::testing::Values(10, 24, 30, 40));

using CreditsPlainTest = FinaleTest;

TEST_F(CreditsPlainTest, WithoutFontOrPaletteStillTakes1320Retraces) {
    prepareShow();
    const uint64_t start = platform::machine().now();
    std::fill(PicturePalette, PicturePalette + kPaletteBytes, uint8_t(9));
    creditsPart();
    const uint64_t end = platform::machine().now();
    // 1320 retrace starts between the start and the end, the last one just before the end.
    int retraces = 0;
    for (uint64_t t = nextRetraceStart(start); t <= end; t = nextRetraceStart(t))
        ++retraces;
    EXPECT_EQ(retraces, 1320);
    for (uint8_t b : PicturePalette)
        ASSERT_EQ(b, 9);
}

}  // namespace
