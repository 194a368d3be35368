// The asset forge: its encoders read back by the show's own loaders, the raster helpers and the
// letter shapes, the forged data set (every file loads at 320x200 with its palette, both fonts
// cover and fit every text the show draws with them), repeatable output, the preview sheet and
// the bmforge program.
#include "forge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "art/main_art.h"
#include "assets/font.h"
#include "assets/pcx.h"
#include "fonts/glyphs.h"
#include "music/music.h"
#include "paint/paint.h"
#include "platform/dos.h"
#include "preview.h"
#include "support/show_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The data set as the build forged it (bmforge into build/data): the same code, already run.
const forge::ForgeSet& forged() {
    // The static local is filled by the lambda on the first call and kept for the rest of the
    // process, so the folder is read once. Later calls hand out a reference to the same set, which
    // the tests must treat as read-only.
    static const forge::ForgeSet set = [] {
        forge::ForgeSet s;
        for (const auto& entry : std::filesystem::directory_iterator(bmtest::forgedDataDir())) {
            const std::string name = entry.path().filename().string();
            // Folders and names starting with a dot are left out. Any other stray file in the
            // folder would end up in the set and fail the size check in
            // TheSetHoldsEveryFileOfTheShow.
            if (entry.is_regular_file() && name[0] != '.')
                s.add(name, bmtest::readFile(entry.path().string()));
        }
        return s;
    }();
    return set;
}

// Builds 28 + 8 + 14 + 3 = 53 names. The mixed upper and lower case is deliberate data: the tests
// use these strings as keys into the forged set and as file names on disk.
std::vector<std::string> pictureNames() {
    std::vector<std::string> names;
    for (int i = 1; i <= 28; ++i) {
        names.push_back("clok" + std::to_string(i) + ".dat");
    }
    for (const char* n : {"warp.dat", "sormi.dat", "blogo.dat", "OUR_O.DAT", "OUR_G.DAT",
                          "OUR_I.DAT", "OUR_D.DAT", "N.dat"}) {
        names.push_back(n);
    }
    for (int i = 1; i <= 14; ++i) {
        names.push_back("tk" + std::to_string(i) + ".dat");
    }
    for (int i = 1; i <= 3; ++i) {
        names.push_back("house" + std::to_string(i) + ".dat");
    }
    return names;
}

const std::vector<std::string> kPaletteNames = {"bm1.pal", "bm2.pal", "hplas1.pal", "bmf.pal"};

// A text with the left edge and top row the fit test assumes for it: x plus the text's width must
// stay within 320, y plus the glyph height within 200.
struct Caption {
    const char* text;
    int x, y;
};

// Every text the show draws with BM1.FNT, where it draws it.
const std::vector<Caption> kMainCaptions = {
    {"    NOW SOME ", 40, 66},
    {"DELAYD-VECTORZ", 40, 98},
    {"RASTAZ", 100, 82},
    {"INVENTED BY", 100, 90},
    {"BOPPER BO BEIM ABTANZEN", 20, 66},
    {"GABBA - DABBA - DOO", 44, 122},
    {"X3MLY MINDBLOWING", 52, 66},
    {"  - HOUSEPART -  ", 52, 102},
    {"WHEEEW, THEZE VECTORZ", 32, 66},
    {"WERE REALLY DELAYED!!", 32, 98},
    {" HIGH", 120, 82},
    {" COLOR", 120, 82},
    {"PLASZMA", 120, 82},
    {"10.000", 130, 40},
    {"REALTIME", 110, 80},
    {"NOPS", 135, 120},
    {"NOPS", 132, 80},
    {"EXECUTED", 108, 120},
    {"10000", 130, 40},  // the widest value of the NOPs counter
};

// The credits, each drawn at x = 0 with BMF.FNT.
const std::vector<const char*> kCreditLines = {
    "YO! GUYSZ OUT THERE ...", " --- BLORAN MOTT ---",  "     WISHES YOU A",
    "    HAPPY NEW YEAR",      "THIS DEMO WAS MADE",    "USING BLORAN MOTTS",
    "ZORUVUVEV V6.66",         "BUT NOW FOR SOMETHING", "COMPLETELY DIFFERENT",
    "    THE CREDITS ",        "     I-POETRY BY",      "      PI!XNOR",
    "    BYTE MARSHALL",       "      MUSIC BY",        " EVERYTHING WAS CODED",
    "   ON 26.12.1994 !",      "     ARTWORK BY",       "       DR.FLOXY",
    "    BLORANNESS :",        " ALL BM - MEMBERZ",     "FUCK YOU !!",
};

