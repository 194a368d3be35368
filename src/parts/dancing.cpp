// The dancing figure: a caption flashed in, then on every change of the music's sync value one
// of 14 poses picked at random, until the value reaches 231.
#include "parts/dancing.h"

#include "assets/pcx.h"
#include "music/music.h"
#include "parts/caption_screen.h"
#include "parts/parts.h"
#include "parts/picture_table.h"
#include "parts/show_data.h"
#include "platform/pc.h"
#include "video/video.h"

const char* const PoseFiles[kPoseCount] = {
    "tk1.dat", "tk2.dat", "tk3.dat",  "tk4.dat",  "tk5.dat",  "tk6.dat",  "tk7.dat",
    "tk8.dat", "tk9.dat", "tk10.dat", "tk11.dat", "tk12.dat", "tk13.dat", "tk14.dat"};

namespace {

constexpr const char* kFirstLine = "BOPPER BO BEIM ABTANZEN";
constexpr int kFirstLineX = 20;
constexpr int kFirstLineY = 66;
constexpr const char* kSecondLine = "GABBA - DABBA - DOO";
constexpr int kSecondLineX = 44;
constexpr int kSecondLineY = 122;

constexpr int kCaptionSync = 77;
constexpr int kPosesSync = 78;
constexpr int kEndSync = 231;
constexpr int32_t kNoSyncYet = 255;  // lastSync before the loop: the first pass shows a pose

constexpr int32_t kRandomDivisor = 2340;  // 0..32767 -> 0..14
constexpr int32_t kLastPose = 13;
constexpr int kOverflowPose = 1;  // the rare draw of 14 shows this pose

constexpr uint32_t kRandomStart = 1;
constexpr uint32_t kRandomMultiplier = 1103515245u;
constexpr uint32_t kRandomIncrement = 12345u;

uint32_t RandomState = kRandomStart;

}  // namespace

const Caption DancingCaptions[2] = {{kFirstLine, kFirstLineX, kFirstLineY},
                                    {kSecondLine, kSecondLineX, kSecondLineY}};

int32_t nextRandom() {
    RandomState = RandomState * kRandomMultiplier + kRandomIncrement;
    return int32_t((RandomState >> 16) & 32767u);
}

void resetRandom() {
    RandomState = kRandomStart;
}

int poseForDraw(int32_t draw) {
    return draw > kLastPose ? kOverflowPose : int(draw);
}

void dancingPart() {
    uint8_t* Poses[kPoseCount];
    takePictureTable(Poses, kPoseCount, "a dancing pose");
    for (int k = 0; k < kPoseCount; ++k)
        loadPcx(PoseFiles[k], Poses[k], kFrameBytes, PicturePalette);
    setPalette(PicturePalette);

    waitForSync(kCaptionSync);
    showCaptionScreen(DancingCaptions);

    waitForSync(kPosesSync);
    lastSync = kNoSyncYet;
    bool firstDraw = true;
    int32_t lastDraw = 0;
    // A song that has played through once more without the closing value never brings it: the
    // loop ends then.
    const CueGiveUp giveUp;
    uint8_t sync = readSync();
    for (;;) {
        if (sync != lastSync) {
            lastSync = sync;
            // Never the same draw twice in a row.
            int32_t draw = nextRandom() / kRandomDivisor;
            while (!firstDraw && draw == lastDraw)
                draw = nextRandom() / kRandomDivisor;
            firstDraw = false;
            lastDraw = draw;
            showPicture(Poses[poseForDraw(draw)]);
            waitRetraceEnd();
        }
        if (sync == kEndSync)
            break;
        if (giveUp.passed())
            break;
        // The loop acts only on a change: until one comes, every read answers the same.
        sync = waitForSyncChange(sync, giveUp);
    }

    releasePictureTable(Poses, kPoseCount);
}
