// The geometry of placed letters: distances to a glyph's strokes, layout of a row, coverage.
#include "fonts/glyphs.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace forge {

namespace {

// Turns a glyph's strokes into a signed distance, negative inside the ink, and builds layout and
// pixel coverage on top of it. Distances are first worked out in em units per stroke segment,
// merged by taking the smallest, then cut to the glyph's body. A placed glyph maps a pixel into
// that em space and scales the result back to pixels. Filling samples this at pixel centres within
// the glyph's bounds.
double segmentDistance(Vec2 p, Vec2 a, Vec2 b, double hw, bool round) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = std::hypot(dx, dy);
    if (round) {
        double t = 0;
        if (len > 1e-12) {
            t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (len * len), 0.0, 1.0);
        }
        return std::hypot(p.x - (a.x + dx * t), p.y - (a.y + dy * t)) - hw;
    }
    // A box around the segment, extended by hw at both ends.
    double ux = 1, uy = 0;
    // A segment of no length keeps the axis (1, 0), so a single point becomes an upright square
    // with sides of 2 * hw.
    if (len > 1e-12) {
        ux = dx / len;
        uy = dy / len;
    }
    const double cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
    const double lx = (p.x - cx) * ux + (p.y - cy) * uy;
    const double ly = -(p.x - cx) * uy + (p.y - cy) * ux;
    // With len 1 and hw 0.1, a point on the axis 0.7 from the centre has qx 0.1 and qy -0.1,
    // giving 0.1; the centre itself has -0.6 and -0.1, giving -0.1.
    const double qx = std::fabs(lx) - (len / 2 + hw), qy = std::fabs(ly) - hw;
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0);
}

}  // namespace

double glyphDistance(const GlyphShape& shape, Vec2 p, double halfWidth) {
    // A shape without strokes keeps this value, so it counts as far outside everywhere.
    double d = 1e9;
    for (const Stroke& stroke : shape.strokes) {
        const auto& pts = stroke.points;
        // The loop below needs two points to form a segment, so a lone dot is measured here.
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
    return std::max(d, clip);
}

Vec2 glyphGradient(const GlyphShape& shape, Vec2 p, double halfWidth) {
    const double e = 1e-3;
    const double gx = glyphDistance(shape, {p.x + e, p.y}, halfWidth) -
                      glyphDistance(shape, {p.x - e, p.y}, halfWidth);
    const double gy = glyphDistance(shape, {p.x, p.y + e}, halfWidth) -
                      glyphDistance(shape, {p.x, p.y - e}, halfWidth);
    const double len = std::hypot(gx, gy);
    // Where the field is flat or its differences cancel there is no direction; callers get a zero
    // vector.
    if (len < 1e-12) {
        return {0, 0};
    }
    return {gx / len, gy / len};
}

double PlacedGlyph::distance(double px, double py) const {
    // x and y mark the ink's corner, while the skeleton starts halfWidth further in, hence the
    // subtraction.
    const Vec2 p{(px - x) / (size * stretch) - halfWidth, (py - y) / size - halfWidth};
    // Stretched, the distance along x grows; the smaller scale keeps edges sharp.
    return glyphDistance(shape, p, halfWidth) * size * std::min(1.0, stretch);
}

Vec2 PlacedGlyph::gradient(double px, double py) const {
    const Vec2 p{(px - x) / (size * stretch) - halfWidth, (py - y) / size - halfWidth};
    const Vec2 g = glyphGradient(shape, p, halfWidth);
    // One pixel across covers 1 / stretch as much em as one down, so the x slope shrinks before
    // normalising; size is common to both and cancels.
    const double gx = g.x / stretch, len = std::hypot(gx, g.y);
    return len < 1e-12 ? Vec2{0, 0} : Vec2{gx / len, g.y / len};
}

void PlacedGlyph::bounds(double margin, int* x0, int* y0, int* x1, int* y1) const {
    *x0 = int(std::floor(x - margin));
    *y0 = int(std::floor(y - margin));
    *x1 = int(std::ceil(x + (shape.width + 2 * halfWidth) * size * stretch + margin));
    *y1 = int(std::ceil(y + (1 + 2 * halfWidth + shape.descent) * size + margin));
}

std::vector<PlacedGlyph> layoutText(const std::string& text, double x, double y, double size,
                                    double halfWidth, double gap, double* width) {
    std::vector<PlacedGlyph> placed;
    const double start = x;
    for (char c : text) {
        PlacedGlyph g;
        // An unknown character is dropped without advancing x or adding a gap.
        if (!glyphShape(c, &g.shape)) {
            continue;
        }
        g.x = x;
        g.y = y;
        g.size = size;
        g.halfWidth = halfWidth;
        // This must read the width before g is moved away below.
        x += (g.shape.width + 2 * halfWidth) * size + gap;
        placed.push_back(std::move(g));
    }
    // The last glyph's gap is taken off again; without glyphs that would give -gap, hence the
    // zero.
    if (width) {
        *width = placed.empty() ? 0.0 : x - gap - start;
    }
    return placed;
}

void fillGlyph(Coverage& mask, const PlacedGlyph& glyph) {
    int x0, y0, x1, y1;
    glyph.bounds(2, &x0, &y0, &x1, &y1);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, mask.width());
    y1 = std::min(y1, mask.height());
    for (int py = y0; py < y1; ++py) {
        for (int px = x0; px < x1; ++px) {
            const double d = glyph.distance(px + 0.5, py + 0.5);
            // Coverage is full at d = -0.5 or less, half on the edge and none from 0.5 on.
            const double c = clamp01(0.5 - d);
            if (c > 0) {
                mask.raise(px, py, float(c));
            }
        }
    }
}

}  // namespace forge
