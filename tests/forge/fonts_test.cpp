// The forge's letters and fonts: every character has its own shape, the glyph table draws what
// it says, and both fonts cover and fit every text the show draws with them.
#include "fonts/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "assets/font.h"
#include "fonts/glyphs.h"
#include "forge.h"
#include "forge/forge_fixture.h"
#include "paint/paint.h"

namespace {

using forgetest::ForgeTest;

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

TEST(ForgeGlyphs, EveryFontCharacterHasItsOwnShape) {
    const std::string characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,!-:'?";
    std::set<std::vector<bool>> seen;
    for (char c : characters) {
        forge::PlacedGlyph g;
        ASSERT_TRUE(forge::glyphShape(c, &g.shape)) << c;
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
                bits.push_back(mask.at(x, y) > 0.5f);
                ink += mask.at(x, y) > 0.5f;
                // Nothing outside the body's box (cap line, baseline, sides), but the comma's tail.
                if (c != ',' && mask.at(x, y) > 0.5f) {
                    EXPECT_LE(x, 5 + (g.shape.width + 0.2) * 30 + 1) << c;
                    EXPECT_LE(y, 5 + 1.2 * 30 + 1) << c;
                }
            }
        }
        EXPECT_GT(ink, 20) << c;
        EXPECT_TRUE(seen.insert(bits).second) << c << " looks like another character";
    }
    forge::GlyphShape space;
    ASSERT_TRUE(forge::glyphShape(' ', &space));
    EXPECT_TRUE(space.strokes.empty());
    EXPECT_GT(space.width, 0);
    EXPECT_FALSE(forge::glyphShape('~', &space));

    // The distance is negative inside a stroke and grows away from it.
    forge::GlyphShape i;
    forge::glyphShape('I', &i);
    EXPECT_NEAR(forge::glyphDistance(i, {0, 0.5}, 0.1), -0.1, 1e-9);
    EXPECT_NEAR(forge::glyphDistance(i, {0.5, 0.5}, 0.1), 0.4, 1e-9);
}

// ---- The glyph table ---------------------------------------------------------------------------

// The coverage of a character drawn from the table at `size` pixels to the em, stroke half-width
// 0.1 em, its ink's top-left at (1, 1).
forge::Coverage drawnGlyph(char c, double size, int width, int height) {
    forge::PlacedGlyph g;
    EXPECT_TRUE(forge::glyphShape(c, &g.shape)) << c;
    g.size = size;
    g.halfWidth = 0.1;
    g.x = 1;
    g.y = 1;
    forge::Coverage mask(width, height);
    forge::fillGlyph(mask, g);
    return mask;
}

TEST(ForgeGlyphTable, HoldsEachCharacterOfTheFontsAndTheShowsTextsOnce) {
    const std::string table = forge::glyphCharacters();
    EXPECT_EQ(std::set<char>(table.begin(), table.end()).size(), table.size()) << table;
    const std::string mainFont = forge::kMainFontCharacters;
    const std::string creditsFont = forge::kCreditsFontCharacters;
    for (const std::string& font : {mainFont, creditsFont}) {
        for (char c : font) {
            EXPECT_NE(table.find(c), std::string::npos) << "'" << c << "' is not in the table";
        }
    }
    // Every character of every text reaches the table through the font that draws it.
    for (const Caption& caption : kMainCaptions) {
        for (const char* c = caption.text; *c; ++c) {
            EXPECT_NE(mainFont.find(*c), std::string::npos) << "'" << *c << "' in " << caption.text;
        }
    }
    for (const char* line : kCreditLines) {
        for (const char* c = line; *c; ++c) {
            EXPECT_NE(creditsFont.find(*c), std::string::npos) << "'" << *c << "' in " << line;
        }
    }
}

