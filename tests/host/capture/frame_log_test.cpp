// The frame log: the writer as a sink of the PC, the reader on valid, damaged and random logs.
#include "host/capture/frame_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/vga.h"
#include "support/host_fixtures.h"
#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;
using bmtest::FrameLogTest;
using bmtest::TempDir;
using host::FrameRun;

// Two recorders watch the same run, one that hands its runs to the writer and the fixture's own
// that keeps them, so the log can be checked both against known values and against a second
// record.
TEST_F(FrameLogTest, WriterRecordsRunsThatTheReaderGivesBack) {
    platform::Machine& m = platform::machine();
    host::FrameLogWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open("frames.log", &error)) << error;
    // With false the recorder keeps no runs, so the writer's file is the only copy of what this
    // one saw.
    host::FrameRecorder logRecorder([&](const FrameRun& run) { writer.write(run); }, false);
    watch(&logRecorder);

    // Each change is made in the middle of a frame, well clear of the next display start.
    auto midFrame = [](uint64_t n) { return platform::frameStartNs(n) + 1'000'000; };
    m.advanceTo(midFrame(10));  // text mode: no frames
    platform::biosSetMode(platform::kModeGraphics);
    // The mode is set in the middle of a frame whose display start has passed, so the first
    // graphics frame is the next one.
    const uint64_t first = platform::frameNumberAt(m.now()) + 1;
    // The starts of first and first + 1 have passed here, so pixels written now show from first +
    // 2. By the same count the palette change shows from first + 5, which gives runs of 2, 3 and
    // 1.
    m.advanceTo(midFrame(first + 1));  // two frames of the cleared screen
    // Offsets 0 and 63999 are the two ends of the 64000 byte picture, so a record that is shifted
    // or cut short would show.
    platform::vga().memory[0] = 7;
    platform::vga().memory[63999] = 9;
    m.advanceTo(midFrame(first + 4));  // three frames with two pixels
    platform::outp(platform::kPortDacWriteIndex, 7);
    for (int i = 0; i < 3; ++i)
        platform::outp(platform::kPortDacData, 0xFF);  // stored as 63
    m.advanceTo(midFrame(first + 5));                  // one frame with colour 7 white
    // Leaving graphics mode ends the last run: the text frames passed below add nothing to its
    // count of 1.
    platform::biosSetMode(platform::kModeText);
    m.advanceTo(midFrame(first + 20));
    // The recorder must finish before the writer closes, as a run handed over later could no
    // longer reach the file.
    logRecorder.finish();
    EXPECT_TRUE(logRecorder.runs().empty());  // nothing kept in memory
    ASSERT_TRUE(writer.close(&error)) << error;
    ASSERT_TRUE(writer.putInPlace(&error)) << error;
    EXPECT_EQ(writer.records(), 3u);

    std::vector<FrameRun> runs;
    ASSERT_TRUE(host::readFrameLog("frames.log", &runs, &error)) << error;
    ASSERT_EQ(runs.size(), 3u);
    const uint32_t counts[] = {2, 3, 1};
    uint64_t number = first;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(runs[i].number, number);
        EXPECT_EQ(runs[i].count, counts[i]);
        EXPECT_EQ(runs[i].timeNs, platform::frameStartNs(number));
        number += counts[i];
    }
    EXPECT_EQ(0, std::memcmp(runs[0].dac.data(), platform::biosDefaultPalette(), 768));
    EXPECT_EQ(runs[0].vram, std::vector<uint8_t>(64000, 0));
    EXPECT_EQ(runs[1].vram[0], 7);
    EXPECT_EQ(runs[1].vram[63999], 9);
    EXPECT_EQ(runs[1].dac, runs[0].dac);
    EXPECT_EQ(runs[2].vram, runs[1].vram);
    // Three DAC bytes per colour put colour 7 at 7 * 3 = 21, up to 23.
    EXPECT_EQ(runs[2].dac[21], 63);
    EXPECT_EQ(runs[2].dac[22], 63);
    EXPECT_EQ(runs[2].dac[23], 63);

    // The fixture's own recorder saw the same runs.
    const std::vector<FrameRun>& kept = frames();
    // A difference in size has to stop the test, because the loop indexes both vectors.
    ASSERT_EQ(kept.size(), runs.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].number, runs[i].number);
        EXPECT_EQ(kept[i].count, runs[i].count);
        EXPECT_EQ(kept[i].vram, runs[i].vram);
        EXPECT_EQ(kept[i].dac, runs[i].dac);
    }
    // The file is exactly the magic and three records.
    EXPECT_EQ(fs::file_size("frames.log"), 8 + 3 * host::kFrameLogRecordBytes);
    EXPECT_EQ(bmtest::readText("frames.log").substr(0, 8), "BMFLOG01");
}

