/*
 * Drives the display through the platform layer: pictures are copied into VgaScreen, colours go
 * out through the DAC ports, and buffers are filled or moved in memory. Copies and fills do their
 * work first and then report the byte count, with video memory charged apart from system memory.
 * VgaScreen starts out null and must be set before a picture copy, a flash or a row fill uses it.
 */
#include "video/video.h"

#include <cstring>

#include "platform/pc.h"

uint8_t* VgaScreen = nullptr;
uint8_t* WorkBuffer = nullptr;
uint8_t MainPalette[kPaletteBytes];
uint8_t PicturePalette[kPaletteBytes];

namespace {

constexpr uint8_t kFlashFirstStep = 63;
constexpr uint8_t kFlashLastStep = 3;
constexpr uint8_t kFlashStepSize = 3;

// The DAC takes red, green and blue as three data writes after the index, so equal levels make
// entry 0 a grey, white at 63.
void setColourZero(uint8_t level) {
    platform::outp(platform::kPortDacWriteIndex, 0);
    platform::outp(platform::kPortDacData, level);
    platform::outp(platform::kPortDacData, level);
    platform::outp(platform::kPortDacData, level);
}

}  // namespace

void setGraphicsMode() {
    platform::biosSetMode(platform::kModeGraphics);
}

void setTextMode() {
    platform::biosSetMode(platform::kModeText);
}

// Both waits are two poll loops on port 3DAh, one after the other: while the bit is in the
// first state, then while it is in the other.
void waitRetrace() {
    // A retrace already under way is left first, so the wait ends at the start of a fresh one and
    // not somewhere inside it.
    platform::pollRetraceUntil(false);
    platform::pollRetraceUntil(true);
}

void waitRetraceEnd() {
    platform::pollRetraceUntil(true);
    platform::pollRetraceUntil(false);
}

void showPicture(const uint8_t* source) {
    std::memcpy(VgaScreen, source, kFrameBytes);
    platform::spendVideoBytes(kFrameBytes);
}

const uint8_t* showPictureAgain(const uint8_t* source, const uint8_t* onScreen) {
    if (source != onScreen)
        std::memcpy(VgaScreen, source, kFrameBytes);
    platform::spendVideoBytes(kFrameBytes);
    return source;
}

void fillBuffer(uint8_t* buffer, uint8_t colour) {
    std::memset(buffer, colour, kFrameBytes);
    platform::spendMemoryBytes(kFrameBytes);
}

void setPalette(const uint8_t* palette) {
    for (int i = 0; i < 256; ++i) {
        platform::outp(platform::kPortDacWriteIndex, uint8_t(i));
        platform::outp(platform::kPortDacData, palette[i * 3]);
        platform::outp(platform::kPortDacData, palette[i * 3 + 1]);
        platform::outp(platform::kPortDacData, palette[i * 3 + 2]);
    }
}

void setMainPalette() {
    setPalette(MainPalette);
}

void flashPicture(const uint8_t* picture) {
    waitRetrace();
    setColourZero(63);
    showPicture(picture);
    waitRetrace();
    // The levels run 63, 60, 57 down to 3: 21 steps, each held back by a retrace wait so that the
    // fade follows the refresh rate.
    for (int v = kFlashFirstStep; v >= kFlashLastStep; v -= kFlashStepSize) {
        waitRetrace();
        setColourZero(uint8_t(v));
    }
}

void fillScreenRow(int row, uint8_t colour) {
    if (row < 0 || row >= kScreenHeight)
        return;
    std::memset(VgaScreen + row * kScreenWidth, colour, kScreenWidth);
    platform::spendVideoBytes(kScreenWidth);
}

void moveMemory(uint8_t* destination, const uint8_t* source, size_t bytes) {
    std::memmove(destination, source, bytes);
    platform::spendMemoryBytes(bytes);
}

void fillMemory(uint8_t* destination, uint8_t colour, size_t bytes) {
    std::memset(destination, colour, bytes);
    platform::spendMemoryBytes(bytes);
}
