// The logo picture "blogo.dat" ("BLORAN MOTT" in bevelled chrome over a night horizon, mirrored
// in the floor) and the four huge chrome letters shown in its palette.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "art/main_art.h"

namespace forge {

namespace {

constexpr char kLogoText[] = "BLORAN MOTT";
constexpr int kHorizon = 124;

// What a pixel of rendered lettering is made of, and its shade.
struct Material {
    enum Kind : uint8_t { None, Chrome, Gold } kind = None;
    double shade = 0;
};

// The nearest glyph's signed distance (pixels) and outward direction at a pixel centre.
struct Field {
    double distance = 1e9;
    Vec2 outward;
};

Field nearest(const std::vector<PlacedGlyph>& glyphs, double px, double py) {
    Field f;
    for (const PlacedGlyph& g : glyphs) {
        int x0, y0, x1, y1;
        g.bounds(8, &x0, &y0, &x1, &y1);
        if (px < x0 || px > x1 || py < y0 || py > y1) {
            continue;
        }
        const double d = g.distance(px, py);
        if (d < f.distance) {
            f.distance = d;
            f.outward = g.gradient(px, py);
        }
    }
    return f;
}

// The nearest glyph's signed distance alone (pixels), where no direction is needed.
double nearestDistance(const std::vector<PlacedGlyph>& glyphs, double px, double py) {
    double best = 1e9;
    for (const PlacedGlyph& g : glyphs) {
        int x0, y0, x1, y1;
        g.bounds(8, &x0, &y0, &x1, &y1);
        if (px >= x0 && px <= x1 && py >= y0 && py <= y1) {
            best = std::min(best, g.distance(px, py));
        }
    }
    return best;
}

// Renders chrome lettering with a gold rim into `picture` and returns what each pixel became.
// inkTop/inkHeight place the chrome's environment; bevel and rim are in pixels. A pixel is
// chrome where the letter covers most of it (never dithered against the rim, which would dot
// the line between them), else gold where the rim covers it, its outer edge shaded into the
// gold's dark end by coverage.
// With `extrude`, the letters stand out as solid blocks that deep (pixels, toward the lower
// right, away from the light), their sides in dark gold.
std::vector<Material> renderLettering(Picture& picture, const std::vector<PlacedGlyph>& glyphs,
                                      double inkTop, double inkHeight, double bevel, double rim,
                                      int extrude = 0) {
    std::vector<Material> out(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const Field f = nearest(glyphs, px, py);
            Material& m = out[size_t(y) * kWidth + size_t(x)];
            if (f.distance < 0) {
                const double u = (py - inkTop) / inkHeight;
                m = {Material::Chrome, chromeShade(-f.distance, bevel, f.outward, u)};
                picture.at(x, y) = rampIndex(kLogoChrome, kLogoChromeCount, m.shade, x, y);
                continue;
            }
            const double rimCover = clamp01(rim + 0.5 - f.distance);
            if (rimCover > 0) {
                // The rim: a rounded gold band, lit from the upper left.
                const double across = clamp01(f.distance / rim);
                const double facing = -(f.outward.x * 0.6 + f.outward.y * 0.8);
                const double t = clamp01(0.45 + 0.4 * facing * (1 - across) + 0.25 * (1 - across) -
                                         0.35 * across);
                m = {Material::Gold, t};
                picture.at(x, y) = rampIndex(kLogoGold, kLogoGoldCount, t * rimCover, x, y);
                continue;
            }
            // The extruded side: the first step back along the extrusion that meets the rim,
            // darker the deeper it lies.
            for (int k = 1; k <= extrude; ++k) {
                if (nearest(glyphs, px - 0.6 * k, py - 0.8 * k).distance <= rim) {
                    const double t = 0.34 - 0.22 * double(k) / extrude;
                    m = {Material::Gold, t};
                    picture.at(x, y) = rampIndex(kLogoGold, kLogoGoldCount, t, x, y);
                    break;
                }
            }
        }
    }
    return out;
}

// The logo's lettering, designed at four times the picture's size: every pixel is 4 x 4 samples,
// each of which is chrome (shaded as bevelled chrome, with a bright crest where the bevel facing
// the light meets the face), the gold rim, the extruded side (dark gold, toward the lower
// right), or nothing. A pixel then takes the material that covers most of its samples, at the
// mean shade of those samples, scaled toward the ramp's dark end by the share the material
// covers: every outline, the one between chrome and gold included, is anti-aliased by coverage
// into the ramps, with no stairs along the diagonals. The ramps are fine (64 and 32 shades), so
// the letters are not dithered, which would dot their thin lines. Returns what each pixel became,
// for the reflection.
// The measures of the lettering: the ink's top and height, the chrome bevel's width, the gold
// rim's width and how far the side is extruded (pixels).
struct LetteringMeasures {
    double inkTop, inkHeight, bevel, rim, extrude;
};

// Adds one sample of a pixel to the coverage and shade of what it shows: the chrome face (0),
// the gold rim (1) or the extruded side (2).
void sampleLettering(const std::vector<PlacedGlyph>& glyphs, const LetteringMeasures& lm, double px,
                     double py, double cover[3], double shade[3]) {
    const double bevel = lm.bevel, rim = lm.rim, extrude = lm.extrude;
    // The crest's light: bevels whose outward direction faces the upper left.
    const Vec2 toLight{-0.6, -0.8};
    // The direction away from the edge costs four more distances: it is found only where the
    // shading needs it (the bevel, its crest and the rim).
    Field f;
    f.distance = nearestDistance(glyphs, px, py);
    if (f.distance < rim && f.distance > -(bevel + 1.7)) {
        f = nearest(glyphs, px, py);
    }
    if (f.distance < 0) {
        const double depth = -f.distance;
        const double u = (py - lm.inkTop) / lm.inkHeight;
        double t = chromeShade(depth, bevel, f.outward, u);
        const double facing = clamp01(f.outward.x * toLight.x + f.outward.y * toLight.y);
        const double crest = std::exp(-std::pow((depth - bevel) / 0.55, 2));
        t = std::max(t, crest * facing);
        cover[0] += 1;
        shade[0] += t;
        return;
    }
    if (f.distance < rim) {
        // The rim: a rounded gold band, lit from the upper left.
        const double across = f.distance / rim;
        const double facing = -(f.outward.x * 0.6 + f.outward.y * 0.8);
        cover[1] += 1;
        shade[1] +=
            clamp01(0.45 + 0.4 * facing * (1 - across) + 0.25 * (1 - across) - 0.35 * across);
        return;
    }
    // The extruded side: how far back along the extrusion the rim is met.
    // The distance is never more than the true one, so the walk may step by it.
    for (double k = 0.25; k <= extrude;) {
        const double d = nearestDistance(glyphs, px - 0.6 * k, py - 0.8 * k);
        if (d < rim) {
            cover[2] += 1;
            shade[2] += 0.34 - 0.22 * k / extrude;
            break;
        }
        k += std::max(0.25, d - rim);
    }
}

std::vector<Material> renderLogoLettering(Picture& picture, const std::vector<PlacedGlyph>& glyphs,
                                          double inkTop, double inkHeight, double bevel, double rim,
                                          double extrude) {
    constexpr int kSub = 4;
    const LetteringMeasures lm{inkTop, inkHeight, bevel, rim, extrude};
    std::vector<Material> out(size_t(kWidth) * kHeight);
    const int y0 = std::max(0, int(inkTop - rim - 2)),
              y1 = std::min(kHeight, int(inkTop + inkHeight + rim + extrude + 3));
    for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // A sample lies at most 0.71 pixels from the pixel's centre, and the extrusion looks
            // back at most `extrude` pixels: a pixel whose centre is farther than that from the
            // rim holds no lettering at all.
            if (nearestDistance(glyphs, x + 0.5, y + 0.5) > rim + extrude + 0.75) {
                continue;
            }
            double cover[3] = {0, 0, 0}, shade[3] = {0, 0, 0};  // chrome, rim, side
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    sampleLettering(glyphs, lm, x + (sx + 0.5) / kSub, y + (sy + 0.5) / kSub, cover,
                                    shade);
                }
            }
            const int m = int(std::max_element(cover, cover + 3) - cover);
            const double total = cover[0] + cover[1] + cover[2];
            const double present = total / (kSub * kSub);  // of the pixel
            // A pixel the lettering barely touches keeps the background.
            if (present < 1.5 / (kSub * kSub)) {
                continue;
            }
            const double share = cover[m] / total;  // of what the lettering covers
            const double t = shade[m] / cover[m] * share;
            out[size_t(y) * kWidth + size_t(x)] = {m == 0 ? Material::Chrome : Material::Gold, t};
            // The outer edge (gold or side over the background) fades into the gold's dark end by
            // how much of the pixel the lettering covers.
            const double shown = m == 0 ? t : t * present;
            picture.at(x, y) = m == 0 ? rampIndexFlat(kLogoChrome, kLogoChromeCount, shown)
                                      : rampIndexFlat(kLogoGold, kLogoGoldCount, shown);
        }
    }
    return out;
}

