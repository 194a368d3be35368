// The module player on libopenmpt. Our DMF reader validates the file and knows the global track;
// libopenmpt plays the bytes and gives the start time of every row. The sync value, the status
// record and the trace are functions of virtual time alone; audio is rendered only for
// a sink that wants it, in step with virtual time.
#include "platform/player/player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "platform/computer.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/player/dmf.h"

namespace platform {
namespace {

constexpr int kSampleRate = 48000;
constexpr size_t kRenderFrames = 1024;
constexpr int32_t kErrorNoHeap = 0x81;
constexpr uint16_t kStartTickRate = 33;
// Read no further than the player's memory: a bigger module cannot be kept there anyway.
constexpr size_t kMaxFileBytes = kPlayerMemoryBytes;

// libopenmpt's log goes nowhere: a module we accept is played, one it refuses is status 3.
class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
};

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

// The start of one row of the first play-through, with the status fields that hold there.
struct RowStart {
    uint64_t timeNs;
    uint16_t order;
    uint16_t row;
    uint16_t tickRate;
    uint16_t bpm;
    uint8_t beat;
};

class Player : public Device {
  public:
    void* memory = nullptr;
    uint32_t memorySize = 0;
    bool audioAvailable = true;
    bool deviceInitialised = false;
    bool deviceWorks = false;
    bool observing = false;
    int32_t error = kErrorNoHeap;
    int32_t state = kPlayerNoModule;
    uint8_t volume = 127;

    std::unique_ptr<openmpt::module> module;
    DmfModule dmf;
    std::vector<RowStart> rows;
    Timeline timeline;
    bool loaded = false;

    uint64_t startNs = 0;
    PlayerStatus frozen{};        // what the status shows while not playing
    uint64_t renderedFrames = 0;  // frames handed out since playerStart
    bool renderInStep = true;
    uint64_t blockStart = 0;  // the rendered block in `buffer`: its first frame and length
    size_t blockFrames = 0;
    uint64_t traceFromRel = 0;  // changes before this time (relative) are traced
    uint8_t tracedValue = 0;
    std::vector<float> buffer;

    // Whether the player follows time (from the first playerStart until shut down).
    void observe(bool on) { observing = on; }

    void fillStatus(PlayerStatus* s, uint64_t now) const {
        if (state != kPlayerPlaying) {
            *s = frozen;
            return;
        }
        uint64_t rel = now - startNs;
        PlayerStatus out{};
        out.tickRate = kStartTickRate;
        if (!rows.empty()) {
            uint64_t t = timeline.fold(rel);
            auto it = std::upper_bound(rows.begin(), rows.end(), t,
                                       [](uint64_t v, const RowStart& r) { return v < r.timeNs; });
            const RowStart& r = it == rows.begin() ? rows.front() : *(it - 1);
            uint16_t filePattern = dmf.orders[r.order];
            const DmfPattern& p = dmf.patterns[filePattern];
            out.orderPosition = uint16_t(r.order + 1);
            out.pattern = filePattern;
            out.row = r.row;
            out.patternRows = p.rows;
            out.patternTracks = p.tracks;
            out.tickRate = r.tickRate;
            out.bpm = r.bpm;
            out.beat = r.beat;
        }
        out.sync = timeline.valueAt(rel);
        *s = out;
    }

    // The next time after `now` at which the sync value can change; always finite.
    uint64_t nextChange(uint64_t now) const {
        if (state == kPlayerPlaying) {
            uint64_t t;
            uint8_t v;
            if (timeline.changeAtOrAfter(now - startNs + 1, &t, &v))
                return startNs + t;
        }
        // Nothing will change by itself: look again at the next frame.
        return frameStartNs(frameNumberAt(now) + 1);
    }

    static void emitSync(uint64_t t, uint8_t value) {
        ShowEvent e;
        e.kind = ShowEvent::Kind::Sync;
        e.t = t;
        e.value = value;
        machine().emit(e);
    }

    void traceChangesUpTo(uint64_t now) {
        if (state != kPlayerPlaying)
            return;
        uint64_t rel = now - startNs;
        uint64_t t;
        uint8_t v;
        while (traceFromRel <= rel && timeline.changeAtOrAfter(traceFromRel, &t, &v) && t <= rel) {
            if (v != tracedValue) {
                emitSync(startNs + t, v);
                tracedValue = v;
            }
            traceFromRel = t + 1;
        }
        traceFromRel = std::max(traceFromRel, rel + 1);
    }

