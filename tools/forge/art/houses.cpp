// The house pictures, sharing one palette: a cottage by day, a street at dusk, a party house at
// night. The palette is made from the colours of all three.
#include <cmath>
#include <string>

#include "art/scene_parts.h"
#include "forge.h"
#include "paint/paint.h"

namespace forge::scene {

namespace {

// How a scene is lit: a brightness and a tint (DAC units) that every material is multiplied by.
struct Light {
    double level;
    Rgb tint;
    Rgb apply(Rgb c) const { return (c * tint) * level; }
};

struct HouseStyle {
    double x0, x1, ground, top;  // the front wall
    double side;                 // how far the gable end reaches to the right
    double roofHeight;
    Ramp wall, roof;
    bool bricks = false;
    int windows = 2;
    bool door = true;
    bool chimney = true;
    // A window's glass colour at night (alpha 0 when dark), chosen per window.
    std::vector<Rgb> glow;
};

const Ramp kFrame{{{20, 18, 16}, {50, 48, 44}, {62, 62, 60}}};
const Ramp kWood{{{8, 4, 2}, {24, 12, 5}, {40, 24, 10}}};

// The corners of a house: its front wall's foot (left, right) and top right, the gable end's foot
// and top at the back, and the roof's apex.
struct HouseCorners {
    Vec2 fl, fr, tr, br, trr, apex;
};

HouseCorners houseCorners(const HouseStyle& s) {
    const double slope = 0.35;  // the gable end recedes upward
    HouseCorners k;
    k.fl = {s.x0, s.ground}, k.fr = {s.x1, s.ground}, k.tr = {s.x1, s.top};
    k.br = {s.x1 + s.side, s.ground - s.side * slope};
    k.trr = {s.x1 + s.side, s.top - s.side * slope};
    k.apex = {s.x1 + s.side / 2, s.top - s.side * slope / 2 - s.roofHeight};
    return k;
}

// The gable end in shadow and the lit front wall, bricked or with a touch of texture.
void houseWalls(Canvas& canvas, const HouseStyle& s, const HouseCorners& k, const Light& light) {
    std::vector<Vec2> gable = {k.fr, k.tr, k.apex, k.trr, k.br};
    canvas.shape(
        s.x1 - 1, k.apex.y - 1, k.br.x + 1, s.ground + 1,
        [gable](Vec2 p) { return sdPolygon(p, gable); },
        [&](Vec2 p) { return light.apply(s.wall.at(0.35 + 0.1 * (s.ground - p.y) / 100)); });
    canvas.shape(
        s.x0, s.top, s.x1, s.ground,
        [&](Vec2 p) {
            return sdBox(p, (k.fl + k.tr) * 0.5, (s.x1 - s.x0) / 2, (s.ground - s.top) / 2);
        },
        [&](Vec2 p) {
            double t = 0.72 + 0.12 * (s.ground - p.y) / (s.ground - s.top);
            t += (fractalNoise(p.x / 6, p.y / 6, 5, 2) - 0.5) * 0.12;
            if (s.bricks) {
                int row = int(std::floor(p.y / 4));
                double bx = std::fmod(p.x + (row & 1) * 4 + 1000, 8.0);
                double by = std::fmod(p.y + 1000, 4.0);
                if (by < 0.9 || bx < 0.9) {
                    t -= 0.22;
                }
            }
            return light.apply(s.wall.at(t));
        });
}

// The roof over the front, tile rows parallel to the eaves, and its edge along the gable.
void houseRoof(Canvas& canvas, const HouseStyle& s, const HouseCorners& k, const Light& light) {
    const Vec2 apex = k.apex, trr = k.trr;
    double overhang = 6;
    std::vector<Vec2> roof = {{s.x0 - overhang, s.top + 2},
                              {s.x1 + 3, s.top + 2},
                              apex + Vec2{1, -1},
                              {s.x0 - overhang + s.side / 2, apex.y - 1}};
    double rowHeight = 5;
    canvas.shape(
        s.x0 - overhang - 1, apex.y - 2, apex.x + 3, s.top + 3,
        [roof](Vec2 p) { return sdPolygon(p, roof); },
        [&](Vec2 p) {
            // Rows measured along the roof's slope from the eaves up.
            double along = (s.top + 2 - p.y) / (s.top + 2 - apex.y);
            double rows = along * (s.top + 2 - apex.y) / rowHeight;
            double f = rows - std::floor(rows);
            double tileX = std::fmod(p.x - along * s.side / 2 + (int(rows) & 1) * 4 + 1000, 8.0);
            double t = 0.35 + 0.45 * f + 0.15 * along;
            if (tileX < 0.8) {
                t -= 0.2;
            }
            return light.apply(s.roof.at(t));
        });
    canvas.shape(
        s.x1 - 2, apex.y - 3, trr.x + 4, s.top + 4,
        [=](Vec2 p) {
            return std::min(sdCapsule(p, {s.x1 + 1, s.top + 2}, apex, 2, 2),
                            sdCapsule(p, apex, trr + Vec2{2, 2}, 2, 2));
        },
        [&](Vec2) { return light.apply(s.roof.at(0.2)); });
}

void houseChimney(Canvas& canvas, const HouseStyle& s, Vec2 apex, const Light& light) {
    double cx = s.x0 + (s.x1 - s.x0) * 0.72;
    double cyTop = apex.y - 10 + (cx - s.x0) * 0.0;
    canvas.shape(
        cx - 6, cyTop, cx + 6, s.top - 10,
        [=](Vec2 p) {
            return sdBox(p, {cx, (cyTop + s.top - 10) / 2}, 5, (s.top - 10 - cyTop) / 2);
        },
        [&](Vec2 p) { return light.apply(s.wall.at(p.x < cx ? 0.6 : 0.4) * 0.8); });
}

// A panelled door centred at cx: its frame, the planks and the knob.
void houseDoor(Canvas& canvas, const HouseStyle& s, double cx, const Light& light) {
    double h = std::min(34.0, (s.ground - s.top) * 0.6);
    Vec2 c{cx, s.ground - h / 2};
    canvas.shape(
        cx - 10, s.ground - h - 2, cx + 10, s.ground,
        [=](Vec2 p) { return sdBox(p, c, 8, h / 2, 1.5); },
        [&](Vec2 p) { return light.apply(kFrame.at(0.9)) * (p.x < cx ? 1.0 : 0.9); });
    canvas.shape(
        cx - 10, s.ground - h, cx + 10, s.ground,
        [=](Vec2 p) {
            return sdBox(p, c + Vec2{0, 1}, 6.5, h / 2 - 1.5, 1);
        },
        [&](Vec2 p) {
            double plank = std::fmod(p.x - cx + 100, 4.3) < 0.7 ? -0.2 : 0;
            return light.apply(kWood.at(0.6 + plank + 0.2 * (c.y - p.y) / h));
        });
    canvas.shape(
        cx + 1, c.y - 3, cx + 6, c.y + 3,
        [=](Vec2 p) {
            return sdCircle(p, {cx + 3.5, c.y + 2}, 1.3);
        },
        [&](Vec2) {
            return light.apply(Rgb{60, 50, 20});
        });
}

// A window centred at cx, one of `slots` along the front: frame, glass (glowing at night when
// `glow` is not black, reflecting the sky by day), cross bars and sill.
void houseWindow(Canvas& canvas, const HouseStyle& s, double cx, int slots, Rgb glow,
                 const Light& light) {
    double width = s.x1 - s.x0;
    double wy = s.top + (s.ground - s.top) * 0.36;
    double hw = std::min(9.0, width / slots * 0.28), hh = std::min(11.0, (s.ground - s.top) * 0.22);
    Vec2 c{cx, wy};
    canvas.shape(
        cx - hw - 3, wy - hh - 3, cx + hw + 3, wy + hh + 5,
        [=](Vec2 p) { return sdBox(p, c, hw + 2, hh + 2, 1); },
        [&](Vec2) { return light.apply(kFrame.at(0.85)); });
    canvas.shape(
        cx - hw, wy - hh, cx + hw, wy + hh, [=](Vec2 p) { return sdBox(p, c, hw, hh); },
        [=, &light](Vec2 p) {
            bool lit = glow.r + glow.g + glow.b > 0;
            if (lit) {
                double centre = 1.0 - 0.35 * length(Vec2{(p.x - cx) / hw, (p.y - wy) / hh});
                return glow * centre;
            }
            // By day the glass reflects the sky: lighter at the top, with a diagonal sheen.
            double t = (p.y - (wy - hh)) / (2 * hh);
            Rgb glass = mix(Rgb{40, 50, 60}, Rgb{12, 18, 30}, t);
            double sheen = std::abs((p.x - cx) + (p.y - wy) * 0.8) < 2.0 ? 0.4 : 0.0;
            return light.apply(mix(glass, Rgb{63, 63, 63}, sheen));
        });
    canvas.shape(
        cx - hw, wy - hh, cx + hw, wy + hh,
        [=](Vec2 p) { return std::min(std::abs(p.x - cx) - 0.8, std::abs(p.y - wy) - 0.8); },
        [&](Vec2) { return light.apply(kFrame.at(0.8)); });
    canvas.shape(
        cx - hw - 4, wy + hh + 1, cx + hw + 4, wy + hh + 5,
        [=](Vec2 p) {
            return sdBox(p, {cx, wy + hh + 3}, hw + 4, 1.6);
        },
        [&](Vec2) { return light.apply(kFrame.at(0.6)); });
}

void house(Canvas& canvas, const HouseStyle& s, const Light& light) {
    const HouseCorners k = houseCorners(s);
    houseWalls(canvas, s, k, light);
    houseRoof(canvas, s, k, light);
    if (s.chimney) {
        houseChimney(canvas, s, k.apex, light);
    }
    // Windows and the door along the front.
    double width = s.x1 - s.x0;
    int slots = s.windows + (s.door ? 1 : 0);
    int doorSlot = s.door ? slots / 2 : -1;
    for (int i = 0, w = 0; i < slots; ++i) {
        double cx = s.x0 + width * (i + 0.5) / slots;
        if (i == doorSlot) {
            houseDoor(canvas, s, cx, light);
            continue;
        }
        Rgb glow = w < int(s.glow.size()) ? s.glow[size_t(w)] : Rgb{0, 0, 0};
        ++w;
        houseWindow(canvas, s, cx, slots, glow, light);
    }
}

// A round tree: a trunk and clumps of foliage lit from the upper left.
void tree(Canvas& canvas, Vec2 base, double size, const Light& light, uint32_t seed) {
    const Ramp bark{{{6, 3, 1}, {20, 12, 6}, {34, 22, 12}}};
    const Ramp leaves{{{2, 8, 2}, {8, 24, 6}, {20, 42, 10}, {40, 56, 18}}};
    Vec2 top = base + Vec2{0, -size * 1.1};
    canvas.shape(
        base.x - 8, top.y, base.x + 8, base.y,
        [=](Vec2 p) { return sdCapsule(p, base, top, size * 0.12, size * 0.08); },
        [&](Vec2 p) {
            return light.apply(
                lit(bark, tubeNormal(p, base, top, size * 0.12, size * 0.08), 0.2, 0.1));
        });
    Rng rng(seed);
    for (int i = 0; i < 9; ++i) {
        Vec2 c = top + Vec2{rng.range(-0.55, 0.55) * size, rng.range(-0.5, 0.3) * size};
        double r = size * rng.range(0.3, 0.45);
        canvas.shape(
            c.x - r, c.y - r, c.x + r, c.y + r, [=](Vec2 p) { return sdCircle(p, c, r); },
            [=, &light](Vec2 p) {
                double bump = fractalNoise(p.x / 3, p.y / 3, seed + 9, 2);
                return light.apply(lit(leaves, sphereNormal(p, c, r), 0.12, 0.1) *
                                   (0.8 + 0.4 * bump));
            });
    }
}

void cloud(Canvas& canvas, Vec2 c, double size) {
    const double parts[][3] = {
        {-1.0, 0.2, 0.45}, {-0.4, -0.15, 0.6}, {0.3, -0.05, 0.55}, {0.9, 0.2, 0.4}, {0, 0.3, 0.5}};
    for (const auto& part : parts) {
        Vec2 pc = c + Vec2{part[0] * size, part[1] * size};
        double r = part[2] * size;
        canvas.shape(
            pc.x - r, pc.y - r, pc.x + r, pc.y + r,
            [=](Vec2 p) { return std::max(sdCircle(p, pc, r), p.y - (c.y + size * 0.45)); },
            [=](Vec2 p) {
                double t = diffuse(sphereNormal(p, pc, r));
                return mix(Rgb{44, 48, 58}, Rgb{63, 63, 63}, t);
            });
    }
}

void stars(Canvas& canvas, int count, double maxY, uint32_t seed, double strength) {
    Rng rng(seed);
    for (int i = 0; i < count; ++i) {
        int x = rng.below(kWidth), y = rng.below(int(maxY));
        double b = (0.3 + 0.7 * rng.uniform()) * strength;
        Rgb& c = canvas.at(x, y);
        c = mix(c, Rgb{63, 63, 58}, b * (1 - y / maxY * 0.7));
    }
}

// A light source's halo: added light that falls off with distance.
void halo(Canvas& canvas, Vec2 c, double radius, Rgb colour, double strength) {
    int r = int(radius * 2.5);
    for (int y = std::max(0, int(c.y) - r); y < std::min(kHeight, int(c.y) + r); ++y) {
        for (int x = std::max(0, int(c.x) - r); x < std::min(kWidth, int(c.x) + r); ++x) {
            double d = length(Vec2{x + 0.5, y + 0.5} - c) / radius;
            Rgb& px = canvas.at(x, y);
            px = px + colour * (strength * std::exp(-d * d));
        }
    }
}

// A sunny sky with clouds.
void cottageSky(Canvas& canvas) {
    canvas.fill([](Vec2 p) {
        double t = p.y / 130.0;
        Rgb sky = mix(Rgb{14, 28, 56}, Rgb{44, 54, 63}, clamp01(t));
        double sun = std::exp(-std::pow(length(p - Vec2{52, 34}) / 60.0, 2));
        return mix(sky, Rgb{63, 63, 52}, sun * 0.6);
    });
    canvas.shape(
        30, 12, 74, 56,
        [](Vec2 p) {
            return sdCircle(p, {52, 34}, 14);
        },
        [](Vec2) {
            return Rgb{63, 63, 50};
        });
    cloud(canvas, {130, 38}, 22);
    cloud(canvas, {250, 26}, 16);
    cloud(canvas, {212, 62}, 11);
}

// Hills, the meadow and a path from the door.
void cottageMeadow(Canvas& canvas) {
    // Hills: a far blue-green ridge and the near meadow.
    canvas.shape(
        0, 80, 319, 199,
        [](Vec2 p) {
            return (112 + 10 * std::sin(p.x / 45.0) + 6 * std::sin(p.x / 17.0 + 1)) - p.y;
        },
        [](Vec2 p) {
            return mix(Rgb{22, 40, 36}, Rgb{16, 32, 24}, (p.y - 100) / 40);
        });
    canvas.shape(
        0, 100, 319, 199, [](Vec2 p) { return (138 + 8 * std::sin(p.x / 60.0 + 2)) - p.y; },
        [](Vec2 p) {
            double t = (p.y - 130) / 70;
            double tuft = fractalNoise(p.x / 4, p.y / 2, 3, 3);
            return mix(Rgb{30, 50, 14}, Rgb{12, 30, 6}, clamp01(t)) * (0.85 + 0.3 * tuft);
        });
    // A path from the door.
    canvas.shape(
        100, 160, 220, 199,
        [](Vec2 p) {
            double half = 7 + (p.y - 166) * 0.6;
            return std::max(std::abs(p.x - 152 - (p.y - 166) * 0.3) - half, 166 - p.y);
        },
        [](Vec2 p) {
            return mix(Rgb{46, 40, 30}, Rgb{34, 28, 20}, fractalNoise(p.x / 3, p.y / 3, 8, 2));
        });
}

// The cottage and two trees beside it.
void cottageHome(Canvas& canvas, const Light& day) {
    HouseStyle s;
    s.x0 = 100;
    s.x1 = 204;
    s.ground = 168;
    s.top = 112;
    s.side = 44;
    s.roofHeight = 38;
    s.wall = Ramp{{{20, 16, 10}, {46, 40, 30}, {62, 58, 48}, {63, 63, 58}}};
    s.roof = Ramp{{{14, 4, 2}, {36, 12, 6}, {54, 24, 12}, {60, 38, 24}}};
    s.windows = 2;
    house(canvas, s, day);
    tree(canvas, {270, 172}, 46, day, 21);
    tree(canvas, {36, 160}, 30, day, 33);
}

void picketFence(Canvas& canvas) {
    // A picket fence across the foreground.
    const Ramp paint{{{26, 26, 24}, {52, 52, 50}, {63, 63, 63}}};
    for (int i = 0; i < 24; ++i) {
        double x = 6 + i * 13.5;
        if (x > 138 && x < 170) {
            continue;  // the gate is open
        }
        canvas.shape(
            x - 4, 168, x + 4, 196,
            [=](Vec2 p) {
                return std::max(sdBox(p, {x, 184}, 3, 12),
                                (p.y - 170) - (3 - std::abs(p.x - x)) * 1.2 - 3 + 6);
            },
            [&, x](Vec2 p) { return paint.at(p.x < x ? 0.9 : 0.6); });
    }
    canvas.shape(
        0, 176, 319, 190,
        [](Vec2 p) {
            double gate = (p.x > 136 && p.x < 172) ? 10 : -10;
            return std::max(std::min(std::abs(p.y - 178) - 1.5, std::abs(p.y - 189) - 1.5), gate);
        },
        [&](Vec2 p) { return paint.at(p.y < 180 ? 0.8 : 0.55); });
}

void meadowFlowers(Canvas& canvas) {
    // Flowers in the meadow.
    Rng rng(77);
    for (int i = 0; i < 70; ++i) {
        Vec2 c{rng.range(0, 320), rng.range(150, 198)};
        if (c.x > 95 && c.x < 255 && c.y < 170) {
            continue;
        }
        Rgb colour = rng.below(2) ? Rgb{63, 20, 24} : Rgb{63, 58, 20};
        canvas.shape(
            c.x - 2, c.y - 2, c.x + 2, c.y + 2, [=](Vec2 p) { return sdCircle(p, c, 1.2); },
            [=](Vec2) { return colour; });
    }
}

Canvas cottage() {
    Canvas canvas;
    const Light day{1.0, {63, 63, 63}};
    cottageSky(canvas);
    cottageMeadow(canvas);
    cottageHome(canvas, day);
    picketFence(canvas);
    meadowFlowers(canvas);
    return canvas;
}

// The evening sky, the setting sun and a distant skyline.
void duskSky(Canvas& canvas) {
    canvas.fill([](Vec2 p) {
        double t = p.y / 150.0;
        Rgb c = t < 0.5 ? mix(Rgb{8, 4, 22}, Rgb{34, 12, 34}, t * 2)
                        : mix(Rgb{34, 12, 34}, Rgb{63, 36, 14}, (t - 0.5) * 2);
        return c;
    });
    stars(canvas, 60, 60, 5, 0.6);
    // The setting sun behind the rooftops, and a distant skyline.
    halo(canvas, {210, 142}, 60, Rgb{30, 12, 2}, 0.8);
    canvas.shape(
        180, 110, 240, 150,
        [](Vec2 p) {
            return sdCircle(p, {210, 142}, 20);
        },
        [](Vec2) {
            return Rgb{63, 48, 22};
        });
    canvas.shape(
        0, 100, 319, 160,
        [](Vec2 p) {
            double h = 128 + 10 * std::floor(3 * valueNoise(std::floor(p.x / 14), 0, 4));
            return h - p.y;
        },
        [](Vec2) {
            return Rgb{16, 8, 22};
        });
}

// A row of town houses along the street.
void duskHouses(Canvas& canvas, const Light& light) {
    const Ramp bricks{{{10, 3, 2}, {32, 12, 8}, {48, 22, 14}, {58, 36, 26}}};
    const Ramp ochre{{{12, 8, 2}, {36, 26, 10}, {54, 42, 22}, {62, 54, 36}}};
    const Ramp slate{{{4, 5, 8}, {14, 16, 24}, {28, 30, 40}, {40, 42, 52}}};
    const Ramp green{{{4, 8, 6}, {14, 28, 22}, {28, 44, 36}, {44, 56, 48}}};
    const Rgb warm{63, 50, 20};
    struct Row {
        double x0, x1, top, roof;
        const Ramp* wall;
        bool bricks;
        std::vector<Rgb> glow;
    };
    const Row rows[] = {
        {-10, 60, 96, 24, &bricks, true, {warm, {0, 0, 0}}},
        {78, 140, 104, 20, &ochre, false, {{0, 0, 0}, warm}},
        {158, 226, 92, 26, &green, false, {warm, warm}},
        {244, 318, 100, 22, &bricks, true, {{0, 0, 0}, warm}},
    };
    for (const Row& r : rows) {
        HouseStyle s;
        s.x0 = r.x0;
        s.x1 = r.x1;
        s.ground = 164;
        s.top = r.top;
        s.side = 16;
        s.roofHeight = r.roof;
        s.wall = *r.wall;
        s.roof = slate;
        s.bricks = r.bricks;
        s.windows = 2;
        s.glow = r.glow;
        house(canvas, s, light);
    }
}

void duskStreet(Canvas& canvas) {
    // Pavement and road.
    canvas.shape(
        0, 163, 319, 199, [](Vec2 p) { return 164 - p.y; },
        [](Vec2 p) {
            if (p.y < 174) {
                return mix(Rgb{22, 16, 22}, Rgb{16, 12, 18}, (p.y - 164) / 10) *
                       (std::fmod(p.x, 20) < 0.8 ? 0.7 : 1.0);
            }
            return mix(Rgb{10, 8, 14}, Rgb{6, 5, 10}, (p.y - 174) / 26);
        });
    canvas.shape(
        0, 174, 319, 176, [](Vec2 p) { return std::abs(p.y - 174.5) - 0.8; },
        [](Vec2) {
            return Rgb{30, 24, 26};
        });
    canvas.shape(
        0, 185, 319, 189,
        [](Vec2 p) {
            return std::max(std::abs(p.y - 187) - 0.8, std::abs(std::fmod(p.x, 32) - 16) - 8);
        },
        [](Vec2) {
            return Rgb{40, 36, 26};
        });
    // Street lamps with their halos and the light they throw on the road.
    for (double x : {70.0, 150.0, 236.0}) {
        Vec2 head{x, 124};
        canvas.shape(
            x - 3, 124, x + 3, 172,
            [=](Vec2 p) {
                return sdCapsule(p, {x, 172}, head, 1.6, 1.2);
            },
            [](Vec2) {
                return Rgb{6, 5, 8};
            });
        halo(canvas, head, 18, Rgb{40, 30, 10}, 0.7);
        halo(canvas, {x, 184}, 16, Rgb{20, 14, 4}, 0.5);
        canvas.shape(
            x - 5, 118, x + 5, 128, [=](Vec2 p) { return sdCircle(p, head, 3.4); },
            [](Vec2) {
                return Rgb{63, 58, 40};
            });
    }
}

Canvas dusk() {
    Canvas canvas;
    const Light light{0.62, {63, 48, 50}};
    duskSky(canvas);
    duskHouses(canvas, light);
    duskStreet(canvas);
    return canvas;
}

// A lit window of the party house: a frame, glowing glass brighter at its middle, guests seen
// against the light (x offsets from the centre, each with the arm it raises: -1, 0 or 1), cross
// bars and a sill.
void partyWindow(Canvas& canvas, Vec2 c, double hw, double hh, Rgb glow,
                 const std::vector<Vec2>& guests, const Light& light) {
    canvas.shape(
        c.x - hw - 3, c.y - hh - 3, c.x + hw + 3, c.y + hh + 3,
        [=](Vec2 p) { return sdBox(p, c, hw + 2, hh + 2, 0.8); },
        [&](Vec2 p) { return light.apply(kFrame.at(p.x < c.x ? 0.9 : 0.75)); });
    canvas.shape(
        c.x - hw, c.y - hh, c.x + hw, c.y + hh, [=](Vec2 p) { return sdBox(p, c, hw, hh); },
        [=](Vec2 p) {
            double centre = 1.0 - 0.4 * length(Vec2{(p.x - c.x) / hw, (p.y - c.y) / hh});
            return glow * centre;
        });
    for (const Vec2 guest : guests) {
        const double gx = c.x + guest.x, arm = guest.y;
        const double floor = c.y + hh;
        const Vec2 head{gx, floor - hh * 1.35 + 4};
        const double size = std::min(1.0, hh / 11.0);
        canvas.shape(
            gx - 8, c.y - hh, gx + 8, c.y + hh,
            [=](Vec2 p) {
                double window = sdBox(p, c, hw, hh);
                double h = sdCircle(p, head, 2.4 * size);
                double body =
                    sdCapsule(p, head + Vec2{0, 3.5 * size}, head + Vec2{0, 40}, 2.7, 3.4);
                double a = arm == 0 ? 1e9
                                    : sdCapsule(p, head + Vec2{arm * 1.5, 5 * size},
                                                head + Vec2{arm * 5.5, -4 * size}, 1.1, 1.0);
                return std::max(std::min({h, body, a}), window);
            },
            [](Vec2) {
                return Rgb{6, 2, 10};
            });
    }
    canvas.shape(
        c.x - hw, c.y - hh, c.x + hw, c.y + hh,
        [=](Vec2 p) { return std::min(std::abs(p.x - c.x) - 0.7, std::abs(p.y - c.y) - 0.7); },
        [&](Vec2) { return light.apply(kFrame.at(0.7)); }, 0.8);
    canvas.shape(
        c.x - hw - 4, c.y + hh + 1, c.x + hw + 4, c.y + hh + 5,
        [=](Vec2 p) {
            return sdBox(p, {c.x, c.y + hh + 3}, hw + 4, 1.5);
        },
        [&](Vec2 p) { return light.apply(kFrame.at(0.6)) + glow * (0.25 * (p.y < c.y + hh + 3)); });
}

// A string of coloured bulbs sagging between a and b, each bulb with its halo.
void bulbString(Canvas& canvas, Vec2 a, Vec2 b, int count, double sag, int first) {
    const Rgb bulbs[] = {{63, 12, 12}, {63, 56, 10}, {12, 50, 63}, {50, 12, 63}, {16, 63, 20}};
    canvas.shape(
        std::min(a.x, b.x) - 2, std::min(a.y, b.y) - 2, std::max(a.x, b.x) + 2,
        std::max(a.y, b.y) + sag + 2,
        [=](Vec2 p) {
            double t = clamp01((p.x - a.x) / (b.x - a.x));
            double y = a.y + (b.y - a.y) * t + sag * 4 * t * (1 - t);
            return std::abs(p.y - y) - 0.35;
        },
        [](Vec2) {
            return Rgb{4, 3, 6};
        },
        0.8);
    for (int i = 0; i <= count; ++i) {
        double t = (i + 0.5) / (count + 1);
        Vec2 c = a + (b - a) * t + Vec2{0, sag * 4 * t * (1 - t) + 1.2};
        Rgb colour = bulbs[(first + i) % 5];
        halo(canvas, c, 6.0, colour * 0.45, 0.8);
        canvas.shape(
            c.x - 3, c.y - 3, c.x + 3, c.y + 3, [=](Vec2 p) { return sdCircle(p, c, 1.5); },
            [=](Vec2 p) {
                return mix(colour, Rgb{63, 63, 63}, p.y < c.y - 0.3 ? 0.5 : 0.0);
            });
    }
}

// The villa's measures: the front wall from x0 to x1 and from top to ground, the string course
// between the storeys at floorLine, and the side wall receding `depth` to the right, rising by
// `slope` per pixel.
namespace villa_plan {
constexpr double x0 = 96, x1 = 208, top = 80, ground = 170, floorLine = 126;
constexpr double depth = 36, slope = 0.32;
}  // namespace villa_plan

const Ramp kVillaWall{{{3, 3, 9}, {12, 12, 26}, {28, 28, 46}, {52, 52, 63}}};
const Ramp kVillaStone{{{2, 2, 6}, {10, 10, 20}, {24, 24, 38}, {44, 44, 58}}};

void villaSideWall(Canvas& canvas, const Light& night) {
    using namespace villa_plan;
    const Ramp& wall = kVillaWall;
    const Vec2 fr{x1, ground}, tr{x1, top};
    const Vec2 br{x1 + depth, ground - depth * slope}, brt{x1 + depth, top - depth * slope};
    // The side wall, receding to the right, in the shade: only the light from the front
    // windows' neighbours reaches it, toward the front.
    canvas.shape(
        x1 - 1, brt.y - 1, br.x + 1, ground + 1,
        [=](Vec2 p) {
            return sdPolygon(p, {fr, tr, brt, br});
        },
        [&](Vec2 p) {
            double t = 0.3 + 0.08 * (ground - p.y) / 90 - 0.1 * (p.x - x1) / depth;
            t += (fractalNoise(p.x / 5, p.y / 5, 17, 2) - 0.5) * 0.06;
            return night.apply(wall.at(t));
        });
    // Two small windows on the side, dark but for a faint reflection of the moon.
    for (double v : {104.0, 146.0}) {
        const double sx = x1 + depth * 0.5, sy = v - depth * 0.5 * slope;
        canvas.shape(
            sx - 6, sy - 10, sx + 6, sy + 10,
            [=](Vec2 p) {
                Vec2 q{p.x - sx, p.y - sy + (p.x - sx) * slope};
                return sdBox(q, {0, 0}, 4.5, 7.5);
            },
            [&](Vec2 p) {
                return night.apply(mix(Rgb{10, 12, 26}, Rgb{2, 2, 8}, (p.y - sy + 8) / 16));
            });
    }
}

void villaFrontWall(Canvas& canvas, const Light& night) {
    using namespace villa_plan;
    const Ramp& wall = kVillaWall;
    // The front wall: stucco, lit by the moon from the upper left.
    canvas.shape(
        x0, top, x1, ground,
        [=](Vec2 p) {
            return sdBox(p, {(x0 + x1) / 2, (top + ground) / 2}, (x1 - x0) / 2, (ground - top) / 2);
        },
        [&](Vec2 p) {
            double u = (p.x - x0) / (x1 - x0), v = (p.y - top) / (ground - top);
            double t = 0.86 - 0.44 * u - 0.14 * v;
            t += (fractalNoise(p.x / 6, p.y / 6, 5, 2) - 0.5) * 0.08;
            // The plinth along the ground, a shade darker.
            if (p.y > ground - 6) {
                t -= 0.12;
            }
            return night.apply(wall.at(t));
        });
}

// A band of stone across the front at height y (a string course or the cornice) with its shadow
// and its end on the side wall.
void villaBand(Canvas& canvas, const Light& night, double y, double height, double overhang,
               double shade) {
    using namespace villa_plan;
    const Ramp& stone = kVillaStone;
    const double xl = x0 - overhang, xr = x1 + overhang;
    canvas.shape(
        xl, y + height, xr, y + height + 3,
        [=](Vec2 p) {
            return sdBox(p, {(xl + xr) / 2, y + height + 1.2}, (xr - xl) / 2 - overhang, 1.2);
        },
        [](Vec2) {
            return Rgb{0, 0, 3};
        },
        0.45);
    canvas.shape(
        xl, y - 1, xr, y + height + 1,
        [=](Vec2 p) {
            return sdBox(p, {(xl + xr) / 2, y + height / 2}, (xr - xl) / 2, height / 2);
        },
        [&, y, height, xl, xr](Vec2 p) {
            double face = (p.y - y) / height;  // the top catches the moon
            double t = shade + 0.25 * (1 - face) - 0.25 * (p.x - xl) / (xr - xl);
            return night.apply(stone.at(t));
        });
    // Its end on the side wall.
    canvas.shape(
        xr - 1, y - depth * slope - 1, xr + depth, y + height + 1,
        [=](Vec2 p) {
            return sdPolygon(p, {{xr, y},
                                 {x1 + depth, y - depth * slope},
                                 {x1 + depth, y - depth * slope + height},
                                 {xr, y + height}});
        },
        [&](Vec2) { return night.apply(stone.at(shade - 0.2)); });
}

void villaRoofTerrace(Canvas& canvas, const Light& night) {
    const Ramp& wall = kVillaWall;
    const Ramp& stone = kVillaStone;
    // The roof terrace's parapet and a little stair house on the roof, its door lit.
    canvas.shape(
        150, 56, 196, 75,
        [](Vec2 p) {
            return sdBox(p, {172, 65}, 20, 9.5);
        },
        [&](Vec2 p) {
            double t =
                0.6 - 0.3 * (p.x - 152) / 40 + (fractalNoise(p.x / 6, p.y / 6, 5, 2) - 0.5) * 0.08;
            return night.apply(wall.at(t));
        });
    canvas.shape(
        150, 53, 196, 58,
        [](Vec2 p) {
            return sdBox(p, {172, 55.5}, 22, 1.8);
        },
        [&](Vec2 p) { return night.apply(stone.at(p.y < 55 ? 0.7 : 0.4)); });
    canvas.shape(
        176, 60, 188, 75,
        [](Vec2 p) {
            return sdBox(p, {182, 67.5}, 4.5, 7.5, 0.6);
        },
        [](Vec2 p) {
            return mix(Rgb{63, 48, 22}, Rgb{44, 26, 10}, clamp01((p.y - 60) / 15));
        });
    halo(canvas, {182, 72}, 10, Rgb{30, 22, 6}, 0.5);
}

// The windows of both floors, each with the glow it throws on the wall around it.
void villaWindows(Canvas& canvas, const Light& night) {
    // The glow of the windows and the door on the wall around them, before the windows.
    const Rgb magenta{63, 16, 56}, cyan{20, 56, 63};
    halo(canvas, {120, 101}, 26, Rgb{30, 6, 28}, 0.55);
    halo(canvas, {184, 101}, 26, Rgb{8, 26, 32}, 0.55);
    halo(canvas, {152, 102}, 24, Rgb{26, 8, 30}, 0.5);
    halo(canvas, {120, 146}, 24, Rgb{8, 24, 30}, 0.55);
    halo(canvas, {184, 146}, 24, Rgb{30, 6, 26}, 0.55);

    // Upper floor: two windows and the French door onto the balcony.
    partyWindow(canvas, {120, 101}, 10, 13, magenta, {{-4, 1}, {4, -1}}, night);
    partyWindow(canvas, {184, 101}, 10, 13, cyan, {{-3, 0}, {5, 1}}, night);
    partyWindow(canvas, {152, 104}, 9, 17, Rgb{50, 20, 63}, {{-3, -1}, {4, 1}}, night);
    // Ground floor: two windows and the open front door with a guest standing in it.
    partyWindow(canvas, {120, 146}, 10, 11, cyan, {{-4, -1}, {3, 1}}, night);
    partyWindow(canvas, {184, 146}, 10, 11, magenta, {{0, 1}}, night);
}

void villaFrontDoor(Canvas& canvas, const Light& night) {
    const Rgb amber{63, 44, 18};
    canvas.shape(
        141, 133, 163, 170,
        [](Vec2 p) {
            return sdBox(p, {152, 152}, 10, 19, 1);
        },
        [&](Vec2 p) { return night.apply(kFrame.at(p.x < 152 ? 0.9 : 0.75)); });
    canvas.shape(
        144, 136, 160, 170,
        [](Vec2 p) {
            return sdBox(p, {152, 154}, 7.5, 16, 0.8);
        },
        [=](Vec2 p) {
            return mix(amber, Rgb{50, 28, 10}, clamp01((p.y - 138) / 32));
        });
    canvas.shape(
        144, 138, 160, 170,
        [](Vec2 p) {
            const double head = sdCircle(p, {151, 148}, 2.3);
            const double body = sdCapsule(p, {151, 152}, {151, 160}, 2.6, 3.2);
            const double legs = std::min(sdCapsule(p, {150, 160}, {149, 170}, 1.3, 1.3),
                                         sdCapsule(p, {152.2, 160}, {153.5, 170}, 1.3, 1.3));
            const double arm = sdCapsule(p, {152.5, 153}, {156.5, 146}, 1.0, 0.9);
            return std::max(std::min({head, body, legs, arm}), sdBox(p, {152, 154}, 7.5, 16));
        },
        [](Vec2) {
            return Rgb{8, 4, 6};
        });
}

void villaBalcony(Canvas& canvas, const Light& night) {
    const Ramp& stone = kVillaStone;
    // The balcony over the door: a slab with its shadow, and a railing of thin bars.
    canvas.shape(
        126, 124, 178, 132,
        [](Vec2 p) {
            return sdBox(p, {152, 129.5}, 24, 1.5);
        },
        [](Vec2) {
            return Rgb{0, 0, 3};
        },
        0.5);
    canvas.shape(
        126, 122, 178, 128,
        [](Vec2 p) {
            return sdBox(p, {152, 125.5}, 26, 2.2);
        },
        [&](Vec2 p) {
            return night.apply(stone.at(p.y < 124.5 ? 0.75 : 0.4 - 0.2 * (p.x - 126) / 52));
        });
    canvas.shape(
        126, 108, 178, 124,
        [](Vec2 p) {
            double rail = sdBox(p, {152, 110.5}, 25.5, 1.0);
            double bars = std::max(std::abs(std::fmod(p.x - 126 + 1000, 5.0) - 2.5) - 0.55,
                                   sdBox(p, {152, 116.5}, 24.5, 6));
            return std::min(rail, bars);
        },
        [&](Vec2 p) { return night.apply(stone.at(p.y < 111 ? 0.8 : 0.3)); });
}

void villaLights(Canvas& canvas) {
    // The door's light on the meadow, and the windows' faintly.
    halo(canvas, {152, 176}, 24, Rgb{34, 26, 8}, 0.7);
    halo(canvas, {120, 176}, 18, Rgb{4, 18, 22}, 0.4);
    halo(canvas, {184, 176}, 18, Rgb{22, 4, 20}, 0.4);
    // String lights: along the balcony, along the cornice, and down from the roof to the tree.
    bulbString(canvas, {126, 109}, {178, 109}, 6, 4, 0);
    bulbString(canvas, {92, 76}, {212, 76}, 13, 5, 2);
    bulbString(canvas, {212, 76}, {244, 62}, 3, 4, 1);
    bulbString(canvas, {244, 64}, {262, 112}, 4, 5, 3);
}

// The party house: a two-storey villa with a flat roof, a cornice and a roof terrace, a
// balcony over the front door. The moon on the left lights the front wall from its left end
// and leaves the side wall in shade; the windows and the open door throw their colours onto
// the wall around them.
void villa(Canvas& canvas, const Light& night) {
    villaSideWall(canvas, night);
    villaFrontWall(canvas, night);
    villaBand(canvas, night, villa_plan::floorLine - 2, 3, 1, 0.45);
    villaBand(canvas, night, villa_plan::top - 6, 6, 4, 0.55);
    villaRoofTerrace(canvas, night);
    villaWindows(canvas, night);
    villaFrontDoor(canvas, night);
    villaBalcony(canvas, night);
    villaLights(canvas);
}

// A music note in neon: head, stem and flag.
void note(Canvas& canvas, Vec2 c, Rgb colour) {
    canvas.shape(
        c.x - 6, c.y - 22, c.x + 12, c.y + 5,
        [=](Vec2 p) {
            double head = sdEllipse(rotate(p, c, -25), c, 4.2, 3.0);
            double stem = sdCapsule(p, c + Vec2{3.5, -1}, c + Vec2{3.5, -17}, 0.9, 0.9);
            double flag = sdCapsule(p, c + Vec2{3.5, -17}, c + Vec2{9, -10}, 1.1, 0.8);
            return std::min(head, std::min(stem, flag));
        },
        [=](Vec2) { return colour; });
}

Canvas party() {
    Canvas canvas;
    const Light night{0.4, {40, 44, 63}};
    canvas.fill([](Vec2 p) { return mix(Rgb{1, 1, 6}, Rgb{8, 6, 22}, clamp01(p.y / 150.0)); });
    stars(canvas, 160, 120, 9, 0.9);
    halo(canvas, {54, 34}, 26, Rgb{14, 16, 24}, 0.8);
    canvas.shape(
        38, 18, 70, 50,
        [](Vec2 p) {
            return std::max(sdCircle(p, {54, 34}, 12), -sdCircle(p, {60, 30}, 10));
        },
        [](Vec2) {
            return Rgb{60, 60, 52};
        });
    // Searchlight beams fanning up from behind the house.
    const Rgb beams[] = {{40, 4, 44}, {4, 36, 44}, {36, 40, 4}, {44, 8, 20}};
    for (int i = 0; i < 4; ++i) {
        double angle = -38 + i * 24.0;
        Vec2 origin{170, 96};
        Vec2 dir = direction(180 + angle);
        for (int y = 0; y < 130; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                Vec2 d = Vec2{x + 0.5, y + 0.5} - origin;
                double along = dot(d, dir);
                if (along <= 0) {
                    continue;
                }
                double across = std::abs(d.x * dir.y - d.y * dir.x);
                double width = 3 + along * 0.07;
                double k = std::exp(-across * across / (width * width)) * std::exp(-along / 220.0);
                Rgb& c = canvas.at(x, y);
                c = c + beams[i] * (0.55 * k);
            }
        }
    }
    // The meadow, dark.
    canvas.shape(
        0, 130, 319, 199, [](Vec2 p) { return (160 + 4 * std::sin(p.x / 40.0)) - p.y; },
        [](Vec2 p) {
            return mix(Rgb{4, 10, 8}, Rgb{2, 5, 4}, (p.y - 160) / 40);
        });
    villa(canvas, night);
    tree(canvas, {272, 176}, 44, night, 21);
    note(canvas, {60, 110}, {63, 20, 60});
    note(canvas, {36, 86}, {20, 60, 63});
    note(canvas, {284, 60}, {63, 60, 20});
    note(canvas, {250, 36}, {60, 30, 63});
    return canvas;
}

}  // namespace

void forgeHouses(ForgeSet& set) {
    const Canvas canvases[3] = {cottage(), dusk(), party()};
    ColourCounts counts;
    for (const Canvas& c : canvases) {
        counts.add(c);
    }
    Palette palette{};
    storeColours(palette, 1, medianCut(counts, 255));
    for (int k = 0; k < 3; ++k) {
        Picture picture;
        picture.palette = palette;
        reduce(canvases[k], palette, 1, 255, 2.0, picture);
        set.add("house" + std::to_string(k + 1) + ".dat", encodePcx(picture));
    }
}

}  // namespace forge::scene