// A four-pointed glint: a bright core with thin rays, where light catches the chrome.
void drawGlint(Picture& picture, double cx, double cy, double radius) {
    for (int y = int(cy - radius); y <= int(cy + radius); ++y) {
        for (int x = int(cx - radius); x <= int(cx + radius); ++x) {
            if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) {
                continue;
            }
            const double dx = std::fabs(x + 0.5 - cx), dy = std::fabs(y + 0.5 - cy);
            const double thin = 6.0 / radius + 0.35;
            const double rayH = std::exp(-dy * thin) * std::pow(clamp01(1 - dx / radius), 1.5);
            const double rayV = std::exp(-dx * thin) * std::pow(clamp01(1 - dy / radius), 1.5);
            const double core = std::exp(-(dx * dx + dy * dy) / (radius * 0.9 + 1.0));
            const double v = std::max({rayH, rayV, core});
            if (v > 0.3) {
                picture.at(x, y) = rampIndex(kLogoStar, kLogoStarCount, 0.55 + 0.45 * v, x, y);
            }
        }
    }
}

// Puts a glint on the outline of a glyph: the first edge point met walking from the top-left
// corner of its box toward its centre, at `scale` times the ink height.
void glintOnEdge(Picture& picture, const PlacedGlyph& g, double scale) {
    int x0, y0, x1, y1;
    g.bounds(0, &x0, &y0, &x1, &y1);
    const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0;
    for (double t = 0; t < 1; t += 0.005) {
        const double px = x0 + (cx - x0) * t, py = y0 + (cy - y0) * t;
        if (g.distance(px, py) < 0) {
            drawGlint(picture, px + 1.5, py + 1.5, (y1 - y0) * scale);
            return;
        }
    }
}

