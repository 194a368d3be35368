// Coverage masks and their painting; see coverage.h.
#include "paint/coverage.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "paint/palette.h"

namespace forge {

// Rasterises shapes into a mask of coverage values, then paints the mask into an indexed picture.
// Circles, rings, rectangles and strokes all become contours for fillPath, which sums sub-scanline
// spans for a row and hands the totals to raise. Since raise keeps the maximum, overlapping pieces
// merge instead of adding up. Masks can be combined cell by cell before painting, and the painting
// functions clip to the picture and pick ramp colours through rampIndex.
void Coverage::raise(int x, int y, float value) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return;
    }
    float& v = values_[size_t(y) * size_t(width_) + size_t(x)];
    v = std::max(v, std::min(value, 1.0f));
}

void Coverage::unite(const Coverage& other) {
    // Cells pair up by linear index, so both masks need the same width for their rows to line up;
    // unite, subtract and intersect share this rule.
    const size_t n = std::min(values_.size(), other.values_.size());
    for (size_t i = 0; i < n; ++i) {
        values_[i] = std::max(values_[i], other.values_[i]);
    }
}

void Coverage::subtract(const Coverage& other) {
    const size_t n = std::min(values_.size(), other.values_.size());
    for (size_t i = 0; i < n; ++i) {
        // Scales what is left rather than clipping it: 0.8 minus a coverage of 0.5 leaves 0.4.
        values_[i] *= 1.0f - other.values_[i];
    }
}

void Coverage::intersect(const Coverage& other) {
    const size_t n = std::min(values_.size(), other.values_.size());
    for (size_t i = 0; i < n; ++i) {
        values_[i] = std::min(values_[i], other.values_[i]);
    }
}

namespace {

// An edge of a path, from its top a to its bottom b; dir is +1 where the contour runs down.
struct PathEdge {
    // a.y is strictly less than b.y, which the crossing test and its division rely on.
    Vec2 a, b;
    int dir;
};

// The path's non-horizontal edges, and the rows they span in *minY .. *maxY.
std::vector<PathEdge> pathEdges(const std::vector<std::vector<Vec2>>& contours, double* minY,
                                double* maxY) {
    std::vector<PathEdge> edges;
    for (const auto& contour : contours) {
        const size_t n = contour.size();
        if (n < 3) {
            continue;
        }
        for (size_t i = 0; i < n; ++i) {
            // The modulo joins the last point to the first, so callers needn't repeat the starting
            // point.
            Vec2 a = contour[i], b = contour[(i + 1) % n];
            // A horizontal edge crosses no sub-scanline and would make the interpolation divide by
            // zero.
            if (a.y == b.y) {
                continue;
            }
            int dir = 1;
            // The swap puts the top first, while dir keeps the original direction for the winding
            // count.
            if (a.y > b.y) {
                std::swap(a, b);
                dir = -1;
            }
            edges.push_back({a, b, dir});
            *minY = std::min(*minY, a.y);
            *maxY = std::max(*maxY, b.y);
        }
    }
    return edges;
}

constexpr int kSubScanlines = 16;

// Adds one sub-scanline at height sy to the row's coverage `acc` (width w); true if it covered
// anything.
bool addSubScanline(const std::vector<PathEdge>& edges, double sy, FillRule rule, int w,
                    std::vector<std::pair<double, int>>& crossings, std::vector<float>& acc) {
    crossings.clear();
    for (const PathEdge& e : edges) {
        // The half-open range counts a vertex shared by two edges once where the contour passes
        // through it, so crossings stay paired.
        if (sy >= e.a.y && sy < e.b.y) {
            const double t = (sy - e.a.y) / (e.b.y - e.a.y);
            crossings.push_back({e.a.x + (e.b.x - e.a.x) * t, e.dir});
        }
    }
    if (crossings.size() < 2) {
        return false;
    }
    std::sort(crossings.begin(), crossings.end());
    bool any = false;
    int winding = 0;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
        winding += crossings[i].second;
        // For two nested contours running the same way the winding goes 1, 2, 1: NonZero fills the
        // middle, EvenOdd leaves it as a hole.
        const bool inside = rule == FillRule::NonZero ? winding != 0 : (winding & 1) != 0;
        if (!inside) {
            continue;
        }
        // Spans are clipped only after the winding is updated, so a shape that starts left of the
        // mask still fills from column 0.
        const double xa = std::max(0.0, crossings[i].first);
        const double xb = std::min(double(w), crossings[i + 1].first);
        if (xb <= xa) {
            continue;
        }
        any = true;
        for (int x = int(std::floor(xa)); x < int(std::ceil(xb)) && x < w; ++x) {
            // The span's overlap with this pixel: 2.25..4.5 gives pixel 2 0.75, pixel 3 1 and
            // pixel 4 0.5, each then divided by 16.
            const double part = std::min(xb, double(x + 1)) - std::max(xa, double(x));
            if (part > 0) {
                acc[size_t(x)] += float(part / kSubScanlines);
            }
        }
    }
    return any;
}

}  // namespace

