// The transport's policy as a table: from a state, one command or event of the show, to the state
// it leads to and the seek it asks for. The show played here has the real show's shape where it
// matters: one part called twice in a row (4 and 5), a part without a length (6), and titled
// parts of two calls each (a load before the first flash, a free after the second).
#include "host/transport/transport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace {

using host::SeekTarget;
using host::Transport;
using host::TransportCommand;
using host::TransportState;

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kS = 1'000 * kMs;

struct ShowPart {
    const char* name;
    uint64_t beginNs, endNs;
};
const std::vector<ShowPart> kParts = {
    {"clock", 500 * kMs, 15'800 * kMs},    {"warp", 15'800 * kMs, 20'600 * kMs},
    {"logo", 20'600 * kMs, 27'300 * kMs},  {"load", 27'300 * kMs, 27'500 * kMs},
    {"flash", 27'500 * kMs, 34'300 * kMs}, {"flash", 34'300 * kMs, 40'100 * kMs},
    {"free", 40'100 * kMs, 40'100 * kMs},  {"vectors", 40'100 * kMs, 58'000 * kMs},
    {"n", 58'000 * kMs, 68'300 * kMs},
};
const int kPartCount = int(kParts.size());
// The first call of each titled part: the load is the first flash's, the free the second's.
const std::vector<int> kTitleStarts = {0, 1, 2, 3, 5, 7, 8};

// Plays the part events of a run from program start up to virtual time `t` (parts that begin at
// `t` begin), the way the show hands them out; returns how many parts began.
size_t playUpTo(Transport& transport, uint64_t t, size_t from = 0) {
    size_t i = from;
    for (; i < kParts.size() && kParts[i].beginNs <= t; ++i) {
        transport.partBegin(kParts[i].beginNs, kParts[i].name);
        if (kParts[i].endNs <= t)
            transport.partEnd(kParts[i].endNs);
    }
    transport.advanced(t);
    return i;
}

// A transport that has seen the whole show once, in a second run live at `t` with the frame at
// `t` on screen.
Transport liveAt(uint64_t t) {
    Transport transport(kPartCount, kTitleStarts);
    transport.beginRun(nullptr);
    playUpTo(transport, kParts.back().endNs);
    transport.beginRun(nullptr);
    playUpTo(transport, t);
    transport.presented(t);
    return transport;
}

TransportCommand cmd(TransportCommand::Kind kind, uint64_t ns = 0, bool back = false) {
    return {kind, ns, 0, back};
}

// The states the table starts from.
struct Start {
    // Replaying: a seek's replay; Starting: the first run, replaying towards --start.
    enum Kind { Live, Paused, Stepping, Replaying, ReplayingPaused, Starting } kind;
    uint64_t t;  // live: the time on screen; replaying: how far the replay has got
    std::optional<SeekTarget> target = std::nullopt;  // replaying: its target
};

Transport prepare(const Start& s) {
    if (s.kind == Start::Starting) {
        Transport transport(kPartCount, kTitleStarts);
        transport.beginRun(&*s.target);
        playUpTo(transport, s.t);
        return transport;
    }
    const bool replaying = s.kind == Start::Replaying || s.kind == Start::ReplayingPaused;
    Transport transport = liveAt(replaying ? 10 * kS : s.t);
    if (s.kind == Start::Paused || s.kind == Start::Stepping || s.kind == Start::ReplayingPaused)
        transport.command(cmd(TransportCommand::Kind::TogglePause));
    if (s.kind == Start::Stepping)
        transport.command(cmd(TransportCommand::Kind::Step));
    if (replaying) {
        // The seek asked for and taken, as the run loop does, then its replay.
        transport.command(s.target->kind == SeekTarget::Kind::Time
                              ? TransportCommand::seekTime(s.target->ns)
                              : TransportCommand::seekPart(s.target->part));
        const std::optional<SeekTarget> seek = transport.takeSeek();
        transport.beginRun(&*seek);
        playUpTo(transport, s.t);
    }
    return transport;
}

// One input: a command, or an event of the show.
struct Input {
    enum Kind { Command, NextPartBegins, PartEnds, Alarm, FrameShown, StepShown } kind;
    TransportCommand command{};
    uint64_t t = 0;
};
Input command(const TransportCommand& c) {
    return {Input::Command, c, 0};
}
Input event(Input::Kind kind, uint64_t t = 0) {
    return {kind, {}, t};
}

void apply(Transport& transport, const Input& in, uint64_t startT) {
    switch (in.kind) {
        case Input::Command:
            transport.command(in.command);
            break;
        case Input::NextPartBegins: {
            // The part after those begun by `startT`.
            size_t next = 0;
            while (next < kParts.size() && kParts[next].beginNs <= startT)
                ++next;
            transport.partBegin(kParts[next].beginNs, kParts[next].name);
            break;
        }
        case Input::PartEnds:
            transport.partEnd(in.t);
            break;
        case Input::Alarm:
            transport.alarm(in.t);
            break;
        case Input::FrameShown:
            transport.presented(in.t);
            break;
        case Input::StepShown:
            transport.stepShown(in.t);
            break;
    }
}

SeekTarget atTime(uint64_t ns) {
    return {SeekTarget::Kind::Time, ns, 0};
}
SeekTarget atPart(int part) {
    return {SeekTarget::Kind::PartBegin, 0, part};
}
// The display start of the frame before the one on screen at `t`.
SeekTarget atFrameBefore(uint64_t t) {
    return atTime(platform::frameStartNs(platform::frameNumberAt(t) - 1));
}

std::string describe(const std::optional<SeekTarget>& s) {
    if (!s)
        return "no seek";
    if (s->kind == SeekTarget::Kind::PartBegin)
        return "part " + std::to_string(s->part);
    return "time " + std::to_string(s->ns);
}

using K = TransportCommand::Kind;

TEST(TransportTest, StateAndSeekForEachCommandAndEvent) {
    const struct {
        const char* what;
        Start from;
        Input input;
        TransportState state;
        std::optional<SeekTarget> seek;
    } cases[] = {
        // Pause, step, resume.
        {"space pauses",
         {Start::Live, 12 * kS},
         command(cmd(K::TogglePause)),
         TransportState::Paused,
         std::nullopt},
        {"space again resumes",
         {Start::Paused, 12 * kS},
         command(cmd(K::TogglePause)),
         TransportState::Live,
         std::nullopt},
        {"a step while playing pauses first",
         {Start::Live, 12 * kS},
         command(cmd(K::Step)),
         TransportState::Stepping,
         std::nullopt},
        {"a step while paused",
         {Start::Paused, 12 * kS},
         command(cmd(K::Step)),
         TransportState::Stepping,
         std::nullopt},
        {"the stepped frame shown: paused again",
         {Start::Stepping, 12 * kS},
         event(Input::StepShown, 12 * kS + 14 * kMs),
         TransportState::Paused,
         std::nullopt},
        {"resume while a step is under way",
         {Start::Stepping, 12 * kS},
         command(cmd(K::TogglePause)),
         TransportState::Live,
         std::nullopt},
        // One frame back: a replay to the frame before the one on screen, landing paused; nothing
        // before the first frame or the first part.
        {"comma while paused: the frame before",
         {Start::Paused, 12 * kS},
         command(cmd(K::StepBack)),
         TransportState::Paused,
         atFrameBefore(12 * kS)},
        {"comma while playing pauses first",
         {Start::Live, 12 * kS},
         command(cmd(K::StepBack)),
         TransportState::Paused,
         atFrameBefore(12 * kS)},
        {"comma on the first part's first frame",
         {Start::Paused, 500 * kMs},
         command(cmd(K::StepBack)),
         TransportState::Paused,
         std::nullopt},
        {"comma at time 0",
         {Start::Live, 0},
         command(cmd(K::StepBack)),
         TransportState::Live,
         std::nullopt},
        {"comma during a replay counts from its target",
         {Start::Replaying, 5 * kS, atTime(37 * kS)},
         command(cmd(K::StepBack)),
         TransportState::Replaying,
         atFrameBefore(37 * kS)},
        // Seeks by time, while playing and while paused (the state holds until the host unwinds).
        {"right",
         {Start::Live, 12 * kS},
         command(cmd(K::SeekBy, 5 * kS)),
         TransportState::Live,
         atTime(17 * kS)},
        {"right while paused",
         {Start::Paused, 12 * kS},
         command(cmd(K::SeekBy, 5 * kS)),
         TransportState::Paused,
         atTime(17 * kS)},
        {"left",
         {Start::Live, 12 * kS},
         command(cmd(K::SeekBy, 5 * kS, true)),
         TransportState::Live,
         atTime(7 * kS)},
        {"left before the first part: the first part",
         {Start::Live, 3 * kS},
         command(cmd(K::SeekBy, 5 * kS, true)),
         TransportState::Live,
         atPart(0)},
        {"a time",
         {Start::Live, 12 * kS},
         command(cmd(K::SeekTime, 50 * kS)),
         TransportState::Live,
         atTime(50 * kS)},
        {"a part by its index",
         {Start::Paused, 12 * kS},
         command(TransportCommand::seekPart(5)),
         TransportState::Paused,
         atPart(5)},
        {"a part beyond the show",
         {Start::Live, 12 * kS},
         command(TransportCommand::seekPart(kPartCount)),
         TransportState::Live,
         std::nullopt},
        {"home",
         {Start::Live, 50 * kS},
         command(cmd(K::FromStart)),
         TransportState::Live,
         atPart(0)},
        // Page Up: 2 s into a titled part its own start, else the start of the titled part
        // before that has a length; the part called twice is told apart by its index, and a
        // titled part starts at its first call (the first flash at its load).
        {"page up 1.7 s into the second flash: the first, at its load",
         {Start::Live, 36 * kS},
         command(cmd(K::PreviousPart)),
         TransportState::Live,
         atPart(3)},
        {"page up 2.7 s into the second flash: its own start",
         {Start::Live, 37 * kS},
         command(cmd(K::PreviousPart)),
         TransportState::Live,
         atPart(5)},
        {"page up 2.7 s into the first flash's flash call: the load",
         {Start::Live, 30'200 * kMs},
         command(cmd(K::PreviousPart)),
         TransportState::Live,
         atPart(3)},
        {"page up 1 s into the first flash's flash call: the logo",
         {Start::Live, 28'500 * kMs},
         command(cmd(K::PreviousPart)),
         TransportState::Live,
         atPart(2)},
        {"page up past the part without a length",
         {Start::Live, 41 * kS},
         command(cmd(K::PreviousPart)),
         TransportState::Live,
         atPart(5)},
        {"page up while paused",
         {Start::Paused, 41 * kS},
         command(cmd(K::PreviousPart)),
         TransportState::Paused,
         atPart(5)},
        {"page up before the first part",
         {Start::Live, 200 * kMs},
         command(cmd(K::PreviousPart)),
         TransportState::Live,
         std::nullopt},
        // Page Down: the next titled part's first call, one press each.
        {"page down in the second flash: the vectors, past its free",
         {Start::Live, 36 * kS},
         command(cmd(K::NextPart)),
         TransportState::Live,
         atPart(7)},
        {"page down in the logo: the first flash, at its load",
         {Start::Paused, 25 * kS},
         command(cmd(K::NextPart)),
         TransportState::Paused,
         atPart(3)},
        {"page down in the first flash's load: the second flash",
         {Start::Live, 27'400 * kMs},
         command(cmd(K::NextPart)),
         TransportState::Live,
         atPart(5)},
        {"page down during a replay to the first flash's load: the second flash",
         {Start::ReplayingPaused, 5 * kS, atPart(3)},
         command(cmd(K::NextPart)),
         TransportState::Replaying,
         atPart(5)},
        {"page down in the last part",
         {Start::Live, 60 * kS},
         command(cmd(K::NextPart)),
         TransportState::Live,
         std::nullopt},
        // During a replay: a seek counts from the target under way and replaces it; quitting ends.
        {"right during a replay to the second flash",
         {Start::Replaying, 5 * kS, atPart(5)},
         command(cmd(K::SeekBy, 5 * kS)),
         TransportState::Replaying,
         atTime(39'300 * kMs)},
        {"page up during a replay to the second flash",
         {Start::Replaying, 5 * kS, atPart(5)},
         command(cmd(K::PreviousPart)),
         TransportState::Replaying,
         atPart(3)},
        {"page up during a replay to a time in the second flash",
         {Start::Replaying, 5 * kS, atTime(37 * kS)},
         command(cmd(K::PreviousPart)),
         TransportState::Replaying,
         atPart(5)},
        {"quit during a replay",
         {Start::Replaying, 5 * kS, atPart(5)},
         command(cmd(K::Quit)),
         TransportState::Ending,
         std::nullopt},
        {"quit",
         {Start::Live, 12 * kS},
         command(cmd(K::Quit)),
         TransportState::Ending,
         std::nullopt},
        {"quit while paused",
         {Start::Paused, 12 * kS},
         command(cmd(K::Quit)),
         TransportState::Ending,
         std::nullopt},
        // The replay goes live at its target: a part by index (not the first call of its name),
        // a time by the alarm; paused, it lands stepping, to show the new place.
        {"the first flash begins in a replay to the second",
         {Start::Replaying, 27 * kS, atPart(5)},
         event(Input::NextPartBegins),
         TransportState::Replaying,
         std::nullopt},
        {"the second flash begins in a replay to it",
         {Start::Replaying, 30 * kS, atPart(5)},
         event(Input::NextPartBegins),
         TransportState::Live,
         std::nullopt},
        {"the alarm before a time target",
         {Start::Replaying, 30 * kS, atTime(37 * kS)},
         event(Input::Alarm, 36 * kS),
         TransportState::Replaying,
         std::nullopt},
        {"the alarm at a time target",
         {Start::Replaying, 30 * kS, atTime(37 * kS)},
         event(Input::Alarm, 37 * kS),
         TransportState::Live,
         std::nullopt},
        {"a replay lands while paused",
         {Start::ReplayingPaused, 30 * kS, atTime(37 * kS)},
         event(Input::Alarm, 37 * kS),
         TransportState::Stepping,
         std::nullopt},
        // A seek past the show's end goes to its end: the replay goes live as the last part
        // ends (paused, it shows the place there); --start past the end does not.
        {"the last part ends in a seek's replay past the end",
         {Start::Replaying, 60 * kS, atTime(99 * kS)},
         event(Input::PartEnds, 68'300 * kMs),
         TransportState::Live,
         std::nullopt},
        {"the last part ends in a seek's replay past the end, paused",
         {Start::ReplayingPaused, 60 * kS, atTime(99 * kS)},
         event(Input::PartEnds, 68'300 * kMs),
         TransportState::Stepping,
         std::nullopt},
        {"a part before the last ends in a seek's replay past the end",
         {Start::Replaying, 30 * kS, atTime(99 * kS)},
         event(Input::PartEnds, 34'300 * kMs),
         TransportState::Replaying,
         std::nullopt},
        {"the last part ends in a replay to a --start past the end",
         {Start::Starting, 60 * kS, atTime(99 * kS)},
         event(Input::PartEnds, 68'300 * kMs),
         TransportState::Replaying,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Transport transport = prepare(c.from);
        apply(transport, c.input, c.from.t);
        EXPECT_EQ(transportStateName(transport.state()), std::string(transportStateName(c.state)));
        const std::optional<SeekTarget> seek = transport.takeSeek();
        EXPECT_EQ(describe(seek), describe(c.seek));
    }
}

// The run loop's side: one place knows whether the run is live, from which the outputs open.
TEST(TransportTest, ARunIsLiveFromItsStartOnly) {
    Transport transport(kPartCount);
    host::TransportEffect e = transport.beginRun(nullptr);
    EXPECT_TRUE(e.goLive);
    EXPECT_TRUE(e.firstLive);
    EXPECT_TRUE(transport.live());
    playUpTo(transport, 12 * kS);
    transport.command(cmd(K::SeekBy, 30 * kS));
    const std::optional<SeekTarget> seek = transport.takeSeek();
    ASSERT_TRUE(seek);
    transport.beginRun(&*seek);
    EXPECT_FALSE(transport.live());
    EXPECT_EQ(transport.nextAlarm(), 42 * kS);
    EXPECT_EQ(transport.place().ns, 42 * kS);  // the keys count from the target
    playUpTo(transport, 41 * kS);
    e = transport.alarm(42 * kS);
    EXPECT_TRUE(e.goLive);
    EXPECT_FALSE(e.firstLive);
    EXPECT_TRUE(e.afterSeek);
    EXPECT_FALSE(e.atPartBegin);
    EXPECT_EQ(e.liveNs, 42 * kS);
    EXPECT_TRUE(transport.live());
    EXPECT_EQ(transport.showTime(), 42 * kS);  // until a frame from there is on screen
    EXPECT_EQ(transport.nextAlarm(), UINT64_MAX);

    // A part target goes live at that part's begin, which then comes live itself.
    const SeekTarget second = atPart(5);
    transport.beginRun(&second);
    playUpTo(transport, 30 * kS);
    e = transport.partBegin(kParts[5].beginNs, kParts[5].name);
    EXPECT_TRUE(e.goLive);
    EXPECT_TRUE(e.atPartBegin);
    EXPECT_EQ(e.liveNs, kParts[5].beginNs);
}

TEST(TransportTest, TheEndEndsTheShow) {
    Transport transport(kPartCount);
    transport.setEnd({host::EndPoint::Kind::Time, 20 * kS, -1});
    transport.beginRun(nullptr);
    EXPECT_EQ(transport.nextAlarm(), 20 * kS);
    EXPECT_FALSE(transport.alarm(19 * kS).end);
    EXPECT_TRUE(transport.alarm(20 * kS).end);
    EXPECT_EQ(transport.state(), TransportState::Ending);
    EXPECT_TRUE(transport.endReached());

    // At a part's end: the second call of the part called twice, not the first.
    Transport byPart(kPartCount);
    byPart.setEnd({host::EndPoint::Kind::PartEnd, 0, 5});
    byPart.beginRun(nullptr);
    playUpTo(byPart, 30 * kS);
    EXPECT_FALSE(byPart.partEnd(kParts[4].endNs).end);
    byPart.partBegin(kParts[5].beginNs, kParts[5].name);
    EXPECT_TRUE(byPart.partEnd(kParts[5].endNs).end);
}

// Resuming after the picture moved on without the sound starts the sound from the picture.
TEST(TransportTest, ResumeAfterAStepStartsFromThePicture) {
    Transport transport = liveAt(12 * kS);
    EXPECT_TRUE(transport.command(cmd(K::TogglePause)).paused);
    host::TransportDecision d = transport.command(cmd(K::TogglePause));
    EXPECT_TRUE(d.resumed);
    EXPECT_FALSE(d.resumeFromPicture);
    transport.command(cmd(K::Step));
    transport.stepShown(12 * kS + 14 * kMs);
    EXPECT_EQ(transport.showTime(), 12 * kS + 14 * kMs);
    d = transport.command(cmd(K::TogglePause));
    EXPECT_TRUE(d.resumeFromPicture);
}

// What each command decided for the sound, in a word: "pause", "resume", "resume from picture"
// or "-" (nothing to carry out).
std::string soundOf(const host::TransportDecision& d) {
    if (d.paused)
        return "pause";
    if (d.resumed)
        return d.resumeFromPicture ? "resume from picture" : "resume";
    return "-";
}

// The automatic pause (the window minimised, the page hidden) beside the user's: neither makes or
// ends the other, and the sound stops and starts only when the show's paused state changes.
TEST(TransportTest, TheAutomaticPauseNeverMakesOrEndsTheUsers) {
    const Input autoPause = command(cmd(K::AutoPause)), autoResume = command(cmd(K::AutoResume));
    const Input space = command(cmd(K::TogglePause)), step = command(cmd(K::Step));
    const Input pause = command(cmd(K::Pause)), play = command(cmd(K::Play));
    const Input stepShown = event(Input::StepShown, 12 * kS + 14 * kMs);
    const struct {
        const char* what;
        Start from;
        std::vector<Input> inputs;
        std::vector<std::string> sound;  // what each input decided ("" for an event)
        TransportState state;
        bool user, automatic;  // the pauses that hold at the end
    } cases[] = {
        {"minimised while playing",
         {Start::Live, 12 * kS},
         {autoPause},
         {"pause"},
         TransportState::Paused,
         false,
         true},
        {"minimised and back",
         {Start::Live, 12 * kS},
         {autoPause, autoResume},
         {"pause", "resume"},
         TransportState::Live,
         false,
         false},
        {"the user's pause outlasts the automatic one",
         {Start::Paused, 12 * kS},
         {autoPause, autoResume},
         {"-", "-"},
         TransportState::Paused,
         true,
         false},
        {"space while only the automatic pause holds makes it the user's",
         {Start::Live, 12 * kS},
         {autoPause, space, autoResume},
         {"pause", "-", "-"},
         TransportState::Paused,
         true,
         false},
        {"and space again then plays",
         {Start::Live, 12 * kS},
         {autoPause, space, autoResume, space},
         {"pause", "-", "-", "resume"},
         TransportState::Live,
         false,
         false},
        {"space ends the user's pause while minimised: it plays once back",
         {Start::Paused, 12 * kS},
         {autoPause, space, autoResume},
         {"-", "-", "resume"},
         TransportState::Live,
         false,
         false},
        {"a second automatic pause is the same one",
         {Start::Live, 12 * kS},
         {autoPause, autoPause, autoResume},
         {"pause", "-", "resume"},
         TransportState::Live,
         false,
         false},
        {"back without having gone",
         {Start::Paused, 12 * kS},
         {autoResume},
         {"-"},
         TransportState::Paused,
         true,
         false},
        {"a step while minimised pauses for the user",
         {Start::Live, 12 * kS},
         {autoPause, step, autoResume},
         {"pause", "-", "-"},
         TransportState::Stepping,
         true,
         false},
        {"stepped, minimised and back, then space: the sound from the picture",
         {Start::Paused, 12 * kS},
         {step, stepShown, autoPause, autoResume, space},
         {"-", "", "-", "-", "resume from picture"},
         TransportState::Live,
         false,
         false},
        {"a replay that lands while minimised shows the place, paused",
         {Start::Replaying, 30 * kS, atTime(37 * kS)},
         {autoPause, event(Input::Alarm, 37 * kS)},
         {"pause", ""},
         TransportState::Stepping,
         false,
         true},
        {"pause and play say what they want: twice is once",
         {Start::Live, 12 * kS},
         {pause, pause, play, play},
         {"pause", "-", "resume", "-"},
         TransportState::Live,
         false,
         false},
        {"pause while minimised makes the pause the user's",
         {Start::Live, 12 * kS},
         {autoPause, pause, autoResume},
         {"pause", "-", "-"},
         TransportState::Paused,
         true,
         false},
        {"play while minimised ends the user's pause only: it plays once back",
         {Start::Paused, 12 * kS},
         {autoPause, play, autoResume},
         {"-", "-", "resume"},
         TransportState::Live,
         false,
         false},
        {"play after a step: the sound from the picture",
         {Start::Paused, 12 * kS},
         {step, stepShown, play},
         {"-", "", "resume from picture"},
         TransportState::Live,
         false,
         false},
        {"quit while minimised",
         {Start::Live, 12 * kS},
         {autoPause, command(cmd(K::Quit))},
         {"pause", "-"},
         TransportState::Ending,
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Transport transport = prepare(c.from);
        ASSERT_EQ(c.inputs.size(), c.sound.size());
        for (size_t i = 0; i < c.inputs.size(); ++i) {
            if (c.inputs[i].kind == Input::Command) {
                EXPECT_EQ(soundOf(transport.command(c.inputs[i].command)), c.sound[i]) << i;
            } else {
                apply(transport, c.inputs[i], c.from.t);
            }
        }
        EXPECT_EQ(transportStateName(transport.state()), std::string(transportStateName(c.state)));
        EXPECT_EQ(transport.userPaused(), c.user);
        EXPECT_EQ(transport.autoPaused(), c.automatic);
    }
}

}  // namespace

// Spans known from a quiet run fill in the parts no run has reached yet; what a run saw stays.
TEST(TransportTest, KnownPartsFillInWhatTheRunsHaveNotSeen) {
    Transport transport(kPartCount);
    transport.beginRun(nullptr);
    playUpTo(transport, 16 * kS);  // the clock has ended, the warp has begun
    std::vector<host::PartSpan> known(kParts.size());
    for (size_t i = 0; i < kParts.size(); ++i)
        known[i] = {true, true, kParts[i].beginNs + 7 * kMs, kParts[i].endNs + 7 * kMs};
    transport.knowParts(known);
    const std::vector<host::PartSpan>& parts = transport.parts();
    ASSERT_EQ(parts.size(), kParts.size());
    EXPECT_EQ(parts[0].beginNs, kParts[0].beginNs);  // seen by the run
    EXPECT_EQ(parts[0].endNs, kParts[0].endNs);
    EXPECT_EQ(parts[1].beginNs, kParts[1].beginNs);
    EXPECT_EQ(parts[2].beginNs, kParts[2].beginNs + 7 * kMs);  // known only from the quiet run
    EXPECT_TRUE(parts.back().ended);
    EXPECT_EQ(parts.back().endNs, kParts.back().endNs + 7 * kMs);
}
