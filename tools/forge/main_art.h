// Internals of the forge's main art (fonts, logo and letters), shared by its source files.
#pragma once

#include "draw.h"
#include "forge.h"

namespace forge {

// "bmf.pal": the credits font's gradient and its shadow.
constexpr int kCreditsFace = 1, kCreditsFaceCount = 63;
constexpr int kCreditsShade = 64, kCreditsShadeCount = 16;
Palette creditsPalette();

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
