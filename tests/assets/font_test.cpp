// DGF fonts and text: loading, damaged files, the pen advance, numbers, opaque glyphs, the two
// text targets and clipping to them.
#include "assets/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "forge.h"
#include "music/music.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "support/show_fixture.h"
#include "video/video.h"

namespace {

using Bytes = std::vector<uint8_t>;

// No pixel of the test font has this value (the highest is 205, the last pixel of 0xC8), so a
// pixel that differs from it was drawn.
constexpr uint8_t kBackground = 0xFF;

// The colour of pixel (row, column) of the test glyph for `code`: every pixel tells where it came
// from.
uint8_t glyphPixel(uint8_t code, int row, int column) {
    // One step right adds 1 and one step down adds 3: 'Q' (81) at row 2, column 3 gives 81 + 6 + 3
    // + 1 = 91. The sum wraps at 256.
    return uint8_t(code + 3 * row + column + 1);
}

// One glyph record to be written by dgf. Pixels and block size can be overridden separately, so a
// record can declare a size that fits neither its dimensions nor the bytes that really follow.
struct Record {
    uint8_t code;
    uint8_t width;
    uint8_t height;
    std::optional<Bytes> pixels = std::nullopt;         // default: width x height of glyphPixel
    std::optional<uint32_t> blockBytes = std::nullopt;  // default: the size of the pixels
};

// A DGF file written byte by byte, so that damaged ones can be made as well.
Bytes dgf(uint8_t spacing, const std::vector<Record>& records, std::optional<uint8_t> count = {}) {
    // The header is 8 bytes, with the record count in byte 6 and the spacing in byte 7. A given
    // count replaces the true number of records, which makes files that promise more than they
    // hold.
    Bytes bytes = {'D', 'G', 'F', 'F', 2, 0, count.value_or(uint8_t(records.size())), spacing};
    for (const Record& record : records) {
        Bytes pixels;
        if (record.pixels) {
            pixels = *record.pixels;
        } else {
            for (int r = 0; r < record.height; ++r) {
                for (int c = 0; c < record.width; ++c)
                    pixels.push_back(glyphPixel(record.code, r, c));
            }
        }
        // The declared size goes out as four bytes, lowest first, whatever number of pixels
        // follows. With the code, a zero byte, the width and the height, each record has 8 bytes
        // ahead of its pixels.
        const uint32_t size = record.blockBytes.value_or(uint32_t(pixels.size()));
        bytes.insert(bytes.end(),
                     {record.code, uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
                      uint8_t(size >> 24), 0, record.width, record.height});
        bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    }
    return bytes;
}

// The test font: glyphs for "AB-0123456789", a 4x3 'Q', a glyph for a code above 127 and one for
// the line feed; spacing 2.
constexpr uint8_t kSpacing = 2;
std::vector<Record> testGlyphs() {
    std::vector<Record> records = {{'A', 3, 2}, {'B', 2, 2},  {'-', 2, 1},
                                   {'Q', 4, 3}, {0xC8, 2, 2}, {'\n', 1, 1}};
    for (int digit = 0; digit <= 9; ++digit) {
        // Widths repeat 1, 2, 3 over the digits ('0' is 1 wide, '5' is 3 wide), so a pen that
        // advanced by a fixed width would put later digits in the wrong place.
        records.push_back({uint8_t('0' + digit), uint8_t(1 + digit % 3), 2});
    }
    return records;
}

// Gives each test a loaded test font and a work buffer of its own, filled with the background.
// Text goes to that buffer unless a test sets another target, and the tests read the result back
// through at, glyphAt and changedPixels.
class FontTest : public bmtest::ShowTest {
  protected:
    void SetUp() override {
        bmtest::ShowTest::SetUp();
        // Must come before createFont, which makes VgaScreen the text target.
        VgaScreen = platform::dosLinear(platform::kVgaMemoryAddress);
        previousWork = WorkBuffer;
        work.assign(kWorkBufferBytes, kBackground);  // exact size: overruns are caught
        WorkBuffer = work.data();
        std::fill(std::begin(platform::vga().memory), std::end(platform::vga().memory),
                  kBackground);
        dir.write("TEST.FNT", dgf(kSpacing, testGlyphs()));
        font = createFont();
        ASSERT_EQ(loadFont(font, "TEST.FNT"), 1);
        // createFont has just pointed text at the screen, so the target can be set only after it.
        setTextTarget(WorkBuffer);
    }
    void TearDown() override {
        // WorkBuffer must stop pointing into the vector before the fixture, and the vector with
        // it, is destroyed.
        WorkBuffer = previousWork;
        bmtest::ShowTest::TearDown();
    }

