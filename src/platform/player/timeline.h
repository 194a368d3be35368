// The sync value of a module on its own time line: the changes of one play-through, which then
// repeats from the loop start for ever. A pure function of the module and the time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/player/player.h"
#include "platform/player/player_host.h"

namespace platform {

// The sync timeline of one play-through, which then repeats from the loop start forever.
struct Timeline {
    std::vector<SyncPoint> points;  // relative to the start, sorted, all before lengthNs
    uint64_t lengthNs = 0;
    uint64_t loopStartNs = 0;

    uint64_t period() const { return loopStartNs < lengthNs ? lengthNs - loopStartNs : 0; }
    size_t firstPointAtOrAfter(uint64_t t) const {
        return size_t(
            std::lower_bound(points.begin(), points.end(), t,
                             [](const SyncPoint& p, uint64_t v) { return p.timeNs < v; }) -
            points.begin());
    }
    // Index of the first point in the loop region.
    size_t firstLoopPoint() const { return firstPointAtOrAfter(loopStartNs); }
    // The time within the first play-through that `rel` corresponds to.
    uint64_t fold(uint64_t rel) const {
        uint64_t p = period();
        if (rel < lengthNs || p == 0)
            return rel;
        return loopStartNs + (rel - lengthNs) % p;
    }
    // Index of the last point at or before `t` within [from, end), or -1.
    long lastPointAtOrBefore(uint64_t t, size_t from) const {
        auto it = std::upper_bound(points.begin() + long(from), points.end(), t,
                                   [](uint64_t v, const SyncPoint& p) { return v < p.timeNs; });
        long index = long(it - points.begin()) - 1;
        return index >= long(from) ? index : -1;
    }
    uint8_t valueAt(uint64_t rel) const {
        if (rel < lengthNs || period() == 0) {
            long i = lastPointAtOrBefore(rel, 0);
            return i >= 0 ? points[size_t(i)].value : 0;
        }
        long i = lastPointAtOrBefore(fold(rel), firstLoopPoint());
        if (i >= 0)
            return points[size_t(i)].value;
        // Before the loop region's first change the value is the one the song ended on.
        return points.empty() ? 0 : points.back().value;
    }
    // The first change at or after `rel`, with its value; false if there is none.
    bool changeAtOrAfter(uint64_t rel, uint64_t* time, uint8_t* value) const {
        auto at = [&](size_t i, uint64_t t) {
            *time = t;
            *value = points[i].value;
            return true;
        };
        if (rel < lengthNs || period() == 0) {
            size_t i = firstPointAtOrAfter(rel);
            if (i < points.size())
                return at(i, points[i].timeNs);
        }
        uint64_t p = period();
        size_t loop = firstLoopPoint();
        if (p == 0 || loop == points.size())
            return false;
        uint64_t cycle = rel < lengthNs ? 0 : (rel - lengthNs) / p;
        uint64_t base = lengthNs + cycle * p;  // where this repetition of the loop starts
        uint64_t offset = rel < lengthNs ? loopStartNs : loopStartNs + (rel - lengthNs) % p;
        size_t i = firstPointAtOrAfter(offset);
        if (i < points.size())
            return at(i, base + points[i].timeNs - loopStartNs);
        return at(loop, base + p + points[loop].timeNs - loopStartNs);
    }
};

}  // namespace platform
