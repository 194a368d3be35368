// What the engine tells a host whose controls show the pause and wait for seeks (the page): where
// each seek or step landed (the first frame presented there), and which pauses hold (the user's
// apart from the automatic one).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/playback/fake_backend.h"
#include "host/playback/playback.h"
#include "host/transport/transport.h"
#include "platform/machine.h"

namespace {

using bmtest::kMs;
using bmtest::kS;
using Kind = host::PlaybackInput::Kind;
using Command = host::TransportCommand;

// The fake display at 60 Hz whose presents wait for it, as the page's do, writing down what the
// engine tells it.
struct TellingBackend : bmtest::FakeBackend {
    // Only the rate needs setting: vsync is on and variable is off by default, so with a known
    // rate present() waits for the next refresh. At the default rate of 0 it would not wait.
    TellingBackend() { display.hz = 60; }
    struct Landing {
        uint64_t number, timeNs;
        // Less one, this is the index in presents of the newest present when the landing was
        // reported, which is how the checks find the picture that belonged to it.
        size_t presents;  // how many presents there were then
    };
    std::vector<Landing> landings;
    std::vector<host::PlaybackStatus> statuses;
    void landed(const host::QueuedFrame& frame) override {
        landings.push_back({frame.number, frame.timeNs, presents.size()});
    }
    void showStatus(const host::PlaybackStatus& status) override { statuses.push_back(status); }

