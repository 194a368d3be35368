// Raster helpers of the forge; see draw.h.
#include "paint/draw.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace forge {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A NaN fails both comparisons and comes back unchanged; any other value ends up within 0..1.
double clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

}  // namespace

// ---- Palettes -------------------------------------------------------------------------------

void setColour(Palette& palette, int index, Rgb colour) {
    // Indices outside the palette are dropped silently, so a ramp that runs past entry 255 loses
    // its tail instead of writing beyond the array.
    if (index < 0 || index > 255) {
        return;
    }
    // Components are stored on a 0..63 scale. Rounding comes before the clamp, so 31.5 is stored
    // as 32, 70 as 63 and -2 as 0.
    auto q = [](double v) { return uint8_t(std::clamp(int(std::lround(v)), 0, 63)); };
    palette[size_t(index) * 3 + 0] = q(colour.r);
    palette[size_t(index) * 3 + 1] = q(colour.g);
    palette[size_t(index) * 3 + 2] = q(colour.b);
}

// Unlike setColour, which ignores a bad index, this clamps it: index 300 reads entry 255 and -1
// reads entry 0.
Rgb colourAt(const Palette& palette, int index) {
    index = std::clamp(index, 0, 255);
    return {double(palette[size_t(index) * 3]), double(palette[size_t(index) * 3 + 1]),
            double(palette[size_t(index) * 3 + 2])};
}

// Linear per component, with t = 0 giving a and t = 1 giving b. t is not clamped here, so values
// outside 0..1 extrapolate; setRamp keeps its t within that range.
Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Spreads the stops evenly over count entries and interpolates between neighbours. With 5 entries
// and 3 stops, i = 1 gives t = 0.25 and pos = 0.5, halfway between stops 0 and 1; i = 4 gives pos
// = 2, exactly the last stop.
void setRamp(Palette& palette, int first, int count, const std::vector<Rgb>& stops) {
    if (count <= 0 || stops.empty()) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        // A single entry takes the first stop; the general formula would divide by zero.
        const double t = count == 1 ? 0.0 : double(i) / double(count - 1);
        const double pos = t * double(stops.size() - 1);
        const size_t k = std::min(size_t(pos), stops.size() - 1);
        // On the last entry k is already the last stop, so its neighbour has to be held at the
        // same index to stay inside the vector.
        const size_t k1 = std::min(k + 1, stops.size() - 1);
        setColour(palette, first + i, mix(stops[k], stops[k1], pos - double(k)));
    }
}

// ---- Dithering and ramps --------------------------------------------------------------------

