// The keys' table that both hosts share, the volume's steps, and the screenshots' names.
#include "host/osd/keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/capture/screenshot_name.h"
#include "host/osd/volume.h"

namespace {

using host::HostAction;
using host::KeyPress;
using A = HostAction::Kind;
using T = host::TransportCommand::Kind;

// Covers four pieces of player control that need no window: the mapping from keys to actions, the
// volume's arithmetic, the naming of screenshots, and the step that applies an action to the
// volume and the display. The key tests compare actions as text made by describe. The last test
// starts from actions rather than keys, and checks both the returned flag and the state left in
// Volume and Osd. Times are passed in as nanoseconds, so nothing here waits on a clock.
constexpr uint64_t kS = 1'000'000'000;

// Shift, alt, ctrl and repeat follow the name in that order, and a plain press needs none of them.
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

// Kinds are printed as their enum numbers. The command is included for transport actions only, so
// it plays no part in comparing the others.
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
// Direction is held in back because ns cannot be negative: ArrowLeft with Shift is one second with
// back set.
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
        // insert reports false in second when the name is already in the set, which is how a
        // duplicate is caught.
        EXPECT_TRUE(seen.insert(std::string(k)).second) << k;
        // Enter without Alt gives None in the table above, so it has to be tried with Alt to count
        // as acting.
        const bool alt = k == "Enter";
        EXPECT_NE(host::actionOfKey(key(std::string(k).c_str(), false, alt)).kind, A::None) << k;
    }
    EXPECT_TRUE(seen.count("ArrowLeft") && seen.count(" ") && seen.count("?"));
}

// One object runs through most of this test, so the order of the steps matters: each expected
// level builds on the one before.
TEST(VolumeTest, StepsOfTenBetweenNoneAndAll) {
    host::Volume v;
    EXPECT_EQ(v.level(), 100);
    v.up();
    EXPECT_EQ(v.level(), 100);
    v.down();
    v.down();
    EXPECT_EQ(v.level(), 80);
    EXPECT_FLOAT_EQ(v.gain(), 0.8f);
    // Muting takes the gain to zero but does not lose the level: the next step down goes from 80
    // to 70, not from 0.
    v.toggleMute();
    EXPECT_TRUE(v.muted());
    EXPECT_EQ(v.gain(), 0.0f);
    v.down();  // a step unmutes
    EXPECT_FALSE(v.muted());
    EXPECT_EQ(v.level(), 70);
    // Seven steps bring 70 to 0; the other five check that the level stays there.
    for (int i = 0; i < 12; ++i)
        v.down();
    EXPECT_EQ(v.level(), 0);
    // A starting level outside 0 to 100 is brought to the nearest end.
    EXPECT_EQ(host::Volume(250).level(), 100);
    EXPECT_EQ(host::Volume(-5).level(), 0);
}

TEST(ScreenshotNameTest, ShowTimeAndFrameAndACopyNumber) {
    // 65,250,999,999 ns is 1 minute and 5.250999999 seconds. The name keeps 05.250, so the time is
    // cut to milliseconds and not rounded up to 05.251. The frame number is padded to six digits.
    EXPECT_EQ(host::screenshotName(65'250'999'999ull, 4567), "bmdemo-1-05.250-f004567.png");
    EXPECT_EQ(host::screenshotName(0, 0), "bmdemo-0-00.000-f000000.png");
    EXPECT_EQ(host::screenshotName(65'250'000'000ull, 4567, 2), "bmdemo-1-05.250-f004567-2.png");
    const std::set<std::string> taken = {"bmdemo-1-05.250-f004567.png",
                                         "bmdemo-1-05.250-f004567-2.png"};
    // The check for taken names is handed in as a function, so the search runs here against a set
    // and needs no files.
    auto isTaken = [&](const std::string& name) { return taken.count(name) != 0; };
    // The plain name and copy 2 are both taken, so the search arrives at 3. Numbering starts at 2,
    // since the plain name is the first copy.
    EXPECT_EQ(host::freeScreenshotName(65'250'000'000ull, 4567, isTaken),
              "bmdemo-1-05.250-f004567-3.png");
    EXPECT_EQ(host::freeScreenshotName(1'000'000'000ull, 70, isTaken),
              "bmdemo-0-01.000-f000070.png");
}

}  // namespace

namespace {

// The volume's and the display's actions are carried out by the shared code, the same in both
// hosts; the others are left to the host.
TEST(PlayerActionTest, TheVolumeAndTheDisplayAreCarriedOutTheOthersLeftToTheHost) {
    struct Case {
        A kind;
        // What applyPlayerAction must return: true when it carried the action out, false when the
        // host still has to.
        bool applied;
        int level;  // the volume after it, from 100 % unmuted
        bool muted;
        bool volumeShown, alwaysOn, info, help;
    };
    const Case cases[] = {
        {A::VolumeDown, true, 90, false, true, false, false, false},
        {A::VolumeUp, true, 100, false, true, false, false, false},  // already at the top
        {A::Mute, true, 100, true, true, false, false, false},
        {A::ToggleOsd, true, 100, false, false, true, false, false},
        {A::ToggleInfo, true, 100, false, false, false, true, false},
        {A::ToggleHelp, true, 100, false, false, false, false, true},
        {A::Transport, false, 100, false, false, false, false, false},
        {A::Screenshot, false, 100, false, false, false, false, false},
        {A::Fullscreen, false, 100, false, false, false, false, false},
        {A::Quit, false, 100, false, false, false, false, false},
        {A::None, false, 100, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // A new volume and display for each row keep one action's effect out of the next, so each
        // row starts at level 100, unmuted.
        host::Volume volume;
        host::Osd osd;
        HostAction action;
        action.kind = c.kind;
        EXPECT_EQ(host::applyPlayerAction(action, &volume, &osd, 1'000'000'000), c.applied)
            << int(c.kind);
        EXPECT_EQ(volume.level(), c.level) << int(c.kind);
        EXPECT_EQ(volume.muted(), c.muted) << int(c.kind);
        // The view is asked for 0.1 s after the action, while the volume's display is still due to
        // be up.
        const host::OsdView view = osd.view(1'100'000'000);
        // A positive number means the volume is on show. The Mute row expects this too, although
        // the sound is then off.
        EXPECT_EQ(view.volume > 0, c.volumeShown) << int(c.kind);
        EXPECT_EQ(osd.alwaysOn(), c.alwaysOn) << int(c.kind);
        EXPECT_EQ(view.info, c.info) << int(c.kind);
        EXPECT_EQ(view.help, c.help) << int(c.kind);
    }
}

}  // namespace
