// The trace and audio file writers as sinks of the PC, and the audio timeline that places the
// music's chunks and the silence between them.
#include "host/capture/outputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "full_disk.h"
#include "host/capture/wav.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "support/host_fixtures.h"
#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;
using bmtest::FrameLogTest;
using bmtest::lines;
using bmtest::ShowTest;
using bmtest::TempDir;

TEST_F(FrameLogTest, TraceFileHoldsTheMachineLinesOnePerLine) {
    host::TraceWriter trace;
    std::string error;
    ASSERT_TRUE(trace.open("trace.jsonl", &error)) << error;
    watch(&trace);
    platform::machine().advanceTo(1234);
    platform::biosSetMode(platform::kModeGraphics);
    platform::machine().partEvent("clockPart", true);
    platform::ShowEvent sync;
    sync.kind = platform::ShowEvent::Kind::Sync;
    sync.t = platform::machine().now();
    sync.value = 221;
    platform::machine().emit(sync);
    platform::machine().partEvent("clockPart", false);
    ASSERT_TRUE(trace.close(&error)) << error;
    ASSERT_TRUE(trace.putInPlace(&error)) << error;

    std::vector<std::string> written = lines(bmtest::readText("trace.jsonl"));
    EXPECT_EQ(written, recorder.traceLines());
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[0], "{\"t\":1234,\"event\":\"mode\",\"mode\":19}");
    EXPECT_NE(written[1].find("\"name\":\"clockPart\",\"phase\":\"begin\""), std::string::npos);
    EXPECT_NE(written[2].find("\"event\":\"sync\",\"value\":221}"), std::string::npos);
    EXPECT_EQ(bmtest::readText("trace.jsonl").back(), '\n');
}

TEST(TraceWriterTest, ReportsAFileThatCannotBeWritten) {
    host::TraceWriter trace;
    std::string error;
    EXPECT_FALSE(trace.open("/nonexistent-dir/trace.jsonl", &error));
    EXPECT_NE(error.find("/nonexistent-dir/trace.jsonl"), std::string::npos);
    // A full disk (a file size limit here): the error names the user's path, and the trace is
    // never put in place.
    TempDir dir;
    dir.write("trace.jsonl", std::string("earlier"));
    host::TraceWriter full;
    ASSERT_TRUE(full.open("trace.jsonl", &error)) << error;
    {
        bmtest::FileSizeLimit limit(0);
        const std::string name(100000, 'x');
        platform::ShowEvent e;
        e.name = name;
        full.event(e);
        EXPECT_FALSE(full.close(&error));
    }
    EXPECT_EQ(error, "trace.jsonl: File too large");
    EXPECT_FALSE(full.putInPlace(&error));
    EXPECT_EQ(bmtest::readText("trace.jsonl"), "earlier");
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

class AudioFileTest : public ShowTest {};

// A run that ends before the music's first sample: the file holds the silence from its start
// up to the end all the same (the music comes after 2.3 s in the forged module).
TEST_F(AudioFileTest, ARunThatEndsBeforeTheMusicHoldsItsSilence) {
    const struct {
        uint64_t startNs;
        uint64_t endNs;  // UINT64_MAX: no --end, the run ends (an interrupt) at `stopNs`
        uint64_t stopNs;
        uint64_t frames;
    } cases[] = {
        {0, 2'000'000'000, 2'000'000'000, 96000},
        {0, 500'000'000, 500'000'000, 24000},
        {1'000'000'000, 2'300'000'000, 2'300'000'000, 62400},
        {0, UINT64_MAX, 1'000'000'000, 48000},
        {0, 1, 1, 0},  // less than a frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.startNs) + " .. " + std::to_string(c.stopNs));
        useProfile("486");
        host::AudioFileWriter wav;
        std::string error;
        ASSERT_TRUE(wav.open("a.wav", &error)) << error;
        platform::machine().advanceTo(c.startNs);
        wav.startAt(c.startNs);
        if (c.endNs != UINT64_MAX)
            wav.stopAt(c.endNs);
        platform::machine().advanceTo(c.stopNs);
        ASSERT_TRUE(wav.close(&error)) << error;
        ASSERT_TRUE(wav.putInPlace(&error)) << error;
        const std::vector<uint8_t> bytes = bmtest::readFile("a.wav");
        ASSERT_EQ(bytes.size(), host::kWavHeaderBytes + c.frames * 4);
        uint8_t header[host::kWavHeaderBytes];
        host::wavHeader(header, uint32_t(c.frames * 4));
        EXPECT_EQ(0, std::memcmp(bytes.data(), header, sizeof header));
        EXPECT_TRUE(std::all_of(bytes.begin() + host::kWavHeaderBytes, bytes.end(),
                                [](uint8_t b) { return b == 0; }));
    }
    // Once the music has begun, the file is what it handed out: silence up to it, then it.
    useProfile("486");
    host::AudioFileWriter wav;
    std::string error;
    ASSERT_TRUE(wav.open("a.wav", &error)) << error;
    wav.startAt(0);
    wav.stopAt(2'000'000'000);
    const std::vector<float> music(2 * 480, 0.5f);
    platform::machine().advanceTo(1'000'000'000);
    wav.audio(1'000'000'000, music.data(), 480);
    platform::machine().advanceTo(1'010'000'000);
    ASSERT_TRUE(wav.close(&error)) << error;
    ASSERT_TRUE(wav.putInPlace(&error)) << error;
    EXPECT_EQ(wav.framesWritten(), 48000u + 480u);
}

TEST(AudioTimelineTest, ChunksFollowEachOtherAndPausesBecomeSilence) {
    host::AudioTimeline timeline;
    // 480 frames (10 ms) from 0.99 s: the music starts there.
    EXPECT_EQ(timeline.place(990'000'000, 480), 0u);
    EXPECT_EQ(timeline.startNs(), 990'000'000u);
    // A chunk starting a little late (its time is rounded to the nanosecond) follows without a
    // gap.
    EXPECT_EQ(timeline.place(1'000'400'000, 480), 0u);
    EXPECT_EQ(timeline.frames(), 960u);
    // A second of nothing, then 480 frames from 2.02 s: silence from 1.01 s up to 2.02 s.
    EXPECT_EQ(timeline.place(2'020'000'000, 480), 48000u + 480u);
    EXPECT_EQ(timeline.timeOfFrame(timeline.frames()), 2'030'000'000u);
    // Blocks that follow each other, with their start times rounded down, add no silence.
    EXPECT_EQ(timeline.place(2'030'000'000, 1024), 0u);
    EXPECT_EQ(timeline.place(2'030'000'000 + 1024ull * 1'000'000'000 / 48000, 1024), 0u);
    EXPECT_EQ(timeline.frames(), 48000u + 480u + 1440u + 2048u);
}

TEST(AudioTimelineTest, FromProgramStartTheMusicBeginsAfterSilence) {
    host::AudioTimeline timeline(true);
    EXPECT_EQ(timeline.place(490'000'000, 480), 24000u - 480u);
    EXPECT_EQ(timeline.startNs(), 0u);
    EXPECT_EQ(timeline.place(500'000'000, 480), 0u);
    EXPECT_EQ(timeline.frames(), 24480u);
}

}  // namespace