double bayer4(int x, int y) {
    // Each value from 0 to 15 occurs once, so a fraction of n/16 passes the threshold in n of the
    // 16 cells.
    static constexpr int kMatrix[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // The mask with 3 repeats the pattern every four pixels, also for negative coordinates. Adding
    // 0.5 keeps thresholds strictly between 0 and 1, from 1/32 to 31/32, so a fraction of 0 never
    // passes and a fraction of 1 always would.
    return (kMatrix[y & 3][x & 3] + 0.5) / 16.0;
}

// Picks one of the two ramp entries around t by comparing the fraction with the cell's threshold.
// With count 5 and t = 0.35, pos is 1.4: 6 of every 16 cells have a threshold below 0.4 and take
// entry 2, the other 10 take entry 1.
uint8_t rampIndex(int first, int count, double t, int x, int y) {
    if (count <= 1) {
        return uint8_t(first);
    }
    const double pos = clamp01(t) * double(count - 1);
    int k = int(std::floor(pos));
    if (pos - double(k) > bayer4(x, y)) {
        ++k;
    }
    // The offset stays within the ramp, but the cast keeps only the low 8 bits, so first + count -
    // 1 must not exceed 255.
    return uint8_t(first + std::clamp(k, 0, count - 1));
}

// The undithered counterpart of rampIndex: it rounds to the nearest entry, so t = 0.35 with count
// 5 gives entry 1 at every pixel.
uint8_t rampIndexFlat(int first, int count, double t) {
    if (count <= 1) {
        return uint8_t(first);
    }
    return uint8_t(first +
                   std::clamp(int(std::lround(clamp01(t) * double(count - 1))), 0, count - 1));
}

// ---- Random numbers -------------------------------------------------------------------------

uint32_t Rng::next() {
    // Three xorshift steps; their order and shift widths define the sequence, so changing either
    // changes everything drawn from a given seed. A state of 0 maps to 0 again, so the generator
    // needs a non-zero state.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

double Rng::uniform() {
    // Uses the upper 24 of the 32 bits, which a double holds exactly. The result lies in 0..1 with
    // 1 excluded; the largest value is 16777215/16777216.
    return double(next() >> 8) / double(1u << 24);
}

int Rng::below(int n) {
    // With n of zero or less no number is drawn, so the state does not advance; otherwise the
    // result is in 0..n-1.
    return n <= 0 ? 0 : int(next() % uint32_t(n));
}

double Rng::range(double a, double b) {
    // Consumes one draw, even when a equals b. b may be smaller than a; the value then runs
    // downwards from a.
    return a + (b - a) * uniform();
}

// ---- Coverage -------------------------------------------------------------------------------

void Coverage::raise(int x, int y, float value) {
    // Points outside the mask are ignored, so callers may pass shapes that hang over the border.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return;
    }
    float& v = values_[size_t(y) * size_t(width_) + size_t(x)];
    // Keeps the larger coverage instead of adding, so overlapping shapes don't build up: 0.4 and
    // then 0.5 leaves 0.5. Values are capped at 1, and a smaller or negative value changes
    // nothing.
    v = std::max(v, std::min(value, 1.0f));
}

// Cells are paired by flat index, here and in subtract and intersect, so both masks need the same
// width for a pair to mean the same pixel. The shorter length only bounds the loop.
void Coverage::unite(const Coverage& other) {
    const size_t n = std::min(values_.size(), other.values_.size());
    for (size_t i = 0; i < n; ++i) {
        values_[i] = std::max(values_[i], other.values_[i]);
    }
}

// Removes the other mask's share proportionally: 0.8 under a coverage of 0.25 becomes 0.6, and
// under full coverage it becomes 0.
void Coverage::subtract(const Coverage& other) {
    const size_t n = std::min(values_.size(), other.values_.size());
    for (size_t i = 0; i < n; ++i) {
        values_[i] *= 1.0f - other.values_[i];
    }
}

// Cells past the end of the other mask are left as they are, not cleared.
void Coverage::intersect(const Coverage& other) {
    const size_t n = std::min(values_.size(), other.values_.size());
    for (size_t i = 0; i < n; ++i) {
        values_[i] = std::min(values_[i], other.values_[i]);
    }
}

// Scanline fill with antialiasing: each pixel row is sampled on 16 horizontal lines, and on each
// line the inside spans add their exact horizontal overlap with every pixel. The other fill
// functions for polygons, circles, rings and rectangles only build contours and end up here. The
// result is merged through raise, so what the mask already holds is never lowered.
void fillPath(Coverage& mask, const std::vector<std::vector<Vec2>>& contours, FillRule rule) {
    // a is always the end with the smaller y. dir remembers the original direction, 1 for
    // increasing y and -1 for decreasing y, which the winding count needs.
    struct PathEdge {
        Vec2 a, b;
        int dir;
    };
    std::vector<PathEdge> edges;
    double minY = 1e30, maxY = -1e30;
    for (const auto& contour : contours) {
        const size_t n = contour.size();
        // Fewer than three points enclose no area.
        if (n < 3) {
            continue;
        }
        for (size_t i = 0; i < n; ++i) {
            // The modulo joins the last point to the first, so contours are closed implicitly and
            // need not repeat their start.
            Vec2 a = contour[i], b = contour[(i + 1) % n];
            // A horizontal edge never crosses a sample line, and its zero height would be a
            // divisor when the crossing is computed.
            if (a.y == b.y) {
                continue;
            }
            int dir = 1;
            if (a.y > b.y) {
                std::swap(a, b);
                dir = -1;
            }
            edges.push_back({a, b, dir});
            minY = std::min(minY, a.y);
            maxY = std::max(maxY, b.y);
        }
    }
    if (edges.empty()) {
        return;
    }
    constexpr int kSub = 16;
    const int w = mask.width();
    // Rows are clipped to the mask. A shape wholly above or below it gives y1 < y0, and the loop
    // does not run.
    const int y0 = std::max(0, int(std::floor(minY)));
    const int y1 = std::min(mask.height() - 1, int(std::ceil(maxY)));
    std::vector<float> acc(size_t(w) + 1);
    std::vector<std::pair<double, int>> crossings;
    for (int y = y0; y <= y1; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        bool any = false;
        for (int s = 0; s < kSub; ++s) {
            // Sample lines sit in the middle of each sixteenth: for y = 3 they run from 3.03125 to
            // 3.96875.
            const double sy = y + (s + 0.5) / kSub;
            crossings.clear();
            for (const PathEdge& e : edges) {
                // The upper end is included and the lower one excluded, so a line through a vertex
                // shared by two edges going the same way counts it once. Counting it twice or not
                // at all would flip inside and outside for the rest of the line.
                if (sy >= e.a.y && sy < e.b.y) {
                    const double t = (sy - e.a.y) / (e.b.y - e.a.y);
                    crossings.push_back({e.a.x + (e.b.x - e.a.x) * t, e.dir});
                }
            }
            if (crossings.size() < 2) {
                continue;
            }
            // The walk below goes from left to right and treats neighbouring crossings as span
            // ends, so they have to be in order of x.
            std::sort(crossings.begin(), crossings.end());
            int winding = 0;
            for (size_t i = 0; i + 1 < crossings.size(); ++i) {
                // Updated before the span is clipped, so edges left of the mask still count
                // towards what is inside it.
                winding += crossings[i].second;
                // Each crossing changes the count by 1 either way, so its lowest bit is the parity
                // of crossings passed, which is what the even-odd rule needs.
                const bool inside = rule == FillRule::NonZero ? winding != 0 : (winding & 1) != 0;
                if (!inside) {
                    continue;
                }
                const double xa = std::max(0.0, crossings[i].first);
                const double xb = std::min(double(w), crossings[i + 1].first);
                if (xb <= xa) {
                    continue;
                }
                any = true;
                for (int x = int(std::floor(xa)); x < int(std::ceil(xb)) && x < w; ++x) {
                    // Overlap of the span with pixel x. A span from 2.25 to 4.5 gives 0.75 to
                    // pixel 2, 1 to pixel 3 and 0.5 to pixel 4, each then divided by 16 as this
                    // line's share.
                    const double part = std::min(xb, double(x + 1)) - std::max(xa, double(x));
                    if (part > 0) {
                        acc[size_t(x)] += float(part / kSub);
                    }
                }
            }
        }
        if (any) {
            for (int x = 0; x < w; ++x) {
                if (acc[size_t(x)] > 0) {
                    // Raised once per pixel after all 16 lines are summed; raising line by line
                    // would keep only the largest single share.
                    mask.raise(x, y, acc[size_t(x)]);
                }
            }
        }
    }
}

void fillPolygon(Coverage& mask, const std::vector<Vec2>& contour) {
    fillPath(mask, {contour});
}

std::vector<Vec2> ellipseArc(Vec2 centre, double rx, double ry, double a0, double a1, int steps) {
    std::vector<Vec2> points;
    // At least one step, since the count is a divisor below.
    steps = std::max(steps, 1);
    // Both ends are included, giving steps + 1 points. Angles are in radians and grow from +x
    // towards +y; a1 may be less than a0.
    for (int i = 0; i <= steps; ++i) {
        const double a = a0 + (a1 - a0) * double(i) / double(steps);
        points.push_back({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)});
    }
    return points;
}

