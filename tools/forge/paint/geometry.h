// The forge's basic quantities: colours in DAC units, points and vectors, and the small maths on
// them that every painting uses.
#pragma once

#include <algorithm>
#include <cmath>

namespace forge {

constexpr double kPi = 3.14159265358979323846;

// A colour in DAC units, 0..63 for each component (doubles so that ramps interpolate smoothly).
struct Rgb {
    double r = 0, g = 0, b = 0;
};

struct Vec2 {
    double x = 0, y = 0;
};

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

inline Rgb operator+(Rgb a, Rgb b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline Rgb operator*(Rgb a, double k) {
    return {a.r * k, a.g * k, a.b * k};
}
// Filters a by b: each component scaled by b's share of full intensity.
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
inline double dot3(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 normalize3(Vec3 v) {
    double k = std::sqrt(dot3(v, v));
    return k > 0 ? Vec3{v.x / k, v.y / k, v.z / k} : Vec3{0, 0, 1};
}

inline double clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}
// From a (t = 0) to b (t = 1).
inline Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
// 0 below a, 1 above b, a smooth S between.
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

}  // namespace forge
