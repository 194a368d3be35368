// The sizes of a mode-13h screen and of the DAC's palette, named once for every layer: the
// emulated VGA and the frames it hands to the host (platform::Frame), the show's video routines
// and loaders, the host's captures and window, and the forge's pictures.
#pragma once

#include <cstddef>

constexpr int kScreenWidth = 320;                                     // pixels a row, one byte each
constexpr int kScreenHeight = 200;                                    // rows, top row first
constexpr size_t kFrameBytes = size_t(kScreenWidth) * kScreenHeight;  // 64000 colour indices
constexpr size_t kPaletteBytes = 768;  // 256 x (red, green, blue), one byte each