// A picture with every kind of run: long runs over the 63 limit, bytes of C0h and more as
// literals, noise, a gradient, and a palette using the whole 6-bit range.
forge::Picture fixturePicture() {
    forge::Picture picture;
    // The fixed seed gives the same noise on each run, so a failing round trip can be repeated.
    forge::Rng rng(7);
    for (int y = 0; y < forge::kHeight; ++y) {
        for (int x = 0; x < forge::kWidth; ++x) {
            uint8_t v;
            if (y < 20) {
                // A row is 320 equal bytes, more than one PCX run of at most 63 can hold, so the
                // encoder has to split it.
                v = 0xC7;  // runs of the same byte, C0h and above
            } else if (y < 40) {
                // Neighbours differ, so there is nothing to merge, yet each byte has its top two
                // bits set. PCX can store such a byte only behind a count, as the pair C1h and
                // value; written bare it would be read back as a run length.
                v = uint8_t(0xC0 + (x % 64));  // literals that look like run codes
            } else if (y < 120) {
                v = uint8_t(rng.next() & 0xFF);
            } else {
                // Steps up once in eight pixels, giving short runs. The largest value is 319 / 8 +
                // 199 = 238, so the mask cuts nothing off.
                v = uint8_t((x / 8 + y) & 0xFF);
            }
            picture.at(x, y) = v;
        }
    }
    for (size_t i = 0; i < picture.palette.size(); ++i) {
        // 7 and 64 share no factor, so 64 consecutive entries take each value from 0 to 63 once.
        // No value exceeds six bits, so clamping in the encoder cannot hide a difference in the
        // round trip.
        picture.palette[i] = uint8_t((i * 7) % 64);
    }
    return picture;
}

// Reads a little-endian word, low byte first: 3Fh 01h gives 319. There is no bounds check, so
// callers must make sure that at + 1 lies inside the buffer.
uint16_t le16(const Bytes& b, size_t at) {
    return uint16_t(b[at] | (b[at + 1] << 8));
}

// Frees the pixel block of each glyph slot first and the font itself last, because the loop reads
// the pointers out of the font.
void freeFont(BitmapFont* font) {
    for (Glyph& glyph : font->glyphs) {
        platform::dosFree(glyph.pixels);
    }
    releaseMemory(font);
}

// Shared fixture for the tests that need files or fonts. Fonts obtained through loadedFont belong
// to the fixture, so a test that stops early at an ASSERT still gets them freed in TearDown.
class ForgeTest : public bmtest::ShowTest {
  protected:
    // Writes the forged files into the test's directory (its current directory).
    void writeForged() {
        for (const auto& [name, bytes] : forged().files()) {
            dir.write(name, bytes);
        }
    }
    // The font is registered before it is loaded, so it is freed even when loading fails. The
    // check is an EXPECT because an ASSERT returns without a value and cannot be used in a
    // function that returns a pointer.
    BitmapFont* loadedFont(const char* name) {
        BitmapFont* font = createFont();
        fonts.push_back(font);
        EXPECT_EQ(loadFont(font, name), 1) << name;
        return font;
    }
    void TearDown() override {
        for (BitmapFont* font : fonts) {
            freeFont(font);
        }
        // The base class is torn down last, after the fonts have been given back.
        bmtest::ShowTest::TearDown();
    }
    std::vector<BitmapFont*> fonts;
};

// ---- Encoders ---------------------------------------------------------------------------------

TEST_F(ForgeTest, PcxRoundTripsThroughTheShowsLoader) {
    const forge::Picture picture = fixturePicture();
    const Bytes bytes = forge::encodePcx(picture);
    // 897 is the 128-byte header plus the 769-byte palette trailer (one marker byte and 768 colour
    // bytes). A file that is no longer than this has no pixel data, and the fixed offsets read
    // below would not be meaningful.
    ASSERT_GT(bytes.size(), 897u);
    EXPECT_EQ(le16(bytes, 4), 0);
    EXPECT_EQ(le16(bytes, 6), 0);
    // The PCX window holds inclusive corners, so a width of 320 is stored as 319 and a height of
    // 200 as 199.
    EXPECT_EQ(le16(bytes, 8), 319);
    EXPECT_EQ(le16(bytes, 10), 199);
    // One plane of 320 bytes a row, that is one byte a pixel.
    EXPECT_EQ(bytes[65], 1);
    EXPECT_EQ(le16(bytes, 66), 320);
    // The marker 12 stands directly in front of the 768 palette bytes, hence 769 from the end.
    EXPECT_EQ(bytes[bytes.size() - 769], 12);
    dir.write("FIXTURE.DAT", bytes);

    // Both buffers start with filler, so bytes the loader fails to write show up in the
    // comparison. FFh cannot occur in a six-bit palette at all.
    std::vector<uint8_t> pixels(64000, 0x55);
    std::vector<uint8_t> palette(768, 0xFF);
    ASSERT_EQ(loadPcx("FIXTURE.DAT", pixels.data(), pixels.size(), palette.data()), 1);
    EXPECT_EQ(pixels, picture.pixels);
    // The trailer holds 8-bit values, but the loader must return the six-bit ones the picture
    // started with.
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
    // A row of 320 pixels takes 6 runs of 2 bytes, so the total is 128 + 2400 + 769 = 3297. If
    // runs went on across row ends, 64000 pixels would need only 1016 runs, or 2032 bytes, and
    // this equality would fail.
    EXPECT_EQ(bytes.size(), 128u + 200u * 12u + 769u);
    // Walks the six count and value pairs of the first row. C1h is the code for a run of one, the
    // smallest count there is.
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
    // Shifting right by two drops the low bits of the 8-bit value, so the check does not depend on
    // how the encoder fills them. The 200 set above comes back as 63.
    EXPECT_EQ(withPalette[trailer] >> 2, 63);
    EXPECT_EQ(withPalette[trailer + 1] >> 2, 1);
    EXPECT_EQ(withPalette[trailer + 2] >> 2, 63);
}

