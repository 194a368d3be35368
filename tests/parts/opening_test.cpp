// The opening of the show: the clock animation, the warp, sormi and logo, and the picture flash
// sequence, run on scripted sync timelines with pictures made by code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "music/music.h"
#include "parts/parts.h"
#include "parts/parts_support.h"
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

class OpeningTest : public partstest::PartTest {
  protected:
    uint64_t now() const { return platform::machine().now(); }
};

// The value of a plain screen, or -1 when the screen is not of one colour.
int plainColour(const FrameRun& run) {
    return partstest::screenIsPlain(run, run.vram[0]) ? run.vram[0] : -1;
}

// ---- Clock ----

TEST_F(OpeningTest, ClockShowsThePictureAfterTheSyncValueUntil27) {
    const Palette lastPalette = partstest::distinctPalette(28);
    for (int k = 1; k <= 28; ++k) {
        if (k == 3)
            continue;  // a picture that cannot be read shows its cleared buffer
        dir.write("clok" + std::to_string(k) + ".dat",
                  partstest::plainPicture(uint8_t(k), partstest::distinctPalette(k)));
    }
    prepare();
    // Values that go back (12 to 5), one that names no picture (30), then the end.
    loadScript({{ms(50), 1},
                {ms(100), 2},
                {ms(150), 12},
                {ms(200), 5},
                {ms(250), 30},
                {ms(300), 27},
                {ms(350), 3}},
               ms(5000));
    const size_t blocks = platform::dosHeapBlockCount();
    clockPart();
    EXPECT_EQ(platform::dosHeapBlockCount(), blocks);  // the 28 pictures given back
    const uint64_t end = now();
    partstest::showNextFrame();
    EXPECT_TRUE(platform::playerIsPlaying());

    const std::vector<FrameRun>& runs = frames();
    std::vector<int> shown;
    for (const FrameRun& run : runs) {
        const int colour = plainColour(run);
        if (shown.empty() || shown.back() != colour)
            shown.push_back(colour);
    }
    // Black after the mode switch, then pictures 1, 2, 3 (empty), 13, 6 (kept while 30), 28.
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 0, 13, 6, 28}));

    uint64_t start = 0;
    for (const FrameRun& run : runs) {
        if (plainColour(run) == 1) {
            start = run.timeNs;
            break;
        }
    }
    ASSERT_NE(start, 0u);
    EXPECT_EQ(plainColour(partstest::runAt(runs, start + ms(280))), 6);
    // The pass that reads 27 shows the last picture and the part returns at once.
    EXPECT_GE(end, start + ms(300) - ms(15));
    EXPECT_LE(end, start + ms(301));
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(platform::vga().dac[i], lastPalette[size_t(i)]) << i;
    EXPECT_EQ(std::memcmp(PicturePalette, lastPalette.data(), 768), 0);
    EXPECT_EQ(platform::dosOpenHandleCount(), 0);
}

TEST_F(OpeningTest, ClockEndsWhenTheSongPlayedThroughWithout27) {
    prepare();
    loadScript({{ms(50), 1}, {ms(100), 2}}, ms(500));
    const uint64_t before = now();
    clockPart();
    // The song starts inside the part, after the (here failing) loads of the 28 pictures.
    EXPECT_GE(now(), before + ms(500));
    EXPECT_LE(now(), before + ms(510));
    EXPECT_TRUE(platform::playerIsPlaying());
}

// ---- Warp ----

// The loaded palette after r rotations of entries 1..255.
Palette rotated(const Palette& loaded, int r) {
    Palette out = loaded;
    for (int k = 1; k < 256; ++k) {
        const int from = 1 + (((k - 1 - r) % 255) + 255) % 255;
        std::memcpy(&out[size_t(k) * 3], &loaded[size_t(from) * 3], 3);
    }
    return out;
}

