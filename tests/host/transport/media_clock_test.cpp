// The hosts' clock: the music is the master while it flows, the wall clock fills in, and the
// clock never runs ahead of the show.
#include "host/transport/media_clock.h"

#include <gtest/gtest.h>

namespace {

using host::MediaClock;

constexpr uint64_t kMs = 1'000'000;

TEST(MediaClockTest, TheWallClockRunsFromItsAnchorAndWaitsForTheShow) {
    MediaClock clock;
    clock.anchor(100 * kMs, 5'000 * kMs);
    EXPECT_EQ(clock.at(500 * kMs, 5'030 * kMs, nullptr), 130 * kMs);
    // The show is behind (it waited for a key): the clock waits at the show's time, and runs on
    // from there.
    EXPECT_EQ(clock.at(140 * kMs, 5'100 * kMs, nullptr), 140 * kMs);
    EXPECT_EQ(clock.at(500 * kMs, 5'110 * kMs, nullptr), 150 * kMs);
    EXPECT_FALSE(clock.ranDry());
}

TEST(MediaClockTest, TheMusicIsTheMasterUntilItRunsDry) {
    MediaClock clock;
    clock.anchor(0, 0);
    clock.audioStarts(1'000 * kMs, 4'800);  // the device's frame 4800 plays at 1 s
    // 480 frames (10 ms) played since, 2 ms of wall clock since the device's last report; the
    // wall clock is far off and is not asked.
    MediaClock::Audio audio{4'800 + 480, 9'600, 2 * kMs};
    EXPECT_EQ(clock.at(2'000 * kMs, 90'000 * kMs, &audio), 1'012 * kMs);
    // Never ahead of the show.
    EXPECT_EQ(clock.at(1'005 * kMs, 90'000 * kMs, &audio), 1'005 * kMs);
    EXPECT_FALSE(clock.ranDry());
    // All pushed is played: the wall clock goes on from where the music ended (4800 frames
    // after the base, 1.1 s), once.
    audio = {9'600, 9'600, 0};
    EXPECT_EQ(clock.at(2'000 * kMs, 90'000 * kMs, &audio), 1'100 * kMs);
    EXPECT_TRUE(clock.ranDry());
    EXPECT_FALSE(clock.ranDry());
    EXPECT_FALSE(clock.audioFlowing());
    EXPECT_EQ(clock.at(2'000 * kMs, 90'020 * kMs, &audio), 1'120 * kMs);
    // Cut by the host (a pause): the device is no longer read.
    clock.audioStarts(1'200 * kMs, 0);
    clock.audioStops();
    audio = {0, 100, 0};
    EXPECT_EQ(clock.at(2'000 * kMs, 90'030 * kMs, &audio), 1'130 * kMs);
}

}  // namespace
