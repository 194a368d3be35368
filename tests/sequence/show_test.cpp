// The demo frame's start-up and its failures.
#include "show/show.h"

#include <gtest/gtest.h>

#include <cstring>

#include "assets/font.h"
#include "music/music.h"
#include "platform/dos.h"
#include "platform/vga.h"
#include "support/show_fixture.h"
#include "video/video.h"

namespace {

class FrameTest : public bmtest::ShowTest {};

TEST_F(FrameTest, MainAssetsWithoutThePaletteFileLeaveTheMainPaletteBlack) {
    // MainPalette is a global, so it is zeroed first: values left from an earlier load would
    // otherwise fail the check below, which expects a missing bm1.pal to leave it untouched.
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
    // A file opened during the load and not closed again would show up here as a count above 0.
    EXPECT_EQ(platform::dosOpenHandleCount(), 0);
}

TEST_F(FrameTest, MainAssetsReadTheMainPalette) {
    dir.copyForged("bm1.pal");
    loadMainAssets();
    std::vector<uint8_t> file = bmtest::readFile("bm1.pal");
    // Asserted before the comparison, so that memcmp cannot read past the end of a short file.
    ASSERT_EQ(file.size(), kPaletteBytes);
    EXPECT_EQ(std::memcmp(MainPalette, file.data(), kPaletteBytes), 0);
}

TEST_F(FrameTest, AWorkBufferThatCannotBeTakenEndsTheProgramWithAMessage) {
    // With every data file in place, a missing file cannot be what ends the run.
    dir.copyAllForged();
    platform::scriptKeys("25");
    // The player's memory is the first block the program takes; the work buffer the second.
    platform::limitAllocations(1);
    int status = runProgram();
    EXPECT_EQ(status, 1);
    EXPECT_NE(console.find("Not enough memory for the work buffer."), std::string::npos) << console;
    EXPECT_EQ(platform::vga().mode, platform::kModeText);
    // The player got its block before the failure, so this exit path must also leave it silent.
    EXPECT_FALSE(platform::playerIsPlaying());
}

TEST_F(FrameTest, AnInvalidSetUpKeyEndsTheProgramBeforeTheShow) {
    dir.copyAllForged();
    platform::scriptKeys("9");
    EXPECT_EQ(runProgram(), 1);
    EXPECT_EQ(platform::vga().mode, platform::kModeText);
    EXPECT_NE(console.find("Invalid entry !"), std::string::npos);
    // The exit event has to be the last trace line, with the same status 1 that runProgram
    // returned.
    EXPECT_NE(recorder.traceLines().back().find("\"event\":\"exit\",\"status\":1"),
              std::string::npos);
}

}  // namespace
