// The main sequence's start-up and its failures, and a show cut short and replayed.
#include "show/show.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "assets/font.h"
#include "host/capture/frame_digest.h"
#include "host/capture/frame_runs.h"
#include "music/music.h"
#include "platform/computer.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/machine.h"
#include "platform/player/player_host.h"
#include "platform/vga.h"
#include "support/show_fixture.h"
#include "video/video.h"

namespace {

class MainSequenceTest : public bmtest::ShowTest {};

// Ends the show at the first frame `afterNs` into the part `part`, as the host does for a seek,
// keeping the frame digest and the trace up to there and the heap blocks held at the part's
// begin and at the cut.
class CutShort : public platform::Sink {
  public:
    CutShort(const char* part, uint64_t afterNs)
        : part_(part),
          afterNs_(afterNs),
          recorder_([this](const host::FrameRun& run) { digest += host::frameDigestLine(run); },
                    false) {}
    void frame(const platform::Frame& frame) override {
        recorder_.frame(frame);
        if (frame.timeNs >= cutNs_) {
            blocksAtCut = platform::dosHeapBlockCount();
            recorder_.finish();
            throw platform::ProgramExit{0, true};
        }
    }
    void event(const platform::ShowEvent& event) override {
        recorder_.event(event);
        if (event.kind == platform::ShowEvent::Kind::Part && event.begin && event.name == part_) {
            blocksAtPartBegin = platform::dosHeapBlockCount();
            cutNs_ = event.t + afterNs_;
        }
    }
    const std::vector<std::string>& trace() const { return recorder_.traceLines(); }

    std::string digest;
    size_t blocksAtPartBegin = 0, blocksAtCut = 0;

  private:
    std::string part_;
    uint64_t afterNs_;
    uint64_t cutNs_ = UINT64_MAX;
    host::FrameRecorder recorder_;
};

// The keyboard of the first run.
std::string typedKeys;
size_t typedAt = 0;
int readTypedKey() {
    return typedAt < typedKeys.size() ? static_cast<unsigned char>(typedKeys[typedAt++]) : -1;
}

TEST_F(MainSequenceTest, MainAssetsWithoutThePaletteFileLeaveTheMainPaletteBlack) {
    std::memset(MainPalette, 0, sizeof MainPalette);
    dir.copyForged("BM1.FNT");
    loadMainAssets();
    for (uint8_t v : MainPalette)
        ASSERT_EQ(v, 0);
    EXPECT_EQ(VgaScreen, platform::vga().memory);
    ASSERT_NE(WorkBuffer, nullptr);
    ASSERT_NE(MainFont, nullptr);
    EXPECT_GT(MainFont->glyphs[uint8_t('A')].width, 0);
    EXPECT_EQ(textTarget, VgaScreen);  // creating the font points the text target at the screen
    EXPECT_EQ(platform::dosOpenHandleCount(), 0);
}

TEST_F(MainSequenceTest, MainAssetsReadTheMainPalette) {
    dir.copyForged("bm1.pal");
    loadMainAssets();
    std::vector<uint8_t> file = bmtest::readFile("bm1.pal");
    ASSERT_EQ(file.size(), kPaletteBytes);
    EXPECT_EQ(std::memcmp(MainPalette, file.data(), kPaletteBytes), 0);
}

TEST_F(MainSequenceTest, AWorkBufferThatCannotBeTakenEndsTheProgramWithAMessage) {
    dir.copyAllForged();
    platform::scriptKeys("25");
    // The player's memory is the first block the program takes; the work buffer the second.
    platform::limitAllocations(1);
    int status = runProgram();
    EXPECT_EQ(status, 1);
    EXPECT_NE(console.find("Not enough memory for the work buffer."), std::string::npos) << console;
    EXPECT_EQ(platform::vga().mode, platform::kModeText);
    EXPECT_FALSE(platform::playerIsPlaying());
}

// A seek: the show cut short in the middle of the N part, the PC reset, and the show replayed to
// the same moment with the keys the first run read. The set-up is typed as port 230h and IRQ 4,
// an IRQ the card cannot use, so that a replay that answered otherwise would play with sound.
TEST_F(MainSequenceTest, AShowCutShortGivesEveryBlockBackAndItsReplayReadsTheSameKeys) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    dir.copyAllForged();
    constexpr uint64_t kIntoThePart = 4'000'000'000;  // the door and the zoom are on screen
    typedKeys = "34";
    typedAt = 0;
    platform::setKeyReader(readTypedKey);
    CutShort first("nPart", kIntoThePart);
    platform::machine().setSink(&first);
    EXPECT_EQ(runProgram(), 0);
    platform::setKeyReader(nullptr);
    const std::string keys = platform::dosKeysRead();
    EXPECT_EQ(keys, "34");
    EXPECT_EQ(PlayerErrorCode, platform::kPlayerErrorDevice);
    // Held at the cut: the N part's picture and its two pieces (each a record and its pixels),
    // beside the show's own blocks.
    EXPECT_EQ(first.blocksAtCut, first.blocksAtPartBegin + 5);
    const std::string firstConsole = console;

    platform::pc().reset(platform::machine().profile());
    EXPECT_EQ(platform::dosHeapBlockCount(), 0u);
    EXPECT_EQ(platform::dosKeysRead(), "");

    console.clear();
    platform::scriptKeys(keys);
    CutShort replay("nPart", kIntoThePart);
    platform::machine().setSink(&replay);
    EXPECT_EQ(runProgram(), 0);
    EXPECT_EQ(PlayerErrorCode, platform::kPlayerErrorDevice);
    EXPECT_EQ(console, firstConsole);
    EXPECT_EQ(replay.blocksAtCut, first.blocksAtCut);
    EXPECT_FALSE(first.digest.empty());
    EXPECT_EQ(replay.digest, first.digest);
    EXPECT_EQ(replay.trace(), first.trace());
}

TEST_F(MainSequenceTest, AnInvalidSetUpKeyEndsTheProgramBeforeTheShow) {
    dir.copyAllForged();
    platform::scriptKeys("9");
    EXPECT_EQ(runProgram(), 1);
    EXPECT_EQ(platform::vga().mode, platform::kModeText);
    EXPECT_NE(console.find("Invalid entry !"), std::string::npos);
    EXPECT_NE(recorder.traceLines().back().find("\"event\":\"exit\",\"status\":1"),
              std::string::npos);
}

}  // namespace
