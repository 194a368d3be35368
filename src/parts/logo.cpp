// Sormi and logo: three screens flashed in on four music cues: the picture "sormi.dat", the
// words "INVENTED BY" on colour 0 in the main palette, and the logo "blogo.dat".
#include "assets/pcx.h"
#include "music/music.h"
#include "parts/caption_screen.h"
#include "parts/parts.h"
#include "parts/show_data.h"
#include "video/video.h"

const char* const SormiFile = "sormi.dat";
const char* const LogoFile = "blogo.dat";

namespace {

constexpr const char* kInventedText = "INVENTED BY";
constexpr int kInventedX = 100;
constexpr int kInventedY = 90;
constexpr int kSormiSync = 220;
constexpr int kInventedSync = 221;
constexpr int kLogoSync = 222;
constexpr int kEndSync = 223;
constexpr int kBlackedEntry = 255;  // set to black before the sormi picture loads

}  // namespace

const Caption LogoCaptions[1] = {{kInventedText, kInventedX, kInventedY}};

void logoPart() {
    PicturePalette[kBlackedEntry * 3] = 0;
    PicturePalette[kBlackedEntry * 3 + 1] = 0;
    PicturePalette[kBlackedEntry * 3 + 2] = 0;
    loadPcx(SormiFile, WorkBuffer, kFrameBytes, PicturePalette);
    // The warp picture is still on the screen and takes these colours until the flash.
    setPalette(PicturePalette);
    waitForSync(kSormiSync);
    flashPicture(WorkBuffer);

    waitForSync(kInventedSync);
    showCaptionScreen(LogoCaptions);

    waitForSync(kLogoSync);
    loadPcx(LogoFile, WorkBuffer, kFrameBytes, PicturePalette);
    setPalette(PicturePalette);
    flashPicture(WorkBuffer);
    waitForSync(kEndSync);
}