// Three glyphs go in and two come out: the count in the header is that of the glyphs written, the
// records are sorted by code, and the first 'B' disappears together with its pixels.
TEST_F(ForgeTest, DgfWritesGlyphsInCodeOrderAndTheLastOfACodeWins) {
    forge::Font font;
    font.spacing = 3;
    // The values are code, width, height and pixels, row by row. In the file a glyph's pixel count
    // comes before its size, so the second 'B' starts with 3 and then has 3 x 1.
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
    // The spacing is added after each glyph, the last one included: 'A' gives 1 + 3 and 'B' 3 + 3,
    // together 10.
    EXPECT_EQ(textWidth("AB", loaded), 1 + 3 + 3 + 3);
}

TEST_F(ForgeTest, PalettesAreThe768RawBytesClampedToSixBits) {
    // The braces set the other entries to zero. The first and last byte are then changed to prove
    // that the order is kept and that 64, the first value beyond six bits, becomes 63.
    forge::Palette palette{};
    palette[0] = 10;
    palette[767] = 64;
    const Bytes bytes = forge::encodePalette(palette);
    ASSERT_EQ(bytes.size(), 768u);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[767], 63);
}

// ---- Raster helpers ---------------------------------------------------------------------------

TEST(ForgeDraw, ShapesCoverTheirArea) {
    // Pairs a drawing call with the exact area of its shape. The lambdas capture nothing, which is
    // what lets them convert to the plain function pointer.
    struct Case {
        const char* name;
        void (*draw)(forge::Coverage&);
        double area;
    };
    const double pi = 3.14159265358979;
    const Case cases[] = {
        {"circle",
         [](forge::Coverage& m) {
             forge::fillCircle(m, {100.3, 80.7}, 40);
         },
         pi * 40 * 40},
        {"ring",
         [](forge::Coverage& m) {
             forge::fillRing(m, {160, 100}, 30, 50);
         },
         pi * (50 * 50 - 30 * 30)},
        {"rect", [](forge::Coverage& m) { forge::fillRect(m, 10.25, 20.5, 110.75, 60.5); },
         100.5 * 40},
        {"triangle",
         [](forge::Coverage& m) {
             forge::fillPolygon(m, {{10, 10}, {210, 10}, {10, 110}});
         },
         200.0 * 100 / 2},
        {"ellipse",
         [](forge::Coverage& m) {
             forge::fillEllipse(m, {160, 100}, 80, 30, 0.5);
         },
         pi * 80 * 30},
        {"line",
         [](forge::Coverage& m) {
             // The stroke has round ends: to the 200 x 6 body come two half discs of radius 3,
             // which make one disc of area 9 pi.
             forge::strokeLine(m, {20, 20}, {220, 20}, 6);
         },
         200.0 * 6 + pi * 9},
    };
    for (const Case& c : cases) {
        // A new mask for each shape, so that no ink of the previous one enters the sum.
        forge::Coverage mask;
        c.draw(mask);
        // Coverage is the covered share of a pixel, so its sum over the mask is the drawn area in
        // pixels. Partly covered edges must be right on average for the sum to come within one
        // percent.
        double sum = 0;
        for (int y = 0; y < mask.height(); ++y) {
            for (int x = 0; x < mask.width(); ++x) {
                sum += mask.at(x, y);
            }
        }
        EXPECT_NEAR(sum, c.area, c.area * 0.01) << c.name;
    }
    // A hole by the even-odd rule stays empty; the edge pixel is partly covered.
    forge::Coverage ring;
    forge::fillRing(ring, {160, 100}, 30, 50);
    EXPECT_EQ(ring.at(160, 100), 0.0f);
    // Row 60 is 40 above the centre, midway between the radii 30 and 50, and so well away from
    // both edges.
    EXPECT_EQ(ring.at(160, 60), 1.0f);
    forge::Coverage rect;
    forge::fillRect(rect, 10.25, 20, 20, 30);
    // The rectangle starts at x = 10.25, so pixel 10 is covered from 10.25 to 11, which is 0.75.
    EXPECT_NEAR(rect.at(10, 25), 0.75, 0.01);
}

TEST(ForgeDraw, DitheredRampsAverageToTheShade) {
    // The two ends matter most: 0.0 must stay on the first entry of the ramp and 1.0 on the last,
    // index 63, without running on into index 64.
    for (double t : {0.0, 0.1, 0.37, 0.5, 0.93, 1.0}) {
        double sum = 0;
        // The dither is judged over one 4 x 4 block. For t = 0.5 the shade is 15.5 steps, so the
        // 16 indexes should average that, for instance eight at 15 and eight at 16.
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                const int index = forge::rampIndex(32, 32, t, x, y);
                ASSERT_GE(index, 32);
                ASSERT_LT(index, 64);
                sum += index - 32;
            }
        }
        // A sum of whole numbers over 16 pixels can only move in steps of 1/16, so that is the
        // tolerance; 1e-9 covers floating-point rounding.
        EXPECT_NEAR(sum / 16, t * 31, 1.0 / 16 + 1e-9) << t;
    }
    forge::Palette palette{};
    // Five entries from 10 on take the indexes 10 to 14, with both end colours hit exactly. Entry
    // 12 lies halfway, so its red is 20, half of 40.
    forge::setRamp(palette, 10, 5, {{0, 0, 0}, {40, 20, 63}});
    EXPECT_EQ(palette[10 * 3 + 2], 0);
    EXPECT_EQ(palette[12 * 3 + 0], 20);
    EXPECT_EQ(palette[14 * 3 + 2], 63);
    EXPECT_EQ(palette[15 * 3 + 2], 0);  // past the ramp: untouched
}

