// The clock: an alarm clock on a dark gradient, chrome rim and bells, an ivory face with tick
// marks, brass hands. Over the 28 frames the hands sweep from eleven to twelve; in the last
// frame the alarm rings: the clock shakes, the hammer is a blur between the bells and the air
// around them vibrates. All frames share one palette, made from the colours of all of them.
#include <cmath>
#include <string>

#include "art/scene_parts.h"
#include "fonts/glyphs.h"
#include "forge.h"
#include "paint/paint.h"

namespace forge::scene {

namespace {

constexpr int kFrames = 28;
const Vec2 kCentre{160, 114};
constexpr double kFaceRadius = 66;
constexpr double kRimRadius = 78;
// The clock is drawn at full size around kCentre and lands on the picture a little smaller,
// centred: from the ringing arcs above the bells (y = -2) to the feet (y = 201) it spans 203
// rows, which the scale brings to 179, 10 rows clear of the top and the bottom.
constexpr double kScale = 0.88;
const Vec2 kOffset{160 - 160 * kScale, 100 - 99.5 * kScale};

const Rgb kSky{26, 36, 58}, kHorizon{63, 63, 60}, kGround{22, 12, 24};
const Ramp kBrass{{{10, 5, 0}, {34, 20, 4}, {54, 38, 10}, {63, 56, 30}}};
const Ramp kIvory{{{22, 19, 14}, {48, 45, 36}, {61, 59, 52}, {63, 63, 60}}};

Rgb chromeAt(Vec3 n) {
    return chrome(n, kSky, kHorizon, kGround);
}
// The rim's chrome: a soft horizon, so that the ring has no seam at three and nine o'clock.
Rgb rimChrome(Vec3 n) {
    return chrome(n, kSky, kHorizon, kGround, 0.35);
}

void background(Canvas& canvas) {
    canvas.fill([](Vec2 p) {
        double t = p.y / kHeight;
        Rgb c = mix(Rgb{2, 2, 9}, Rgb{12, 4, 18}, t);
        // A faint glow behind the clock.
        double g = std::exp(-std::pow(length(p - (kCentre * kScale + kOffset)) / 110.0, 2));
        return mix(c, Rgb{14, 14, 30}, g * 0.8);
    });
}

// A bell: a dome facing away from the clock's centre, with its rim and a knob.
void bell(Canvas& canvas, Vec2 c, double tiltDegrees, double opacity) {
    Vec2 axis = direction(180 - tiltDegrees);  // away from the clock: the top of the bell
    auto dome = [=](Vec2 p) {
        double d = sdCircle(p, c, 22);
        double below = -dot(p - c, axis) - 2;  // cut away the half toward the clock
        return std::max(d, below);
    };
    canvas.shape(
        c.x - 28, c.y - 28, c.x + 28, c.y + 28, dome,
        [=](Vec2 p) { return chromeAt(sphereNormal(p, c, 23)); }, opacity);
    Vec2 a = c + Vec2{-axis.y, axis.x} * 24 - axis * 3,
         b = c - Vec2{-axis.y, axis.x} * 24 - axis * 3;
    canvas.shape(
        c.x - 28, c.y - 28, c.x + 28, c.y + 28, [=](Vec2 p) { return sdCapsule(p, a, b, 3, 3); },
        [=](Vec2 p) { return chromeAt(tubeNormal(p, a, b, 3, 3)); }, opacity);
    Vec2 knob = c + axis * 24;
    canvas.shape(
        knob.x - 6, knob.y - 6, knob.x + 6, knob.y + 6,
        [=](Vec2 p) { return sdCircle(p, knob, 4.5); },
        [=](Vec2 p) { return chromeAt(sphereNormal(p, knob, 4.5)); }, opacity);
}

// A hand: a tapered blade from the centre outward at `degrees` clockwise from twelve.
void hand(Canvas& canvas, double degrees, double length, double width, bool shadow) {
    Vec2 dir = direction(180 - degrees);
    Vec2 side{-dir.y, dir.x};
    Vec2 offset = shadow ? Vec2{3.5, 4.5} : Vec2{0, 0};
    Vec2 c = kCentre + offset;
    std::vector<Vec2> blade = {c - dir * 14 + side * (width * 0.6),
                               c + side * width,
                               c + dir * (length * 0.8) + side * (width * 0.55),
                               c + dir * length,
                               c + dir * (length * 0.8) - side * (width * 0.55),
                               c - side * width,
                               c - dir * 14 - side * (width * 0.6)};
    auto sdf = [blade](Vec2 p) { return sdPolygon(p, blade); };
    double r = length + 16;
    if (shadow) {
        canvas.shape(
            c.x - r, c.y - r, c.x + r, c.y + r, sdf,
            [](Vec2) {
                return Rgb{10, 8, 6};
            },
            0.35);
        return;
    }
    canvas.shape(c.x - r, c.y - r, c.x + r, c.y + r, sdf, [=](Vec2 p) {
        // A ridge along the blade: the two halves face different ways.
        double facing = dot(p - c, side) > 0 ? 0.6 : -0.6;
        Vec3 ridge = normalize3({side.x * facing, side.y * facing, 1.0});
        return lit(kBrass, ridge, 0.25, 0.7, 30);
    });
}

void clockLegs(Canvas& canvas) {
    const Vec2 centre = kCentre;
    // Legs.
    for (int side : {-1, 1}) {
        Vec2 a = centre + Vec2{side * 42.0, 58}, b = centre + Vec2{side * 56.0, 80};
        canvas.shape(
            std::min(a.x, b.x) - 8, a.y - 8, std::max(a.x, b.x) + 8, b.y + 8,
            [=](Vec2 p) { return sdCapsule(p, a, b, 5, 6.5); },
            [=](Vec2 p) { return chromeAt(tubeNormal(p, a, b, 5, 6.5)); });
    }
}

// The bells, thrown outward by `shake` degrees and doubled by ghosts while ringing.
void clockBells(Canvas& canvas, bool ringing, double shake) {
    const Vec2 centre = kCentre;
    for (int side : {-1, 1}) {
        double tilt = side * 40.0;
        Vec2 c = centre + direction(180 - tilt) * 86;
        if (ringing) {
            for (int ghost : {-1, 1}) {
                bell(canvas, rotate(c, centre, ghost * 6.0 * side), tilt + ghost * 6, 0.35);
            }
        }
        bell(canvas, rotate(c, centre, shake * side * 0.5), tilt, 1.0);
    }
}

// The bridge between the bells and the hammer on it, a blur of five while ringing.
void clockBridge(Canvas& canvas, bool ringing) {
    const Vec2 centre = kCentre;
    Vec2 a = centre + Vec2{0, -kRimRadius + 2}, b = centre + Vec2{0, -kRimRadius - 18};
    canvas.shape(
        a.x - 6, b.y - 8, a.x + 6, a.y + 2, [=](Vec2 p) { return sdCapsule(p, a, b, 3, 2.5); },
        [=](Vec2 p) { return chromeAt(tubeNormal(p, a, b, 3, 2.5)); });
    int hammers = ringing ? 5 : 1;
    for (int h = 0; h < hammers; ++h) {
        double swing = ringing ? -34 + 17 * h : 0;
        Vec2 head = rotate(b + Vec2{0, -6}, b, swing);
        double opacity = ringing ? 0.45 : 1.0;
        canvas.shape(
            head.x - 8, head.y - 8, head.x + 8, head.y + 8,
            [=](Vec2 p) { return sdCircle(p, head, 5.5); },
            [=](Vec2 p) { return lit(kBrass, sphereNormal(p, head, 5.5)); }, opacity);
    }
}

// The rim, a chrome torus with its shadow on the backdrop, and the ivory face inside it.
void clockRimAndFace(Canvas& canvas) {
    const Vec2 centre = kCentre;
    // The rim: a chrome torus, and its shadow on the backdrop.
    canvas.shape(
        centre.x - 90, centre.y - 90, centre.x + 96, centre.y + 96,
        [=](Vec2 p) {
            return sdCircle(p, centre + Vec2{5, 6}, kRimRadius + 1);
        },
        [](Vec2) {
            return Rgb{1, 1, 4};
        },
        0.5);
    canvas.shape(
        centre.x - 80, centre.y - 80, centre.x + 80, centre.y + 80,
        [=](Vec2 p) { return sdCircle(p, centre, kRimRadius); },
        [=](Vec2 p) {
            Vec2 d = p - centre;
            double r = length(d);
            double u = clamp01((r - kFaceRadius + 2) / (kRimRadius - kFaceRadius + 2));
            double across = u * 2 - 1;
            Vec2 radial = r > 0 ? d * (1 / r) : Vec2{0, 0};
            double z = std::sqrt(std::max(0.0, 1 - across * across));
            return rimChrome(normalize3({radial.x * across, radial.y * across, z}));
        });
    // The face, lit from the upper left, darkened toward the rim where the rim shades it.
    canvas.shape(
        centre.x - 70, centre.y - 70, centre.x + 70, centre.y + 70,
        [=](Vec2 p) { return sdCircle(p, centre, kFaceRadius); },
        [=](Vec2 p) {
            Vec2 d = p - centre;
            double light = 0.78 - (d.x + d.y) / kFaceRadius * 0.12;
            double shade = sdCircle(p, centre + Vec2{-4, -5}, kFaceRadius);
            light -= 0.35 * smoothstep(-12, 0, shade);
            return kIvory.at(light);
        });
}

// The tick marks and the maker's ring.
void clockTicks(Canvas& canvas) {
    const Vec2 centre = kCentre;
    // Tick marks: sixty minutes, twelve bold hours, a diamond at twelve.
    for (int m = 0; m < 60; ++m) {
        bool hour = m % 5 == 0;
        Vec2 dir = direction(180 - m * 6.0);
        double inner = hour ? 50 : 57, outer = 62, w = hour ? (m % 15 == 0 ? 2.6 : 1.9) : 0.7;
        Vec2 a = centre + dir * inner, b = centre + dir * outer;
        canvas.shape(
            std::min(a.x, b.x) - 4, std::min(a.y, b.y) - 4, std::max(a.x, b.x) + 4,
            std::max(a.y, b.y) + 4, [=](Vec2 p) { return sdCapsule(p, a, b, w, w); },
            [](Vec2) {
                return Rgb{6, 6, 12};
            });
    }
    // The maker's ring: a thin red circle inside the ticks.
    canvas.shape(
        centre.x - 50, centre.y - 50, centre.x + 50, centre.y + 50,
        [=](Vec2 p) { return std::abs(length(p - centre) - 45) - 0.6; },
        [](Vec2) {
            return Rgb{44, 8, 10};
        });
}

void clockNumerals(Canvas& canvas) {
    const Vec2 centre = kCentre;
    // Numerals at the quarters.
    for (int q = 0; q < 4; ++q) {
        const char* text[] = {"12", "3", "6", "9"};
        constexpr double size = 9.5, halfWidth = 0.11;
        double width = 0;
        layoutText(text[q], 0, 0, size, halfWidth, 1.0, &width);
        Vec2 at = centre + direction(180 - q * 90.0) * 37;
        double height = size * (1 + 2 * halfWidth);
        for (const PlacedGlyph& g :
             layoutText(text[q], at.x - width / 2, at.y - height / 2, size, halfWidth, 1.0)) {
            int x0, y0, x1, y1;
            g.bounds(1, &x0, &y0, &x1, &y1);
            canvas.shape(
                x0, y0, x1, y1, [&g](Vec2 p) { return g.distance(p.x, p.y); },
                [](Vec2) {
                    return Rgb{6, 6, 12};
                });
        }
    }
}

// The hands at the frame's time and the hub over them.
void clockHands(Canvas& canvas, int frame) {
    const Vec2 centre = kCentre;
    // The hands: from 11:00 to 12:00 over the frames.
    double minutes = 60.0 * frame / (kFrames - 1);
    double minuteAngle = minutes * 6.0, hourAngle = 330.0 + minutes * 0.5;
    hand(canvas, hourAngle, 36, 5.0, true);
    hand(canvas, minuteAngle, 54, 3.6, true);
    hand(canvas, hourAngle, 36, 5.0, false);
    hand(canvas, minuteAngle, 54, 3.6, false);
    canvas.shape(
        centre.x - 7, centre.y - 7, centre.x + 7, centre.y + 7,
        [=](Vec2 p) { return sdCircle(p, centre, 5); },
        [=](Vec2 p) { return chromeAt(sphereNormal(p, centre, 5)); });
}

// Vibration while ringing: arcs around the bells and strokes beside the clock.
void clockVibration(Canvas& canvas) {
    const Vec2 centre = kCentre;
    for (int side : {-1, 1}) {
        Vec2 c = centre + direction(180 - side * 40.0) * 86;
        for (int k = 0; k < 3; ++k) {
            double radius = 32 + k * 9;
            Vec2 out = direction(180 - side * 40.0);
            canvas.shape(
                c.x - radius - 2, c.y - radius - 2, c.x + radius + 2, c.y + radius + 2,
                [=](Vec2 p) {
                    Vec2 d = p - c;
                    double r = length(d);
                    double along = r > 0 ? dot(d * (1 / r), out) : 0;
                    double ring = std::abs(r - radius) - 1.3;
                    return std::max(ring, (0.55 - along) * 30);
                },
                [](Vec2) {
                    return Rgb{63, 60, 40};
                },
                0.9 - k * 0.2);
        }
    }
    for (int side : {-1, 1}) {
        for (int k = 0; k < 3; ++k) {
            Vec2 a = centre + Vec2{side * (kRimRadius + 12.0 + k * 2), -20.0 + k * 20};
            Vec2 b = a + Vec2{side * 14.0, k * 4.0 - 4};
            canvas.shape(
                std::min(a.x, b.x) - 3, std::min(a.y, b.y) - 3, std::max(a.x, b.x) + 3,
                std::max(a.y, b.y) + 3, [=](Vec2 p) { return sdCapsule(p, a, b, 1.3, 1.3); },
                [](Vec2) {
                    return Rgb{63, 60, 40};
                });
        }
    }
}

Canvas clockFrame(int frame) {
    Canvas canvas;
    background(canvas);
    canvas.view(kScale, kOffset);
    bool ringing = frame == kFrames - 1;
    double shake = ringing ? 5.0 : 0.0;  // degrees the ringing bells are thrown outward
    clockLegs(canvas);
    clockBells(canvas, ringing, shake);
    clockBridge(canvas, ringing);
    clockRimAndFace(canvas);
    clockTicks(canvas);
    clockNumerals(canvas);
    clockHands(canvas, frame);
    if (ringing) {
        clockVibration(canvas);
    }
    return canvas;
}

}  // namespace

void forgeClock(ForgeSet& set) {
    std::vector<Canvas> frames;
    ColourCounts counts;
    for (int k = 0; k < kFrames; ++k) {
        frames.push_back(clockFrame(k));
        counts.add(frames.back());
    }
    Palette palette{};
    storeColours(palette, 1, medianCut(counts, 255));
    for (int k = 0; k < kFrames; ++k) {
        Picture picture;
        picture.palette = palette;
        reduce(frames[size_t(k)], palette, 1, 255, 2.0, picture);
        set.add("clok" + std::to_string(k + 1) + ".dat", encodePcx(picture));
    }
}

}  // namespace forge::scene
