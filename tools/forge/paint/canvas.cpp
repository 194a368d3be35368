// The reduction of a full-colour canvas to 256 colours; see canvas.h.
#include "paint/canvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "paint/palette.h"

namespace forge {

namespace {

// Turns a full-colour canvas into palette indices in two separate stages that share one grid of
// 6-bit-per-channel colours. ColourCounts tallies the rounded colours by key; medianCut lists the
// used ones, keeps splitting index ranges of that single list, and averages each range into a
// colour. The counts must be complete before medianCut reads them. reduce then maps pixels to a
// palette, which may equally come from elsewhere.
int toDac(double v) {
    return std::clamp(int(std::lround(v)), 0, 63);
}
// Packs the components into 18 bits, red highest: (1, 2, 3) gives 4096 + 128 + 3 = 4227. Each must
// already be 0..63, as toDac ensures, or it would spill into its neighbour or past the 64 * 64 *
// 64 tables.
uint32_t keyOf(int r, int g, int b) {
    return uint32_t(r << 12 | g << 6 | b);
}

}  // namespace

void ColourCounts::add(const Canvas& canvas) {
    add(canvas, [](int, int) { return true; });
}

void ColourCounts::addColour(Rgb c, uint32_t weight) {
    // Weights accumulate over calls, so several canvases can share one palette; 11.6 and 12.4 both
    // count as 12.
    counts_[keyOf(toDac(c.r), toDac(c.g), toDac(c.b))] += weight;
}

namespace {

// A colour the canvas uses (DAC units) and how many pixels use it.
struct ColourEntry {
    std::array<int, 3> c;
    uint32_t weight;
};

// A box of median cut: the entries begin .. end-1.
struct ColourBox {
    size_t begin, end;
};

std::vector<ColourEntry> countedEntries(const ColourCounts& counts) {
    std::vector<ColourEntry> entries;
    const auto& table = counts.counts();
    // Ascending keys yield each used colour once, ordered by red, green, blue.
    for (uint32_t key = 0; key < table.size(); ++key) {
        if (table[key] != 0) {
            entries.push_back({{int(key >> 12), int((key >> 6) & 63), int(key & 63)}, table[key]});
        }
    }
    return entries;
}

// How much a box needs splitting: its widest channel's weighted range, squared, times the root
// of its pixel count; *channel is that channel.
double boxSpread(const std::vector<ColourEntry>& entries, const ColourBox& box, int* channel) {
    // Channel weights: green matters most to the eye, blue least.
    constexpr std::array<double, 3> kWeight = {1.0, 1.2, 0.8};
    std::array<int, 3> lo{63, 63, 63}, hi{0, 0, 0};
    double weight = 0;
    for (size_t i = box.begin; i < box.end; ++i) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], entries[i].c[k]);
            hi[k] = std::max(hi[k], entries[i].c[k]);
        }
        weight += entries[i].weight;
    }
    // Starting below zero lets a range of 0 win too, so *channel is always set; on a tie the
    // earlier channel stays.
    double best = -1;
    for (int k = 0; k < 3; ++k) {
        double range = (hi[k] - lo[k]) * kWeight[k];
        if (range > best) {
            best = range;
            *channel = k;
        }
    }
    // Squaring favours wide boxes over full ones: red range 20 with 100 pixels scores 400 * 10 =
    // 4000, red range 10 with 900 pixels 100 * 30 = 3000.
    return best * best * std::sqrt(weight);
}

// The box most worth splitting (-1 when none has two colours) and its channel.
int widestBox(const std::vector<ColourEntry>& entries, const std::vector<ColourBox>& boxes,
              int* bestChannel) {
    int bestBox = -1;
    double bestScore = 0;
    for (size_t b = 0; b < boxes.size(); ++b) {
        if (boxes[b].end - boxes[b].begin < 2) {
            continue;
        }
        int channel = 0;
        double score = boxSpread(entries, boxes[b], &channel);
        if (score > bestScore) {
            bestScore = score;
            bestBox = int(b);
            *bestChannel = channel;
        }
    }
    return bestBox;
}

// Sorts the box's entries along the channel and returns where half its pixels lie on each side.
size_t medianSplit(std::vector<ColourEntry>& entries, const ColourBox& box, int channel) {
    // Only this box's range is reordered, so the index ranges of the other boxes stay valid.
    std::sort(entries.begin() + long(box.begin), entries.begin() + long(box.end),
              [&](const ColourEntry& a, const ColourEntry& b) {
                  if (a.c[channel] != b.c[channel]) {
                      return a.c[channel] < b.c[channel];
                  }
                  // The full colour breaks ties, so the result doesn't depend on how std::sort
                  // orders equal elements.
                  return a.c < b.c;
              });
    double total = 0;
    for (size_t i = box.begin; i < box.end; ++i) {
        total += entries[i].weight;
    }
    double run = 0;
    size_t split = box.begin + 1;
    // Stopping before the last entry leaves both halves non-empty: weights 1, 1, 10 don't reach
    // half of 12 in time, and the split falls before the 10.
    for (size_t i = box.begin; i < box.end - 1; ++i) {
        run += entries[i].weight;
        split = i + 1;
        if (run >= total / 2) {
            break;
        }
    }
    return split;
}

// Each box's weighted mean colour, darkest first.
std::vector<Rgb> boxColours(const std::vector<ColourEntry>& entries,
                            const std::vector<ColourBox>& boxes) {
    std::vector<Rgb> colours;
    for (const ColourBox& box : boxes) {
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

}  // namespace

std::vector<Rgb> medianCut(const ColourCounts& counts, int count) {
    std::vector<ColourEntry> entries = countedEntries(counts);
    std::vector<ColourBox> boxes;
    if (!entries.empty()) {
        boxes.push_back({0, entries.size()});
    }
    while (int(boxes.size()) < count) {
        int bestChannel = 0;
        const int bestBox = widestBox(entries, boxes, &bestChannel);
        // Each box is down to one colour, or there were no entries: fewer than `count` colours
        // come back.
        if (bestBox < 0) {
            break;
        }
        // A copy, because the slot is overwritten next and push_back may move the vector's
        // storage.
        ColourBox box = boxes[size_t(bestBox)];
        const size_t split = medianSplit(entries, box, bestChannel);
        boxes[size_t(bestBox)] = {box.begin, split};
        boxes.push_back({split, box.end});
    }
    return boxColours(entries, boxes);
}

void reduce(const Canvas& canvas, const Palette& palette, int first, int last, double dither,
            Picture& picture) {
    // Caches the palette index per rounded colour, -1 meaning not yet searched; this holds because
    // palette and range are fixed during the call.
    std::vector<int16_t> nearest(64 * 64 * 64, -1);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // One offset for all three channels shifts brightness rather than hue; a dither of 0
            // gives the plain nearest entry.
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
                    // Green differences cost most: being 2 off costs 16 in green, 12 in red, 8 in
                    // blue. Ties keep the lowest index.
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

}  // namespace forge
