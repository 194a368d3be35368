// Palettes, ramps and dithered shades; see palette.h.
#include "paint/palette.h"

#include <algorithm>
#include <cmath>

namespace forge {

// Writes colours into a palette and turns shades into palette indices. Both bulk writers go
// through setColour, so rounding, clamping and the index check happen in one place. The two index
// functions never look at the palette; they assume that a ramp was stored there from dark to
// light.
void setColour(Palette& palette, int index, Rgb colour) {
    if (index < 0 || index > 255) {
        return;
    }
    auto q = [](double v) { return uint8_t(std::clamp(int(std::lround(v)), 0, 63)); };
    palette[size_t(index) * 3 + 0] = q(colour.r);
    palette[size_t(index) * 3 + 1] = q(colour.g);
    palette[size_t(index) * 3 + 2] = q(colour.b);
}

Rgb colourAt(const Palette& palette, int index) {
    // Reading clamps the index where writing ignores it: index 300 returns entry 255.
    index = std::clamp(index, 0, 255);
    return {double(palette[size_t(index) * 3]), double(palette[size_t(index) * 3 + 1]),
            double(palette[size_t(index) * 3 + 2])};
}

void storeColours(Palette& palette, int first, const std::vector<Rgb>& colours) {
    for (size_t i = 0; i < colours.size() && first + int(i) < 256; ++i) {
        setColour(palette, first + int(i), colours[i]);
    }
}

void setRamp(Palette& palette, int first, int count, const std::vector<Rgb>& stops) {
    if (count <= 0 || stops.empty()) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        const double t = count == 1 ? 0.0 : double(i) / double(count - 1);
        const double pos = t * double(stops.size() - 1);
        // With 3 stops and count 5, i = 3 gives pos 1.5, so k is 1 and the colour lies halfway
        // between stops 1 and 2. At the last entry k is already the last stop, and the clamp on k1
        // prevents a read past the end.
        const size_t k = std::min(size_t(pos), stops.size() - 1);
        const size_t k1 = std::min(k + 1, stops.size() - 1);
        setColour(palette, first + i, mix(stops[k], stops[k1], pos - double(k)));
    }
}

uint8_t rampIndex(int first, int count, double t, int x, int y) {
    if (count <= 1) {
        return uint8_t(first);
    }
    const double pos = clamp01(t) * double(count - 1);
    int k = int(std::floor(pos));
    // A pos of 2.25 exceeds 4 of the 16 thresholds, so a quarter of the pixels take shade 3 and
    // the others shade 2.
    if (pos - double(k) > ditherThreshold(x, y)) {
        ++k;
    }
    return uint8_t(first + std::clamp(k, 0, count - 1));
}

uint8_t rampIndexFlat(int first, int count, double t) {
    if (count <= 1) {
        return uint8_t(first);
    }
    return uint8_t(first +
                   std::clamp(int(std::lround(clamp01(t) * double(count - 1))), 0, count - 1));
}

}  // namespace forge
