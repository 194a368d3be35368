// The caption screen worked out by hand: the delayed vectors' two captions and one caption low
// enough to reach the work buffer's hidden rows, drawn with a font of solid 6x8 glyphs one
// column apart, land on exactly the pixels their places give.
#include "parts/caption_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "assets/font.h"
#include "parts/parts_support.h"
#include "parts/show_data.h"
#include "platform/vga.h"
#include "video/video.h"

namespace {

constexpr uint8_t kWorkLeftover = 77;
constexpr uint8_t kScreenLeftover = 55;

class CaptionScreenTest : public partstest::PartTest {
  protected:
    // The state a part finds: leftovers in the work buffer and on the screen, the text target on
    // the screen, a palette that is not the main one, the clock at a frame start.
    void SetUp() override {
        PartTest::SetUp();
        dir.write("BM1.FNT", partstest::solidFont());
        prepare("BM1.FNT");
        mainPalette = partstest::useMainPalette(9);
        std::memset(WorkBuffer, kWorkLeftover, kWorkBufferBytes);
        std::memset(VgaScreen, kScreenLeftover, kFrameBytes);
        setTextTarget(VgaScreen);
        setPalette(partstest::distinctPalette(4).data());
        partstest::showNextFrame();
    }

    // The work buffer as the captions below leave it, worked out by hand: a glyph 6 columns wide
    // and 8 high at each place, rows 0..199 cleared to 0 first, the hidden rows 200..231 left
    // as they were.
    static std::vector<uint8_t> expectedWork() {
        std::vector<uint8_t> work(kWorkBufferBytes, kWorkLeftover);
        std::fill(work.begin(), work.begin() + kFrameBytes, 0);
        auto ink = [&](int x, int y) {
            for (int row = y; row < y + 8; ++row)
                std::fill_n(work.begin() + row * kScreenWidth + x, 6, partstest::kGlyphColour);
        };
        // "    NOW SOME " at (40, 66): each character 7 columns on from the last; the spaces (the
        // first four, the fifth after "NOW", the last) draw colour 0.
        for (int x : {68, 75, 82, 96, 103, 110, 117})
            ink(x, 66);
        // "DELAYD-VECTORZ" at (40, 98): fourteen glyphs from column 40 to column 136.
        for (int x = 40; x <= 131; x += 7)
            ink(x, 98);
        // "LOW" at (100, 196): rows 196..199 on the screen, 200..203 in the hidden rows.
        for (int x : {100, 107, 114})
            ink(x, 196);
        return work;
    }

    static constexpr Caption kCaptions[] = {
        {"    NOW SOME ", 40, 66}, {"DELAYD-VECTORZ", 40, 98}, {"LOW", 100, 196}};
    partstest::Palette mainPalette;
};

TEST_F(CaptionScreenTest, CaptionsLandOnThePixelsTheirPlacesGive) {
    showCaptionScreen(kCaptions);
    const std::vector<uint8_t> work = expectedWork();
    EXPECT_EQ(std::vector<uint8_t>(WorkBuffer, WorkBuffer + kWorkBufferBytes), work);
    // The screen shows the work buffer's first 200 rows.
    EXPECT_EQ(std::vector<uint8_t>(VgaScreen, VgaScreen + kFrameBytes),
              std::vector<uint8_t>(work.begin(), work.begin() + kFrameBytes));
    // A few of those pixels by name: "NOW" starts at column 68 of row 66, and the space after it
    // leaves columns 88..95 dark; the last row of "DELAYD-VECTORZ" is row 105.
    EXPECT_EQ(VgaScreen[66 * kScreenWidth + 67], 0);
    EXPECT_EQ(VgaScreen[66 * kScreenWidth + 68], partstest::kGlyphColour);
    EXPECT_EQ(VgaScreen[73 * kScreenWidth + 87], partstest::kGlyphColour);
    for (int x = 88; x <= 95; ++x)
        EXPECT_EQ(VgaScreen[70 * kScreenWidth + x], 0) << x;
    EXPECT_EQ(VgaScreen[105 * kScreenWidth + 136], partstest::kGlyphColour);
    EXPECT_EQ(VgaScreen[106 * kScreenWidth + 136], 0);
    EXPECT_EQ(VgaScreen[98 * kScreenWidth + 137], 0);
    // The main palette is up (colour 0 is the flash's, fading), and the text target stays on the
    // work buffer.
    EXPECT_EQ(0, std::memcmp(platform::vga().dac + 3, mainPalette.data() + 3, kPaletteBytes - 3));
    EXPECT_EQ(textTarget, WorkBuffer);
}

TEST_F(CaptionScreenTest, DrawnWithoutTheFlashOnlyTheWorkBufferChanges) {
    drawCaptionScreen(kCaptions);
    EXPECT_EQ(std::vector<uint8_t>(WorkBuffer, WorkBuffer + kWorkBufferBytes), expectedWork());
    EXPECT_EQ(std::vector<uint8_t>(VgaScreen, VgaScreen + kFrameBytes),
              std::vector<uint8_t>(kFrameBytes, kScreenLeftover));
    EXPECT_EQ(
        0, std::memcmp(platform::vga().dac, partstest::distinctPalette(4).data(), kPaletteBytes));
    EXPECT_EQ(textTarget, WorkBuffer);
}

}  // namespace
