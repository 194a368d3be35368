// sormi.dat: the picture that introduces the logo. A hand in a dark suit sleeve comes in from the
// left and points across a starfield with a faint nebula. Entry 255 of its palette is black and
// unused, like the entry the show clears before loading it.
#include <cmath>

#include "art/scene_parts.h"
#include "forge.h"
#include "paint/paint.h"

namespace forge::scene {

namespace {

const Ramp kSkin{{{14, 6, 4}, {34, 18, 12}, {52, 34, 24}, {61, 47, 37}, {63, 58, 52}}};
const Ramp kSleeve{{{1, 1, 5}, {5, 6, 18}, {12, 14, 34}, {26, 30, 50}}};
const Ramp kCuff{{{16, 18, 26}, {40, 42, 50}, {58, 60, 63}, {63, 63, 63}}};
const Ramp kGold{{{12, 6, 0}, {40, 26, 4}, {60, 48, 14}, {63, 62, 44}}};

void space(Canvas& canvas) {
    canvas.fill([](Vec2 p) {
        Rgb c = mix(Rgb{0, 0, 3}, Rgb{3, 1, 9}, p.y / kHeight);
        double n = fractalNoise(p.x / 70.0, p.y / 55.0, 7, 5);
        double cloud = smoothstep(0.45, 0.85, n) * (0.4 + 0.6 * smoothstep(60, 300, p.x));
        double tint = fractalNoise(p.x / 90.0 + 3, p.y / 90.0, 11, 3);
        Rgb nebula = mix(Rgb{22, 4, 34}, Rgb{4, 18, 40}, tint);
        return mix(c, nebula, cloud * 0.75);
    });
    Rng rng(1994);
    for (int i = 0; i < 420; ++i) {
        double x = rng.range(0, kWidth), y = rng.range(0, kHeight);
        double b = std::pow(rng.uniform(), 3.0);
        int tintPick = rng.below(4);
        Rgb tint = tintPick == 0   ? Rgb{48, 54, 63}
                   : tintPick == 1 ? Rgb{63, 58, 44}
                                   : Rgb{60, 60, 63};
        bool flare = b > 0.75;
        double radius = 0.7 + b * 1.6;
        int reach = flare ? 14 : 3;
        for (int py = int(y) - reach; py <= int(y) + reach; ++py) {
            for (int px = int(x) - reach; px <= int(x) + reach; ++px) {
                if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) {
                    continue;
                }
                double dx = px + 0.5 - x, dy = py + 0.5 - y;
                double glow = std::exp(-(dx * dx + dy * dy) / (radius * radius)) * (0.3 + b);
                if (flare) {
                    glow += 0.45 * b * std::exp(-dy * dy / 0.3) * std::exp(-std::abs(dx) / 4.0);
                    glow += 0.45 * b * std::exp(-dx * dx / 0.3) * std::exp(-std::abs(dy) / 4.0);
                }
                Rgb& c = canvas.at(px, py);
                c = mix(c, tint, clamp01(glow));
            }
        }
    }
}

void tube(Canvas& canvas, Vec2 a, Vec2 b, double ra, double rb, const Ramp& ramp,
          double shine = 0.35) {
    double r = std::max(ra, rb) + 2;
    canvas.shape(
        std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::max(a.x, b.x) + r,
        std::max(a.y, b.y) + r, [=](Vec2 p) { return sdCapsule(p, a, b, ra, rb); },
        [=, &ramp](Vec2 p) { return lit(ramp, tubeNormal(p, a, b, ra, rb), 0.14, shine, 16); });
}

// A dark crease: a short soft line.
void crease(Canvas& canvas, Vec2 a, Vec2 b, double opacity = 0.6) {
    canvas.shape(
        std::min(a.x, b.x) - 3, std::min(a.y, b.y) - 3, std::max(a.x, b.x) + 3,
        std::max(a.y, b.y) + 3, [=](Vec2 p) { return sdCapsule(p, a, b, 0.7, 0.5); },
        [](Vec2) {
            return Rgb{16, 6, 4};
        },
        opacity);
}

void hand(Canvas& canvas) {
    // The sleeve, a dark cylinder from the left edge, and the shirt cuff.
    canvas.shape(
        0, 60, 80, 160,
        [](Vec2 p) {
            return sdBox(p, {20, 110}, 52, 38, 10);
        },
        [](Vec2 p) {
            return lit(kSleeve, tubeNormal(p, {-40, 110}, {80, 110}, 40, 40), 0.2, 0.25, 10);
        });
    canvas.shape(
        60, 70, 96, 150,
        [](Vec2 p) {
            return sdBox(p, {80, 108}, 11, 30, 5);
        },
        [](Vec2 p) {
            return lit(kCuff, tubeNormal(p, {60, 108}, {100, 108}, 31, 31), 0.2, 0.3, 12);
        });
    canvas.shape(
        74, 112, 88, 126,
        [](Vec2 p) {
            return sdCircle(p, {81, 119}, 4.5);
        },
        [](Vec2 p) {
            return lit(kGold, sphereNormal(p, {81, 119}, 4.5), 0.2, 0.8, 30);
        });

    // The back of the hand: a soft pillow.
    auto back = [](Vec2 p) { return sdBox(rotate(p, {120, 108}, -6), {120, 108}, 32, 25, 15); };
    canvas.shape(84, 78, 158, 140, back,
                 [&](Vec2 p) { return lit(kSkin, bevelNormal(back, p, 16), 0.14, 0.25, 12); });
    // Three fingers curled under, seen as rolls, little finger lowest.
    tube(canvas, {140, 104}, {165, 106}, 8.6, 8.2, kSkin);
    tube(canvas, {136, 118}, {160, 121}, 8.2, 7.8, kSkin);
    tube(canvas, {130, 131}, {151, 134}, 7.2, 6.8, kSkin);
    crease(canvas, {146, 112}, {162, 113.5}, 0.4);
    crease(canvas, {142, 126}, {156, 127.5}, 0.4);
    // The thumb lies along the curled fingers.
    tube(canvas, {108, 97}, {152, 104}, 8.0, 7.0, kSkin);
    crease(canvas, {140, 108}, {152, 110}, 0.5);
    // The index finger points to the right.
    tube(canvas, {138, 90}, {190, 87}, 10.0, 9.0, kSkin);
    tube(canvas, {190, 87}, {234, 85}, 9.0, 7.6, kSkin);
    crease(canvas, {190, 80}, {191, 86}, 0.55);
    crease(canvas, {212, 80}, {213, 85}, 0.4);
    // The nail near the tip.
    canvas.shape(
        214, 74, 240, 90,
        [](Vec2 p) {
            return sdEllipse(p, {229, 81}, 7.5, 3.6);
        },
        [](Vec2 p) {
            return mix(Rgb{63, 50, 46}, Rgb{46, 30, 28}, clamp01((p.y - 78) / 6));
        },
        0.85);
}

}  // namespace

void forgeSormi(ForgeSet& set) {
    Canvas canvas;
    space(canvas);
    hand(canvas);
    ColourCounts counts;
    counts.add(canvas);
    Palette palette{};
    storeColours(palette, 1, medianCut(counts, 254));
    storeColours(palette, 255, {Rgb{0, 0, 0}});
    Picture picture;
    picture.palette = palette;
    reduce(canvas, palette, 0, 254, 2.0, picture);
    set.add("sormi.dat", encodePcx(picture));
}

}  // namespace forge::scene
