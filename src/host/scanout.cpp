/*
 * Turns a frame of palette indices into RGB or 32-bit pixels, and resizes RGB images. The scan-out
 * functions convert the palette first, so that each pixel costs only a lookup. The scalers work on
 * packed three-byte pixels with no padding between rows.
 */
#include "host/scanout.h"

#include <algorithm>
#include <cstring>

namespace host {

void dacToRgb(const uint8_t* dac, uint8_t* rgb) {
    for (size_t i = 0; i < 768; ++i)
        rgb[i] = dacTo8Bit(dac[i]);
}

void scanOutRgb(const uint8_t* vram, const uint8_t* dac, uint8_t* rgb) {
    uint8_t colours[768];
    dacToRgb(dac, colours);
    for (size_t i = 0; i < kFramePixels; ++i) {
        const uint8_t* c = colours + size_t(vram[i]) * 3;
        rgb[0] = c[0];
        rgb[1] = c[1];
        rgb[2] = c[2];
        rgb += 3;
    }
}

void scanOutXrgb(const uint8_t* vram, const uint8_t* dac, uint32_t* pixels) {
    uint32_t colours[256];
    for (size_t i = 0; i < 256; ++i) {
        // Red lands in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the top byte stays 0.
        colours[i] = uint32_t(dacTo8Bit(dac[i * 3])) << 16 |
                     uint32_t(dacTo8Bit(dac[i * 3 + 1])) << 8 | dacTo8Bit(dac[i * 3 + 2]);
    }
    for (size_t i = 0; i < kFramePixels; ++i)
        pixels[i] = colours[vram[i]];
}

void scaleTo43(const uint8_t* rgb, uint8_t* out, int width, int height) {
    const int factor = std::max(1, width / kFrameWidth);
    const size_t outRow = size_t(width) * 3;
    // The columns are widened once per source row, so that the row step below only copies or
    // blends whole lines.
    std::vector<uint8_t> wide(outRow * kFrameHeight);
    // Columns: each source pixel repeated `factor` times.
    for (int y = 0; y < kFrameHeight; ++y) {
        const uint8_t* src = rgb + size_t(y) * kFrameWidth * 3;
        uint8_t* dst = wide.data() + size_t(y) * outRow;
        for (int x = 0; x < kFrameWidth; ++x) {
            for (int k = 0; k < factor; ++k) {
                std::memcpy(dst, src + size_t(x) * 3, 3);
                dst += 3;
            }
        }
    }
    // Rows: output row y covers source rows [y * 200 / height, (y + 1) * 200 / height), in
    // units of 1 / height of a source row.
    for (int y = 0; y < height; ++y) {
        const long begin = long(y) * kFrameHeight;
        const long end = long(y + 1) * kFrameHeight;
        uint8_t* dst = out + size_t(y) * outRow;
        const long first = begin / height;
        // The end is exclusive, hence the - 1: at height 400, row 1 covers 200 to 400 and stays
        // within source row 0.
        const long last = std::min<long>((end - 1) / height, kFrameHeight - 1);
        if (first == last) {
            std::memcpy(dst, wide.data() + size_t(first) * outRow, outRow);
            continue;
        }
        // The line straddles a boundary between rows (always two when height >= 200).
        const long split = last * height;
        // At height 240, row 1 covers 200 to 400 with the boundary at 240: it takes 40 parts of
        // source row 0 and 160 of source row 1, out of 200.
        const uint32_t w1 = uint32_t(split - begin), w2 = uint32_t(end - split);
        const uint32_t total = w1 + w2;
        const uint8_t* a = wide.data() + size_t(first) * outRow;
        const uint8_t* b = wide.data() + size_t(last) * outRow;
        for (size_t i = 0; i < outRow; ++i) {
            dst[i] = uint8_t((a[i] * w1 + b[i] * w2 + total / 2) / total);
        }
    }
}

std::vector<uint8_t> downscaleRgb(const uint8_t* rgb, int width, int height, int factor) {
    // The factor must be at least 1. Columns and rows left over at the right and bottom, when the
    // size is not a multiple of it, are dropped.
    const int w = width / factor, h = height / factor;
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 3);
    const uint32_t area = uint32_t(factor * factor);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                uint32_t sum = 0;
                for (int dy = 0; dy < factor; ++dy) {
                    const uint8_t* row = rgb + (size_t(y * factor + dy) * size_t(width)) * 3;
                    for (int dx = 0; dx < factor; ++dx)
                        sum += row[size_t(x * factor + dx) * 3 + c];
                }
                // Adding half the area rounds to the nearest: at factor 2 a sum of 10 gives 12 / 4
                // = 3.
                out[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)] =
                    uint8_t((sum + area / 2) / area);
            }
        }
    }
    return out;
}

}  // namespace host
