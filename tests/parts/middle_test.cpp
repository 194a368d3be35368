// The middle of the show: the raster bars of the delayed vectors, the N part's scaler and
// frames, the dancing figure and the house part, run on scripted sync timelines with pictures
// made by code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "music/music.h"
#include "parts/dancing.h"
#include "parts/n.h"
#include "parts/parts.h"
#include "parts/parts_support.h"
#include "parts/rasters.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/machine.h"
#include "platform/player/player.h"
#include "platform/player/player_host.h"
#include "platform/vga.h"
#include "video/video.h"

namespace {

using bmtest::ms;
using partstest::FrameRun;
using partstest::Palette;
using partstest::SyncPoint;

class MiddleTest : public partstest::PartTest {
  protected:
    uint64_t now() const { return platform::machine().now(); }
    uint8_t& work(int x, int y) { return WorkBuffer[size_t(y) * 320 + size_t(x)]; }
};

// A WorkBuffer with guard bytes before and after it.
struct GuardedWorkBuffer {
    static constexpr size_t kGuard = 512;
    static constexpr uint8_t kGuardValue = 0xAA;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kWorkBufferBytes + 2 * kGuard, kGuardValue);
    uint8_t* previous = WorkBuffer;
    GuardedWorkBuffer(uint8_t fill) {
        std::memset(bytes.data() + kGuard, fill, kWorkBufferBytes);
        WorkBuffer = bytes.data() + kGuard;
    }
    // The heap's buffer again: the PC's reset gives that one back, never this one.
    ~GuardedWorkBuffer() { WorkBuffer = previous; }
    bool guardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i) {
            if (bytes[i] != kGuardValue || bytes[kGuard + kWorkBufferBytes + i] != kGuardValue) {
                return false;
            }
        }
        return true;
    }
};

// ---- Raster bars ----

TEST_F(MiddleTest, BarsAddUpWhereTheyCross) {
    prepare();
    addVerticalBar(100);
    addHorizontalBar(50);
    EXPECT_EQ(work(100, 50), 8);  // 5 + 3
    EXPECT_EQ(work(96, 50), 4);   // 1 + 3
    EXPECT_EQ(work(100, 48), 6);  // 5 + 1
    EXPECT_EQ(work(0, 50), 3);
    EXPECT_EQ(work(0, 52), 1);
    EXPECT_EQ(work(0, 53), 0);
    EXPECT_EQ(work(100, 10), 5);
    EXPECT_EQ(work(104, 10), 1);
    EXPECT_EQ(work(105, 10), 0);
    EXPECT_EQ(work(95, 199), 0);
    EXPECT_EQ(work(100, 199), 5);
    EXPECT_EQ(work(100, 200), 0);  // the vertical bars cover rows 0..199 only
}

TEST_F(MiddleTest, AVerticalBarAtTheRightEdgeWrapsIntoTheNextRow) {
    prepare();
    addVerticalBar(316);
    for (int row = 0; row < 200; ++row) {
        EXPECT_EQ(work(319, row), 2) << row;
        EXPECT_EQ(work(0, row + 1), 1) << row;  // offset 320 * row + 320
        EXPECT_EQ(work(1, row + 1), 0) << row;
    }
    EXPECT_EQ(work(0, 0), 0);
}

TEST_F(MiddleTest, BarsNeverWriteOutsideTheWorkBuffer) {
    prepare();
    GuardedWorkBuffer guarded(0);
    addVerticalBar(0);
    // Row 0's columns -4..-1 are dropped; row 1's land at the end of row 0.
    EXPECT_EQ(work(0, 0), 5);
    EXPECT_EQ(work(4, 0), 1);
    EXPECT_EQ(work(316, 0), 1);
    EXPECT_EQ(work(319, 0), 4);
    for (int column : {-5, -400, 2, 319, 700, 12000})
        addVerticalBar(column);
    for (int row : {0, -3, 231, 233, 240, 100000})
        addHorizontalBar(row);
    EXPECT_TRUE(guarded.guardsIntact());
    EXPECT_EQ(work(0, 231), 3 + 1);  // the last row still takes the bars at 231 and 233
}

