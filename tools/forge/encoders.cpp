// Encoders of the show's file formats: PCX pictures, raw palettes and DGF fonts.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "forge.h"

namespace forge {

namespace {

void put16(std::vector<uint8_t>& out, size_t at, int value) {
    le::write16(out.data() + at, uint16_t(value));
}

// A 6-bit DAC value widened to 8 bits so that shifting right by 2 gives it back exactly.
uint8_t widen(uint8_t v) {
    v = uint8_t(std::min<int>(v, 63));
    return uint8_t((v << 2) | (v >> 4));
}

}  // namespace

std::vector<uint8_t> encodePcx(const Picture& picture) {
    std::vector<uint8_t> out(128, 0);
    out[0] = 10;  // ZSoft
    out[1] = 5;   // version 3.0 with a 256-colour palette
    out[2] = 1;   // run-length encoding
    out[3] = 8;   // bits per pixel per plane
    put16(out, 4, 0);
    put16(out, 6, 0);
    put16(out, 8, kWidth - 1);
    put16(out, 10, kHeight - 1);
    put16(out, 12, 320);  // resolution, dots per inch as the paint programs wrote it
    put16(out, 14, 200);
    out[65] = 1;  // one colour plane
    put16(out, 66, kWidth);
    put16(out, 68, 1);  // palette info: colour
    put16(out, 70, kWidth);
    put16(out, 72, kHeight);

    // Runs stay within a row, as paint programs wrote them; a literal byte of C0h or more is
    // written as a run of one.
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = picture.pixels.data() + size_t(y) * kWidth;
        int x = 0;
        while (x < kWidth) {
            const uint8_t value = row[x];
            int run = 1;
            while (x + run < kWidth && run < 63 && row[x + run] == value) {
                ++run;
            }
            if (run > 1 || value >= 0xC0) {
                out.push_back(uint8_t(0xC0 | run));
            }
            out.push_back(value);
            x += run;
        }
    }

    out.push_back(12);
    for (uint8_t v : picture.palette) {
        out.push_back(widen(v));
    }
    return out;
}

std::vector<uint8_t> encodePalette(const Palette& palette) {
    std::vector<uint8_t> out(palette.begin(), palette.end());
    for (uint8_t& v : out) {
        v = uint8_t(std::min<int>(v, 63));
    }
    return out;
}

std::vector<uint8_t> encodeDgf(const Font& font) {
    std::vector<const FontGlyph*> glyphs;
    for (const FontGlyph& glyph : font.glyphs) {
        glyphs.push_back(&glyph);
    }
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const FontGlyph* a, const FontGlyph* b) { return a->code < b->code; });
    // One record per code: a later glyph for the same code replaces an earlier one, as the
    // reader would do it.
    std::vector<const FontGlyph*> unique;
    for (const FontGlyph* glyph : glyphs) {
        if (!unique.empty() && unique.back()->code == glyph->code) {
            unique.back() = glyph;
        } else {
            unique.push_back(glyph);
        }
    }
    const size_t count = std::min<size_t>(unique.size(), 255);

    std::vector<uint8_t> out = {'D', 'G', 'F', 'F', 2, 0, uint8_t(count), font.spacing};
    for (size_t i = 0; i < count; ++i) {
        const FontGlyph& glyph = *unique[i];
        const uint32_t size = uint32_t(glyph.width) * glyph.height;
        out.push_back(glyph.code);
        le::append32(out, size);
        out.push_back(0);
        out.push_back(glyph.width);
        out.push_back(glyph.height);
        for (uint32_t p = 0; p < size; ++p) {
            out.push_back(p < glyph.pixels.size() ? glyph.pixels[p] : 0);
        }
    }
    return out;
}

}  // namespace forge