void drawStars(Picture& picture, int top, int bottom, int count, uint32_t seed) {
    Rng rng(seed);
    for (int i = 0; i < count; ++i) {
        const int x = rng.below(kWidth), y = top + rng.below(std::max(1, bottom - top));
        const double bright = rng.range(0.25, 1.0);
        picture.at(x, y) = rampIndexFlat(kLogoStar, kLogoStarCount, bright);
        if (bright > 0.85 && x > 1 && x < kWidth - 2 && y > top + 1 && y < bottom - 2) {
            const uint8_t arm = rampIndexFlat(kLogoStar, kLogoStarCount, bright * 0.45);
            picture.at(x - 1, y) = arm;
            picture.at(x + 1, y) = arm;
            picture.at(x, y - 1) = arm;
            picture.at(x, y + 1) = arm;
        }
    }
}

}  // namespace

Palette logoPalette() {
    Palette p{};
    setColour(p, 0, {0, 0, 0});
    setRamp(p, kLogoChrome, kLogoChromeCount,
            {{1, 1, 6}, {5, 7, 20}, {16, 22, 40}, {34, 42, 58}, {52, 58, 63}, {63, 63, 63}});
    setRamp(p, kLogoSky, kLogoSkyCount, {{0, 0, 3}, {3, 1, 12}, {12, 3, 24}, {28, 8, 34}});
    setRamp(p, kLogoFloor, kLogoFloorCount,
            {{0, 0, 2}, {2, 3, 12}, {7, 8, 26}, {26, 6, 38}, {52, 14, 54}, {63, 44, 63}});
    setRamp(p, kLogoReflect, kLogoReflectCount, {{1, 2, 8}, {8, 12, 28}, {24, 32, 50}});
    setRamp(p, kLogoGold, kLogoGoldCount,
            {{6, 2, 0}, {28, 14, 2}, {50, 36, 8}, {62, 54, 28}, {63, 62, 48}});
    setRamp(p, kLogoGlow, kLogoGlowCount,
            {{4, 0, 8}, {26, 2, 32}, {50, 8, 50}, {62, 34, 60}, {63, 56, 63}});
    setRamp(p, kLogoStar, kLogoStarCount, {{8, 8, 14}, {36, 38, 48}, {63, 63, 63}});
    return p;
}