    void seekAudio(uint64_t frames) {
        uint64_t rel = frames * 1000000000ull / kSampleRate;
        const double wanted = double(timeline.fold(rel)) / 1e9;
        // libopenmpt lands on the start of the row that holds the moment; the rest of the way
        // is rendered and dropped, so the sound resumes at the moment itself.
        const double landed = module->set_position_seconds(wanted);
        uint64_t rest = wanted > landed ? uint64_t((wanted - landed) * kSampleRate) : 0;
        buffer.resize(kRenderFrames * 2);
        while (rest > 0) {
            size_t n = size_t(std::min<uint64_t>(rest, kRenderFrames));
            if (module->read_interleaved_stereo(kSampleRate, n, buffer.data()) == 0)
                break;
            rest -= n;
        }
    }

    // Delivers the music up to `now`. It is rendered in whole blocks aligned to playerStart (a
    // block as soon as time enters it) and handed out as time passes: libopenmpt's output depends
    // on the length of each read, so fixed blocks make the sound a function of the module alone,
    // not of how the show's time happened to advance.
    void renderUpTo(uint64_t now) {
        if (state != kPlayerPlaying || !module || !deviceWorks)
            return;
        const uint64_t target = (now - startNs) * kSampleRate / 1000000000ull;
        if (target <= renderedFrames)
            return;
        if (!machine().sinkWantsAudio()) {
            renderedFrames = target;
            renderInStep = false;
            blockFrames = 0;
            return;
        }
        if (!renderInStep) {
            seekAudio(renderedFrames);
            renderInStep = true;
        }
        while (renderedFrames < target) {
            if (renderedFrames >= blockStart + blockFrames)
                renderBlock();
            const uint64_t offset = renderedFrames - blockStart;
            const size_t frames =
                size_t(std::min<uint64_t>(blockFrames - offset, target - renderedFrames));
            const uint64_t t = startNs + renderedFrames * 1000000000ull / kSampleRate;
            machine().sink().audio(t, buffer.data() + offset * 2, frames);
            renderedFrames += frames;
        }
    }

    // The block from renderedFrames up to the next multiple of kRenderFrames.
    void renderBlock() {
        blockStart = renderedFrames;
        blockFrames = size_t(kRenderFrames - renderedFrames % kRenderFrames);
        buffer.resize(kRenderFrames * 2);
        const size_t got = module->read_interleaved_stereo(kSampleRate, blockFrames, buffer.data());
        std::fill(buffer.begin() + long(got * 2), buffer.begin() + long(blockFrames * 2), 0.0f);
        const float gain = float(volume + 1) / 128.0f;
        for (size_t i = 0; i < blockFrames * 2; ++i)
            buffer[i] *= gain;
    }

    void timePassed(uint64_t now) override {
        if (!observing)
            return;
        traceChangesUpTo(now);
        renderUpTo(now);
    }

    void stop() {
        if (state != kPlayerPlaying)
            return;
        fillStatus(&frozen, machine().now());
        state = kPlayerLoaded;
    }

    void unload() {
        stop();
        module.reset();
        dmf = DmfModule();
        rows.clear();
        timeline = Timeline();
        loaded = false;
        state = kPlayerNoModule;
    }
};

}  // namespace

// The player as the Pc owns it.
class PlayerDevice : public Player {};

PlayerDevice* createPlayerDevice() {
    return new PlayerDevice();
}

Device* playerAsDevice(PlayerDevice& player) {
    return &player;
}

