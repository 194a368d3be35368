// The music module: the DMF writer read back by our reader and by libopenmpt, and the forged
// "BM.DMF" itself: its size, length, level and the cue timeline the show's parts wait for.
#include "music.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <libopenmpt/libopenmpt.hpp>
#include <set>

#include "dmf_writer.h"
#include "platform/player/dmf.h"

namespace {

using forge::CueEvent;
using forge::DmfCell;
using forge::DmfPatternData;
using forge::DmfSample;
using forge::DmfSong;

constexpr double kRow = 0.12;  // 125 BPM, 4 rows a beat

// ---- The writer, on small songs made here ----

DmfSample tone(bool sixteenBit, bool loop, size_t frames) {
    DmfSample s;
    s.name = sixteenBit ? "tone16" : "tone8";
    s.sixteenBit = sixteenBit;
    s.middleCRate = 22050;
    for (size_t i = 0; i < frames; ++i) {
        s.data.push_back(int16_t(12000.0 * std::sin(double(i) * 0.2)));
    }
    s.loop = loop;
    s.loopStart = loop ? uint32_t(frames / 2) : 0;
    s.loopEnd = loop ? uint32_t(frames) : 0;
    return s;
}

// Three patterns of different lengths and densities: a long empty stretch (counters above 255
// rows must be split), every field of a note cell, a track that is empty throughout, and
// global events on the first and the last row.
DmfSong fixtureSong() {
    DmfSong song;
    song.name = "ROUND TRIP";
    song.composer = "TEST";
    song.channels = 3;
    DmfPatternData a(3, 64);
    a.global[0] = {2, 125};
    a.global[1] = {5, 7};
    a.global[63] = {5, 250};
    a.cells[0][0] = {1, 37, 255};
    a.cells[0][1] = {2, 49, 128};
    a.cells[1][5] = {1, 255};
    a.cells[1][6] = DmfCell{2, 40, 10, 1, 2, 3, 4, 5, 6};
    for (int r = 8; r < 64; r += 3) {
        a.cells[0][size_t(r)] = {1, uint8_t(30 + r % 20), uint8_t(100 + r)};
    }
    DmfPatternData b(3, 300);
    b.global[299] = {5, 9};
    b.cells[2][299] = {1, 37, 0};
    DmfPatternData c(3, 16, 0x40);
    for (int r = 0; r < 16; ++r) {
        c.global[size_t(r)] = {5, uint8_t(100 + r)};
        for (int t = 0; t < 3; ++t) {
            c.cells[size_t(t)][size_t(r)] = {uint8_t(1 + t % 2), uint8_t(37 + r), 200};
        }
    }
    song.patterns = {a, b, c};
    song.orders = {0, 2, 1, 2, 0};
    song.loopStart = 1;
    song.loopEnd = 4;
    song.samples = {tone(true, true, 2000), tone(false, false, 1500)};
    return song;
}

TEST(DmfWriter, ReadsBackThroughOurReader) {
    const DmfSong song = fixtureSong();
    const std::vector<uint8_t> bytes = forge::writeDmf(song);
    platform::DmfModule m;
    ASSERT_EQ(platform::readDmf(bytes.data(), bytes.size(), &m), platform::kLoadOk);
    EXPECT_EQ(m.version, 8);
    EXPECT_EQ(m.loopStart, 1);
    EXPECT_EQ(m.loopEnd, 4);
    EXPECT_EQ(m.orders, song.orders);
    EXPECT_EQ(m.channels, 3);
    EXPECT_EQ(m.sampleBytes, 2000u * 2 + 1500u);
    ASSERT_EQ(m.patterns.size(), song.patterns.size());
    for (size_t p = 0; p < song.patterns.size(); ++p) {
        const DmfPatternData& want = song.patterns[p];
        EXPECT_EQ(m.patterns[p].rows, want.rows);
        EXPECT_EQ(m.patterns[p].tracks, want.tracks);
        EXPECT_EQ(m.patterns[p].beat, want.beat);
        std::vector<std::tuple<int, int, int>> expected, got;
        for (int r = 0; r < want.rows; ++r) {
            if (want.global[size_t(r)].effect != 0) {
                expected.emplace_back(r, want.global[size_t(r)].effect,
                                      want.global[size_t(r)].parameter);
            }
        }
        for (const auto& g : m.patterns[p].globals) {
            got.emplace_back(g.row, g.effect, g.parameter);
        }
        EXPECT_EQ(got, expected) << "pattern " << p;
    }
}

TEST(DmfWriter, LibopenmptPlaysWhatWasWritten) {
    const DmfSong song = fixtureSong();
    const std::vector<uint8_t> bytes = forge::writeDmf(song);
    openmpt::module mod(bytes);
    ASSERT_EQ(mod.get_num_orders(), int(song.orders.size()));
    ASSERT_EQ(mod.get_num_samples(), 2);
    double rows = 0;
    for (int o = 0; o < mod.get_num_orders(); ++o) {
        const int want = song.patterns[song.orders[size_t(o)]].rows;
        EXPECT_EQ(mod.get_pattern_num_rows(mod.get_order_pattern(o)), want) << "order " << o;
        rows += want;
    }
    EXPECT_NEAR(mod.get_duration_seconds(), rows * kRow, 1e-6);
    // At its end the song goes on at its loop start.
    {
        openmpt::module looping(bytes);
        looping.set_repeat_count(1);
        looping.set_position_seconds(rows * kRow - 0.05);
        std::vector<float> l(9600), r(9600);
        ASSERT_EQ(looping.read(48000, l.size(), l.data(), r.data()), l.size());
        EXPECT_EQ(looping.get_current_order(), song.loopStart);
    }
    // Row times follow the order list.
    mod.set_position_order_row(3, 5);
    EXPECT_NEAR(mod.get_position_seconds(), (64 + 16 + 300 + 5) * kRow, 1e-6);

    // The note tracks come out cell for cell (libopenmpt's channel 0 is the global track).
    using openmpt::module;
    auto noteAt = [&](int order, int row, int track) {
        const int pattern = mod.get_order_pattern(order);
        return std::make_pair(
            int(mod.get_pattern_row_channel_command(pattern, row, track + 1, module::command_note)),
            int(mod.get_pattern_row_channel_command(pattern, row, track + 1,
                                                    module::command_instrument)));
    };
    const DmfPatternData& a = song.patterns[0];
    for (int r = 0; r < 64; ++r) {
        for (int t = 0; t < 3; ++t) {
            const DmfCell& c = a.cells[size_t(t)][size_t(r)];
            if (c.instrumentEffect != 0) {
                continue;  // libopenmpt turns some effects into notes of its own
            }
            const auto [note, instrument] = noteAt(0, r, t);
            // libopenmpt numbers notes from C-0: our note 37 is its 61.
            if (c.note >= 1 && c.note <= 108) {
                EXPECT_EQ(note, c.note + 24) << "row " << r << " track " << t;
                EXPECT_EQ(instrument, c.instrument) << "row " << r << " track " << t;
            } else if (c.note == 0) {
                EXPECT_EQ(note, 0) << "row " << r << " track " << t;
            }
        }
    }
    // The last row of the 300-row pattern, after a counter split across 255 empty rows.
    EXPECT_EQ(noteAt(2, 299, 2).first, 37 + 24);
    EXPECT_EQ(noteAt(2, 298, 2).first, 0);
}

TEST(DmfWriter, CountersSaveSpace) {
    // 256 empty rows of 4 note tracks and the global track: one info and one counter byte
    // each. 300 rows need a second pair each, as a counter covers at most 255 rows.
    EXPECT_EQ(forge::packDmfPattern(DmfPatternData(4, 256)).size(), 5u * 2);
    EXPECT_EQ(forge::packDmfPattern(DmfPatternData(4, 300)).size(), 5u * 4);
    DmfPatternData dense(1, 4);
    for (int r = 0; r < 4; ++r) {
        dense.cells[0][size_t(r)] = {1, 37, 0};
    }
    // Dense rows: global info byte with counter (2), then three bytes a row.
    EXPECT_EQ(forge::packDmfPattern(dense).size(), 2u + 4 * 3);
}

TEST(DmfWriter, RefusesInconsistentInput) {
    DmfPatternData p(2, 16);
    p.cells[1].resize(15);
    EXPECT_THROW(forge::packDmfPattern(p), std::invalid_argument);
    DmfSong song = fixtureSong();
    song.samples[0].loopEnd = uint32_t(song.samples[0].data.size() + 1);
    EXPECT_THROW(forge::writeDmf(song), std::invalid_argument);
}

// ---- The forged module ----

const std::vector<uint8_t>& forged() {
    static const std::vector<uint8_t> bytes = forge::composeModule();
    return bytes;
}

TEST(Music, IsDeterministicAndFitsThePlayer) {
    EXPECT_EQ(forge::composeModule(), forged());
    EXPECT_LT(forged().size(), 1048576u);
    platform::DmfModule m;
    ASSERT_EQ(platform::readDmf(forged().data(), forged().size(), &m), platform::kLoadOk);
    EXPECT_GE(m.channels, 8);
    EXPECT_LE(m.channels, 16);
    EXPECT_EQ(m.loopStart, 0);
    EXPECT_EQ(m.loopEnd, m.orders.size() - 1);
    // One global effect a row, the tempo only where the song starts.
    for (size_t o = 0; o < m.orders.size(); ++o) {
        const auto& p = m.patterns[m.orders[o]];
        EXPECT_EQ(p.beat >> 4, 4);
        std::set<int> rows;
        for (const auto& g : p.globals) {
            EXPECT_TRUE(rows.insert(g.row).second) << "order " << o << " row " << g.row;
            if (g.effect != 5) {
                EXPECT_EQ(o, 0u);
                EXPECT_EQ(g.row, 0);
                EXPECT_EQ(g.effect, 2);
                EXPECT_EQ(g.parameter, 125);
            }
        }
    }
}

TEST(Music, LengthAndLevel) {
    openmpt::module mod(forged());
    const double length = mod.get_duration_seconds();
    EXPECT_GE(length, 150.0);
    EXPECT_LE(length, 240.0);
    // The show plays at volume 100, a gain of 101/128.
    constexpr int kRate = 48000;
    std::vector<float> left(4800), right(4800);
    float peak = 0;
    double sum = 0;
    size_t frames = 0;
    while (size_t n = mod.read(kRate, left.size(), left.data(), right.data())) {
        for (size_t i = 0; i < n; ++i) {
            const float l = left[i] * 101.0f / 128.0f;
            const float r = right[i] * 101.0f / 128.0f;
            peak = std::max({peak, std::abs(l), std::abs(r)});
            sum += double(l) * l + double(r) * r;
        }
        frames += n;
    }
    EXPECT_NEAR(double(frames) / kRate, length, 0.1);
    // Headroom: the peak at least 1 dB under full scale.
    EXPECT_LT(20 * std::log10(peak), -1.0);
    // And not so quiet that the show needs the volume turned up: above -24 dBFS RMS.
    EXPECT_GT(10 * std::log10(sum / (2.0 * double(frames))), -24.0);
}

// The song has dynamics, not one plateau: over 3 s windows of the first play-through the loud
// sections stand well above the quiet ones (the 90th percentile of the windows' RMS at least
// 6.5 dB above the 10th).
TEST(Music, HasQuietAndLoudSections) {
    openmpt::module mod(forged());
    constexpr int kRate = 48000;
    std::vector<float> left(kRate * 3), right(kRate * 3);
    std::vector<double> levels;
    while (size_t n = mod.read(kRate, left.size(), left.data(), right.data())) {
        if (n < left.size()) {
            break;
        }
        double sum = 0;
        for (size_t i = 0; i < n; ++i) {
            sum += double(left[i]) * left[i] + double(right[i]) * right[i];
        }
        levels.push_back(10 * std::log10(sum / (2.0 * double(n)) + 1e-20));
    }
    ASSERT_GT(levels.size(), 40u);
    std::sort(levels.begin(), levels.end());
    const double p10 = levels[levels.size() / 10], p90 = levels[levels.size() * 9 / 10];
    EXPECT_GE(p90 - p10, 6.5) << "p10 " << p10 << " dB, p90 " << p90 << " dB";
}

// Every cue lands on something struck on its very row (a kick, a clap, a crash, a stab, a tick,
// a bell), and every part after the clock opens on a crash or a stab: the parts' cuts are heard.
TEST(Music, EveryCueIsOnAStruckSound) {
    namespace m = forge::music;
    const auto score = m::writeScore();
    auto struck = [&](int row, std::set<int> instruments) {
        for (const auto& track : score) {
            const DmfCell& c = track[size_t(row)];
            if (c.note >= 1 && c.note <= 108 && instruments.count(c.instrument)) {
                return true;
            }
        }
        return false;
    };
    const std::set<int> hits = {m::kKick, m::kClap, m::kSnare, m::kCrash,
                                m::kTick, m::kTom,  m::kStab,  m::kBell};
    const auto sheet = m::cueSheet();
    for (const auto& section : sheet) {
        for (const auto& cue : section.cues) {
            EXPECT_TRUE(struck(cue.row, hits))
                << section.part << ": cue " << int(cue.value) << " on row " << cue.row;
        }
        if (std::string(section.part) != "clock") {
            EXPECT_TRUE(struck(section.cues.front().row, {m::kCrash, m::kStab}))
                << section.part << " opens on row " << section.cues.front().row;
        }
    }
}

// Every sound that sustains loops without a click: the step across the loop's seam is no bigger
// than the largest step inside the loop, and a loop lies inside its sample.
TEST(Music, InstrumentLoopsAreSeamless) {
    const std::vector<DmfSample> samples = forge::music::makeInstruments();
    ASSERT_EQ(samples.size(), size_t(forge::music::kInstrumentCount));
    int loops = 0;
    for (const DmfSample& s : samples) {
        ASSERT_FALSE(s.data.empty()) << s.name;
        EXPECT_GE(s.middleCRate, 1000) << s.name;
        EXPECT_LE(s.middleCRate, 45000) << s.name;
        if (!s.loop) {
            // A one-shot ends in silence, so that the note does not end with a click.
            EXPECT_LT(std::abs(int(s.data.back())), 400) << s.name;
            continue;
        }
        ++loops;
        ASSERT_LT(s.loopStart + 16, s.loopEnd) << s.name;
        ASSERT_LE(s.loopEnd, s.data.size()) << s.name;
        int largest = 0;
        for (uint32_t i = s.loopStart + 1; i < s.loopEnd; ++i) {
            largest = std::max(largest, std::abs(s.data[i] - s.data[i - 1]));
        }
        const int seam = std::abs(s.data[s.loopStart] - s.data[s.loopEnd - 1]);
        EXPECT_LE(seam, largest) << s.name;
        EXPECT_GT(largest, 1000) << s.name << ": a loop of silence";
    }
    EXPECT_GE(loops, 3);  // the lead, the pad, the organ
}

// What each part of the show waits for, in order, with the least time (s) that must pass
// after the previous cue on the `486` profile: the work the part does in between.
struct Wait {
    int value;
    double after;  // seconds after the previous cue at least
};

// A run of changes of value that keep a part moving (a jolt, a move, a picture): `count` at
// least, each value different from the one before and never `forbidden`.
struct Changes {
    int atLeast;
    std::set<int> forbidden;
    std::set<int> allowed;  // empty: any value
};

struct Step {
    Wait wait;
    bool changes = false;
    Changes run{};
};

std::vector<Step> showWaits() {
    std::vector<Step> s;
    auto wait = [&](int value, double after) { s.push_back({{value, after}}); };
    auto run = [&](int atLeast, std::set<int> forbidden, std::set<int> allowed = {}) {
        s.push_back({{-1, 0}, true, {atLeast, forbidden, allowed}});
    };
    for (int v = 1; v <= 27; ++v) {
        wait(v, kRow);  // the clock: each picture stands at least a row
    }
    wait(1, kRow);                       // warp
    wait(220, 0.1 + 3.853 + 0.1 + 0.3);  // warp.dat, 270 retraces, sormi.dat, margin
    for (int v : {221, 222, 223}) {
        wait(v, 0.33 + 0.1);  // the flash and a picture's load
    }
    const int flashes[] = {1, 2, 3, 2, 3, 2, 1, 2, 3, 2, 3, 2};
    wait(flashes[0], 0.3);  // four pictures load
    for (int i = 1; i < 12; ++i) {
        wait(flashes[i], 0.33);
    }
    wait(121, 0.33 + 0.33);  // the last flash, the caption's flash
    wait(122, 0.4);
    wait(123, 0.4);
    run(8, {125});
    wait(125, kRow);
    wait(88, 0.3);
    wait(77, 12.5);  // the N part runs about 11 s, then 14 pictures load
    wait(78, 0.4);
    run(8, {231});
    wait(231, kRow);
    wait(1, 0.3);
    wait(5, 0.4);
    wait(1, 0.4);
    run(1, {4}, {1, 2, 3});
    wait(4, kRow);
    wait(10, 0.33 + 2.28 + 0.1);  // the closing flash, the 160-retrace wipe
    wait(11, 0.4);
    wait(5, 0.4);
    wait(124, 0.2 + 2.28 + 0.33 + 0.4);  // shrink, wipe, caption flash, margin
    wait(23, 0.4);
    wait(24, 0.4);
    wait(25, 0.4);
    run(8, {27});
    wait(27, kRow);
    return s;
}

// Walks the timeline through the show's waits; returns "" or what went wrong.
std::string checkTimeline(const std::vector<CueEvent>& events, double songLength) {
    size_t i = 0;
    double previous = 0;
    int previousValue = 0;
    char buffer[200];
    const std::vector<Step> steps = showWaits();
    for (size_t k = 0; k < steps.size(); ++k) {
        const Step& step = steps[k];
        if (step.changes) {
            // The run ends at its forbidden value, which is the wait that follows it.
            int count = 0;
            while (i < events.size() && !step.run.forbidden.count(events[i].value)) {
                const CueEvent& e = events[i];
                if (e.value == previousValue) {
                    std::snprintf(buffer, sizeof buffer, "no change at %.3f s", e.seconds);
                    return buffer;
                }
                if (!step.run.allowed.empty() && !step.run.allowed.count(e.value)) {
                    std::snprintf(buffer, sizeof buffer, "value %d at %.3f s", e.value, e.seconds);
                    return buffer;
                }
                if (e.seconds - previous < kRow - 1e-9) {
                    return "a change shorter than a row";
                }
                previous = e.seconds;
                previousValue = e.value;
                ++i;
                ++count;
            }
            if (count < step.run.atLeast) {
                std::snprintf(buffer, sizeof buffer, "only %d changes before %.3f s", count,
                              previous);
                return buffer;
            }
            continue;
        }
        if (i >= events.size()) {
            std::snprintf(buffer, sizeof buffer, "timeline ends before %d", step.wait.value);
            return buffer;
        }
        const CueEvent& e = events[i++];
        if (e.value != step.wait.value) {
            std::snprintf(buffer, sizeof buffer, "%d at %.3f s where %d was expected", e.value,
                          e.seconds, step.wait.value);
            return buffer;
        }
        if (e.seconds - previous < step.wait.after - 1e-9) {
            std::snprintf(buffer, sizeof buffer, "%d at %.3f s, only %.3f s after the cue before",
                          e.value, e.seconds, e.seconds - previous);
            return buffer;
        }
        previous = e.seconds;
        previousValue = e.value;
    }
    if (i != events.size()) {
        return "cues after the last wait";
    }
    // The counter and the credits run about 30 s after the last cue; the song must cover them.
    if (songLength < previous + 32.0) {
        std::snprintf(buffer, sizeof buffer, "the song ends %.3f s after its last cue",
                      songLength - previous);
        return buffer;
    }
    return "";
}

std::vector<CueEvent> timelineOf(const std::vector<uint8_t>& bytes) {
    std::vector<CueEvent> events;
    std::string error;
    EXPECT_TRUE(forge::cueTimeline(bytes.data(), bytes.size(), &events, &error)) << error;
    return events;
}

TEST(Music, CueTimelineMeetsEveryWait) {
    const std::vector<CueEvent> events = timelineOf(forged());
    openmpt::module mod(forged());
    EXPECT_EQ(checkTimeline(events, mod.get_duration_seconds()), "");
    // Times come from libopenmpt's row times: whole rows of 0.12 s.
    for (const CueEvent& e : events) {
        EXPECT_NEAR(e.seconds, (e.order * 64 + e.row) * kRow, 1e-6);
    }
}

// The checker itself catches the faults that matter: a cue too early, one missing, one out of
// order, a terminator inside a run, a song too short.
TEST(Music, TimelineCheckCatchesBadSheets) {
    const std::vector<CueEvent> good = timelineOf(forged());
    openmpt::module mod(forged());
    const double length = mod.get_duration_seconds();
    auto find = [&](int value, int nth) {
        int seen = 0;
        for (size_t i = 0; i < good.size(); ++i) {
            if (good[i].value == value && seen++ == nth) {
                return i;
            }
        }
        return good.size();
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<CueEvent>&)> bend;
    };
    const std::vector<Case> cases = {
        {"77 too soon after 88",
         [&](std::vector<CueEvent>& e) { e[find(77, 0)].seconds = e[find(88, 0)].seconds + 5; }},
        {"220 before the warp is over",
         [&](std::vector<CueEvent>& e) {
             e[find(220, 0)].seconds = e[find(27, 0)].seconds + 2 * kRow;
         }},
        {"a flash missing",
         [&](std::vector<CueEvent>& e) { e.erase(e.begin() + long(find(3, 1))); }},
        {"122 before 121",
         [&](std::vector<CueEvent>& e) {
             std::swap(e[find(121, 0)].value, e[find(122, 0)].value);
         }},
        {"125 inside the raster run",
         [&](std::vector<CueEvent>& e) { e[find(123, 0) + 3].value = 125; }},
        {"a repeated dance value",
         [&](std::vector<CueEvent>& e) {
             const size_t i = find(78, 0) + 2;
             e[i].value = e[i - 1].value;
         }},
    };
    for (const Case& c : cases) {
        std::vector<CueEvent> bent = good;
        c.bend(bent);
        EXPECT_NE(checkTimeline(bent, length), "") << c.name;
    }
    EXPECT_NE(checkTimeline(good, good.back().seconds + 20), "") << "song too short";
}

