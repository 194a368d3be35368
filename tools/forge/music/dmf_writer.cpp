// Packs the song into the bytes of a DMF file of version 8; all values little-endian.
#include "dmf_writer.h"

#include <algorithm>
#include <stdexcept>

#include "base/bytes.h"

namespace forge {
namespace {

void put8(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(uint8_t(v));
}
void put16(std::vector<uint8_t>& out, unsigned v) {
    le::append16(out, uint16_t(v));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    le::append32(out, v);
}
void putText(std::vector<uint8_t>& out, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        out.push_back(i < text.size() ? uint8_t(text[i]) : uint8_t(' '));
    }
}
void putChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data) {
    out.insert(out.end(), id, id + 4);
    put32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// Marks the info byte at `infoAt` as followed by a repeat counter and writes the counter: the
// number of rows after this one that the track has no data for.
void putCounter(std::vector<uint8_t>& out, size_t infoAt, int emptyAfter) {
    if (emptyAfter > 0) {
        out[infoAt] |= 0x80;
        put8(out, unsigned(emptyAfter));
    }
}

// How many rows after `row` carry no data, up to 255.
template <typename IsEmpty>
int emptyRowsAfter(int row, int rows, IsEmpty isEmpty) {
    int n = 0;
    while (row + 1 + n < rows && n < 255 && isEmpty(row + 1 + n)) {
        ++n;
    }
    return n;
}

}  // namespace

namespace {

// The info byte of a cell: which of its fields follow.
uint8_t cellInfo(const DmfCell& c) {
    uint8_t info = 0;
    if (c.instrument)
        info |= 0x40;
    if (c.note)
        info |= 0x20;
    if (c.volume)
        info |= 0x10;
    if (c.instrumentEffect)
        info |= 0x08;
    if (c.noteEffect)
        info |= 0x04;
    if (c.volumeEffect)
        info |= 0x02;
    return info;
}

// The fields of a cell its info byte announces.
void putCellFields(std::vector<uint8_t>& out, const DmfCell& c) {
    if (c.instrument)
        put8(out, c.instrument);
    if (c.note)
        put8(out, c.note);
    if (c.volume)
        put8(out, c.volume);
    if (c.instrumentEffect) {
        put8(out, c.instrumentEffect);
        put8(out, c.instrumentParameter);
    }
    if (c.noteEffect) {
        put8(out, c.noteEffect);
        put8(out, c.noteParameter);
    }
    if (c.volumeEffect) {
        put8(out, c.volumeEffect);
        put8(out, c.volumeParameter);
    }
}

// The global track's row, unless a counter still skips it. A counter byte costs one byte and
// saves one info byte per empty row, so it pays as soon as two or more rows follow empty.
void packGlobalRow(std::vector<uint8_t>& out, const DmfPatternData& p, int row, int& counter) {
    if (counter > 0) {
        --counter;
        return;
    }
    const DmfGlobal& g = p.global[size_t(row)];
    size_t at = out.size();
    put8(out, g.effect & 0x3F);
    int empty = emptyRowsAfter(row, p.rows, [&](int r) { return p.global[size_t(r)].effect == 0; });
    if (empty >= 2) {
        putCounter(out, at, empty);
        counter = empty;
    }
    if (g.effect != 0) {
        put8(out, g.parameter);
    }
}

// A track's cell at the row, unless a counter still skips it.
void packTrackRow(std::vector<uint8_t>& out, const std::vector<DmfCell>& track, int rows, int row,
                  int& counter) {
    if (counter > 0) {
        --counter;
        return;
    }
    const DmfCell& c = track[size_t(row)];
    size_t at = out.size();
    put8(out, cellInfo(c));
    int empty = emptyRowsAfter(row, rows, [&](int r) { return track[size_t(r)].empty(); });
    if (empty >= 2) {
        putCounter(out, at, empty);
        counter = empty;
    }
    putCellFields(out, c);
}

}  // namespace