TEST(ForgeGlyphs, EveryFontCharacterHasItsOwnShape) {
    const std::string characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,!-:'?";
    std::set<std::vector<bool>> seen;
    for (char c : characters) {
        forge::PlacedGlyph g;
        ASSERT_TRUE(forge::glyphShape(c, &g.shape)) << c;
        // Size and position are the same for all characters, so their bitmaps can be compared
        // directly. Strokes reach 0.1 x 30 = 3 pixels to each side of their centre line.
        g.size = 30;
        g.halfWidth = 0.1;
        g.x = 5;
        g.y = 5;
        forge::Coverage mask(48, 48);
        forge::fillGlyph(mask, g);
        std::vector<bool> bits;
        int ink = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 48; ++x) {
                // Each pixel is reduced to ink or no ink. The resulting bit list is the
                // fingerprint that is looked up in the set of shapes seen so far.
                bits.push_back(mask.at(x, y) > 0.5f);
                ink += mask.at(x, y) > 0.5f;
                // Nothing outside the body's box (cap line, baseline, sides), but the comma's tail.
                if (c != ',' && mask.at(x, y) > 0.5f) {
                    // The 0.2 is the half width of a stroke on both sides, in units of the glyph
                    // size, and the last 1 allows for a pixel of rounding. In y the limit is 5 +
                    // 36 + 1 = 42, which lies inside the 48-pixel mask, so overshoot would be
                    // seen.
                    EXPECT_LE(x, 5 + (g.shape.width + 0.2) * 30 + 1) << c;
                    EXPECT_LE(y, 5 + 1.2 * 30 + 1) << c;
                }
            }
        }
        EXPECT_GT(ink, 20) << c;
        // insert reports false in second when the same bitmap is already in the set, so two
        // characters that look alike fail at the later one.
        EXPECT_TRUE(seen.insert(bits).second) << c << " looks like another character";
    }
    forge::GlyphShape space;
    ASSERT_TRUE(forge::glyphShape(' ', &space));
    // The space succeeds with a width but no strokes, which sets it apart from an unknown
    // character such as '~', where the call returns false.
    EXPECT_TRUE(space.strokes.empty());
    EXPECT_GT(space.width, 0);
    EXPECT_FALSE(forge::glyphShape('~', &space));

    // The distance is negative inside a stroke and grows away from it.
    forge::GlyphShape i;
    forge::glyphShape('I', &i);
    // The point lies on the centre line of the 'I', so its distance is 0 less the half width of
    // 0.1. The point 0.5 to the right gives 0.5 - 0.1 = 0.4.
    EXPECT_NEAR(forge::glyphDistance(i, {0, 0.5}, 0.1), -0.1, 1e-9);
    EXPECT_NEAR(forge::glyphDistance(i, {0.5, 0.5}, 0.1), 0.4, 1e-9);
}

// ---- The forged data set -----------------------------------------------------------------------

TEST_F(ForgeTest, TheSetHoldsEveryFileOfTheShow) {
    std::vector<std::string> names = pictureNames();
    names.insert(names.end(), kPaletteNames.begin(), kPaletteNames.end());
    for (const char* n : {"BM1.FNT", "BMF.FNT", "BM.DMF"}) {
        names.push_back(n);
    }
    for (const std::string& name : names) {
        EXPECT_EQ(forged().files().count(name), 1u) << name;
    }
    // The names are distinct and each was found above, so equal sizes mean that the set holds
    // nothing else. The total is 53 pictures, 4 palettes and 3 other files, 60 in all.
    EXPECT_EQ(forged().files().size(), names.size());
}

TEST_F(ForgeTest, EveryPictureLoadsAt320x200WithItsPalette) {
    writeForged();
    for (const std::string& name : pictureNames()) {
        const Bytes& bytes = forged().files().at(name);
        ASSERT_GT(bytes.size(), 897u) << name;
        EXPECT_EQ(le16(bytes, 10) - le16(bytes, 6) + 1, 200) << name;
        EXPECT_EQ(bytes[65] * le16(bytes, 66), 320) << name;
        // Loaded over two different backgrounds, the pictures agree: every pixel is in the data.
        std::vector<uint8_t> a(64000, 0x00), b(64000, 0xFF);
        std::vector<uint8_t> palette(768, 0xFF);
        ASSERT_EQ(loadPcx(name.c_str(), a.data(), a.size(), palette.data()), 1) << name;
        ASSERT_EQ(loadPcx(name.c_str(), b.data(), b.size(), palette.data()), 1) << name;
        // A pixel the loader does not write keeps its background, 00h in one buffer and FFh in the
        // other, so any gap makes the two differ.
        EXPECT_EQ(a, b) << name << " does not fill 320x200";
        EXPECT_EQ(bytes[bytes.size() - 769], 12) << name << " has no palette";
        const std::set<uint8_t> colours(a.begin(), a.end());
        EXPECT_GE(colours.size(), 16u) << name << " is nearly flat";
    }
}

