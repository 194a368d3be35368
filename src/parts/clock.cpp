// The clock animation: 28 pictures of a clock, loaded before the music starts; then the music's
// sync value picks the picture on the screen (value s shows picture s + 1) until it reaches 27.
#include "assets/pcx.h"
#include "music/music.h"
#include "parts/parts.h"
#include "parts/picture_table.h"
#include "parts/show_data.h"
#include "platform/pc.h"
#include "video/video.h"

const char* const ClockFiles[kClockPictureCount] = {
    "clok1.dat",  "clok2.dat",  "clok3.dat",  "clok4.dat",  "clok5.dat",  "clok6.dat",
    "clok7.dat",  "clok8.dat",  "clok9.dat",  "clok10.dat", "clok11.dat", "clok12.dat",
    "clok13.dat", "clok14.dat", "clok15.dat", "clok16.dat", "clok17.dat", "clok18.dat",
    "clok19.dat", "clok20.dat", "clok21.dat", "clok22.dat", "clok23.dat", "clok24.dat",
    "clok25.dat", "clok26.dat", "clok27.dat", "clok28.dat"};

namespace {

constexpr uint8_t kMusicVolume = 100;
constexpr uint8_t kLastClockSync = 27;  // shows the last picture once and ends the part

}  // namespace

void clockPart() {
    uint8_t* ClockPictures[kClockPictureCount];
    takePictureTable(ClockPictures, kClockPictureCount, "a clock picture");
    // Every load writes its palette into PicturePalette; the last one, "clok28.dat", serves all.
    for (int k = 0; k < kClockPictureCount; ++k) {
        loadPcx(ClockFiles[k], ClockPictures[k], kFrameBytes, PicturePalette);
    }
    setPalette(PicturePalette);

    platform::playerSetVolume(kMusicVolume);
    platform::playerStart();

    // No retrace pacing: the picture of the current value is copied again on every pass. A value
    // that names no picture keeps the one on the screen. A song that has played through once
    // more without the last value never brings it: the part ends then.
    const CueGiveUp giveUp;
    const uint8_t* onScreen = nullptr;
    uint8_t sync = readSync();
    for (;;) {
        if (sync < kClockPictureCount)
            onScreen = showPictureAgain(ClockPictures[sync], onScreen);
        if (sync == kLastClockSync)
            break;
        if (giveUp.passed())
            break;
        // Without a picture to copy, every read answers the same until the value changes.
        sync = sync < kClockPictureCount ? readSync() : waitForSyncChange(sync, giveUp);
    }

    releasePictureTable(ClockPictures, kClockPictureCount);
}
