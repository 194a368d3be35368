// The keys of both hosts, as one table. A key is named as the browser's KeyboardEvent.key names
// it ("ArrowLeft", "PageUp", " ", ",", "?", "F12"), with its modifiers: the page hands the
// browser's names on as they are, the window turns SDL's keys into them. What a key does is a
// command to the transport or an action of the host (the volume, full screen, a screenshot, the
// on-screen display); the host carries it out (host/playback/player_actions.h carries out the
// actions that are the same in every host).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/transport/transport.h"

namespace host {

// How far the seek keys move: Left/Right, with Shift, and Up/Down.
constexpr uint64_t kSeekStepNs = 5'000'000'000;
constexpr uint64_t kSeekFineStepNs = 1'000'000'000;
constexpr uint64_t kSeekLongStepNs = 60'000'000'000;

struct KeyPress {
    std::string_view key;  // KeyboardEvent.key: "ArrowLeft", " ", "m", "+", "F12", ...
    bool shift = false;
    bool alt = false;
    bool ctrl = false;    // Control or the command key: such keys are left to the system
    bool repeat = false;  // held down: the toggles do not repeat
};

struct HostAction {
    enum class Kind {
        None,
        Transport,  // `command` to the transport
        VolumeUp,
        VolumeDown,
        Mute,
        Fullscreen,
        Screenshot,
        ToggleOsd,   // the time, part and bar always on
        ToggleInfo,  // frame rate, drops, audio latency
        ToggleHelp,  // the keys on screen
        Quit,
    };
    Kind kind = Kind::None;
    TransportCommand command{};
};

HostAction actionOfKey(const KeyPress& press);

// The names of the keys the table binds (letters in lower case), each once: the page keeps the
// browser from acting on these itself.
std::vector<std::string_view> boundKeys();

// The keys as the help lists them, in the table's order, one line each: the keys in a column of
// their own, then what they do ("Space           pause / resume"). The on-screen display shows
// these lines as they are.
const std::vector<std::string>& keyHelp();

}  // namespace host
