// Shading; see shading.h.
#include "paint/shading.h"

namespace forge {

Rgb chrome(Vec3 n, Rgb sky, Rgb horizon, Rgb ground, double soft) {
    // Reflect the view ray (0, 0, -1) about the normal; its upward part picks the environment.
    double up = -(2 * n.z * n.y);
    const Rgb above = mix(horizon, sky, std::pow(clamp01(up), 0.6));
    const Rgb below = mix(ground * 1.3, ground * 0.45, std::pow(clamp01(-up), 0.5));
    Rgb c = up >= 0 ? above : below;
    if (soft > 0) {
        c = mix(below, above, smoothstep(-soft, soft, up));
    }
    double s = specular(n, 40);
    return mix(c, Rgb{63, 63, 63}, clamp01(s * 0.9));
}

double chromeEnvironment(double u) {
    if (u < 0.48) {
        return 1.0 - 0.4 * smoothstep(0.0, 0.48, u);
    }
    if (u < 0.54) {
        return 0.6 - 0.52 * smoothstep(0.48, 0.54, u);
    }
    return 0.08 + 0.77 * smoothstep(0.54, 1.02, u);
}

double chromeShade(double depth, double bevel, Vec2 outward, double u) {
    // Light from the upper left.
    constexpr double lx = -0.55, ly = -0.65, lz = 0.52;
    double nx = 0, ny = 0, nz = 1;
    if (depth < bevel) {
        const double tilt = 1.1;
        nx = outward.x * tilt;
        ny = outward.y * tilt;
        const double len = std::sqrt(nx * nx + ny * ny + 1);
        nx /= len;
        ny /= len;
        nz = 1 / len;
    }
    // The reflected view ray picks the environment: tilted facets see higher or lower.
    const double env = chromeEnvironment(u + ny * 0.45);
    const double diffuse = std::max(0.0, nx * lx + ny * ly + nz * lz);
    // Highlight: the reflection of the light source.
    const double rx = 2 * nz * nx, ry = 2 * nz * ny, rz = 2 * nz * nz - 1;
    const double highlight = std::pow(std::max(0.0, rx * lx + ry * ly + rz * lz), 24);
    return clamp01(env * 0.68 + diffuse * 0.32 + highlight * 0.5);
}

Rgb Ramp::at(double t) const {
    if (stops.size() == 1) {
        return stops[0];
    }
    double f = clamp01(t) * double(stops.size() - 1);
    size_t i = std::min(stops.size() - 2, size_t(f));
    return mix(stops[i], stops[i + 1], f - double(i));
}

}  // namespace forge