namespace {

Player& player() {
    return pc().player();
}

int64_t secondsToNs(double s) {
    return s <= 0 ? 0 : int64_t(std::llround(s * 1e9));
}

bool validConfig(const PlayerConfig* c) {
    if (c == nullptr || c->deviceKind != 1)
        return false;
    if (c->basePort < 0x210 || c->basePort > 0x260 || (c->basePort & 0x0F) != 0)
        return false;
    static constexpr uint8_t kIrqs[] = {2, 3, 5, 7, 11, 12, 15};
    static constexpr uint8_t kDmas[] = {1, 3, 5, 6, 7};
    if (std::find(std::begin(kIrqs), std::end(kIrqs), c->irq) == std::end(kIrqs))
        return false;
    if (std::find(std::begin(kDmas), std::end(kDmas), c->dma) == std::end(kDmas))
        return false;
    return true;
}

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

uint32_t rowsPlayed(openmpt::module& mod, const DmfModule& dmf, size_t order) {
    int32_t libRows = mod.get_pattern_num_rows(mod.get_order_pattern(int32_t(order)));
    return uint32_t(std::clamp<int32_t>(libRows, 0, dmf.patterns[dmf.orders[order]].rows));
}

bool gSeekEveryRow = false;  // test support: the reference way, one seek per timed row
size_t gRowSeeks = 0;        // seeks the last load made to time its rows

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
            if (g.row >= count || g.effect == 5)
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
                if (e == 1)
                    tickRate = v;
                if (e == 2)
                    bpm = v;
                if (e == 3)
                    beat = v;
            }
            out.push_back({times[o][r], uint16_t(o), uint16_t(r), tickRate, bpm, beat});
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const RowStart& a, const RowStart& b) { return a.timeNs < b.timeNs; });
    return out;
}

}  // namespace

void playerAttachMemory(void* block, uint32_t size) {
    Player& p = player();
    p.memory = block;
    p.memorySize = block ? size : 0;
    p.error = block ? kPlayerErrorNone : kErrorNoHeap;
}

void playerInitDevice(const PlayerConfig* config) {
    Player& p = player();
    p.deviceInitialised = true;
    p.deviceWorks = validConfig(config) && p.audioAvailable;
    if (!p.deviceWorks) {
        p.error = kPlayerErrorDevice;
    } else if (p.memory == nullptr) {
        p.error = kErrorNoHeap;
    }
    p.frozen = PlayerStatus{};
    p.observe(true);
}

int playerLoadModule(int handle) {
    Player& p = player();
    p.unload();
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        size_t got = dosRead(handle, chunk, sizeof chunk);
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > kMaxFileBytes)
            return kLoadNoPlayerMemory;
    }
    DmfModule dmf;
    int status = readDmf(bytes.data(), bytes.size(), &dmf);
    if (status != kLoadOk)
        return status;
    if (p.memory == nullptr || bytes.size() > p.memorySize)
        return kLoadNoPlayerMemory;
    // The module lives in the player's memory, as it did on the card's side of the player.
    std::memcpy(p.memory, bytes.data(), bytes.size());

    std::unique_ptr<openmpt::module> mod;
    try {
        static NullBuffer nullBuffer;
        static std::ostream nullLog(&nullBuffer);
        mod = std::make_unique<openmpt::module>(bytes, nullLog);
    } catch (const std::exception&) {
        return kLoadDiskRead;
    }
    int32_t libOrders = mod->get_num_orders();
    size_t orders = std::min<size_t>(
        {dmf.orders.size(), size_t(dmf.loopEnd) + 1, size_t(std::max<int32_t>(libOrders, 0))});
    if (orders == 0)
        return kLoadDiskRead;

    p.rows = rowStarts(*mod, dmf, orders);
    p.timeline = Timeline();
    p.timeline.lengthNs = uint64_t(secondsToNs(mod->get_duration_seconds()));
    if (dmf.loopStart < orders) {
        mod->set_position_order_row(dmf.loopStart, 0);
        p.timeline.loopStartNs = uint64_t(secondsToNs(mod->get_position_seconds()));
    }
    for (const RowStart& r : p.rows) {
        if (r.timeNs >= p.timeline.lengthNs)
            continue;
        for (const DmfGlobalEvent& g : dmf.patterns[dmf.orders[r.order]].globals) {
            if (g.row == r.row && g.effect == 5)
                p.timeline.points.push_back({r.timeNs, g.parameter});
        }
    }
    std::stable_sort(p.timeline.points.begin(), p.timeline.points.end(),
                     [](const SyncPoint& a, const SyncPoint& b) { return a.timeNs < b.timeNs; });
    mod->set_repeat_count(-1);
    mod->set_position_order_row(0, 0);
    p.module = std::move(mod);
    p.dmf = std::move(dmf);
    p.loaded = true;
    p.state = kPlayerLoaded;
    return kLoadOk;
}

