// The keys' table that both hosts share: each key to its action, and the help's lines.
#include "host/input/keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using host::HostAction;
using host::KeyPress;
using A = HostAction::Kind;
using T = host::TransportCommand::Kind;

// Builds key presses by hand, passes them to host::actionOfKey and compares the result with a
// hand-written table of expected actions. Both sides go through describe, so a mismatch shows up
// as two readable strings. A second test walks host::boundKeys and feeds its keys back into
// actionOfKey, which ties the list to the mapping. Seek lengths are in nanoseconds, and this
// constant is one second of them.
constexpr uint64_t kS = 1'000'000'000;

// The flags are positional, in the order shift, alt, ctrl, repeat: key("Enter", false, true) is
// Alt+Enter, and four flags are needed to say that a key is held down.
KeyPress key(const char* name, bool shift = false, bool alt = false, bool ctrl = false,
             bool repeat = false) {
    KeyPress k;
    k.key = name;
    k.shift = shift;
    k.alt = alt;
    k.ctrl = ctrl;
    k.repeat = repeat;
    return k;
}

// Only a transport action has its command compared. For the others the kind alone counts, so stray
// values in the command would go unnoticed. A five-second seek to the left ends in "5000000000
// back".
std::string describe(const HostAction& a) {
    if (a.kind != A::Transport)
        return "host " + std::to_string(int(a.kind));
    return "transport " + std::to_string(int(a.command.kind)) + " " + std::to_string(a.command.ns) +
           (a.command.back ? " back" : "");
}

HostAction act(A kind) {
    HostAction a;
    a.kind = kind;
    return a;
}
// The distance is unsigned, so a move to the left is the same ns with back set, not a negative
// number.
HostAction move(T kind, uint64_t ns = 0, bool back = false) {
    HostAction a;
    a.kind = A::Transport;
    a.command.kind = kind;
    a.command.ns = ns;
    a.command.back = back;
    return a;
}

TEST(KeysTest, EachKeyAndItsModifiersToAnAction) {
    const struct {
        KeyPress press;
        HostAction action;
    } cases[] = {
        {key(" "), move(T::TogglePause)},
        {key("."), move(T::Step)},
        {key(","), move(T::StepBack)},
        {key("ArrowRight"), move(T::SeekBy, 5 * kS)},
        {key("ArrowLeft"), move(T::SeekBy, 5 * kS, true)},
        {key("ArrowRight", true), move(T::SeekBy, 1 * kS)},
        {key("ArrowLeft", true), move(T::SeekBy, 1 * kS, true)},
        {key("ArrowUp"), move(T::SeekBy, 60 * kS)},
        {key("ArrowDown"), move(T::SeekBy, 60 * kS, true)},
        {key("PageUp"), move(T::PreviousPart)},
        {key("PageDown"), move(T::NextPart)},
        {key("Home"), move(T::FromStart)},
        {key("+", true), act(A::VolumeUp)},
        {key("="), act(A::VolumeUp)},
        {key("-"), act(A::VolumeDown)},
        {key("m"), act(A::Mute)},
        {key("M", true), act(A::Mute)},
        {key("s"), act(A::Screenshot)},
        {key("F12"), act(A::Screenshot)},
        {key("F11"), act(A::Fullscreen)},
        {key("Enter", false, true), act(A::Fullscreen)},
        {key("Enter"), act(A::None)},
        {key("o"), act(A::ToggleOsd)},
        {key("i"), act(A::ToggleInfo)},
        {key("?", true), act(A::ToggleHelp)},
        {key("Escape"), act(A::Quit)},
        {key("q"), act(A::Quit)},
        // Left to the system: Control or the command key, Alt with anything but Enter.
        {key("q", false, false, true), act(A::None)},
        {key("ArrowLeft", false, true), act(A::None)},
        {key("r"), act(A::None)},
        {key("Tab"), act(A::None)},
        // Held down: the seeks and steps repeat, the toggles do not.
        {key("ArrowRight", false, false, false, true), move(T::SeekBy, 5 * kS)},
        {key(",", false, false, false, true), move(T::StepBack)},
        {key(" ", false, false, false, true), act(A::None)},
        {key("m", false, false, false, true), act(A::None)},
        {key("F12", false, false, false, true), act(A::None)},
    };
    for (const auto& c : cases) {
        // The rows share one assertion line, so this trace is what tells which press failed.
        SCOPED_TRACE(std::string(c.press.key) + (c.press.shift ? " shift" : "") +
                     (c.press.alt ? " alt" : "") + (c.press.ctrl ? " ctrl" : "") +
                     (c.press.repeat ? " repeat" : ""));
        EXPECT_EQ(describe(host::actionOfKey(c.press)), describe(c.action));
    }
}

TEST(KeysTest, BoundKeysAreEachOnceAndEachActs) {
    const auto keys = host::boundKeys();
    std::set<std::string> seen;
    for (std::string_view k : keys) {
        EXPECT_TRUE(seen.insert(std::string(k)).second) << k;
        const bool alt = k == "Enter";
        // Enter acts only together with Alt, so it is pressed that way here. The temporary string
        // lives until the whole expression ends, which keeps the name valid during the call.
        EXPECT_NE(host::actionOfKey(key(std::string(k).c_str(), false, alt)).kind, A::None) << k;
    }
    // With an empty list the loop above would check nothing and pass; these three names rule that
    // out.
    EXPECT_TRUE(seen.count("ArrowLeft") && seen.count(" ") && seen.count("?"));
}

}  // namespace