TEST(ForgeGlyphTable, DrawsTheExpectedBitmaps) {
    // At 10 pixels to the em a stroke is 2 pixels wide and the ink 12 rows tall: square ends
    // (L, T, the dash), a diagonal (7) and the arcs of a rounded ring (O).
    struct Case {
        char c;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {'L',
         {"..........", ".##.......", ".##.......", ".##.......", ".##.......", ".##.......",
          ".##.......", ".##.......", ".##.......", ".##.......", ".##.......", ".#######..",
          ".#######..", ".........."}},
        {'T',
         {"..........", ".########.", ".########.", "....##....", "....##....", "....##....",
          "....##....", "....##....", "....##....", "....##....", "....##....", "....##....",
          "....##....", ".........."}},
        {'-',
         {"..........", "..........", "..........", "..........", "..........", "..........",
          ".#####....", ".#####....", "..........", "..........", "..........", "..........",
          "..........", ".........."}},
        {'7',
         {"..........", ".########.", ".########.", "......##..", "......##..", ".....##...",
          ".....##...", "....###...", "....##....", "....##....", "...##.....", "...##.....",
          "...##.....", ".........."}},
        {'O',
         {"..........", "...####...", "..######..", ".##....##.", ".##....##.", ".##....##.",
          ".##....##.", ".##....##.", ".##....##.", ".##....##.", ".##....##.", "..######..",
          "...####...", ".........."}},
    };
    for (const Case& k : cases) {
        const forge::Coverage mask = drawnGlyph(k.c, 10, 10, 14);
        std::vector<std::string> rows;
        for (int y = 0; y < mask.height(); ++y) {
            std::string row;
            for (int x = 0; x < mask.width(); ++x) {
                row += mask.at(x, y) > 0.5f ? '#' : '.';
            }
            rows.push_back(row);
        }
        EXPECT_EQ(rows, k.rows) << k.c;
    }
}

TEST(ForgeGlyphTable, NineIsSixTurnedHalfRound) {
    // At 25 pixels to the em both glyphs' ink boxes are whole pixels (19 x 30), so turning the
    // picture of one about its box's centre lands pixel centres on pixel centres.
    forge::GlyphShape six;
    ASSERT_TRUE(forge::glyphShape('6', &six));
    const int inkWidth = int(std::lround((six.width + 0.2) * 25)), inkHeight = 30;
    ASSERT_NEAR((six.width + 0.2) * 25, inkWidth, 1e-9);
    const forge::Coverage a = drawnGlyph('6', 25, inkWidth + 2, inkHeight + 2);
    const forge::Coverage b = drawnGlyph('9', 25, inkWidth + 2, inkHeight + 2);
    double ink = 0;
    for (int y = 1; y <= inkHeight; ++y) {
        for (int x = 1; x <= inkWidth; ++x) {
            ink += a.at(x, y);
            EXPECT_NEAR(b.at(inkWidth + 1 - x, inkHeight + 1 - y), a.at(x, y), 1e-3)
                << x << "," << y;
        }
    }
    EXPECT_GT(ink, 100);
}

TEST_F(ForgeTest, TheMainFontHasEveryCaptionsGlyphsAndFitsThem) {
    writeForged();
    BitmapFont* font = loadedFont("BM1.FNT");
    int height = 0;
    for (const Caption& caption : kMainCaptions) {
        for (const char* c = caption.text; *c; ++c) {
            const Glyph& g = font->glyphs[uint8_t(*c)];
            ASSERT_GT(g.width, 0) << "no glyph for '" << *c << "'";
            ASSERT_GT(g.height, 0) << "no glyph for '" << *c << "'";
            height = std::max<int>(height, g.height);
        }
        EXPECT_LE(caption.x + textWidth(caption.text, font), 320) << caption.text;
        EXPECT_LE(caption.y + height, 200) << caption.text;
    }
    for (char c = '0'; c <= '9'; ++c) {
        EXPECT_GT(font->glyphs[uint8_t(c)].width, 0) << c;
    }
    EXPECT_GE(height, 16);
    EXPECT_LE(height, 24);
    int advance = 0;
    for (char c = 'A'; c <= 'Z'; ++c) {
        advance += font->glyphs[uint8_t(c)].width + font->spacing;
    }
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
        EXPECT_LE(textWidth(line, font), 320) << line;
    }
    int advance = 0, count = 0;
    for (const char* c = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"; *c; ++c, ++count) {
        advance += font->glyphs[uint8_t(*c)].width + font->spacing;
    }
    EXPECT_LE(advance, 14 * count);
}

}  // namespace
