// The show's two bitmap fonts, drawn from the forge's letters (fonts/glyphs.h): BM1.FNT in
// chrome capitals on the main palette, BMF.FNT in the soft credits face on its own palette.
#include "fonts/fonts.h"

#include <algorithm>
#include <cmath>

#include "art/main_art.h"
#include "fonts/glyphs.h"
#include "paint/paint.h"

namespace forge {

const char kMainFontCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,!-:'?";
const char kCreditsFontCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 !.-:";

namespace {

// ---- BM1.FNT: chrome capitals ------------------------------------------------------------------

constexpr double kMainSize = 13.5;     // the em in pixels
constexpr double kMainWeight = 0.105;  // stroke half-width in em
constexpr int kMainRows = 20;          // glyph height: 17 rows of ink, a shadow row, margins
constexpr double kMainTop = 0.6;       // ink top within the glyph

FontGlyph chromeGlyph(char c) {
    FontGlyph glyph;
    glyph.code = uint8_t(c);
    PlacedGlyph g;
    glyphShape(c, &g.shape);
    g.size = kMainSize;
    g.halfWidth = kMainWeight;
    g.x = 0.0;
    g.y = kMainTop;
    const double inkWidth = (g.shape.width + 2 * g.halfWidth) * g.size;
    const double inkHeight = (1 + 2 * g.halfWidth) * g.size;
    // One column of shadow and gap after the ink.
    glyph.width = uint8_t(std::ceil(inkWidth - 0.05) + 1);
    glyph.height = kMainRows;
    glyph.pixels.assign(size_t(glyph.width) * glyph.height, 0);
    if (g.shape.strokes.empty()) {
        return glyph;  // the space: colour 0 only
    }
    auto at = [&](int x, int y) -> uint8_t& {
        return glyph.pixels[size_t(y) * glyph.width + size_t(x)];
    };
    // The drop shadow first (one pixel down and right), in the darkest chrome shades.
    for (int y = 0; y < glyph.height; ++y) {
        for (int x = 0; x < glyph.width; ++x) {
            const double c = clamp01(0.5 - g.distance(x - 0.5, y - 0.5));
            if (c > 0.3) {
                at(x, y) = uint8_t(kMainChrome + 1);
            }
        }
    }
    for (int y = 0; y < glyph.height; ++y) {
        for (int x = 0; x < glyph.width; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double d = g.distance(px, py);
            const double cover = clamp01(0.5 - d);
            if (cover <= 0.02) {
                continue;
            }
            // Small letters have strokes of three pixels: the environment does most of the
            // shading, and the edges facing the light (upper left) catch a highlight.
            const double u = (py - kMainTop) / inkHeight;
            const Vec2 n = g.gradient(px, py);
            const double facing = -(n.x * 0.55 + n.y * 0.83);
            const double edge = clamp01(1.0 - (-d) / 1.4);
            const double t = clamp01(chromeEnvironment(u) + 0.32 * facing * edge);
            // Edges fade into the ramp's dark end, which sits on black.
            const double shade = 0.04 + t * 0.96 * cover;
            at(x, y) = rampIndex(kMainChrome, kMainChromeCount, shade, x, y);
        }
    }
    return glyph;
}

// ---- BMF.FNT: the soft credits face ----------------------------------------------------------

constexpr double kCreditsSize = 15.0;
constexpr double kCreditsWeight = 0.12;
constexpr int kCreditsRows = 21;
constexpr double kCreditsTop = 0.5;

FontGlyph softGlyph(char c) {
    FontGlyph glyph;
    glyph.code = uint8_t(c);
    PlacedGlyph g;
    glyphShape(c, &g.shape);
    for (Stroke& s : g.shape.strokes) {
        s.round = true;  // round ends everywhere: the soft face
    }
    g.size = kCreditsSize;
    g.halfWidth = kCreditsWeight;
    g.x = 0.4;
    g.y = kCreditsTop;
    const double inkWidth = (g.shape.width + 2 * g.halfWidth) * g.size;
    const double inkHeight = (1 + 2 * g.halfWidth) * g.size;
    glyph.width = uint8_t(std::ceil(inkWidth + 1.3));
    glyph.height = kCreditsRows;
    glyph.pixels.assign(size_t(glyph.width) * glyph.height, 0);
    if (g.shape.strokes.empty()) {
        return glyph;
    }
    // The shadow, one pixel down and right, then the face over it.
    for (int y = 0; y < glyph.height; ++y) {
        for (int x = 0; x < glyph.width; ++x) {
            const double d = g.distance(x - 0.5, y - 0.5);
            const double cover = clamp01(0.5 - d);
            if (cover > 0.35) {
                glyph.pixels[size_t(y) * glyph.width + size_t(x)] =
                    rampIndex(kCreditsShade, kCreditsShadeCount, cover, x, y);
            }
        }
    }
    for (int y = 0; y < glyph.height; ++y) {
        for (int x = 0; x < glyph.width; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double d = g.distance(px, py);
            const double cover = clamp01(0.5 - d);
            if (cover <= 0.05) {
                continue;
            }
            // The vertical gradient, lifted a little along the upper left of each stroke.
            const Vec2 n = g.gradient(px, py);
            const double lift =
                std::max(0.0, -(n.x * 0.5 + n.y * 0.85)) * clamp01(1.0 - (-d) / 2.5) * 0.06;
            const double v = clamp01((py - kCreditsTop) / inkHeight - lift);
            const uint8_t index = creditsEdgeIndex(v, cover, x, y);
            if (index != 0) {
                glyph.pixels[size_t(y) * glyph.width + size_t(x)] = index;
            }
        }
    }
    return glyph;
}

}  // namespace

Font mainFont() {
    Font font;
    font.spacing = 1;  // one column of colour 0 between the shadow and the next letter
    for (const char* c = kMainFontCharacters; *c; ++c) {
        font.glyphs.push_back(chromeGlyph(*c));
    }
    return font;
}

Font creditsFont() {
    Font font;
    font.spacing = 0;
    for (const char* c = kCreditsFontCharacters; *c; ++c) {
        font.glyphs.push_back(softGlyph(*c));
    }
    return font;
}

}  // namespace forge
