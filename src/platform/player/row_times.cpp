#include "platform/player/row_times.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

bool gSeekEveryRow = false;  // test support: the reference way, one seek per timed row
size_t gRowSeeks = 0;        // seeks the last load made to time its rows

}  // namespace

int64_t secondsToNs(double s) {
    return s <= 0 ? 0 : int64_t(std::llround(s * 1e9));
}

void timeRowsBySeeking(bool on) {
    gSeekEveryRow = on;
}

size_t rowSeeks() {
    return gRowSeeks;
}

namespace {

// Rows whose start libopenmpt times exactly (each costs a search from the song's start, so
// beyond this many the position is followed by rendering instead).
constexpr size_t kMaxExactRows = 4096;

struct OrderRow {
    uint32_t order;
    uint32_t row;
    bool operator<(const OrderRow& o) const {
        return order != o.order ? order < o.order : row < o.row;
    }
    bool operator==(const OrderRow& o) const { return order == o.order && row == o.row; }
};

}  // namespace

uint32_t rowsPlayed(openmpt::module& mod, const DmfModule& dmf, size_t order) {
    int32_t libRows = mod.get_pattern_num_rows(mod.get_order_pattern(int32_t(order)));
    return uint32_t(std::clamp<int32_t>(libRows, 0, dmf.patterns[dmf.orders[order]].rows));
}

namespace {

// libopenmpt times a row as a whole number of samples of its 48 kHz mix after the song's
// start. A position in seconds as that count, or -1 when it is not one.
int64_t secondsToMixSamples(double seconds) {
    const double samples = seconds * kSampleRate;
    const double whole = std::round(samples);
    if (!(samples >= 0) || std::fabs(samples - whole) > 1e-6 || whole > 9e15)
        return -1;
    return int64_t(whole);
}

// A sample count as nanoseconds, rounded to the nearest (never a tie: a sample at 48 kHz is
// 62500 / 3 ns, so the fraction is 0, 1/3 or 2/3).
uint64_t mixSamplesToNs(uint64_t samples) {
    return (samples * 62500 + 1) / 3;
}

// The times of the exactly timed rows, found with a few seeks instead of one per row. Only
// the global track changes the tempo, so between two rows whose timing can change (the song's
// start, and each row with a global effect other than a sync flag together with the two
// rows after it) every row lasts the same whole number of samples. Those rows are sought;
// the rest follow by arithmetic, and the last row is sought too, to close the last stretch.
// Every stretch must divide evenly into its rows; if anything does not fit, false (the caller
// then seeks every row).
bool modelledRowTimes(openmpt::module& mod, const DmfModule& dmf, size_t orders,
                      const std::vector<OrderRow>& exact, std::vector<uint64_t>* at) {
    // Rows of the first pass, one after another: `first[o]` is order o's first row.
    std::vector<uint64_t> first(orders + 1, 0);
    for (size_t o = 0; o < orders; ++o)
        first[o + 1] = first[o] + rowsPlayed(mod, dmf, o);
    const uint64_t total = first[orders];
    if (total == 0)
        return false;
    std::vector<uint64_t> anchors = {0};
    for (size_t o = 0; o < orders; ++o) {
        uint32_t count = rowsPlayed(mod, dmf, o);
        for (const DmfGlobalEvent& g : dmf.patterns[dmf.orders[o]].globals) {
            if (g.row >= count || g.effect == kDmfGlobalSync)
                continue;
            for (uint64_t k = 0; k < 3; ++k) {
                if (first[o] + g.row + k < total)
                    anchors.push_back(first[o] + g.row + k);
            }
        }
    }
    anchors.push_back(total - 1);  // the last row closes the last stretch
    std::sort(anchors.begin(), anchors.end());
    anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());
    std::vector<int64_t> samples(anchors.size());
    for (size_t i = 0; i < anchors.size(); ++i) {
        size_t o =
            size_t(std::upper_bound(first.begin(), first.end(), anchors[i]) - first.begin()) - 1;
        mod.set_position_order_row(int32_t(o), int32_t(anchors[i] - first[o]));
        ++gRowSeeks;
        samples[i] = secondsToMixSamples(mod.get_position_seconds());
        if (samples[i] < 0 || (i > 0 && samples[i] < samples[i - 1]))
            return false;
    }
    // Samples a row in each stretch [anchors[i], anchors[i + 1]).
    std::vector<uint64_t> rowSamples(anchors.size(), 0);
    for (size_t i = 0; i + 1 < anchors.size(); ++i) {
        const uint64_t rows = anchors[i + 1] - anchors[i];
        const uint64_t span = uint64_t(samples[i + 1] - samples[i]);
        if (span % rows != 0)
            return false;
        rowSamples[i] = span / rows;
    }
    at->resize(exact.size());
    for (size_t e = 0; e < exact.size(); ++e) {
        const uint64_t index = first[exact[e].order] + exact[e].row;
        const size_t i =
            size_t(std::upper_bound(anchors.begin(), anchors.end(), index) - anchors.begin()) - 1;
        (*at)[e] = mixSamplesToNs(uint64_t(samples[i]) + (index - anchors[i]) * rowSamples[i]);
    }
    return true;
}

