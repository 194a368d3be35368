// The emulated PC: frame timing, retrace polling on the reads' grid, the DAC ports, the BIOS
// mode set, the console and the keys read, the DOS file lookup and the heap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "support/show_fixture.h"
#include "video/video.h"

namespace {

using platform::machine;
using platform::vga;

class PlatformTest : public bmtest::ShowTest {};

TEST(FrameTiming, FramesAndRetracesFollowTheDotClock) {
    // 800 x 449 dots at 25.175 MHz: 14.268 ms a frame, 70.086 Hz.
    EXPECT_EQ(platform::frameStartNs(0), 0u);
    EXPECT_EQ(platform::frameStartNs(1), 14268124u);
    // 70.086 frames a second: frame 70086 begins within the first 1000 s, 70087 after them.
    EXPECT_LE(platform::frameStartNs(70086), 1000000000000u);
    EXPECT_GT(platform::frameStartNs(70087), 1000000000000u);
    EXPECT_NEAR(platform::kFramesPerSecond, 70.086, 0.001);
    // The retrace covers lines 412 and 413: 63.6 us, starting 412 lines into the frame.
    uint64_t start = platform::dotsToNs(412 * 800);
    uint64_t end = platform::dotsToNs(414 * 800);
    EXPECT_FALSE(platform::inRetrace(start - 1));
    EXPECT_TRUE(platform::inRetrace(start));
    EXPECT_TRUE(platform::inRetrace(end - 1));
    EXPECT_FALSE(platform::inRetrace(end));
    EXPECT_NEAR(double(end - start), 63555.0, 2.0);
    EXPECT_EQ(platform::nextRetraceEdge(0), start);
    EXPECT_EQ(platform::nextRetraceEdge(start), end);
    EXPECT_EQ(platform::nextRetraceEdge(end), platform::dotsToNs(359200 + 412 * 800));
}

TEST_F(PlatformTest, WaitRetraceFromTheDisplayReturnsAtTheRetraceStart) {
    prepareShow();
    machine().advanceTo(platform::frameStartNs(3) + 1000);
    waitRetrace();
    uint64_t retraceStart = platform::dotsToNs(3 * 359200 + 412 * 800);
    EXPECT_TRUE(platform::inRetrace(machine().now()));
    EXPECT_GE(machine().now(), retraceStart);
    EXPECT_LT(machine().now(), retraceStart + 5000);  // a few polls late at most
}

TEST_F(PlatformTest, WaitRetraceDuringARetraceWaitsForTheNextOne) {
    prepareShow();
    uint64_t inside = platform::dotsToNs(5 * 359200 + 412 * 800 + 100);
    machine().advanceTo(inside);
    ASSERT_TRUE(platform::inRetrace(machine().now()));
    waitRetrace();
    EXPECT_TRUE(platform::inRetrace(machine().now()));
    EXPECT_EQ(platform::frameNumberAt(machine().now()), 6u);
}

TEST_F(PlatformTest, WaitRetraceEndDuringARetraceReturnsAtItsEnd) {
    prepareShow();
    uint64_t inside = platform::dotsToNs(5 * 359200 + 413 * 800);
    machine().advanceTo(inside);
    waitRetraceEnd();
    EXPECT_FALSE(platform::inRetrace(machine().now()));
    uint64_t end = platform::dotsToNs(5 * 359200 + 414 * 800);
    EXPECT_GE(machine().now(), end);
    EXPECT_LT(machine().now(), end + 5000);
}

TEST_F(PlatformTest, DacPortsStoreSixBitComponentsAndAdvanceAfterBlue) {
    platform::outp(platform::kPortDacWriteIndex, 255);
    for (uint8_t v : {0xFFu, 0x41u, 0x3Fu, 7u, 8u, 9u})
        platform::outp(platform::kPortDacData, v);
    EXPECT_EQ(vga().dac[255 * 3 + 0], 0x3F);  // masked to 6 bits
    EXPECT_EQ(vga().dac[255 * 3 + 1], 0x01);
    EXPECT_EQ(vga().dac[255 * 3 + 2], 0x3F);
    // After blue the index advanced and wrapped to entry 0.
    EXPECT_EQ(vga().dac[0], 7);
    EXPECT_EQ(vga().dac[1], 8);
    EXPECT_EQ(vga().dac[2], 9);
    // Writing the index again restarts at red.
    platform::outp(platform::kPortDacWriteIndex, 10);
    platform::outp(platform::kPortDacData, 1);
    platform::outp(platform::kPortDacWriteIndex, 10);
    platform::outp(platform::kPortDacData, 2);
    EXPECT_EQ(vga().dac[30], 2);
    EXPECT_EQ(vga().dac[31], 0);
}

TEST_F(PlatformTest, PortAccessCostsOneIoCycle) {
    uint64_t before = machine().now();
    platform::outp(platform::kPortDacData, 0);
    EXPECT_EQ(machine().now() - before, machine().profile().ioCycleNs);
}

TEST_F(PlatformTest, GraphicsModeClearsMemoryAndLoadsTheBiosPalette) {
    std::memset(vga().memory, 7, sizeof vga().memory);
    setGraphicsMode();
    EXPECT_EQ(vga().mode, platform::kModeGraphics);
    for (size_t i = 0; i < sizeof vga().memory; i += 997)
        ASSERT_EQ(vga().memory[i], 0);
    struct Entry {
        int index;
        uint8_t r, g, b;
    };
    for (Entry e :
         {Entry{0, 0, 0, 0}, Entry{1, 0, 0, 42}, Entry{6, 42, 21, 0}, Entry{15, 63, 63, 63},
          Entry{16, 0, 0, 0}, Entry{31, 63, 63, 63}, Entry{32, 0, 0, 63}, Entry{40, 63, 0, 0},
          Entry{48, 0, 63, 0}, Entry{56, 31, 31, 63}, Entry{104, 0, 0, 28}, Entry{176, 0, 0, 16},
          Entry{247, 11, 12, 16}, Entry{248, 0, 0, 0}, Entry{255, 0, 0, 0}}) {
        EXPECT_EQ(vga().dac[e.index * 3], e.r) << e.index;
        EXPECT_EQ(vga().dac[e.index * 3 + 1], e.g) << e.index;
        EXPECT_EQ(vga().dac[e.index * 3 + 2], e.b) << e.index;
    }
}

TEST_F(PlatformTest, FramesAreScannedOutAtTheirDisplayStartAsRunsOfIdenticalFrames) {
    prepareShow();
    machine().advanceTo(platform::frameStartNs(10));
    vga().memory[5] = 9;  // takes effect now, after frame 10 began
    machine().advanceTo(platform::frameStartNs(12) + 10);
    const auto& runs = frames();
    ASSERT_GE(runs.size(), 2u);
    const host::FrameRun& last = runs.back();
    EXPECT_EQ(last.number, 11u);
    EXPECT_EQ(last.count, 2u);
    EXPECT_EQ(last.timeNs, platform::frameStartNs(11));
    EXPECT_EQ(last.vram[5], 9);
    EXPECT_EQ(runs[runs.size() - 2].vram[5], 0);
    EXPECT_EQ(runs[runs.size() - 2].number + runs[runs.size() - 2].count, 11u);
}

TEST_F(PlatformTest, FlashPictureWhitensColourZeroAndFadesItInTwentyOneSteps) {
    prepareShow();
    std::vector<uint8_t> picture(kFrameBytes, 0);
    picture[100] = 4;
    vga().dac[4 * 3] = 50;
    uint64_t startFrame = platform::frameNumberAt(machine().now());
    flashPicture(picture.data());
    flashPicture(picture.data());  // starts again from white
    machine().advanceTo(machine().now() + platform::frameStartNs(2));
    std::vector<int> levels;  // colour 0's red, frame by frame
    for (const auto& run : frames()) {
        if (run.number <= startFrame)
            continue;
        for (uint32_t i = 0; i < run.count; ++i)
            levels.push_back(run.dac[0]);
        EXPECT_EQ(run.dac[4 * 3], 50);  // other entries untouched
    }
    std::vector<int> one = {63, 63, 63};
    for (int v = 60; v >= 3; v -= 3)
        one.push_back(v);
    ASSERT_EQ(one.size(), 23u);
    ASSERT_GE(levels.size(), 46u);
    EXPECT_EQ(std::vector<int>(levels.begin(), levels.begin() + 23), one);
    EXPECT_EQ(std::vector<int>(levels.begin() + 23, levels.begin() + 46), one);
    EXPECT_EQ(vga().dac[0], 3);
    EXPECT_EQ(vga().dac[1], 3);
    EXPECT_EQ(vga().dac[2], 3);
    EXPECT_EQ(vga().memory[100], 4);
}

TEST_F(PlatformTest, FillBufferTouchesOnlyTheFirst64000Bytes) {
    prepareShow();
    std::memset(WorkBuffer, 0x55, kWorkBufferBytes);
    uint64_t before = machine().now();
    fillBuffer(WorkBuffer, 0);
    EXPECT_GT(machine().now(), before);
    for (size_t i = 0; i < kFrameBytes; ++i)
        ASSERT_EQ(WorkBuffer[i], 0) << i;
    for (size_t i = kFrameBytes; i < kWorkBufferBytes; ++i)
        ASSERT_EQ(WorkBuffer[i], 0x55) << i;
}

TEST_F(PlatformTest, ShowingAPictureAgainCopiesOnlyANewOneAndAlwaysCostsACopy) {
    prepareShow();
    std::vector<uint8_t> first(kFrameBytes, 1), second(kFrameBytes, 2);
    uint64_t before = machine().now();
    showPicture(first.data());
    const uint64_t copyCost = machine().now() - before;

    // A picture the loop has not copied yet (nothing at its start) is copied.
    std::memset(VgaScreen, 9, kFrameBytes);
    before = machine().now();
    const uint8_t* onScreen = showPictureAgain(first.data(), nullptr);
    EXPECT_EQ(onScreen, first.data());
    EXPECT_EQ(machine().now() - before, copyCost);
    EXPECT_EQ(VgaScreen[0], 1);
    EXPECT_EQ(VgaScreen[kFrameBytes - 1], 1);
    // The same one again is not copied (the screen is left as it is), at the same cost.
    VgaScreen[5] = 7;
    before = machine().now();
    onScreen = showPictureAgain(first.data(), onScreen);
    EXPECT_EQ(machine().now() - before, copyCost);
    EXPECT_EQ(VgaScreen[5], 7);
    // Another one is copied.
    onScreen = showPictureAgain(second.data(), onScreen);
    EXPECT_EQ(onScreen, second.data());
    EXPECT_EQ(VgaScreen[5], 2);
    EXPECT_EQ(VgaScreen[kFrameBytes - 1], 2);
}

TEST_F(PlatformTest, ModeChangesAndPartsAreTraced) {
    setGraphicsMode();
    machine().partEvent("clockPart", true);
    setTextMode();
    const auto& lines = recorder.traceLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "{\"t\":0,\"event\":\"mode\",\"mode\":19}");
    EXPECT_NE(lines[1].find("\"event\":\"part\",\"name\":\"clockPart\",\"phase\":\"begin\""),
              std::string::npos);
    EXPECT_NE(lines[2].find("\"event\":\"mode\",\"mode\":3}"), std::string::npos);
}