namespace {

int circleSteps(double radius) {
    // Six segments per pixel of radius make each about one pixel long: radius 10 gives 60. Below
    // radius 4 the count stays at 24, and above 400 at 2400.
    return std::clamp(int(radius * 6.0), 24, 2400);
}

// Leaves out the closing point because fillPath joins the last one to the first. The ellipse is
// built on its own axes, then turned about c by rotation in radians.
std::vector<Vec2> ellipseContour(Vec2 c, double rx, double ry, double rotation) {
    const int n = circleSteps(std::max(rx, ry));
    std::vector<Vec2> points;
    const double cr = std::cos(rotation), sr = std::sin(rotation);
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * kPi * double(i) / double(n);
        const double ex = rx * std::cos(a), ey = ry * std::sin(a);
        points.push_back({c.x + ex * cr - ey * sr, c.y + ex * sr + ey * cr});
    }
    return points;
}

}  // namespace

void fillCircle(Coverage& mask, Vec2 centre, double radius) {
    fillPath(mask, {ellipseContour(centre, radius, radius, 0.0)});
}

void fillEllipse(Coverage& mask, Vec2 centre, double rx, double ry, double rotation) {
    fillPath(mask, {ellipseContour(centre, rx, ry, rotation)});
}

// Both circles run in the same direction, so the winding inside the inner one is 2. Under the
// non-zero rule the hole would be filled; even-odd leaves it open.
void fillRing(Coverage& mask, Vec2 centre, double innerRadius, double outerRadius) {
    fillPath(mask,
             {ellipseContour(centre, outerRadius, outerRadius, 0.0),
              ellipseContour(centre, innerRadius, innerRadius, 0.0)},
             FillRule::EvenOdd);
}

// Corners may be fractional: with x0 = 2.25, pixel column 2 gets a coverage of 0.75.
void fillRect(Coverage& mask, double x0, double y0, double x1, double y1) {
    fillPath(mask, {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}});
}

void strokeLine(Coverage& mask, Vec2 a, Vec2 b, double width) {
    strokePolyline(mask, {a, b}, width);
}

// A disc on every point forms the round caps and joins, and a rectangle covers each segment
// between them. The parts overlap, which is harmless because raise keeps the maximum. A single
// point gives just a disc.
void strokePolyline(Coverage& mask, const std::vector<Vec2>& points, double width) {
    if (points.empty()) {
        return;
    }
    const double r = width / 2.0;
    for (size_t i = 0; i < points.size(); ++i) {
        fillCircle(mask, points[i], r);
        if (i + 1 < points.size()) {
            const Vec2 a = points[i], b = points[i + 1];
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double len = std::hypot(dx, dy);
            // Coinciding points are already covered by the disc, and the normal below divides by
            // the length.
            if (len < 1e-9) {
                continue;
            }
            // The segment's normal scaled to half the width. From (0,0) to (4,0) with width 2 it
            // is (0,1), so the corners lie at y = 1 and y = -1.
            const double nx = -dy / len * r, ny = dx / len * r;
            fillPolygon(mask, {{a.x + nx, a.y + ny},
                               {b.x + nx, b.y + ny},
                               {b.x - nx, b.y - ny},
                               {a.x - nx, a.y - ny}});
        }
    }
}

// ---- Painting -------------------------------------------------------------------------------

void paint(Picture& picture, const Coverage& mask, int first, int count, const ShadeFn& shade,
           Edge edge) {
    // Mask and picture may differ in size; only their common area is painted.
    const int w = std::min(mask.width(), kWidth), h = std::min(mask.height(), kHeight);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double c = mask.at(x, y);
            // Barely touched pixels keep their old colour, and shade is not called for them.
            if (c <= 1.0 / 64.0) {
                continue;
            }
            const double t = shade(x, y);
            // There are two ways to treat a partly covered pixel. IntoRamp writes it whatever lies
            // behind, with the shade scaled by coverage, so t = 0.8 at coverage 0.5 becomes 0.4
            // and the rim runs towards the ramp's first entry. Otherwise only practically full
            // pixels are written unconditionally.
            if (edge == Edge::IntoRamp || c >= 0.999) {
                picture.at(x, y) =
                    rampIndex(first, count, edge == Edge::IntoRamp ? t * c : t, x, y);
            } else if (c > bayer4(x + 1, y + 2)) {
                // The remaining edge pixels are either painted in their full shade or left alone:
                // at coverage 0.5, 8 of 16 cells are painted. The shifted threshold keeps this
                // choice from following the same pattern as the one inside rampIndex.
                picture.at(x, y) = rampIndex(first, count, t, x, y);
            }
        }
    }
}

void paintSolid(Picture& picture, const Coverage& mask, uint8_t colour) {
    const int w = std::min(mask.width(), kWidth), h = std::min(mask.height(), kHeight);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A hard edge without dithering; a coverage of exactly 0.5 is not painted.
            if (mask.at(x, y) > 0.5f) {
                picture.at(x, y) = colour;
            }
        }
    }
}