// Row start times, exact where it matters: row 0 of every order entry and every row with a
// global effect and the row after it are timed by libopenmpt; the rows between two of them
// run at one tempo (only global effects change it), so they are evenly spaced.
bool exactRowTimes(openmpt::module& mod, const DmfModule& dmf, size_t orders,
                   std::vector<std::vector<uint64_t>>* times) {
    std::vector<OrderRow> exact;
    for (size_t o = 0; o < orders; ++o) {
        uint32_t count = rowsPlayed(mod, dmf, o);
        if (count == 0)
            continue;
        exact.push_back({uint32_t(o), 0});
        for (const DmfGlobalEvent& g : dmf.patterns[dmf.orders[o]].globals) {
            if (g.row < count)
                exact.push_back({uint32_t(o), g.row});
            if (g.row + 1u < count)
                exact.push_back({uint32_t(o), g.row + 1u});
        }
    }
    std::sort(exact.begin(), exact.end());
    exact.erase(std::unique(exact.begin(), exact.end()), exact.end());
    if (exact.size() > kMaxExactRows)
        return false;
    std::vector<uint64_t> at;
    if (gSeekEveryRow || !modelledRowTimes(mod, dmf, orders, exact, &at)) {
        at.assign(exact.size(), 0);
        for (size_t i = 0; i < exact.size(); ++i) {
            mod.set_position_order_row(int32_t(exact[i].order), int32_t(exact[i].row));
            ++gRowSeeks;
            at[i] = uint64_t(secondsToNs(mod.get_position_seconds()));
        }
    }
    uint64_t songEnd = uint64_t(secondsToNs(mod.get_duration_seconds()));
    times->assign(orders, {});
    for (size_t i = 0; i < exact.size(); ++i) {
        uint32_t o = exact[i].order;
        uint32_t count = rowsPlayed(mod, dmf, o);
        (*times)[o].resize(count);
        // The next exactly timed row: later in this order, or the start of what follows.
        uint32_t untilRow = count;
        uint64_t untilTime = songEnd;
        if (i + 1 < exact.size()) {
            untilTime = at[i + 1];
            if (exact[i + 1].order == o)
                untilRow = exact[i + 1].row;
        }
        uint32_t span = untilRow - exact[i].row;
        uint64_t duration = untilTime > at[i] ? untilTime - at[i] : 0;
        for (uint32_t k = 0; k < span; ++k) {
            (*times)[o][exact[i].row + k] = at[i] + duration * k / span;
        }
    }
    return true;
}

// The fallback for songs with very many timed rows: play the song silently in 1 ms steps and
// note when each row becomes current (at most 1 ms late).
void scannedRowTimes(openmpt::module& mod, const DmfModule& dmf, size_t orders,
                     std::vector<std::vector<uint64_t>>* times) {
    constexpr int32_t kScanRate = 8000;
    constexpr size_t kStep = kScanRate / 1000;
    times->assign(orders, {});
    for (size_t o = 0; o < orders; ++o)
        (*times)[o].assign(rowsPlayed(mod, dmf, o), UINT64_MAX);
    mod.set_repeat_count(0);
    mod.set_position_order_row(0, 0);
    float scratch[kStep * 2];
    uint64_t t = 0;
    int32_t lastOrder = -1, lastRow = -1;
    for (;;) {
        int32_t o = mod.get_current_order(), r = mod.get_current_row();
        if ((o != lastOrder || r != lastRow) && o >= 0 && size_t(o) < orders && r >= 0 &&
            size_t(r) < (*times)[size_t(o)].size() &&
            (*times)[size_t(o)][size_t(r)] == UINT64_MAX) {
            (*times)[size_t(o)][size_t(r)] = t;
        }
        lastOrder = o, lastRow = r;
        if (mod.read_interleaved_stereo(kScanRate, kStep, scratch) == 0)
            break;
        t += 1000000;
    }
    // Rows never reached start where the row before them does.
    for (auto& order : *times) {
        for (size_t r = 0; r < order.size(); ++r) {
            if (order[r] == UINT64_MAX)
                order[r] = r > 0 ? order[r - 1] : t;
        }
    }
}

}  // namespace

// The start of every row that the song plays on its first pass, with the tick rate, BPM and
// beat that the global track has set by then.
std::vector<RowStart> rowStarts(openmpt::module& mod, const DmfModule& dmf, size_t orders) {
    gRowSeeks = 0;
    std::vector<std::vector<uint64_t>> times;
    if (!exactRowTimes(mod, dmf, orders, &times))
        scannedRowTimes(mod, dmf, orders, &times);
    std::vector<RowStart> out;
    uint16_t tickRate = kStartTickRate;
    uint16_t bpm = 0;
    for (size_t o = 0; o < orders; ++o) {
        const DmfPattern& p = dmf.patterns[dmf.orders[o]];
        uint8_t beat = p.beat;
        size_t g = 0;
        for (uint32_t r = 0; r < times[o].size(); ++r) {
            for (; g < p.globals.size() && p.globals[g].row <= r; ++g) {
                if (p.globals[g].row != r)
                    continue;
                uint8_t e = p.globals[g].effect, v = p.globals[g].parameter;
                if (e == kDmfGlobalTickRate)
                    tickRate = v;
                if (e == kDmfGlobalBpm)
                    bpm = v;
                if (e == kDmfGlobalBeat)
                    beat = v;
            }
            out.push_back({times[o][r], uint16_t(o), uint16_t(r), tickRate, bpm, beat});
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const RowStart& a, const RowStart& b) { return a.timeNs < b.timeNs; });
    return out;
}

}  // namespace platform
