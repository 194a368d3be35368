// The picture flash sequence: four pictures and a blank screen, held in memory and flashed one
// after another on music cues, in the colours the logo left in the DAC.
#include "assets/pcx.h"
#include "music/music.h"
#include "parts/parts.h"
#include "parts/picture_table.h"
#include "parts/show_data.h"
#include "video/video.h"

const char* const PictureSetFiles[kPictureSetFileCount] = {"OUR_O.DAT", "OUR_G.DAT", "OUR_I.DAT",
                                                           "OUR_D.DAT"};

namespace {

enum SetPicture { kPictureO, kPictureG, kPictureI, kPictureD, kPictureBlank, kSetPictureCount };
static_assert(kPictureBlank == kPictureSetFileCount);

struct FlashStep {
    int sync;
    SetPicture picture;
};
constexpr FlashStep kFlashOrder[] = {
    {1, kPictureO}, {2, kPictureG}, {3, kPictureI},
    {2, kPictureO}, {3, kPictureD}, {2, kPictureBlank},
};

uint8_t* PictureSet[kSetPictureCount] = {};
// Receives the palettes of the four loads; nothing reads it: the pictures show in the DAC's
// colours.
uint8_t PictureSetPalette[kPaletteBytes];

}  // namespace

void loadPictureSet() {
    takePictureTable(PictureSet, kSetPictureCount, "a flash picture");
    fillMemory(PictureSet[kPictureBlank], 0, kFrameBytes);
    for (int k = 0; k < kPictureBlank; ++k) {
        loadPcx(PictureSetFiles[k], PictureSet[k], kFrameBytes, PictureSetPalette);
    }
}

void flashPictureSet() {
    for (const FlashStep& step : kFlashOrder) {
        waitForSync(step.sync);
        flashPicture(PictureSet[step.picture]);
    }
}

void freePictureSet() {
    releasePictureTable(PictureSet, kSetPictureCount);
}

void resetPictureSet() {
    for (uint8_t*& picture : PictureSet)
        picture = nullptr;
}
