// The emulated PC's clock: virtual time, speed profiles, costs and frame boundaries.
//
// One thread runs the whole program. Time is a count of nanoseconds since program start and
// advances only when the show spends it or waits. Every advance passes each frame boundary in
// order, and the devices (the scan-out, the player) act at their moments. A wait (a poll
// loop on a port or on the player's status) is told what it waits for and moves time straight
// to the first poll, on the polling grid, that sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sink.h"

namespace platform {

// Figures of one kind of PC. Per-pixel work is counted in 486 cycles; cycleScale says how many
// of this machine's cycles one of them takes.
struct Profile {
    std::string_view name;
    double cpuHz;
    double cycleScale;
    double videoBytesPerSecond;
    double memoryBytesPerSecond;
    uint64_t ioCycleNs;
    double diskBytesPerSecond;
    uint64_t openLatencyNs;
    uint64_t statusReadNs;
};

// Returns the profile of that name ("386", "486", "pentium", "fast"), or nullptr.
const Profile* findProfile(std::string_view name);
const Profile& defaultProfile();
const std::vector<Profile>& allProfiles();

// Mode 13h timing: a 25.175 MHz dot clock, 800 dots by 449 lines a frame (70.086 Hz).
constexpr uint64_t kDotsPerLine = 800;
constexpr uint64_t kLinesPerFrame = 449;
constexpr uint64_t kDotsPerFrame = kDotsPerLine * kLinesPerFrame;
constexpr uint64_t kRetraceFirstLine = 412;
constexpr uint64_t kRetraceEndLine = 414;  // first line after the retrace

// Dots since program start <-> ns. 1 dot = 40000/1007 ns.
constexpr uint64_t dotsToNs(uint64_t dots) {
    return (dots * 40000 + 1006) / 1007;
}  // ceil
constexpr uint64_t nsToDots(uint64_t ns) {
    return ns * 1007 / 40000;
}  // floor
// Display start of frame n: the first ns at which dot n * kDotsPerFrame has begun.
constexpr uint64_t frameStartNs(uint64_t n) {
    return dotsToNs(n * kDotsPerFrame);
}
constexpr uint64_t frameNumberAt(uint64_t ns) {
    return nsToDots(ns) / kDotsPerFrame;
}
constexpr double kFramesPerSecond = 25175000.0 / double(kDotsPerFrame);
// Whether the display is in vertical retrace at ns (bit 3 of port 3DAh).
bool inRetrace(uint64_t ns);
// The next ns > t at which inRetrace changes its answer.
uint64_t nextRetraceEdge(uint64_t t);

// A part of the PC that keeps time of its own: the VGA (its frames) and the player (its music
// and sync value).
class Device {
  public:
    virtual ~Device() = default;
    // The next moment at which the device does something by itself (UINT64_MAX: none).
    virtual uint64_t nextEventNs() const { return UINT64_MAX; }
    // Time stands at nextEventNs(): do it.
    virtual void runEvent(uint64_t now) { (void)now; }
    // Time has moved forward to `now` (before each event and at the end of every advance).
    virtual void timePassed(uint64_t now) { (void)now; }
};

class Machine {
  public:
    const Profile& profile() const { return *profile_; }
    uint64_t now() const { return now_; }

    // Spends time on work the show does; passes every event on the way.
    void spendNs(uint64_t ns);
    void spendVideoBytes(size_t bytes);
    void spendMemoryBytes(size_t bytes);
    void spendCycles(uint64_t cycles486);
    void spendIo();
    void spendDiskBytes(size_t bytes);
    void spendOpen();
    void spendStatusRead();
    // Moves time forward to t (nothing if t <= now). On the way, in time order, each device's
    // events run at their moments, and the alarm goes off at its own (before a device's event
    // at the same moment).
    void advanceTo(uint64_t t);
    // How many times time has moved forward since program start (for the benchmarks).
    uint64_t advances() const { return advances_; }

    // The devices, called in the order they were added (the Pc adds its own once).
    void addDevice(Device* device);

    // The host's one sink (nullptr: nothing is watching).
    void setSink(Sink* sink) { sink_ = sink ? sink : &noSink_; }
    Sink& sink() { return *sink_; }
    bool sinkWantsAudio() const { return sink_->wantsAudio(); }
    // The sink's alarm: time stops at exactly `t` on its way and the sink is told
    // (UINT64_MAX: none). One alarm at a time.
    void setAlarm(uint64_t t) { alarmNs_ = t; }

    // The show's events, stamped now (a sync change at its own moment). A part's events carry
    // its place among the part calls since program start (see ShowEvent::call).
    void partEvent(std::string_view name, bool begin);
    void cueWait(int value, bool begin, bool gaveUp);
    void modeChanged(int mode);
    void emit(const ShowEvent& event) { sink_->event(event); }

    // Resets to time 0 with the given profile; keeps the devices, forgets the sink and alarm.
    void reset(const Profile& profile);

  private:
    const Profile* profile_ = &defaultProfile();
    uint64_t now_ = 0;
    uint64_t alarmNs_ = UINT64_MAX;
    uint64_t advances_ = 0;
    int partCalls_ = 0;  // parts begun since program start
    std::vector<Device*> devices_;
    Sink noSink_;
    Sink* sink_ = &noSink_;
};

Machine& machine();

// A poll loop's grid: polls at `start`, `start + step`, ...; the first of them at or after `t`.
constexpr uint64_t firstPollAtOrAfter(uint64_t start, uint64_t step, uint64_t t) {
    return t <= start || step == 0 ? start : start + (t - start + step - 1) / step * step;
}

}  // namespace platform