    // There is no range check here: x must lie in 0 .. 319 and y in 0 .. 231, or the index names
    // another pixel or leaves the buffer.
    uint8_t at(int x, int y) const { return work[size_t(y) * 320 + size_t(x)]; }
    // Whether the glyph of `code` is drawn in full with its top-left corner at (x, y).
    ::testing::AssertionResult glyphAt(uint8_t code, int x, int y) const {
        // The size comes from the loaded font but the colours from glyphPixel, so this suits only
        // glyphs of the test font. A slot of zero size has nothing to compare and passes.
        const Glyph& glyph = font->glyphs[code];
        for (int r = 0; r < glyph.height; ++r) {
            for (int c = 0; c < glyph.width; ++c) {
                if (at(x + c, y + r) != glyphPixel(code, r, c)) {
                    return ::testing::AssertionFailure()
                           << "glyph " << int(code) << " pixel (" << c << "," << r << ") at ("
                           << x + c << "," << y + r << ") is " << int(at(x + c, y + r));
                }
            }
        }
        return ::testing::AssertionSuccess();
    }
    // Together with glyphAt this shows that nothing else was drawn: the glyphs match, and the
    // count equals the sum of their areas. A pixel drawn in the background colour would not be
    // counted.
    size_t changedPixels() const {
        return size_t(
            std::count_if(work.begin(), work.end(), [](uint8_t v) { return v != kBackground; }));
    }

