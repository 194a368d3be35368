// A writer for DMF ("DDMF", X-Tracker) modules of version 8: header, order list with its loop,
// packed patterns (global track and note tracks), uncompressed samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace forge {

// One cell of a note track. Zero fields are absent.
struct DmfCell {
    uint8_t instrument = 0;  // 1..255
    uint8_t note = 0;        // 1..108, 129..236 buffered, 255 off
    uint8_t volume = 0;      // 1..255
    uint8_t instrumentEffect = 0, instrumentParameter = 0;
    uint8_t noteEffect = 0, noteParameter = 0;
    uint8_t volumeEffect = 0, volumeParameter = 0;
    bool empty() const {
        return instrument == 0 && note == 0 && volume == 0 && instrumentEffect == 0 &&
               noteEffect == 0 && volumeEffect == 0;
    }
    bool operator==(const DmfCell&) const = default;
};

// One global-track event (one per row at most).
struct DmfGlobal {
    uint8_t effect = 0;  // 0 none, else an effect such as platform::kDmfGlobalSync
    uint8_t parameter = 0;
    bool operator==(const DmfGlobal&) const = default;
};

struct DmfPatternData {
    uint8_t beat = 0x40;  // high nibble: rows per beat
    uint16_t rows = 64;
    uint8_t tracks = 0;
    std::vector<DmfGlobal> global;            // rows entries
    std::vector<std::vector<DmfCell>> cells;  // [track][row]
    DmfPatternData() = default;
    DmfPatternData(uint8_t trackCount, uint16_t rowCount, uint8_t beatByte = 0x40)
        : beat(beatByte),
          rows(rowCount),
          tracks(trackCount),
          global(rowCount),
          cells(trackCount, std::vector<DmfCell>(rowCount)) {}
};

struct DmfSample {
    std::string name;
    std::vector<int16_t> data;  // written as 16-bit when `sixteenBit`, else the high bytes
    bool sixteenBit = false;
    bool loop = false;
    uint32_t loopStart = 0, loopEnd = 0;  // in sample frames
    uint16_t middleCRate = 22050;
    uint8_t volume = 255;
};

struct DmfSong {
    std::string name;
    std::string composer;
    uint8_t day = 1, month = 1, year = 94;  // year - 1900
    uint8_t channels = 8;
    uint16_t loopStart = 0, loopEnd = 0;
    std::vector<uint16_t> orders;
    std::vector<DmfPatternData> patterns;
    std::vector<DmfSample> samples;
};

// Packs one pattern's data (global track and note tracks, repeat counters where they save space).
std::vector<uint8_t> packDmfPattern(const DmfPatternData& pattern);
// The whole file.
std::vector<uint8_t> writeDmf(const DmfSong& song);

}  // namespace forge
