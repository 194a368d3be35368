// The warp: one picture shown on a music cue and then animated through its palette alone, by
// rotating entries 1..255 one place every three frames, 90 times.
#include <cstring>

#include "assets/pcx.h"
#include "music/music.h"
#include "parts/parts.h"
#include "parts/show_data.h"
#include "video/video.h"

const char* const WarpFile = "warp.dat";

namespace {

constexpr int kWarpStartSync = 1;
constexpr int kWarpRotations = 90;
constexpr int kFirstRotatedEntry = 1;  // entry 0 keeps its colour
constexpr int kLastRotatedEntry = 255;

// Moves the colour of entry k to entry k + 1 for k = 1..254, and that of entry 255 to entry 1.
void rotatePalette(uint8_t* palette) {
    uint8_t saved[3];
    std::memcpy(saved, palette + kLastRotatedEntry * 3, 3);
    for (int n = kLastRotatedEntry; n > kFirstRotatedEntry; --n) {
        std::memcpy(palette + n * 3, palette + (n - 1) * 3, 3);
    }
    std::memcpy(palette + kFirstRotatedEntry * 3, saved, 3);
}

}  // namespace

void warpPart() {
    waitForSync(kWarpStartSync);
    loadPcx(WarpFile, WorkBuffer, kFrameBytes, PicturePalette);
    setPalette(PicturePalette);
    showPicture(WorkBuffer);
    // The upload comes right after a retrace has begun, so the DAC changes out of sight.
    for (int step = 0; step < kWarpRotations; ++step) {
        rotatePalette(PicturePalette);
        waitRetrace();
        setPalette(PicturePalette);
        waitRetrace();
        waitRetrace();
    }
}
