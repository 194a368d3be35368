// A small DMF ("DDMF") writer for test fixtures: a few patterns with global-track events and
// optional notes, an order list with its loop, and optionally short samples. Everything it
// writes can be bent (magic, version, flags, declared sizes) to make damaged files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dmftest {

struct GlobalEvent {
    uint16_t row;
    uint8_t effect;
    uint8_t parameter;
};

struct NoteEvent {
    uint16_t row;
    uint8_t track;           // 0-based
    uint8_t note = 37;       // 1..108, 255 note off
    uint8_t instrument = 1;  // 0: no instrument byte
    uint8_t volume = 0;      // 0: no volume byte
    // Three effect pairs (instrument, note, volume effect); written when the effect is not 0.
    uint8_t effects[3][2] = {{0, 0}, {0, 0}, {0, 0}};
};

struct Pattern {
    uint8_t tracks = 1;
    uint8_t beat = 0x40;  // 4 rows a beat
    uint16_t rows = 16;
    std::vector<GlobalEvent> globals;
    std::vector<NoteEvent> notes;
};

struct Sample {
    std::vector<int8_t> data;
    uint16_t rate = 8363;
    uint8_t volume = 255;
    uint8_t flags = 0;            // bit 0 loop, bit 7 kept in a library
    int64_t declaredLength = -1;  // SMPI length; -1: the data's size
};

struct Module {
    std::string magic = "DDMF";
    uint8_t version = 8;
    uint16_t loopStart = 0;
    int loopEnd = -1;  // -1: the last order entry
    std::vector<uint16_t> orders;
    std::vector<Pattern> patterns;
    uint8_t channels = 1;
    std::vector<Sample> samples;
    // Empty rows as repeat counters (true) or as one zero info byte each (false).
    bool useCounters = true;
    bool writeEnd = true;  // the closing "ENDE"
};

std::vector<uint8_t> buildDmf(const Module& module);

// A module at 125 BPM with 4 rows a beat (0.12 s a row): `patternCount` patterns of `rows`
// rows played in order, with BPM and beat set on the first row of the first pattern. The sync
// events are (pattern, row, value) triples.
struct SyncAt {
    uint16_t pattern;
    uint16_t row;
    uint8_t value;
};
Module timedModule(int patternCount, uint16_t rows, const std::vector<SyncAt>& syncs);

// One short looped sample (a sawtooth cycle) and a few notes on track 0 of every pattern.
void addTone(Module* module);

}  // namespace dmftest
