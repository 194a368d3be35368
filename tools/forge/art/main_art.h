// The main art (the palettes bm1.pal and bmf.pal, the logo and the four letters), shared by
// its source files and the fonts drawn in its palettes.
#pragma once

#include "fonts/glyphs.h"
#include "forge.h"
#include "paint/paint.h"

namespace forge {

// "bmf.pal": the credits font's vertical gradient (top to bottom of a glyph), its edge shades
// (for each of 16 bands of the gradient, 3 steps from black to the face), and its shadow.
constexpr int kCreditsFace = 1, kCreditsFaceCount = 63;
constexpr int kCreditsEdge = 64, kCreditsEdgeBands = 16, kCreditsEdgeSteps = 3;
constexpr int kCreditsShade = 112, kCreditsShadeCount = 16;
Palette creditsPalette();
// The index of an edge pixel at gradient position v (0..1) covered by `cover` (0..1), or of
// the face itself when it is almost fully covered; 0 when it is almost uncovered.
uint8_t creditsEdgeIndex(double v, double cover, int x, int y);

// The logo's palette (also the four letters'): black, then its ramps.
constexpr int kLogoChrome = 1, kLogoChromeCount = 64;
constexpr int kLogoSky = 65, kLogoSkyCount = 32;
constexpr int kLogoFloor = 97, kLogoFloorCount = 32;
constexpr int kLogoReflect = 129, kLogoReflectCount = 32;
constexpr int kLogoGold = 161, kLogoGoldCount = 32;
constexpr int kLogoGlow = 193, kLogoGlowCount = 32;
constexpr int kLogoStar = 225, kLogoStarCount = 31;

// The logo "BLORAN MOTT" and the four huge letters, all in the logo's palette.
Picture logoPicture();
Picture letterPicture(char letter);
Palette logoPalette();

}  // namespace forge
