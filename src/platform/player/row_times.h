// When each row of a module starts: libopenmpt times the rows where the tempo can change, the
// rows between them follow by arithmetic; a song with too many such rows is followed by
// rendering it silently instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <libopenmpt/libopenmpt.hpp>
#include <vector>

#include "platform/player/dmf.h"
#include "platform/sink.h"

namespace platform {

// The tick rate the status shows before the module sets one.
constexpr uint16_t kStartTickRate = 33;

// The start of one row of the first play-through, with the status fields that hold there.
struct RowStart {
    uint64_t timeNs;
    uint16_t order;
    uint16_t row;
    uint16_t tickRate;
    uint16_t bpm;
    uint8_t beat;
};

// The start of every row that the song plays on its first pass, in time order, with the tick
// rate, BPM and beat that the global track has set by then.
std::vector<RowStart> rowStarts(openmpt::module& mod, const DmfModule& dmf, size_t orders);
// How many rows an order entry plays (what both libopenmpt and our reader agree on).
uint32_t rowsPlayed(openmpt::module& mod, const DmfModule& dmf, size_t order);

// libopenmpt's seconds as ns, rounded (0 for anything not positive).
int64_t secondsToNs(double s);

// Test support: with `on`, every exactly timed row is sought on its own (the slow reference).
void timeRowsBySeeking(bool on);
// Test support: how many seeks the last rowStarts made.
size_t rowSeeks();

}  // namespace platform
