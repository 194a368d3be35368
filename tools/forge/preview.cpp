// The preview sheet of a data folder; see preview.h.
#include "preview.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

#include "base/bytes.h"
#include "base/dos_names.h"
#include "fonts/glyphs.h"
#include "host/capture/png.h"
#include "input_file.h"
#include "paint/paint.h"
#include "platform/player/player.h"
#include "show/data_set.h"

namespace forge {

// Decodes a data folder's pictures, fonts and palettes and draws them on one captioned RGB sheet,
// saved as a PNG. The sheet is laid out from top to bottom: picture tiles, then fonts, then
// palette strips, with a running y passed from one section to the next. Files that are absent or
// fail to decode are marked on the sheet and drawing goes on, but a file that exists and cannot be
// read throws, and writePreview turns that into an error. The decoders work on bytes in memory and
// leave zeros where the pixel data runs short.
bool decodePcx(const std::vector<uint8_t>& bytes, Picture* picture, bool* hasPalette) {
    *hasPalette = false;
    picture->pixels.assign(size_t(kWidth) * kHeight, 0);
    if (bytes.size() < 128) {
        return false;
    }
    // The 128-byte header and the 769-byte palette block add up to 897. A 1000-byte file therefore
    // has 103 bytes of run data, and end is 231.
    const size_t dataSize = bytes.size() > 897 ? bytes.size() - 897 : 0;
    size_t p = 128;
    const size_t end = 128 + dataSize;
    size_t out = 0;
    const size_t total = picture->pixels.size();
    while (out < total && p < end) {
        const uint8_t b = bytes[p++];
        // A byte with both top bits set is a run count in its low six bits: 0xC5 followed by 7
        // writes five pixels of index 7. Runs may cross row ends, since out counts through the
        // whole picture, and the last one is cut at total.
        if (b >= 0xC0) {
            const int n = b & 0x3F;
            if (n == 0 || p >= end) {
                continue;
            }
            const uint8_t v = bytes[p++];
            for (int i = 0; i < n && out < total; ++i) {
                picture->pixels[out++] = v;
            }
        } else {
            picture->pixels[out++] = b;
        }
    }
    // The palette block is a marker byte 12 followed by 768 component bytes. Shifting by 2 turns
    // 8-bit components into DAC units, 255 into 63. Without the marker the palette is left as it
    // was.
    if (bytes.size() >= 769 && bytes[bytes.size() - 769] == 12) {
        for (size_t i = 0; i < 768; ++i) {
            picture->palette[i] = uint8_t(bytes[bytes.size() - 768 + i] >> 2);
        }
        *hasPalette = true;
    }
    return true;
}

// Reads an 8-byte header, with the glyph count in byte 6 and the spacing in byte 7, then for each
// glyph an 8-byte record followed by its pixels. A file that ends early gives the glyphs read so
// far and still returns true.
bool decodeDgf(const std::vector<uint8_t>& bytes, Font* font) {
    font->glyphs.clear();
    if (bytes.size() < 8 || bytes[0] != 'D' || bytes[1] != 'G' || bytes[2] != 'F') {
        return false;
    }
    font->spacing = bytes[7];
    size_t p = 8;
    for (int i = 0; i < bytes[6] && p + 8 <= bytes.size(); ++i) {
        FontGlyph g;
        g.code = bytes[p];
        const uint32_t size = le::read32(bytes.data() + p + 1);
        g.width = bytes[p + 6];
        g.height = bytes[p + 7];
        p += 8;
        // The loop condition guarantees that p is not past the end here, so the subtraction cannot
        // wrap. The copy is limited by the glyph's area while p advances by the stored size: a 3x5
        // glyph with size 20 copies 15 bytes and skips all 20.
        const size_t available = std::min<size_t>(size, bytes.size() - p);
        g.pixels.assign(size_t(g.width) * g.height, 0);
        std::copy_n(bytes.begin() + std::ptrdiff_t(p), std::min(available, g.pixels.size()),
                    g.pixels.begin());
        p += available;
        // When a code occurs twice, the later glyph replaces the earlier one, so codes stay unique
        // in the font.
        std::erase_if(font->glyphs, [&](const FontGlyph& o) { return o.code == g.code; });
        font->glyphs.push_back(std::move(g));
    }
    return true;
}

namespace {

// A data file that is there but cannot be one: a directory, a FIFO, a device, an unreadable or
// oversized file. The sheet is not drawn then; writePreview reports it.
struct UnusableDataFile {
    std::string message;
};

// No file of the show can be bigger than the module, which must fit the player's memory.
constexpr size_t kMaxDataFileBytes = platform::kPlayerMemoryBytes;

// A file of the folder by its DOS name, found whatever its case; nothing when there is none.
std::optional<std::vector<uint8_t>> readData(const std::string& dir, const std::string& name) {
    // With an error code, a folder that cannot be opened yields no entries, and the name counts as
    // not found.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (!sameDosName(entry.path().filename().string(), name)) {
            continue;
        }
        std::vector<uint8_t> bytes;
        std::string error;
        if (!readInputFile(entry.path().string(), kMaxDataFileBytes, &bytes, &error)) {
            // Thrown because an empty result already means that the file is absent; the exception
            // passes through the loaders and writeSheet up to writePreview.
            throw UnusableDataFile{error};
        }
        return bytes;
    }
    return std::nullopt;
}

