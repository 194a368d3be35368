// The N part: the right half of "N.dat" swings in like a door hinged on the right edge of the
// screen, a piece of its upper left quarter zooms up and down twice beside it, the door swings
// out again, and the screen is wiped away row by row.
#include "parts/n.h"

#include <algorithm>
#include <cstring>

#include "assets/pcx.h"
#include "music/music.h"
#include "parts/parts.h"
#include "parts/show_data.h"
#include "platform/pc.h"
#include "runtime/heap.h"
#include "video/video.h"

const char* const NFile = "N.dat";

namespace {

constexpr int kNStartSync = 88;
constexpr uint8_t kBackground = 1;  // the colour the pieces move on
constexpr uint8_t kWipeOutColour = 0;

// The right half: columns 160..319 of every row. The corner piece: columns 0..158 of rows 0..99.
constexpr int kRightHalfLeft = 160;
constexpr int kRightHalfWidth = 160;
constexpr int kRightHalfHeight = 200;
constexpr int kCornerLeft = 0;
constexpr int kCornerWidth = 159;
constexpr int kCornerHeight = 100;
constexpr int kLeftHalfColumns = 160;

constexpr int kCentreRow = 100;
constexpr int kDoorFrames = 54;
constexpr int kDoorStep = 3;        // columns per frame
constexpr int kDoorHeightStep = 4;  // rows per frame at the free edge
constexpr int kFullHeight = 200;
constexpr int kZoomPasses = 2;
constexpr int kZoomX = 5;
constexpr int kZoomSmallest = 1;
constexpr int kZoomLargest = 150;

constexpr uint64_t kCyclesPerScaledPixel = 20;  // one multiply and one divide
constexpr uint64_t kCyclesPerScaledColumn = 40;

uint8_t NPalette[kPaletteBytes];

// Copies columns left..left+width-1 of rows 0..height-1 of the picture into a new bitmap.
Bitmap* cutBitmap(const uint8_t* picture, int left, int width, int height) {
    auto* bitmap = reinterpret_cast<Bitmap*>(takeMemory(sizeof(Bitmap), "a picture piece"));
    bitmap->width = width;
    bitmap->height = height;
    bitmap->pixels = takeMemory(size_t(width) * size_t(height), "a picture piece");
    for (int row = 0; row < height; ++row) {
        moveMemory(bitmap->pixels + size_t(row) * size_t(width),
                   picture + size_t(row) * kScreenWidth + size_t(left), size_t(width));
    }
    return bitmap;
}

void freeBitmap(Bitmap* bitmap) {
    releaseMemory(bitmap->pixels);
    releaseMemory(bitmap);
}

void drawZoomFrame(const Bitmap* corner, int size) {
    fillLeftHalf();
    drawBitmapTrapezoid(corner, kZoomX, kCentreRow, size, size, size);
    showPicture(WorkBuffer);
}

}  // namespace

void drawBitmapTrapezoid(const Bitmap* bitmap, int x, int y, int hLeft, int hRight, int w) {
    if (bitmap == nullptr || bitmap->pixels == nullptr || bitmap->width <= 0 ||
        bitmap->height <= 0) {
        return;
    }
    const int64_t sourceWidth = bitmap->width;
    const int64_t sourceHeight = bitmap->height;
    uint64_t pixels = 0;
    for (int64_t i = 0; i < w; ++i) {
        const int64_t half = (hLeft - (int64_t(hLeft) - hRight) * i / w) / 2;
        const int64_t column = int64_t(x) + i;
        if (half <= 0)
            continue;
        pixels += uint64_t(2 * half);
        if (column < 0 || column >= kScreenWidth)
            continue;
        const uint8_t* source = bitmap->pixels + sourceWidth * i / w;
        for (int64_t j = 0; j < half; ++j) {
            const int64_t sourceRow = j * sourceHeight / (2 * half);
            const int64_t upper = int64_t(y) - half + j;
            const int64_t lower = int64_t(y) + j;
            if (upper >= 0 && upper < kScreenHeight) {
                WorkBuffer[upper * kScreenWidth + column] = source[sourceRow * sourceWidth];
            }
            if (lower >= 0 && lower < kScreenHeight) {
                WorkBuffer[lower * kScreenWidth + column] =
                    source[(sourceHeight / 2 + sourceRow) * sourceWidth];
            }
        }
    }
    const uint64_t columns = w > 0 ? uint64_t(w) : 0;
    platform::spendCycles(kCyclesPerScaledPixel * pixels + kCyclesPerScaledColumn * columns);
}

void fillLeftHalf() {
    for (int row = 0; row < kScreenHeight; ++row) {
        std::memset(WorkBuffer + row * kScreenWidth, kBackground, kLeftHalfColumns);
    }
    platform::spendMemoryBytes(size_t(kLeftHalfColumns) * kScreenHeight);
}

void nPart() {
    uint8_t* picture = takeMemory(kFrameBytes, "the N picture");
    loadPcx(NFile, picture, kFrameBytes, NPalette);
    setPalette(NPalette);
    waitForSync(kNStartSync);

    Bitmap* rightHalf = cutBitmap(picture, kRightHalfLeft, kRightHalfWidth, kRightHalfHeight);
    Bitmap* cornerPiece = cutBitmap(picture, kCornerLeft, kCornerWidth, kCornerHeight);

    // Wipe in, one row a retrace from the top.
    for (int row = 0; row < kScreenHeight; ++row) {
        waitRetraceEnd();
        fillScreenRow(row, kBackground);
    }

    // The scaled frames run as fast as the machine draws them.
    for (int k = 0; k < kDoorFrames; ++k) {
        fillBuffer(WorkBuffer, kBackground);
        drawBitmapTrapezoid(rightHalf, kScreenWidth - kDoorStep * k, kCentreRow,
                            std::min(kDoorHeightStep * k, kFullHeight), kFullHeight, kDoorStep * k);
        showPicture(WorkBuffer);
    }
    for (int pass = 0; pass < kZoomPasses; ++pass) {
        for (int size = kZoomSmallest; size < kZoomLargest; ++size)
            drawZoomFrame(cornerPiece, size);
        for (int size = kZoomLargest; size > kZoomSmallest; --size)
            drawZoomFrame(cornerPiece, size);
    }
    for (int k = 0; k < kDoorFrames; ++k) {
        fillBuffer(WorkBuffer, kBackground);
        drawBitmapTrapezoid(rightHalf, kRightHalfLeft + kDoorStep * k, kCentreRow,
                            std::max(kFullHeight - kDoorHeightStep * k, 0), kFullHeight,
                            kRightHalfWidth - kDoorStep * k);
        showPicture(WorkBuffer);
    }

    // Wipe out, one row a retrace from the bottom.
    for (int row = kScreenHeight - 1; row >= 0; --row) {
        waitRetraceEnd();
        fillScreenRow(row, kWipeOutColour);
    }

    releaseMemory(picture);
    freeBitmap(rightHalf);
    freeBitmap(cornerPiece);
}
