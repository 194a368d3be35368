// What the emulated PC hands to the host: every frame the display scans out, the music as it is
// rendered, and the show's events, all stamped with virtual time. The host implements one Sink
// and fans it out to the outputs it was asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/screen_sizes.h"

namespace platform {

// The music as Sink::audio hands it on: interleaved float frames of this many channels at this
// rate, whatever plays or stores them (the window, the page, the WAV, the video).
constexpr int kSampleRate = 48000;
constexpr int kChannels = 2;

// One scanned-out frame: what the display showed from its display start on.
struct Frame {
    uint64_t number = 0;            // frames counted from program start
    uint64_t timeNs = 0;            // its display start
    const uint8_t* vram = nullptr;  // kFrameBytes of video memory, kScreenWidth a row
    const uint8_t* dac = nullptr;   // 768 bytes, 6-bit values
    bool graphics = false;          // mode 13h; in text mode the picture is the terminal's
    // Whether video memory or the DAC differ from the frame before (compared once, by the
    // VGA). The first frame after a mode change always counts as changed.
    bool changed = true;
};

// The show's events, as the trace records them.
struct ShowEvent {
    enum class Kind {
        Part,     // a part of the main sequence begins or ends (`name`, `begin`)
        CueWait,  // a part begins or ends waiting for the sync value `value` (`gaveUp` on an end)
        Sync,     // the player's sync value changes to `value`
        Mode,     // the video mode changes to `value` (19 = 13h, 3 = 03h)
        Exit,     // the program ends with status `value`
    };
    Kind kind = Kind::Part;
    uint64_t t = 0;
    std::string_view name;
    int value = 0;
    bool begin = false;
    bool gaveUp = false;
    // Part: the call's place in the show's order, counted from 0 at program start (a part can
    // be called twice; the name alone does not tell the calls apart). -1 when not known.
    int call = -1;
};

class Sink {
  public:
    virtual ~Sink() = default;
    // Frame `frame.number` begins its display (in every mode; see Frame::graphics).
    virtual void frame(const Frame& frame) { (void)frame; }
    // Rendered music, interleaved stereo float at kSampleRate; its first sample plays at time t.
    virtual void audio(uint64_t t, const float* stereo, size_t frames) {
        (void)t, (void)stereo, (void)frames;
    }
    virtual void event(const ShowEvent& event) { (void)event; }
    // Whether the music is to be rendered at all (the sync value never depends on it).
    virtual bool wantsAudio() const { return false; }
    // The moment asked for with Machine::setAlarm has come (time stands exactly there).
    virtual void alarm(uint64_t now) { (void)now; }
};

}  // namespace platform