// The sheet's canvas, three bytes per pixel in rows from the top. Drawing code need not clip,
// because set drops pixels outside the canvas.
struct Image {
    int width, height;
    std::vector<uint8_t> rgb;
    Image(int w, int h) : width(w), height(h), rgb(size_t(w) * size_t(h) * 3, 0) {}
    void set(int x, int y, int r, int g, int b) {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return;
        }
        uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        p[0] = uint8_t(std::clamp(r, 0, 255));
        p[1] = uint8_t(std::clamp(g, 0, 255));
        p[2] = uint8_t(std::clamp(b, 0, 255));
    }
    // The right and bottom bounds are excluded, so adjoining rectangles do not overlap.
    void fill(int x0, int y0, int x1, int y1, int r, int g, int b) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                set(x, y, r, g, b);
            }
        }
    }
};

// Scales 0..63 to 0..255; adding 31 rounds to nearest, so 32 becomes 130 and 63 becomes 255.
// Larger values are held at 255.
int dac(uint8_t v) {
    return (std::min<int>(v, 63) * 255 + 31) / 63;
}

// A caption in small grey capitals, drawn with the forge's own letter shapes.
void caption(Image& image, int x, int y, const std::string& text, int grey = 200) {
    std::string upper;
    for (char c : text) {
        // The letter shapes have no underscore or small letters, so both are replaced. The cast
        // matters because toupper is undefined for negative char values.
        upper += c == '_' ? '-' : char(std::toupper(static_cast<unsigned char>(c)));
    }
    double width = 0;
    auto glyphs = layoutText(upper, 0, 0, 6.0, 0.11, 1.2, &width);
    const int w = int(std::ceil(width)) + 2, h = 10;
    Coverage mask(w, h);
    for (const PlacedGlyph& g : glyphs) {
        fillGlyph(mask, g);
    }
    for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
            const double c = mask.at(px, py);
            if (c > 0) {
                // Coverage scales the grey itself and does not blend with the background: half
                // coverage at grey 200 stores 100. Uncovered pixels keep what was there.
                const int v = int(grey * c);
                image.set(x + px, y + py, v, v, v);
            }
        }
    }
}

// A picture at half size (each output pixel the average of 2x2), or a crossed-out tile.
void drawTile(Image& image, int x, int y, const Picture* picture, const Palette& palette) {
    if (!picture) {
        image.fill(x, y, x + 160, y + 100, 40, 16, 16);
        for (int i = 0; i < 100; ++i) {
            image.set(x + i * 160 / 100, y + i, 120, 40, 40);
            image.set(x + 159 - i * 160 / 100, y + i, 120, 40, 40);
        }
        return;
    }
    for (int ty = 0; ty < 100; ++ty) {
        for (int tx = 0; tx < 160; ++tx) {
            int r = 0, g = 0, b = 0;
            // k / 2 picks the row and k % 2 the column of the 2x2 block. The colours are averaged
            // after the palette lookup, since averaging indices would give unrelated colours.
            for (int k = 0; k < 4; ++k) {
                const uint8_t c =
                    picture->pixels[size_t(ty * 2 + k / 2) * kWidth + size_t(tx * 2 + k % 2)];
                r += dac(palette[c * 3u]);
                g += dac(palette[c * 3u + 1]);
                b += dac(palette[c * 3u + 2]);
            }
            image.set(x + tx, y + ty, r / 4, g / 4, b / 4);
        }
    }
}

