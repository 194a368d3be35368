// The warp tunnel: a picture that only moves through its palette. Each depth ring of the tunnel
// carries a palette index, the index growing from the far centre out to the viewer, so that the
// show's rotation (colour k moves to k + 1) carries every coloured band outward: the viewer flies
// in. The far end is a dark disc of colour 0, which the rotation never touches: closer to the
// centre the rings would be narrower than a pixel and sparkle as they turn.
#include <cmath>

#include "art/scene_parts.h"
#include "forge.h"
#include "paint/paint.h"

namespace forge::scene {

namespace {

constexpr int kBands = 8;                        // coloured rings in one turn of the palette
constexpr double kCentreX = 166, kCentreY = 96;  // the vanishing point
constexpr double kDepthScale = 3200;  // depth, in palette steps, at one pixel from the centre
constexpr int kSegments = 16;         // the checkered wall's segments around the tunnel

Palette warpPalette() {
    const Rgb hues[kBands] = {{10, 30, 63}, {50, 14, 63}, {63, 16, 40}, {63, 40, 10},
                              {30, 63, 20}, {8, 56, 60},  {40, 20, 63}, {63, 63, 36}};
    Palette palette{};
    for (int i = 1; i < 256; ++i) {
        double u = double(i - 1) / 255.0 * kBands;
        int band = int(u) % kBands;
        double f = u - std::floor(u);
        // A bright band over 70% of the period, a dark gap over the rest; a hot core.
        double level = f < 0.7 ? std::pow(std::sin(kPi * f / 0.7), 1.3) : 0.0;
        Rgb base = mix(hues[band], hues[(band + 1) % kBands], smoothstep(0.5, 1.0, f) * 0.3);
        Rgb c = base * (0.06 + 0.94 * level);
        c = mix(c, Rgb{63, 63, 63}, std::pow(level, 6) * 0.55);
        storeColours(palette, i, {c});
    }
    return palette;
}

}  // namespace

void forgeWarp(ForgeSet& set) {
    Picture picture;
    picture.palette = warpPalette();
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            double dx = x + 0.5 - kCentreX, dy = (y + 0.5 - kCentreY) * 1.15;
            double r = std::sqrt(dx * dx + dy * dy);
            // Depth grows toward the centre; the index falls with depth.
            double depth = kDepthScale / std::sqrt(std::max(r, 1.0));
            double angle = std::atan2(dy, dx) / (2 * kPi) + 0.5;
            int segment = int(angle * kSegments) % kSegments;
            double index = -depth + (segment % 2 ? 255.0 / kBands / 2 : 0.0);
            int k = int(std::floor(index));
            k = ((k % 255) + 255) % 255 + 1;
            // The far end: a disc of colour 0 with an edge ordered-dithered over four pixels,
            // where the rings are still several pixels wide.
            double fog = clamp01((48.0 - r) / 4.0);
            picture.at(x, y) = ditherThreshold(x, y) < fog ? 0 : uint8_t(k);
        }
    }
    set.add("warp.dat", encodePcx(picture));
}

}  // namespace forge::scene
