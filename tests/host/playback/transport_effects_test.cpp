// What the engine makes of the transport's decisions, on a virtual display and sound device: the
// pause and its clock, one frame on, the sound after steps, seeks and replays, the automatic
// pause beside the user's, quitting, a full frame queue. Each case is a script of input at real
// times and what the presents, the sound and the event lines must show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/playback/fake_backend.h"
#include "host/playback/playback.h"
#include "host/transport/transport.h"
#include "support/show_fixture.h"

namespace {

using bmtest::FakeBackend;
using bmtest::kMs;
using bmtest::kS;
using Kind = host::PlaybackInput::Kind;

// A run of the show through the engine, with its event lines.
struct Outcome {
    FakeBackend backend;
    host::Transport transport{4};
    host::Playback playback{&backend, &transport};
    bmtest::ShowRun show{&backend, &transport, &playback};
    bmtest::TempDir dir;
    std::vector<std::string> events;

    // The presents whose real time lies in [from, to).
    std::vector<FakeBackend::Present> presentsIn(uint64_t from, uint64_t to) const {
        std::vector<FakeBackend::Present> in;
        for (const auto& p : backend.presents) {
            if (p.real >= from && p.real < to)
                in.push_back(p);
        }
        return in;
    }
    // The event lines that begin with `prefix`.
    std::vector<std::string> said(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : events) {
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        }
        return found;
    }
};

// The number after " name=" in an event line.
uint64_t field(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    return at == std::string::npos
               ? UINT64_MAX
               : std::strtoull(line.c_str() + at + name.size() + 2, nullptr, 10);
}

// The last present before real time `t`.
FakeBackend::Present lastBefore(const Outcome& o, uint64_t t) {
    FakeBackend::Present last;
    for (const auto& p : o.backend.presents) {
        if (p.real < t)
            last = p;
    }
    return last;
}

