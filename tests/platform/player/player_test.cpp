// The module player on virtual time: states and error codes, the device check, load statuses
// through the glue, the sync value against libopenmpt's own row times, the cue wait with its
// loop and give-up rules, and the audio handed to the sink.
#include "platform/player/player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <libopenmpt/libopenmpt.hpp>
#include <random>
#include <sstream>

#include "music/music.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/machine.h"
#include "platform/player/player_host.h"
#include "support/dmf_builder.h"
#include "support/show_fixture.h"

namespace {

using bmtest::ms;
using platform::machine;

constexpr uint64_t kRowNs = 120000000;  // 125 BPM, 4 rows a beat
constexpr uint64_t kFrameNs = 14268124;

PlayerConfig goodConfig() {
    PlayerConfig c = SoundConfig;
    c.basePort = 0x220;
    c.irq = 5;
    return c;
}

// Collects the audio that the PC's sink receives.
class AudioSink : public platform::Sink {
  public:
    explicit AudioSink(bool wants) : wants_(wants) {}
    void audio(uint64_t t, const float* stereo, size_t frames) override {
        starts.push_back(t);
        lengths.push_back(frames);
        samples.insert(samples.end(), stereo, stereo + frames * 2);
        ++calls;
    }
    bool wantsAudio() const override { return wants_; }
    std::vector<float> samples;
    std::vector<uint64_t> starts;  // virtual time of each chunk's first sample
    std::vector<size_t> lengths;   // and its frames
    int calls = 0;