// The timeline reads files from outside: damaged ones are refused with a message, never a crash.
TEST(Music, TimelineRefusesDamagedFiles) {
    const std::vector<uint8_t>& good = forged();
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t keep :
         {size_t(0), size_t(10), size_t(66), size_t(80), good.size() / 2, good.size() - 5}) {
        damaged.emplace_back(good.begin(), good.begin() + long(keep));
    }
    std::vector<uint8_t> version = good;
    version[4] = 9;
    damaged.push_back(version);
    std::vector<uint8_t> noise(4096);
    uint32_t x = 12345;
    for (uint8_t& b : noise) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 24);
    }
    noise[0] = 'D', noise[1] = 'D', noise[2] = 'M', noise[3] = 'F', noise[4] = 8;
    damaged.push_back(noise);
    for (const auto& bytes : damaged) {
        std::vector<CueEvent> events;
        std::string error;
        EXPECT_FALSE(forge::cueTimeline(bytes.data(), bytes.size(), &events, &error))
            << bytes.size() << " bytes";
        EXPECT_NE(error, "");
        EXPECT_TRUE(events.empty());
    }
}

TEST(Music, PrintCueSheet) {
    const auto dir = std::filesystem::temp_directory_path() / "bm_music_test";
    std::filesystem::create_directories(dir);
    const auto good = dir / "BM.DMF";
    std::ofstream(good, std::ios::binary)
        .write(reinterpret_cast<const char*>(forged().data()), std::streamsize(forged().size()));
    const auto bad = dir / "bad.dmf";
    std::ofstream(bad, std::ios::binary).write("DDMF\x08 not a module", 18);
    testing::internal::CaptureStdout();
    EXPECT_EQ(forge::printCueSheet(good.c_str()), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // One line per cue, the last one with its time, order, row and value.
    const std::vector<CueEvent> events = timelineOf(forged());
    ASSERT_FALSE(events.empty());
    char last[64];
    std::snprintf(last, sizeof last, "%10.3f %6d %4d %6d\n", events.back().seconds,
                  events.back().order, events.back().row, events.back().value);
    EXPECT_NE(out.find(last), std::string::npos) << out;
    EXPECT_EQ(size_t(std::count(out.begin(), out.end(), '\n')), events.size() + 4);
    // It says which clock its times are on.
    EXPECT_EQ(out.rfind("Song time: seconds from the music's start", 0), 0u) << out;
    testing::internal::CaptureStderr();
    EXPECT_EQ(forge::printCueSheet(bad.c_str()), 1);
    EXPECT_EQ(forge::printCueSheet((dir / "missing.dmf").c_str()), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    std::filesystem::remove_all(dir);
}

}  // namespace
