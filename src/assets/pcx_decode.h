// The PCX decoding steps behind loadPcx, usable on bytes already in memory (the fuzz targets and
// benchmarks run them without a file).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/screen_sizes.h"

namespace pcx {

constexpr size_t kHeaderBytes = 128;
constexpr size_t kTrailerBytes = 1 + kPaletteBytes;  // the marker byte and the palette
constexpr uint8_t kPaletteMarker = 12;
// A pixel takes at most two bytes of data (a run code and its value).
constexpr size_t kMaxBytesPerPixel = 2;

// Geometry read from the 128-byte header. Either value may be zero or negative for a damaged
// header; such a picture decodes nothing.
struct Geometry {
    int64_t height;     // Ymax - Ymin + 1
    int64_t rowLength;  // planes x bytes per line
};
Geometry readGeometry(const uint8_t header[kHeaderBytes]);

// Run-length decodes `data` into `destination` as rows of rowLength bytes, at most height rows and
// at most `destinationBytes` bytes. Runs continue across row ends and stop at the end of the last
// row. Returns the number of pixels stored.
size_t decodeData(const uint8_t* data, size_t dataBytes, Geometry geometry, uint8_t* destination,
                  size_t destinationBytes);

// Converts the 768 8-bit palette bytes of the trailer to the DAC's 6-bit values.
void convertPalette(const uint8_t* trailerPalette, size_t bytes, uint8_t* palette);

// Everything loadPcx does, on a whole file held in memory. Returns the pixels stored.
size_t decodeFile(const uint8_t* file, size_t length, uint8_t* destination, size_t destinationBytes,
                  uint8_t* palette);

}  // namespace pcx
