/*
 * Keeps virtual time and charges the show's work to it. The spend methods turn an amount of work
 * into nanoseconds through the current profile, and spendNs hands them to advanceTo, which alone
 * moves time forward. On the way it runs device events and the sink's alarm at their moments. The
 * retrace functions are plain arithmetic on a time and touch no state.
 */
#include "platform/machine.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Period-plausible figures; per-pixel work is counted in 486 cycles (cycleScale converts).
const std::vector<Profile> kProfiles = {
    {"386", 40e6, 1.8, 4e6, 20e6, 1500, 0.7e6, 25'000'000, 6'000},
    {"486", 66e6, 1.0, 25e6, 50e6, 1000, 1.5e6, 15'000'000, 3'000},
    {"pentium", 90e6, 0.55, 50e6, 100e6, 800, 3e6, 10'000'000, 2'000},
    {"fast", 3000e6, 0.5, 2e9, 4e9, 100, 200e6, 100'000, 200},
};

// Rounds to the nearest nanosecond: one byte at 25e6 bytes a second costs 40.
uint64_t costNs(double units, double perSecond) {
    if (units <= 0)
        return 0;
    return uint64_t(std::llround(units * 1e9 / perSecond));
}

}  // namespace

const Profile* findProfile(std::string_view name) {
    for (const Profile& p : kProfiles) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

const Profile& defaultProfile() {
    return kProfiles[1];
}
const std::vector<Profile>& allProfiles() {
    return kProfiles;
}

bool inRetrace(uint64_t ns) {
    uint64_t line = (nsToDots(ns) % kDotsPerFrame) / kDotsPerLine;
    return line >= kRetraceFirstLine && line < kRetraceEndLine;
}

// Works in whole dots from the start of the frame that holds t. From t = 0 the edge is dot 412 *
// 800 = 329600, which gives 13092354 ns. Rounding that up matters: one nanosecond less would still
// fall in the dot before the edge.
uint64_t nextRetraceEdge(uint64_t t) {
    uint64_t dots = nsToDots(t);
    uint64_t frameBase = dots / kDotsPerFrame * kDotsPerFrame;
    uint64_t position = dots - frameBase;
    uint64_t edge;
    if (position < kRetraceFirstLine * kDotsPerLine) {
        edge = frameBase + kRetraceFirstLine * kDotsPerLine;
    } else if (position < kRetraceEndLine * kDotsPerLine) {
        edge = frameBase + kRetraceEndLine * kDotsPerLine;
    } else {
        edge = frameBase + kDotsPerFrame + kRetraceFirstLine * kDotsPerLine;
    }
    return dotsToNs(edge);
}

// Keeps the profile's address, not a copy, so the profile must outlive its use here.
void Machine::reset(const Profile& profile) {
    profile_ = &profile;
    now_ = 0;
    advances_ = 0;
    partCalls_ = 0;
    alarmNs_ = UINT64_MAX;
    sink_ = &noSink_;
}

void Machine::advanceTo(uint64_t t) {
    if (t <= now_)
        return;
    ++advances_;
    for (;;) {
        uint64_t next = alarmNs_;
        Device* due = nullptr;
        for (Device* d : devices_) {
            // Strictly earlier, so on a tie the alarm goes before a device, and a device before
            // those added after it.
            const uint64_t at = d->nextEventNs();
            if (at < next) {
                next = at;
                due = d;
            }
        }
        // An event at exactly t still runs in this advance.
        if (next > t)
            break;
        // A device may name a moment already past; it then runs at the current time, so the clock
        // never steps back.
        now_ = std::max(now_, next);
        for (Device* d : devices_)
            d->timePassed(now_);
        if (due) {
            due->runEvent(now_);
        } else {
            // Cleared before the call, so that an alarm the sink sets from inside it survives.
            alarmNs_ = UINT64_MAX;
            sink_->alarm(now_);
        }
    }
    now_ = t;
    for (Device* d : devices_)
        d->timePassed(now_);
}

void Machine::spendNs(uint64_t ns) {
    advanceTo(now_ + ns);
}

void Machine::spendVideoBytes(size_t bytes) {
    spendNs(costNs(double(bytes), profile_->videoBytesPerSecond));
}

void Machine::spendMemoryBytes(size_t bytes) {
    spendNs(costNs(double(bytes), profile_->memoryBytesPerSecond));
}

// On the 386 profile 1000 cycles become 1800, which at 40 MHz take 45000 ns.
void Machine::spendCycles(uint64_t cycles486) {
    spendNs(costNs(double(cycles486) * profile_->cycleScale, profile_->cpuHz));
}

void Machine::spendIo() {
    spendNs(profile_->ioCycleNs);
}

void Machine::spendDiskBytes(size_t bytes) {
    spendNs(costNs(double(bytes), profile_->diskBytesPerSecond));
}

void Machine::spendOpen() {
    spendNs(profile_->openLatencyNs);
}

void Machine::spendStatusRead() {
    spendNs(profile_->statusReadNs);
}

void Machine::addDevice(Device* device) {
    if (std::find(devices_.begin(), devices_.end(), device) == devices_.end())
        devices_.push_back(device);
}

void Machine::partEvent(std::string_view name, bool begin) {
    ShowEvent e;
    e.kind = ShowEvent::Kind::Part;
    e.t = now_;
    e.name = name;
    e.begin = begin;
    // A part ends before the next begins: its end carries its begin's place.
    if (begin)
        ++partCalls_;
    // The first part gets 0 at its begin and again at its end.
    e.call = partCalls_ - 1;
    emit(e);
}

void Machine::cueWait(int value, bool begin, bool gaveUp) {
    ShowEvent e;
    e.kind = ShowEvent::Kind::CueWait;
    e.t = now_;
    e.value = value;
    e.begin = begin;
    e.gaveUp = gaveUp;
    emit(e);
}

void Machine::modeChanged(int mode) {
    ShowEvent e;
    e.kind = ShowEvent::Kind::Mode;
    e.t = now_;
    e.value = mode;
    emit(e);
}

}  // namespace platform
