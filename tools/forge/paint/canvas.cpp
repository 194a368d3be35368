// Distances, shading, noise and the reduction of a full-colour canvas to 256 colours.
#include "paint/canvas.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace forge::scene {

double sdPolygon(Vec2 p, const std::vector<Vec2>& v) {
    double d = dot(p - v[0], p - v[0]);
    bool inside = false;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
        Vec2 e = v[j] - v[i];
        Vec2 w = p - v[i];
        double t = clamp01(dot(w, e) / dot(e, e));
        Vec2 b = w - e * t;
        d = std::min(d, dot(b, b));
        bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) {
            inside = !inside;
        }
    }
    return (inside ? -1.0 : 1.0) * std::sqrt(d);
}

Rgb chrome(Vec3 n, Rgb sky, Rgb horizon, Rgb ground, double soft) {
    // Reflect the view ray (0, 0, -1) about the normal; its upward part picks the environment.
    double up = -(2 * n.z * n.y);
    const Rgb above = blend(horizon, sky, std::pow(clamp01(up), 0.6));
    const Rgb below = blend(ground * 1.3, ground * 0.45, std::pow(clamp01(-up), 0.5));
    Rgb c = up >= 0 ? above : below;
    if (soft > 0) {
        c = blend(below, above, smoothstep(-soft, soft, up));
    }
    double s = specular(n, 40);
    return blend(c, Rgb{63, 63, 63}, clamp01(s * 0.9));
}

Rgb Ramp::at(double t) const {
    if (stops.size() == 1) {
        return stops[0];
    }
    double f = clamp01(t) * double(stops.size() - 1);
    size_t i = std::min(stops.size() - 2, size_t(f));
    return blend(stops[i], stops[i + 1], f - double(i));
}

namespace {

double lattice(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return double(h & 0xFFFFFF) / double(0xFFFFFF);
}

}  // namespace

double valueNoise(double x, double y, uint32_t seed) {
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    double fx = x - ix, fy = y - iy;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
    double c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

double fractalNoise(double x, double y, uint32_t seed, int octaves) {
    double sum = 0, amplitude = 0.5, total = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += valueNoise(x, y, seed + uint32_t(i) * 101u) * amplitude;
        total += amplitude;
        x *= 2.03;
        y *= 2.03;
        amplitude *= 0.5;
    }
    return sum / total;
}

namespace {

int toDac(double v) {
    return std::clamp(int(std::lround(v)), 0, 63);
}
uint32_t keyOf(int r, int g, int b) {
    return uint32_t(r << 12 | g << 6 | b);
}

}  // namespace

void ColourCounts::add(const Canvas& canvas) {
    add(canvas, [](int, int) { return true; });
}

void ColourCounts::addColour(Rgb c, uint32_t weight) {
    counts_[keyOf(toDac(c.r), toDac(c.g), toDac(c.b))] += weight;
}

