// The palettes of the forge's own pictures and fonts: the main palette "bm1.pal" and the
// credits palette "bmf.pal".
#include <algorithm>
#include <cmath>
#include <vector>

#include "art/main_art.h"
#include "forge.h"
#include "paint/paint.h"

namespace forge {

// Builds two palettes by spreading short lists of colour stops, 0 to 63 per channel, over index
// ranges, and picks anti-aliased indices within the credits palette. Entries that no ramp or
// single colour covers stay at zero. The credits face and its edge shades draw on one shared list
// of stops. creditsEdgeIndex relies on the band-by-band layout that creditsPalette writes, so the
// two must change together.
Palette mainPalette() {
    Palette p{};
    setColour(p, kMainBlack, {0, 0, 0});
    setRamp(p, kMainChrome, kMainChromeCount,
            {{1, 1, 6}, {4, 6, 20}, {14, 20, 42}, {34, 42, 60}, {52, 58, 63}, {63, 63, 63}});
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

namespace {

const std::vector<Rgb>& creditsStops() {
    static const std::vector<Rgb> stops = {{50, 60, 63}, {30, 44, 63}, {44, 24, 58},
                                           {60, 20, 40}, {63, 40, 16}, {63, 58, 30}};
    return stops;
}

Rgb creditsFaceColour(double v) {
    const auto& stops = creditsStops();
    const double pos = std::clamp(v, 0.0, 1.0) * double(stops.size() - 1);
    // At v = 0.5 pos is 2.5, halfway between stops 2 and 3. At v = 1 pos is 5, and k is held at 4
    // so that stops[k + 1] still exists.
    const size_t k = std::min(size_t(pos), stops.size() - 2);
    return mix(stops[k], stops[k + 1], pos - double(k));
}

}  // namespace

Palette creditsPalette() {
    // A soft face for the credits: each glyph runs down from pale sky blue through magenta to a
    // warm orange, with edge shades between black and the face for anti-aliasing, and a dark
    // blue shadow.
    Palette p{};
    setColour(p, 0, {0, 0, 0});
    setRamp(p, kCreditsFace, kCreditsFaceCount, creditsStops());
    for (int band = 0; band < kCreditsEdgeBands; ++band) {
        const Rgb face = creditsFaceColour((band + 0.5) / kCreditsEdgeBands);
        // The fractions leave out 0 and 1, since entry 0 and the face ramp already serve bare
        // background and full cover.
        for (int step = 0; step < kCreditsEdgeSteps; ++step) {
            setColour(p, kCreditsEdge + band * kCreditsEdgeSteps + step,
                      mix({2, 2, 8}, face, (step + 1.0) / (kCreditsEdgeSteps + 1.0)));
        }
    }
    setRamp(p, kCreditsShade, kCreditsShadeCount, {{1, 1, 5}, {6, 5, 18}});
    return p;
}

uint8_t creditsEdgeIndex(double v, double cover, int x, int y) {
    const double level = std::clamp(cover, 0.0, 1.0) * (kCreditsEdgeSteps + 1);
    int step = int(std::floor(level));
    // The fraction left over decides, pixel by pixel, between two neighbouring levels, so coverage
    // between them becomes a dither pattern.
    if (level - step > ditherThreshold(x, y)) {
        ++step;
    }
    if (step <= 0) {
        return 0;
    }
    if (step > kCreditsEdgeSteps) {
        return rampIndex(kCreditsFace, kCreditsFaceCount, v, x, y);
    }
    // At v = 1 the product is one past the last band, hence the clamp. Step 1 is a band's first
    // entry, hence the - 1.
    const int band = std::clamp(int(v * kCreditsEdgeBands), 0, kCreditsEdgeBands - 1);
    return uint8_t(kCreditsEdge + band * kCreditsEdgeSteps + step - 1);
}

}  // namespace forge
