// N.dat: the show cuts two pieces from it. The right half (columns 160..319) is a door panel
// with a big bevelled chrome N; the upper-left piece (columns 0..158, rows 0..99) is an acid
// smiley in a chrome ring, round on the 4:3 screen (1.2 times as wide as high in pixels, since
// the screen's pixels are that much taller than wide). Everything else is colour 1, the background
// the pieces move on; colour 0 is black.
#include <algorithm>
#include <cmath>

#include "art/scene_parts.h"
#include "forge.h"
#include "paint/paint.h"

namespace forge::scene {

namespace {

const Rgb kBackground{5, 6, 20};
const Rgb kSky{30, 40, 63}, kHorizon{63, 63, 63}, kGround{26, 14, 30};

Rgb chromeAt(Vec3 n) {
    return chrome(n, kSky, kHorizon, kGround);
}

void doorPanel(Canvas& canvas) {
    const Vec2 c{240, 100};
    auto panel = [=](Vec2 p) { return sdBox(p, c, 74, 94, 10); };
    // Shadow, frame, plate.
    canvas.shape(
        160, 0, 319, 199,
        [=](Vec2 p) {
            return panel(p - Vec2{3, 4}) + 1;
        },
        [](Vec2) {
            return Rgb{1, 1, 6};
        },
        0.6);
    canvas.shape(160, 0, 319, 199, panel,
                 [=](Vec2 p) { return chromeAt(bevelNormal(panel, p, 7)); });
    auto plate = [=](Vec2 p) { return sdBox(p, c, 66, 86, 6); };
    canvas.shape(160, 0, 319, 199, plate, [=](Vec2 p) {
        double t = (p.y - 14) / 172.0;
        Rgb base = mix(Rgb{16, 6, 30}, Rgb{4, 2, 12}, t);
        // A sheen across the plate from the upper left.
        double sheen = std::exp(-std::pow((p.x - 200 + (p.y - 20) * 0.4) / 30.0, 2)) * 0.5;
        base = mix(base, Rgb{30, 18, 48}, sheen);
        // Inner edge: a dark groove below and right, a light lip above and left.
        double d = plate(p);
        double edge = smoothstep(-3, 0, d);
        return mix(base, Rgb{2, 1, 6}, edge * 0.8);
    });
    // The N.
    const std::vector<Vec2> letter = {{188, 168}, {188, 32},  {214, 32},  {266, 124}, {266, 32},
                                      {292, 32},  {292, 168}, {266, 168}, {214, 76},  {214, 168}};
    auto n = [letter](Vec2 p) { return sdPolygon(p, letter); };
    canvas.shape(
        180, 24, 304, 180,
        [=](Vec2 p) {
            return n(p - Vec2{5, 6});
        },
        [](Vec2) {
            return Rgb{0, 0, 2};
        },
        0.7);
    canvas.shape(180, 24, 300, 176, n, [=](Vec2 p) {
        Vec3 normal = bevelNormal(n, p, 6);
        Rgb c = chromeAt(normal);
        if (normal.z > 0.999) {
            // The face of the letter: polished gold with a soft vertical gradient.
            double t = (p.y - 32) / 136.0;
            c = mix(Rgb{63, 56, 26}, Rgb{40, 20, 4}, t);
            c = mix(c, Rgb{63, 63, 50}, std::exp(-std::pow((t - 0.28) / 0.06, 2)) * 0.6);
        }
        return c;
    });
}

// The smiley, drawn in a round frame of 150 x 150 units centred on (75, 75), which lands on the
// piece as an ellipse 1.2 times as wide as high: the ring 110 x 92 pixels around the piece's
// middle. Nothing may spill out of the piece (columns 0..158, rows 0..99).
void smiley(Canvas& canvas) {
    constexpr double kUnitsPerRow = 140.0 / 92.0;
    constexpr double sx = kUnitsPerRow / 1.2, sy = kUnitsPerRow;
    auto view = [](Vec2 p) { return Vec2{75 + (p.x - 79.5) * sx, 75 + (p.y - 49) * sy}; };
    auto inPiece = [](Vec2 p, double d) { return std::max({d, p.y - 100.0, p.x - 159.0}); };
    // Distances in view units are turned back into picture pixels for the coverage (the mean of
    // the two axes' scales).
    constexpr double toPixels = 2.0 / (sx + sy);
    const Vec2 c{75, 75};
    auto ring = [=](Vec2 p) { return inPiece(p, sdCircle(view(p), c, 70) * toPixels); };
    canvas.shape(
        0, 0, 158, 99,
        [=](Vec2 p) {
            return inPiece(p, sdCircle(view(p), c + Vec2{4, 5}, 70) * toPixels);
        },
        [](Vec2) {
            return Rgb{1, 1, 6};
        },
        0.6);
    canvas.shape(0, 0, 158, 99, ring, [=](Vec2 p) {
        Vec2 q = view(p) - c;
        double r = length(q);
        double across = clamp01((r - 58) / 12) * 2 - 1;
        Vec2 radial = r > 0 ? q * (1 / r) : Vec2{0, 0};
        double z = std::sqrt(std::max(0.0, 1 - across * across));
        return chrome(normalize3({radial.x * across, radial.y * across, z}), kSky, kHorizon,
                      kGround, 0.35);
    });
    const Ramp yellow{{{24, 10, 0}, {52, 34, 0}, {63, 54, 4}, {63, 63, 30}}};
    canvas.shape(
        0, 0, 158, 99, [=](Vec2 p) { return sdCircle(view(p), c, 59) * toPixels; },
        [=](Vec2 p) { return lit(yellow, sphereNormal(view(p), c, 60), 0.2, 0.6, 20); });
    // Eyes and the smile, in near-black.
    const Rgb ink{4, 2, 2};
    for (double ex : {-20.0, 20.0}) {
        Vec2 e = c + Vec2{ex, -16};
        canvas.shape(
            0, 0, 158, 99, [=](Vec2 p) { return sdEllipse(view(p), e, 7, 12) * toPixels; },
            [=](Vec2) { return ink; });
    }
    canvas.shape(
        0, 0, 158, 99,
        [=](Vec2 p) {
            Vec2 q = view(p) - (c + Vec2{0, -6});
            double arc = std::abs(length(q) - 36) - 3.5;
            // Only the lower part of the circle, with round ends.
            double cut = -q.y + 36 * std::sin(0.45);
            Vec2 endL = Vec2{-36 * std::cos(0.45), 36 * std::sin(0.45)};
            Vec2 endR = Vec2{36 * std::cos(0.45), 36 * std::sin(0.45)};
            double ends = std::min(length(q - endL), length(q - endR)) - 3.5;
            return std::min(std::max(arc, cut), ends) * toPixels;
        },
        [=](Vec2) { return ink; });
}

}  // namespace

void forgeN(ForgeSet& set) {
    Canvas canvas;
    canvas.fill([](Vec2) { return kBackground; });
    doorPanel(canvas);
    smiley(canvas);
    Palette palette{};
    storeColours(palette, 1, {kBackground});
    ColourCounts counts;
    counts.add(canvas, [&](int x, int y) { return canvas.covered(x, y) > 0; });
    storeColours(palette, 2, medianCut(counts, 254));
    Picture picture;
    picture.palette = palette;
    reduce(canvas, palette, 1, 255, 2.0, picture);
    // Whatever no shape touched is exactly the background.
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (canvas.covered(x, y) <= 0) {
                picture.at(x, y) = 1;
            }
        }
    }
    set.add("N.dat", encodePcx(picture));
}

}  // namespace forge::scene