TEST_F(OpeningTest, WarpRotatesEntries1To255OnceEveryThreeFramesNinetyTimes) {
    const Palette loaded = partstest::distinctPalette(7);
    std::vector<uint8_t> pixels(64000);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i % 320 + i / 320);
    dir.write("warp.dat", partstest::pictureOf(pixels, loaded));
    prepare();
    std::memcpy(PicturePalette, partstest::distinctPalette(3).data(), 768);
    // The sync value goes on changing during the warp; only the first 1 matters.
    startScript({{ms(100), 1}, {ms(600), 2}, {ms(1500), 1}}, ms(20000));
    const uint64_t start = now();
    warpPart();

    const std::vector<FrameRun>& runs = frames();
    std::vector<const FrameRun*> warp;
    for (const FrameRun& run : runs) {
        if (std::memcmp(run.vram.data(), pixels.data(), pixels.size()) == 0)
            warp.push_back(&run);
    }
    ASSERT_FALSE(warp.empty());
    EXPECT_GE(warp.front()->timeNs, start + ms(100));
    // The picture comes up in its own colours, which are seen only when a display start falls
    // before the first upload.
    const Palette unrotated = rotated(loaded, 0);
    if (std::memcmp(warp.front()->dac.data(), unrotated.data(), 768) == 0) {
        warp.erase(warp.begin());
    }
    ASSERT_EQ(warp.size(), 90u);
    for (int r = 1; r <= 90; ++r) {
        const FrameRun& run = *warp[size_t(r - 1)];
        const Palette expected = rotated(loaded, r);
        EXPECT_EQ(std::memcmp(run.dac.data(), expected.data(), 768), 0) << r;
        if (r <= 89) {
            EXPECT_EQ(run.count, 3u) << r;
        }
        if (r > 1) {
            EXPECT_EQ(run.number, warp[size_t(r - 2)]->number + warp[size_t(r - 2)]->count) << r;
        }
    }
    // The last upload is followed by two more retrace waits: the part returns as the third
    // retrace after it begins, 270 waits after the first upload.
    EXPECT_EQ(warp.back()->count, 2u);
    EXPECT_TRUE(platform::inRetrace(now()));
    EXPECT_EQ(platform::frameNumberAt(now()), uint64_t(warp.back()->number) + 1);

    EXPECT_EQ(std::memcmp(PicturePalette + 91 * 3, loaded.data() + 1 * 3, 3), 0);
    EXPECT_EQ(std::memcmp(PicturePalette + 90 * 3, loaded.data() + 255 * 3, 3), 0);
    EXPECT_EQ(std::memcmp(PicturePalette + 1 * 3, loaded.data() + 166 * 3, 3), 0);
    EXPECT_EQ(std::memcmp(PicturePalette, loaded.data(), 3), 0);
    EXPECT_EQ(std::memcmp(WorkBuffer, pixels.data(), pixels.size()), 0);
}

// ---- Sormi and logo ----

class LogoTest : public OpeningTest {
  protected:
    void SetUp() override {
        OpeningTest::SetUp();
        dir.write("BM1.FNT", partstest::solidFont());
        dir.write("blogo.dat", partstest::plainPicture(kLogo, logoPalette));
        prepare("BM1.FNT");
        std::memset(VgaScreen, kWarp, 64000);  // the warp picture is on the screen
        std::memcpy(PicturePalette, warpPalette.data(), 768);
        setPalette(PicturePalette);
        partstest::useMainPalette(5);
    }
    static constexpr uint8_t kWarp = 99, kSormi = 10, kLogo = 20;
    const Palette warpPalette = partstest::distinctPalette(1);
    const Palette sormiPalette = partstest::distinctPalette(2);
    const Palette logoPalette = partstest::distinctPalette(4);
    const Palette mainPalette = partstest::distinctPalette(5);
};

TEST_F(LogoTest, FlashesSormiTheTextAndTheLogoOnCues220To223) {
    dir.write("sormi.dat", partstest::plainPicture(kSormi, sormiPalette));
    startScript({{ms(200), 220}, {ms(600), 221}, {ms(1000), 222}, {ms(1400), 223}}, ms(5000));
    const uint64_t start = now();
    logoPart();
    const uint64_t end = now();
    const std::vector<FrameRun>& runs = frames();

    // Before 220: the warp picture, already in sormi's colours.
    const FrameRun& before = partstest::runAt(runs, start + ms(150));
    EXPECT_TRUE(partstest::screenIsPlain(before, kWarp));
    EXPECT_TRUE(partstest::dacEntriesEqual(before, sormiPalette, 0, 255));

    // Each screen comes in white: colour 0 at 63 in the first frame after its cue.
    const FrameRun& sormiFlash = partstest::runAt(runs, start + ms(200) + ms(30));
    EXPECT_TRUE(partstest::screenIsPlain(sormiFlash, kSormi));
    EXPECT_EQ(sormiFlash.dac[0], 63);

    const FrameRun& sormi = partstest::runAt(runs, start + ms(580));
    EXPECT_TRUE(partstest::screenIsPlain(sormi, kSormi));
    EXPECT_TRUE(partstest::dacEntriesEqual(sormi, sormiPalette, 1, 255));
    EXPECT_EQ(sormi.dac[0], 3);

    const FrameRun& text = partstest::runAt(runs, start + ms(980));
    EXPECT_TRUE(partstest::dacEntriesEqual(text, mainPalette, 1, 255));
    EXPECT_EQ(text.dac[0], 3);
    // "INVENTED BY": the glyphs from (100, 90) on, colour 0 around them; the blank is colour 0.
    EXPECT_EQ(partstest::pixel(text, 100, 90), partstest::kGlyphColour);
    EXPECT_EQ(partstest::pixel(text, partstest::glyphX(100, 10) + 5, 97), partstest::kGlyphColour);
    EXPECT_EQ(partstest::pixel(text, partstest::glyphX(100, 8) + 2, 92), 0);  // the blank
    EXPECT_EQ(partstest::pixel(text, 99, 90), 0);
    EXPECT_EQ(partstest::pixel(text, 100, 98), 0);
    EXPECT_EQ(partstest::pixel(text, partstest::glyphX(100, 11), 90), 0);

    const FrameRun& logo = partstest::runAt(runs, start + ms(1380));
    EXPECT_TRUE(partstest::screenIsPlain(logo, kLogo));
    EXPECT_TRUE(partstest::dacEntriesEqual(logo, logoPalette, 1, 255));
    EXPECT_EQ(std::memcmp(PicturePalette, logoPalette.data(), 768), 0);

    EXPECT_GE(end, start + ms(1400));
    EXPECT_LE(end, start + ms(1401));
}

