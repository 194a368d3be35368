// The engine's cadence on virtual displays: the show's 70.086 frames a second on refreshes of
// 60, 75, 120 and 144 Hz whose presents wait for the refresh, on a variable refresh and on a
// timer, with the sound as the master. What the display showed at each refresh is worked out from
// the presents; the table of what came out is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/playback/fake_backend.h"
#include "host/playback/playback.h"
#include "host/transport/transport.h"

namespace {

using bmtest::FakeBackend;
using bmtest::kMs;
using bmtest::kS;
using bmtest::kShowFrameNs;
using bmtest::ShowRun;
using bmtest::VirtualDisplay;

// What the display showed, from the presents.
struct Cadence {
    uint64_t shown = 0;  // distinct frames on screen
    uint64_t repeats =
        0;               // refreshes (presents, on a variable display) that showed the frame before
    uint64_t drops = 0;  // frames between the first and the last shown that never were
    double dropsPerSecond = 0;
    int dropSpacingMin = 0, dropSpacingMax = 0;  // frames from one left out to the next
    bool twoDropsInARow = false;
    int holdMin = 0, holdMax = 0;              // refreshes a frame stayed on screen
    double gapMinMs = 0, gapMaxMs = 0;         // between new frames on screen
    double offsetMeanMs = 0, offsetMaxMs = 0;  // the picture behind the sound (middle to middle)
    double worstMinuteMeanMs = 0;              // the mean offset of the worst minute
};

// One refresh (or, on a variable display, one present): when, which frame, and the show time of
// the sound heard then.
struct Shown {
    uint64_t real;
    uint64_t number;
    uint64_t timeNs;
    bool heard;
    double heardNs;
};

Cadence measure(const FakeBackend& b, uint64_t fromReal) {
    std::vector<Shown> seen;
    const VirtualDisplay& d = b.display;
    const bool fixed = d.hz > 0 && !d.variable;
    double slotNs = kShowFrameNs;
    if (fixed) {
        // At each refresh the frame of the last present before it.
        slotNs = 1e9 / d.hz;
        size_t i = 0;
        for (uint64_t at = b.nextRefresh(fromReal);
             !b.presents.empty() && at <= b.presents.back().real; at = b.nextRefresh(at + 1)) {
            while (i + 1 < b.presents.size() && b.presents[i + 1].real <= at)
                ++i;
            const auto& p = b.presents[i];
            if (p.real > at)
                continue;
            seen.push_back(
                {at, p.number, p.timeNs, p.heard, double(p.heardNs) + double(at - p.real)});
        }
    } else {
        for (const auto& p : b.presents) {
            if (p.real >= fromReal)
                seen.push_back({p.real, p.number, p.timeNs, p.heard, double(p.heardNs)});
        }
    }
    Cadence c;
    if (seen.size() < 2)
        return c;
    std::map<uint64_t, int> holds;
    std::vector<double> offsets;
    std::map<uint64_t, std::pair<double, int>> minutes;
    double gapMin = 1e18, gapMax = 0;
    // Gaps from the first new frame on (the frame on screen when the measure begins has been
    // there for an unknown while).
    bool changed = false;
    uint64_t lastChange = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        ++holds[seen[i].number];
        if (i > 0 && seen[i].number == seen[i - 1].number)
            ++c.repeats;
        if (i > 0 && seen[i].number != seen[i - 1].number) {
            if (changed) {
                const double gap = double(seen[i].real - lastChange);
                gapMin = std::min(gapMin, gap);
                gapMax = std::max(gapMax, gap);
            }
            changed = true;
            lastChange = seen[i].real;
        }
        if (seen[i].heard) {
            const double offset =
                (seen[i].heardNs + slotNs / 2) - (double(seen[i].timeNs) + kShowFrameNs / 2);
            offsets.push_back(offset);
            auto& m = minutes[seen[i].real / (60 * kS)];
            m.first += offset;
            ++m.second;
        }
    }
    c.shown = holds.size();
    c.gapMinMs = gapMin / 1e6;
    c.gapMaxMs = gapMax / 1e6;
    const uint64_t first = holds.begin()->first, last = holds.rbegin()->first;
    std::vector<uint64_t> dropped;
    for (uint64_t n = first; n <= last; ++n) {
        if (!holds.count(n))
            dropped.push_back(n);
    }
    c.drops = dropped.size();
    c.dropsPerSecond = double(c.drops) / (double(seen.back().real - seen.front().real) / 1e9);
    for (size_t i = 1; i < dropped.size(); ++i) {
        const int spacing = int(dropped[i] - dropped[i - 1]);
        c.dropSpacingMin = i == 1 ? spacing : std::min(c.dropSpacingMin, spacing);
        c.dropSpacingMax = std::max(c.dropSpacingMax, spacing);
        c.twoDropsInARow = c.twoDropsInARow || spacing == 1;
    }
    // Holds of the frames wholly inside the run (not the first or the last).
    bool any = false;
    for (const auto& [n, hold] : holds) {
        if (n == first || n == last)
            continue;
        c.holdMin = any ? std::min(c.holdMin, hold) : hold;
        c.holdMax = std::max(c.holdMax, hold);
        any = true;
    }
    double sum = 0, worst = 0;
    for (double o : offsets) {
        sum += o;
        worst = std::max(worst, std::abs(o));
    }
    c.offsetMeanMs = offsets.empty() ? 0 : sum / double(offsets.size()) / 1e6;
    c.offsetMaxMs = worst / 1e6;
    for (const auto& [minute, m] : minutes)
        c.worstMinuteMeanMs = std::max(c.worstMinuteMeanMs, std::abs(m.first / m.second) / 1e6);
    return c;
}

