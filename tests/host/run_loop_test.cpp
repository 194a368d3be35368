// The replay run loop with a scripted program in place of the show: it reads the set-up's two
// keys, then begins and ends three parts on the PC's clock, and takes the commands a table gives
// it at moments of its runs; a seek unwinds the run as the hosts do, quitting ends it.
#include "host/transport/run_loop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/computer.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/machine.h"

namespace {

using host::SeekTarget;
using host::TransportCommand;
using host::TransportEffect;
using host::TransportState;

constexpr uint64_t kS = 1'000'000'000;

struct Part {
    const char* name;
    uint64_t beginNs, endNs;
};
const std::vector<Part> kParts = {
    {"a", 1 * kS, 10 * kS}, {"b", 10 * kS, 20 * kS}, {"c", 20 * kS, 30 * kS}};

// A command given in run `run` (1 for the first) when its clock reaches `atNs`.
struct Timed {
    int run;
    uint64_t atNs;
    TransportCommand command;
};

// What one run did, as the host saw it.
struct RunSeen {
    bool beganLive = false;
    bool wentLive = false;  // during the run (a replay reaching its target)
    uint64_t liveNs = 0;
    bool landed = false;
    bool afterSeek = false;
    std::string keys;        // what the set-up read
    uint64_t reachedNs = 0;  // how far its clock got
    bool operator==(const RunSeen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RunSeen& r) {
    return out << "{beganLive " << r.beganLive << ", wentLive " << r.wentLive << " at "
               << r.liveNs / double(kS) << " s, landed " << r.landed << ", afterSeek "
               << r.afterSeek << ", keys '" << r.keys << "', reached " << r.reachedNs / double(kS)
               << " s}";
}

// Typed keys for the first run: '2' and '5', then '9' for ever (a replay reading the typed keys
// again would read the wrong answers).
int typedKeys = 0;
int typedKey() {
    ++typedKeys;
    return typedKeys == 1 ? '2' : typedKeys == 2 ? '5' : '9';
}

class ScriptedHost : public host::RunHost, public platform::Sink {
  public:
    ScriptedHost(host::Transport& transport, std::vector<Timed> commands)
        : transport_(transport), commands_(std::move(commands)) {}

    std::vector<RunSeen> runs;

    platform::Sink* sink() override { return this; }
    void runBegins(const TransportEffect& begun) override {
        runs.emplace_back();
        runs.back().beganLive = begun.goLive;
        if (begun.goLive)
            noteLive(begun);
    }

    int runShow() override {
        EXPECT_EQ(&platform::machine().sink(), this);
        EXPECT_EQ(platform::machine().now(), 0u) << "each run starts at program start";
        EXPECT_EQ(platform::dosKeysRead(), "") << "the reset forgets the keys read";
        for (int i = 0; i < 2; ++i) {
            const int key = platform::dosReadKey();
            if (key >= 0)
                runs.back().keys += char(key);
        }
        for (const Part& p : kParts) {
            if (!advance(p.beginNs))
                return 0;
            platform::machine().partEvent(p.name, true);
            if (!advance(p.endNs))
                return 0;
            platform::machine().partEvent(p.name, false);
        }
        return 7;  // the show's own status at its end
    }

    void alarm(uint64_t now) override {
        const TransportEffect effect = transport_.alarm(now);
        if (effect.goLive)
            noteLive(effect);
        platform::machine().setAlarm(transport_.nextAlarm());
    }
    void event(const platform::ShowEvent& e) override {
        if (e.kind != platform::ShowEvent::Kind::Part)
            return;
        const TransportEffect effect =
            e.begin ? transport_.partBegin(e.t, e.name) : transport_.partEnd(e.t);
        if (effect.goLive)
            noteLive(effect);
    }

  private:
    void noteLive(const TransportEffect& effect) {
        RunSeen& run = runs.back();
        run.wentLive = !run.beganLive;
        run.liveNs = effect.liveNs;
        run.landed = effect.landed;
        run.afterSeek = effect.afterSeek;
    }