  private:
    bool wants_;
};

class PlayerTest : public bmtest::ShowTest {
  protected:
    void TearDown() override {
        closePlayer();
        bmtest::ShowTest::TearDown();
    }
    int load(const dmftest::Module& m, PlayerConfig config = goodConfig()) {
        bytes = dmftest::buildDmf(m);
        dir.write("BM.DMF", bytes);
        startPlayer(&config);
        return loadModuleFile("BM.DMF");
    }
    // Loads and starts the module after `lead` ns of program time; returns the start time.
    uint64_t play(const dmftest::Module& m, uint64_t lead = ms(5)) {
        EXPECT_EQ(load(m), 0);
        machine().spendNs(lead);
        platform::playerSetVolume(100);
        platform::playerStart();
        return machine().now();
    }
    // Reads the status at t. Getting there is a spend, so the read is not an idle poll.
    uint8_t syncAt(uint64_t t) {
        if (t > machine().now())
            machine().spendNs(t - machine().now());
        platform::PlayerStatus s;
        platform::playerReadStatus(&s);
        return s.sync;
    }
    // The trace lines of one event kind, as (t, line).
    std::vector<std::pair<uint64_t, std::string>> traced(const std::string& event) {
        std::vector<std::pair<uint64_t, std::string>> out;
        for (const std::string& line : recorder.traceLines()) {
            if (line.find("\"event\":\"" + event + "\"") == std::string::npos)
                continue;
            out.push_back({std::stoull(line.substr(5)), line});
        }
        return out;
    }
    std::vector<uint8_t> bytes;
};

TEST_F(PlayerTest, StatesAndErrorCodes) {
    int32_t error = -1, state = -1;
    platform::playerGetError(&error, &state);
    EXPECT_EQ(error, 0x81);
    EXPECT_EQ(state, 0);
    ASSERT_EQ(load(dmftest::timedModule(1, 16, {})), 0);
    platform::playerGetError(&error, &state);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(state, 1);
    platform::playerStart();
    EXPECT_TRUE(platform::playerIsPlaying());
    platform::playerGetError(&error, &state);
    EXPECT_EQ(state, 2);
    platform::playerStart();  // only from state 1: nothing changes
    platform::playerStop();
    platform::playerGetError(&error, &state);
    EXPECT_EQ(state, 1);
    platform::playerUnloadModule();
    platform::playerGetError(&error, &state);
    EXPECT_EQ(state, 0);
    platform::playerStart();  // nothing loaded
    EXPECT_FALSE(platform::playerIsPlaying());
    platform::playerShutdown();
    platform::playerGetError(&error, &state);
    EXPECT_EQ(error, 0x81);
    EXPECT_EQ(platform::dosOpenHandleCount(), 0);
}

TEST_F(PlayerTest, DeviceCheck) {
    struct Case {
        const char* what;
        void (*change)(PlayerConfig*);
        bool audioDevice;
        int32_t error;
    };
    const Case cases[] = {
        {"valid", [](PlayerConfig*) {}, true, 0},
        {"port 210h", [](PlayerConfig* c) { c->basePort = 0x210; }, true, 0},
        {"port 260h, IRQ 15, DMA 7",
         [](PlayerConfig* c) { c->basePort = 0x260, c->irq = 15, c->dma = 7; }, true, 0},
        {"IRQs 2, 3, 7, 11, 12", [](PlayerConfig* c) { c->irq = 11; }, true, 0},
        {"no host audio device", [](PlayerConfig*) {}, false, 4},
        {"device kind 2", [](PlayerConfig* c) { c->deviceKind = 2; }, true, 4},
        {"port 200h", [](PlayerConfig* c) { c->basePort = 0x200; }, true, 4},
        {"port 270h", [](PlayerConfig* c) { c->basePort = 0x270; }, true, 4},
        {"IRQ 4", [](PlayerConfig* c) { c->irq = 4; }, true, 4},
        {"IRQ 6", [](PlayerConfig* c) { c->irq = 6; }, true, 4},
        {"DMA 2", [](PlayerConfig* c) { c->dma = 2; }, true, 4},
        {"DMA 0", [](PlayerConfig* c) { c->dma = 0; }, true, 4},
    };
    for (const Case& c : cases) {
        useProfile("fast");
        platform::playerSetAudioDeviceAvailable(c.audioDevice);
        PlayerConfig config = goodConfig();
        c.change(&config);
        EXPECT_EQ(load(dmftest::timedModule(1, 16, {}), config), 0) << c.what;
        int32_t error = -1, state = -1;
        platform::playerGetError(&error, &state);
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(state, 1) << c.what;
        closePlayer();
    }
    platform::playerSetAudioDeviceAvailable(true);
}

TEST_F(PlayerTest, LoadStatusesThroughTheGlue) {
    EXPECT_EQ(loadModuleFile("NONE.DMF"), 5);
    dmftest::Module m = dmftest::timedModule(1, 16, {});
    dmftest::addTone(&m);
    std::vector<uint8_t> good = dmftest::buildDmf(m);
    startPlayer(&SoundConfig);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int status;
    };
    std::vector<uint8_t> library = good, cut(good.begin(), good.begin() + 100), text(200, 'A');
    dmftest::Module lib = m;
    lib.samples[0].flags |= 0x80;
    library = dmftest::buildDmf(lib);
    const Case cases[] = {{"good", good, 0},
                          {"empty", {}, 3},
                          {"cut", cut, 3},
                          {"text", text, 1},
                          {"library sample", library, 7}};
    for (const Case& c : cases) {
        dir.write("bm.dmf", c.bytes);  // DOS names are found whatever their case
        EXPECT_EQ(loadModuleFile("BM.DMF"), c.status) << c.what;
        EXPECT_EQ(platform::dosOpenHandleCount(), 0) << c.what;
    }
    // Without its memory block the player has no room for the module.
    closePlayer();
    platform::limitAllocations(0);
    startPlayer(&SoundConfig);
    EXPECT_EQ(PlayerMemory, nullptr);
    dir.write("bm.dmf", good);
    EXPECT_EQ(loadModuleFile("BM.DMF"), 6);
}

TEST_F(PlayerTest, StatusFollowsTheSongPosition) {
    // Order list 1, 0: the status names the file's pattern numbers.
    dmftest::Module m = dmftest::timedModule(2, 16, {});
    m.orders = {1, 0};
    m.patterns[0].globals.clear();
    m.patterns[1].globals = {{0, 2, 125}};
    m.patterns[1].tracks = 3;
    m.channels = 3;
    uint64_t start = play(m);
    platform::PlayerStatus s;
    platform::playerReadStatus(&s);
    EXPECT_EQ(int(s.orderPosition), 1);
    EXPECT_EQ(int(s.pattern), 1);
    EXPECT_EQ(int(s.row), 0);
    EXPECT_EQ(int(s.patternRows), 16);
    EXPECT_EQ(int(s.patternTracks), 3);
    EXPECT_EQ(int(s.tickRate), 33);
    EXPECT_EQ(int(s.bpm), 125);
    EXPECT_EQ(int(s.beat), 0x40);
    EXPECT_EQ(int(s.sync), 0);
    machine().spendNs(start + 17 * kRowNs + kRowNs / 2 - machine().now());
    platform::playerReadStatus(&s);
    EXPECT_EQ(int(s.orderPosition), 2);
    EXPECT_EQ(int(s.pattern), 0);
    EXPECT_EQ(int(s.row), 1);
    EXPECT_EQ(int(s.patternTracks), 1);
}

