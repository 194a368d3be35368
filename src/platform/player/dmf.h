// A reader for DMF ("DDMF", X-Tracker) modules: validation with the load statuses of the player,
// the order list with its loop, and the global track of every pattern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/player/player.h"

namespace platform {

// The effects of the global track (a pattern's track 0) that the player follows and the forge's
// module sets, each with its parameter byte: the tempo (ticks a second, beats a minute, rows a
// beat) and the sync value the show's cues wait for.
constexpr uint8_t kDmfGlobalTickRate = 1;
constexpr uint8_t kDmfGlobalBpm = 2;
constexpr uint8_t kDmfGlobalBeat = 3;
constexpr uint8_t kDmfGlobalSync = 5;

struct DmfGlobalEvent {
    uint16_t row;
    uint8_t effect;  // 1..63 (kDmfGlobal...)
    uint8_t parameter;
};

struct DmfPattern {
    uint8_t tracks = 0;
    uint8_t beat = 0;
    uint16_t rows = 0;
    std::vector<DmfGlobalEvent> globals;  // in row order
};

struct DmfModule {
    uint8_t version = 0;
    uint16_t loopStart = 0;
    uint16_t loopEnd = 0;
    std::vector<uint16_t> orders;  // the file's pattern numbers
    std::vector<DmfPattern> patterns;
    uint8_t channels = 0;
    size_t sampleBytes = 0;
};

// Parses `size` bytes. Returns the load status; `out` is filled when it is kLoadOk.
// Never reads outside the bytes given, whatever they hold.
int readDmf(const uint8_t* data, size_t size, DmfModule* out);

}  // namespace platform
