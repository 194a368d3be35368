// Screen and palette primitives: mode changes, retrace waits, whole-buffer copies and fills,
// palette uploads and the white flash with which screens appear.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/screen_sizes.h"

constexpr int kWorkBufferRows = 232;
constexpr size_t kWorkBufferBytes = 74240;

// A FrameBuffer is 64000 bytes of colour indices, 320 a row, top row first.
using FrameBuffer = uint8_t*;

extern uint8_t* VgaScreen;                  // the mode-13h video memory, set by loadMainAssets
extern uint8_t* WorkBuffer;                 // 320 x 232 off-screen surface, taken by loadMainAssets
extern uint8_t MainPalette[kPaletteBytes];  // "bm1.pal"
extern uint8_t PicturePalette[kPaletteBytes];  // the palette of the last picture loaded into it

void setGraphicsMode();
void setTextMode();
void waitRetrace();
void waitRetraceEnd();
void showPicture(const uint8_t* source);
// A loop that copies one of its own unchanging pictures to the screen on every pass. Copies it
// only when it differs from the picture this loop copied last (nullptr at the loop's start):
// video memory still holds that one, since nothing else writes it between two passes. Costs
// what showPicture costs either way. Returns the picture now on the screen.
const uint8_t* showPictureAgain(const uint8_t* source, const uint8_t* onScreen);
void fillBuffer(uint8_t* buffer, uint8_t colour);
void setPalette(const uint8_t* palette);
void setMainPalette();
void flashPicture(const uint8_t* picture);

// Sets all 320 pixels of one row of VgaScreen to a colour (costs video bandwidth).
void fillScreenRow(int row, uint8_t colour);
// Copies `bytes` within system memory (memmove semantics), charging memory bandwidth.
void moveMemory(uint8_t* destination, const uint8_t* source, size_t bytes);
// Sets `bytes` of system memory to a colour, charging memory bandwidth.
void fillMemory(uint8_t* destination, uint8_t colour, size_t bytes);
