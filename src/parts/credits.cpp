#include "parts/credits.h"

#include "assets/font.h"
#include "assets/pcx.h"
#include "parts/parts.h"
#include "parts/show_data.h"
#include "video/video.h"

const char* const CreditsFontFile = "BMF.FNT";
const char* const CreditsPaletteFile = "bmf.pal";

namespace {

constexpr int kLinesDrawn = kCreditLinesDrawn;
constexpr int kStepsPerLine = kCreditRowsPerLine;
constexpr int kLineX = kCreditLineX;
constexpr int kLineY = 200;
constexpr size_t kRowBytes = kScreenWidth;
// Rows 200..231: the slot a new line is drawn in and the spare rows below it.
constexpr size_t kHiddenRowsStart = kFrameBytes;
constexpr size_t kHiddenRowsBytes = kWorkBufferBytes - kFrameBytes;
// Rows 200..223, cleared before each line is drawn.
constexpr size_t kSlotBytes = kStepsPerLine * kRowBytes;
// Rows 1..231 move up by one row.
constexpr size_t kScrollBytes = kWorkBufferBytes - kRowBytes;

}  // namespace

const char* const CreditLines[kCreditLineCount] = {
    "YO! GUYSZ OUT THERE ...",  // 0
    " --- BLORAN MOTT ---",
    "     WISHES YOU A",
    "    HAPPY NEW YEAR",
    "",
    "THIS DEMO WAS MADE",  // 5
    "USING BLORAN MOTTS",
    "ZORUVUVEV V6.66",
    "",
    "",
    "BUT NOW FOR SOMETHING",  // 10
    "COMPLETELY DIFFERENT",
    "",
    "    THE CREDITS ",
    "",
    "     I-POETRY BY",  // 15
    "",
    "      PI!XNOR",
    "    BYTE MARSHALL",
    "",
    "",  // 20
    "      MUSIC BY",
    "",
    "      PI!XNOR",
    "    BYTE MARSHALL",
    "",  // 25
    " EVERYTHING WAS CODED",
    "   ON 26.12.1994 !",
    "     ARTWORK BY",
    "",
    "       DR.FLOXY",  // 30
    "",
    "",
    "    BLORANNESS :",
    " ALL BM - MEMBERZ",
    "",  // 35
    "",
    "",
    "",
    "",
    "",  // 40
    "",
    "",
    "",
    "",
    "",  // 45
    "FUCK YOU !!",
    "",
    "",
    "",
    "",  // 50
    "",
    "",
    "",
    "",
    "",  // 55
    "",
    "",
    "",
    "",
    "",  // 60
    "",
};

BitmapFont* CreditsFont = nullptr;

void creditsPart() {
    int lineCounter = 0;
    CreditsFont = createFont();
    loadFont(CreditsFont, CreditsFontFile);
    // A missing or short palette file leaves the rest of PicturePalette as it was.
    readPaletteFile(CreditsPaletteFile, PicturePalette);
    setPalette(PicturePalette);
    fillBuffer(WorkBuffer, 0);
    // The rows below the screen are cleared too, so that nothing an earlier part left there
    // scrolls into view with the first block.
    fillMemory(WorkBuffer + kHiddenRowsStart, 0, kHiddenRowsBytes);
    setTextTarget(WorkBuffer);

    for (;;) {
        for (int step = 0; step < kStepsPerLine; ++step) {
            moveMemory(WorkBuffer, WorkBuffer + kRowBytes, kScrollBytes);
            waitRetrace();
            showPicture(WorkBuffer);
        }
        fillMemory(WorkBuffer + kHiddenRowsStart, 0, kSlotBytes);
        drawText(kLineX, kLineY, CreditLines[lineCounter], CreditsFont);
        ++lineCounter;
        if (lineCounter == kLinesDrawn)
            return;
    }
}