void shadeRect(Picture& picture, int x0, int y0, int x1, int y1, int first, int count,
               const ShadeFn& shade) {
    // Clips to the picture; x1 and y1 are exclusive. shade still gets picture coordinates, not
    // ones relative to the rectangle.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kWidth);
    y1 = std::min(y1, kHeight);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            picture.at(x, y) = rampIndex(first, count, shade(x, y), x, y);
        }
    }
}

void verticalGradient(Picture& picture, int x0, int y0, int x1, int y1, int first, int count,
                      double t0, double t1) {
    // One less than the height, so the last row reaches t1: rows 10 to 13 with y1 = 14 get 0, 1/3,
    // 2/3 and 1 of the way. The minimum of 1 avoids dividing by zero for a single row.
    const double span = std::max(1, y1 - y0 - 1);
    // The lambda uses the y0 passed in here, not the one clipped inside shadeRect, so a rectangle
    // starting above the picture is cut off and not squeezed.
    shadeRect(picture, x0, y0, x1, y1, first, count,
              [&](int, int y) { return t0 + (t1 - t0) * double(y - y0) / span; });
}

// ---- Letters --------------------------------------------------------------------------------

namespace {

// Builds the skeletons: straight strokes end square, curves are round.
class Builder {
  public:
    // Skeleton coordinates run from y = 0 at the cap line to y = 1 at the baseline, and from x = 0
    // to width. The width is that of the centre lines; the stroke's thickness comes later through
    // halfWidth.
    explicit Builder(double width) { shape_.width = width; }
    Builder& line(std::vector<Vec2> points) {
        shape_.strokes.push_back({std::move(points), false});
        return *this;
    }
    Builder& curve(std::vector<Vec2> points) {
        shape_.strokes.push_back({std::move(points), true});
        return *this;
    }
    // A stroke of a single point, which glyphDistance handles separately; being a line, it comes
    // out as a square.
    Builder& dot(Vec2 p) { return line({p}); }
    // Moves the shape out, so this has to be the last call on a builder.
    GlyphShape done() { return std::move(shape_); }

