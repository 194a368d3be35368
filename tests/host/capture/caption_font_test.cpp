// The captions' font: glyphs drawn inside the image only.
#include "host/capture/caption_font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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

namespace {

// The lowest lit row of a glyph, or -1.
int lowestRow(char c) {
    int lowest = -1;
    for (int row = 0; row < host::kCaptionGlyphRows; ++row) {
        for (int col = 0; col < host::kCaptionGlyphWidth; ++col) {
            if (host::captionPixel(c, col, row))
                lowest = row;
        }
    }
    return lowest;
}

// Whether a glyph has ink in a row.
bool inkIn(char c, int row) {
    for (int col = 0; col < host::kCaptionGlyphWidth; ++col) {
        if (host::captionPixel(c, col, row))
            return true;
    }
    return false;
}

TEST(CaptionFontTest, SmallLettersShareTheBaselineAndOnlyDescendersHangBelowIt) {
    const int baseline = host::kCaptionGlyphHeight - 1;
    for (char c : std::string("acemnorsuvwxzABOPQ0")) {
        SCOPED_TRACE(std::string(1, c));
        EXPECT_EQ(lowestRow(c), baseline);
    }
    for (char c : std::string("gjpqy")) {
        SCOPED_TRACE(std::string(1, c));
        EXPECT_EQ(lowestRow(c), host::kCaptionGlyphRows - 1);  // the tail, below the baseline
        EXPECT_TRUE(inkIn(c, baseline));                       // the body ends on the baseline
        EXPECT_FALSE(inkIn(c, 1));                             // and starts at the x-height
    }
    // A descender is drawn: 'p' at y = 0 lights a pixel in the row below its baseline.
    std::vector<uint8_t> image(8 * 12 * 3, 0);
    const uint8_t white[3] = {255, 255, 255};
    host::drawCaption(image.data(), 8, 12, 0, 0, "p", white);
    EXPECT_EQ(image[(size_t(host::kCaptionGlyphRows - 1) * 8 + 0) * 3], 255);
}

}  // namespace
