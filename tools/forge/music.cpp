/*
 * Builds a one-pattern module of 8 channels and 64 rows, setting only row 0 of its global track,
 * and adds its bytes to the set.
 */
#include "music.h"

#include "dmf_writer.h"
#include "forge.h"

namespace forge {

std::vector<uint8_t> composeModule() {
    DmfSong song;
    song.name = "BLORAN MOTT";
    song.composer = "BLORAN MOTT";
    song.channels = 8;
    DmfPatternData p(8, 64);
    p.global[0] = {2, 125};
    song.patterns.push_back(p);
    song.orders = {0};
    return writeDmf(song);
}

int printCueSheet(const char*) { return 1; }

void forgeMusic(ForgeSet& set) { set.add("BM.DMF", composeModule()); }

}  // namespace forge