TEST_F(ForgeTest, PaletteFilesHoldSixBitValuesWithBlackAtZero) {
    for (const std::string& name : kPaletteNames) {
        const Bytes& bytes = forged().files().at(name);
        ASSERT_EQ(bytes.size(), 768u) << name;
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t v) { return v <= 63; }))
            << name;
    }
    for (const char* name : {"bm1.pal", "bmf.pal"}) {
        const Bytes& bytes = forged().files().at(name);
        // The bytes are unsigned, so the sum is zero only if red, green and blue are each zero.
        EXPECT_EQ(bytes[0] + bytes[1] + bytes[2], 0) << name << ": colour 0 must be black";
    }
}

TEST_F(ForgeTest, TheMainPaletteRampsRunFromDarkToLight) {
    const forge::Palette main = forge::mainPalette();
    const Bytes& file = forged().files().at("bm1.pal");
    EXPECT_TRUE(std::equal(file.begin(), file.end(), main.begin()));
    struct Ramp {
        int first, count;
    };
    const Ramp ramps[] = {
        {forge::kMainChrome, forge::kMainChromeCount}, {forge::kMainGold, forge::kMainGoldCount},
        {forge::kMainSkin, forge::kMainSkinCount},     {forge::kMainRed, forge::kMainRedCount},
        {forge::kMainBlue, forge::kMainBlueCount},     {forge::kMainGreen, forge::kMainGreenCount},
        {forge::kMainNeon, forge::kMainNeonCount},     {forge::kMainGrey, forge::kMainGreyCount}};
    // The ramps must be listed in ascending order and follow each other without gap or overlap.
    // They fill the entries 1 to 255, leaving 0 free, so changing the length of one ramp means
    // moving those behind it.
    int next = 1;
    for (const Ramp& r : ramps) {
        EXPECT_EQ(r.first, next);
        next = r.first + r.count;
        // Pairs are compared inside one ramp only, since brightness may drop where the next ramp
        // begins. Equal neighbours are allowed.
        for (int i = r.first; i + 1 < r.first + r.count; ++i) {
            const int a = main[i * 3] + main[i * 3 + 1] + main[i * 3 + 2];
            const int b = main[i * 3 + 3] + main[i * 3 + 4] + main[i * 3 + 5];
            EXPECT_LE(a, b) << "entry " << i;
        }
    }
    EXPECT_EQ(next, 256);
}

TEST_F(ForgeTest, TheLettersShareTheLogosPalette) {
    const Bytes& logo = forged().files().at("blogo.dat");
    for (const char* name : {"OUR_O.DAT", "OUR_G.DAT", "OUR_I.DAT", "OUR_D.DAT"}) {
        const Bytes& letter = forged().files().at(name);
        // The palette is the last 768 bytes of a PCX file, so the raw tails can be compared
        // without decoding.
        EXPECT_TRUE(std::equal(logo.end() - 768, logo.end(), letter.end() - 768)) << name;
        // A huge letter: its chrome covers a good part of the screen.
        forge::Picture picture;
        bool hasPalette = false;
        ASSERT_TRUE(forge::decodePcx(letter, &picture, &hasPalette));
        const auto chrome =
            std::count_if(picture.pixels.begin(), picture.pixels.end(), [](uint8_t v) {
                return v >= forge::kLogoChrome && v < forge::kLogoChrome + forge::kLogoChromeCount;
            });
        EXPECT_GT(chrome, 64000 / 10) << name;
    }
}