struct BarCase {
    const char* name;
    bool horizontal;
    int index;
    int32_t position, velocity;
    bool jolt;
    int32_t expectedPosition, expectedVelocity;
    int drawnAt;  // vertical bars: the centre column drawn this frame (-1: not checked)
};

TEST_F(MiddleTest, RasterFrameMovesAndBouncesTheBars) {
    const BarCase cases[] = {
        {"down past the bottom on a jolt", true, 2, 199, 2, true, 198, -2, -1},
        {"down past the bottom", true, 2, 199, 2, false, 198, -2, -1},
        {"down to 200 is not past it", true, 2, 198, 2, false, 200, 2, -1},
        {"up past the top", true, 3, 3, -2, false, 2, 2, -1},
        {"up, but a jolt pushes it down", true, 3, 3, -2, true, 8, -2, -1},
        {"a faster bar on a jolt", true, 4, 100, 3, true, 110, 3, -1},
        {"right past 316", false, 1, 316, 2, false, 316, -2, 316},
        {"left past 2", false, 4, 3, -2, false, 2, 2, 3},
        {"right to 317 on a jolt frame", false, 5, 315, 2, true, 316, -2, 315},
        {"the first vertical bar moves twice without a jolt", false, 0, 100, 2, false, 104, 2, 102},
        {"the first vertical bar moves once on a jolt", false, 0, 100, 2, true, 102, 2, 100},
        {"its extra move has no bounce test", false, 0, 316, 2, false, 316, -2, 318},
    };
    prepare();
    startScript({}, ms(10000));  // the sync value stays 0
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < kRasterBarCount; ++i) {
            HorizontalBars[i] = {150, 0};
            VerticalBars[i] = {200, 0};
        }
        RasterBar& bar = c.horizontal ? HorizontalBars[c.index] : VerticalBars[c.index];
        bar = {c.position, c.velocity};
        lastSync = c.jolt ? 99 : 0;
        rasterFrame();
        EXPECT_EQ(bar.position, c.expectedPosition);
        EXPECT_EQ(bar.velocity, c.expectedVelocity);
        EXPECT_EQ(lastSync, 0);
        if (c.drawnAt >= 0) {
            // Row 0 has no horizontal bar: the vertical bar's centre is its only 5.
            EXPECT_EQ(VgaScreen[c.drawnAt], 5);
            EXPECT_EQ(VgaScreen[c.drawnAt - 1], 4);
        }
        // The frame shown is the frame drawn.
        EXPECT_EQ(std::memcmp(VgaScreen, WorkBuffer, 64000), 0);
    }
}

class DelayedVectorsTest : public MiddleTest {
  protected:
    void SetUp() override {
        MiddleTest::SetUp();
        dir.write("BM1.FNT", partstest::solidFont());
        prepare("BM1.FNT");
        partstest::useMainPalette(5);
    }
    const Palette mainPalette = partstest::distinctPalette(5);
};