TEST_F(PlayerTest, SyncChangesExactlyAtItsRowStart) {
    uint64_t start = play(dmftest::timedModule(2, 16, {{0, 4, 7}, {1, 0, 9}}));
    EXPECT_EQ(readSync(), 0);
    EXPECT_EQ(syncAt(start + 4 * kRowNs - 1), 0);
    EXPECT_EQ(syncAt(start + 4 * kRowNs), 7);
    EXPECT_EQ(syncAt(start + 16 * kRowNs - 1), 7);
    waitForSync(9);
    EXPECT_GE(machine().now(), start + 16 * kRowNs);
    EXPECT_LT(machine().now(), start + 16 * kRowNs + kFrameNs);
    auto syncs = traced("sync");
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_EQ(syncs[0].first, start + 4 * kRowNs);
    EXPECT_NE(syncs[0].second.find("\"value\":7}"), std::string::npos);
    EXPECT_EQ(syncs[1].first, start + 16 * kRowNs);
}

TEST_F(PlayerTest, SyncIsZeroAgainAfterARestart) {
    play(dmftest::timedModule(2, 16, {{0, 4, 7}}));
    waitForSync(7);
    platform::playerStop();
    EXPECT_EQ(readSync(), 7);  // stands while stopped
    machine().spendNs(ms(100));
    platform::playerStart();
    EXPECT_EQ(readSync(), 0);
}

// Tempo and beat changes: the player's change times must match where libopenmpt itself, when
// rendering, first reports each row (seen in 1 ms steps).
TEST_F(PlayerTest, TimelineMatchesLibopenmptRowTimes) {
    dmftest::Module m = dmftest::timedModule(3, 16, {{0, 5, 11}, {1, 3, 22}, {2, 7, 33}});
    m.patterns[1].globals.insert(m.patterns[1].globals.begin(), {0, 2, 150});
    m.patterns[2].globals.insert(m.patterns[2].globals.begin(), {0, 3, 0x30});
    m.patterns[2].globals.push_back({10, 4, 6});   // a tick delay on row 10
    m.patterns[2].globals.push_back({12, 5, 44});  // the row after it is later
    dmftest::addTone(&m);
    uint64_t start = play(m);
    waitForSync(44);
    auto syncs = traced("sync");
    ASSERT_EQ(syncs.size(), 4u);

    std::ostringstream log;
    openmpt::module ref(bytes, log);
    struct Target {
        int order, row;
    };
    const Target targets[] = {{0, 5}, {1, 3}, {2, 7}, {2, 12}};
    float scratch[96];
    uint64_t t = 0;
    size_t found = 0;
    int lastOrder = 0, lastRow = 0;
    while (found < 4 && t < 60000000000ull) {
        ref.read_interleaved_stereo(48000, 48, scratch);
        t += 1000000;
        int o = ref.get_current_order(), r = ref.get_current_row();
        if ((o != lastOrder || r != lastRow) && o == targets[found].order &&
            r == targets[found].row) {
            uint64_t ours = syncs[found].first - start;
            EXPECT_LE(ours, t) << found;
            EXPECT_GE(ours + 1000000, t) << found;
            ++found;
        }
        lastOrder = o, lastRow = r;
    }
    EXPECT_EQ(found, 4u);
    // The tick delay made row 12 come later than five rows at 150 BPM, 3 rows a beat.
    EXPECT_GT(syncs[3].first - syncs[2].first, 5 * (60000000000ull / (150 * 3)));
}