    // Moves the clock on to `t`, taking this run's commands on the way; false when the run is
    // unwound (a seek) or ended (quit) there.
    bool advance(uint64_t t) {
        for (const Timed& c : commands_) {
            if (c.run != int(runs.size()) || c.atNs < platform::machine().now() || c.atNs > t)
                continue;
            moveTo(c.atNs);
            if (transport_.command(c.command).quit || transport_.pendingSeek())
                return false;
        }
        moveTo(t);
        return true;
    }
    void moveTo(uint64_t t) {
        platform::machine().advanceTo(t);
        runs.back().reachedNs = t;
    }

    host::Transport& transport_;
    std::vector<Timed> commands_;
};

TEST(RunLoopTest, RunsLiveReplaysSeeksAndQuits) {
    const platform::Profile& profile = *platform::findProfile("486");
    const struct {
        const char* what;
        std::optional<SeekTarget> start;
        std::vector<Timed> commands;
        std::vector<RunSeen> runs;
        int status;
        TransportState end;
    } cases[] = {
        {"live from the start to the show's end",
         std::nullopt,
         {},
         {{true, false, 0, false, false, "25", 30 * kS}},
         7,
         TransportState::Live},
        {"--start: the first run replays to a part's begin and plays on from there",
         SeekTarget{SeekTarget::Kind::PartBegin, 0, 2},
         {},
         {{false, true, 20 * kS, true, false, "25", 30 * kS}},
         7,
         TransportState::Live},
        {"a seek replays to its time with the keys typed in the first run, then plays on",
         std::nullopt,
         {{1, 5 * kS, TransportCommand::seekTime(15 * kS)}},
         {{true, false, 0, false, false, "25", 5 * kS},
          {false, true, 15 * kS, true, true, "25", 30 * kS}},
         7,
         TransportState::Live},
        {"a seek during a replay replaces it",
         std::nullopt,
         {{1, 5 * kS, TransportCommand::seekTime(25 * kS)},
          {2, 12 * kS, TransportCommand::seekPart(1)}},
         {{true, false, 0, false, false, "25", 5 * kS},
          {false, false, 0, false, false, "25", 12 * kS},
          {false, true, 10 * kS, true, true, "25", 30 * kS}},
         7,
         TransportState::Live},
        {"a seek past the end goes live as the last part ends, and the show ends from there",
         std::nullopt,
         {{1, 5 * kS, TransportCommand::seekTime(45 * kS)}},
         {{true, false, 0, false, false, "25", 5 * kS},
          {false, true, 30 * kS, true, true, "25", 30 * kS}},
         7,
         TransportState::Live},
        {"--start past the end never goes live",
         SeekTarget{SeekTarget::Kind::Time, 45 * kS, 0},
         {},
         {{false, false, 0, false, false, "25", 30 * kS}},
         7,
         TransportState::Replaying},
        {"quit during a replay ends it at once",
         std::nullopt,
         {{1, 5 * kS, TransportCommand::seekTime(25 * kS)},
          {2, 12 * kS, TransportCommand::of(TransportCommand::Kind::Quit)}},
         {{true, false, 0, false, false, "25", 5 * kS},
          {false, false, 0, false, false, "25", 12 * kS}},
         0,
         TransportState::Ending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::pc().reset(profile);
        typedKeys = 0;
        platform::setKeyReader(typedKey);
        host::Transport transport(int(kParts.size()));
        ScriptedHost scripted(transport, c.commands);
        const int status = host::runReplays(transport, profile, c.start, scripted);
        platform::setKeyReader(nullptr);
        platform::machine().setSink(nullptr);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(scripted.runs, c.runs);
        EXPECT_EQ(transport.state(), c.end);
        EXPECT_EQ(typedKeys, 2) << "only the first run reads typed keys";
    }
    platform::pc().reset(profile);
}

}  // namespace