TEST_F(DelayedVectorsTest, CaptionsThenBarsUntil125) {
    const Palette barPalette = partstest::distinctPalette(6);
    dir.write("bm2.pal", std::vector<uint8_t>(barPalette.begin(), barPalette.end()));
    startScript({{ms(400), 121},
                 {ms(800), 122},
                 {ms(1200), 123},
                 {ms(1400), 124},
                 {ms(1500), 126},
                 {ms(1800), 125}},
                ms(10000));
    const uint64_t start = now();
    delayedVectorsPart();
    const uint64_t end = now();
    const std::vector<FrameRun>& runs = frames();

    const FrameRun& captions = partstest::runAt(runs, start + ms(380));
    EXPECT_TRUE(partstest::dacEntriesEqual(captions, mainPalette, 1, 255));
    EXPECT_EQ(partstest::pixel(captions, partstest::glyphX(40, 4), 66), partstest::kGlyphColour);
    EXPECT_EQ(partstest::pixel(captions, partstest::glyphX(40, 3), 66), 0);  // a leading blank
    EXPECT_EQ(partstest::pixel(captions, partstest::glyphX(40, 0), 98), partstest::kGlyphColour);
    EXPECT_EQ(partstest::pixel(captions, partstest::glyphX(40, 13) + 3, 105),
              partstest::kGlyphColour);
    EXPECT_TRUE(partstest::screenIsPlain(partstest::runAt(runs, start + ms(780)), 0));
    const FrameRun& rastaz = partstest::runAt(runs, start + ms(1180));
    EXPECT_EQ(partstest::pixel(rastaz, 100, 82), partstest::kGlyphColour);
    EXPECT_EQ(partstest::pixel(rastaz, partstest::glyphX(100, 5) + 5, 89), partstest::kGlyphColour);
    EXPECT_EQ(partstest::pixel(rastaz, 99, 82), 0);

    // After 123: the bar palette, and frames of bars.
    std::vector<const FrameRun*> bars;
    for (const FrameRun& run : runs) {
        if (run.timeNs > start + ms(1200) &&
            std::memcmp(run.vram.data(), rastaz.vram.data(), 64000) != 0) {
            bars.push_back(&run);
        }
    }
    ASSERT_GE(bars.size(), 2u);
    EXPECT_TRUE(partstest::dacEntriesEqual(*bars[0], barPalette, 0, 255));
    // The first frame jolts (lastSync was still 0): the bars are drawn at their start places and
    // the horizontal ones move on by 7 more; the second frame has no jolt and the first
    // vertical bar moves twice.
    const int firstRows[] = {5, 20, 40, 25, 11, 70}, firstColumns[] = {5, 10, 40, 25, 11, 70};
    const int secondRows[] = {14, 29, 49, 34, 21, 79}, secondColumns[] = {9, 12, 42, 27, 13, 72};
    auto drawn = [](const int* rows, const int* columns) {
        std::vector<uint8_t> frame(kWorkBufferBytes, 0);
        uint8_t* saved = WorkBuffer;
        WorkBuffer = frame.data();
        for (int i = 0; i < 6; ++i) {
            addVerticalBar(columns[i]);
            addHorizontalBar(rows[i]);
        }
        WorkBuffer = saved;
        frame.resize(64000);
        return frame;
    };
    EXPECT_EQ(bars[0]->vram, drawn(firstRows, firstColumns));
    EXPECT_EQ(bars[1]->vram, drawn(secondRows, secondColumns));
    EXPECT_EQ(bars[1]->number, bars[0]->number + 1);

    EXPECT_GE(end, start + ms(1800));
    EXPECT_LE(end, start + ms(1800) + ms(16));
    EXPECT_GE(lastSync, 125);
}

TEST_F(DelayedVectorsTest, AShortOrMissingBarPaletteLeavesTheRestBlack) {
    struct Case {
        const char* name;
        size_t bytes;  // of the palette file; 0: no file
    };
    const Palette barPalette = partstest::distinctPalette(6);
    for (const Case& c : {Case{"short", 30}, Case{"missing", 0}}) {
        SCOPED_TRACE(c.name);
        useProfile("fast");
        prepare("BM1.FNT");
        std::remove("bm2.pal");
        if (c.bytes)
            dir.write("bm2.pal",
                      std::vector<uint8_t>(barPalette.begin(), barPalette.begin() + long(c.bytes)));
        lastSync = 0;
        startScript({{ms(400), 121}, {ms(800), 122}, {ms(1200), 123}, {ms(1300), 125}}, ms(10000));
        delayedVectorsPart();
        for (size_t i = 0; i < 768; ++i) {
            ASSERT_EQ(platform::vga().dac[i], i < c.bytes ? barPalette[i] : 0) << i;
        }
    }
}

// ---- N part ----

// A bitmap whose pixel value names its row (2 + row) or its column (2 + column).
struct CodedBitmap {
    std::vector<uint8_t> pixels;
    Bitmap bitmap;
    CodedBitmap(int width, int height, bool byRow) : pixels(size_t(width) * size_t(height)) {
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c)
                pixels[size_t(r) * size_t(width) + size_t(c)] = uint8_t(2 + (byRow ? r : c));
        }
        bitmap = {width, height, pixels.data()};
    }
};