// Module loads time rows by seeking only where the tempo can change; every row must start
// exactly where seeking each timed row in libopenmpt puts it.
class RowTimesTest : public PlayerTest {
  protected:
    void TearDown() override {
        platform::playerTimeRowsBySeeking(false);
        PlayerTest::TearDown();
    }
    // The row start times and song length of `bytes` loaded both ways.
    // Returns the seeks the quick way made and the seeks the reference made.
    std::pair<size_t, size_t> expectSameTimes(const std::vector<uint8_t>& module,
                                              const std::string& what) {
        std::vector<uint64_t> times[2];
        uint64_t length[2] = {0, 0};
        size_t seeks[2] = {0, 0};
        for (int seek = 0; seek < 2; ++seek) {
            platform::playerTimeRowsBySeeking(seek == 1);
            dir.write("BM.DMF", module);
            PlayerConfig config = goodConfig();
            startPlayer(&config);
            EXPECT_EQ(loadModuleFile("BM.DMF"), 0) << what;
            times[seek] = platform::playerRowStartTimes();
            seeks[seek] = platform::playerRowSeeks();
            length[seek] = platform::playerGiveUpNs();
            closePlayer();
        }
        EXPECT_FALSE(times[1].empty()) << what;
        EXPECT_EQ(times[0], times[1]) << what;
        EXPECT_EQ(length[0], length[1]) << what;
        return {seeks[0], seeks[1]};
    }
};

TEST_F(RowTimesTest, SameAsSeekingEveryTimedRow) {
    using dmftest::Module;
    auto withGlobals = [](Module m, int pattern, std::vector<dmftest::GlobalEvent> extra) {
        auto& g = m.patterns.at(size_t(pattern)).globals;
        g.insert(g.end(), extra.begin(), extra.end());
        std::stable_sort(g.begin(), g.end(),
                         [](const auto& a, const auto& b) { return a.row < b.row; });
        return m;
    };
    Module syncs = dmftest::timedModule(4, 16, {{0, 5, 1}, {1, 3, 2}, {2, 0, 3}, {3, 15, 4}});
    Module tempo = withGlobals(syncs, 1, {{0, 2, 150}, {7, 2, 97}});
    tempo = withGlobals(tempo, 2, {{0, 3, 0x30}, {10, 4, 6}, {12, 1, 20}});
    tempo = withGlobals(tempo, 3, {{4, 6, 3}, {9, 7, 5}, {13, 2, 61}});
    Module lengths = syncs;
    lengths.patterns[1].rows = 5;
    lengths.patterns[2].rows = 1;
    lengths.patterns[3].rows = 33;
    lengths.orders = {0, 1, 2, 3, 1, 0, 3};
    lengths.loopStart = 2;
    Module everyRowEffect = dmftest::timedModule(2, 16, {});
    for (uint16_t r = 1; r < 16; r += 2)
        everyRowEffect.patterns[1].globals.push_back({r, uint8_t(1 + r % 7), uint8_t(40 + r)});
    // Notes with effects in all three columns, so that whatever of them moves the song's
    // position (breaks, jumps, delays) is timed through the slow path or matches it.
    Module trackEffects = tempo;
    std::mt19937 random(7);
    dmftest::addTone(&trackEffects);
    for (auto& p : trackEffects.patterns) {
        for (auto& n : p.notes) {
            for (auto& e : n.effects) {
                e[0] = uint8_t(random() % 24);
                e[1] = uint8_t(random());
            }
        }
    }
    const struct {
        const char* what;
        Module module;
        bool fewerSeeks;  // whether the quick way must need fewer seeks than the reference
    } cases[] = {
        {"constant tempo, syncs", syncs, true},
        {"tempo, beat, tick delay, slides", tempo, true},
        {"patterns of odd lengths, repeats and a loop", lengths, true},
        {"a global effect every other row", everyRowEffect, false},
        {"track effects", trackEffects, false},
    };
    for (const auto& c : cases) {
        auto [quick, reference] = expectSameTimes(dmftest::buildDmf(c.module), c.what);
        if (c.fewerSeeks) {
            EXPECT_LT(quick, reference) << c.what;
        }
    }
}

TEST_F(RowTimesTest, SameAsSeekingEveryTimedRowForTheShowsModule) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "needs the forged data set";
    auto [quick, reference] =
        expectSameTimes(bmtest::readFile(bmtest::forgedDataDir() + "/BM.DMF"), "BM.DMF");
    EXPECT_LT(quick * 10, reference);
}

