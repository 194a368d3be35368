// Signed distances of shapes in pixels (negative inside): the Canvas paints a shape by its
// distance, so that every edge is anti-aliased by its exact coverage.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "paint/geometry.h"

namespace forge {

inline double sdCircle(Vec2 p, Vec2 c, double r) {
    return length(p - c) - r;
}
inline double sdEllipse(Vec2 p, Vec2 c, double rx, double ry) {
    Vec2 q{(p.x - c.x) / rx, (p.y - c.y) / ry};
    double k = length(q);
    return (k - 1.0) * std::min(rx, ry);
}
// Position along the segment a-b (0..1) of the point nearest to p.
inline double segmentParam(Vec2 p, Vec2 a, Vec2 b) {
    Vec2 ab = b - a;
    double len2 = dot(ab, ab);
    return len2 > 0 ? clamp01(dot(p - a, ab) / len2) : 0.0;
}
// A capsule whose radius goes from ra at a to rb at b.
inline double sdCapsule(Vec2 p, Vec2 a, Vec2 b, double ra, double rb) {
    double t = segmentParam(p, a, b);
    Vec2 c = a + (b - a) * t;
    return length(p - c) - (ra + (rb - ra) * t);
}
inline double sdBox(Vec2 p, Vec2 c, double hw, double hh, double radius = 0) {
    double qx = std::abs(p.x - c.x) - hw + radius;
    double qy = std::abs(p.y - c.y) - hh + radius;
    double outside =
        std::sqrt(std::max(qx, 0.0) * std::max(qx, 0.0) + std::max(qy, 0.0) * std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}
double sdPolygon(Vec2 p, const std::vector<Vec2>& v);

}  // namespace forge