int columnHeight(int x) {
    int count = 0;
    for (int y = 0; y < 200; ++y)
        count += WorkBuffer[y * 320 + x] != 1;
    return count;
}

TEST_F(MiddleTest, TrapezoidColumnsFollowTheEdgeHeights) {
    prepare();
    const CodedBitmap rows(160, 200, true), columns(160, 200, false);

    // The second frame of the opening door: columns of 4, 68 and 134 rows.
    fillBuffer(WorkBuffer, 1);
    drawBitmapTrapezoid(&rows.bitmap, 317, 100, 4, 200, 3);
    EXPECT_EQ(columnHeight(316), 0);
    EXPECT_EQ(columnHeight(317), 4);
    EXPECT_EQ(columnHeight(318), 68);
    EXPECT_EQ(columnHeight(319), 134);
    // Column 317: rows 98..101 show source rows 0, 50 (upper half) and 100, 150 (lower half).
    EXPECT_EQ(work(317, 97), 1);
    EXPECT_EQ(work(317, 98), 2 + 0);
    EXPECT_EQ(work(317, 99), 2 + 50);
    EXPECT_EQ(work(317, 100), 2 + 100);
    EXPECT_EQ(work(317, 101), 2 + 150);
    EXPECT_EQ(work(317, 102), 1);
    EXPECT_EQ(work(319, 33), 2 + 0);
    EXPECT_EQ(work(319, 166), 2 + 100 + 66 * 200 / 134);
    EXPECT_EQ(work(0, 1), 1);  // nothing wraps into the next row
    fillBuffer(WorkBuffer, 1);
    drawBitmapTrapezoid(&columns.bitmap, 317, 100, 4, 200, 3);
    EXPECT_EQ(work(317, 100), 2 + 0);
    EXPECT_EQ(work(318, 100), 2 + 53);
    EXPECT_EQ(work(319, 100), 2 + 106);

    struct Case {
        const char* name;
        int x, hLeft, hRight, w;
        std::vector<int> heights;  // of columns x, x+1, ...; then one column of 0
    };
    const Case cases[] = {
        {"no width draws nothing", 10, 200, 200, 0, {0}},
        {"odd s gives s - 1 rows", 5, 5, 5, 5, {4, 4, 4, 4, 4, 0}},
        {"s = 1 draws nothing", 5, 1, 1, 1, {0, 0}},
        {"the rightmost column falls short of hRight", 0, 10, 20, 2, {10, 14, 0}},
        {"a height of 0 draws nothing", 319, 0, 200, 1, {0}},
        {"the full right half", 161, 200, 200, 159, {200, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fillBuffer(WorkBuffer, 1);
        drawBitmapTrapezoid(&rows.bitmap, c.x, 100, c.hLeft, c.hRight, c.w);
        for (size_t i = 0; i < c.heights.size() && c.x + int(i) < 320; ++i) {
            EXPECT_EQ(columnHeight(c.x + int(i)), c.heights[i]) << i;
        }
    }
}

TEST_F(MiddleTest, TrapezoidDropsWhatFallsOutsideTheFrame) {
    prepare();
    const CodedBitmap rows(160, 200, true);
    GuardedWorkBuffer guarded(1);
    drawBitmapTrapezoid(&rows.bitmap, -3, 10, 100, 100, 330);
    drawBitmapTrapezoid(&rows.bitmap, 200, 190, 300, 300, 10);
    EXPECT_TRUE(guarded.guardsIntact());
    EXPECT_EQ(work(0, 0), 2 + 40 * 200 / 100);  // the column's 41st row
    EXPECT_EQ(work(319, 59), 2 + 100 + 49 * 200 / 100);
    EXPECT_EQ(work(319, 60), 1);
    EXPECT_EQ(work(0, 60), 1);  // columns past 319 do not wrap into the next row
    for (int x = 0; x < 320; ++x)
        EXPECT_EQ(work(x, 200), 1) << x;
}

TEST_F(MiddleTest, FillLeftHalfSetsColumns0To159) {
    prepare();
    std::memset(WorkBuffer, 7, kWorkBufferBytes);
    fillLeftHalf();
    for (int y : {0, 99, 199}) {
        EXPECT_EQ(work(0, y), 1);
        EXPECT_EQ(work(159, y), 1);
        EXPECT_EQ(work(160, y), 7);
        EXPECT_EQ(work(319, y), 7);
    }
    EXPECT_EQ(work(0, 200), 7);
}

// The first column of row 100 at or after `from` that is not the background, or 320.
int firstPieceColumn(const FrameRun& run, int from) {
    for (int x = from; x < 320; ++x) {
        if (partstest::pixel(run, x, 100) != 1)
            return x;
    }
    return 320;
}

int runColumnHeight(const FrameRun& run, int x) {
    int count = 0;
    for (int y = 0; y < 200; ++y)
        count += partstest::pixel(run, x, y) != 1;
    return count;
}

// Whether rows 0..firstOfSecond-1 are all `top` and the rows below all `bottom`.
bool rowsSplit(const FrameRun& run, int firstOfSecond, uint8_t top, uint8_t bottom) {
    for (int y = 0; y < 200; ++y) {
        const uint8_t want = y < firstOfSecond ? top : bottom;
        for (int x = 0; x < 320; ++x) {
            if (partstest::pixel(run, x, y) != want)
                return false;
        }
    }
    return true;
}

TEST_F(MiddleTest, NPartWipesSwingsZoomsSwingsAndWipes) {
    // On the slow machine every drawn frame lasts past a display start, so each one is seen.
    useProfile("386");
    ASSERT_GT(64000.0 / platform::machine().profile().videoBytesPerSecond,
              1.0 / platform::kFramesPerSecond);
    const Palette nPalette = partstest::distinctPalette(9);
    std::vector<uint8_t> pixels(64000);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x)
            pixels[size_t(y) * 320 + size_t(x)] = uint8_t(2 + (x * 3 + y) % 250);
    }
    dir.write("N.dat", partstest::pictureOf(pixels, nPalette));
    prepare();
    std::memset(VgaScreen, 77, 64000);  // the previous part's last frame
    startScript({{ms(1000), 88}}, ms(120000));
    const uint64_t start = now();
    const size_t blocks = platform::dosHeapBlockCount();
    nPart();
    EXPECT_EQ(platform::dosHeapBlockCount(), blocks);  // the picture and both pieces given back
    partstest::showNextFrame();
    const std::vector<FrameRun>& runs = frames();

    const FrameRun& waiting = partstest::runAt(runs, start + ms(990));
    EXPECT_TRUE(partstest::screenIsPlain(waiting, 77));
    EXPECT_TRUE(partstest::dacEntriesEqual(waiting, nPalette, 0, 255));

    size_t at = 0;
    while (at < runs.size() && runs[at].timeNs < start + ms(1000)) {
        ++at;
    }
    // Wipe in: one more row of colour 1 each retrace, 200 in all.
    for (int row = 1; row <= 200; ++row, ++at) {
        ASSERT_LT(at, runs.size());
        ASSERT_TRUE(rowsSplit(runs[at], row, 1, 77)) << row;
        if (row < 200) {
            EXPECT_EQ(runs[at].count, 1u) << row;
        }
        if (row > 1) {
            EXPECT_EQ(runs[at].number, runs[at - 1].number + 1) << row;
        }
    }
    // The door opens (its first frame is plain colour 1, like the end of the wipe).
    for (int k = 1; k < 54; ++k, ++at) {
        ASSERT_LT(at, runs.size());
        EXPECT_EQ(firstPieceColumn(runs[at], 0), 320 - 3 * k) << k;
        EXPECT_EQ(runColumnHeight(runs[at], 320 - 3 * k), std::min(4 * k, 200)) << k;
    }
    const FrameRun& doorOpen = runs[at - 1];
    // The zoom, twice: 1..149 up, 150..2 down (the first size 1 looks like the open door).
    std::vector<int> sizes, expected;
    for (int pass = 0; pass < 2; ++pass) {
        for (int s = pass == 0 ? 2 : 1; s <= 149; ++s)
            expected.push_back(s);
        for (int s = 150; s >= 2; --s)
            expected.push_back(s);
    }
    const size_t zoomFirst = at;
    for (size_t i = 0; i < expected.size(); ++i, ++at) {
        ASSERT_LT(at, runs.size());
        int columns = 0;
        for (int x = 0; x < 160; ++x)
            columns += partstest::pixel(runs[at], x, 100) != 1;
        sizes.push_back(columns == 0 ? 1 : columns);
        EXPECT_EQ(runColumnHeight(runs[at], 5), expected[i] / 2 * 2) << i;
        EXPECT_EQ(std::memcmp(runs[at].vram.data() + 100 * 320 + 160,
                              doorOpen.vram.data() + 100 * 320 + 160, 160),
                  0)
            << i;
    }
    EXPECT_EQ(sizes, expected);
    // Size 150 is drawn once per pass: it stays no longer than the 149 drawn after it (two
    // frames of 150 in a row would show as one run of twice the length).
    for (size_t i = 0; i + 1 < expected.size(); ++i) {
        if (expected[i] == 150) {
            EXPECT_LE(runs[zoomFirst + i].count, runs[zoomFirst + i + 1].count + 1) << i;
        }
    }
    // The door closes: 54 frames, the last one plain colour 1.
    for (int k = 0; k < 54; ++k, ++at) {
        ASSERT_LT(at, runs.size());
        if (k < 53) {
            // From k = 50 on the hinge column has no height left.
            const int hinge = 160 + 3 * k;
            EXPECT_EQ(runColumnHeight(runs[at], hinge), std::max(200 - 4 * k, 0)) << k;
            if (k < 50) {
                EXPECT_EQ(firstPieceColumn(runs[at], 0), hinge) << k;
            } else {
                EXPECT_GT(firstPieceColumn(runs[at], 0), hinge) << k;
                EXPECT_LT(firstPieceColumn(runs[at], 0), 320) << k;
            }
        } else {
            EXPECT_TRUE(partstest::screenIsPlain(runs[at], 1));
        }
    }
    // Wipe out: colour 0 from the bottom up, one row each retrace.
    for (int row = 199; row >= 0; --row, ++at) {
        ASSERT_LT(at, runs.size());
        ASSERT_TRUE(rowsSplit(runs[at], row, 1, 0)) << row;
        if (row < 199) {
            EXPECT_EQ(runs[at].number, runs[at - 1].number + 1) << row;
        }
    }
    EXPECT_EQ(at, runs.size());
    EXPECT_TRUE(partstest::dacEntriesEqual(runs.back(), nPalette, 0, 255));
    for (size_t i = 0; i < 64000; ++i)
        ASSERT_EQ(WorkBuffer[i], 1) << i;
}

