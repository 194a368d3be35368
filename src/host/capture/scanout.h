// Turning the emulated display into RGB pictures: the scan-out of one frame (colour indices and
// the 6-bit DAC to 24-bit RGB), and the 4:3 scaler used for video.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/screen_sizes.h"

namespace host {

constexpr size_t kFramePixels = kFrameBytes;
constexpr size_t kFrameRgbBytes = kFramePixels * 3;

// A 6-bit DAC value as an 8-bit intensity: v * 255 / 63, rounded.
constexpr uint8_t dacTo8Bit(uint8_t v) {
    return uint8_t(((v & 0x3F) * 255 + 31) / 63);
}

// The 256 colours of a DAC (768 6-bit values) as 8-bit RGB, 768 bytes.
void dacToRgb(const uint8_t* dac, uint8_t* rgb);

// Scans out one frame: 64000 colour indices and the DAC -> 320 x 200 x 3 bytes of RGB.
void scanOutRgb(const uint8_t* vram, const uint8_t* dac, uint8_t* rgb);
// The same into 32-bit pixels 0x00RRGGBB (what an SDL texture of format RGB888 takes).
void scanOutXrgb(const uint8_t* vram, const uint8_t* dac, uint32_t* pixels);

// Scales a 320 x 200 RGB frame to `width` x `height` for a 4:3 picture (each pixel 1 : 1.2).
// Columns are repeated by a whole factor (width must be a multiple of 320); rows are resampled
// by area, so every source row keeps an even height and only the boundary lines blend.
// Typical: 960 x 720.
void scaleTo43(const uint8_t* rgb, uint8_t* out, int width, int height);

// Resizes an RGB image by averaging boxes (for thumbnails; factor = whole divisor).
std::vector<uint8_t> downscaleRgb(const uint8_t* rgb, int width, int height, int factor);

}  // namespace host
