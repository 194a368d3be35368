// Palettes and the choice of an index for a shade: ramps of colours, ordered dithering between
// the two nearest shades of a ramp.
#pragma once

#include <cstdint>
#include <vector>

#include "forge.h"
#include "paint/geometry.h"

namespace forge {

// Stores a colour, rounded and clamped to 0..63; indices outside 0..255 are ignored.
void setColour(Palette& palette, int index, Rgb colour);
Rgb colourAt(const Palette& palette, int index);
// Stores colours into palette entries first, first+1, ... (rounded and clamped to 0..63).
void storeColours(Palette& palette, int first, const std::vector<Rgb>& colours);
// Fills entries first .. first+count-1 with a gradient through the stops, spaced evenly (the
// first stop at `first`, the last at first+count-1).
void setRamp(Palette& palette, int first, int count, const std::vector<Rgb>& stops);

// The 4x4 ordered-dither threshold of a pixel, in (0, 1).
inline double ditherThreshold(int x, int y) {
    static constexpr int kBayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    return (kBayer[(y & 3) * 4 + (x & 3)] + 0.5) / 16.0;
}
// The index in the ramp [first, first+count) for the shade t (0 darkest .. 1 lightest), dithered
// between the two nearest shades by the 4x4 matrix so that no bands show.
uint8_t rampIndex(int first, int count, double t, int x, int y);
// Without dithering: the nearest shade.
uint8_t rampIndexFlat(int first, int count, double t);

}  // namespace forge