// ---- Dancing figure ----

TEST_F(MiddleTest, DancingShowsOneRandomPosePerSyncChange) {
    const Palette mainPalette = partstest::useMainPalette(5);
    const Palette lastPosePalette = partstest::distinctPalette(34);
    for (int k = 1; k <= 14; ++k) {
        dir.write("tk" + std::to_string(k) + ".dat",
                  partstest::plainPicture(uint8_t(k), partstest::distinctPalette(20 + k)));
    }
    dir.write("BM1.FNT", partstest::solidFont());
    prepare("BM1.FNT");
    resetRandom();
    // 11 is set twice: the second time is no change.
    std::vector<SyncPoint> script = {{ms(100), 77}, {ms(500), 78}, {ms(675), 11}};
    for (uint8_t value = 10; value <= 20; ++value) {
        script.push_back({ms(600) + ms(50) * (value - 10), value});
    }
    script.push_back({ms(1150), 231});
    startScript(script, ms(10000));
    const uint64_t start = now();
    const size_t blocks = platform::dosHeapBlockCount();
    dancingPart();
    EXPECT_EQ(platform::dosHeapBlockCount(), blocks);  // the 14 poses given back
    const uint64_t end = now();
    partstest::showNextFrame();
    const std::vector<FrameRun>& runs = frames();

    EXPECT_TRUE(partstest::dacEntriesEqual(partstest::runAt(runs, start + ms(90)), lastPosePalette,
                                           0, 255));
    const FrameRun& caption = partstest::runAt(runs, start + ms(480));
    EXPECT_TRUE(partstest::dacEntriesEqual(caption, mainPalette, 1, 255));
    EXPECT_EQ(partstest::pixel(caption, 20, 66), partstest::kGlyphColour);
    EXPECT_EQ(partstest::pixel(caption, partstest::glyphX(20, 6), 66), 0);  // a blank
    EXPECT_EQ(partstest::pixel(caption, 44, 122), partstest::kGlyphColour);
    EXPECT_EQ(partstest::pixel(caption, 19, 66), 0);

    std::vector<int> poses;
    for (const FrameRun& run : runs) {
        if (run.timeNs < start + ms(500))
            continue;
        ASSERT_TRUE(partstest::screenIsPlain(run, run.vram[0]));
        EXPECT_TRUE(partstest::dacEntriesEqual(run, mainPalette, 1, 255));
        if (poses.empty() || poses.back() != run.vram[0])
            poses.push_back(run.vram[0]);
    }
    // Thirteen changes (78, 10..20, 231) from the generator started at 1. The eleventh draw
    // equals the tenth (both 1, "tk2.dat") and is drawn again: 14 draws in all.
    EXPECT_EQ(poses, (std::vector<int>{8, 3, 5, 8, 14, 3, 10, 4, 7, 2, 6, 4, 6}));
    EXPECT_EQ(nextRandom(), 32225);  // the fifteenth output: no draw was made on the repeat
    EXPECT_EQ(lastSync, 231);
    EXPECT_GE(end, start + ms(1150));
    EXPECT_LE(end, start + ms(1150) + ms(16));
}