void fillPath(Coverage& mask, const std::vector<std::vector<Vec2>>& contours, FillRule rule) {
    double minY = 1e30, maxY = -1e30;
    const std::vector<PathEdge> edges = pathEdges(contours, &minY, &maxY);
    if (edges.empty()) {
        return;
    }
    const int w = mask.width();
    const int y0 = std::max(0, int(std::floor(minY)));
    const int y1 = std::min(mask.height() - 1, int(std::ceil(maxY)));
    std::vector<float> acc(size_t(w) + 1);
    std::vector<std::pair<double, int>> crossings;
    for (int y = y0; y <= y1; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        bool any = false;
        for (int s = 0; s < kSubScanlines; ++s) {
            // Samples the middle of each sixteenth of the row, from y + 1/32 to y + 31/32.
            const double sy = y + (s + 0.5) / kSubScanlines;
            // The call stands before the ||, so it still runs once `any` is true; the other way
            // round would drop the remaining sub-scanlines.
            any = addSubScanline(edges, sy, rule, w, crossings, acc) || any;
        }
        if (any) {
            for (int x = 0; x < w; ++x) {
                if (acc[size_t(x)] > 0) {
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
    // At least one segment, so the division below is valid; the result has steps + 1 points, both
    // ends included.
    steps = std::max(steps, 1);
    for (int i = 0; i <= steps; ++i) {
        const double a = a0 + (a1 - a0) * double(i) / double(steps);
        points.push_back({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)});
    }
    return points;
}

namespace {

// Six segments per pixel of radius make chords about one pixel long: radius 10 gives 60. The
// limits apply below radius 4 and above 400.
int circleSteps(double radius) {
    return std::clamp(int(radius * 6.0), 24, 2400);
}

// Scales the unit circle first and rotates afterwards, so rx and ry lie along the ellipse's own
// axes.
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

// Both contours run the same way, so the hole depends on EvenOdd; NonZero would fill it with
// winding 2.
void fillRing(Coverage& mask, Vec2 centre, double innerRadius, double outerRadius) {
    fillPath(mask,
             {ellipseContour(centre, outerRadius, outerRadius, 0.0),
              ellipseContour(centre, innerRadius, innerRadius, 0.0)},
             FillRule::EvenOdd);
}

void fillRect(Coverage& mask, double x0, double y0, double x1, double y1) {
    fillPath(mask, {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}});
}

void strokeLine(Coverage& mask, Vec2 a, Vec2 b, double width) {
    strokePolyline(mask, {a, b}, width);
}

// Unites a disc at each point with a rectangle along each segment; the discs form the round ends
// and joins, and a single point gives a dot.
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
            // Coinciding points have no direction to divide by, and their discs already cover the
            // spot.
            if (len < 1e-9) {
                continue;
            }
            // The segment's normal, scaled to half the width: from (0, 0) to (10, 0) at width 4 it
            // is (0, 2).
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
    const int w = std::min(mask.width(), kWidth), h = std::min(mask.height(), kHeight);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double c = mask.at(x, y);
            // Traces of coverage leave the old pixel; otherwise IntoRamp would replace it with the
            // ramp's dark end.
            if (c <= 1.0 / 64.0) {
                continue;
            }
            const double t = shade(x, y);
            // IntoRamp ignores the old pixel and dims the shade: 0.8 at coverage 0.5 becomes 0.4.
            // Dither mode comes here only for practically full pixels, with the shade unchanged.
            if (edge == Edge::IntoRamp || c >= 0.999) {
                picture.at(x, y) =
                    rampIndex(first, count, edge == Edge::IntoRamp ? t * c : t, x, y);
            } else if (c > ditherThreshold(x + 1, y + 2)) {
                // Reached when the coverage beats the threshold; otherwise the old pixel stays.
                // The threshold is read at a shifted position, not at the x, y given to rampIndex.
                picture.at(x, y) = rampIndex(first, count, t, x, y);
            }
        }
    }
}

void paintSolid(Picture& picture, const Coverage& mask, uint8_t colour) {
    const int w = std::min(mask.width(), kWidth), h = std::min(mask.height(), kHeight);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (mask.at(x, y) > 0.5f) {
                picture.at(x, y) = colour;
            }
        }
    }
}

void shadeRect(Picture& picture, int x0, int y0, int x1, int y1, int first, int count,
               const ShadeFn& shade) {
    // Clipping first means `shade` sees only pixels inside the picture, in picture coordinates; an
    // empty rectangle paints nothing.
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
    // One less than the height, so the last row reaches t1: rows 10..19 have span 9. The minimum
    // of 1 avoids dividing by zero for a single row, which gets t0.
    const double span = std::max(1, y1 - y0 - 1);
    // Uses the unclipped y0, so a rectangle starting above the picture keeps its gradient in
    // place.
    shadeRect(picture, x0, y0, x1, y1, first, count,
              [&](int, int y) { return t0 + (t1 - t0) * double(y - y0) / span; });
}

}  // namespace forge
