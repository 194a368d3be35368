#include "vector/quad.h"

#include <algorithm>
#include <cstring>

#include "platform/pc.h"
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

// The rows the tracer records: clipTop .. clipBottom - 1 within the tables.
struct RecordedRows {
    int64_t first, end;
};

RecordedRows recordedRows() {
    return {std::max<int64_t>(clipTop, 0), std::min<int64_t>(clipBottom, kEdgeRows)};
}

// Records the columns a .. b (either order) of one row in the tables, if the row is recorded.
inline void recordRun(const RecordedRows& rows, int64_t a, int64_t b, int64_t y) {
    if (y >= rows.first && y < rows.end) {
        const auto row = size_t(y);
        LeftEdge[row] = int32_t(std::min<int64_t>({a, b, LeftEdge[row]}));
        RightEdge[row] = int32_t(std::max<int64_t>({a, b, RightEdge[row]}));
    }
}

// The tracer; returns the number of points it stepped through. Both error terms start at 0 and
// a coordinate moves when its term exceeds n, the longer difference. Along the longer axis
// that is every step but the first; along the shorter one the steps between two moves stay on
// one row or column.
uint64_t traceEdgePoints(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // 64-bit differences: corners anywhere in the 32-bit range give no overflow.
    const int64_t dx = int64_t(x1) - x0;
    const int64_t dy = int64_t(y1) - y0;
    const int64_t sx = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
    const int64_t sy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
    const int64_t ax = dx < 0 ? -dx : dx;
    const int64_t ay = dy < 0 ? -dy : dy;
    const int64_t n = std::max(ax, ay);
    // Every point lies on a row between the two corners' rows: an edge that meets no recorded
    // row records nothing.
    const RecordedRows rows = recordedRows();
    if (std::max(y0, y1) < rows.first || std::min(y0, y1) >= rows.end)
        return uint64_t(n) + 1;
    if (ax >= ay) {
        // x moves at every step after the first, so a run of steps on one row covers the
        // columns from its first point to its last: only those two need recording. The point
        // of step s lies at x0 + sx * max(0, s - 1).
        //
        // The run on a row lasts until the term passes n: floor((n - ey) / ay) steps more. The
        // term enters a row at 0 (the first) or within 1 .. ay (each later one), so that
        // quotient is q = floor(n / ay) while ey <= n mod ay, and q - 1 past it.
        const int64_t q = ay > 0 ? n / ay : 0;
        const int64_t r = ay > 0 ? n % ay : 0;
        int64_t ey = 0, y = y0;
        for (int64_t step = 0; step <= n;) {
            int64_t run = n - step + 1;
            if (ay > 0)
                run = std::min(run, q + int64_t(ey <= r));
            const int64_t last = step + run - 1;
            recordRun(rows, x0 + sx * std::max<int64_t>(0, step - 1),
                      x0 + sx * std::max<int64_t>(0, last - 1), y);
            ey += run * ay;
            if (ey > n) {
                ey -= n;
                y += sy;
            }
            step = last + 1;
        }
        return uint64_t(n) + 1;
    }
    // y moves at every step after the first: one point a row, the first row two. Whether x
    // moves follows no pattern a branch predictor learns: a mask does it.
    int64_t ex = ax;
    int64_t x = x0, y = y0;
    recordRun(rows, x, x, y);
    for (int64_t step = 1; step <= n; ++step) {
        const int64_t moves = -int64_t(ex > n);
        ex -= n & moves;
        x += sx & moves;
        recordRun(rows, x, x, y);
        ex += ax;
        y += sy;
    }
    return uint64_t(n) + 1;
}

// Sets `count` bytes from `p` to a colour: short spans with a few overlapping stores of fixed
// size, which the compiler makes single vector stores, rather than a call of memset.
inline void setSpan(uint8_t* p, uint8_t colour, size_t count) {
    if (count >= 32) {
        size_t i = 0;
        for (; i + 32 <= count; i += 32)
            std::memset(p + i, colour, 32);
        if (i < count)
            std::memset(p + count - 32, colour, 32);
    } else if (count >= 16) {
        std::memset(p, colour, 16);
        std::memset(p + count - 16, colour, 16);
    } else if (count >= 8) {
        std::memset(p, colour, 8);
        std::memset(p + count - 8, colour, 8);
    } else if (count >= 4) {
        std::memset(p, colour, 4);
        std::memset(p + count - 4, colour, 4);
    } else {
        for (size_t i = 0; i < count; ++i)
            p[i] = colour;
    }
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
    setSpan(WorkBuffer + size_t(y) * kScreenWidth + size_t(left), colour, size_t(right - left));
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
    std::fill(std::begin(LeftEdge), std::end(LeftEdge), kNothingLeft);
    std::fill(std::begin(RightEdge), std::end(RightEdge), kNothingRight);
}

void traceEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    platform::spendCycles(kCyclesPerTracedPoint * traceEdgePoints(x0, y0, x1, y1));
}

void fillSpan(int32_t y, uint8_t colour) {
    const uint64_t pixels = fillSpanPixels(y, colour);
    platform::spendCycles(kCyclesPerSpan + kCyclesPerPixel * pixels);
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

    // Rows no edge reached still hold 320 / 0, which the clamps leave as they are: only the
    // rows between the highest and the lowest corner need them.
    const int32_t top = std::max(std::min({quad.y0, quad.y1, quad.y2, quad.y3}), 0);
    const int32_t bottom = std::min(std::max({quad.y0, quad.y1, quad.y2, quad.y3}), kEdgeRows - 1);
    for (int32_t y = top; y <= bottom; ++y) {
        LeftEdge[y] = std::max(LeftEdge[y], 0);
        RightEdge[y] = std::min(RightEdge[y], kLastColumn);
    }

    uint64_t spans = 0, pixels = 0;
    for (int32_t y = first; y < end; ++y) {
        pixels += fillSpanPixels(y, colour);
        ++spans;
    }
    platform::spendCycles(kCyclesPerTableRow * kEdgeRows + kCyclesPerTracedPoint * points +
                          kCyclesPerSpan * spans + kCyclesPerPixel * pixels);
}
