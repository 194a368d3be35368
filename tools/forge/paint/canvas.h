// The scene pictures are painted in full colour on a Canvas (DAC units, 0..63 per component) with
// shapes given by signed distances, so that every edge is anti-aliased by its exact coverage and
// curved surfaces get normals for shading. A finished canvas is reduced to 256 colours: either to
// a palette made for it (median cut over the colours it uses) or to a given one, with ordered 4x4
// dithering so that gradients show no bands.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "forge.h"
#include "paint/draw.h"

namespace forge::scene {

constexpr double kPi = 3.14159265358979323846;

inline Rgb operator+(Rgb a, Rgb b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline Rgb operator*(Rgb a, double k) {
    return {a.r * k, a.g * k, a.b * k};
}
inline Rgb operator*(Rgb a, Rgb b) {
    return {a.r * b.r / 63.0, a.g * b.g / 63.0, a.b * b.b / 63.0};
}
inline Vec2 operator+(Vec2 a, Vec2 b) {
    return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(Vec2 a, Vec2 b) {
    return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator*(Vec2 a, double k) {
    return {a.x * k, a.y * k};
}
inline double dot(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}
inline double length(Vec2 a) {
    return std::sqrt(dot(a, a));
}
inline double clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}
inline Rgb blend(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
// The 4x4 ordered-dither threshold of a pixel, in (0, 1).
inline double ditherThreshold(int x, int y) {
    static constexpr int kBayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    return (kBayer[(y & 3) * 4 + (x & 3)] + 0.5) / 16.0;
}
inline double smoothstep(double a, double b, double v) {
    double t = clamp01((v - a) / (b - a));
    return t * t * (3 - 2 * t);
}
// The unit vector at `degrees` from straight down, turning toward +x (screen right).
inline Vec2 direction(double degrees) {
    double a = degrees * kPi / 180.0;
    return {std::sin(a), std::cos(a)};
}
inline Vec2 rotate(Vec2 p, Vec2 centre, double degrees) {
    double a = degrees * kPi / 180.0;
    double c = std::cos(a), s = std::sin(a);
    Vec2 d = p - centre;
    return {centre.x + d.x * c - d.y * s, centre.y + d.x * s + d.y * c};
}

// ---- Signed distances (pixels, negative inside) ----------------------------------------------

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

// ---- Shading -------------------------------------------------------------------------------

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
inline double dot3(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 normalize3(Vec3 v) {
    double k = std::sqrt(dot3(v, v));
    return k > 0 ? Vec3{v.x / k, v.y / k, v.z / k} : Vec3{0, 0, 1};
}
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
    return blend(c, Rgb{63, 63, 63}, clamp01(s));
}

// Smooth value noise in 0..1 (seeded lattice, bicubic fade), and a sum of octaves.
double valueNoise(double x, double y, uint32_t seed);
double fractalNoise(double x, double y, uint32_t seed, int octaves);

// ---- The canvas ----------------------------------------------------------------------------

class Canvas {
  public:
    Canvas() : pixels_(size_t(kWidth) * kHeight), covered_(size_t(kWidth) * kHeight, 0.0f) {}
    Rgb& at(int x, int y) { return pixels_[size_t(y) * kWidth + size_t(x)]; }
    const Rgb& at(int x, int y) const { return pixels_[size_t(y) * kWidth + size_t(x)]; }
    // How much of the pixel shapes have covered so far (0..1).
    float covered(int x, int y) const { return covered_[size_t(y) * kWidth + size_t(x)]; }

    // Paints every pixel by colour(x, y) (pixel centres), leaving `covered` alone.
    template <class Colour>
    void fill(const Colour& colour) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                at(x, y) = colour(Vec2{x + 0.5, y + 0.5});
            }
        }
    }

    // Shapes are drawn in their own coordinates, which land on the picture at
    // p * scale + offset: a whole drawing can be made smaller or moved without touching it.
    // The identity by default.
    void view(double scale, Vec2 offset) {
        scale_ = scale;
        offset_ = offset;
    }

    // Paints a shape: `sdf` is its signed distance, `colour` its colour at a point, both called
    // with pixel centres (in the shape's coordinates) inside the box x0..x1, y0..y1 (inclusive,
    // clipped to the picture). A pixel's coverage is 0.5 - distance in pixels, clamped, times
    // `opacity`.
    template <class Sdf, class Colour>
    void shape(double x0, double y0, double x1, double y1, const Sdf& sdf, const Colour& colour,
               double opacity = 1.0) {
        x0 = x0 * scale_ + offset_.x, x1 = x1 * scale_ + offset_.x;
        y0 = y0 * scale_ + offset_.y, y1 = y1 * scale_ + offset_.y;
        int ix0 = std::max(0, int(std::floor(x0)) - 1), iy0 = std::max(0, int(std::floor(y0)) - 1);
        int ix1 = std::min(kWidth - 1, int(std::ceil(x1)) + 1);
        int iy1 = std::min(kHeight - 1, int(std::ceil(y1)) + 1);
        for (int y = iy0; y <= iy1; ++y) {
            for (int x = ix0; x <= ix1; ++x) {
                Vec2 p{(x + 0.5 - offset_.x) / scale_, (y + 0.5 - offset_.y) / scale_};
                double c = clamp01(0.5 - sdf(p) * scale_) * opacity;
                if (c <= 0) {
                    continue;
                }
                Rgb& px = at(x, y);
                px = blend(px, colour(p), c);
                float& cov = covered_[size_t(y) * kWidth + size_t(x)];
                cov = std::max(cov, float(c));
            }
        }
    }

  private:
    std::vector<Rgb> pixels_;
    std::vector<float> covered_;
    double scale_ = 1.0;
    Vec2 offset_{0, 0};
};

// ---- Reduction to 256 colours ----------------------------------------------------------------

// Counts of the colours a canvas uses, at the DAC's 6-bit precision.
class ColourCounts {
  public:
    ColourCounts() : counts_(64 * 64 * 64, 0) {}
    // Adds the canvas's pixels (only those for which keep(x, y) is true, when given).
    void add(const Canvas& canvas);
    template <class Keep>
    void add(const Canvas& canvas, const Keep& keep) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (keep(x, y)) {
                    addColour(canvas.at(x, y));
                }
            }
        }
    }
    void addColour(Rgb c, uint32_t weight = 1);
    const std::vector<uint32_t>& counts() const { return counts_; }

  private:
    std::vector<uint32_t> counts_;
};

// Median cut: at most `count` colours that represent the counted ones, darkest first.
std::vector<Rgb> medianCut(const ColourCounts& counts, int count);
// Stores colours into palette entries first, first+1, ... (clamped to 0..63).
void storeColours(Palette& palette, int first, const std::vector<Rgb>& colours);

// Reduces the canvas to indices first..last of the palette: each pixel takes the nearest entry
// after an ordered-dither offset of +-dither/2 DAC units.
void reduce(const Canvas& canvas, const Palette& palette, int first, int last, double dither,
            Picture& picture);

}  // namespace forge::scene
