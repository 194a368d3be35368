// The quad scan filler: one solid-coloured four-cornered polygon into the WorkBuffer. The four
// edges are traced into per-row tables of the leftmost and rightmost column met, and each row is
// then filled between them.
#pragma once

#include <cstdint>

#include "base/screen_sizes.h"

constexpr int kEdgeRows = kScreenHeight;  // one entry for each row of the screen

// Corners 0 -> 1 -> 2 -> 3 -> 0, in either winding order.
struct Quad {
    int32_t x0, y0, x1, y1, x2, y2, x3, y3;
};

// Per row: the smallest and the largest column recorded; 320 / 0 means nothing recorded.
extern int32_t LeftEdge[kEdgeRows];
extern int32_t RightEdge[kEdgeRows];
// The filler touches rows clipTop .. clipBottom - 1. Both 0 at program start: nothing is drawn
// until resetClipRows.
extern int32_t clipTop;
extern int32_t clipBottom;

void resetClipRows();
void resetEdges();
void traceEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void fillSpan(int32_t y, uint8_t colour);
void fillQuad(const Quad& quad, uint8_t colour);

// Closes the clip rows again (clipTop = clipBottom = 0), as at program start (tests).
void closeClipRows();
