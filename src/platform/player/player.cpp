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
#include "platform/player/player_host.h"
#include "platform/player/row_times.h"
#include "platform/player/timeline.h"

namespace platform {
namespace {

constexpr size_t kRenderFrames = 1024;
constexpr int32_t kErrorNoHeap = 0x81;
// Read no further than the player's memory: a bigger module cannot be kept there anyway.
constexpr size_t kMaxFileBytes = kPlayerMemoryBytes;

// libopenmpt's log goes nowhere: a module we accept is played, one it refuses is status 3.
class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
};

class Player : public Device {
  public:
    void* memory = nullptr;
    uint32_t memorySize = 0;
    bool audioAvailable = true;
    bool deviceInitialised = false;
    bool deviceWorks = false;
    bool followsTime = false;  // from the first playerStart until shut down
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
        if (!followsTime)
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
    p.followsTime = true;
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
            if (g.row == r.row && g.effect == kDmfGlobalSync)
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
    p.followsTime = true;
    if (p.tracedValue != 0 && p.followsTime)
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
        p.followsTime = false;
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
    bool audio = p.audioAvailable;  // a property of the host, not of the program
    p = Player();
    p.audioAvailable = audio;
}

void playerTimeRowsBySeeking(bool on) {
    timeRowsBySeeking(on);
}

size_t playerRowSeeks() {
    return rowSeeks();
}

std::vector<uint64_t> playerRowStartTimes() {
    std::vector<uint64_t> out;
    for (const RowStart& r : player().rows)
        out.push_back(r.timeNs);
    return out;
}

}  // namespace platform
