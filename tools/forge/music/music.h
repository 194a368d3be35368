// The show's music: an original module with the cue sheet the parts wait for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dmf_writer.h"

namespace forge {

// The bytes of "BM.DMF" (DMF version 8).
std::vector<uint8_t> composeModule();
// Prints the sync timeline of a module file (time, order, row, value); returns an exit status.
int printCueSheet(const char* path);

// One change of the sync value as the module plays it: the value stands from `seconds` after
// the start of the song (the start of row `row` of order entry `order`).
struct CueEvent {
    double seconds = 0;
    int order = 0;
    int row = 0;
    int value = 0;
};

// The sync timeline of a module's first play-through, from the module's global track (effect 5)
// and libopenmpt's row times. Returns false with a message for bytes that are no playable module.
bool cueTimeline(const uint8_t* data, size_t size, std::vector<CueEvent>* out, std::string* error);

namespace music {

// Instrument (sample) numbers of the module, 1-based as the pattern data uses them.
enum Instrument : uint8_t {
    kKick = 1,
    kClap,
    kSnare,
    kClosedHat,
    kOpenHat,
    kCrash,
    kTick,
    kTom,
    kBell,
    kRiser,
    kBass,
    kLead,
    kPad,
    kOrgan,
    kStab,
    kArp,
    kAcid1,  // the acid bass, its filter opening wider from 1 to 4
    kAcid2,
    kAcid3,
    kAcid4,
    kInstrumentEnd
};
constexpr int kInstrumentCount = kInstrumentEnd - 1;

// The synthesised samples, in instrument order.
std::vector<DmfSample> makeInstruments();

constexpr int kRowsPerBeat = 4;
constexpr int kBpm = 125;
constexpr int kRowsPerBar = 16;

// A cue of the sheet: the sync value and the row of the song (counted from the start) where it
// is set.
struct Cue {
    int row;
    uint8_t value;
};
struct CueSection {
    const char* part;
    std::vector<Cue> cues;
};
// The cue sheet: one section per part of the show, in show order.
std::vector<CueSection> cueSheet();
// How many rows the song has (its first play-through).
int songRows();

// The note tracks of the score, [track][row] over songRows() rows.
int scoreTracks();
std::vector<std::vector<DmfCell>> writeScore();

}  // namespace music
}  // namespace forge
