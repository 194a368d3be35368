// The palettes of the forge's own pictures and fonts: the main palette "bm1.pal" and the
// credits palette "bmf.pal".
#include "draw.h"
#include "forge.h"
#include "main_art.h"

namespace forge {

Palette mainPalette() {
    Palette p{};
    setColour(p, kMainBlack, {0, 0, 0});
    setRamp(p, kMainChrome, kMainChromeCount,
            {{2, 2, 7}, {7, 9, 22}, {20, 24, 40}, {40, 44, 56}, {63, 63, 63}});
    setRamp(p, kMainGold, kMainGoldCount,
            {{5, 2, 0}, {22, 12, 2}, {44, 30, 6}, {58, 48, 20}, {63, 62, 48}});
    setRamp(p, kMainSkin, kMainSkinCount,
            {{8, 4, 3}, {26, 15, 10}, {45, 30, 22}, {58, 44, 35}, {63, 57, 50}});
    setRamp(p, kMainRed, kMainRedCount,
            {{6, 0, 0}, {28, 3, 3}, {50, 10, 7}, {63, 34, 24}, {63, 58, 52}});
    setRamp(p, kMainBlue, kMainBlueCount,
            {{0, 0, 8}, {3, 7, 28}, {10, 22, 50}, {32, 44, 63}, {58, 62, 63}});
    setRamp(p, kMainGreen, kMainGreenCount,
            {{0, 5, 2}, {3, 22, 7}, {12, 42, 14}, {36, 58, 28}, {58, 63, 52}});
    setRamp(p, kMainNeon, kMainNeonCount,
            {{6, 0, 8}, {24, 2, 30}, {48, 6, 50}, {62, 28, 62}, {63, 56, 63}});
    setRamp(p, kMainGrey, kMainGreyCount, {{3, 3, 4}, {32, 32, 34}, {63, 63, 63}});
    return p;
}

Palette creditsPalette() {
    // A soft face for the credits: each glyph runs down a ramp from pale sky blue through
    // magenta to a warm orange, entries 1..63, with a dark outline ramp at 64..79.
    Palette p{};
    setColour(p, 0, {0, 0, 0});
    setRamp(p, kCreditsFace, kCreditsFaceCount,
            {{50, 60, 63}, {30, 44, 63}, {44, 24, 58}, {60, 20, 40}, {63, 40, 16}, {63, 58, 30}});
    setRamp(p, kCreditsShade, kCreditsShadeCount, {{1, 1, 4}, {8, 6, 20}});
    return p;
}

}  // namespace forge
