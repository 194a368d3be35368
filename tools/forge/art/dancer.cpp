// The dancer: a shaded figure (red shirt, blue trousers, sunglasses) on a stage between red
// curtains, in 14 poses. The pictures are painted in the colours of the main palette and reduced
// to it, since the show displays them under that palette.
#include <cmath>
#include <string>

#include "art/scene_parts.h"
#include "forge.h"
#include "paint/paint.h"

namespace forge::scene {

namespace {

// Limb directions in degrees (0 down, 90 toward screen right, 180 up, -90 toward screen left).
struct Pose {
    double dx, dy;  // the pelvis, from its standing place
    double lean;    // the torso, from upright, toward screen right
    double leftUpper, leftFore, rightUpper, rightFore;  // arms on the screen's left and right
    double leftThigh, leftShin, rightThigh, rightShin;
};

const Pose kPoses[14] = {
    {0, 0, 8, -30, -40, 150, 160, -10, -5, 15, 5},       // disco point
    {0, -4, 0, -150, -160, 150, 160, -14, -12, 14, 12},  // arms up in a V
    {0, 0, 0, -90, -90, 90, 90, -6, -4, 6, 4},           // arms out
    {0, 6, 0, -45, 45, 45, -45, -24, 8, 24, -8},         // hands on hips, knees bent
    {10, -2, -12, -140, -120, 60, 100, -72, -82, 6, 4},  // kick to the left
    {-10, -2, 12, -60, -100, 140, 120, -6, -4, 72, 82},  // kick to the right
    {0, 26, 0, -70, -120, 70, 120, -78, 8, 78, -8},      // squat
    {0, -9, 0, -160, -175, 160, 175, -34, 30, 34, -30},  // jump
    {-6, 0, -16, -115, -150, 20, 70, -22, -20, 2, 0},    // lean and wave
    {0, 0, 0, -90, 180, 90, 0, -5, -3, 5, 3},            // robot
    {0, 0, 4, -60, -150, 40, 140, -5, -5, 100, 10},      // knee up
    {0, 44, 0, -160, -150, 160, 150, -82, -86, 82, 86},  // splits
    {0, 0, 0, -168, 160, 168, -160, 12, 16, -12, -16},   // clap over the head, legs crossed
    {-12, 2, 18, -50, -20, 55, 25, -22, 0, 26, 40},      // moonwalk lean
};

Ramp paletteRamp(const Palette& palette, int first, int count, double from = 0, double to = 1) {
    Ramp ramp;
    for (int i = 0; i < 12; ++i) {
        double t = from + (to - from) * i / 11.0;
        int index = first + int(std::lround(t * (count - 1)));
        ramp.stops.push_back({double(palette[size_t(index) * 3]),
                              double(palette[size_t(index) * 3 + 1]),
                              double(palette[size_t(index) * 3 + 2])});
    }
    return ramp;
}

struct Materials {
    Ramp skin, shirt, trousers, shoes, hair, curtain, backdrop, floorDark, floorLight, glass, rim;
};

void stage(Canvas& canvas, const Materials& m) {
    constexpr double horizonY = 112, floorY = 150;
    canvas.fill([&](Vec2 p) {
        if (p.y < floorY) {
            // The backdrop, with a spotlight behind the dancer.
            double glow = std::exp(-std::pow(length(Vec2{(p.x - 160) * 0.8, p.y - 92}) / 70.0, 2));
            return m.backdrop.at(0.04 + 0.18 * (p.y / floorY) + glow * 0.62);
        }
        // A chequered floor in perspective, four samples a pixel across its tiles. Toward the
        // back a pixel spans more of a tile, and there the chequer fades into the mean of its
        // two shades before it could turn into moire.
        double lit = 0;
        for (int s = 0; s < 4; ++s) {
            double sx = p.x - 0.25 + 0.5 * (s & 1), sy = p.y - 0.25 + 0.5 * (s >> 1);
            double depth = 160.0 / (sy - horizonY);
            double u = (sx - 160) * depth / 18.0, v = depth * 3.2;
            lit += (int(std::floor(u) + std::floor(v)) & 1) ? 0.25 : 0;
        }
        const double depth = 160.0 / (p.y - horizonY);
        const double footprint = std::max(depth / 18.0, 3.2 * depth * depth / 160.0);
        lit = 0.5 + (lit - 0.5) * clamp01(1.4 - 2.0 * footprint);
        double spot = std::exp(-std::pow(length(Vec2{(p.x - 160) / 95.0, (p.y - 172) / 24.0}), 2));
        // A pool of light under the dancer, and the back of the stage fogged into the dark.
        double pool = std::exp(-std::pow(length(Vec2{(p.x - 160) / 48.0, (p.y - 168) / 9.0}), 2));
        double fog = clamp01((p.y - floorY) / 22.0);
        double shade =
            (0.1 + 0.6 * spot + 0.1 * (p.y - floorY) / 50.0) * (0.45 + 0.55 * fog) + 0.3 * pool;
        return mix(m.floorDark.at(shade), m.floorLight.at(shade), lit * (0.3 + 0.7 * fog));
    });
    // The stage's front edge.
    canvas.shape(
        0, floorY - 3, 319, floorY + 1, [=](Vec2 p) { return std::abs(p.y - floorY + 1) - 1.2; },
        [&](Vec2 p) {
            return m.floorLight.at(0.4 + 0.4 * std::exp(-std::pow((p.x - 160) / 90, 2)));
        });
    // Curtains at both sides and a valance, with folds.
    auto curtain = [&](Vec2 p, double phase) {
        double fold = 0.5 + 0.5 * std::cos(p.x * 0.42 + phase);
        double top = 1.0 - p.y / 260.0;
        return m.curtain.at((0.18 + 0.62 * fold) * top);
    };
    canvas.shape(
        0, 0, 60, 199, [](Vec2 p) { return p.x - (44 + 10 * std::sin(p.y / 40.0) + p.y * 0.04); },
        [&](Vec2 p) { return curtain(p, 0); });
    canvas.shape(
        260, 0, 319, 199,
        [](Vec2 p) { return (276 - 10 * std::sin(p.y / 40.0) - p.y * 0.04) - p.x; },
        [&](Vec2 p) { return curtain(p, 1.3); });
    canvas.shape(
        0, 0, 319, 30,
        [](Vec2 p) {
            double scallop = 16 + 6 * std::abs(std::sin(p.x * kPi / 40.0));
            return p.y - scallop;
        },
        [&](Vec2 p) {
            return m.curtain.at(0.2 + 0.5 * (0.5 + 0.5 * std::cos(p.x * 0.31)) * (1 - p.y / 40));
        });
}

// The figure is shaded in three tones of its material's ramp (shadow, mid and light, as the key
// light at the upper left falls on it), with a short soft step between the tones so that the
// reduction dithers the steps instead of banding them, and a small white highlight.
double threeTone(double light) {
    constexpr double kShadow = 0.2, kMid = 0.5, kLight = 0.86;
    return kShadow + (kMid - kShadow) * smoothstep(0.16, 0.28, light) +
           (kLight - kMid) * smoothstep(0.6, 0.72, light);
}

// The magenta spot behind the dancer, up to the right, catches the edges that turn away from the
// viewer toward it: a band of the neon ramp along those edges, wide enough to survive the
// reduction as the neon ramp's own shades rather than a blend of the two ramps.
double rimLight(Vec3 n) {
    const double flat = std::sqrt(n.x * n.x + n.y * n.y);
    if (flat <= 0) {
        return 0;
    }
    const double facing = clamp01((n.x * 0.8 - n.y * 0.6) / flat);
    return std::pow(clamp01(1.0 - n.z), 0.9) * std::sqrt(facing);
}

Rgb shaded(const Ramp& ramp, const Ramp& rim, Vec3 n, double shine) {
    Rgb c = ramp.at(threeTone(diffuse(n)));
    c = mix(c, Rgb{63, 63, 63}, smoothstep(0.5, 0.7, specular(n, 28)) * shine);
    const double r = rimLight(n);
    return mix(c, rim.at(0.35 + 0.6 * r), smoothstep(0.13, 0.25, r));
}

// Draws a tube from a to b in a ramp.
void limb(Canvas& canvas, Vec2 a, Vec2 b, double ra, double rb, const Ramp& ramp, const Ramp& rim,
          double shine = 0.6) {
    double r = std::max(ra, rb) + 2;
    canvas.shape(
        std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::max(a.x, b.x) + r,
        std::max(a.y, b.y) + r, [=](Vec2 p) { return sdCapsule(p, a, b, ra, rb); },
        [=, &ramp, &rim](Vec2 p) { return shaded(ramp, rim, tubeNormal(p, a, b, ra, rb), shine); });
}

// The points a pose puts the body's parts at: the pelvis, the body's up and its side (toward
// screen right), the chest, the neck and the head's centre.
struct Skeleton {
    Vec2 pelvis, up, side, chest, neck, head;
};

Skeleton skeleton(const Pose& pose) {
    const Vec2 pelvis{160 + pose.dx, 104 + pose.dy};
    Vec2 up = direction(180 - pose.lean);
    Vec2 side{-up.y, up.x};  // toward screen right... when upright
    if (side.x < 0) {
        side = side * -1;
    }
    Vec2 chest = pelvis + up * 36;
    Vec2 neck = chest + up * 5;
    Vec2 head = neck + up * 11;
    return {pelvis, up, side, chest, neck, head};
}

void floorShadow(Canvas& canvas, Vec2 pelvis) {
    // The shadow on the floor.
    const double floorY = 167;  // where the feet stand; a jump leaves the shadow there
    canvas.shape(
        pelvis.x - 50, floorY - 10, pelvis.x + 50, floorY + 10,
        [=](Vec2 p) {
            return sdEllipse(p, {pelvis.x, floorY}, 36, 6);
        },
        [](Vec2) {
            return Rgb{2, 1, 3};
        },
        0.55);
}

// A leg: thigh, shin and shoe, from the hip `hipSide` along the body's side.
void leg(Canvas& canvas, const Skeleton& k, const Materials& m, double thighDeg, double shinDeg,
         double hipSide, double footSide) {
    const Vec2 pelvis = k.pelvis, side = k.side;
    Vec2 hip = pelvis + side * hipSide;
    Vec2 knee = hip + direction(thighDeg) * 28;
    Vec2 ankle = knee + direction(shinDeg) * 28;
    limb(canvas, knee, ankle, 7.0, 5.6, m.trousers, m.rim);
    limb(canvas, hip, knee, 9.0, 7.2, m.trousers, m.rim);
    Vec2 toe = ankle + direction(shinDeg) * 3 + Vec2{footSide * 9, 0};
    Vec2 heel = ankle + direction(shinDeg) * 2;
    // A light sole under the shoe, then the shoe with a rounded toe cap.
    Vec2 down = direction(shinDeg);
    limb(canvas, heel + down * 3 - Vec2{footSide * 2, 0}, toe + down * 3, 1.8, 1.8, m.floorLight,
         m.rim, 0);
    limb(canvas, heel, toe, 5.2, 4.6, m.shoes, m.rim, 0.9);
}

// The torso: a tapered shirt, rounded across for its shading, and a belt.
void torsoAndBelt(Canvas& canvas, const Skeleton& k, const Materials& m) {
    const Vec2 pelvis = k.pelvis, up = k.up, side = k.side, chest = k.chest;
    std::vector<Vec2> torso = {pelvis - side * 11, chest - side * 16, chest + side * 16,
                               pelvis + side * 11};
    canvas.shape(
        chest.x - 40, chest.y - 20, chest.x + 40, pelvis.y + 20,
        [torso](Vec2 p) { return sdPolygon(p, torso) - 3; },
        [=, &m](Vec2 p) {
            // Round across the body, and the chest turning up toward the shoulders.
            double along = dot(p - pelvis, up) / 36.0;
            double across =
                clamp01(dot(p - pelvis, side) / (12 + 7 * clamp01(along)) * 0.5 + 0.5) * 2 - 1;
            double lift =
                0.55 * smoothstep(0.65, 1.1, along) - 0.25 * smoothstep(0.25, -0.1, along);
            Vec3 n = normalize3({side.x * across + up.x * lift, side.y * across + up.y * lift,
                                 std::sqrt(std::max(0.05, 1 - across * across))});
            return shaded(m.shirt, m.rim, n, 0.3);
        });
    // A belt.
    limb(canvas, pelvis - side * 12 + up * 3, pelvis + side * 12 + up * 3, 2.4, 2.4, m.shoes,
         m.rim);
}

// An arm: upper arm in the sleeve, forearm and hand, from the shoulder `shoulderSide` along the
// body's side.
void arm(Canvas& canvas, const Skeleton& k, const Materials& m, double upperDeg, double foreDeg,
         double shoulderSide) {
    const Vec2 up = k.up, side = k.side, chest = k.chest;
    Vec2 shoulder = chest + side * shoulderSide - up * 2;
    Vec2 elbow = shoulder + direction(upperDeg) * 22;
    Vec2 wrist = elbow + direction(foreDeg) * 20;
    limb(canvas, elbow, wrist, 5.0, 4.2, m.skin, m.rim);
    limb(canvas, shoulder + (elbow - shoulder) * 0.55, elbow, 5.4, 5.0, m.skin, m.rim);
    limb(canvas, shoulder, shoulder + (elbow - shoulder) * 0.6, 7.6, 6.4, m.shirt, m.rim, 0.3);
    // The hand: a palm along the forearm, the fingers closing at its end, and a thumb on
    // the side toward the body's front.
    Vec2 along = direction(foreDeg);
    Vec2 across{-along.y, along.x};
    Vec2 palm = wrist + along * 2.5, fingers = wrist + along * 7.5;
    limb(canvas, palm, fingers, 4.4, 3.4, m.skin, m.rim);
    const double thumbSide = shoulderSide < 0 ? 1.0 : -1.0;
    limb(canvas, palm + across * (thumbSide * 2.5), palm + across * (thumbSide * 6.0) + along * 2,
         1.7, 1.5, m.skin, m.rim);
}

// Neck, head, hair and sunglasses.
void headAndHair(Canvas& canvas, const Skeleton& k, const Materials& m) {
    const Vec2 up = k.up, side = k.side, chest = k.chest, neck = k.neck, head = k.head;
    limb(canvas, chest, neck + up * 2, 4.8, 4.8, m.skin, m.rim);
    canvas.shape(
        head.x - 14, head.y - 14, head.x + 14, head.y + 14,
        [=](Vec2 p) { return sdEllipse(p, head, 10.2, 11.5); },
        [=, &m](Vec2 p) { return shaded(m.skin, m.rim, sphereNormal(p, head, 11.5), 0.5); });
    Vec2 crown = head + up * 3;
    canvas.shape(
        head.x - 14, head.y - 16, head.x + 14, head.y + 6,
        [=](Vec2 p) {
            double cap = sdEllipse(p, crown, 11.2, 10);
            double cut = dot(p - (head + up * 2), up) * -1;  // keep the half above
            return std::max(cap, cut);
        },
        [=, &m](Vec2 p) { return shaded(m.hair, m.rim, sphereNormal(p, crown, 11.5), 0.8); });
    Vec2 eyes = head - up * 1.0;
    canvas.shape(
        head.x - 12, head.y - 12, head.x + 12, head.y + 12,
        [=](Vec2 p) {
            Vec2 q = p - eyes;
            Vec2 local{dot(q, side), dot(q, up)};
            return std::min(sdBox(local * 1.0, {-4, 0}, 3.8, 2.4, 1.5),
                            sdBox(local * 1.0, {4, 0}, 3.8, 2.4, 1.5));
        },
        [=, &m](Vec2 p) { return m.glass.at(0.2 + 0.6 * clamp01((eyes.y + 2.5 - p.y) / 5)); });
}

// A grin below the glasses, and the nose's shadow between them.
void face(Canvas& canvas, const Skeleton& k, const Materials& m) {
    const Vec2 up = k.up, side = k.side, head = k.head;
    Vec2 eyes = head - up * 1.0;
    Vec2 mouth = head - up * 6.0;
    canvas.shape(
        head.x - 12, head.y - 12, head.x + 12, head.y + 12,
        [=](Vec2 p) {
            Vec2 q = p - (mouth + up * 3.5);
            double arc = std::abs(length(q) - 4.0) - 0.8;
            return std::max(arc, dot(q, up) + 2.2);
        },
        [=, &m](Vec2) { return m.shirt.at(0.15); });
    canvas.shape(
        head.x - 12, head.y - 12, head.x + 12, head.y + 12,
        [=](Vec2 p) {
            return sdCapsule(p, eyes - up * 2.0 + side * 0.8, eyes - up * 4.0 + side * 1.4, 0.8,
                             0.9);
        },
        [=, &m](Vec2) { return m.skin.at(0.35); });
}

void figure(Canvas& canvas, const Pose& pose, const Materials& m) {
    const Skeleton k = skeleton(pose);
    floorShadow(canvas, k.pelvis);
    leg(canvas, k, m, pose.leftThigh, pose.leftShin, -7, -1);
    leg(canvas, k, m, pose.rightThigh, pose.rightShin, 7, 1);
    limb(canvas, k.pelvis - k.side * 7, k.pelvis + k.side * 7, 9.5, 9.5, m.trousers, m.rim);
    torsoAndBelt(canvas, k, m);
    arm(canvas, k, m, pose.leftUpper, pose.leftFore, -15);
    arm(canvas, k, m, pose.rightUpper, pose.rightFore, 15);
    headAndHair(canvas, k, m);
    face(canvas, k, m);
}

}  // namespace

void forgeDancer(ForgeSet& set) {
    const Palette palette = mainPalette();
    Materials m;
    m.skin = paletteRamp(palette, kMainSkin, kMainSkinCount, 0.05, 0.95);
    m.shirt = paletteRamp(palette, kMainRed, kMainRedCount, 0.05, 0.9);
    m.trousers = paletteRamp(palette, kMainBlue, kMainBlueCount, 0.05, 0.8);
    m.shoes = paletteRamp(palette, kMainGrey, kMainGreyCount, 0.0, 0.7);
    m.hair = paletteRamp(palette, kMainGold, kMainGoldCount, 0.05, 0.9);
    m.curtain = paletteRamp(palette, kMainRed, kMainRedCount, 0.0, 0.75);
    m.backdrop = paletteRamp(palette, kMainNeon, kMainNeonCount, 0.0, 0.7);
    m.floorDark = paletteRamp(palette, kMainChrome, kMainChromeCount, 0.05, 0.55);
    m.floorLight = paletteRamp(palette, kMainGrey, kMainGreyCount, 0.1, 0.85);
    m.glass = paletteRamp(palette, kMainChrome, kMainChromeCount, 0.0, 0.9);
    m.rim = paletteRamp(palette, kMainNeon, kMainNeonCount, 0.3, 1.0);
    for (int k = 0; k < 14; ++k) {
        Canvas canvas;
        stage(canvas, m);
        figure(canvas, kPoses[k], m);
        Picture picture;
        picture.palette = palette;
        reduce(canvas, palette, 1, 255, 2.0, picture);
        set.add("tk" + std::to_string(k + 1) + ".dat", encodePcx(picture));
    }
}

}  // namespace forge::scene
