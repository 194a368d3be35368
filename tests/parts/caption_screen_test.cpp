// The caption screen helper against the call sequence the parts wrote out before it: the same
// screen, work buffer, DAC and time spent, from the same starting state.
#include "parts/caption_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

#include "assets/font.h"
#include "parts/parts_support.h"
#include "parts/show_data.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "video/video.h"

namespace {

struct Outcome {
    std::vector<uint8_t> screen;
    std::vector<uint8_t> work;  // all 232 rows
    std::vector<uint8_t> dac;
    uint64_t spentNs;
    uint8_t* textTargetAfter;
};

class CaptionScreenTest : public partstest::PartTest {
  protected:
    // Puts back the state a part finds: leftovers in the work buffer and on the screen, the text
    // target on the screen, a palette that is not the main one, the clock at a frame start.
    void setScene() {
        std::memset(WorkBuffer, 77, kWorkBufferBytes);
        std::memset(VgaScreen, 55, kFrameBytes);
        setTextTarget(VgaScreen);
        setPalette(partstest::distinctPalette(4).data());
        partstest::showNextFrame();
    }
    template <typename Steps>
    Outcome run(Steps steps) {
        setScene();
        const uint64_t start = platform::machine().now();
        steps();
        const platform::Vga& vga = platform::vga();
        return {std::vector<uint8_t>(VgaScreen, VgaScreen + kFrameBytes),
                std::vector<uint8_t>(WorkBuffer, WorkBuffer + kWorkBufferBytes),
                std::vector<uint8_t>(vga.dac, vga.dac + sizeof vga.dac),
                platform::machine().now() - start, textTarget};
    }
};

TEST_F(CaptionScreenTest, MatchesTheWrittenOutSequence) {
    dir.write("BM1.FNT", partstest::solidFont());
    prepare("BM1.FNT");
    partstest::useMainPalette(9);
    const Caption captions[] = {{"FIRST LINE", 20, 66},
                                {"SECOND", 44, 122},
                                {"LOW", 100, 196},  // into the hidden rows
                                {"CUT OFF AT THE RIGHT EDGE", 250, 10}};
    for (size_t count = 0; count <= std::size(captions); ++count) {
        SCOPED_TRACE(count);
        const std::span<const Caption> shown(captions, count);
        const Outcome written = run([&] {
            fillBuffer(WorkBuffer, 0);
            setTextTarget(WorkBuffer);
            for (const Caption& c : shown)
                drawText(c.x, c.y, c.text, MainFont);
            setMainPalette();
            flashPicture(WorkBuffer);
        });
        const Outcome helper = run([&] { showCaptionScreen(shown); });
        EXPECT_EQ(helper.screen, written.screen);
        EXPECT_EQ(helper.work, written.work);
        EXPECT_EQ(helper.dac, written.dac);
        EXPECT_EQ(helper.spentNs, written.spentNs);
        EXPECT_EQ(helper.textTargetAfter, WorkBuffer);
        // The text is there: a glyph's colour at the first caption's place, or a clear screen.
        EXPECT_EQ(helper.screen[66 * kScreenWidth + 20], count > 0 ? partstest::kGlyphColour : 0);

        // Drawn without the flash: the work buffer as the sequence leaves it, the screen and the
        // DAC untouched.
        const Outcome drawn = run([&] { drawCaptionScreen(shown); });
        EXPECT_EQ(drawn.work, written.work);
        EXPECT_EQ(drawn.screen, std::vector<uint8_t>(kFrameBytes, 55));
        EXPECT_EQ(
            0, std::memcmp(drawn.dac.data(), partstest::distinctPalette(4).data(), kPaletteBytes));
    }
}

}  // namespace
