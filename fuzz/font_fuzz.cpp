// Any bytes as a DGF font: loaded, then every code drawn onto the screen and the work buffer at
// positions around and beyond their edges. The work buffer is an exact heap block, so the address
// sanitizer sees any write past its 232 rows; the screen's rows below 200 must stay untouched.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/font.h"
#include "fuzz_support.h"
#include "music/music.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/vga.h"
#include "video/video.h"

namespace {

constexpr uint8_t kGuard = 0x5A;

// Pen positions: the corners and edges of both targets, and far off them.
constexpr int kPositions[][2] = {
    {0, 0},      {-7, -7},   {310, 190}, {315, 225},      {-300, 100},
    {100, -300}, {319, 199}, {319, 231}, {2147483000, 5}, {-2147483000, -2147483000},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::InScratch inScratch;
    std::vector<uint8_t> work(kWorkBufferBytes, 0);
    WorkBuffer = work.data();
    uint8_t* screenTail = platform::vga().memory + kFrameBytes;
    std::memset(screenTail, kGuard, platform::kVgaMemoryBytes - kFrameBytes);

    fuzzsupport::writeFile("fuzz.fnt", data, size);
    BitmapFont* font = createFont();
    const int loaded = loadFont(font, "FUZZ.FNT");
    if (loaded != (size >= 8 && std::memcmp(data, "DGF", 3) == 0 ? 1 : 0)) {
        std::abort();
    }

    std::string all;
    for (int code = 1; code < 256; ++code) {
        all.push_back(char(code));
    }
    for (uint8_t* target : {VgaScreen, WorkBuffer}) {
        setTextTarget(target);
        for (const auto& position : kPositions) {
            drawText(position[0], position[1], all.c_str(), font);
            drawGlyph(position[0], position[1], 0, font);
        }
        drawNumber(-3, 195, INT32_MIN, font);
    }
    // The advance over the whole text is the sum of widths and spacings, however large.
    int64_t advance = 0;
    for (unsigned char code : all) {
        advance += font->glyphs[code].width + font->spacing;
    }
    if (textWidth(all.c_str(), font) != int(advance)) {
        std::abort();
    }
    for (size_t i = 0; i < platform::kVgaMemoryBytes - kFrameBytes; ++i) {
        if (screenTail[i] != kGuard) {
            std::abort();
        }
    }
    if (platform::dosOpenHandleCount() != 0) {
        std::abort();
    }

    releaseFont(font);
    WorkBuffer = nullptr;
    return 0;
}
