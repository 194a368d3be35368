// Shading of curved and bevelled surfaces under the forge's one light (upper left, in front of
// the picture): normals, diffuse and specular terms, colour ramps, and two chrome looks.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "paint/distance.h"
#include "paint/geometry.h"

namespace forge {

// Light from the upper left, in front of the picture (y points down, z toward the viewer).
inline Vec3 lightDirection() {
    return normalize3({-0.55, -0.65, 0.6});
}
inline double diffuse(Vec3 n) {
    return std::max(0.0, dot3(n, lightDirection()));
}
inline double specular(Vec3 n, double power) {
    Vec3 l = lightDirection();
    Vec3 h = normalize3({l.x, l.y, l.z + 1.0});
    return std::pow(std::max(0.0, dot3(n, h)), power);
}
// The normal of a sphere of radius r at p (the rim where p leaves it is edge-on).
inline Vec3 sphereNormal(Vec2 p, Vec2 c, double r) {
    double x = (p.x - c.x) / r, y = (p.y - c.y) / r;
    double z2 = 1.0 - x * x - y * y;
    return normalize3({x, y, z2 > 0 ? std::sqrt(z2) : 0.0});
}
// The normal of a round tube along a-b whose radius goes from ra to rb.
inline Vec3 tubeNormal(Vec2 p, Vec2 a, Vec2 b, double ra, double rb) {
    double t = segmentParam(p, a, b);
    Vec2 c = a + (b - a) * t;
    double r = ra + (rb - ra) * t;
    return sphereNormal(p, c, r);
}
// The normal of a bevelled plate: flat inside, tilted outward within `width` of the edge. `sdf`
// is the shape's distance function, sampled around p for its gradient.
template <class Sdf>
Vec3 bevelNormal(const Sdf& sdf, Vec2 p, double width) {
    double d = sdf(p);
    double gx = sdf(Vec2{p.x + 0.5, p.y}) - sdf(Vec2{p.x - 0.5, p.y});
    double gy = sdf(Vec2{p.x, p.y + 0.5}) - sdf(Vec2{p.x, p.y - 0.5});
    double g = std::sqrt(gx * gx + gy * gy);
    double tilt = clamp01(1.0 + d / width);  // 1 at the edge, 0 once `width` inside
    if (g <= 0 || tilt <= 0) {
        return {0, 0, 1};
    }
    tilt = tilt * 0.85;
    return normalize3({gx / g * tilt, gy / g * tilt, std::sqrt(1.0 - tilt * tilt)});
}
// A chrome look: the reflected sky above a bright horizon, dark ground below it. With `soft`,
// the horizon is a blend over that much of the reflected ray's rise instead of a hard line (for
// round shapes such as rings, where a hard horizon reads as a seam).
Rgb chrome(Vec3 n, Rgb sky, Rgb horizon, Rgb ground, double soft = 0);

// The chrome of the logo and the main font, in shades 0..1 of a ramp. chromeEnvironment is the
// brightness of polished chrome at height u (0 the top of the letter, 1 its foot): a bright sky
// fading toward the horizon, a sharp dark horizon just below the middle, then the ground
// brightening again toward the foot.
double chromeEnvironment(double u);
// The shade of bevelled chrome at a pixel: `depth` is how far inside the edge it lies and
// `bevel` the bevel's width (both in pixels), `outward` the direction away from the nearest edge,
// u the height within the letter (0 top, 1 foot). Light from the upper left.
double chromeShade(double depth, double bevel, Vec2 outward, double u);

// A gradient through evenly spaced colour stops.
struct Ramp {
    std::vector<Rgb> stops;
    Rgb at(double t) const;
};
// A surface lit by the light above: `ramp` from its dark end (in shadow) to its light end, plus
// a white highlight.
inline Rgb lit(const Ramp& ramp, Vec3 n, double ambient = 0.18, double shine = 0.5,
               double power = 24) {
    double t = ambient + (1 - ambient) * diffuse(n);
    Rgb c = ramp.at(t);
    double s = specular(n, power) * shine;
    return mix(c, Rgb{63, 63, 63}, clamp01(s));
}

}  // namespace forge
