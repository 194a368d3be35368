#include "vector/quad.h"

#include <algorithm>
#include <cstring>

#include "platform/machine.h"
#include "video/video.h"

int32_t LeftEdge[kEdgeRows];
int32_t RightEdge[kEdgeRows];
int32_t clipTop = 0;
int32_t clipBottom = 0;

namespace {

constexpr int32_t kNothingLeft = 320;
constexpr int32_t kNothingRight = 0;
constexpr int32_t kLastColumn = 319;

// 486 cycles: the reset and clamps of one table row, one traced point, one filled pixel, and the
// set-up of one span.
constexpr uint64_t kCyclesPerTableRow = 8;
constexpr uint64_t kCyclesPerTracedPoint = 6;
constexpr uint64_t kCyclesPerPixel = 1;
constexpr uint64_t kCyclesPerSpan = 20;

// The tracer; returns the number of points it stepped through.
uint64_t traceEdgePoints(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // 64-bit differences: corners anywhere in the 32-bit range give no overflow.
    const int64_t dx = int64_t(x1) - x0;
    const int64_t dy = int64_t(y1) - y0;
    const int64_t sx = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
    const int64_t sy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
    const int64_t ax = dx < 0 ? -dx : dx;
    const int64_t ay = dy < 0 ? -dy : dy;
    const int64_t n = std::max(ax, ay);
    int64_t ex = 0, ey = 0;
    int64_t x = x0, y = y0;
    for (int64_t step = 0; step <= n; ++step) {
        if (y >= clipTop && y < clipBottom && y >= 0 && y < kEdgeRows) {
            const auto row = size_t(y);
            if (x < LeftEdge[row])
                LeftEdge[row] = int32_t(x);
            if (x > RightEdge[row])
                RightEdge[row] = int32_t(x);
        }
        ex += ax;
        ey += ay;
        if (ex > n) {
            ex -= n;
            x += sx;
        }
        if (ey > n) {
            ey -= n;
            y += sy;
        }
    }
    return uint64_t(n) + 1;
}

// The span fill; returns the number of pixels set. A row whose right end lies at or before its
// left end sets nothing, and nothing outside the row's 320 bytes is ever written.
uint64_t fillSpanPixels(int32_t y, uint8_t colour) {
    if (y < 0 || y >= kEdgeRows)
        return 0;
    const int32_t left = std::max(LeftEdge[y], 0);
    const int32_t right = std::min(RightEdge[y], kScreenWidth);
    if (right <= left)
        return 0;
    std::memset(WorkBuffer + size_t(y) * kScreenWidth + size_t(left), colour, size_t(right - left));
    return uint64_t(right - left);
}

}  // namespace

void resetClipRows() {
    clipTop = 0;
    clipBottom = kEdgeRows;
}

void closeClipRows() {
    clipTop = 0;
    clipBottom = 0;
}

void resetEdges() {
    for (int y = 0; y < kEdgeRows; ++y) {
        LeftEdge[y] = kNothingLeft;
        RightEdge[y] = kNothingRight;
    }
}

void traceEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    platform::machine().spendCycles(kCyclesPerTracedPoint * traceEdgePoints(x0, y0, x1, y1));
}

void fillSpan(int32_t y, uint8_t colour) {
    const uint64_t pixels = fillSpanPixels(y, colour);
    platform::machine().spendCycles(kCyclesPerSpan + kCyclesPerPixel * pixels);
}

void fillQuad(const Quad& quad, uint8_t colour) {
    resetEdges();
    int32_t first = std::min({quad.y0, quad.y1, quad.y2, quad.y3});
    int32_t end = std::max({quad.y0, quad.y1, quad.y2, quad.y3});
    if (first < clipTop)
        first = clipTop;
    if (end > clipBottom)
        end = clipBottom;

    uint64_t points = 0;
    points += traceEdgePoints(quad.x0, quad.y0, quad.x1, quad.y1);
    points += traceEdgePoints(quad.x1, quad.y1, quad.x2, quad.y2);
    points += traceEdgePoints(quad.x2, quad.y2, quad.x3, quad.y3);
    points += traceEdgePoints(quad.x3, quad.y3, quad.x0, quad.y0);

    for (int y = 0; y < kEdgeRows; ++y) {
        if (LeftEdge[y] < 0)
            LeftEdge[y] = 0;
        if (RightEdge[y] > kLastColumn)
            RightEdge[y] = kLastColumn;
    }

    uint64_t spans = 0, pixels = 0;
    for (int32_t y = first; y < end; ++y) {
        pixels += fillSpanPixels(y, colour);
        ++spans;
    }
    platform::machine().spendCycles(kCyclesPerTableRow * kEdgeRows +
                                    kCyclesPerTracedPoint * points + kCyclesPerSpan * spans +
                                    kCyclesPerPixel * pixels);
}