TEST_F(MiddleTest, RandomGeneratorYieldsTheLinearCongruentialSequence) {
    resetRandom();
    const int32_t expected[] = {16838, 5758, 10113, 17515, 31051, 5627, 23010};
    for (int32_t value : expected)
        EXPECT_EQ(nextRandom(), value);
    resetRandom();
    EXPECT_EQ(nextRandom(), 16838);
    // Draws 0..13 name their pose; the rare 14 (8 of the 32768 outputs) shows pose 1.
    EXPECT_EQ(poseForDraw(0), 0);
    EXPECT_EQ(poseForDraw(7), 7);
    EXPECT_EQ(poseForDraw(13), 13);
    EXPECT_EQ(poseForDraw(32767 / 2340), 1);
}

// ---- House part ----

TEST_F(MiddleTest, HouseShowsThePictureTheSyncValueNames) {
    const Palette mainPalette = partstest::useMainPalette(5);
    const Palette housePalette = partstest::distinctPalette(43);
    for (int k = 1; k <= 3; ++k) {
        dir.write("house" + std::to_string(k) + ".dat",
                  partstest::plainPicture(uint8_t(40 + k), partstest::distinctPalette(40 + k)));
    }
    dir.write("BM1.FNT", partstest::solidFont());
    prepare("BM1.FNT");
    startScript({{ms(100), 1},
                 {ms(500), 5},
                 {ms(900), 1},
                 {ms(1200), 2},
                 {ms(1400), 3},
                 {ms(1600), 2},
                 {ms(1800), 9},
                 {ms(2000), 3},
                 {ms(2200), 4}},
                ms(10000));
    const uint64_t start = now();
    const size_t blocks = platform::dosHeapBlockCount();
    housePart();
    EXPECT_EQ(platform::dosHeapBlockCount(), blocks);  // the three pictures given back
    const uint64_t end = now();
    const std::vector<FrameRun>& runs = frames();

    for (uint64_t t : {ms(480), ms(880)}) {
        const FrameRun& title = partstest::runAt(runs, start + t);
        EXPECT_TRUE(partstest::dacEntriesEqual(title, mainPalette, 1, 255)) << t;
        EXPECT_EQ(partstest::pixel(title, 52, 66), partstest::kGlyphColour) << t;
        EXPECT_EQ(partstest::pixel(title, partstest::glyphX(52, 2), 102), partstest::kGlyphColour)
            << t;
        EXPECT_EQ(partstest::pixel(title, partstest::glyphX(52, 1), 102), 0) << t;  // a blank
    }
    struct Expect {
        uint64_t t;
        uint8_t colour;
    };
    // 9 names no picture: house 2 stays.
    for (const Expect& e : {Expect{ms(1150), 41}, Expect{ms(1350), 42}, Expect{ms(1550), 43},
                            Expect{ms(1750), 42}, Expect{ms(1950), 42}, Expect{ms(2150), 43}}) {
        const FrameRun& run = partstest::runAt(runs, start + e.t);
        EXPECT_TRUE(partstest::screenIsPlain(run, e.colour)) << e.t;
        EXPECT_TRUE(partstest::dacEntriesEqual(run, housePalette, 0, 255)) << e.t;
    }
    // 4 ends the loop; the closing flash turns the screen white and fades it to dark.
    const FrameRun& flash = partstest::runAt(runs, start + ms(2200) + ms(30));
    EXPECT_TRUE(partstest::screenIsPlain(flash, 0));
    EXPECT_EQ(flash.dac[0], 63);
    EXPECT_TRUE(partstest::screenIsPlain(runs.back(), 0));
    EXPECT_EQ(platform::vga().dac[0], 3);
    EXPECT_GE(end, start + ms(2200) + 22 * 14'268'000ull);
    EXPECT_LE(end, start + ms(2200) + 24 * 14'268'000ull);
}

