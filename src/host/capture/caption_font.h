// A tiny 5 x 7 bitmap font (with descenders below it) for the text the host writes into its own
// pictures (the contact sheet's captions, the on-screen display). It is a host convenience, not
// part of the show.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

constexpr int kCaptionGlyphWidth = 5;
// Capitals, digits and the bodies of the small letters stand on the baseline within the first
// kCaptionGlyphHeight rows; g, j, p, q and y hang below it into the rows after.
constexpr int kCaptionGlyphHeight = 7;
constexpr int kCaptionDescent = 2;
constexpr int kCaptionGlyphRows = kCaptionGlyphHeight + kCaptionDescent;
constexpr int kCaptionAdvance = 6;

// Draws `text` into an RGB image at (x, y) in `colour`; clipped to the image. Characters
// without a glyph are drawn as a hollow box.
void drawCaption(uint8_t* rgb, int width, int height, int x, int y, std::string_view text,
                 const uint8_t colour[3]);
// Whether the glyph of `c` has its pixel (col, row) set (col < kCaptionGlyphWidth, row <
// kCaptionGlyphRows); characters without a glyph are a hollow box.
bool captionPixel(char c, int col, int row);
// Width in pixels of `text` when drawn.
int captionWidth(std::string_view text);

}  // namespace host
