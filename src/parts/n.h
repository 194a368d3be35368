// The N part's software scaler and its pieces of picture.
#pragma once

#include <cstdint>

// A small image: width x height bytes, row-major, rows one after another.
struct Bitmap {
    int32_t width;
    int32_t height;
    uint8_t* pixels;
};

// Draws the bitmap into the WorkBuffer scaled to w columns from column x, every column centred
// on row y, its height going linearly from hLeft at the left edge towards hRight (the half
// height of column i is (hLeft - (hLeft - hRight) * i / w) / 2, in integers). The upper half of
// a column shows the bitmap's upper half, the lower half its lower half; nearest-lower
// sampling. Pixels that would fall outside the 320x200 frame are dropped.
void drawBitmapTrapezoid(const Bitmap* bitmap, int x, int y, int hLeft, int hRight, int w);
// Sets columns 0..159 of the WorkBuffer's 200 rows to colour 1; columns 160..319 stay.
void fillLeftHalf();