  private:
    GlyphShape shape_;
};

// A path of straight pieces and circular corner arcs; angles in degrees, 0 = +x, 90 = down.
class Path {
  public:
    Path& to(double x, double y) {
        points_.push_back({x, y});
        return *this;
    }
    Path& arc(double cx, double cy, double r, double a0, double a1) {
        // One piece per 6 degrees, at least 4: a quarter turn gets 15. Both ends are emitted, so a
        // preceding to() with the same point adds a zero-length segment, which segmentDistance
        // tolerates. With a1 below a0 the arc runs backwards.
        const int steps = std::max(4, int(std::fabs(a1 - a0) / 6.0));
        for (int i = 0; i <= steps; ++i) {
            const double a = (a0 + (a1 - a0) * double(i) / double(steps)) * kPi / 180.0;
            points_.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        return *this;
    }
    // Returned by value, so the points outlive the temporary Path that the glyph definitions chain
    // on.
    std::vector<Vec2> points() const { return points_; }

  private:
    std::vector<Vec2> points_;
};

// A closed rounded rectangle.
std::vector<Vec2> roundRect(double x0, double y0, double x1, double y1, double r) {
    // glyphDistance does not join a stroke's last point to its first, so the path has to come back
    // to its start itself. It ends 0.001 past the starting point and thus overlaps the first
    // piece.
    return Path()
        .to(x0 + r, y0)
        .to(x1 - r, y0)
        .arc(x1 - r, y0 + r, r, -90, 0)
        .to(x1, y1 - r)
        .arc(x1 - r, y1 - r, r, 0, 90)
        .to(x0 + r, y1)
        .arc(x0 + r, y1 - r, r, 90, 180)
        .to(x0, y0 + r)
        .arc(x0 + r, y0 + r, r, 180, 270)
        .to(x0 + r + 0.001, y0)
        .points();
}

// A half turn about the middle of the body: with width 0.56, (0.56, 0) moves to (0, 1). The digit
// 9 is made from the 6 this way.
GlyphShape rotated(GlyphShape shape) {
    for (Stroke& stroke : shape.strokes) {
        for (Vec2& p : stroke.points) {
            p = {shape.width - p.x, 1.0 - p.y};
        }
    }
    return shape;
}

constexpr double kR = 0.26;  // corner radius of the round letters

GlyphShape sixShape() {
    const double w = 0.56, r = 0.24;
    // One stroke runs from the top right down the left side, around the bowl and back to the left
    // side at y = 0.45. The short line on top gives its round start a square end; other glyphs use
    // such 0.02 pieces for the same purpose.
    return Builder(w)
        .curve(Path()
                   .to(w, 0)
                   .to(r, 0)
                   .arc(r, r, r, 270, 180)
                   .to(0, 1 - r)
                   .arc(r, 1 - r, r, 180, 90)
                   .to(w - r, 1)
                   .arc(w - r, 1 - r, r, 90, 0)
                   .to(w, 0.45 + r)
                   .arc(w - r, 0.45 + r, r, 0, -90)
                   .to(0, 0.45)
                   .points())
        .line({{w - 0.02, 0}, {w, 0}})
        .done();
}

}  // namespace

// Fills in the skeleton for capitals, digits, space and some punctuation. For any other character,
// lower case included, it returns false and leaves *shape untouched.
bool glyphShape(char c, GlyphShape* shape) {
    GlyphShape g;
    switch (c) {
        case 'A': {
            const double w = 0.6;
            // The curve ends at 0.6 while the square legs start at 0.5; the overlap hides the
            // curve's round ends.
            g = Builder(w)
                    .curve(Path()
                               .to(0, 0.6)
                               .to(0, kR)
                               .arc(kR, kR, kR, 180, 270)
                               .to(w - kR, 0)
                               .arc(w - kR, kR, kR, 270, 360)
                               .to(w, 0.6)
                               .points())
                    .line({{0, 0.5}, {0, 1}})
                    .line({{w, 0.5}, {w, 1}})
                    .line({{0, 0.56}, {w, 0.56}})
                    .done();
            break;
        }
        case 'B': {
            const double w = 0.58, r1 = 0.2, r2 = 0.24, m = 0.47;
            // Both bowls meet the stem at y = m, where their round ends disappear in it. The upper
            // bowl is narrower, 0.92 of the width.
            g = Builder(w)
                    .line({{0, 0}, {0, 1}})
                    .curve(Path()
                               .to(0, 0)
                               .to(0.92 * w - r1, 0)
                               .arc(0.92 * w - r1, r1, r1, -90, 0)
                               .to(0.92 * w, m - r1)
                               .arc(0.92 * w - r1, m - r1, r1, 0, 90)
                               .to(0, m)
                               .points())
                    .curve(Path()
                               .to(0, m)
                               .to(w - r2, m)
                               .arc(w - r2, m + r2, r2, -90, 0)
                               .to(w, 1 - r2)
                               .arc(w - r2, 1 - r2, r2, 0, 90)
                               .to(0, 1)
                               .points())
                    .done();
            break;
        }
        case 'C': {
            const double w = 0.55;
            g = Builder(w)
                    .curve(Path()
                               .to(w, 0)
                               .to(kR, 0)
                               .arc(kR, kR, kR, 270, 180)
                               .to(0, 1 - kR)
                               .arc(kR, 1 - kR, kR, 180, 90)
                               .to(w, 1)
                               .points())
                    .line({{w - 0.02, 0}, {w, 0}})
                    .line({{w - 0.02, 1}, {w, 1}})
                    .done();
            break;
        }
        case 'D': {
            const double w = 0.6, r = 0.32;
            g = Builder(w)
                    .line({{0, 0}, {0, 1}})
                    .curve(Path()
                               .to(0, 0)
                               .to(w - r, 0)
                               .arc(w - r, r, r, -90, 0)
                               .to(w, 1 - r)
                               .arc(w - r, 1 - r, r, 0, 90)
                               .to(0, 1)
                               .points())
                    .done();
            break;
        }
        case 'E': {
            const double w = 0.5;
            g = Builder(w)
                    .line({{0, 0}, {0, 1}})
                    .line({{0, 0}, {w, 0}})
                    .line({{0, 0.5}, {0.82 * w, 0.5}})
                    .line({{0, 1}, {w, 1}})
                    .done();
            break;
        }
        case 'F': {
            const double w = 0.5;
            g = Builder(w)
                    .line({{0, 0}, {0, 1}})
                    .line({{0, 0}, {w, 0}})
                    .line({{0, 0.5}, {0.82 * w, 0.5}})
                    .done();
            break;
        }
        case 'G': {
            const double w = 0.58;
            g = Builder(w)
                    .curve(Path()
                               .to(w, 0)
                               .to(kR, 0)
                               .arc(kR, kR, kR, 270, 180)
                               .to(0, 1 - kR)
                               .arc(kR, 1 - kR, kR, 180, 90)
                               .to(w - kR, 1)
                               .arc(w - kR, 1 - kR, kR, 90, 0)
                               .to(w, 0.58)
                               .points())
                    .line({{w - 0.02, 0}, {w, 0}})
                    .line({{w, 0.58}, {0.55 * w, 0.58}})
                    .done();
            break;
        }
        case 'H': {
            const double w = 0.58;
            g = Builder(w)
                    .line({{0, 0}, {0, 1}})
                    .line({{w, 0}, {w, 1}})
                    .line({{0, 0.5}, {w, 0.5}})
                    .done();
            break;
        }
        case 'I':
            // A width of 0 is enough: the body is then just the thickness of the stroke.
            g = Builder(0).line({{0, 0}, {0, 1}}).done();
            break;
        case 'J': {
            const double w = 0.52;
            g = Builder(w)
                    .line({{w, 0}, {w, 1 - kR}})
                    .curve(Path()
                               .to(w, 1 - kR)
                               .arc(w - kR, 1 - kR, kR, 0, 90)
                               .to(kR, 1)
                               .arc(kR, 1 - kR, kR, 90, 180)
                               .to(0, 0.72)
                               .points())
                    .line({{0, 0.74}, {0, 0.72}})
                    .done();
            break;
        }
        case 'K': {
            const double w = 0.56;
            // The diagonals overshoot the cap line and baseline slightly, so the clip in
            // glyphDistance can cut their slanted ends flat. The leg starts near the arm, which
            // passes y = 0.41 at that x.
            g = Builder(w)
                    .line({{0, 0}, {0, 1}})
                    .line({{w, -0.02}, {0, 0.56}})
                    .line({{0.26 * w, 0.4}, {w, 1.02}})
                    .done();
            break;
        }
        case 'L': {
            const double w = 0.48;
            g = Builder(w).line({{0, 0}, {0, 1}}).line({{0, 1}, {w, 1}}).done();
            break;
        }
        case 'M': {
            const double w = 0.74;
            // The middle is a curve because round joins stay within the stroke's half width;
            // square ends would poke out at the valley.
            g = Builder(w)
                    .line({{0, 0}, {0, 1}})
                    .line({{w, 0}, {w, 1}})
                    .curve({{0, 0}, {w / 2, 0.62}, {w, 0}})
                    .done();
            break;
        }
        case 'N': {
            const double w = 0.6;
            g = Builder(w)
                    .line({{0, 0}, {0, 1}})
                    .line({{w, 0}, {w, 1}})
                    .line({{0, 0}, {w, 1}})
                    .done();
            break;
        }
        case 'O':
            g = Builder(0.6).curve(roundRect(0, 0, 0.6, 1, kR)).done();
            break;
        case 'P': {
            const double w = 0.56, r = 0.24, m = 0.55;
            g = Builder(w)
                    .line({{0, 0}, {0, 1}})
                    .curve(Path()
                               .to(0, 0)
                               .to(w - r, 0)
                               .arc(w - r, r, r, -90, 0)
                               .to(w, m - r)
                               .arc(w - r, m - r, r, 0, 90)
                               .to(0, m)
                               .points())
                    .done();
            break;
        }
        case 'Q': {
            const double w = 0.6;
            // The tail runs beyond the body on purpose; the clip in glyphDistance trims it at the
            // right and bottom.
            g = Builder(w)
                    .curve(roundRect(0, 0, w, 1, kR))
                    .line({{0.52 * w, 0.66}, {w + 0.1, 1.12}})
                    .done();
            break;
        }
        case 'R': {
            const double w = 0.58, r = 0.24, m = 0.55;
            g = Builder(w)
                    .line({{0, 0}, {0, 1}})
                    .curve(Path()
                               .to(0, 0)
                               .to(w - r, 0)
                               .arc(w - r, r, r, -90, 0)
                               .to(w, m - r)
                               .arc(w - r, m - r, r, 0, 90)
                               .to(0, m)
                               .points())
                    .line({{0.42 * w, m}, {w, 1.05}})
                    .done();
            break;
        }
        case 'S': {
            const double w = 0.56, r = 0.25;
            // Two half circles of radius 0.25 fill the height exactly, the upper from y = 0 to 0.5
            // and the lower from 0.5 to 1. The first arc runs backwards, from 270 to 90, to pass
            // along the left side.
            g = Builder(w)
                    .curve(Path()
                               .to(w, 0)
                               .to(r, 0)
                               .arc(r, r, r, 270, 90)
                               .to(w - r, 0.5)
                               .arc(w - r, 0.5 + r, r, -90, 90)
                               .to(0, 1)
                               .points())
                    .line({{w - 0.02, 0}, {w, 0}})
                    .line({{0.02, 1}, {0, 1}})
                    .done();
            break;
        }
        case 'T': {
            const double w = 0.58;
            g = Builder(w).line({{0, 0}, {w, 0}}).line({{w / 2, 0}, {w / 2, 1}}).done();
            break;
        }
        case 'U': {
            const double w = 0.58;
            g = Builder(w)
                    .line({{0, 0}, {0, 1 - kR}})
                    .line({{w, 0}, {w, 1 - kR}})
                    .curve(Path()
                               .to(0, 1 - kR)
                               .arc(kR, 1 - kR, kR, 180, 90)
                               .to(w - kR, 1)
                               .arc(w - kR, 1 - kR, kR, 90, 0)
                               .points())
                    .done();
            break;
        }
        case 'V': {
            const double w = 0.6;
            // Both limbs start above the cap line and meet below the baseline, so clipping leaves
            // flat ends instead of slanted ones.
            g = Builder(w)
                    .line({{0, -0.05}, {w / 2, 1.05}})
                    .line({{w, -0.05}, {w / 2, 1.05}})
                    .done();
            break;
        }
        case 'W': {
            const double w = 0.86;
            g = Builder(w)
                    .line({{0, -0.05}, {0.25 * w, 1.05}})
                    .line({{w, -0.05}, {0.75 * w, 1.05}})
                    .curve({{0.25 * w, 1}, {0.5 * w, 0.3}, {0.75 * w, 1}})
                    .done();
            break;
        }
        case 'X': {
            const double w = 0.6;
            g = Builder(w).line({{0, 0}, {w, 1}}).line({{w, 0}, {0, 1}}).done();
            break;
        }
        case 'Y': {
            const double w = 0.6;
            // The stem starts at 0.5, just above where the arms meet at 0.52, so the joint has no
            // gap.
            g = Builder(w)
                    .line({{0, -0.05}, {w / 2, 0.52}})
                    .line({{w, -0.05}, {w / 2, 0.52}})
                    .line({{w / 2, 0.5}, {w / 2, 1}})
                    .done();
            break;
        }
        case 'Z': {
            const double w = 0.56;
            g = Builder(w)
                    .line({{0, 0}, {w, 0}})
                    .line({{w, 0}, {0, 1}})
                    .line({{0, 1}, {w, 1}})
                    .done();
            break;
        }
        case '0':
            g = Builder(0.56).curve(roundRect(0, 0, 0.56, 1, kR)).done();
            break;
        case '1': {
            const double w = 0.36;
            g = Builder(w).line({{w, 0}, {w, 1}}).line({{w, 0}, {0, 0.2}}).done();
            break;
        }
        case '2': {
            const double w = 0.56, r = 0.22;
            g = Builder(w)
                    .curve(Path()
                               .to(0, 0)
                               .to(w - r, 0)
                               .arc(w - r, r, r, -90, 0)
                               .to(w, 0.5 - r)
                               .arc(w - r, 0.5 - r, r, 0, 90)
                               .to(r, 0.5)
                               .arc(r, 0.5 + r, r, 270, 180)
                               .to(0, 1)
                               .to(w, 1)
                               .points())
                    .line({{0.02, 0}, {0, 0}})
                    .line({{0, 1}, {w, 1}})
                    .done();
            break;
        }
        case '3': {
            const double w = 0.56, r = 0.23;
            g = Builder(w)
                    .curve(Path()
                               .to(0, 0)
                               .to(w - r, 0)
                               .arc(w - r, r, r, -90, 0)
                               .to(w, 0.5 - r)
                               .arc(w - r, 0.5 - r, r, 0, 90)
                               .to(0.25 * w, 0.5)
                               .points())
                    .curve(Path()
                               .to(w - r, 0.5)
                               .arc(w - r, 0.5 + r, r, -90, 0)
                               .to(w, 1 - r)
                               .arc(w - r, 1 - r, r, 0, 90)
                               .to(0, 1)
                               .points())
                    .line({{0.02, 0}, {0, 0}})
                    .line({{0.02, 1}, {0, 1}})
                    .line({{0.25 * w + 0.02, 0.5}, {0.25 * w, 0.5}})
                    .done();
            break;
        }
        case '4': {
            const double w = 0.58;
            g = Builder(w)
                    .line({{0.74 * w, 0}, {0.74 * w, 1}})
                    .line({{0.74 * w, 0}, {0, 0.68}})
                    .line({{0, 0.68}, {w, 0.68}})
                    .done();
            break;
        }
        case '5': {
            const double w = 0.56, r = 0.25;
            g = Builder(w)
                    .line({{w, 0}, {0, 0}})
                    .line({{0, 0}, {0, 0.45}})
                    .curve(Path()
                               .to(0, 0.45)
                               .to(w - r, 0.45)
                               .arc(w - r, 0.45 + r, r, -90, 0)
                               .to(w, 1 - r)
                               .arc(w - r, 1 - r, r, 0, 90)
                               .to(0, 1)
                               .points())
                    .line({{0.02, 1}, {0, 1}})
                    .done();
            break;
        }
        case '6':
            g = sixShape();
            break;
        case '7': {
            const double w = 0.56;
            g = Builder(w).line({{0, 0}, {w, 0}}).line({{w, 0}, {0.3 * w, 1.05}}).done();
            break;
        }
        case '8': {
            const double w = 0.58;
            // The loops share the line y = 0.47, and the upper one is inset by 5 percent of the
            // width on each side.
            g = Builder(w)
                    .curve(roundRect(0.05 * w, 0, 0.95 * w, 0.47, 0.2))
                    .curve(roundRect(0, 0.47, w, 1, 0.24))
                    .done();
            break;
        }
        case '9':
            g = rotated(sixShape());
            break;
        case ' ':
            // No strokes, so nothing is drawn, but the width still moves layoutText onwards.
            g = Builder(0.34).done();
            break;
        case '.':
            g = Builder(0).dot({0, 1}).done();
            break;
        case ',':
            g = Builder(0).dot({0, 1}).line({{0, 1}, {-0.07, 1.2}}).done();
            // The tail reaches y = 1.2; without the descent the clip would cut it at the baseline,
            // and the bounds would end there too.
            g.descent = 0.25;
            break;
        case '!':
            g = Builder(0).line({{0, 0}, {0, 0.64}}).dot({0, 1}).done();
            break;
        case '-':
            g = Builder(0.34).line({{0, 0.52}, {0.34, 0.52}}).done();
            break;
        case ':':
            g = Builder(0).dot({0, 0.38}).dot({0, 1}).done();
            break;
        case '\'':
            g = Builder(0).line({{0, 0}, {0, 0.3}}).done();
            break;
        case '?': {
            const double w = 0.5, r = 0.22;
            g = Builder(w)
                    .curve(Path()
                               .to(0, 0)
                               .to(w - r, 0)
                               .arc(w - r, r, r, -90, 0)
                               .to(w, 0.45 - r)
                               .arc(w - r, 0.45 - r, r, 0, 90)
                               .to(w / 2, 0.45)
                               .points())
                    .line({{w / 2, 0.45}, {w / 2, 0.66}})
                    .line({{0.02, 0}, {0, 0}})
                    .dot({w / 2, 1})
                    .done();
            break;
        }
        default:
            return false;
    }
    *shape = std::move(g);
    return true;
}

namespace {

// Signed distance from p to a thick segment, negative inside; hw is half the thickness. Round
// strokes get a capsule, the others a box reaching hw beyond both ends.
double segmentDistance(Vec2 p, Vec2 a, Vec2 b, double hw, bool round) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = std::hypot(dx, dy);
    if (round) {
        double t = 0;
        if (len > 1e-12) {
            // Projects p onto the segment and clamps to its ends, which is what makes the caps
            // round. For a zero length t stays 0, leaving a disc around a.
            t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (len * len), 0.0, 1.0);
        }
        return std::hypot(p.x - (a.x + dx * t), p.y - (a.y + dy * t)) - hw;
    }
    // A box around the segment, extended by hw at both ends.
    double ux = 1, uy = 0;
    // A zero-length segment keeps the axis (1, 0), so a dot becomes an upright square with side 2
    // * hw.
    if (len > 1e-12) {
        ux = dx / len;
        uy = dy / len;
    }
    const double cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
    // Position of p relative to the box centre, lx along the segment and ly across it.
    const double lx = (p.x - cx) * ux + (p.y - cy) * uy;
    const double ly = -(p.x - cx) * uy + (p.y - cy) * ux;
    // How far p lies beyond each pair of sides. For length 2 and hw 0.5, the centre gives -1.5 and
    // -0.5, hence a distance of -0.5; a point 2.5 along the axis gives qx = 1, hence 1.
    const double qx = std::fabs(lx) - (len / 2 + hw), qy = std::fabs(ly) - hw;
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0);
}

}  // namespace

