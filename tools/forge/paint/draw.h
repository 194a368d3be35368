// Raster helpers of the forge: palette ramps, ordered dithering, anti-aliased shapes by coverage,
// and the stroke geometry of capital letters and digits at any size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "forge.h"

namespace forge {

// A colour in DAC units, 0..63 for each component (doubles so that ramps interpolate smoothly).
struct Rgb {
    double r = 0, g = 0, b = 0;
};

struct Vec2 {
    double x = 0, y = 0;
};

// ---- Palettes -------------------------------------------------------------------------------

// Stores a colour, rounded and clamped to 0..63.
void setColour(Palette& palette, int index, Rgb colour);
Rgb colourAt(const Palette& palette, int index);
// Fills entries first .. first+count-1 with a gradient through the stops, spaced evenly (the
// first stop at `first`, the last at first+count-1).
void setRamp(Palette& palette, int first, int count, const std::vector<Rgb>& stops);
Rgb mix(Rgb a, Rgb b, double t);

// ---- Dithering and ramps --------------------------------------------------------------------

// The 4x4 ordered-dither threshold of a pixel, in (0, 1).
double bayer4(int x, int y);
// The index in the ramp [first, first+count) for the shade t (0 darkest .. 1 lightest), dithered
// between the two nearest shades by the 4x4 matrix so that no bands show.
uint8_t rampIndex(int first, int count, double t, int x, int y);
// Without dithering: the nearest shade.
uint8_t rampIndexFlat(int first, int count, double t);

// ---- Deterministic random numbers -----------------------------------------------------------

class Rng {
  public:
    explicit Rng(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    uint32_t next();   // xorshift32
    double uniform();  // [0, 1)
    int below(int n);  // 0 .. n-1
    double range(double a, double b);

  private:
    uint32_t state_;
};

// ---- Coverage masks -------------------------------------------------------------------------

// Per-pixel coverage 0..1 of a shape, for anti-aliased drawing.
class Coverage {
  public:
    explicit Coverage(int width = kWidth, int height = kHeight)
        : width_(width), height_(height), values_(size_t(width) * size_t(height), 0.0f) {}
    int width() const { return width_; }
    int height() const { return height_; }
    float at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) {
            return 0.0f;
        }
        return values_[size_t(y) * size_t(width_) + size_t(x)];
    }
    // Raises the pixel's coverage to at least `value` (union of shapes).
    void raise(int x, int y, float value);
    void clear() { std::fill(values_.begin(), values_.end(), 0.0f); }
    // Union (maximum), difference (this * (1 - other)) and intersection (minimum).
    void unite(const Coverage& other);
    void subtract(const Coverage& other);
    void intersect(const Coverage& other);

  private:
    int width_, height_;
    std::vector<float> values_;
};

enum class FillRule { NonZero, EvenOdd };

// Fills a path of one or more closed contours (holes by the fill rule): 16 sub-scanlines per
// row, exact horizontal coverage. The result is united into `mask`.
void fillPath(Coverage& mask, const std::vector<std::vector<Vec2>>& contours,
              FillRule rule = FillRule::NonZero);
void fillPolygon(Coverage& mask, const std::vector<Vec2>& contour);
void fillCircle(Coverage& mask, Vec2 centre, double radius);
void fillEllipse(Coverage& mask, Vec2 centre, double rx, double ry, double rotation = 0.0);
void fillRing(Coverage& mask, Vec2 centre, double innerRadius, double outerRadius);
void fillRect(Coverage& mask, double x0, double y0, double x1, double y1);
// A line of the given width with round ends.
void strokeLine(Coverage& mask, Vec2 a, Vec2 b, double width);
// A polyline of the given width with round ends and joins.
void strokePolyline(Coverage& mask, const std::vector<Vec2>& points, double width);
// Points on an ellipse from angle a0 to a1 (radians, 0 = +x, growing clockwise on screen since
// y points down), `steps` segments.
std::vector<Vec2> ellipseArc(Vec2 centre, double rx, double ry, double a0, double a1, int steps);

// ---- Painting -------------------------------------------------------------------------------

// How a partly covered edge pixel is drawn.
enum class Edge {
    IntoRamp,  // the shade is scaled toward the ramp's dark end by the coverage (dark backgrounds)
    Dither,    // the new colour or the old pixel, chosen by the ordered-dither threshold
};

// A shade 0..1 for each pixel of a shape.
using ShadeFn = std::function<double(int x, int y)>;

// Paints every pixel the mask covers with the ramp [first, first+count), the shade given by
// `shade`, dithered; edges anti-aliased as `edge` says.
void paint(Picture& picture, const Coverage& mask, int first, int count, const ShadeFn& shade,
           Edge edge = Edge::IntoRamp);
// Paints one colour where the mask covers more than half (no blending).
void paintSolid(Picture& picture, const Coverage& mask, uint8_t colour);
// A dithered gradient over a rectangle (x0..x1-1, y0..y1-1), shade t0 at the top row and t1 at
// the bottom one.
void verticalGradient(Picture& picture, int x0, int y0, int x1, int y1, int first, int count,
                      double t0, double t1);
// The whole rectangle painted with a shade function, dithered.
void shadeRect(Picture& picture, int x0, int y0, int x1, int y1, int first, int count,
               const ShadeFn& shade);

// ---- Letters --------------------------------------------------------------------------------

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
