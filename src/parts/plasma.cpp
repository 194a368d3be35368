/*
 * Flashes three words on music cues, then writes a plasma straight into video memory until the
 * closing cue or a give-up. Each value averages four cosine lookups whose phases move at three
 * rates: columnStep along a line, rowStep between lines and frameStep between frames.
 * computePlasmaRow and drawPlasmaFrame share plasmaPhase, and each steps it from a copy saved on
 * entry. These globals keep their values when the part ends; resetPlasma puts the phases and steps
 * back.
 */
#include "parts/plasma.h"

#include <cmath>
#include <numbers>

#include "assets/pcx.h"
#include "music/music.h"
#include "parts/caption_screen.h"
#include "parts/parts.h"
#include "parts/show_data.h"
#include "platform/pc.h"
#include "video/video.h"

const char* const PlasmaPaletteFile = "hplas1.pal";

namespace {

constexpr const char* kWordHigh = " HIGH";
constexpr const char* kWordColor = " COLOR";
constexpr const char* kWordPlasma = "PLASZMA";
constexpr int kWordX = 120;
constexpr int kWordY = 82;

constexpr int kCueHigh = 23;
constexpr int kCueColor = 24;
constexpr int kCuePlasma = 25;
constexpr int kCueEnd = 27;

constexpr int kFirstRow = 40;
constexpr int kLines = 60;
constexpr int kEvenRowOffset = 218;
constexpr int kOddRowOffset = 216;
constexpr int kJoltFrames = 2;

constexpr uint8_t kStartColumnStep[kPlasmaPhases] = {1, 2, 3, 3};
constexpr uint8_t kStartRowStep[kPlasmaPhases] = {5, 3, 7, 4};
constexpr uint8_t kStartFrameStep[kPlasmaPhases] = {3, 4, 3, 1};

// 486 cycles per value: four table reads, three additions, a shift and four pixel stores.
constexpr uint64_t kCyclesPerValue = 12;
constexpr size_t kFrameVideoBytes = size_t(kLines) * 2 * kScreenWidth;

std::array<uint16_t, 256> makePlasmaTable() {
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[size_t(i)] =
            uint16_t(std::lround(255.0 + 255.0 * std::cos(2.0 * std::numbers::pi * i / 256.0)));
    }
    return table;
}

// Speeds up phase 0 alone for four frames: from rowStep 5 and frameStep 3 they use 6 and 4, 7 and
// 5, 6 and 4, then 5 and 3. The two loops must balance, or every jolt would change the speed for
// good.
void jolt() {
    for (int i = 0; i < kJoltFrames; ++i) {
        ++rowStep[0];
        ++frameStep[0];
        drawPlasmaFrame();
    }
    for (int i = 0; i < kJoltFrames; ++i) {
        --rowStep[0];
        --frameStep[0];
        drawPlasmaFrame();
    }
}

// The word is drawn at once and flashed in on its cue, in the colours the DAC has then.
void showWord(const Caption& word, int cue) {
    drawCaptionScreen({&word, 1});
    waitForSync(cue);
    flashPicture(WorkBuffer);
}

}  // namespace

const Caption PlasmaCaptions[3] = {
    {kWordHigh, kWordX, kWordY}, {kWordColor, kWordX, kWordY}, {kWordPlasma, kWordX, kWordY}};

const std::array<uint16_t, 256> PlasmaTable = makePlasmaTable();
uint8_t plasmaPhase[kPlasmaPhases] = {0, 0, 0, 0};
uint8_t columnStep[kPlasmaPhases] = {1, 2, 3, 3};
uint8_t rowStep[kPlasmaPhases] = {5, 3, 7, 4};
uint8_t frameStep[kPlasmaPhases] = {3, 4, 3, 1};
uint16_t PlasmaRow[kPlasmaRowValues];

void resetPlasma() {
    for (int p = 0; p < kPlasmaPhases; ++p) {
        plasmaPhase[p] = 0;
        columnStep[p] = kStartColumnStep[p];
        rowStep[p] = kStartRowStep[p];
        frameStep[p] = kStartFrameStep[p];
    }
}