void playerGetError(int32_t* errorCode, int32_t* state) {
    if (errorCode)
        *errorCode = player().error;
    if (state)
        *state = player().state;
}

void playerSetVolume(uint8_t volume) {
    player().volume = volume;
}

void playerStart() {
    Player& p = player();
    if (p.state != kPlayerLoaded)
        return;
    uint64_t now = machine().now();
    if (p.module)
        p.module->set_position_order_row(0, 0);
    p.startNs = now;
    p.renderedFrames = 0;
    p.renderInStep = true;
    p.blockStart = 0;
    p.blockFrames = 0;
    p.state = kPlayerPlaying;
    p.observe(true);
    if (p.tracedValue != 0 && p.observing)
        Player::emitSync(now, 0);
    p.tracedValue = 0;
    p.traceFromRel = 0;
}

void playerReadStatus(PlayerStatus* status) {
    Player& p = player();
    PlayerStatus local;
    p.fillStatus(status ? status : &local, machine().now());
    machine().spendStatusRead();
}

uint8_t playerPollSync(PlayerStatus* status, SyncWanted wanted, uint8_t value, uint64_t giveUpAt) {
    Player& p = player();
    Machine& m = machine();
    const uint64_t start = m.now();
    const uint64_t step = m.profile().statusReadNs;
    auto satisfied = [&](uint8_t sync) { return (sync == value) == (wanted == SyncWanted::Equal); };
    // The read at t answers with the value at t and ends at t + step; the loop stops after the
    // first read that sees what it waits for, or after the first read that ends at or past
    // giveUpAt. Between two changes of the sync value every read answers the same.
    const uint64_t lastRead =
        giveUpAt > start + step ? firstPollAtOrAfter(start, step, giveUpAt - step) : start;
    uint64_t t = start;
    PlayerStatus local;
    PlayerStatus* s = status ? status : &local;
    for (;;) {
        p.fillStatus(s, t);
        if (satisfied(s->sync) || t >= lastRead)
            break;
        const uint64_t change = p.state == kPlayerPlaying ? p.nextChange(t) : UINT64_MAX;
        t = change >= lastRead ? lastRead : firstPollAtOrAfter(start, step, change);
    }
    m.advanceTo(t);
    m.spendStatusRead();
    return s->sync;
}

void playerStop() {
    player().stop();
}

void playerUnloadModule() {
    player().unload();
}

void playerShutdown() {
    Player& p = player();
    if (p.deviceInitialised) {
        p.unload();
        p.observe(false);
        p.deviceInitialised = false;
        p.deviceWorks = false;
    }
    p.memory = nullptr;
    p.memorySize = 0;
    p.error = kErrorNoHeap;
}

void playerSetAudioDeviceAvailable(bool available) {
    player().audioAvailable = available;
}

void playerLoadScript(const std::vector<SyncPoint>& points, uint64_t lengthNs,
                      uint64_t loopStartNs) {
    Player& p = player();
    p.unload();
    p.timeline = Timeline();
    p.timeline.lengthNs = lengthNs;
    p.timeline.loopStartNs = loopStartNs;
    for (const SyncPoint& s : points) {
        if (lengthNs == 0 || s.timeNs < lengthNs)
            p.timeline.points.push_back(s);
    }
    std::stable_sort(p.timeline.points.begin(), p.timeline.points.end(),
                     [](const SyncPoint& a, const SyncPoint& b) { return a.timeNs < b.timeNs; });
    p.loaded = true;
    p.state = kPlayerLoaded;
}

uint64_t playerGiveUpNs() {
    return player().loaded ? player().timeline.lengthNs : 0;
}

bool playerIsPlaying() {
    return player().state == kPlayerPlaying;
}

void playerReset() {
    Player& p = player();
    p.unload();
    if (p.observing)
        p.observe(false);
    bool audio = p.audioAvailable;  // a property of the host, not of the program
    p = Player();
    p.audioAvailable = audio;
}

void playerTimeRowsBySeeking(bool on) {
    gSeekEveryRow = on;
}

size_t playerRowSeeks() {
    return gRowSeeks;
}

std::vector<uint64_t> playerRowStartTimes() {
    std::vector<uint64_t> out;
    for (const RowStart& r : player().rows)
        out.push_back(r.timeNs);
    return out;
}

}  // namespace platform
