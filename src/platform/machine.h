// The emulated PC's clock: virtual time, speed profiles, costs and frame boundaries.
//
// One thread runs the whole program. Time is a count of nanoseconds since program start and
// advances only when the show spends it or waits. Every advance passes each frame boundary in
// order, and at each one the observers see the frame that the display scans out. A wait (a poll
// loop on a port or on the player's status) is told what it waits for and moves time straight
// to the first poll, on the polling grid, that sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// One scanned-out frame: what the display showed from its display start on.
struct FrameView {
    uint64_t number;
    uint64_t timeNs;
    const uint8_t* vram;  // 64000 bytes of video memory
    const uint8_t* dac;   // 768 bytes, 6-bit values
};

// Everything outside the show that wants to know what the machine does. Observers are called
// in the order they were added.
class MachineObserver {
  public:
    virtual ~MachineObserver() = default;
    // Time has advanced to `now` (called at every frame boundary and at the end of every advance).
    virtual void timeAdvanced(uint64_t now) { (void)now; }
    // Frame `frame.number` begins its display; only while the VGA is in mode 13h.
    virtual void frameShown(const FrameView& frame) { (void)frame; }
    virtual void modeChanged(int mode, uint64_t now) { (void)mode, (void)now; }
    // A complete trace line (JSON, no line feed) stamped at time t.
    virtual void traceLine(uint64_t t, const std::string& line) { (void)t, (void)line; }
    // A part operation of the frame begins or ends; the screen is as it stands now.
    virtual void partEvent(std::string_view name, bool begin, uint64_t now) {
        (void)name, (void)begin, (void)now;
    }
    // A part begins or ends waiting for the sync value `value` (the screen is as it stands).
    virtual void cueWait(int value, bool begin, bool gaveUp, uint64_t now) {
        (void)value, (void)begin, (void)gaveUp, (void)now;
    }
    // Rendered music, interleaved stereo float at 48 kHz; its first sample plays at virtual
    // time t.
    virtual void audio(uint64_t t, const float* stereo, size_t frames) {
        (void)t, (void)stereo, (void)frames;
    }
    virtual bool wantsAudio() const { return false; }
};

class Machine {
  public:
    const Profile& profile() const { return *profile_; }
    uint64_t now() const { return now_; }

    // Spends time on work the show does; passes every frame boundary on the way.
    void spendNs(uint64_t ns);
    void spendVideoBytes(size_t bytes);
    void spendMemoryBytes(size_t bytes);
    void spendCycles(uint64_t cycles486);
    void spendIo();
    void spendDiskBytes(size_t bytes);
    void spendOpen();
    void spendStatusRead();
    // Moves time forward to t (nothing if t <= now), passing every frame boundary.
    void advanceTo(uint64_t t);

    void addObserver(MachineObserver* observer);
    void removeObserver(MachineObserver* observer);
    const std::vector<MachineObserver*>& observers() const { return observers_; }
    bool anyoneWantsAudio() const;

    // Trace events: `body` is the JSON members after "t", e.g. "\"event\":\"mode\",\"mode\":19".
    void trace(const std::string& body);
    void traceAt(uint64_t t, const std::string& body);
    void partEvent(std::string_view name, bool begin);
    // A cue wait begins or ends (traced as "waitForSync"; `gaveUp` only on an end).
    void cueWait(int value, bool begin, bool gaveUp);
    void modeChanged(int mode);

    // Resets to time 0 with the given profile and no observers (program start).
    void reset(const Profile& profile);

  private:
    void passBoundariesUpTo(uint64_t t);

    const Profile* profile_ = &defaultProfile();
    uint64_t now_ = 0;
    uint64_t nextFrame_ = 0;  // number of the next frame boundary not yet passed
    std::vector<MachineObserver*> observers_;
};

Machine& machine();

// A poll loop's grid: polls at `start`, `start + step`, ...; the first of them at or after `t`.
constexpr uint64_t firstPollAtOrAfter(uint64_t start, uint64_t step, uint64_t t) {
    return t <= start || step == 0 ? start : start + (t - start + step - 1) / step * step;
}

// JSON string literal of s (quoted, escaped).
std::string jsonString(std::string_view s);

}  // namespace platform