double glyphDistance(const GlyphShape& shape, Vec2 p, double halfWidth) {
    // Taking the minimum over all segments unites them. A glyph without strokes keeps this large
    // value and is far from every point.
    double d = 1e9;
    for (const Stroke& stroke : shape.strokes) {
        const auto& pts = stroke.points;
        // The loop below needs two points, so a dot is measured here as a segment from the point
        // to itself.
        if (pts.size() == 1) {
            d = std::min(d, segmentDistance(p, pts[0], pts[0], halfWidth, stroke.round));
        }
        for (size_t i = 0; i + 1 < pts.size(); ++i) {
            d = std::min(d, segmentDistance(p, pts[i], pts[i + 1], halfWidth, stroke.round));
        }
    }
    // Clip to the body: diagonal strokes end flat on the cap line, the baseline and the sides.
    const double clip = std::max({-halfWidth - p.y, p.y - (1 + halfWidth + shape.descent),
                                  -halfWidth - p.x, p.x - (shape.width + halfWidth)});
    // The maximum of two signed distances intersects their shapes, here the strokes and the body's
    // box.
    return std::max(d, clip);
}

Vec2 glyphGradient(const GlyphShape& shape, Vec2 p, double halfWidth) {
    // Step for central differences, in glyph units where the cap height is 1. Dividing by 2 * e is
    // unnecessary because the result is normalised.
    const double e = 1e-3;
    const double gx = glyphDistance(shape, {p.x + e, p.y}, halfWidth) -
                      glyphDistance(shape, {p.x - e, p.y}, halfWidth);
    const double gy = glyphDistance(shape, {p.x, p.y + e}, halfWidth) -
                      glyphDistance(shape, {p.x, p.y - e}, halfWidth);
    const double len = std::hypot(gx, gy);
    // Where the distance is flat or symmetric there is no direction; callers get a zero vector,
    // not a unit one.
    if (len < 1e-12) {
        return {0, 0};
    }
    return {gx / len, gy / len};
}