    // Queues the command for a real time. nextInput() looks only at the head of the queue, so
    // inputs must be added in time order; an earlier one added late would wait behind those before
    // it.
    void command(uint64_t atReal, const Command& c) {
        host::PlaybackInput input;
        input.kind = Kind::Command;
        input.command = c;
        say(atReal, input);
    }
    // The pauses of each status in turn, each change once: "-" none, "u" the user's, "a" the
    // automatic one, "ua" both.
    std::string pauses() const {
        // No status gives an empty p, so the first one always differs from the empty `last` and is
        // written. Statuses of none, user, user, both come out as "- u ua".
        std::string out, last;
        for (const host::PlaybackStatus& s : statuses) {
            std::string p = s.userPaused || s.autoPaused ? "" : "-";
            if (s.userPaused)
                p += "u";
            if (s.autoPaused)
                p += "a";
            if (p != last)
                out += (out.empty() ? "" : " ") + p;
            last = p;
        }
        return out;
    }
};

// The order of the members matters: playback is given pointers to backend and transport, and show
// keeps references to all three, so each is built after what it uses and destroyed before it.
struct EngineRun {
    TellingBackend backend;
    host::Transport transport{4};
    host::Playback playback{&backend, &transport};
    bmtest::ShowRun show{&backend, &transport, &playback};
};

// The first frame whose display start is at or after `ns`.
uint64_t firstFrameAtOrAfter(uint64_t ns) {
    // The search only moves forward from the frame number found for the time, so a time inside a
    // frame gives the next frame, and one exactly on a frame's start gives that frame.
    uint64_t n = platform::frameNumberAt(ns);
    while (platform::frameStartNs(n) < ns)
        ++n;
    return n;
}

TEST(PlaybackLandedTest, EachSeekAndStepSaysTheFrameItLandedOn) {
    const uint64_t target = 7 * kS + 300 * kMs;  // within a frame
    const struct {
        const char* what;
        // Runs before the show starts and only queues inputs; check looks at the records once the
        // run is over.
        std::function<void(TellingBackend&)> script;
        // The frames landed on, given the first one at or after the target.
        std::function<void(const EngineRun&, uint64_t)> check;
    } cases[] = {
        {"a seek while paused: exactly the target's frame, shown paused",
         [&](TellingBackend& b) {
             b.press(2 * kS, " ");
             b.command(3 * kS, Command::seekTime(target));
         },
         [](const EngineRun& r, uint64_t first) {
             // An ASSERT in a lambda leaves only the lambda: it guards the index below, and the
             // remaining cases still run.
             ASSERT_EQ(r.backend.landings.size(), 1u);
             const auto& l = r.backend.landings[0];
             EXPECT_EQ(l.number, first);
             EXPECT_EQ(l.timeNs, platform::frameStartNs(first));
             // It is the frame just presented, and the show stays paused on it.
             ASSERT_EQ(l.presents, r.backend.presents.size());
             EXPECT_EQ(r.backend.presents.back().number, first);
             EXPECT_TRUE(r.transport.paused());
         }},
        {"a seek while playing: the first frame presented there",
         [&](TellingBackend& b) { b.command(2 * kS, Command::seekTime(target)); },
         [](const EngineRun& r, uint64_t first) {
             ASSERT_EQ(r.backend.landings.size(), 1u);
             const auto& l = r.backend.landings[0];
             // Without a present, the unsigned `presents - 1` below would wrap round to a huge
             // index.
             ASSERT_GE(l.presents, 1u);
             const auto& present = r.backend.presents[l.presents - 1];
             EXPECT_EQ(l.number, present.number);
             EXPECT_GE(l.number, first);
             // A refresh at 60 Hz takes 16.7 ms and a frame 14.3 ms, so waiting for the refresh
             // can pass over the target's own frame. A paused seek has no such slack.
             EXPECT_LE(l.number, first + 2) << "at the first refresh after the landing";
             // Every present before it was of the place the seek left.
             for (size_t i = 0; i + 1 < l.presents; ++i)
                 EXPECT_LT(r.backend.presents[i].timeNs, 3 * kS) << i;
         }},
        {"steps: each the next frame, and one back the frame before",
         [](TellingBackend& b) {
             b.press(2 * kS, " ");
             b.press(3 * kS, ".");
             b.press(3500 * kMs, ".");
             b.press(4 * kS, ",");
         },
         [](const EngineRun& r, uint64_t) {
             ASSERT_EQ(r.backend.landings.size(), 3u);
             const auto& l = r.backend.landings;
             // If the first step lands on frame n, the second lands on n + 1 and the step back on
             // n again.
             EXPECT_EQ(l[1].number, l[0].number + 1);
             EXPECT_EQ(l[2].number, l[0].number);
             for (const auto& landing : l)
                 EXPECT_EQ(r.backend.presents[landing.presents - 1].number, landing.number);
         }},
        {"a seek replaced during its replay lands once, at the last target",
         [&](TellingBackend& b) {
             b.command(2 * kS, Command::seekTime(15 * kS));
             // At 0.2 ms a frame, 20 ms is about 100 frames of replay, while 15 s lies over 900
             // frames beyond 2 s, so the first seek is still under way when this one comes.
             b.command(2 * kS + 20 * kMs, Command::seekTime(target));
         },
         [](const EngineRun& r, uint64_t first) {
             ASSERT_EQ(r.backend.landings.size(), 1u);
             EXPECT_GE(r.backend.landings[0].number, first);
             EXPECT_LE(r.backend.landings[0].number, first + 2);
         }},
        {"playing on its own lands nowhere", [](TellingBackend&) {},
         [](const EngineRun& r, uint64_t) { EXPECT_TRUE(r.backend.landings.empty()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new run for each case, as the clock, the queued inputs and the recorded presents all
        // carry on within one.
        EngineRun r;
        std::string error;
        ASSERT_TRUE(r.playback.start(host::PlaybackSettings{}, &error)) << error;
        // The target lies in "a" and the replaced seek's 15 s in "b". "c" and "d" begin after the
        // 12 s at which the run stops.
        r.show.parts = {{500 * kMs, "a"}, {10 * kS, "b"}, {20 * kS, "c"}, {30 * kS, "d"}};
        r.show.replayFrameCostNs = 200'000;  // a replay that can be caught under way
        c.script(r.backend);
        // Added after the script because it is later than all the script's inputs. The case that
        // seeks at 2 s and plays on from 7.3 s reaches 12 s of show time at about 6.8 s, before
        // this key is due.
        r.backend.press(10 * kS, "q");  // (a paused show waits for input)
        r.show.run(12 * kS);
        c.check(r, firstFrameAtOrAfter(target));
    }
}

TEST(PlaybackLandedTest, TheStatusSaysWhichPausesHold) {
    using P = Command::Kind;
    const struct {
        const char* what;
        // Each function is handed its own time when the inputs are queued, so a time is written
        // once.
        std::vector<std::pair<uint64_t, std::function<void(TellingBackend&, uint64_t)>>> inputs;
        // The changes expected, in the notation of pauses(). In the case of commands asked
        // together, a Pause or Play that merely toggled would give six changes and end in "-", not
        // "u".
        std::string pauses;
    } cases[] = {
        {"space, twice",
         {{2 * kS, [](TellingBackend& b, uint64_t t) { b.press(t, " "); }},
          {3 * kS, [](TellingBackend& b, uint64_t t) { b.press(t, " "); }}},
         "- u -"},
        {"hidden and shown while playing",
         {{2 * kS, [](TellingBackend& b, uint64_t t) { b.happen(t, Kind::Hidden); }},
          {3 * kS, [](TellingBackend& b, uint64_t t) { b.happen(t, Kind::Shown); }}},
         "- a -"},
        {"pause while hidden outlasts the hiding; play ends it",
         {{2 * kS, [](TellingBackend& b, uint64_t t) { b.happen(t, Kind::Hidden); }},
          {2500 * kMs, [](TellingBackend& b, uint64_t t) { b.command(t, Command::of(P::Pause)); }},
          {3 * kS, [](TellingBackend& b, uint64_t t) { b.happen(t, Kind::Shown); }},
          {4 * kS, [](TellingBackend& b, uint64_t t) { b.command(t, Command::of(P::Play)); }}},
         "- a ua u -"},
        {"pause and play asked together: each says what it wants, a second pause is the first",
         {{2 * kS, [](TellingBackend& b, uint64_t t) { b.command(t, Command::of(P::Pause)); }},
          {2 * kS, [](TellingBackend& b, uint64_t t) { b.command(t, Command::of(P::Pause)); }},
          {2 * kS, [](TellingBackend& b, uint64_t t) { b.command(t, Command::of(P::Play)); }},
          {3 * kS, [](TellingBackend& b, uint64_t t) { b.command(t, Command::of(P::Pause)); }},
          {3 * kS, [](TellingBackend& b, uint64_t t) { b.press(t, " "); }},
          {3 * kS, [](TellingBackend& b, uint64_t t) { b.press(t, " "); }}},
         "- u - u - u"},
        {"a seek while paused stays paused",
         {{2 * kS, [](TellingBackend& b, uint64_t t) { b.press(t, " "); }},
          {3 * kS, [](TellingBackend& b, uint64_t t) { b.command(t, Command::seekTime(8 * kS)); }}},
         "- u"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineRun r;
        std::string error;
        ASSERT_TRUE(r.playback.start(host::PlaybackSettings{}, &error)) << error;
        r.show.parts = {{500 * kMs, "a"}, {10 * kS, "b"}};
        // Inputs for the same moment keep the order of the list, which the case with three at 2 s
        // and three at 3 s depends on.
        for (const auto& [at, give] : c.inputs)
            give(r.backend, at);
        // Later than every input above, the last of which comes at 4 s, and it ends the cases that
        // are left paused.
        r.backend.press(6 * kS, "q");
        r.show.run(12 * kS);
        // The whole history is compared, not just the last state, so a pause briefly lifted during
        // a seek's replay would show up as an extra "-" if a status reported it.
        EXPECT_EQ(r.backend.pauses(), c.pauses);
    }
}

}  // namespace