// The logo's chrome is shaded smoothly, not dithered (dithering dots its thin lines into noise):
// among its pixels whose four neighbours are chrome too, hardly any is a lone speck brighter or
// darker than all four. Under the letters' foot lie the gold rim and the extruded side, so that
// every column of chrome has at least four pixels of gold in the seven rows below it.
TEST_F(ForgeTest, TheLogosChromeIsSmoothOverAGoldRimAndSide) {
    forge::Picture picture;
    bool hasPalette = false;
    ASSERT_TRUE(forge::decodePcx(forged().files().at("blogo.dat"), &picture, &hasPalette));
    auto chrome = [&](int x, int y) {
        const uint8_t v = picture.at(x, y);
        return v >= forge::kLogoChrome && v < forge::kLogoChrome + forge::kLogoChromeCount;
    };
    auto gold = [&](int x, int y) {
        const uint8_t v = picture.at(x, y);
        return v >= forge::kLogoGold && v < forge::kLogoGold + forge::kLogoGoldCount;
    };
    // The letters stand above the horizon (row 124); the reflection below it is not chrome.
    constexpr int kHorizon = 124;
    int inside = 0, specks = 0;
    // The loops leave out the outermost rows and columns, so that the four neighbours read below
    // exist.
    for (int y = 1; y < kHorizon - 1; ++y) {
        for (int x = 1; x < forge::kWidth - 1; ++x) {
            // Pixels on the edge of the chrome are skipped: there a jump in index comes from the
            // outline and says nothing about the shading.
            if (!chrome(x, y) || !chrome(x - 1, y) || !chrome(x + 1, y) || !chrome(x, y - 1) ||
                !chrome(x, y + 1)) {
                continue;
            }
            ++inside;
            const uint8_t v = picture.at(x, y);
            const uint8_t n[4] = {picture.at(x - 1, y), picture.at(x + 1, y), picture.at(x, y - 1),
                                  picture.at(x, y + 1)};
            // The comparisons are strict and must hold for all four neighbours, so flat areas and
            // smooth slopes do not count. At most one of the two can be true, so a pixel adds one
            // speck at most.
            specks += std::all_of(n, n + 4, [v](uint8_t a) { return a > v; }) ||
                      std::all_of(n, n + 4, [v](uint8_t a) { return a < v; });
        }
    }
    // A lower bound on the sample, without which a logo with hardly any chrome could pass the
    // ratio below.
    ASSERT_GT(inside, 3000);
    // Less than two percent, in whole numbers: with 4000 inner pixels, 79 specks pass and 80 fail.
    EXPECT_LT(specks * 100, inside * 2) << specks << " of " << inside;
    int columns = 0;
    for (int x = 0; x < forge::kWidth; ++x) {
        int foot = -1;
        for (int y = 0; y < kHorizon; ++y) {
            // Keeps the last chrome row met on the way down, so foot ends as the lowest one above
            // the horizon, or -1 if the column has none.
            foot = chrome(x, y) ? y : foot;
        }
        if (foot < 0) {
            continue;
        }
        ++columns;
        int below = 0;
        // Looks at up to seven rows below the foot but stops at the horizon. A foot in row 119
        // leaves only rows 120 to 123, which must then all be gold; a lower foot could not pass.
        for (int y = foot + 1; y < std::min(kHorizon, foot + 8); ++y) {
            below += gold(x, y);
        }
        EXPECT_GE(below, 4) << "column " << x;
    }
    // Columns without chrome were skipped, so this makes sure that enough of them were really
    // checked.
    EXPECT_GT(columns, 200);
}

TEST_F(ForgeTest, TheMainFontHasEveryCaptionsGlyphsAndFitsThem) {
    writeForged();
    BitmapFont* font = loadedFont("BM1.FNT");
    int height = 0;
    for (const Caption& caption : kMainCaptions) {
        for (const char* c = caption.text; *c; ++c) {
            // The cast keeps the index in 0 to 255 where char is signed.
            const Glyph& g = font->glyphs[uint8_t(*c)];
            ASSERT_GT(g.width, 0) << "no glyph for '" << *c << "'";
            ASSERT_GT(g.height, 0) << "no glyph for '" << *c << "'";
            height = std::max<int>(height, g.height);
        }
        // textWidth counts the spacing after the last glyph too, so the test is slightly stricter
        // than the ink needs. The tightest case is the 23 characters starting at x = 20, which
        // have 300 pixels, about 13 each.
        EXPECT_LE(caption.x + textWidth(caption.text, font), 320) << caption.text;
        EXPECT_LE(caption.y + height, 200) << caption.text;
    }
    // The captions contain only a few digits, but the counter can show any of them.
    for (char c = '0'; c <= '9'; ++c) {
        EXPECT_GT(font->glyphs[uint8_t(c)].width, 0) << c;
    }
    EXPECT_GE(height, 16);
    EXPECT_LE(height, 24);
    int advance = 0;
    for (char c = 'A'; c <= 'Z'; ++c) {
        advance += font->glyphs[uint8_t(c)].width + font->spacing;
    }
    // An average advance of at most 13 pixels over the alphabet, matching the room of the longest
    // caption.
    EXPECT_LE(advance, 13 * 26);
    for (char c : std::string(".,!-:'?")) {
        EXPECT_GT(font->glyphs[uint8_t(c)].width, 0) << c;
    }
    // The space is a real glyph of colour 0; the letters are drawn in the chrome ramp on 0.
    const Glyph& space = font->glyphs[uint8_t(' ')];
    ASSERT_GT(space.width, 0);
    const uint8_t* spaceBegin = space.pixels;
    const uint8_t* spaceEnd = space.pixels + space.width * space.height;
    EXPECT_TRUE(std::all_of(spaceBegin, spaceEnd, [](uint8_t v) { return v == 0; }));
    // Goes through all 256 slots. One with zero width gives an empty range, which passes the
    // colour check and is skipped by the ink checks.
    for (int code = 0; code < 256; ++code) {
        const Glyph& g = font->glyphs[code];
        const uint8_t* begin = g.pixels;
        const uint8_t* end = g.pixels + g.width * g.height;
        EXPECT_TRUE(std::all_of(begin, end, [](uint8_t v) {
            return v == 0 ||
                   (v >= forge::kMainChrome && v < forge::kMainChrome + forge::kMainChromeCount);
        })) << code;
        if (code != ' ' && g.width > 0) {
            EXPECT_GT(std::count(begin, end, 0), 0) << code << " has no colour 0 around it";
            EXPECT_GT(end - begin - std::count(begin, end, 0), 4) << code << " is empty";
        }
    }
}

