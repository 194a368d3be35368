// "DGF" bitmap fonts of opaque full-colour glyphs, and text drawn onto the text target.
#pragma once

#include <cstdint>

struct BitmapFont;
using GlyphRoutine = void (*)(int x, int y, uint8_t code, BitmapFont* font);

struct Glyph {
    uint8_t width;
    uint8_t height;
    uint8_t* pixels;  // width x height bytes, owned by the font, or nullptr
};

struct BitmapFont {
    uint8_t spacing;
    GlyphRoutine draw;
    Glyph glyphs[256];
};

extern BitmapFont* MainFont;  // "BM1.FNT", created by loadMainAssets
extern uint8_t* textTarget;   // 320 bytes a row

BitmapFont* createFont();
int loadFont(BitmapFont* font, const char* fileName);
// Gives the font's glyph blocks and the font itself back to the heap (nullptr: nothing). The
// show keeps its fonts to the end; the data-set check, the tools and the tests release theirs.
void releaseFont(BitmapFont* font);
// Points the text target at a surface: VgaScreen (200 rows) or WorkBuffer (232 rows); glyphs are
// clipped to it.
void setTextTarget(uint8_t* base);
void drawText(int x, int y, const char* text, BitmapFont* font);
void drawNumber(int x, int y, int32_t value, BitmapFont* font);
void drawGlyph(int x, int y, uint8_t code, BitmapFont* font);
// The width that drawText would advance over `text` (for layout checks).
int textWidth(const char* text, const BitmapFont* font);
