// The sizes of a mode-13h screen and of the DAC's palette, named once for every layer: the
// emulated VGA, the show's video routines and loaders, and the host's captures and window.
#pragma once

#include <cstddef>

constexpr size_t kFrameBytes = 64000;  // 320 x 200 colour indices, one byte a pixel
constexpr size_t kPaletteBytes = 768;  // 256 x (red, green, blue), one byte each
