// The forge's encoders (PCX, DGF, palettes), read back by the show's own loaders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "assets/font.h"
#include "assets/pcx.h"
#include "forge.h"
#include "forge/forge_fixture.h"
#include "paint/paint.h"
#include "preview.h"

namespace {

using forgetest::Bytes;
using forgetest::ForgeTest;
using forgetest::le16;

// A picture with every kind of run: long runs over the 63 limit, bytes of C0h and more as
// literals, noise, a gradient, and a palette using the whole 6-bit range.
forge::Picture fixturePicture() {
    forge::Picture picture;
    forge::Rng rng(7);
    for (int y = 0; y < forge::kHeight; ++y) {
        for (int x = 0; x < forge::kWidth; ++x) {
            uint8_t v;
            if (y < 20) {
                v = 0xC7;  // runs of the same byte, C0h and above
            } else if (y < 40) {
                v = uint8_t(0xC0 + (x % 64));  // literals that look like run codes
            } else if (y < 120) {
                v = uint8_t(rng.next() & 0xFF);
            } else {
                v = uint8_t((x / 8 + y) & 0xFF);
            }
            picture.at(x, y) = v;
        }
    }
    for (size_t i = 0; i < picture.palette.size(); ++i) {
        picture.palette[i] = uint8_t((i * 7) % 64);
    }
    return picture;
}

TEST_F(ForgeTest, PcxRoundTripsThroughTheShowsLoader) {
    const forge::Picture picture = fixturePicture();
    const Bytes bytes = forge::encodePcx(picture);
    ASSERT_GT(bytes.size(), 897u);
    EXPECT_EQ(le16(bytes, 4), 0);
    EXPECT_EQ(le16(bytes, 6), 0);
    EXPECT_EQ(le16(bytes, 8), 319);
    EXPECT_EQ(le16(bytes, 10), 199);
    EXPECT_EQ(bytes[65], 1);
    EXPECT_EQ(le16(bytes, 66), 320);
    EXPECT_EQ(bytes[bytes.size() - 769], 12);
    dir.write("FIXTURE.DAT", bytes);

    std::vector<uint8_t> pixels(64000, 0x55);
    std::vector<uint8_t> palette(768, 0xFF);
    ASSERT_EQ(loadPcx("FIXTURE.DAT", pixels.data(), pixels.size(), palette.data()), 1);
    EXPECT_EQ(pixels, picture.pixels);
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), picture.palette.begin()));

    // The preview's own reader agrees.
    forge::Picture back;
    bool hasPalette = false;
    ASSERT_TRUE(forge::decodePcx(bytes, &back, &hasPalette));
    EXPECT_TRUE(hasPalette);
    EXPECT_EQ(back.pixels, picture.pixels);
    EXPECT_EQ(back.palette, picture.palette);
}

TEST_F(ForgeTest, PcxRunsAreCompressedAndStayWithinRows) {
    forge::Picture flat;  // all colour 0: six runs a row (5 x 63 + 5)
    const Bytes bytes = forge::encodePcx(flat);
    EXPECT_EQ(bytes.size(), 128u + 200u * 12u + 769u);
    for (size_t i = 128; i < 128 + 12; i += 2) {
        EXPECT_GE(bytes[i], 0xC1);
        EXPECT_EQ(bytes[i + 1], 0);
    }
    // A 6-bit palette survives the 8-bit trailer exactly; values above 63 are clamped.
    flat.palette[0] = 63;
    flat.palette[1] = 1;
    flat.palette[2] = 200;
    const Bytes withPalette = forge::encodePcx(flat);
    const size_t trailer = withPalette.size() - 768;
    EXPECT_EQ(withPalette[trailer] >> 2, 63);
    EXPECT_EQ(withPalette[trailer + 1] >> 2, 1);
    EXPECT_EQ(withPalette[trailer + 2] >> 2, 63);
}

TEST_F(ForgeTest, DgfWritesGlyphsInCodeOrderAndTheLastOfACodeWins) {
    forge::Font font;
    font.spacing = 3;
    font.glyphs.push_back({'B', 2, 1, {1, 2}});
    font.glyphs.push_back({'A', 1, 2, {3, 4}});
    font.glyphs.push_back({'B', 3, 1, {5, 6, 7}});
    const Bytes bytes = forge::encodeDgf(font);
    const Bytes expected = {'D', 'G', 'F', 'F', 2, 0, 2, 3,            // header
                            'A', 2,   0,   0,   0, 0, 1, 2, 3, 4,      // 'A', 1 x 2
                            'B', 3,   0,   0,   0, 0, 3, 1, 5, 6, 7};  // the second 'B'
    EXPECT_EQ(bytes, expected);

    dir.write("T.FNT", bytes);
    BitmapFont* loaded = loadedFont("T.FNT");
    EXPECT_EQ(loaded->spacing, 3);
    EXPECT_EQ(loaded->glyphs[uint8_t('B')].width, 3);
    EXPECT_EQ(textWidth("AB", loaded), 1 + 3 + 3 + 3);
}

TEST_F(ForgeTest, PalettesAreThe768RawBytesClampedToSixBits) {
    forge::Palette palette{};
    palette[0] = 10;
    palette[767] = 64;
    const Bytes bytes = forge::encodePalette(palette);
    ASSERT_EQ(bytes.size(), 768u);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[767], 63);
}

// ---- Raster helpers ---------------------------------------------------------------------------

}  // namespace