struct EngineRun {
    FakeBackend backend;
    host::Transport transport{4};
    host::Playback playback{&backend, &transport};
    ShowRun show{&backend, &transport, &playback};

    explicit EngineRun(const VirtualDisplay& display) {
        backend.display = display;
        std::string error;
        EXPECT_TRUE(playback.start({}, &error)) << error;
        show.parts = {{500 * kMs, "first"}, {200 * kS, "second"}, {400 * kS, "third"}};
    }
};

TEST(PlaybackCadenceTest, EachDisplayShowsTheShowsFramesByItsRule) {
    const double T = kShowFrameNs / 1e6;
    const struct {
        const char* display;
        VirtualDisplay d;
        uint64_t seconds;
        int holdMin, holdMax;
        // Whether the picture's offset from the sound can be known: a display whose presents do
        // not wait shows each at a refresh the engine cannot see.
        bool offsetKnown = true;
        uint64_t presentCostNs = 300'000;  // drawing a frame
    } cases[] = {
        {"60 Hz", {60, false, true}, 600, 1, 1},
        {"75 Hz", {75, false, true}, 30, 1, 2},
        {"120 Hz", {120, false, true}, 30, 1, 2},
        {"144 Hz", {144, false, true}, 30, 2, 3},
        {"59.94 Hz reported as 60", {60 / 1.001, false, true, 3'100'000, 60}, 120, 1, 1},
        {"60 Hz without vsync", {60, false, false}, 30, 1, 1, false},
        {"144 Hz without vsync", {144, false, false}, 30, 2, 3, false},
        // Presents that take long without waiting for the refresh are tried once as waiting.
        {"60 Hz without vsync, slow", {60, false, false}, 30, 1, 1, false, 4'000'000},
        {"variable", {0, true, false}, 30, 1, 1},
        {"timer (no refresh known)", {0, false, false}, 30, 1, 1},
    };
    std::printf("%-26s %5s %7s %7s %7s %9s %8s %6s %15s %15s %12s\n", "display", "s", "shown",
                "repeats", "drops", "drops/s", "spacing", "held", "gaps ms", "offset ms",
                "worst min");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        EngineRun run(c.d);
        run.backend.presentCostNs = c.presentCostNs;
        run.show.run(c.seconds * kS + 2 * kS);
        ASSERT_EQ(run.show.status, 0);
        // From 2 s in: the music plays from 0.5 s, and the clock has settled on it.
        const Cadence m = measure(run.backend, 2 * kS);
        std::printf("%-26s %5" PRIu64 " %7" PRIu64 " %7" PRIu64 " %7" PRIu64
                    " %9.2f %4d-%-3d %2d-%-3d "
                    "%6.2f-%-7.2f %+7.3f/%-7.3f %12.3f\n",
                    c.display, c.seconds, m.shown, m.repeats, m.drops, m.dropsPerSecond,
                    m.dropSpacingMin, m.dropSpacingMax, m.holdMin, m.holdMax, m.gapMinMs,
                    m.gapMaxMs, m.offsetMeanMs, m.offsetMaxMs, m.worstMinuteMeanMs);
        // The picture stays with the sound: within half a frame at every refresh, and on
        // average (minute by minute) within 5 ms.
        if (c.offsetKnown) {
            EXPECT_LT(std::abs(m.offsetMeanMs), 5.0);
            EXPECT_LT(m.worstMinuteMeanMs, 5.0);
            EXPECT_LT(m.offsetMaxMs, T / 2 + 1.0);
        }
        EXPECT_EQ(m.holdMin, c.holdMin);
        EXPECT_EQ(m.holdMax, c.holdMax);
        if (c.d.hz > 0 && c.d.hz < 70) {
            // One frame in seven left out, evenly: 6 or 7 frames apart, never two in a row; no
            // frame twice in a row.
            EXPECT_NEAR(m.dropsPerSecond, platform::kFramesPerSecond - c.d.hz, 0.05);
            EXPECT_EQ(m.dropSpacingMin, 6);
            EXPECT_EQ(m.dropSpacingMax, 7);
            EXPECT_FALSE(m.twoDropsInARow);
            EXPECT_EQ(m.repeats, 0u);
            EXPECT_NEAR(m.gapMinMs, 1e3 / c.d.hz, 0.01);
            EXPECT_NEAR(m.gapMaxMs, 1e3 / c.d.hz, 0.01);
        } else if (c.d.hz > 0) {
            // No frame left out, each held whole refreshes.
            EXPECT_EQ(m.drops, 0u);
            EXPECT_NEAR(m.gapMinMs, c.holdMin * 1e3 / c.d.hz, 0.01);
            EXPECT_NEAR(m.gapMaxMs, c.holdMax * 1e3 / c.d.hz, 0.01);
        } else {
            // Every frame once, on its time.
            EXPECT_EQ(m.drops, 0u);
            EXPECT_EQ(m.repeats, 0u);
            EXPECT_NEAR(m.gapMinMs, T, 0.5);
            EXPECT_NEAR(m.gapMaxMs, T, 0.5);
            EXPECT_LT(m.offsetMaxMs, 0.5);
        }
    }
}

}  // namespace