TEST(Console, CodePage437BecomesUtf8) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c :
         {Case{"\xDB", "\u2588"}, Case{"a\n\a", "a\n\a"}, Case{"\xAD!\xA8", "\u00A1!\u00BF"},
          Case{"\x80\xFF", "\u00C7\u00A0"}, Case{"\xC4\xB3", "\u2500\u2502"}}) {
        EXPECT_EQ(platform::cp437ToUtf8(c.in), c.out);
    }
}

TEST(Console, ScriptedKeysEndWithEndOfInput) {
    platform::scriptKeys("2\x1b");
    EXPECT_EQ(platform::dosReadKey(), '2');
    EXPECT_EQ(platform::dosReadKey(), 0x1B);
    EXPECT_EQ(platform::dosReadKey(), -1);
    platform::stopScriptingKeys();
}

// The keyboard of these tests: the bytes of `typedKeys`, then the end of input.
std::string typedKeys;
size_t typedAt = 0;
int readTypedKey() {
    return typedAt < typedKeys.size() ? static_cast<unsigned char>(typedKeys[typedAt++]) : -1;
}

TEST_F(PlatformTest, TheKeysReadAreKeptAndAReplayScriptedWithThemReadsTheSameBytes) {
    // Typed, not scripted: an answer, an escape, a byte above 7Fh, another answer.
    typedKeys = std::string("3\x1b") + char(0xE0) + "4";
    typedAt = 0;
    platform::setKeyReader(readTypedKey);
    std::string read;
    for (int key; (key = platform::dosReadKey()) >= 0;)
        read += char(key);
    platform::setKeyReader(nullptr);
    EXPECT_EQ(read, typedKeys);
    const std::string keys = platform::dosKeysRead();
    EXPECT_EQ(keys, typedKeys);  // the end of input is no byte

    useProfile("fast");  // program start again: nothing read yet
    EXPECT_EQ(platform::dosKeysRead(), "");
    platform::scriptKeys(keys);
    for (char c : typedKeys)
        EXPECT_EQ(platform::dosReadKey(), static_cast<unsigned char>(c));
    EXPECT_EQ(platform::dosReadKey(), -1);
    platform::stopScriptingKeys();
    // The replay's reads are kept too, so that a replay of the replay reads them again.
    EXPECT_EQ(platform::dosKeysRead(), typedKeys);
}