Picture logoPicture() {
    Picture picture;
    picture.palette = logoPalette();

    // The night sky down to the horizon, and the floor below it.
    verticalGradient(picture, 0, 0, kWidth, kHorizon, kLogoSky, kLogoSkyCount, 0.0, 1.0);
    drawStars(picture, 0, kHorizon - 10, 90, 1994);
    // The floor: dark blue, lighter toward the horizon's haze, with a perspective grid of neon
    // lines drawn into the same ramp (so their edges blend), fading toward the horizon.
    Coverage grid;
    for (int k = 1; k < 12; ++k) {
        const double y = kHorizon + 76.0 * (k * k) / 121.0;
        fillRect(grid, 0, y - 0.3 - 0.05 * k, kWidth, y + 0.3 + 0.05 * k);
    }
    for (int k = -14; k <= 14; ++k) {
        strokeLine(grid, {160.0 + k * 4.0, double(kHorizon)}, {160.0 + k * 56.0, 200.0 + 20},
                   0.5 + 0.6 * std::abs(k) / 14.0);
    }
    for (int y = kHorizon; y < kHeight; ++y) {
        const double near = double(y - kHorizon) / double(kHeight - kHorizon);
        for (int x = 0; x < kWidth; ++x) {
            const double floor = 0.3 - 0.22 * near;
            const double line = 0.55 + 0.4 * near;
            const double c = grid.at(x, y) * (0.45 + 0.55 * near);
            picture.at(x, y) =
                rampIndex(kLogoFloor, kLogoFloorCount, floor + (line - floor) * c, x, y);
        }
    }
    // A glow line along the horizon.
    for (int x = 0; x < kWidth; ++x) {
        const double centre = 1.0 - std::fabs(x - 160.0) / 200.0;
        picture.at(x, kHorizon) = rampIndex(kLogoGlow, kLogoGlowCount, 0.5 + 0.45 * centre, x, 0);
        picture.at(x, kHorizon - 1) = rampIndex(kLogoGlow, kLogoGlowCount, 0.3 * centre, x, 1);
    }

    // The letters, as wide as the screen allows.
    const double weight = 0.13, gapEm = 0.1;
    double unitWidth = 0;
    layoutText(kLogoText, 0, 0, 1.0, weight, gapEm, &unitWidth);
    const double size = 296.0 / unitWidth;
    const double inkHeight = (1 + 2 * weight) * size;
    const double top = kHorizon - 8 - inkHeight;
    double width = 0;
    const auto glyphs =
        layoutText(kLogoText, 160.0 - 148.0, top, size, weight, gapEm * size, &width);
    const std::vector<Material> lettering =
        renderLogoLettering(picture, glyphs, top, inkHeight, size * 0.09, 2.0, 4);
    glintOnEdge(picture, glyphs.front(), 0.12);
    glintOnEdge(picture, glyphs[6], 0.1);

    // The mirror image in the floor: the foot of the letters just below the horizon, squashed
    // by the perspective, rippling gently, darker and fading with distance.
    const double inkBottom = top + inkHeight;
    for (int y = kHorizon + 1; y < kHeight; ++y) {
        const double below = y - kHorizon;
        const int sy = int(std::floor(inkBottom - 0.5 - (below - 1) * 1.15));
        const double fade = 1.0 - below / (inkHeight * 0.85);
        if (sy < 0 || fade <= 0) {
            break;
        }
        const double ripple = std::sin(below * 0.7) * (0.3 + below * 0.025);
        for (int x = 0; x < kWidth; ++x) {
            const int sx = std::clamp(int(std::lround(x + ripple)), 0, kWidth - 1);
            const Material& m = lettering[size_t(sy) * kWidth + size_t(sx)];
            if (m.kind == Material::None) {
                continue;
            }
            const double t = m.kind == Material::Chrome ? m.shade : m.shade * 0.5;
            picture.at(x, y) =
                rampIndex(kLogoReflect, kLogoReflectCount, 0.08 + t * fade * 0.85, x, y);
        }
    }
    return picture;
}

Picture letterPicture(char letter) {
    Picture picture;
    picture.palette = logoPalette();

    // A sunburst of neon rays behind the letter, fading into the night at the corners.
    const double cx = 160, cy = 100;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double dx = x + 0.5 - cx, dy = (y + 0.5 - cy) * 1.2;
            const double r = std::hypot(dx, dy);
            const double a = std::atan2(dy, dx);
            const double ray = std::pow(0.5 + 0.5 * std::cos(a * 12 + 0.4), 3);
            const double falloff = clamp01(1.0 - r / 260.0);
            const double glow = falloff * falloff * (0.3 + 0.7 * ray);
            picture.at(x, y) = rampIndex(kLogoGlow, kLogoGlowCount, 0.03 + glow * 0.8, x, y);
        }
    }

    PlacedGlyph g;
    glyphShape(letter, &g.shape);
    g.halfWidth = letter == 'I' ? 0.2 : 0.14;
    const double inkHeight = 182.0;
    g.size = inkHeight / (1 + 2 * g.halfWidth);
    g.stretch = letter == 'I' ? 1.5 : 1.45;
    const double inkWidth = (g.shape.width + 2 * g.halfWidth) * g.size * g.stretch;
    g.x = 160.0 - inkWidth / 2;
    g.y = 100.0 - inkHeight / 2;

    // A soft drop shadow to the lower right.
    PlacedGlyph shadow = g;
    shadow.x += 7;
    shadow.y += 6;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double d = shadow.distance(x + 0.5, y + 0.5);
            if (d < 4 && clamp01((4 - d) / 8) > ditherThreshold(x, y) * 0.6) {
                picture.at(x, y) = rampIndex(kLogoSky, kLogoSkyCount, 0.02, x, y);
            }
        }
    }
    renderLettering(picture, {g}, g.y, inkHeight, g.size * 0.075, 4.0);
    // A glint on the upper left of the letter, where the light comes from.
    glintOnEdge(picture, g, 0.22);
    (void)kPi;
    return picture;
}

}  // namespace forge
