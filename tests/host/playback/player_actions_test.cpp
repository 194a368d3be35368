// The actions of the keys that every host carries out alike: the volume's steps, and the volume's
// and the display's actions on them.
#include "host/playback/player_actions.h"

#include <gtest/gtest.h>

#include "host/osd/osd.h"
#include "host/osd/volume.h"

namespace {

using host::HostAction;
using A = HostAction::Kind;

TEST(VolumeTest, StepsOfTenBetweenNoneAndAll) {
    host::Volume v;
    EXPECT_EQ(v.level(), 100);
    v.up();
    EXPECT_EQ(v.level(), 100);
    v.down();
    v.down();
    EXPECT_EQ(v.level(), 80);
    EXPECT_FLOAT_EQ(v.gain(), 0.8f);
    v.toggleMute();
    EXPECT_TRUE(v.muted());
    EXPECT_EQ(v.gain(), 0.0f);
    v.down();  // a step unmutes
    EXPECT_FALSE(v.muted());
    EXPECT_EQ(v.level(), 70);
    for (int i = 0; i < 12; ++i)
        v.down();
    EXPECT_EQ(v.level(), 0);
    EXPECT_EQ(host::Volume(250).level(), 100);
    EXPECT_EQ(host::Volume(-5).level(), 0);
}

// The volume's and the display's actions are carried out by the shared code, the same in both
// hosts; the others are left to the host.
TEST(PlayerActionTest, TheVolumeAndTheDisplayAreCarriedOutTheOthersLeftToTheHost) {
    struct Case {
        A kind;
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
        host::Volume volume;
        host::Osd osd;
        HostAction action;
        action.kind = c.kind;
        EXPECT_EQ(host::applyPlayerAction(action, &volume, &osd, 1'000'000'000), c.applied)
            << int(c.kind);
        EXPECT_EQ(volume.level(), c.level) << int(c.kind);
        EXPECT_EQ(volume.muted(), c.muted) << int(c.kind);
        const host::OsdView view = osd.view(1'100'000'000);
        EXPECT_EQ(view.volume > 0, c.volumeShown) << int(c.kind);
        EXPECT_EQ(osd.alwaysOn(), c.alwaysOn) << int(c.kind);
        EXPECT_EQ(view.info, c.info) << int(c.kind);
        EXPECT_EQ(view.help, c.help) << int(c.kind);
    }
}

}  // namespace