// A song with more timed rows than are worth timing one by one is followed by rendering it
// silently in 1 ms steps: each change comes at most 1 ms after its row's start.
TEST_F(PlayerTest, ManyTimedRowsAreFoundByPlayingTheSong) {
    dmftest::Module m = dmftest::timedModule(1, 16, {});
    for (uint16_t r = 1; r < 16; ++r)
        m.patterns[0].globals.push_back({r, 5, uint8_t(r)});
    m.orders.assign(300, 0);
    uint64_t start = play(m);
    EXPECT_EQ(platform::playerGiveUpNs(), 300 * 16 * kRowNs);
    machine().spendNs(40 * kRowNs);
    auto syncs = traced("sync");
    ASSERT_GE(syncs.size(), 35u);
    for (size_t i = 0; i < 35; ++i) {
        // Changes on rows 1..15 of every pass, values 1..15.
        uint64_t row = (i / 15) * 16 + i % 15 + 1;
        EXPECT_GE(syncs[i].first - start, row * kRowNs) << i;
        EXPECT_LE(syncs[i].first - start, row * kRowNs + 1000000) << i;
    }
}

TEST_F(PlayerTest, SameValueTwiceReturnsOnce) {
    uint64_t start = play(dmftest::timedModule(2, 16, {{0, 4, 7}, {0, 8, 7}, {1, 0, 9}}));
    waitForSync(7);
    uint64_t first = machine().now();
    EXPECT_GE(first, start + 4 * kRowNs);
    EXPECT_LT(first, start + 4 * kRowNs + kFrameNs);
    waitForSync(7);  // already 7: returns at once
    EXPECT_LT(machine().now() - first, 1000000u);
    waitForSync(9);
    // One change to 7 in the trace, not two.
    EXPECT_EQ(traced("sync").size(), 2u);
    auto waits = traced("waitForSync");
    ASSERT_EQ(waits.size(), 6u);
    for (const auto& w : waits)
        EXPECT_EQ(w.second.find("gaveUp"), std::string::npos);
}

TEST_F(PlayerTest, PassedValueComesAgainAfterTheLoop) {
    // Song of 3.84 s looping to its start: 7 again at 3.84 + 0.48 s.
    uint64_t start = play(dmftest::timedModule(2, 16, {{0, 4, 7}, {1, 0, 9}}));
    waitForSync(9);
    waitForSync(7);
    EXPECT_GE(machine().now(), start + 36 * kRowNs);
    EXPECT_LT(machine().now(), start + 36 * kRowNs + kFrameNs);
}

TEST_F(PlayerTest, LoopRestartsAtTheLoopOrder) {
    // Three patterns, loop to order 1: 7 is heard once only, 8 and 9 every 3.84 s.
    dmftest::Module m = dmftest::timedModule(3, 16, {{0, 4, 7}, {1, 4, 8}, {2, 4, 9}});
    m.loopStart = 1;
    uint64_t start = play(m);
    EXPECT_EQ(platform::playerGiveUpNs(), 48 * kRowNs);
    EXPECT_EQ(syncAt(start + 48 * kRowNs), 9);  // the loop starts on the value the song ended on
    EXPECT_EQ(syncAt(start + 52 * kRowNs), 8);
    EXPECT_EQ(syncAt(start + 68 * kRowNs), 9);
    EXPECT_EQ(syncAt(start + 80 * kRowNs + 4 * kRowNs), 8);
    uint64_t before = machine().now();
    waitForSync(7);  // never again: gives up one play-through later
    EXPECT_GE(machine().now(), before + 48 * kRowNs);
    EXPECT_LT(machine().now(), before + 48 * kRowNs + 1000000);
    auto waits = traced("waitForSync");
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_NE(waits[1].second.find("\"phase\":\"end\",\"gaveUp\":true"), std::string::npos);
}

// Equality, not "at least": 9 passes a wait for 8. The wait gives up exactly at its deadline,
// whether the next change lies beyond it or no change ever comes.
TEST_F(PlayerTest, GivesUpAtTheDeadline) {
    struct Case {
        const char* what;
        std::vector<dmftest::SyncAt> syncs;
        uint16_t loopStart;
    };
    const Case cases[] = {
        {"values around it", {{0, 4, 7}, {1, 0, 9}}, 0},
        {"no cue at all", {}, 0},
        {"no cue in the loop", {{0, 4, 7}}, 1},
    };
    for (const Case& c : cases) {
        useProfile("fast");
        dmftest::Module m = dmftest::timedModule(2, 16, c.syncs);
        m.loopStart = c.loopStart;
        play(m, ms(3));
        machine().spendNs(ms(1));
        uint64_t begin = machine().now();
        waitForSync(8);
        uint64_t deadline = begin + 32 * kRowNs;
        EXPECT_GE(machine().now(), deadline) << c.what;
        EXPECT_LT(machine().now(), deadline + 1000000) << c.what;
        auto waits = traced("waitForSync");
        ASSERT_GE(waits.size(), 2u) << c.what;
        EXPECT_EQ(waits.back().first, machine().now()) << c.what;
        EXPECT_NE(waits.back().second.find("\"phase\":\"end\",\"gaveUp\":true"), std::string::npos)
            << c.what;
        closePlayer();
    }
}

