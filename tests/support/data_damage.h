// Damage for copies of the forged data set, made by code: fonts with a glyph dropped or
// resized, a picture's palette repainted, a module with one cue taken out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bmtest {

// One glyph record of a DGF font.
struct DgfGlyph {
    uint8_t code;
    uint8_t width;
    uint8_t height;
    std::vector<uint8_t> pixels;  // width x height
};
struct DgfFont {
    uint8_t spacing = 0;
    std::vector<DgfGlyph> glyphs;
};
// Reads the records of a well-formed DGF file (the forged fonts); fails the test otherwise.
DgfFont parseDgf(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> writeDgf(const DgfFont& font);
// The font file `name` in the current directory without the glyph for `code`.
void dropGlyph(const std::string& name, uint8_t code);
// Resizes glyph `code` of the font file `name` (its pixels become colour 1).
void resizeGlyph(const std::string& name, uint8_t code, uint8_t width, uint8_t height);

// Every colour of the PCX file `name`'s palette trailer turned to its opposite (255 - v).
void repaintPcxPalette(const std::string& name);
// Keeps the first `bytes` bytes of the file `name`.
void truncateFile(const std::string& name, size_t bytes);

// A module without its cue `value`: the row that set it sets `replacement` (the value before
// it) instead, so the sync value simply stays. Fails the test when the cue is not found once.
std::vector<uint8_t> withoutCue(const std::vector<uint8_t>& module, uint8_t value,
                                uint8_t replacement);

}  // namespace bmtest
