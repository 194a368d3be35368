/*
 * Maps a key press to the host action it stands for, and lists the keys and their help text. One
 * table of bindings drives both the lookup and the list of bound keys; a press is tested against
 * its rows in order, and the first row whose key, Alt and Shift agree decides. The help lines are
 * a separate hand-written table, so a changed binding needs its help line changed too.
 */
#include "host/input/keys.h"

#include <algorithm>
#include <cctype>

namespace host {

namespace {

using Kind = HostAction::Kind;
using Command = TransportCommand::Kind;

// Which state of Shift a binding wants (Alt and Control are looked at apart).
enum class Shift { Any, Up, Down };

// The key points at a string literal, which lets boundKeys() hand out views that stay valid for
// the whole run.
struct Binding {
    const char* key;
    Shift shift;
    bool alt;      // Alt held (Alt+Enter); every other binding wants it up
    bool repeats;  // acts again while the key is held down
    HostAction action;
};

// The amount is unsigned, so a seek's direction travels in `back`: ArrowLeft passes the same step
// as ArrowRight, with `back` true.
HostAction transport(Command kind, uint64_t ns = 0, bool back = false) {
    HostAction a;
    a.kind = Kind::Transport;
    a.command = {kind, ns, 0, back};
    return a;
}

HostAction host(Kind kind) {
    HostAction a;
    a.kind = kind;
    return a;
}

// Built on the first call and shared afterwards. The two rows for each of ArrowLeft and ArrowRight
// want opposite Shift states, so they never compete.
const std::vector<Binding>& bindings() {
    static const std::vector<Binding> table = {
        {" ", Shift::Any, false, false, transport(Command::TogglePause)},
        {".", Shift::Any, false, true, transport(Command::Step)},
        {",", Shift::Any, false, true, transport(Command::StepBack)},
        {"ArrowRight", Shift::Up, false, true, transport(Command::SeekBy, kSeekStepNs)},
        {"ArrowLeft", Shift::Up, false, true, transport(Command::SeekBy, kSeekStepNs, true)},
        {"ArrowRight", Shift::Down, false, true, transport(Command::SeekBy, kSeekFineStepNs)},
        {"ArrowLeft", Shift::Down, false, true, transport(Command::SeekBy, kSeekFineStepNs, true)},
        {"ArrowUp", Shift::Any, false, true, transport(Command::SeekBy, kSeekLongStepNs)},
        {"ArrowDown", Shift::Any, false, true, transport(Command::SeekBy, kSeekLongStepNs, true)},
        {"PageUp", Shift::Any, false, true, transport(Command::PreviousPart)},
        {"PageDown", Shift::Any, false, true, transport(Command::NextPart)},
        {"Home", Shift::Any, false, false, transport(Command::FromStart)},
        {"+", Shift::Any, false, true, host(Kind::VolumeUp)},
        {"=", Shift::Any, false, true, host(Kind::VolumeUp)},
        {"-", Shift::Any, false, true, host(Kind::VolumeDown)},
        {"m", Shift::Any, false, false, host(Kind::Mute)},
        {"s", Shift::Any, false, false, host(Kind::Screenshot)},
        {"F12", Shift::Any, false, false, host(Kind::Screenshot)},
        {"F11", Shift::Any, false, false, host(Kind::Fullscreen)},
        {"Enter", Shift::Any, true, false, host(Kind::Fullscreen)},
        {"o", Shift::Any, false, false, host(Kind::ToggleOsd)},
        {"i", Shift::Any, false, false, host(Kind::ToggleInfo)},
        {"?", Shift::Any, false, false, host(Kind::ToggleHelp)},
        {"Escape", Shift::Any, false, false, host(Kind::Quit)},
        {"q", Shift::Any, false, false, host(Kind::Quit)},
    };
    return table;
}

// Letters match in either case (Shift or Caps Lock gives "M"); every other name exactly.
bool sameKey(std::string_view binding, std::string_view key) {
    // Only the pressed key is lowered, so a letter must stand in the table in lower case: "M"
    // finds "m", but a row "M" would never match. The casts keep negative char values out of the
    // ctype calls, where they are undefined.
    if (binding.size() == 1 && key.size() == 1 && std::isalpha((unsigned char)binding[0]))
        return std::tolower((unsigned char)key[0]) == binding[0];
    return binding == key;
}

}  // namespace

HostAction actionOfKey(const KeyPress& press) {
    // Ctrl combinations get the default action, so Ctrl+S takes no screenshot.
    if (press.ctrl)
        return {};
    for (const Binding& b : bindings()) {
        // Alt must agree both ways: plain Enter and Alt+M match nothing.
        if (!sameKey(b.key, press.key) || b.alt != press.alt)
            continue;
        if ((b.shift == Shift::Up && press.shift) || (b.shift == Shift::Down && !press.shift))
            continue;
        // A held key whose row doesn't repeat ends the search here, so holding "m" doesn't flip
        // mute again and again.
        if (press.repeat && !b.repeats)
            return {};
        return b.action;
    }
    return {};
}

std::vector<std::string_view> boundKeys() {
    std::vector<std::string_view> keys;
    for (const Binding& b : bindings()) {
        // ArrowLeft and ArrowRight have two rows each but are listed once, compared by text.
        if (std::find(keys.begin(), keys.end(), b.key) == keys.end())
            keys.push_back(b.key);
    }
    return keys;
}

const std::vector<std::string>& keyHelp() {
    struct Line {
        const char* keys;
        const char* what;
    };
    // Static storage lets the lambda below read the table without capturing it.
    static const Line table[] = {
        {"Space", "pause / resume"},
        {". ,", "one frame on / back"},
        {"Left Right", "5 s back / on (Shift: 1 s)"},
        {"Down Up", "60 s back / on"},
        {"PgUp PgDn", "previous / next part"},
        {"Home", "from the start"},
        {"+ -  m", "volume up / down, mute"},
        {"s  F12", "screenshot"},
        {"F11  Alt+Enter", "full screen"},
        {"o", "time and part always on"},
        {"i", "frame rate, drops, latency"},
        {"?", "these keys"},
        {"Esc  q", "quit"},
    };
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        for (const Line& line : table) {
            std::string keys = line.keys;
            // Pads the keys to 16 columns so the descriptions line up: "Space" gains 11 blanks.
            // Text of 16 or more characters still gets one blank.
            keys.resize(std::max<size_t>(keys.size() + 1, 16), ' ');
            out.push_back(keys + line.what);
        }
        return out;
    }();
    return lines;
}

}  // namespace host