std::vector<Rgb> medianCut(const ColourCounts& counts, int count) {
    struct Entry {
        std::array<int, 3> c;
        uint32_t weight;
    };
    std::vector<Entry> entries;
    const auto& table = counts.counts();
    for (uint32_t key = 0; key < table.size(); ++key) {
        if (table[key] != 0) {
            entries.push_back({{int(key >> 12), int((key >> 6) & 63), int(key & 63)}, table[key]});
        }
    }
    struct Box {
        size_t begin, end;
    };
    std::vector<Box> boxes;
    if (!entries.empty()) {
        boxes.push_back({0, entries.size()});
    }
    // Channel weights: green matters most to the eye, blue least.
    constexpr std::array<double, 3> kWeight = {1.0, 1.2, 0.8};
    auto spread = [&](const Box& box, int* channel) {
        std::array<int, 3> lo{63, 63, 63}, hi{0, 0, 0};
        double weight = 0;
        for (size_t i = box.begin; i < box.end; ++i) {
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], entries[i].c[k]);
                hi[k] = std::max(hi[k], entries[i].c[k]);
            }
            weight += entries[i].weight;
        }
        double best = -1;
        for (int k = 0; k < 3; ++k) {
            double range = (hi[k] - lo[k]) * kWeight[k];
            if (range > best) {
                best = range;
                *channel = k;
            }
        }
        return best * best * std::sqrt(weight);
    };
    while (int(boxes.size()) < count) {
        int bestBox = -1, bestChannel = 0;
        double bestScore = 0;
        for (size_t b = 0; b < boxes.size(); ++b) {
            if (boxes[b].end - boxes[b].begin < 2) {
                continue;
            }
            int channel = 0;
            double score = spread(boxes[b], &channel);
            if (score > bestScore) {
                bestScore = score;
                bestBox = int(b);
                bestChannel = channel;
            }
        }
        if (bestBox < 0) {
            break;
        }
        Box box = boxes[size_t(bestBox)];
        std::sort(entries.begin() + long(box.begin), entries.begin() + long(box.end),
                  [&](const Entry& a, const Entry& b) {
                      if (a.c[bestChannel] != b.c[bestChannel]) {
                          return a.c[bestChannel] < b.c[bestChannel];
                      }
                      return a.c < b.c;
                  });
        double total = 0;
        for (size_t i = box.begin; i < box.end; ++i) {
            total += entries[i].weight;
        }
        double run = 0;
        size_t split = box.begin + 1;
        for (size_t i = box.begin; i < box.end - 1; ++i) {
            run += entries[i].weight;
            split = i + 1;
            if (run >= total / 2) {
                break;
            }
        }
        boxes[size_t(bestBox)] = {box.begin, split};
        boxes.push_back({split, box.end});
    }
    std::vector<Rgb> colours;
    for (const Box& box : boxes) {
        double r = 0, g = 0, b = 0, w = 0;
        for (size_t i = box.begin; i < box.end; ++i) {
            r += entries[i].c[0] * double(entries[i].weight);
            g += entries[i].c[1] * double(entries[i].weight);
            b += entries[i].c[2] * double(entries[i].weight);
            w += entries[i].weight;
        }
        colours.push_back({r / w, g / w, b / w});
    }
    std::sort(colours.begin(), colours.end(), [](const Rgb& a, const Rgb& b) {
        double la = a.r * 0.3 + a.g * 0.59 + a.b * 0.11, lb = b.r * 0.3 + b.g * 0.59 + b.b * 0.11;
        if (la != lb) {
            return la < lb;
        }
        return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b);
    });
    return colours;
}

void storeColours(Palette& palette, int first, const std::vector<Rgb>& colours) {
    for (size_t i = 0; i < colours.size() && first + int(i) < 256; ++i) {
        size_t at = size_t(first + int(i)) * 3;
        palette[at] = uint8_t(toDac(colours[i].r));
        palette[at + 1] = uint8_t(toDac(colours[i].g));
        palette[at + 2] = uint8_t(toDac(colours[i].b));
    }
}

void reduce(const Canvas& canvas, const Palette& palette, int first, int last, double dither,
            Picture& picture) {
    std::vector<int16_t> nearest(64 * 64 * 64, -1);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            double offset = (ditherThreshold(x, y) - 0.5) * dither;
            const Rgb& c = canvas.at(x, y);
            int r = toDac(c.r + offset), g = toDac(c.g + offset), b = toDac(c.b + offset);
            int16_t& slot = nearest[keyOf(r, g, b)];
            if (slot < 0) {
                int best = first;
                int bestDistance = 1 << 30;
                for (int i = first; i <= last; ++i) {
                    int dr = r - palette[size_t(i) * 3], dg = g - palette[size_t(i) * 3 + 1];
                    int db = b - palette[size_t(i) * 3 + 2];
                    int distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = i;
                    }
                }
                slot = int16_t(best);
            }
            picture.at(x, y) = uint8_t(slot);
        }
    }
}

}  // namespace forge::scene
