// The forge's letters: the stroke skeletons of capitals, digits and a few signs at any size (the
// shapes are a table of data, fonts/glyph_table.cpp), their distance fields and their layout.
#pragma once

#include <string>
#include <vector>

#include "paint/paint.h"

namespace forge {

// A stroke of a glyph's skeleton in em units: cap height 1, x to the right, y down from the
// top of the capitals (0) to the baseline (1). Square strokes end flat, extended by half the
// stroke width (corners close squarely); round strokes have round ends and joins (curves).
struct Stroke {
    std::vector<Vec2> points;
    bool round = false;
};

struct GlyphShape {
    double width = 0;    // the body's width in em units (the advance without side bearings)
    double descent = 0;  // how far below the baseline the strokes may reach (the comma's tail)
    std::vector<Stroke> strokes;
};

// The skeleton of a character: A-Z, 0-9, space and . , ! - : ' ?
// Returns false for a character it does not know.
bool glyphShape(char c, GlyphShape* shape);
// Every character glyphShape knows, in the table's order.
std::string glyphCharacters();

// Signed distance, in em units, from p to the glyph's strokes thickened by halfWidth (negative
// inside). The glyph's top-left is at (0,0).
double glyphDistance(const GlyphShape& shape, Vec2 p, double halfWidth);

// The gradient of glyphDistance at p (points outward), by central differences.
Vec2 glyphGradient(const GlyphShape& shape, Vec2 p, double halfWidth);

// A character placed on the picture: the em in pixels (the skeleton's cap height; the ink is
// (1 + 2 * halfWidth) * size tall), the top-left corner of its ink, and the stroke weight
// (half-width in em units).
struct PlacedGlyph {
    GlyphShape shape;
    double x = 0, y = 0;
    double size = 16;
    double halfWidth = 0.09;
    double stretch = 1.0;  // horizontal scale on top of size (wide letters)
    // Signed distance in pixels at a pixel centre.
    double distance(double px, double py) const;
    Vec2 gradient(double px, double py) const;
    // Bounding box in pixels (with a margin of `margin` pixels).
    void bounds(double margin, int* x0, int* y0, int* x1, int* y1) const;
};

// Lays out a text in a row: each glyph's body width * size plus `gap` pixels (gap is in px) and
// stroke width; returns the placed glyphs and the total width in *width.
std::vector<PlacedGlyph> layoutText(const std::string& text, double x, double y, double size,
                                    double halfWidth, double gap, double* width = nullptr);

// Coverage of a placed glyph (box-filtered distance: a pixel's coverage is 0.5 - distance).
void fillGlyph(Coverage& mask, const PlacedGlyph& glyph);

}  // namespace forge