struct Entry {
    std::string name;     // the picture
    std::string palette;  // where its palette comes from: a picture, a .pal file or "" (own)
};

// The show's pictures, in the order it opens them, each with the palette it is shown in.
std::vector<Entry> showPictures() {
    std::vector<Entry> list;
    for (const DataFile& f : dataSetFiles()) {
        // A picture listed as shown in itself gets an empty palette name, which writeSheet takes
        // as a request for the picture's own palette.
        if (f.kind == DataKind::Picture)
            list.push_back({f.name, std::strcmp(f.shownIn, f.name) == 0 ? "" : f.shownIn});
    }
    return list;
}

// When the file is absent *hasPalette is not written, so callers set it to false beforehand.
std::optional<Picture> loadPicture(const std::string& dir, const std::string& name,
                                   bool* hasPalette) {
    const auto bytes = readData(dir, name);
    Picture picture;
    if (!bytes || !decodePcx(*bytes, &picture, hasPalette)) {
        return std::nullopt;
    }
    return picture;
}

std::optional<Palette> loadPalette(const std::string& dir, const std::string& name) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".pal") {
        const auto bytes = readData(dir, name);
        if (!bytes) {
            return std::nullopt;
        }
        // Starting from zeros leaves the entries beyond a short file black.
        Palette p{};
        for (size_t i = 0; i < 768 && i < bytes->size(); ++i) {
            p[i] = uint8_t((*bytes)[i] & 63);
        }
        return p;
    }
    bool has = false;
    const auto picture = loadPicture(dir, name, &has);
    // A picture without a palette block is refused here, so that its unset colours are not taken
    // for a palette.
    if (!picture || !has) {
        return std::nullopt;
    }
    return picture->palette;
}

// Draws a font's glyphs in rows, twice the size, returns the height used.
int drawFont(Image& image, int x, int y, int width, const Font& font, const Palette& palette) {
    // Sorting pointers leaves the font untouched and copies no pixels; they stay valid because the
    // font does not change during the call.
    std::vector<const FontGlyph*> glyphs;
    for (const FontGlyph& g : font.glyphs) {
        glyphs.push_back(&g);
    }
    std::sort(glyphs.begin(), glyphs.end(),
              [](const FontGlyph* a, const FontGlyph* b) { return a->code < b->code; });
    int cx = x, cy = y, rowHeight = 0;
    for (const FontGlyph* g : glyphs) {
        // A glyph 10 pixels wide takes 26: 20 for its doubled pixels and 6 for the gap.
        const int gw = g->width * 2 + 6, gh = g->height * 2;
        if (cx + gw > x + width) {
            cx = x;
            cy += rowHeight + 6;
            rowHeight = 0;
        }
        // The glyph's pixels, index 0 included, cover all of this fill but a one-pixel frame,
        // which shows the glyph's extent.
        image.fill(cx - 1, cy - 1, cx + g->width * 2 + 1, cy + gh + 1, 60, 60, 70);
        for (int py = 0; py < g->height; ++py) {
            for (int px = 0; px < g->width; ++px) {
                const uint8_t c = g->pixels[size_t(py) * g->width + size_t(px)];
                image.fill(cx + px * 2, cy + py * 2, cx + px * 2 + 2, cy + py * 2 + 2,
                           dac(palette[c * 3u]), dac(palette[c * 3u + 1]),
                           dac(palette[c * 3u + 2]));
            }
        }
        cx += gw;
        rowHeight = std::max(rowHeight, gh);
    }
    return cy + rowHeight - y;
}

// A palette as a strip of 256 swatches.
void drawPaletteStrip(Image& image, int x, int y, const Palette& palette) {
    for (int i = 0; i < 256; ++i) {
        // Four rows of 64 swatches, 5 pixels each, make a strip of 320 by 20. Entry 130 lands in
        // column 2 of row 2.
        const int sx = x + (i % 64) * 5, sy = y + (i / 64) * 5;
        image.fill(sx, sy, sx + 5, sy + 5, dac(palette[i * 3u]), dac(palette[i * 3u + 1]),
                   dac(palette[i * 3u + 2]));
    }
}

}  // namespace

