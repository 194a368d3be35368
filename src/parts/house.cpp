// The house part: a two-line title flashed in, then three pictures, each named by the music's
// sync value (1, 2, 3), until the value 4 closes the part with a white flash.
#include "assets/pcx.h"
#include "music/music.h"
#include "parts/caption_screen.h"
#include "parts/parts.h"
#include "parts/picture_table.h"
#include "parts/show_data.h"
#include "platform/pc.h"
#include "video/video.h"

const char* const HouseFiles[kHouseCount] = {"house1.dat", "house2.dat", "house3.dat"};

namespace {

constexpr const char* kFirstLine = "X3MLY MINDBLOWING";
constexpr int kFirstLineX = 52;
constexpr int kFirstLineY = 66;
constexpr const char* kSecondLine = "  - HOUSEPART -  ";
constexpr int kSecondLineX = 52;
constexpr int kSecondLineY = 102;

constexpr int kTitleSync = 1;
constexpr int kTitleHoldSync = 5;
constexpr int kPicturesSync = 1;
constexpr uint8_t kEndSync = 4;
constexpr uint8_t kFirstHouseSync = 1;  // value 1 shows "house1.dat", up to 3

}  // namespace

const Caption HouseCaptions[2] = {{kFirstLine, kFirstLineX, kFirstLineY},
                                  {kSecondLine, kSecondLineX, kSecondLineY}};

void housePart() {
    uint8_t* Houses[kHouseCount];
    takePictureTable(Houses, kHouseCount, "a house picture");
    for (int k = 0; k < kHouseCount; ++k)
        loadPcx(HouseFiles[k], Houses[k], kFrameBytes, PicturePalette);

    waitForSync(kTitleSync);
    showCaptionScreen(HouseCaptions);

    waitForSync(kTitleHoldSync);
    waitForSync(kPicturesSync);
    setPalette(PicturePalette);

    // No retrace pacing: the picture of the current value is copied again on every pass. A value
    // that names no picture keeps the one on the screen. A song that has played through once
    // more without the closing value never brings it: the loop ends then.
    const CueGiveUp giveUp;
    const uint8_t* onScreen = nullptr;
    uint8_t sync = readSync();
    for (;;) {
        if (sync == kEndSync)
            break;
        if (giveUp.passed())
            break;
        if (sync >= kFirstHouseSync && sync < kFirstHouseSync + kHouseCount) {
            onScreen = showPictureAgain(Houses[sync - kFirstHouseSync], onScreen);
            sync = readSync();
        } else {
            // Nothing to copy: until the value changes, every read answers the same.
            sync = waitForSyncChange(sync, giveUp);
        }
    }

    releasePictureTable(Houses, kHouseCount);
    fillBuffer(WorkBuffer, 0);
    flashPicture(WorkBuffer);
}