std::vector<uint8_t> packDmfPattern(const DmfPatternData& p) {
    if (p.global.size() != p.rows || p.cells.size() != p.tracks) {
        throw std::invalid_argument("DMF pattern: inconsistent sizes");
    }
    for (const auto& track : p.cells) {
        if (track.size() != p.rows) {
            throw std::invalid_argument("DMF pattern: track of the wrong length");
        }
    }
    std::vector<uint8_t> out;
    std::vector<int> counters(size_t(p.tracks) + 1, 0);
    for (int row = 0; row < p.rows; ++row) {
        packGlobalRow(out, p, row, counters[0]);
        for (int t = 0; t < p.tracks; ++t) {
            packTrackRow(out, p.cells[size_t(t)], p.rows, row, counters[size_t(t) + 1]);
        }
    }
    return out;
}

std::vector<uint8_t> writeDmf(const DmfSong& song) {
    std::vector<uint8_t> out;
    out.insert(out.end(), {'D', 'D', 'M', 'F'});
    put8(out, 8);
    putText(out, "XTRACKER", 8);
    putText(out, song.name, 30);
    putText(out, song.composer, 20);
    put8(out, song.day);
    put8(out, song.month);
    put8(out, song.year);

    std::vector<uint8_t> sequ;
    put16(sequ, song.loopStart);
    put16(sequ, song.loopEnd);
    for (uint16_t o : song.orders) {
        put16(sequ, o);
    }
    putChunk(out, "SEQU", sequ);

    std::vector<uint8_t> patt;
    put16(patt, unsigned(song.patterns.size()));
    put8(patt, song.channels);
    for (const auto& p : song.patterns) {
        std::vector<uint8_t> data = packDmfPattern(p);
        put8(patt, p.tracks);
        put8(patt, p.beat);
        put16(patt, p.rows);
        put32(patt, uint32_t(data.size()));
        patt.insert(patt.end(), data.begin(), data.end());
    }
    putChunk(out, "PATT", patt);

    if (song.samples.size() > 255 || song.patterns.size() > 65535) {
        throw std::invalid_argument("DMF song: too many samples or patterns");
    }
    for (const auto& s : song.samples) {
        if (s.loop && (s.loopStart >= s.loopEnd || s.loopEnd > s.data.size())) {
            throw std::invalid_argument("DMF sample " + s.name + ": loop outside the sample");
        }
    }
    std::vector<uint8_t> smpi;
    std::vector<uint8_t> smpd;
    put8(smpi, unsigned(song.samples.size()));
    for (const auto& s : song.samples) {
        const uint32_t width = s.sixteenBit ? 2 : 1;
        const uint32_t bytes = uint32_t(s.data.size()) * width;
        put8(smpi, unsigned(std::min<size_t>(s.name.size(), 255)));
        smpi.insert(smpi.end(), s.name.begin(),
                    s.name.begin() + long(std::min<size_t>(s.name.size(), 255)));
        put32(smpi, bytes);
        put32(smpi, s.loop ? s.loopStart * width : 0);
        put32(smpi, s.loop ? s.loopEnd * width : 0);
        put16(smpi, s.middleCRate);
        put8(smpi, s.volume);
        put8(smpi, (s.loop ? 0x01 : 0) | (s.sixteenBit ? 0x02 : 0));
        for (int i = 0; i < 8; ++i)
            put8(smpi, 0);  // DOS file name
        for (int i = 0; i < 6; ++i)
            put8(smpi, 0);  // filler and checksum
        put32(smpd, bytes);
        for (int16_t v : s.data) {
            if (s.sixteenBit) {
                put16(smpd, uint16_t(v));
            } else {
                put8(smpd, uint8_t(int8_t(v >> 8)));
            }
        }
    }
    putChunk(out, "SMPI", smpi);
    putChunk(out, "SMPD", smpd);
    out.insert(out.end(), {'E', 'N', 'D', 'E'});
    return out;
}

}  // namespace forge