TEST_F(PlatformTest, DataFilesAreFoundIgnoringCaseAndOpenedReadOnly) {
    dir.write("bm1.fnt", std::string("abc"));
    dir.write("Exact.DAT", std::string("x"));
    EXPECT_EQ(platform::findDosFile("BM1.FNT"), "bm1.fnt");
    EXPECT_EQ(platform::findDosFile("bm1.fnt"), "bm1.fnt");
    EXPECT_EQ(platform::findDosFile("exact.dat"), "Exact.DAT");
    for (const char* bad : {"", ".", "..", "../bm1.fnt", "sub/bm1.fnt", "missing.pal"}) {
        EXPECT_EQ(platform::findDosFile(bad), "") << bad;
    }
    uint64_t before = machine().now();
    int h = platform::dosOpen("BM1.FNT");
    ASSERT_GE(h, 0);
    EXPECT_GE(machine().now() - before, machine().profile().openLatencyNs);
    char buffer[8] = {};
    EXPECT_EQ(platform::dosRead(h, buffer, sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(platform::dosSeek(h, 0, 2), 3);
    EXPECT_EQ(platform::dosSeek(h, 1, 0), 1);
    EXPECT_EQ(platform::dosTell(h), 1);
    EXPECT_EQ(platform::dosOpenHandleCount(), 1);
    platform::dosClose(h);
    EXPECT_EQ(platform::dosOpenHandleCount(), 0);
    EXPECT_EQ(platform::dosRead(h, buffer, 1), 0u);
    EXPECT_EQ(platform::dosOpen("nothing.dat"), -1);
}

TEST(Heap, AllocationsAreZeroedAndCanBeRefused) {
    platform::limitAllocations(1);
    auto* a = static_cast<uint8_t*>(platform::dosAllocate(64000));
    ASSERT_NE(a, nullptr);
    for (size_t i = 0; i < 64000; i += 1000)
        EXPECT_EQ(a[i], 0);
    EXPECT_EQ(platform::dosAllocate(10), nullptr);
    platform::limitAllocations(-1);
    platform::dosFree(a);
}

TEST_F(PlatformTest, TheHeapOwnsEveryBlockAndTheResetTakesThemAllBack) {
    EXPECT_EQ(platform::dosHeapBlockCount(), 0u);
    void* a = platform::dosAllocate(100);
    void* empty = platform::dosAllocate(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(platform::dosAllocate(64000), nullptr);
    EXPECT_EQ(platform::dosHeapBlockCount(), 3u);
    platform::dosFree(empty);
    EXPECT_EQ(platform::dosHeapBlockCount(), 2u);
    // What the heap does not hold is refused: a block given back already, memory of another
    // kind, nullptr.
    uint8_t own[4] = {};
    platform::dosFree(empty);
    platform::dosFree(own);
    platform::dosFree(nullptr);
    EXPECT_EQ(platform::dosHeapBlockCount(), 2u);
    platform::limitAllocations(0);

    useProfile("fast");  // program start: both blocks are back, and the limit is gone
    EXPECT_EQ(platform::dosHeapBlockCount(), 0u);
    void* fresh = platform::dosAllocate(100);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(fresh)[99], 0);
}

}  // namespace

namespace {

TEST_F(PlatformTest, AWaitForTheRetraceEndRightAfterAWaitForItsStartEndsThatSameRetrace) {
    // Back-to-back waits must behave as polling would: the second wait sees the retrace that the
    // first one found and returns at its end, not a frame later.
    prepareShow();
    machine().advanceTo(platform::frameStartNs(4) + 1000);
    waitRetrace();
    waitRetraceEnd();
    EXPECT_EQ(platform::frameNumberAt(machine().now()), 4u);
    EXPECT_FALSE(platform::inRetrace(machine().now()));
    EXPECT_LT(machine().now(), platform::dotsToNs(4 * 359200 + 414 * 800) + 5000);
}

// The waits move time straight to their end, yet must land exactly where reading port 3DAh one
// read after another would: on that loop's grid, with every frame passed on the way. Checked
// on each profile's I/O cycle from starts all over a frame (in the display, inside the retrace,
// on its edges).
TEST_F(PlatformTest, RetraceWaitsLandWhereReadingThePortOneByOneLands) {
    const uint64_t retraceStart = platform::dotsToNs(7 * 359200 + 412 * 800);
    const uint64_t retraceEnd = platform::dotsToNs(7 * 359200 + 414 * 800);
    const uint64_t starts[] = {platform::frameStartNs(7) + 1,
                               retraceStart - 1,
                               retraceStart,
                               retraceStart + 777,
                               retraceEnd - 1,
                               retraceEnd,
                               platform::frameStartNs(8) - 333};
    for (const platform::Profile& profile : platform::allProfiles()) {
        for (uint64_t start : starts) {
            for (bool set : {true, false}) {
                SCOPED_TRACE(std::string(profile.name) + " from " + std::to_string(start) +
                             (set ? " until set" : " until clear"));
                useProfile(std::string(profile.name).c_str());
                machine().advanceTo(start);
                for (;;) {
                    const bool bit = (platform::inp(platform::kPortInputStatus1) & 8) != 0;
                    if (bit == set)
                        break;
                }
                const uint64_t byReading = machine().now();
                useProfile(std::string(profile.name).c_str());
                machine().advanceTo(start);
                platform::pollRetraceUntil(set);
                EXPECT_EQ(machine().now(), byReading);
            }
        }
    }
}

}  // namespace