    BitmapFont* font = nullptr;
    std::vector<uint8_t> work;
    uint8_t* previousWork = nullptr;
};

// --- Loading ---

TEST_F(FontTest, LoadsSpacingAndGlyphsIntoTheirSlots) {
    EXPECT_EQ(font->spacing, kSpacing);
    EXPECT_EQ(font->draw, &drawGlyph);
    const std::vector<Record> records = testGlyphs();
    // All 256 slots are visited, so a glyph stored under the wrong code shows up twice: as a
    // missing one and as one in a slot that should be empty.
    for (int code = 0; code < 256; ++code) {
        const Glyph& glyph = font->glyphs[code];
        auto record = std::find_if(records.begin(), records.end(),
                                   [&](const Record& r) { return r.code == code; });
        if (record == records.end()) {
            EXPECT_EQ(glyph.width, 0) << code;
            EXPECT_EQ(glyph.height, 0) << code;
            EXPECT_EQ(glyph.pixels, nullptr) << code;
            continue;
        }
        ASSERT_EQ(glyph.width, record->width) << code;
        ASSERT_EQ(glyph.height, record->height) << code;
        ASSERT_NE(glyph.pixels, nullptr) << code;
        for (int i = 0; i < glyph.width * glyph.height; ++i) {
            // Pixels are stored row by row without padding. In 'Q', 4 wide, index 6 is row 1,
            // column 2, with the value 81 + 3 + 2 + 1 = 87.
            EXPECT_EQ(glyph.pixels[i], glyphPixel(uint8_t(code), i / glyph.width, i % glyph.width));
        }
    }
    EXPECT_EQ(platform::dosOpenHandleCount(), 0);
}

TEST_F(FontTest, CreateFontGivesAnEmptyFontDrawingOnTheScreen) {
    BitmapFont* empty = createFont();
    // SetUp had left the target on the work buffer, so it is this createFont that moved it to the
    // screen.
    EXPECT_EQ(textTarget, VgaScreen);
    EXPECT_EQ(empty->draw, &drawGlyph);
    for (const Glyph& glyph : empty->glyphs) {
        EXPECT_EQ(glyph.width, 0);
        EXPECT_EQ(glyph.height, 0);
        EXPECT_EQ(glyph.pixels, nullptr);
    }
    releaseFont(empty);
}

// Each refused file must be turned down before the loader changes the spacing or a slot, since the
// font in use has to remain usable after a failed load.
TEST_F(FontTest, RefusedFilesLeaveTheFontUntouched) {
    struct Refused {
        const char* name;
        std::optional<Bytes> file;  // none: no such file
    };
    // Apart from its first letter this file is valid, with spacing 9 and a 1x1 'A'. Were it
    // accepted, both the spacing and the width checked below would change.
    Bytes lowerCase = dgf(9, {{'A', 1, 1}});
    lowerCase[0] = 'd';
    const std::vector<Refused> cases = {
        {"missing", std::nullopt},
        {"empty", Bytes{}},
        {"another magic", Bytes{'D', 'G', 'X', 'F', 2, 0, 1, 9, 'A', 1, 0, 0, 0, 0, 1, 1, 7}},
        {"magic in lower case", lowerCase},
        {"the magic alone", Bytes{'D', 'G', 'F'}},
        {"a header cut short", Bytes{'D', 'G', 'F', 'F', 2, 0, 1}},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the file of the previous case, so that a case without a file really finds
        // none.
        std::remove("bad.fnt");
        if (c.file)
            dir.write("bad.fnt", *c.file);
        EXPECT_EQ(loadFont(font, "BAD.FNT"), 0);
        EXPECT_EQ(font->spacing, kSpacing);
        EXPECT_EQ(font->glyphs[uint8_t('A')].width, 3);
        EXPECT_EQ(font->glyphs[uint8_t('A')].pixels[0], glyphPixel('A', 0, 0));
        // The test font has no glyph for code 9, so this slot must still be empty.
        EXPECT_EQ(font->glyphs[9].pixels, nullptr);
        EXPECT_EQ(platform::dosOpenHandleCount(), 0);
    }
}

TEST_F(FontTest, ALaterRecordForACodeReplacesTheEarlierOne) {
    dir.write("twice.fnt", dgf(1, {{'A', 5, 5}, {'B', 1, 1}, {'A', 1, 2, Bytes{40, 41}}}));
    // Taken while 'A' and 'B' already own a block each. The 5x5 'A' replaces the first one and the
    // 1x2 'A' replaces that in turn, so a block not given back would raise the count.
    const size_t blocks = platform::dosHeapBlockCount();
    ASSERT_EQ(loadFont(font, "twice.fnt"), 1);
    // Every replaced glyph gave its block back: one block a slot, as before.
    EXPECT_EQ(platform::dosHeapBlockCount(), blocks);
    EXPECT_EQ(font->spacing, 1);
    EXPECT_EQ(font->glyphs[uint8_t('A')].width, 1);
    EXPECT_EQ(font->glyphs[uint8_t('A')].height, 2);
    EXPECT_EQ(font->glyphs[uint8_t('A')].pixels[0], 40);
    EXPECT_EQ(font->glyphs[uint8_t('A')].pixels[1], 41);
    // Glyphs the new file does not have stay from the earlier load.
    EXPECT_EQ(font->glyphs[uint8_t('Q')].width, 4);
}

// A damaged block still gives a glyph of width x height pixels: missing ones read as 0 and surplus
// ones are dropped. The load itself returns 1 in all these cases.
TEST_F(FontTest, DamagedGlyphBlocksGiveWidthTimesHeightPixels) {
    struct Damaged {
        const char* name;
        Bytes file;
        Bytes a;                   // the pixels of 'A' afterwards (width 2)
        std::optional<uint8_t> b;  // the pixel of the 1x1 'B' afterwards, if it was read
    };
    // A complete 1x1 'B' whose pixel is 9. It is read correctly only if the loader stands exactly
    // at the end of the damaged block before it, so it tests how far the loader skipped.
    const Bytes tail = {'B', 1, 0, 0, 0, 0, 1, 1, 9};
    auto withTail = [&](Bytes bytes) {
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    // The count promises two records, but the second stops after 4 of the 8 bytes that precede its
    // pixels.
    Bytes cutInRecord = dgf(0, {{'A', 2, 2, Bytes{5, 6, 7, 8}}}, 2);
    cutInRecord.insert(cutInRecord.end(), {'B', 1, 0, 0});
    const std::vector<Damaged> cases = {
        {"a block smaller than width x height",
         withTail(dgf(0, {{'A', 2, 2, Bytes{5, 6}}}, 2)),
         {5, 6, 0, 0},
         9},
        {"a block larger than width x height",
         withTail(dgf(0, {{'A', 2, 1, Bytes{5, 6, 7, 8, 9}}}, 2)),
         {5, 6},
         9},
        {"an empty block", withTail(dgf(0, {{'A', 2, 1, Bytes{}}}, 2)), {0, 0}, 9},
        {"the file ends inside a block", dgf(0, {{'A', 2, 2, Bytes{5}, 4}}, 2), {5, 0, 0, 0}, {}},
        {"fewer records than the count", dgf(0, {{'A', 2, 1, Bytes{5, 6}}}, 200), {5, 6}, {}},
        {"the file ends inside a record", cutInRecord, {5, 6, 7, 8}, {}},
        {"an absurd block size",
         withTail(dgf(0, {{'A', 2, 1, Bytes{5, 6}, 0xFFFFFFFFu}}, 2)),
         {5, 6},
         {}},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.name);
        // A new font for each case starts with empty slots, so a null 'B' means that the record
        // was not read, not that an older glyph was kept.
        BitmapFont* damaged = createFont();
        dir.write("damaged.fnt", c.file);
        EXPECT_EQ(loadFont(damaged, "damaged.fnt"), 1);
        const Glyph& a = damaged->glyphs[uint8_t('A')];
        ASSERT_EQ(a.width, 2);
        // Checked with an assertion that ends the test, because the next line reads that many
        // bytes from the glyph.
        ASSERT_EQ(size_t(a.width) * a.height, c.a.size());
        EXPECT_EQ(Bytes(a.pixels, a.pixels + c.a.size()), c.a);
        if (c.b) {
            ASSERT_NE(damaged->glyphs[uint8_t('B')].pixels, nullptr);
            EXPECT_EQ(damaged->glyphs[uint8_t('B')].pixels[0], *c.b);
        } else {
            EXPECT_EQ(damaged->glyphs[uint8_t('B')].pixels, nullptr);
        }
        EXPECT_EQ(platform::dosOpenHandleCount(), 0);
        releaseFont(damaged);
    }
}

TEST_F(FontTest, AGlyphOfZeroWidthOrHeightHasNoPixels) {
    dir.write("thin.fnt", dgf(1, {{'A', 0, 5, Bytes{}}, {'B', 4, 0, Bytes{}}, {'-', 1, 1}}));
    ASSERT_EQ(loadFont(font, "thin.fnt"), 1);
    EXPECT_EQ(font->glyphs[uint8_t('A')].pixels, nullptr);
    EXPECT_EQ(font->glyphs[uint8_t('B')].pixels, nullptr);
    EXPECT_EQ(font->glyphs[uint8_t('B')].width, 4);  // still advances the pen
    drawText(10, 10, "AB-", font);
    EXPECT_EQ(changedPixels(), 1u);
    // The pen passes 'A' by 0 + 1 and 'B' by 4 + 1, so the only visible glyph starts at column 16.
    EXPECT_EQ(at(10 + 0 + 1 + 4 + 1, 10), glyphPixel('-', 0, 0));
}

TEST_F(FontTest, AGlyphTheHeapRefusesIsLeftOut) {
    BitmapFont* partial = createFont();
    dir.write("three.fnt", dgf(1, {{'A', 2, 2}, {'B', 2, 2}, {'Q', 4, 3}}));
    // One more allocation succeeds and the following ones are refused. The font is created
    // beforehand so that the pixels of 'A' get the one that is left.
    platform::limitAllocations(1);
    // Running out of memory for a glyph does not fail the load: the glyph's slot stays without
    // pixels and the result is still 1.
    EXPECT_EQ(loadFont(partial, "three.fnt"), 1);
    platform::limitAllocations(-1);
    EXPECT_NE(partial->glyphs[uint8_t('A')].pixels, nullptr);
    EXPECT_EQ(partial->glyphs[uint8_t('B')].pixels, nullptr);
    EXPECT_EQ(partial->glyphs[uint8_t('Q')].pixels, nullptr);
    EXPECT_EQ(platform::dosOpenHandleCount(), 0);
    releaseFont(partial);
}

// --- Drawing ---

TEST_F(FontTest, EachCharacterStartsAfterTheWidthOfThePreviousPlusTheSpacing) {
    drawText(10, 20, "AB", font);
    EXPECT_TRUE(glyphAt('A', 10, 20));
    // 'A' covers columns 10 .. 12 and the spacing 13 and 14, so 'B' starts at 15.
    EXPECT_TRUE(glyphAt('B', 10 + 3 + kSpacing, 20));
    EXPECT_EQ(changedPixels(), 3u * 2 + 2u * 2);  // the gap between them is not touched
    // The width includes the spacing after the last character too: 3 + 2 + 2 + 2 = 9. It is the
    // distance the pen moves, not the extent of the visible pixels.
    EXPECT_EQ(textWidth("AB", font), 3 + kSpacing + 2 + kSpacing);
}

TEST_F(FontTest, AnEmptySlotAdvancesByTheSpacingAlone) {
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, \x01B would be a single character.
    drawText(10, 20,
             "A\x01"
             "B",
             font);
    EXPECT_TRUE(glyphAt('A', 10, 20));
    // The empty slot adds no width but still its spacing, so 'B' moves from column 15 to 17.
    EXPECT_TRUE(glyphAt('B', 10 + 3 + kSpacing + kSpacing, 20));
    EXPECT_EQ(changedPixels(), 10u);
    EXPECT_EQ(textWidth("\x01", font), kSpacing);
}

TEST_F(FontTest, AnEmptyStringDrawsNothing) {
    drawText(10, 20, "", font);
    EXPECT_EQ(changedPixels(), 0u);
    EXPECT_EQ(textWidth("", font), 0);
}

TEST_F(FontTest, CodesAreUnsignedAndALineFeedIsAGlyphLikeAnyOther) {
    // Where char is signed, 0xC8 reads as -56, so the code has to become unsigned before it
    // selects a slot. The three glyphs start at columns 0, 4 and 7.
    drawText(0, 0, "\xC8\nA", font);
    EXPECT_TRUE(glyphAt(0xC8, 0, 0));
    EXPECT_TRUE(glyphAt('\n', 2 + kSpacing, 0));
    EXPECT_TRUE(glyphAt('A', 2 + kSpacing + 1 + kSpacing, 0));  // same row: y never changes
}

TEST_F(FontTest, GlyphsAreOpaqueColourZeroIncluded) {
    dir.write("zero.fnt", dgf(0, {{'A', 2, 1, Bytes{0, 0}}}));
    ASSERT_EQ(loadFont(font, "zero.fnt"), 1);
    drawText(100, 50, "A", font);
    // Colour 0 must replace the background like any other colour; a routine that treated it as
    // transparent would leave 0xFF here.
    EXPECT_EQ(at(100, 50), 0);
    EXPECT_EQ(at(101, 50), 0);
    EXPECT_EQ(changedPixels(), 2u);
}

TEST_F(FontTest, TextIsDrawnThroughTheFontsRoutine) {
    struct Call {
        int x, y;
        uint8_t code;
    };
    // Static because the lambda below can capture nothing if it is to be stored as a plain
    // function pointer. The list outlives the test body, hence the clear before use.
    static std::vector<Call> calls;
    calls.clear();
    font->draw = [](int x, int y, uint8_t code, BitmapFont*) { calls.push_back({x, y, code}); };
    drawText(5, 7, "A\x01-", font);
    // Put back before the first assertion that can leave the test early.
    font->draw = drawGlyph;
    // The empty slot \x01 is passed to the routine as well, so leaving out a glyph without pixels
    // is the routine's task and not that of drawText.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].x, 5);
    EXPECT_EQ(calls[1].x, 5 + 3 + kSpacing);
    EXPECT_EQ(calls[2].x, 5 + 3 + kSpacing + kSpacing);
    EXPECT_EQ(calls[2].code, '-');
    for (const Call& call : calls)
        EXPECT_EQ(call.y, 7);
    EXPECT_EQ(changedPixels(), 0u);
}

// The last case is the critical one: the magnitude of INT32_MIN, 2147483648, does not fit in an
// int32_t, so negating the value in 32 bits would overflow.
TEST_F(FontTest, NumbersAreDrawnAsTheirDecimalText) {
    struct NumberCase {
        int32_t value;
        const char* text;
    };
    const std::vector<NumberCase> cases = {
        {0, "0"},
        {7, "7"},
        {10000, "10000"},
        {-42, "-42"},
        {-1, "-1"},
        {INT32_MAX, "2147483647"},
        {INT32_MIN, "-2147483648"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::fill(work.begin(), work.end(), kBackground);
        drawNumber(3, 4, c.value, font);
        // Each character where drawText puts it, and nothing else.
        int x = 3;
        for (const char* p = c.text; *p; ++p) {
            EXPECT_TRUE(glyphAt(uint8_t(*p), x, 4)) << *p;
            // For -42 the '-' stands at column 3, the '4' at 3 + 2 + 2 = 7 and the '2' at 7 + 2 +
            // 2 = 11.
            x += font->glyphs[uint8_t(*p)].width + kSpacing;
        }
        // Kept for a comparison of the whole buffer, which also finds stray pixels that the glyph
        // checks above do not look at.
        const std::vector<uint8_t> drawn = work;
        std::fill(work.begin(), work.end(), kBackground);
        drawText(3, 4, c.text, font);
        EXPECT_EQ(drawn, work);
    }
}

// --- Targets and clipping ---

TEST_F(FontTest, AfterCreateFontTextGoesToTheScreenUntilTheTargetIsSet) {
    BitmapFont* second = createFont();
    // Releasing the font does not bring the earlier target back: text stays on the screen even for
    // the other font.
    releaseFont(second);
    EXPECT_EQ(textTarget, VgaScreen);
    drawText(0, 0, "A", font);
    EXPECT_EQ(changedPixels(), 0u);
    EXPECT_EQ(platform::vga().memory[0], glyphPixel('A', 0, 0));
    setTextTarget(WorkBuffer);
    drawText(0, 0, "B", font);
    EXPECT_TRUE(glyphAt('B', 0, 0));
    // Still the pixel of 'A', 66; a 'B' sent to the screen by mistake would have left 67.
    EXPECT_EQ(platform::vga().memory[0], glyphPixel('A', 0, 0));
}

TEST_F(FontTest, GlyphsAreClippedToTheTargetSurface) {
    // A position for the 4x3 'Q'. Counting from the bottom lets one list reach the last rows of
    // targets that differ in height.
    struct Position {
        int x, y;
        bool fromBottom = false;  // y counts up from the row below the last one of the target
    };
    // 'Q' is 4x3.
    const std::vector<Position> positions = {
        {316, 3, true},
        {318, 2, true},
        {319, 1, true},
        {0, 0, true},
        {320, 0},
        {0, 0},
        {-2, -1},
        {-2, -2},
        {-3, 5},
        {-4, 5},
        {5, -3},
        {5, -2},
        {100, 0x7FFF},
        {INT_MAX, INT_MAX},
        {INT_MIN, INT_MIN},
        {INT_MIN, 10},
        {10, INT_MAX - 1},
        {INT_MAX - 2, 10},
    };
    // The memory size and the reachable rows are kept apart: the whole memory is searched for
    // changes, so a glyph that runs on below the last row is found where memory continues.
    struct Target {
        const char* name;
        uint8_t* base;
        size_t bytes;  // of the memory behind it
        int rows;      // the rows glyphs may reach
    };
    // Neither VgaScreen nor WorkBuffer, so it must get the 200-row limit and not the 232 rows of
    // the work buffer.
    std::vector<uint8_t> other(kFrameBytes, kBackground);
    const std::vector<Target> targets = {
        {"the screen", VgaScreen, platform::kVgaMemoryBytes, 200},
        {"the work buffer", WorkBuffer, kWorkBufferBytes, 232},
        {"any other surface", other.data(), kFrameBytes, 200},
    };
    const Glyph& q = font->glyphs[uint8_t('Q')];
    for (const Target& target : targets) {
        for (const Position& position : positions) {
            // With y given as 3 from the bottom, 'Q' starts at row 229 of the work buffer and at
            // row 197 of the other two, and just fits.
            const int y = position.fromBottom ? target.rows - position.y : position.y;
            SCOPED_TRACE(testing::Message() << target.name << " at " << position.x << "," << y);
            std::fill(target.base, target.base + target.bytes, kBackground);
            setTextTarget(target.base);
            drawGlyph(position.x, y, 'Q', font);
            size_t expectedChanged = 0;
            for (int r = 0; r < q.height; ++r) {
                for (int c = 0; c < q.width; ++c) {
                    // Added in 64 bits, because INT_MAX + c would overflow an int for the extreme
                    // positions.
                    const int64_t px = int64_t(position.x) + c, py = int64_t(y) + r;
                    if (px < 0 || px >= 320 || py < 0 || py >= target.rows)
                        continue;
                    // The expected pixels are found one at a time rather than by clipping a
                    // rectangle, so the test does not repeat the arithmetic it checks.
                    ++expectedChanged;
                    EXPECT_EQ(target.base[py * 320 + px], glyphPixel('Q', r, c));
                }
            }
            const size_t changed =
                size_t(std::count_if(target.base, target.base + target.bytes,
                                     [](uint8_t v) { return v != kBackground; }));
            // Equal counts rule out pixels in wrong places, such as columns past 319 that wrap
            // round to the start of the next row.
            EXPECT_EQ(changed, expectedChanged);
        }
    }
    // Drawn at the corners, 'Q' shows in part.
    setTextTarget(WorkBuffer);
    std::fill(work.begin(), work.end(), kBackground);
    // Only columns 318 and 319 of rows 230 and 231 lie on the surface: 2 x 2 = 4 pixels.
    drawGlyph(318, 230, 'Q', font);
    EXPECT_EQ(changedPixels(), 4u);
}

TEST_F(FontTest, DrawingCostsVirtualTimeOnlyForVisiblePixels) {
    useProfile("486");  // program start: the reset takes the fixture's font back
    // The fixture's pointer is no longer valid after the reset, so a new font is loaded, and the
    // work buffer and text target are set again.
    font = createFont();
    ASSERT_EQ(loadFont(font, "TEST.FNT"), 1);
    WorkBuffer = work.data();
    setTextTarget(WorkBuffer);
    const uint64_t start = platform::machine().now();
    drawText(-100, -100, "QQQ", font);
    // The three glyphs reach only from column -100 to -85, wholly outside, and the clock must not
    // move at all.
    EXPECT_EQ(platform::machine().now(), start);
    drawText(10, 10, "QQQ", font);
    EXPECT_GT(platform::machine().now(), start);
}

// --- Any bytes ---

TEST_F(FontTest, RandomAndTruncatedFontsLoadAndDrawSafely) {
    // The fixed seed makes each run produce the same files and positions, so a failing round can
    // be repeated.
    std::mt19937 random(1994);
    // Draws with every code on both targets without looking at the pixels: what counts is that no
    // call crashes or writes outside its memory.
    auto drawEverything = [&](BitmapFont* f) {
        for (uint8_t* target : {VgaScreen, WorkBuffer}) {
            setTextTarget(target);
            std::string all;
            // Starts at 1 because a zero would end the string; code 0 is drawn by the drawGlyph
            // loop below.
            for (int code = 1; code < 256; ++code)
                all.push_back(char(code));
            for (int i = 0; i < 8; ++i) {
                drawText(int(random() % 700) - 350, int(random() % 500) - 250, all.c_str(), f);
            }
            for (int code = 0; code < 256; ++code) {
                // Columns run from -10 to 329 and rows from -10 to 239, so glyphs cross all four
                // edges of either target.
                drawGlyph(int(random() % 340) - 10, int(random() % 250) - 10, uint8_t(code), f);
            }
        }
    };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        // The magic is valid and the header complete, so every round must load; only the count,
        // the spacing and what follows are random.
        Bytes file = {'D', 'G', 'F', 'F', 2, 0, uint8_t(random()), uint8_t(random())};
        const size_t length = random() % 4000;
        for (size_t i = 0; i < length; ++i) {
            // Mostly small values, so that widths, heights and sizes make glyphs that fit.
            file.push_back(uint8_t(random() % 4 == 0 ? random() : random() % 24));
        }
        dir.write("noise.fnt", file);
        BitmapFont* noise = createFont();
        EXPECT_EQ(loadFont(noise, "noise.fnt"), 1);
        drawEverything(noise);
        releaseFont(noise);
    }
    // A real font cut at every length: refused below the header, loaded from there on.
    forge::Font source;
    source.spacing = 1;
    for (int code = 'A'; code <= 'Z'; ++code) {
        // Widths run from 1 to 7 and heights from 1 to 5 in different cycles: 'A' (65) is 3x1 and
        // 'B' (66) is 4x2. The cuts thus fall at many different places within records and blocks.
        forge::FontGlyph glyph{uint8_t(code), uint8_t(code % 7 + 1), uint8_t(code % 5 + 1), {}};
        glyph.pixels.assign(size_t(glyph.width) * glyph.height, uint8_t(code));
        source.glyphs.push_back(glyph);
    }
    const Bytes full = forge::encodeDgf(source);
    for (size_t length = 0; length <= full.size(); ++length) {
        SCOPED_TRACE(length);
        dir.write("cut.fnt", Bytes(full.begin(), full.begin() + long(length)));
        BitmapFont* cut = createFont();
        // The 8 bytes of the header decide: 7 bytes are refused, while 8 load as a font without
        // glyphs although the header announces 26.
        EXPECT_EQ(loadFont(cut, "cut.fnt"), length >= 8 ? 1 : 0);
        // Length 0 is among the drawn ones, so a font whose load was refused is drawn with too.
        if (length % 13 == 0)
            drawEverything(cut);
        releaseFont(cut);
    }
    // Checked once for both loops: neither a refused nor a cut file may leave its handle open.
    EXPECT_EQ(platform::dosOpenHandleCount(), 0);
}

}  // namespace
