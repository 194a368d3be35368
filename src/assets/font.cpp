// "DGF" bitmap fonts and text drawing.
//
// A DGF file is an 8-byte header ("DGF", "F", 2, 0, the number of glyph records, the letter
// spacing) followed by glyph records: code, 32-bit block size, 0, width, height, and the block of
// height rows of width colour indices. Glyphs are opaque rectangles copied onto the text target,
// a surface of 320 bytes a row.
#include "assets/font.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "base/bytes.h"
#include "platform/pc.h"
#include "runtime/heap.h"
#include "video/video.h"

BitmapFont* MainFont = nullptr;
uint8_t* textTarget = nullptr;

namespace {

constexpr int kTargetWidth = kScreenWidth;
// 486 cycles per glyph pixel copied (a byte load and store in a row loop).
constexpr uint64_t kCyclesPerGlyphPixel = 2;

// Rows of the surface textTarget points at; glyphs are clipped to them.
int textTargetRows = kScreenHeight;

constexpr size_t kHeaderBytes = 8;
constexpr size_t kRecordBytes = 8;

// Moves the file position forward by `bytes`, which may lie past the end of the file (the next
// read then finds nothing). Returns false when the position cannot be moved.
bool skipBytes(int handle, uint64_t bytes) {
    while (bytes > 0) {
        const uint64_t step = std::min<uint64_t>(bytes, LONG_MAX);
        if (platform::dosSeek(handle, long(step), 1) < 0) {
            return false;
        }
        bytes -= step;
    }
    return true;
}

// Reads one glyph record and its block into the font. Returns false when the file has no complete
// record left.
bool readGlyph(int handle, BitmapFont* font) {
    uint8_t record[kRecordBytes];
    if (platform::dosRead(handle, record, sizeof record) != sizeof record) {
        return false;
    }
    const uint8_t code = record[0];
    const uint32_t blockBytes = le::read32(record + 1);
    const uint8_t width = record[6];
    const uint8_t height = record[7];

    // The slot always holds exactly width x height bytes, whatever the block size field says: a
    // shorter block leaves the missing pixels colour 0, a longer one has its extra bytes skipped.
    const size_t pixelBytes = size_t(width) * height;
    uint8_t* pixels = nullptr;
    if (pixelBytes > 0) {
        pixels = static_cast<uint8_t*>(platform::dosAllocate(pixelBytes));
        if (pixels == nullptr) {
            // No memory for this glyph: the slot keeps what it had, the block is passed over.
            return skipBytes(handle, blockBytes);
        }
        platform::dosRead(handle, pixels, std::min<size_t>(pixelBytes, blockBytes));
    }
    const bool positioned = blockBytes <= pixelBytes || skipBytes(handle, blockBytes - pixelBytes);

    Glyph& glyph = font->glyphs[code];
    platform::dosFree(glyph.pixels);
    glyph.width = width;
    glyph.height = height;
    glyph.pixels = pixels;
    // Without the position of the next record the rest of the file cannot be read.
    return positioned;
}

// Clamps an advancing pen position back into int range; text past it is off every surface.
int clampToInt(int64_t value) {
    return int(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

}  // namespace

BitmapFont* createFont() {
    void* block = takeMemory(sizeof(BitmapFont), "font");
    auto* font = new (block) BitmapFont{};
    font->spacing = 0;
    font->draw = drawGlyph;
    for (Glyph& glyph : font->glyphs) {
        glyph = Glyph{0, 0, nullptr};
    }
    setTextTarget(VgaScreen);
    return font;
}

int loadFont(BitmapFont* font, const char* fileName) {
    const int handle = platform::dosOpen(fileName);
    if (handle < 0) {
        return 0;
    }
    uint8_t header[kHeaderBytes];
    const size_t read = platform::dosRead(handle, header, sizeof header);
    if (read != sizeof header || std::memcmp(header, "DGF", 3) != 0) {
        platform::dosClose(handle);
        return 0;
    }
    font->spacing = header[7];
    const int records = header[6];
    for (int i = 0; i < records; ++i) {
        if (!readGlyph(handle, font)) {
            break;  // the file ends early: the glyphs read so far stay
        }
    }
    platform::dosClose(handle);
    return 1;
}

void releaseFont(BitmapFont* font) {
    if (font == nullptr) {
        return;
    }
    for (Glyph& glyph : font->glyphs) {
        platform::dosFree(glyph.pixels);
    }
    releaseMemory(font);
}

void setTextTarget(uint8_t* base) {
    textTarget = base;
    textTargetRows = (base != nullptr && base == WorkBuffer) ? kWorkBufferRows : kScreenHeight;
}

void drawGlyph(int x, int y, uint8_t code, BitmapFont* font) {
    if (font == nullptr || textTarget == nullptr) {
        return;
    }
    const Glyph& glyph = font->glyphs[code];
    if (glyph.width == 0 || glyph.height == 0 || glyph.pixels == nullptr) {
        return;
    }
    // Only the part of the glyph that lies on the surface is copied.
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t right = std::min<int64_t>(int64_t(x) + glyph.width, kTargetWidth);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + glyph.height, textTargetRows);
    if (left >= right || top >= bottom) {
        return;
    }
    const size_t columns = size_t(right - left);
    for (int64_t row = top; row < bottom; ++row) {
        const uint8_t* source = glyph.pixels + size_t(row - y) * glyph.width + size_t(left - x);
        std::memcpy(textTarget + size_t(row) * kTargetWidth + size_t(left), source, columns);
    }
    platform::spendCycles(kCyclesPerGlyphPixel * columns * size_t(bottom - top));
}

void drawText(int x, int y, const char* text, BitmapFont* font) {
    if (text == nullptr || font == nullptr) {
        return;
    }
    const GlyphRoutine draw = font->draw != nullptr ? font->draw : drawGlyph;
    int64_t pen = x;
    for (const char* c = text; *c != 0; ++c) {
        const auto code = static_cast<uint8_t>(*c);
        draw(clampToInt(pen), y, code, font);
        pen += font->glyphs[code].width + font->spacing;
    }
}

void drawNumber(int x, int y, int32_t value, BitmapFont* font) {
    // Digits are produced from the 64-bit magnitude, so INT32_MIN needs no special case.
    char text[16];
    char* end = text + sizeof text;
    char* start = end;
    *--start = 0;
    uint64_t magnitude = value < 0 ? uint64_t(-int64_t(value)) : uint64_t(value);
    do {
        *--start = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        *--start = '-';
    }
    drawText(x, y, start, font);
}

int textWidth(const char* text, const BitmapFont* font) {
    if (text == nullptr || font == nullptr) {
        return 0;
    }
    int64_t width = 0;
    for (const char* c = text; *c != 0; ++c) {
        width += font->glyphs[static_cast<uint8_t>(*c)].width + font->spacing;
    }
    return clampToInt(width);
}
