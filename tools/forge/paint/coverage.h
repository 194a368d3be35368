// Coverage masks: shapes drawn by their exact per-pixel coverage (paths of contours filled on
// 16 sub-scanlines, circles, rings, strokes), and the painting of a mask into an indexed picture
// with a dithered ramp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "forge.h"
#include "paint/geometry.h"

namespace forge {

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

// ---- Painting into an indexed picture --------------------------------------------------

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

}  // namespace forge
