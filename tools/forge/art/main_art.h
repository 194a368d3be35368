// Internals of the forge's main art (fonts, logo and letters), shared by its source files.
#pragma once

#include "forge.h"
#include "paint/draw.h"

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

// The fonts.
Font mainFont();
Font creditsFont();

// The shade 0..1 of bevelled chrome at a pixel: `depth` is how far inside the edge it lies and
// `bevel` the bevel's width (both in pixels), `outward` the direction away from the nearest edge,
// u the height within the letter (0 top, 1 foot). Light from the upper left.
double chromeShade(double depth, double bevel, Vec2 outward, double u);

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