// ---- Songs without the closing value ----

TEST_F(MiddleTest, ALoopEndsWhenTheSongPlayedThroughWithoutItsClosingValue) {
    struct Case {
        const char* name;
        void (*run)();
        std::vector<SyncPoint> script;  // the song, 2 s long; it has no closing value
        uint64_t loopStart;             // when the part's loop begins
        uint64_t after;                 // what the part does after its loop
    };
    const uint64_t flash = 23 * 14'268'000ull;
    const Case cases[] = {
        {"raster bars without 125",
         delayedVectorsPart,
         {{ms(400), 121}, {ms(800), 122}, {ms(1200), 123}, {ms(1500), 124}},
         ms(1200),
         0},
        {"dancing without 231",
         dancingPart,
         {{ms(100), 77}, {ms(500), 78}, {ms(700), 10}},
         ms(500),
         0},
        {"house without 4",
         housePart,
         {{ms(100), 1}, {ms(500), 5}, {ms(900), 1}, {ms(1200), 2}},
         ms(900),
         flash},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useProfile("fast");
        prepare();
        startScript(c.script, ms(2000));
        const uint64_t start = now();
        c.run();
        EXPECT_GE(now(), start + c.loopStart + ms(2000));
        EXPECT_LE(now(), start + c.loopStart + ms(2000) + c.after + ms(20));
    }
}

// ---- Allocation failures ----

TEST_F(MiddleTest, ARefusedBufferEndsTheProgramWithAMessage) {
    struct Case {
        const char* name;
        long allowed;
        void (*run)();
        const char* message;
    };
    const Case cases[] = {
        {"N picture", 0, nPart, "Not enough memory for the N picture"},
        {"N right half pixels", 2, nPart, "Not enough memory for a picture piece"},
        {"N corner record", 3, nPart, "Not enough memory for a picture piece"},
        {"dancing, last pose", 13, dancingPart, "Not enough memory for a dancing pose"},
        {"house, second picture", 1, housePart, "Not enough memory for a house picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useProfile("fast");
        prepare();
        startScript({{ms(10), 88}}, ms(1000));
        console.clear();
        EXPECT_EQ(partstest::exitStatusWithAllocations(c.allowed, c.run), 1);
        EXPECT_EQ(platform::vga().mode, platform::kModeText);
        EXPECT_NE(console.find(c.message), std::string::npos) << console;
    }
}

}  // namespace
