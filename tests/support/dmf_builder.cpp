/*
 * Serialises an in-memory Module into the bytes of a DMF file and makes two ready ingredients for
 * tests, a module with timed sync events and a looped tone. buildDmf writes the header, then
 * gathers each chunk's body in a vector of its own, so that putChunk can put the size in front of
 * it. Pattern bodies come from patternData, which interleaves the global track and the note tracks
 * row by row. addTone writes notes only into patterns that already exist, so it belongs after
 * timedModule and before buildDmf.
 */
#include "support/dmf_builder.h"

#include <algorithm>

#include "base/bytes.h"
#include "platform/player/dmf.h"

namespace dmftest {
namespace {

void put8(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(uint8_t(v));
}
void put16(std::vector<uint8_t>* out, uint32_t v) {
    le::append16(*out, uint16_t(v));
}
void put32(std::vector<uint8_t>* out, uint32_t v) {
    le::append32(*out, v);
}
// Writes exactly `width` bytes, cutting long text and padding short text with spaces, so that the
// fields after it keep their offsets.
void putText(std::vector<uint8_t>* out, const std::string& s, size_t width) {
    for (size_t i = 0; i < width; ++i)
        put8(out, i < s.size() ? uint8_t(s[i]) : ' ');
}
void putChunk(std::vector<uint8_t>* out, const char* id, const std::vector<uint8_t>& data) {
    // Exactly four characters are taken from `id`; a terminator is not written.
    out->insert(out->end(), id, id + 4);
    put32(out, uint32_t(data.size()));
    out->insert(out->end(), data.begin(), data.end());
}

// Works in two passes: the first collects, for each track, the rows where a run begins; the second
// walks the rows and writes the global track, then tracks 0 upwards. With counters, a 16-row track
// whose only data is in row 0 becomes one info byte with 0x80 set, the count 15 and the fields;
// rows 1 to 15 write nothing.
std::vector<uint8_t> patternData(const Pattern& p, bool useCounters) {
    std::vector<uint8_t> out;
    std::vector<uint16_t> globalRows;
    for (const auto& g : p.globals)
        globalRows.push_back(g.row);
    std::vector<std::vector<uint16_t>> noteRows(p.tracks);
    for (const auto& n : p.notes) {
        // Keeps the index inside noteRows. A note on a track the pattern lacks is dropped, and the
        // row loop below would not reach it either.
        if (n.track < p.tracks)
            noteRows[n.track].push_back(n.row);
    }
    // Every row of a track that begins a run (its data, or the empty start); long empty runs
    // are cut every 256 rows so each counter fits a byte.
    auto withBreaks = [&](std::vector<uint16_t> rows) {
        std::sort(rows.begin(), rows.end());
        std::vector<uint16_t> starts = rows;
        std::vector<uint16_t> all = rows;
        // The 0 stands for the start of the track, so that an empty stretch before the first data
        // is cut too. It goes into `all` but not into `starts`, because writeRow treats row 0 as a
        // start by itself.
        all.insert(all.begin(), 0);
        for (size_t i = 0; i < all.size(); ++i) {
            uint32_t to = i + 1 < all.size() ? all[i + 1] : p.rows;
            // A track of 600 empty rows gets breaks at 256 and 512, which writeRow turns into runs
            // with the counts 255, 255 and 87. `b` is 32 bits wide so that adding 256 near the top
            // of the row range does not wrap round.
            for (uint32_t b = uint32_t(all[i]) + 256; b < to; b += 256) {
                starts.push_back(uint16_t(b));
            }
        }
        std::sort(starts.begin(), starts.end());
        return starts;
    };
    std::vector<uint16_t> globalBreaks = withBreaks(globalRows);
    std::vector<std::vector<uint16_t>> noteBreaks;
    for (auto& r : noteRows)
        noteBreaks.push_back(withBreaks(r));

    // Writes one track's row: `dataRows` are the rows with data, `breaks` every row that
    // begins a run.
    auto writeRow = [&](uint16_t r, const std::vector<uint16_t>& dataRows,
                        const std::vector<uint16_t>& breaks, uint8_t info,
                        const std::vector<uint8_t>& fields) {
        bool hasData = std::find(dataRows.begin(), dataRows.end(), r) != dataRows.end();
        // Without counters every row has its own info byte, so the breaks play no part.
        if (!useCounters) {
            put8(&out, hasData ? info : 0);
            if (hasData)
                out.insert(out.end(), fields.begin(), fields.end());
            return;
        }
        bool starts = r == 0 || std::find(breaks.begin(), breaks.end(), r) != breaks.end();
        if (!starts)
            return;
        // The run lasts until the nearest later break, or the end of the pattern. With 16 rows and
        // data in rows 0 and 4, row 0 counts 3 empty rows and row 4 counts 11.
        uint16_t next = p.rows;
        for (uint16_t b : breaks) {
            if (b > r && b < next)
                next = b;
        }
        uint32_t empty = uint32_t(next) - r - 1;
        uint8_t head = hasData ? info : 0;
        if (empty > 0) {
            // The count comes straight after the info byte and before the fields. It fits a byte
            // because withBreaks lets no run exceed 256 rows.
            put8(&out, head | 0x80);
            put8(&out, uint8_t(empty));
        } else {
            put8(&out, head);
        }
        if (hasData)
            out.insert(out.end(), fields.begin(), fields.end());
    };

    for (uint16_t r = 0; r < p.rows; ++r) {
        uint8_t info = 0;
        std::vector<uint8_t> fields;
        for (const auto& g : p.globals) {
            if (g.row == r) {
                // The mask leaves the top bit free for the counter flag that writeRow adds. Effect
                // 0 has no parameter byte, and only the first event of a row is written.
                info = g.effect & 0x3F;
                if (info != 0)
                    fields.push_back(g.parameter);
                break;
            }
        }
        writeRow(r, globalRows, globalBreaks, info, fields);
        for (uint8_t t = 0; t < p.tracks; ++t) {
            uint8_t ninfo = 0;
            std::vector<uint8_t> nf;
            for (const auto& n : p.notes) {
                if (n.row != r || n.track != t)
                    continue;
                // The fields must be appended in this order, as the info byte only says which of
                // them are present. A note event with the default note and instrument gives 0x60,
                // 1, 37 when no counter is needed.
                if (n.instrument != 0) {
                    ninfo |= 0x40;
                    nf.push_back(n.instrument);
                }
                if (n.note != 0) {
                    ninfo |= 0x20;
                    nf.push_back(n.note);
                }
                if (n.volume != 0) {
                    ninfo |= 0x10;
                    nf.push_back(n.volume);
                }
                for (int e = 0; e < 3; ++e) {
                    if (n.effects[e][0] != 0) {
                        // Effects 0, 1 and 2 set the bits 0x08, 0x04 and 0x02.
                        ninfo |= uint8_t(0x08 >> e);
                        nf.push_back(n.effects[e][0]);
                        nf.push_back(n.effects[e][1]);
                    }
                }
                // One event per track and row: a second one in the list for the same place is
                // ignored.
                break;
            }
            writeRow(r, noteRows[t], noteBreaks[t], ninfo, nf);
        }
    }
    return out;
}

}  // namespace

std::vector<uint8_t> buildDmf(const Module& m) {
    std::vector<uint8_t> out;
    // A short magic is filled up with zero bytes and a long one is cut, so the version stays at
    // offset 4.
    for (size_t i = 0; i < 4; ++i)
        put8(&out, i < m.magic.size() ? uint8_t(m.magic[i]) : 0);
    put8(&out, m.version);
    putText(&out, "XTRACKER", 8);
    putText(&out, "test module", 30);
    putText(&out, "bmdemo tests", 20);
    put8(&out, 18);
    put8(&out, 12);
    put8(&out, 94);

    std::vector<uint8_t> sequ;
    put16(&sequ, m.loopStart);
    // With an empty order list the default comes out as -1, which the clamp below turns into 0.
    int loopEnd = m.loopEnd >= 0 ? m.loopEnd : int(m.orders.size()) - 1;
    put16(&sequ, uint16_t(std::max(loopEnd, 0)));
    for (uint16_t o : m.orders)
        put16(&sequ, o);
    putChunk(&out, "SEQU", sequ);

    std::vector<uint8_t> patt;
    put16(&patt, uint16_t(m.patterns.size()));
    put8(&patt, m.channels);
    for (const auto& p : m.patterns) {
        // Built before the pattern's header because that header holds the data's length.
        std::vector<uint8_t> data = patternData(p, m.useCounters);
        put8(&patt, p.tracks);
        put8(&patt, p.beat);
        put16(&patt, p.rows);
        put32(&patt, uint32_t(data.size()));
        patt.insert(patt.end(), data.begin(), data.end());
    }
    putChunk(&out, "PATT", patt);

    if (!m.samples.empty()) {
        std::vector<uint8_t> smpi;
        put8(&smpi, uint8_t(m.samples.size()));
        for (size_t i = 0; i < m.samples.size(); ++i) {
            const Sample& s = m.samples[i];
            std::string name = "sample " + std::to_string(i + 1);
            put8(&smpi, uint8_t(name.size()));
            putText(&smpi, name, name.size());
            uint32_t length =
                s.declaredLength >= 0 ? uint32_t(s.declaredLength) : uint32_t(s.data.size());
            // This length may be overridden by declaredLength, while the SMPD chunk below states
            // the real size, so a test can make the two disagree.
            put32(&smpi, length);
            put32(&smpi, 0);                                            // loop start
            put32(&smpi, (s.flags & 1) ? uint32_t(s.data.size()) : 0);  // loop end
            put16(&smpi, s.rate);
            put8(&smpi, s.volume);
            put8(&smpi, s.flags);
            // These eight bytes exist only from version 8 on, so the version changes the size of
            // each sample's entry.
            if (m.version >= 8)
                putText(&smpi, "", 8);
            for (int k = 0; k < 6; ++k)
                put8(&smpi, 0);
        }
        putChunk(&out, "SMPI", smpi);
        std::vector<uint8_t> smpd;
        // The data follows in the same order as the SMPI entries; nothing else ties the two
        // together.
        for (const auto& s : m.samples) {
            put32(&smpd, uint32_t(s.data.size()));
            for (int8_t v : s.data)
                put8(&smpd, uint8_t(v));
        }
        putChunk(&out, "SMPD", smpd);
    }
    // The closing mark is a bare id without a size, which is why putChunk is not used.
    if (m.writeEnd)
        out.insert(out.end(), {'E', 'N', 'D', 'E'});
    return out;
}

// Needs at least one pattern, since the tempo goes into the first. A sync that names a pattern
// outside the range makes at() throw std::out_of_range.
Module timedModule(int patternCount, uint16_t rows, const std::vector<SyncAt>& syncs) {
    Module m;
    for (int i = 0; i < patternCount; ++i) {
        Pattern p;
        p.rows = rows;
        m.patterns.push_back(p);
        m.orders.push_back(uint16_t(i));
    }
    // Row 0 of the first pattern carries the tempo (one global effect a row), so cues go on
    // other rows.
    m.patterns[0].globals.push_back({0, platform::kDmfGlobalBpm, 125});
    for (const auto& s : syncs) {
        Pattern& p = m.patterns.at(s.pattern);
        p.globals.push_back({s.row, platform::kDmfGlobalSync, s.value});
    }
    // Brings the events into row order whatever the order of `syncs`. The sort is not stable, and
    // patternData writes only one event per row, so which of two events on the same row survives
    // is not defined.
    for (auto& p : m.patterns) {
        std::sort(p.globals.begin(), p.globals.end(),
                  [](const GlobalEvent& a, const GlobalEvent& b) { return a.row < b.row; });
    }
    return m;
}

void addTone(Module* m) {
    Sample s;
    // One rising cycle from -128 to 124 in steps of 4. Flag bit 0 below makes buildDmf set the
    // loop end to all 64 samples.
    for (int i = 0; i < 64; ++i)
        s.data.push_back(int8_t(i * 4 - 128));
    s.rate = 8363;
    s.flags = 1;
    m->samples.push_back(s);
    for (auto& p : m->patterns) {
        for (uint16_t r = 0; r < p.rows; r += 4) {
            NoteEvent n;
            n.row = r;
            n.track = 0;
            // The notes climb from 37 to 48, one every four rows, and start again at 37 in row 48.
            n.note = uint8_t(37 + (r / 4) % 12);
            n.volume = 200;
            p.notes.push_back(n);
        }
    }
}

}  // namespace dmftest
