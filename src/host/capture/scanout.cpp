#include "host/capture/scanout.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/screen_sizes.h"

namespace host {

void dacToRgb(const uint8_t* dac, uint8_t* rgb) {
    for (size_t i = 0; i < kPaletteBytes; ++i)
        rgb[i] = dacTo8Bit(dac[i]);
}

void scanOutRgb(const uint8_t* vram, const uint8_t* dac, uint8_t* rgb) {
    uint8_t colours[kPaletteBytes];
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
        colours[i] = uint32_t(dacTo8Bit(dac[i * 3])) << 16 |
                     uint32_t(dacTo8Bit(dac[i * 3 + 1])) << 8 | dacTo8Bit(dac[i * 3 + 2]);
    }
    for (size_t i = 0; i < kFramePixels; ++i)
        pixels[i] = colours[vram[i]];
}

namespace {

// One source row's pixels, each repeated `factor` times across `outRow` bytes (any bytes left
// over when the width is not a whole multiple of 320 are black).
void widenRow(const uint8_t* src, uint8_t* dst, int factor, size_t outRow) {
    const size_t used = std::min(outRow, size_t(kScreenWidth) * size_t(factor) * 3);
    uint8_t* const end = dst + used;
    if (factor == 1) {
        std::memcpy(dst, src, used);
    } else if (factor == 3 && used == size_t(kScreenWidth) * 9 &&
               std::endian::native == std::endian::little) {
        // Nine bytes a pixel: one 8-byte store of r g b r g b r g, then the last b. Each store
        // lies inside the row; the source is read four bytes at a time but for the last pixel,
        // so nothing past the row is read.
        for (int x = 0; x < kScreenWidth - 1; ++x, src += 3, dst += 9) {
            uint32_t four;
            std::memcpy(&four, src, 4);
            const uint64_t p = four & 0xFFFFFFu;
            const uint64_t word = p | p << 24 | p << 48;
            std::memcpy(dst, &word, 8);
            dst[8] = uint8_t(p >> 16);
        }
        for (int k = 0; k < 3; ++k, dst += 3)
            std::memcpy(dst, src, 3);
    } else {
        for (int x = 0; x < kScreenWidth && dst < end; ++x, src += 3) {
            for (int k = 0; k < factor; ++k, dst += 3)
                std::memcpy(dst, src, 3);
        }
    }
    std::memset(end, 0, outRow - used);
}

// out[i] = (a[i] * w1 + b[i] * w2 + 100) / 200 with w1 + w2 = 200: a boundary line's mix of
// the two rows it straddles, in 16 bits (at most 255 * 200 + 100), which vectorises.
void blendRows(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t bytes, uint16_t w1,
               uint16_t w2) {
    for (size_t i = 0; i < bytes; ++i) {
        const uint16_t sum = uint16_t(a[i] * w1 + b[i] * w2 + kScreenHeight / 2);
        out[i] = uint8_t(sum / uint16_t(kScreenHeight));
    }
}

// The source rows output row y covers: [y * 200 / height, (y + 1) * 200 / height), in units of
// 1 / height of a source row, so the two weights of a boundary line always add up to 200.
struct RowCover {
    long first, last;
    uint16_t w1, w2;  // the shares of `first` and `last` when they differ
};
RowCover rowCover(int y, int height) {
    const long begin = long(y) * kScreenHeight;
    const long end = long(y + 1) * kScreenHeight;
    RowCover c;
    c.first = begin / height;
    c.last = std::min<long>((end - 1) / height, kScreenHeight - 1);
    const long split = c.last * height;
    c.w1 = uint16_t(split - begin);
    c.w2 = uint16_t(end - split);
    return c;
}

}  // namespace

void scaleTo43(const uint8_t* rgb, uint8_t* out, int width, int height) {
    const int factor = std::max(1, width / kScreenWidth);
    const size_t outRow = size_t(width) * 3;
    constexpr size_t kSourceRow = size_t(kScreenWidth) * 3;
    // First the lines that lie wholly in one source row: the first of a run is widened, the
    // rest copy it.
    long previous = -1;
    for (int y = 0; y < height; ++y) {
        const RowCover c = rowCover(y, height);
        uint8_t* dst = out + size_t(y) * outRow;
        if (c.first != c.last) {
            previous = -1;
            continue;
        }
        if (c.first == previous) {
            std::memcpy(dst, dst - outRow, outRow);
        } else {
            widenRow(rgb + size_t(c.first) * kSourceRow, dst, factor, outRow);
            previous = c.first;
        }
    }
    // Then the boundary lines (always between two rows when height >= 200). Mixing commutes
    // with repeating columns, so a line between two plain neighbours mixes them at full width.
    uint8_t blended[kSourceRow];
    for (int y = 0; y < height; ++y) {
        const RowCover c = rowCover(y, height);
        if (c.first == c.last)
            continue;
        uint8_t* dst = out + size_t(y) * outRow;
        const bool above = y > 0 && rowCover(y - 1, height).first == c.first &&
                           rowCover(y - 1, height).last == c.first;
        const bool below = y + 1 < height && rowCover(y + 1, height).first == c.last &&
                           rowCover(y + 1, height).last == c.last;
        if (above && below) {
            blendRows(dst - outRow, dst + outRow, dst, outRow, c.w1, c.w2);
        } else {
            blendRows(rgb + size_t(c.first) * kSourceRow, rgb + size_t(c.last) * kSourceRow,
                      blended, kSourceRow, c.w1, c.w2);
            widenRow(blended, dst, factor, outRow);
        }
    }
}

std::vector<uint8_t> downscaleRgb(const uint8_t* rgb, int width, int height, int factor) {
    const int w = width / factor, h = height / factor;
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 3);
    const uint32_t area = uint32_t(factor * factor);
    if (factor == 2) {
        // Halving (the thumbnails): the same sums and rounding, two rows at a time.
        for (int y = 0; y < h; ++y) {
            const uint8_t* a = rgb + size_t(2 * y) * size_t(width) * 3;
            const uint8_t* b = a + size_t(width) * 3;
            uint8_t* dst = out.data() + size_t(y) * size_t(w) * 3;
            for (int x = 0; x < w; ++x, a += 6, b += 6, dst += 3) {
                for (int c = 0; c < 3; ++c)
                    dst[c] = uint8_t((a[c] + a[c + 3] + b[c] + b[c + 3] + 2u) / 4u);
            }
        }
        return out;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                uint32_t sum = 0;
                for (int dy = 0; dy < factor; ++dy) {
                    const uint8_t* row = rgb + (size_t(y * factor + dy) * size_t(width)) * 3;
                    for (int dx = 0; dx < factor; ++dx)
                        sum += row[size_t(x * factor + dx) * 3 + c];
                }
                out[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)] =
                    uint8_t((sum + area / 2) / area);
            }
        }
    }
    return out;
}

}  // namespace host