// The give-up test of the parts' cue loops: strictly more than one song length after the loop
// began (a cue at exactly one length later still ends the loop on its value), and at once when
// no song is loaded.
TEST_F(PlayerTest, CueLoopsGiveUpAfterOneMorePlayThrough) {
    {
        const CueGiveUp noSong;
        EXPECT_FALSE(noSong.passed());
        machine().spendNs(1);
        EXPECT_TRUE(noSong.passed());
    }
    startScript({{ms(100), 3}}, ms(300));
    machine().spendNs(ms(40));  // the loop begins somewhere in the song
    const CueGiveUp giveUp;
    const uint64_t start = machine().now();
    for (const auto& [after, passed] : {std::pair{uint64_t(0), false},
                                        {ms(300) - 1, false},
                                        {ms(300), false},
                                        {ms(300) + 1, true},
                                        {ms(900), true}}) {
        if (start + after > machine().now())
            machine().spendNs(start + after - machine().now());
        EXPECT_EQ(giveUp.passed(), passed) << after;
    }
}

TEST_F(PlayerTest, ScriptedTimeline) {
    // 3 at 100 ms, 4 at 200 ms, 5 at 250 ms; 300 ms long, looping back to 150 ms.
    startScript({{ms(100), 3}, {ms(200), 4}, {ms(250), 5}}, ms(300), ms(150));
    uint64_t start = machine().now();
    const std::pair<double, uint8_t> expected[] = {
        {0, 0},   {99.9, 0}, {100, 3}, {200, 4}, {260, 5}, {300, 5},
        {349, 5}, {350, 4},  {400, 5}, {499, 5}, {500, 4}, {1000.5, 5},
    };
    for (const auto& [at, value] : expected)
        EXPECT_EQ(syncAt(start + ms(at)), value) << at;
    EXPECT_EQ(platform::playerGiveUpNs(), ms(300));
    waitForSync(4);
    // The wait returns on the poll at 1100 ms, plus that poll's cost and the few cycles of
    // the return.
    EXPECT_GE(machine().now() - start, ms(1100) + machine().profile().statusReadNs);
    EXPECT_LT(machine().now() - start, ms(1100) + machine().profile().statusReadNs + 1000);
    waitForSync(3);  // only before the loop
    EXPECT_GE(machine().now() - start, ms(1400));
}

TEST_F(PlayerTest, AudioThroughTheSinkMatchesLibopenmpt) {
    AudioSink sink(true);
    watch(&sink);
    dmftest::Module m = dmftest::timedModule(2, 16, {{0, 4, 7}});
    dmftest::addTone(&m);
    uint64_t start = play(m);
    // Uneven steps past the song's end (3.84 s) into its loop.
    while (machine().now() < start + ms(4500))
        machine().spendNs(ms(7.3));
    uint64_t elapsed = machine().now() - start;
    size_t frames = size_t(elapsed * 48000 / 1000000000);
    ASSERT_EQ(sink.samples.size(), frames * 2);
    // Each chunk is stamped with the time of its first sample.
    uint64_t delivered = 0;
    for (size_t k = 0; k < sink.starts.size(); ++k) {
        EXPECT_EQ(sink.starts[k], start + delivered * 1000000000ull / 48000) << k;
        delivered += sink.lengths[k];
    }

    std::ostringstream log;
    openmpt::module ref(bytes, log);
    ref.set_repeat_count(-1);
    std::vector<float> expected(frames * 2);
    for (size_t done = 0; done < frames;) {
        size_t n = std::min<size_t>(4096, frames - done);
        ASSERT_EQ(ref.read_interleaved_stereo(48000, n, expected.data() + done * 2), n);
        done += n;
    }
    float peak = 0, worst = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        float want = expected[i] * 101.0f / 128.0f;
        peak = std::max(peak, std::fabs(want));
        worst = std::max(worst, std::fabs(sink.samples[i] - want));
    }
    EXPECT_GT(peak, 0.05f);
    EXPECT_LT(worst, 1e-6f);
}