void computePlasmaRow() {
    uint8_t start[kPlasmaPhases];
    for (int p = 0; p < kPlasmaPhases; ++p)
        start[p] = plasmaPhase[p];
    for (int i = 0; i < kPlasmaRowValues; ++i) {
        // Four table values of at most 510 sum to at most 2040, so the average stays within
        // 0..510.
        PlasmaRow[i] = uint16_t((PlasmaTable[plasmaPhase[0]] + PlasmaTable[plasmaPhase[1]] +
                                 PlasmaTable[plasmaPhase[2]] + PlasmaTable[plasmaPhase[3]]) >>
                                2);
        // The cast wraps at 256, one full period of the table, so no bounds test is needed: 254 +
        // 3 becomes 1.
        for (int p = 0; p < kPlasmaPhases; ++p)
            plasmaPhase[p] = uint8_t(plasmaPhase[p] + columnStep[p]);
    }
    // Stepping from the saved start discards the movement along the line, leaving rowStep alone to
    // set the shift between lines.
    for (int p = 0; p < kPlasmaPhases; ++p)
        plasmaPhase[p] = uint8_t(start[p] + rowStep[p]);
}

void drawPlasmaFrame() {
    waitRetrace();
    uint8_t start[kPlasmaPhases];
    for (int p = 0; p < kPlasmaPhases; ++p)
        start[p] = plasmaPhase[p];
    for (int n = 0; n < kLines; ++n) {
        computePlasmaRow();
        uint8_t* even = VgaScreen + (kFirstRow + 2 * n) * kScreenWidth;
        uint8_t* odd = even + kScreenWidth;
        for (int i = 0; i < kPlasmaRowValues; ++i) {
            // Only the low byte counts as a colour, so averages of 256..510 wrap to 0..254.
            const int a = PlasmaRow[i] & 0xFF;
            // Two opposite colour ramps alternate pixel by pixel, and the odd row swaps their
            // order, giving a 2x2 weave. With a = 0 and i = 0 the even row gets 38 and 218, the
            // odd row 216 and 40.
            even[2 * i] = uint8_t(a - (kEvenRowOffset + 2 * i));
            even[2 * i + 1] = uint8_t(a + kEvenRowOffset + 2 * i);
            odd[2 * i] = uint8_t(a + kOddRowOffset + 2 * i);
            odd[2 * i + 1] = uint8_t(a - (kOddRowOffset + 2 * i));
        }
    }
    for (int p = 0; p < kPlasmaPhases; ++p)
        plasmaPhase[p] = uint8_t(start[p] + frameStep[p]);
    platform::spendCycles(kCyclesPerValue * kLines * kPlasmaRowValues);
    platform::spendVideoBytes(kFrameVideoBytes);
}

void plasmaPart() {
    // A missing or short palette file leaves the rest of this palette at colour 0.
    uint8_t palette[kPaletteBytes] = {};
    readPaletteFile(PlasmaPaletteFile, palette);

    // The main palette goes up before the first word's cue.
    drawCaptionScreen({&PlasmaCaptions[0], 1});
    setMainPalette();
    waitForSync(kCueHigh);
    flashPicture(WorkBuffer);
    showWord(PlasmaCaptions[1], kCueColor);
    showWord(PlasmaCaptions[2], kCuePlasma);
    setPalette(palette);

    // The loop ends on the cue 27; a song that never gives it ends the loop once it has played
    // through once more, as a cue wait would give up.
    const CueGiveUp giveUp;
    for (;;) {
        const int sync = readSync();
        if (sync != lastSync) {
            lastSync = sync;
            jolt();
        }
        drawPlasmaFrame();
        // Tested after drawing, so the closing value still gets its frame, and its jolt if it has
        // just arrived.
        if (sync == kCueEnd)
            break;
        if (giveUp.passed())
            break;
    }

    fillBuffer(WorkBuffer, 0);
    flashPicture(WorkBuffer);
}