// A valid two-record log in memory.
std::vector<uint8_t> twoRecordLog() {
    std::vector<uint8_t> bytes(host::kFrameLogMagic, host::kFrameLogMagic + 8);
    // The runs cover frames 5 to 7 and frame 9; the gap at 8 is valid, as a run need only start
    // after the one before it.
    const uint32_t numbers[] = {5, 9}, counts[] = {3, 1};
    for (int r = 0; r < 2; ++r) {
        // The reader checks each time against its frame number, so it is derived here, not made
        // up.
        uint64_t t = platform::frameStartNs(numbers[r]);
        // Low byte first, as for the number and count after it. Within a record the time is at 0,
        // the number at 8, the count at 12, the palette at 16 and the picture at 784.
        for (int i = 0; i < 8; ++i)
            bytes.push_back(uint8_t(t >> (8 * i)));
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(numbers[r] >> (8 * i)));
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(counts[r] >> (8 * i)));
        for (int i = 0; i < 768; ++i)
            bytes.push_back(uint8_t((i + r) % 64));
        for (int i = 0; i < 64000; ++i)
            bytes.push_back(uint8_t(i * 7 + r));
    }
    return bytes;
}

TEST(FrameLogReaderTest, ParsesAValidLog) {
    std::vector<uint8_t> log = twoRecordLog();
    std::vector<FrameRun> runs;
    std::string error;
    ASSERT_TRUE(host::parseFrameLog(log.data(), log.size(), &runs, &error)) << error;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].number, 9u);
    EXPECT_EQ(runs[1].count, 1u);
    EXPECT_EQ(runs[1].dac[0], 1);
    EXPECT_EQ(runs[1].vram[1], 8);
}

// Each case spoils one thing in a fresh valid log and looks for its own reason in the error, so a
// rejection on other grounds fails the test.
TEST(FrameLogReaderTest, RejectsDamagedLogsWithAReason) {
    const size_t second = 8 + host::kFrameLogRecordBytes;
    // Offsets start with the 8 bytes of magic. Clearing only the low byte of the count is enough,
    // since 3 leaves the others 0. In the overlap case the second run starts at frame 6, inside 5
    // to 7; its time is still that of frame 9, yet the overlap is the reason expected.
    const struct {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
        const char* reason;
    } cases[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, "no BMFLOG01"},
        {"bad magic", [](std::vector<uint8_t>& b) { b[7] = '2'; }, "no BMFLOG01"},
        {"short record", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }, "truncated"},
        {"count 0", [](std::vector<uint8_t>& b) { b[8 + 12] = 0; }, "run of 0 frames"},
        {"time off", [](std::vector<uint8_t>& b) { b[8] ^= 1; }, "is not that of frame"},
        {"overlap", [](std::vector<uint8_t>& b) { b[8 + host::kFrameLogRecordBytes + 8] = 6; },
         "does not follow"},
        {"dac 64", [](std::vector<uint8_t>& b) { b[8 + 16 + 5] = 64; }, "above 63"},
    };
    (void)second;
    for (const auto& c : cases) {
        std::vector<uint8_t> log = twoRecordLog();
        c.damage(log);
        std::vector<FrameRun> runs;
        std::string error;
        EXPECT_FALSE(host::parseFrameLog(log.data(), log.size(), &runs, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    // The file reader agrees, and reports a missing file.
    TempDir dir;
    std::vector<uint8_t> log = twoRecordLog();
    // The cut falls in the second record's picture; records are numbered from 0, hence "record 1"
    // below.
    log.resize(log.size() - 100);
    dir.write("cut.log", log);
    std::vector<FrameRun> runs;
    std::string error;
    EXPECT_FALSE(host::readFrameLog("cut.log", &runs, &error));
    EXPECT_NE(error.find("record 1: truncated"), std::string::npos) << error;
    EXPECT_FALSE(host::readFrameLog("missing.log", &runs, &error));
    EXPECT_NE(error.find("missing.log"), std::string::npos);
}

TEST(FrameLogReaderTest, SurvivesRandomBytes) {
    // The fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 random(1994);
    std::vector<uint8_t> valid = twoRecordLog();
    for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> bytes = valid;
        // The + 1 lets the length be anything from 0 to the whole log; an empty one skips the loop
        // below, where the remainder would divide by zero.
        bytes.resize(random() % (bytes.size() + 1));
        for (int k = 0; k < 4 && !bytes.empty(); ++k)
            bytes[random() % bytes.size()] ^= 0x5A;
        std::vector<FrameRun> runs;
        std::string error;
        bool ok = host::parseFrameLog(bytes.data(), bytes.size(), &runs, &error);
        // Either result is accepted, as damage may miss what the reader checks; only a refusal
        // without a reason is wrong.
        if (!ok) {
            EXPECT_FALSE(error.empty());
        }
        // The input is never longer than the valid log, so more than two runs could not have come
        // from it.
        EXPECT_LE(runs.size(), 2u);
    }
}

}  // namespace