// A status poll loop moves time straight to its end, yet must end exactly where reading the
// status one read after another would: on the sync value it waits for, or after the first read
// that ends at or past its deadline.
TEST_F(PlayerTest, StatusPollsEndWhereReadingOneByOneEnds) {
    dmftest::Module m = dmftest::timedModule(2, 16, {{0, 4, 7}, {1, 2, 9}});
    struct Case {
        platform::SyncWanted wanted;
        uint8_t value;
        uint64_t after;  // of the start: where the loop begins
        uint64_t giveUpAfter;
    } cases[] = {
        {platform::SyncWanted::Equal, 7, ms(1), ms(4000)},      // comes
        {platform::SyncWanted::Equal, 9, ms(1), ms(4000)},      // comes later
        {platform::SyncWanted::Equal, 55, ms(1), ms(300)},      // never: the deadline
        {platform::SyncWanted::Differs, 0, ms(1), ms(4000)},    // the first change
        {platform::SyncWanted::Differs, 7, ms(1), ms(4000)},    // already differs: one read
        {platform::SyncWanted::Equal, 0, ms(1), ms(1) + 1},     // already equal: one read
        {platform::SyncWanted::Differs, 0, ms(1), ms(1) + 10},  // a deadline inside the first read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.value)) + " after " + std::to_string(c.after));
        auto begin = [&] {
            useProfile("486");
            const uint64_t start = play(m);
            machine().spendNs(c.after);
            return start + c.giveUpAfter;
        };
        const uint64_t deadline = begin();
        uint8_t sync = 0;
        for (;;) {
            platform::PlayerStatus s;
            platform::playerReadStatus(&s);
            sync = s.sync;
            if ((sync == c.value) == (c.wanted == platform::SyncWanted::Equal) ||
                machine().now() >= deadline)
                break;
        }
        const uint64_t byReading = machine().now();
        closePlayer();
        const uint64_t deadline2 = begin();
        EXPECT_EQ(platform::playerPollSync(nullptr, c.wanted, c.value, deadline2), sync);
        EXPECT_EQ(machine().now(), byReading);
        closePlayer();
    }
}

// The music is rendered in blocks of its own, so what is heard does not depend on how the
// show's time happened to move: two runs in very different steps hand out the same samples,
// bit for bit.
TEST_F(PlayerTest, TheSoundDoesNotDependOnHowTimeAdvances) {
    dmftest::Module m = dmftest::timedModule(2, 16, {{0, 4, 7}});
    dmftest::addTone(&m);
    std::vector<float> heard[2];
    const uint64_t steps[2][3] = {{ms(1), ms(1), ms(1)}, {ms(0.07), ms(13.1), ms(2.9)}};
    for (int run = 0; run < 2; ++run) {
        useProfile("fast");
        AudioSink sink(true);
        watch(&sink);
        const uint64_t start = play(m);
        for (size_t i = 0; machine().now() < start + ms(2500); ++i)
            machine().spendNs(std::min(steps[run][i % 3], start + ms(2500) - machine().now()));
        heard[run] = sink.samples;
        closePlayer();
    }
    ASSERT_EQ(heard[0].size(), heard[1].size());
    ASSERT_GT(heard[0].size(), 200000u);
    EXPECT_TRUE(heard[0] == heard[1]);
}

TEST_F(PlayerTest, NoAudioWithoutAListenerOrADevice) {
    for (bool device : {true, false}) {
        useProfile("fast");
        platform::playerSetAudioDeviceAvailable(device);
        AudioSink sink(!device);  // with a device nobody listens; without one, nothing plays
        watch(&sink);
        dmftest::Module m = dmftest::timedModule(2, 16, {{0, 4, 7}});
        dmftest::addTone(&m);
        uint64_t start = play(m);
        waitForSync(7);  // the module still times the show
        EXPECT_LT(machine().now(), start + 4 * kRowNs + kFrameNs);
        machine().spendNs(ms(500));
        EXPECT_EQ(sink.calls, 0);
        closePlayer();
    }
    platform::playerSetAudioDeviceAvailable(true);
}

}  // namespace