TEST(PlaybackTransportTest, TheEngineCarriesOutWhatTheTransportDecides) {
    const struct {
        const char* what;
        std::function<void(FakeBackend&, bmtest::ShowRun&)> script;
        uint64_t showNs;  // how long the show runs
        std::function<void(const Outcome&)> check;
    } cases[] = {
        {"space pauses picture and sound, and resume goes on from the paused clock",
         [](FakeBackend& b, bmtest::ShowRun&) {
             b.press(5 * kS, " ");
             b.press(9 * kS, " ");
         },
         14 * kS,
         [](const Outcome& o) {
             const FakeBackend::Present before = lastBefore(o, 5 * kS + 1);
             EXPECT_TRUE(o.presentsIn(5 * kS + 1, 9 * kS).empty()) << "presented while paused";
             const auto after = o.presentsIn(9 * kS, 14 * kS);
             ASSERT_FALSE(after.empty());
             EXPECT_GT(after.front().number, before.number);
             EXPECT_LE(after.front().number, before.number + 2) << "the paused time is not skipped";
             // The sound resumed where it stopped, with the picture, and held no gap: the show runs
             // four seconds behind the real clock from there.
             EXPECT_EQ(o.backend.clears, 0);
             for (const auto& p : after) {
                 if (p.real < 9 * kS + 200 * kMs || !p.heard)
                     continue;
                 EXPECT_NEAR(double(p.heardNs), double(p.timeNs), 10e6) << p.number;
                 EXPECT_NEAR(double(p.real) - 4e9, double(p.timeNs), 90e6) << p.number;
             }
             ASSERT_EQ(o.said("key pause ").size(), 1u);
             EXPECT_EQ(field(o.said("key pause ")[0], "frame"), before.number);
             EXPECT_EQ(o.said("key resume ").size(), 1u);
         }},
        {"a step while paused shows exactly the next frame, and it stays paused",
         [](FakeBackend& b, bmtest::ShowRun&) {
             b.press(5 * kS, " ");
             b.press(6 * kS, ".");
             b.press(6500 * kMs, ".");
             b.press(8 * kS, "q");
         },
         9 * kS,
         [](const Outcome& o) {
             const FakeBackend::Present paused = lastBefore(o, 5 * kS + 1);
             const auto during = o.presentsIn(5 * kS + 1, 20 * kS);
             ASSERT_EQ(during.size(), 2u) << "one present a step, nothing else";
             EXPECT_EQ(during[0].number, paused.number + 1);
             EXPECT_EQ(during[1].number, paused.number + 2);
             const auto steps = o.said("step ");
             ASSERT_EQ(steps.size(), 2u);
             EXPECT_EQ(field(steps[1], "frame"), paused.number + 2);
             EXPECT_TRUE(o.show.quitByProgramExit);
             // Paused for three seconds, it waited in ticks (kPausedTickNs), never spun.
             EXPECT_GE(o.said("paused ").size(), 25u);
             EXPECT_LE(o.said("paused ").size(), 50u);
         }},
        {"resume after steps starts the sound again from the picture",
         [](FakeBackend& b, bmtest::ShowRun&) {
             b.press(5 * kS, " ");
             for (int i = 0; i < 20; ++i)
                 b.press(5500 * kMs + uint64_t(i) * 50 * kMs, ".");
             b.press(7 * kS, " ");
         },
         10 * kS,
         [](const Outcome& o) {
             const FakeBackend::Present paused = lastBefore(o, 5 * kS + 1);
             EXPECT_GE(o.backend.clears, 1) << "the sound of before the steps is dropped";
             const auto after = o.presentsIn(7 * kS, 20 * kS);
             ASSERT_FALSE(after.empty());
             EXPECT_GE(after.front().number, paused.number + 20);
             EXPECT_LE(after.front().number, paused.number + 22);
             // 20 frames (285 ms) on: the sound, once heard again, is the picture's.
             int heard = 0;
             for (const auto& p : after) {
                 if (!p.heard || p.real < 7 * kS + 200 * kMs)
                     continue;
                 ++heard;
                 EXPECT_NEAR(double(p.heardNs), double(p.timeNs), 10e6) << p.number;
             }
             EXPECT_GT(heard, 50);
         }},
        {"page up during a replay replaces its target",
         [](FakeBackend& b, bmtest::ShowRun& show) {
             show.replayFrameCostNs = 200'000;  // a replay to 17 s takes a quarter of a second
             b.press(12 * kS, "ArrowRight");
             b.press(12 * kS + 100 * kMs, "PageUp");
         },
         25 * kS,
         [](const Outcome& o) {
             const auto seeks = o.said("key seek ");
             ASSERT_EQ(seeks.size(), 2u);
             EXPECT_EQ(field(seeks[0], "time"), field(seeks[0], "from") + 5 * kS);
             // Counting from the target under way (17 s, 7 s into the second part): that part's
             // start.
             EXPECT_EQ(field(seeks[1], "part"), 1u) << seeks[1];
             EXPECT_EQ(field(seeks[1], "from"), field(seeks[0], "time"));
             EXPECT_EQ(o.show.landings, 1) << "the first replay never landed";
             EXPECT_EQ(o.show.landedNs, 10 * kS);
             ASSERT_EQ(o.said("live ").size(), 1u);
             const auto after = o.presentsIn(12 * kS + 100 * kMs, 30 * kS);
             ASSERT_FALSE(after.empty());
             EXPECT_GE(after.front().timeNs, 10 * kS);
             EXPECT_LT(after.front().timeNs, 10 * kS + 30 * kMs);
         }},
        {"a seek shows the frame it lands on, even when the sound device is slow to start",
         [](FakeBackend& b, bmtest::ShowRun& show) {
             b.press(12 * kS, "PageDown");  // to the third part, at 20 s
             // After the landing the device's thread gets no processor for 200 ms (a busy
             // host): the clock stands, the show runs on to its lead, and when the device catches
             // up the clock jumps past the landing frame and those after it.
             show.beforeFrame = [&b, &show](uint64_t, bool replaying) {
                 if (!replaying && show.landings > 0 && b.stallUntil == 0)
                     b.stallDevice(200 * kMs);
             };
         },
         25 * kS,
         [](const Outcome& o) {
             ASSERT_EQ(o.show.landings, 1);
             EXPECT_EQ(o.show.landedNs, 20 * kS);
             const auto after = o.presentsIn(12 * kS + 1, 30 * kS);
             ASSERT_FALSE(after.empty());
             EXPECT_GE(after.front().timeNs, 20 * kS);
             EXPECT_LT(after.front().timeNs, 20 * kS + uint64_t(bmtest::kShowFrameNs))
                 << "the landing frame";
         }},
        {"quit during a replay ends at once",
         [](FakeBackend& b, bmtest::ShowRun& show) {
             show.replayFrameCostNs = 200'000;
             b.press(5 * kS, "ArrowRight");
             b.happen(5 * kS + 100 * kMs, Kind::Quit);
         },
         25 * kS,
         [](const Outcome& o) {
             EXPECT_TRUE(o.show.quitByProgramExit);
             EXPECT_EQ(o.show.status, 0);
             EXPECT_TRUE(o.playback.quitRequested());
             EXPECT_EQ(o.show.landings, 0);
             EXPECT_TRUE(o.said("live ").empty());
             EXPECT_EQ(o.said("quit ").size(), 1u);
             EXPECT_TRUE(o.presentsIn(5 * kS + 1, 30 * kS).empty());
         }},
        {"the quit key ends the show where it is",
         [](FakeBackend& b, bmtest::ShowRun&) { b.press(3 * kS, "q"); }, 25 * kS,
         [](const Outcome& o) {
             EXPECT_TRUE(o.show.quitByProgramExit);
             EXPECT_TRUE(o.playback.quitRequested());
             EXPECT_EQ(o.said("key quit ").size(), 1u);
             EXPECT_LT(o.backend.presents.back().timeNs, 3 * kS);
         }},
        {"an automatic pause never ends the user's, and pauses by itself",
         [](FakeBackend& b, bmtest::ShowRun&) {
             b.press(5 * kS, " ");
             b.happen(6 * kS, Kind::Hidden);
             b.happen(7 * kS, Kind::Shown);
             b.press(9 * kS, " ");
             b.happen(12 * kS, Kind::Hidden);
             b.happen(14 * kS, Kind::Shown);
         },
         18 * kS,
         [](const Outcome& o) {
             EXPECT_TRUE(o.presentsIn(5 * kS + 1, 9 * kS).empty()) << "the user's pause held";
             EXPECT_FALSE(o.presentsIn(9 * kS, 12 * kS).empty());
             EXPECT_TRUE(o.presentsIn(12 * kS + 1, 14 * kS).empty()) << "minimised, it paused";
             EXPECT_FALSE(o.presentsIn(14 * kS, 18 * kS).empty());
             // Only the pause it made is the automatic one's to say.
             ASSERT_EQ(o.said("auto pause ").size(), 1u);
             EXPECT_EQ(o.said("auto resume ").size(), 1u);
             EXPECT_EQ(o.said("key pause ").size(), 1u);
             EXPECT_EQ(o.said("key resume ").size(), 1u);
         }},
        {"a full queue drops the oldest waiting frame",
         [](FakeBackend& b, bmtest::ShowRun& show) {
             // A signal holds the engine back (it returns to the show at once) for 20 frames.
             show.beforeFrame = [&b](uint64_t n, bool) { b.stopNow = n >= 40 && n < 60; };
         },
         3 * kS,
         [](const Outcome& o) {
             // The frames that waited for their time (those of the lead, then the 20) held to
             // the queue's last kQueuedFrames: the 16 newest, 44 to 59, are each presented in
             // turn; the ones before them never.
             std::vector<bool> presented(80, false);
             for (const auto& p : o.backend.presents) {
                 if (p.number < presented.size())
                     presented[size_t(p.number)] = true;
             }
             for (uint64_t n = 60 - host::kQueuedFrames; n < 80; ++n)
                 EXPECT_TRUE(presented[size_t(n)]) << n;
             uint64_t missing = 0, firstMissing = 0;
             for (uint64_t n = 0; n < 60 - host::kQueuedFrames; ++n) {
                 if (!presented[size_t(n)] && missing++ == 0)
                     firstMissing = n;
             }
             EXPECT_GE(missing, 20 - host::kQueuedFrames);
             EXPECT_EQ(firstMissing + missing, 60 - host::kQueuedFrames) << "one run, the oldest";
             EXPECT_EQ(o.playback.stats().framesDropped, missing);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o;
        host::PlaybackSettings settings;
        settings.eventLogPath = o.dir.path() + "/events";
        std::string error;
        ASSERT_TRUE(o.playback.start(settings, &error)) << error;
        o.show.parts = {{500 * kMs, "a"}, {10 * kS, "b"}, {20 * kS, "c"}, {30 * kS, "d"}};
        c.script(o.backend, o.show);
        o.show.run(c.showNs);
        o.playback.finish();
        o.events = bmtest::lines(bmtest::readText(settings.eventLogPath));
        c.check(o);
    }
}

// After the show's end a host that stays (the page) waits for a seek: the seek keys give it,
// quitting ends the wait, and the other keys do nothing.
TEST(PlaybackTransportTest, AfterTheEndTheEngineWaitsForASeek) {
    const struct {
        const char* what;
        std::vector<std::string> keys;  // pressed a second apart after the end
        bool seeks;                     // else: quit
        host::SeekTarget::Kind kind;
        uint64_t ns;
        int part;
    } cases[] = {
        {"left: 5 s back from the end",
         {"ArrowLeft"},
         true,
         host::SeekTarget::Kind::Time,
         12 * kS - 5 * kS,
         0},
        {"space and m do nothing, then home",
         {" ", "m", "Home"},
         true,
         host::SeekTarget::Kind::PartBegin,
         0,
         0},
        {"q", {"m", "q"}, false, host::SeekTarget::Kind::Time, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o;
        std::string error;
        ASSERT_TRUE(o.playback.start({}, &error)) << error;
        o.show.parts = {{500 * kMs, "a"}, {10 * kS, "b"}};
        o.show.run(12 * kS);
        const uint64_t end = o.backend.realNs();
        for (size_t i = 0; i < c.keys.size(); ++i)
            o.backend.press(end + (i + 1) * kS, c.keys[i]);
        const std::optional<host::SeekTarget> seek = o.playback.seekAfterEnd();
        ASSERT_EQ(seek.has_value(), c.seeks);
        EXPECT_EQ(o.playback.quitRequested(), !c.seeks);
        EXPECT_FALSE(o.transport.paused());
        if (!seek)
            continue;
        EXPECT_EQ(int(seek->kind), int(c.kind));
        if (c.kind == host::SeekTarget::Kind::Time)
            EXPECT_NEAR(double(seek->ns), double(c.ns), 20e6);
        else
            EXPECT_EQ(seek->part, c.part);
        EXPECT_GE(o.backend.realNs(), end + c.keys.size() * kS) << "it waited for the keys";
    }
}

}  // namespace