TEST_F(LogoTest, ASormiPictureWithoutPaletteShowsTheWarpColoursWithEntry255Black) {
    std::vector<uint8_t> file = partstest::plainPicture(kSormi, sormiPalette);
    file.resize(file.size() - 769);
    dir.write("sormi.dat", file);
    startScript({{ms(200), 220}, {ms(400), 221}, {ms(600), 222}, {ms(800), 223}}, ms(5000));
    const uint64_t start = now();
    logoPart();
    const FrameRun& before = partstest::runAt(frames(), start + ms(150));
    EXPECT_TRUE(partstest::dacEntriesEqual(before, warpPalette, 0, 254));
    EXPECT_EQ(before.dac[255 * 3] | before.dac[255 * 3 + 1] | before.dac[255 * 3 + 2], 0);
}

// ---- Picture flash sequence ----

TEST_F(OpeningTest, FlashesTheFourPicturesAndTheBlankTwiceInTheLogoColours) {
    const char* files[] = {"OUR_O.DAT", "OUR_G.DAT", "OUR_I.DAT", "OUR_D.DAT"};
    const uint8_t colours[] = {31, 32, 33, 34};
    for (int k = 0; k < 4; ++k) {
        dir.write(files[k],
                  partstest::plainPicture(colours[k], partstest::distinctPalette(10 + k)));
    }
    prepare();
    const Palette logoPalette = partstest::distinctPalette(4);
    setPalette(logoPalette.data());
    // The first round ends on 2; the second waits for a new 1 at 3000 ms.
    const std::vector<SyncPoint> script = {
        {ms(100), 1},  {ms(500), 2},  {ms(900), 3},  {ms(1300), 2}, {ms(1700), 3}, {ms(2100), 2},
        {ms(3000), 1}, {ms(3400), 2}, {ms(3800), 3}, {ms(4200), 2}, {ms(4600), 3}, {ms(5000), 2}};
    startScript(script, ms(8000));
    const uint64_t start = now();
    const size_t blocks = platform::dosHeapBlockCount();
    loadPictureSet();
    EXPECT_EQ(platform::dosHeapBlockCount(), blocks + 5);
    flashPictureSet();
    flashPictureSet();
    freePictureSet();
    EXPECT_EQ(platform::dosHeapBlockCount(), blocks);  // none of the five buffers remains
    partstest::showNextFrame();

    // A flash begins where colour 0 turns white.
    struct Flash {
        uint64_t time;
        int colour;
    };
    std::vector<Flash> flashes;
    uint8_t previousZero = 0;
    for (const FrameRun& run : frames()) {
        if (run.timeNs < start) {
            continue;
        }
        if (run.dac[0] == 63 && previousZero != 63)
            flashes.push_back({run.timeNs, plainColour(run)});
        previousZero = run.dac[0];
        EXPECT_TRUE(partstest::dacEntriesEqual(run, logoPalette, 1, 255));
    }
    const int expected[] = {31, 32, 33, 31, 34, 0};
    ASSERT_EQ(flashes.size(), 12u);
    for (size_t i = 0; i < flashes.size(); ++i) {
        EXPECT_EQ(flashes[i].colour, expected[i % 6]) << i;
        EXPECT_GE(flashes[i].time, start + script[i].timeNs) << i;
        EXPECT_LE(flashes[i].time, start + script[i].timeNs + ms(30)) << i;
    }
    EXPECT_TRUE(partstest::screenIsPlain(frames().back(), 0));
}

// ---- Allocation failures ----

struct AllocationCase {
    const char* name;
    long allowed;
    void (*run)();
    const char* message;
};

TEST_F(OpeningTest, ARefusedPictureBufferEndsTheProgramWithAMessage) {
    const AllocationCase cases[] = {
        {"clock, sixth picture", 5, clockPart, "Not enough memory for a clock picture"},
        {"flash set, first picture", 0, loadPictureSet, "Not enough memory for a flash picture"},
        {"flash set, blank picture", 4, loadPictureSet, "Not enough memory for a flash picture"},
    };
    for (const AllocationCase& c : cases) {
        SCOPED_TRACE(c.name);
        useProfile("fast");
        prepare();
        console.clear();
        EXPECT_EQ(partstest::exitStatusWithAllocations(c.allowed, c.run), 1);
        EXPECT_EQ(platform::vga().mode, platform::kModeText);
        EXPECT_NE(console.find(c.message), std::string::npos) << console;
    }
}

}  // namespace
