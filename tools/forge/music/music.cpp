// The module "BM.DMF": the score and the cue sheet put together into one DMF file, and the
// cue timeline read back from any module file (our own reader for the global track, libopenmpt
// for the exact row times).
#include "music.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <stdexcept>

#include "dmf_writer.h"
#include "forge.h"
#include "input_file.h"
#include "platform/player/dmf.h"
#include "platform/player/player.h"

namespace forge {

namespace {

constexpr int kPatternRows = 64;

}  // namespace

std::vector<uint8_t> composeModule() {
    using namespace music;
    const int rows = songRows();
    std::vector<std::vector<DmfCell>> score = writeScore();
    const int tracks = scoreTracks();

    // The global track of the whole song: the tempo on the first row, then the cues.
    std::vector<DmfGlobal> global(static_cast<size_t>(rows));
    global[0] = {platform::kDmfGlobalBpm, kBpm};
    for (const CueSection& section : cueSheet()) {
        for (const Cue& cue : section.cues) {
            if (cue.row <= 0 || cue.row >= rows) {
                throw std::logic_error(std::string("cue outside the song in ") + section.part);
            }
            if (global[size_t(cue.row)].effect != 0) {
                throw std::logic_error(std::string("two global effects on one row in ") +
                                       section.part);
            }
            global[size_t(cue.row)] = {platform::kDmfGlobalSync, cue.value};
        }
    }

    DmfSong song;
    song.name = "BLORAN MOTT";
    song.composer = "BLORAN MOTT";
    song.day = 12;
    song.month = 11;
    song.year = 94;
    song.channels = uint8_t(tracks);
    for (int start = 0; start < rows; start += kPatternRows) {
        const int length = std::min(kPatternRows, rows - start);
        DmfPatternData p(uint8_t(tracks), uint16_t(length), uint8_t(kRowsPerBeat << 4));
        for (int r = 0; r < length; ++r) {
            p.global[size_t(r)] = global[size_t(start + r)];
            for (int t = 0; t < tracks; ++t) {
                p.cells[size_t(t)][size_t(r)] = score[size_t(t)][size_t(start + r)];
            }
        }
        song.orders.push_back(uint16_t(song.patterns.size()));
        song.patterns.push_back(std::move(p));
    }
    // At its end the song goes back to the start: the clock's quiet intro follows the outro.
    song.loopStart = 0;
    song.loopEnd = uint16_t(song.orders.size() - 1);
    song.samples = makeInstruments();
    return writeDmf(song);
}

bool cueTimeline(const uint8_t* data, size_t size, std::vector<CueEvent>* out, std::string* error) {
    out->clear();
    platform::DmfModule module;
    const int status = platform::readDmf(data, size, &module);
    if (status != platform::kLoadOk) {
        *error = "not a readable DMF module (load status " + std::to_string(status) + ")";
        return false;
    }
    try {
        openmpt::module player(data, size);
        const int orders = player.get_num_orders();
        if (size_t(orders) != module.orders.size()) {
            *error = "the order lists disagree";
            return false;
        }
        for (int o = 0; o < orders; ++o) {
            const uint16_t pattern = module.orders[size_t(o)];
            if (pattern >= module.patterns.size()) {
                continue;
            }
            for (const platform::DmfGlobalEvent& g : module.patterns[pattern].globals) {
                if (g.effect != platform::kDmfGlobalSync) {
                    continue;
                }
                player.set_position_order_row(o, g.row);
                out->push_back({player.get_position_seconds(), o, g.row, g.parameter});
            }
        }
    } catch (const std::exception& e) {
        *error = std::string("libopenmpt: ") + e.what();
        return false;
    }
    return true;
}

int printCueSheet(const char* path) {
    std::vector<uint8_t> bytes;
    std::string error;
    // No module bigger than the player's memory can be played.
    if (!readInputFile(path, platform::kPlayerMemoryBytes, &bytes, &error)) {
        std::fprintf(stderr, "bmforge: %s\n", error.c_str());
        return 1;
    }
    std::vector<CueEvent> events;
    if (!cueTimeline(bytes.data(), bytes.size(), &events, &error)) {
        std::fprintf(stderr, "bmforge: %s: %s\n", path, error.c_str());
        return 1;
    }
    double length = 0;
    try {
        openmpt::module player(bytes);
        length = player.get_duration_seconds();
    } catch (const std::exception&) {
    }
    std::printf(
        "Song time: seconds from the music's start (bmdemo's trace, frame log and WAV count "
        "from program start, before the music).\n");
    std::printf("%10s %6s %4s %6s\n", "time (s)", "order", "row", "value");
    std::printf("%10.3f %6s %4s %6d\n", 0.0, "-", "-", 0);
    for (const CueEvent& e : events) {
        std::printf("%10.3f %6d %4d %6d\n", e.seconds, e.order, e.row, e.value);
    }
    std::printf("song length %.3f s, %zu cues\n", length, events.size());
    // The sheet is the command's whole result: losing it is a failure.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "bmforge: standard output: %s\n", std::strerror(errno ? errno : EIO));
        return 2;
    }
    return 0;
}

void forgeMusic(ForgeSet& set) {
    set.add("BM.DMF", composeModule());
}

}  // namespace forge