TEST_F(ForgeTest, TheCreditsFontHasEveryLinesGlyphsAndFitsThem) {
    writeForged();
    BitmapFont* font = loadedFont("BMF.FNT");
    for (const char* line : kCreditLines) {
        for (const char* c = line; *c; ++c) {
            const Glyph& g = font->glyphs[uint8_t(*c)];
            ASSERT_GT(g.width, 0) << "no glyph for '" << *c << "' in " << line;
            EXPECT_LE(g.height, 24) << *c;
        }
        // These lines start at x = 0, so the width alone has to fit. The longest has 23
        // characters, which leaves just under 14 pixels for each.
        EXPECT_LE(textWidth(line, font), 320) << line;
    }
    int advance = 0, count = 0;
    for (const char* c = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"; *c; ++c, ++count) {
        advance += font->glyphs[uint8_t(*c)].width + font->spacing;
    }
    EXPECT_LE(advance, 14 * count);
}

// This process forges the set again: the bytes are those bmforge wrote for the build.
TEST_F(ForgeTest, TwoRunsGiveTheSameBytes) {
    forge::ForgeSet again;
    forge::forgeMainArt(again);
    forge::forgeSceneArt(again);
    forge::forgeMusic(again);
    // Equal sizes together with the check by name below rule out both missing and additional
    // files.
    ASSERT_EQ(again.files().size(), forged().files().size());
    for (const auto& [name, bytes] : forged().files()) {
        // The count is tested first so that a missing file is reported by name; at would throw on
        // it.
        EXPECT_TRUE(again.files().count(name) && again.files().at(name) == bytes) << name;
    }
}

// ---- Preview and the program ------------------------------------------------------------------

TEST_F(ForgeTest, ThePreviewSurvivesDamagedAndMissingFiles) {
    writeForged();
    const std::string png = dir.path() + "/sheet.png";
    std::string error;
    ASSERT_TRUE(forge::writePreview(dir.path(), png, &error)) << error;
    const Bytes whole = bmtest::readFile(png);
    ASSERT_GT(whole.size(), 8u);
    EXPECT_EQ(whole[1], 'P');

    // Truncated pictures and fonts, a font header that promises 255 glyphs, a missing palette.
    const Bytes& logo = forged().files().at("blogo.dat");
    // Leaves the 128-byte header and 172 bytes of run data, so the picture breaks off early and
    // has no palette trailer.
    dir.write("blogo.dat", Bytes(logo.begin(), logo.begin() + 300));
    dir.write("OUR_O.DAT", Bytes(10, 0xC5));
    // Besides the false count, the one glyph claims FFFFFFFFh pixels and a size of 200 x 200,
    // while two pixels follow. A reader that believed any of these numbers would run past the end
    // of the data.
    dir.write("BM1.FNT", Bytes{'D', 'G', 'F', 'F', 2, 0, 255, 1, 'A', 0xFF, 0xFF, 0xFF, 0xFF, 0,
                               200, 200, 1, 2});
    dir.write("BMF.FNT", Bytes{'X', 'Y'});
    std::filesystem::remove(dir.path() + "/clok28.dat");
    std::filesystem::remove(dir.path() + "/bm1.pal");
    // Damaged or absent members still give a sheet. Only a folder that does not exist makes the
    // call fail.
    ASSERT_TRUE(forge::writePreview(dir.path(), png, &error)) << error;
    EXPECT_FALSE(forge::writePreview(dir.path() + "/nothing", png, &error));

    // The readers take any prefix of a real file.
    const Bytes& font = forged().files().at("BM1.FNT");
    // The prefixes start at length 0. The return value is ignored, because the point is that a
    // reader gets through any cut without reading beyond it.
    for (size_t n = 0; n < font.size(); n += 97) {
        forge::Font f;
        forge::decodeDgf(Bytes(font.begin(), font.begin() + std::ptrdiff_t(n)), &f);
    }
    for (size_t n = 0; n < logo.size(); n += 997) {
        forge::Picture p;
        bool has = false;
        forge::decodePcx(Bytes(logo.begin(), logo.begin() + std::ptrdiff_t(n)), &p, &has);
        // The picture keeps its full 320 x 200 pixels even when decoding fails, so callers can
        // index it without looking at its size.
        EXPECT_EQ(p.pixels.size(), 64000u);
    }
}

