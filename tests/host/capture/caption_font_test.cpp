// The captions' font: glyphs drawn inside the image only.
#include "host/capture/caption_font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(CaptionFontTest, DrawsGlyphsInsideTheImageOnly) {
    std::vector<uint8_t> image(20 * 10 * 3, 0);
    const uint8_t white[3] = {255, 255, 255};
    host::drawCaption(image.data(), 20, 10, -2, 5, "Hi?~", white);  // clipped at every edge
    int lit = 0;
    for (uint8_t v : image)
        lit += v == 255;
    EXPECT_GT(lit, 0);
    EXPECT_EQ(host::captionWidth("Hi?~"), 23);
    // 'H' at x = -2: its right column (x = 2) is lit in row 5.
    EXPECT_EQ(image[(5 * 20 + 2) * 3], 255);
}

}  // namespace