double PlacedGlyph::distance(double px, double py) const {
    // Maps pixels to glyph units. x and y mark the outer corner including half a stroke: with size
    // 100, stretch 1 and halfWidth 0.1, px = x gives -0.1 and px = x + 10 gives 0, the centre
    // line.
    const Vec2 p{(px - x) / (size * stretch) - halfWidth, (py - y) / size - halfWidth};
    // Stretched, the distance along x grows; the smaller scale keeps edges sharp.
    return glyphDistance(shape, p, halfWidth) * size * std::min(1.0, stretch);
}

Vec2 PlacedGlyph::gradient(double px, double py) const {
    const Vec2 p{(px - x) / (size * stretch) - halfWidth, (py - y) / size - halfWidth};
    const Vec2 g = glyphGradient(shape, p, halfWidth);
    // Back in pixels the slope along x is divided by stretch; size scales both axes alike and
    // drops out when normalising.
    const double gx = g.x / stretch, len = std::hypot(gx, g.y);
    return len < 1e-12 ? Vec2{0, 0} : Vec2{gx / len, g.y / len};
}

// Pixel box around the body with half a stroke on every side, the descent below and margin all
// round, rounded outwards. It is not clipped to any picture; fillGlyph does that itself.
void PlacedGlyph::bounds(double margin, int* x0, int* y0, int* x1, int* y1) const {
    *x0 = int(std::floor(x - margin));
    *y0 = int(std::floor(y - margin));
    *x1 = int(std::ceil(x + (shape.width + 2 * halfWidth) * size * stretch + margin));
    *y1 = int(std::ceil(y + (1 + 2 * halfWidth + shape.descent) * size + margin));
}