// Returns the exit code of the program, or -1 if the command did not end by exiting. The arguments
// go through the shell unquoted, so spaces separate them: "a b" arrives as two.
int runForge(const std::string& args) {
    const std::string command = std::string(BM_BMFORGE_PATH) + " " + args + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ForgeTest, TheProgramWritesTheSetAndRefusesBadArguments) {
    // Neither out nor data exists yet, so the program has to create both levels.
    const std::string out = dir.path() + "/out/data";
    ASSERT_EQ(runForge(out), 0);
    for (const auto& [name, bytes] : forged().files()) {
        EXPECT_EQ(bmtest::readFile(out + "/" + name), bytes) << name;
    }
    // Wrong usage ends with status 2, unlike an unreadable input, which gives 1 in the tests
    // below.
    EXPECT_EQ(runForge(""), 2);
    EXPECT_EQ(runForge("--preview only-one"), 2);
    EXPECT_EQ(runForge("--bogus x y"), 2);
    EXPECT_EQ(runForge("a b"), 2);
}

struct ForgeRun {
    int status = -1;
    std::string out, err;
};

// Runs bmforge with its streams in files; a command that blocks is ended after a minute.
ForgeRun runForgeCaptured(const std::string& args, const std::string& dir) {
    // Only the two stream paths are quoted here. Callers must quote the paths they put into args
    // themselves.
    const std::string out = dir + "/forge.out", err = dir + "/forge.err";
    // On expiry timeout exits with 124, so a hang appears as a wrong status instead of stopping
    // the test run. With /dev/null as input the program cannot wait for the terminal either.
    const std::string command = "timeout 60 " + std::string(BM_BMFORGE_PATH) + " " + args +
                                " </dev/null >" + bmtest::shellQuote(out) + " 2>" +
                                bmtest::shellQuote(err);
    const int raw = std::system(command.c_str());
    ForgeRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = bmtest::readText(out);
    r.err = bmtest::readText(err);
    return r;
}

// What can stand where a file is expected and is no file to read: each makes `path`.
struct NotAFile {
    // The first field labels the case in a failure, the second is text that the error line must
    // contain after the file's name.
    const char* what;
    const char* message;
    void (*make)(const std::string& path);
};

const NotAFile kNotFiles[] = {
    {"a folder", ": is a directory, not a file",
     [](const std::string& path) { std::filesystem::create_directory(path); }},
    {"a FIFO", ": is not a regular file",
     [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
    {"a link to /dev/zero", ": is not a regular file",
     [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
    // Sparse: two gigabytes that take no disk space, refused by their size before any read.
    {"a huge sparse file", ": more than 1048576 bytes, too big to be one of the show's files",
     [](const std::string& path) {
         std::FILE* f = std::fopen(path.c_str(), "wb");
         ASSERT_NE(f, nullptr);
         std::fclose(f);
         // The suffix makes the shift 64 bits wide; 2 << 30 does not fit into a 32-bit int.
         // Growing the empty file this way writes no data.
         std::filesystem::resize_file(path, 2ull << 30);
     }},
};

TEST_F(ForgeTest, CueSheetAndPreviewRefuseWhatIsNoFileInOneLine) {
    writeForged();
    for (const NotAFile& n : kNotFiles) {
        SCOPED_TRACE(n.what);
        const std::string module = dir.path() + "/other.dmf";
        n.make(module);
        ForgeRun cues = runForgeCaptured("--cue-sheet " + bmtest::shellQuote(module), dir.path());
        EXPECT_EQ(cues.status, 1);
        // The first line break must also be the last character, which means exactly one line. An
        // empty stream is rejected by the prefix check that follows.
        ASSERT_EQ(cues.err.find('\n'), cues.err.size() - 1) << cues.err;
        // rfind with position 0 matches only at the start of the text, so this is a test for the
        // prefix.
        EXPECT_EQ(cues.err.rfind("bmforge: " + module, 0), 0u) << cues.err;
        EXPECT_NE(cues.err.find(n.message), std::string::npos) << cues.err;
        // Removes the link, not what it points to, and frees the path for the next case.
        std::filesystem::remove(module);

        // A picture of the data folder in its place.
        const std::string picture = dir.path() + "/warp.dat";
        // The real picture has to go first, because a folder, FIFO or link cannot be created under
        // a name already in use.
        std::filesystem::remove(picture);
        n.make(picture);
        const std::string png = dir.path() + "/sheet.png";
        ForgeRun preview = runForgeCaptured(
            "--preview " + bmtest::shellQuote(dir.path()) + " " + bmtest::shellQuote(png),
            dir.path());
        EXPECT_EQ(preview.status, 1);
        ASSERT_EQ(preview.err.find('\n'), preview.err.size() - 1) << preview.err;
        EXPECT_NE(preview.err.find("warp.dat" + std::string(n.message)), std::string::npos)
            << preview.err;
        // The refusal must leave no sheet behind, not even a partial one. An absent picture, by
        // contrast, is tolerated, as the test with damaged files shows.
        EXPECT_FALSE(std::filesystem::exists(png));
        std::filesystem::remove(picture);
        // Puts the real picture back, so that the next case starts from a complete folder.
        dir.write("warp.dat", forged().files().at("warp.dat"));
    }
}

TEST_F(ForgeTest, HelpIsUsageOnStandardOutput) {
    for (const char* option : {"--help", "-h"}) {
        ForgeRun r = runForgeCaptured(option, dir.path());
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.out.rfind("usage: bmforge OUTDIR\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--cue-sheet FILE.dmf"), std::string::npos);
        // Help that was asked for is no error: status 0, the text on standard output and nothing
        // on the error stream.
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
