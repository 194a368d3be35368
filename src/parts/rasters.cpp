#include "parts/rasters.h"

#include "assets/pcx.h"
#include "music/music.h"
#include "parts/caption_screen.h"
#include "parts/show_data.h"
#include "platform/pc.h"
#include "video/video.h"

RasterBar HorizontalBars[kRasterBarCount];
RasterBar VerticalBars[kRasterBarCount];
const char* const BarPaletteFile = "bm2.pal";

namespace {

constexpr const char* kNowSomeText = "    NOW SOME ";
constexpr int kNowSomeX = 40;
constexpr int kNowSomeY = 66;
constexpr const char* kDelayedText = "DELAYD-VECTORZ";
constexpr int kDelayedX = 40;
constexpr int kDelayedY = 98;
constexpr const char* kRastazText = "RASTAZ";
constexpr int kRastazX = 100;
constexpr int kRastazY = 82;

constexpr int kClearSync = 121;
constexpr int kRastazSync = 122;
constexpr int kBarsSync = 123;
constexpr int kEndSync = 125;

constexpr RasterBar kHorizontalStart[kRasterBarCount] = {{5, 2},  {20, 2}, {40, 2},
                                                         {25, 2}, {11, 3}, {70, 2}};
constexpr RasterBar kVerticalStart[kRasterBarCount] = {{5, 2},  {10, 2}, {40, 2},
                                                       {25, 2}, {11, 2}, {70, 2}};

constexpr int32_t kJolt = 7;  // added to every horizontal bar's row on a jolt frame
constexpr int32_t kBottomBounceAbove = 200;
constexpr int32_t kBottomBounceRow = 198;
constexpr int32_t kRightBounceAbove = 316;
constexpr int32_t kRightBounceColumn = 316;
constexpr int32_t kTopLeftBounce = 2;

constexpr uint8_t kHorizontalProfile[] = {1, 2, 3, 2, 1};
constexpr uint8_t kVerticalProfile[] = {1, 2, 3, 4, 5, 4, 3, 2, 1};
constexpr int kHorizontalHalf = 2;
constexpr int kVerticalHalf = 4;
constexpr uint64_t kCyclesPerHorizontalPixel = 2;
constexpr uint64_t kCyclesPerVerticalPixel = 4;

// Moves a bar by `step` and bounces it off [low, high]: past `high` it turns back at `bounceHigh`.
void moveBar(RasterBar& bar, int32_t step, int32_t high, int32_t bounceHigh) {
    bar.position += step;
    if (bar.position > high) {
        bar.velocity = -bar.velocity;
        bar.position = bounceHigh;
    } else if (bar.position < kTopLeftBounce) {
        bar.velocity = -bar.velocity;
        bar.position = kTopLeftBounce;
    }
}

}  // namespace

const Caption RasterCaptions[3] = {{kNowSomeText, kNowSomeX, kNowSomeY},
                                   {kDelayedText, kDelayedX, kDelayedY},
                                   {kRastazText, kRastazX, kRastazY}};

void addHorizontalBar(int row) {
    for (int d = -kHorizontalHalf; d <= kHorizontalHalf; ++d) {
        const int64_t y = int64_t(row) + d;
        if (y < 0 || y >= kWorkBufferRows)
            continue;
        uint8_t* line = WorkBuffer + y * kScreenWidth;
        const uint8_t amount = kHorizontalProfile[d + kHorizontalHalf];
        for (int x = 0; x < kScreenWidth; ++x)
            line[x] = uint8_t(line[x] + amount);
    }
    platform::spendCycles(kCyclesPerHorizontalPixel * kScreenWidth * sizeof kHorizontalProfile);
}

void addVerticalBar(int column) {
    for (int row = 0; row < kScreenHeight; ++row) {
        for (int d = -kVerticalHalf; d <= kVerticalHalf; ++d) {
            const int64_t offset = int64_t(row) * kScreenWidth + column + d;
            if (offset < 0 || offset >= int64_t(kWorkBufferBytes))
                continue;
            WorkBuffer[offset] = uint8_t(WorkBuffer[offset] + kVerticalProfile[d + kVerticalHalf]);
        }
    }
    platform::spendCycles(kCyclesPerVerticalPixel * kScreenHeight * sizeof kVerticalProfile);
}

void rasterFrame() {
    fillBuffer(WorkBuffer, 0);
    const int32_t sync = readSync();
    const bool jolt = sync != lastSync;
    if (jolt) {
        lastSync = sync;
    } else {
        // Frames without a jolt also push the first vertical bar on by its velocity, with no
        // bounce test: it runs at twice its speed then, and can be drawn up to two columns
        // outside 2..316.
        VerticalBars[0].position += VerticalBars[0].velocity;
    }
    for (int i = 0; i < kRasterBarCount; ++i) {
        addVerticalBar(VerticalBars[i].position);
        addHorizontalBar(HorizontalBars[i].position);
        moveBar(HorizontalBars[i], HorizontalBars[i].velocity + (jolt ? kJolt : 0),
                kBottomBounceAbove, kBottomBounceRow);
        moveBar(VerticalBars[i], VerticalBars[i].velocity, kRightBounceAbove, kRightBounceColumn);
    }
    waitRetraceEnd();
    showPicture(WorkBuffer);
}

void delayedVectorsPart() {
    const std::span<const Caption> captions(RasterCaptions);
    showCaptionScreen(captions.first(2));  // "NOW SOME" / "DELAYD-VECTORZ"
    waitForSync(kClearSync);
    showCaptionScreen({});  // an empty screen
    waitForSync(kRastazSync);
    showCaptionScreen(captions.subspan(2));  // "RASTAZ"
    waitForSync(kBarsSync);

    // A missing or short palette file leaves the entries it did not provide black.
    uint8_t barPalette[kPaletteBytes] = {};
    readPaletteFile(BarPaletteFile, barPalette);
    setPalette(barPalette);

    for (int i = 0; i < kRasterBarCount; ++i) {
        HorizontalBars[i] = kHorizontalStart[i];
        VerticalBars[i] = kVerticalStart[i];
    }
    // A song that has played through once more without the closing value never brings it: the
    // bars end then.
    const CueGiveUp giveUp;
    do {
        rasterFrame();
    } while (readSync() != kEndSync && !giveUp.passed());
}