namespace {

bool writeSheet(const std::string& dataDir, const std::string& pngPath, std::string* error) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dataDir, ec)) {
        *error = "not a folder: " + dataDir;
        return false;
    }
    const auto pictures = showPictures();
    constexpr int kColumns = 6, kTileW = 170, kTileH = 114;
    // Rounds up to whole rows: 13 pictures need (13 + 5) / 6 = 3.
    const int rows = int(pictures.size() + kColumns - 1) / kColumns;
    const int sheetWidth = kColumns * kTileW + 10;
    const int fontTop = 10 + rows * kTileH + 10;
    // The 560 rows below the tiles are working space for fonts and palettes, cut to the height
    // used at the end.
    Image image(sheetWidth, fontTop + 560);
    image.fill(0, 0, image.width, image.height, 24, 24, 30);

    for (size_t i = 0; i < pictures.size(); ++i) {
        const int x = 10 + int(i % kColumns) * kTileW, y = 10 + int(i / kColumns) * kTileH;
        bool hasPalette = false;
        const auto picture = loadPicture(dataDir, pictures[i].name, &hasPalette);
        std::optional<Palette> palette;
        if (pictures[i].palette.empty()) {
            if (picture && hasPalette) {
                palette = picture->palette;
            }
        } else {
            palette = loadPalette(dataDir, pictures[i].palette);
        }
        // If the wanted palette could not be loaded, the picture is drawn with the colours it
        // holds itself.
        const Palette shown = palette.value_or(picture ? picture->palette : Palette{});
        drawTile(image, x, y, picture ? &*picture : nullptr, shown);
        std::string label = pictures[i].name;
        if (!picture) {
            label += " missing";
        } else if (!pictures[i].palette.empty()) {
            label += " in " + pictures[i].palette;
        }
        caption(image, x, y + 102, label);
    }

    int y = fontTop;
    for (const DataFile& f : dataSetFiles()) {
        if (f.kind != DataKind::Font)
            continue;
        caption(image, 10, y, std::string(f.name) + " in " + f.shownIn);
        y += 12;
        const auto bytes = readData(dataDir, f.name);
        Font font;
        if (!bytes || !decodeDgf(*bytes, &font)) {
            caption(image, 10, y, "missing or not a font", 160);
            y += 16;
            continue;
        }
        // A font holds indices but no colours; the main palette steps in when the one it is shown
        // in cannot be loaded.
        const Palette palette = loadPalette(dataDir, f.shownIn).value_or(mainPalette());
        y += drawFont(image, 10, y, sheetWidth - 20, font, palette) + 12;
    }
    int x = 10;
    for (const DataFile& f : dataSetFiles()) {
        if (f.kind != DataKind::Palette)
            continue;
        const char* name = f.name;
        const auto palette = loadPalette(dataDir, name);
        caption(image, x, y, palette ? name : std::string(name) + " missing");
        if (palette) {
            drawPaletteStrip(image, x, y + 12, *palette);
        }
        // On the 1030-pixel sheet, strips start at x = 10, 340 and 670; a fourth at 1000 would not
        // fit, so the row wraps. The step of 36 covers the caption's 12, the strip's 20 and a gap
        // of 4.
        x += 330;
        if (x + 320 > sheetWidth) {
            x = 10;
            y += 36;
        }
    }
    y += 36;
    // The width is unchanged and rows are stored from the top, so shortening the buffer drops just
    // the unused bottom rows. The minimum keeps the height within what was allocated.
    image.height = std::min(image.height, y + 10);
    image.rgb.resize(size_t(image.width) * size_t(image.height) * 3);
    return host::writePngRgb(pngPath, image.rgb.data(), image.width, image.height, error);
}

}  // namespace

// Just the unusable-file exception becomes a false result with a message; other exceptions reach
// the caller.
bool writePreview(const std::string& dataDir, const std::string& pngPath, std::string* error) {
    try {
        return writeSheet(dataDir, pngPath, error);
    } catch (const UnusableDataFile& unusable) {
        *error = unusable.message;
        return false;
    }
}

}  // namespace forge
