// The delayed vectors part: captions that announce the vectors, then six horizontal and six
// vertical soft-edged bars added onto an empty screen, jolted on every change of the sync value.
#pragma once

#include <cstdint>

struct RasterBar {
    int32_t position;  // centre row (horizontal bars) or centre column (vertical bars)
    int32_t velocity;  // pixels per frame
};

constexpr int kRasterBarCount = 6;
extern RasterBar HorizontalBars[kRasterBarCount];
extern RasterBar VerticalBars[kRasterBarCount];

void delayedVectorsPart();
// Draws one frame of bars into the WorkBuffer, moves the bars, and shows the frame after the
// next retrace has ended.
void rasterFrame();
// Adds 1, 2, 3, 2, 1 to rows y-2..y+2 of the WorkBuffer, over all 320 columns.
void addHorizontalBar(int row);
// Adds 1, 2, 3, 4, 5, 4, 3, 2, 1 to columns x-4..x+4 of rows 0..199, taken as linear offsets
// (a column past the right edge lands at the start of the next row). Bytes that would fall
// outside the WorkBuffer are dropped.
void addVerticalBar(int column);