// Places the glyphs from left to right, all with their top edge at y. If width is given, it
// receives the extent from the first glyph's left edge to the last one's right edge.
std::vector<PlacedGlyph> layoutText(const std::string& text, double x, double y, double size,
                                    double halfWidth, double gap, double* width) {
    std::vector<PlacedGlyph> placed;
    const double start = x;
    for (char c : text) {
        PlacedGlyph g;
        // Unsupported characters are dropped and take up no space.
        if (!glyphShape(c, &g.shape)) {
            continue;
        }
        g.x = x;
        g.y = y;
        g.size = size;
        g.halfWidth = halfWidth;
        // Advances by the body plus a full stroke and the gap: an H of width 0.58 with halfWidth
        // 0.1, size 100 and gap 5 moves x by 83. stretch plays no part in this.
        x += (g.shape.width + 2 * halfWidth) * size + gap;
        placed.push_back(std::move(g));
    }
    // The loop adds a gap after every glyph, so the last one is taken off again; without any glyph
    // the width is 0.
    if (width) {
        *width = placed.empty() ? 0.0 : x - gap - start;
    }
    return placed;
}

void fillGlyph(Coverage& mask, const PlacedGlyph& glyph) {
    int x0, y0, x1, y1;
    // Two pixels of margin leave room for the soft edge, which reaches half a pixel beyond the
    // outline.
    glyph.bounds(2, &x0, &y0, &x1, &y1);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, mask.width());
    y1 = std::min(y1, mask.height());
    for (int py = y0; py < y1; ++py) {
        for (int px = x0; px < x1; ++px) {
            // Measured at the pixel centre.
            const double d = glyph.distance(px + 0.5, py + 0.5);
            // Turns the distance in pixels into coverage: 1 from half a pixel inside, 0.5 on the
            // outline, 0 from half a pixel outside.
            const double c = clamp01(0.5 - d);
            if (c > 0) {
                mask.raise(px, py, float(c));
            }
        }
    }
}

}  // namespace forge
