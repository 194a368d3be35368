// The preview sheet: every picture of a data folder in the palette the show shows it with, and
// the glyphs of both fonts, as one PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "forge.h"

namespace forge {

// Decodes a 320x200 PCX file's bytes as the show reads them (runs may cross rows; data that
// ends early leaves the rest 0). Returns false for a file too short to hold a header. The
// palette is set when the trailer is there (*hasPalette tells).
bool decodePcx(const std::vector<uint8_t>& bytes, Picture* picture, bool* hasPalette);
// Decodes a DGF font; false when it is not one. Records that run past the end are cut short.
bool decodeDgf(const std::vector<uint8_t>& bytes, Font* font);

// Reads the data folder (names looked up regardless of case) and writes the sheet.
bool writePreview(const std::string& dataDir, const std::string& pngPath, std::string* error);

}  // namespace forge
