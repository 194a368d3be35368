// The show's half of the Pc's reset: every global of the show as the program begins, releasing
// what an earlier run still held (its work buffer, fonts and the player's memory).
#include <cstring>

#include "assets/font.h"
#include "music/music.h"
#include "parts/credits.h"
#include "parts/cube.h"
#include "parts/dancing.h"
#include "parts/plasma.h"
#include "parts/rasters.h"
#include "platform/pc.h"
#include "show/exit.h"
#include "show/show.h"
#include "vector/matrix.h"
#include "vector/quad.h"
#include "video/video.h"

namespace {

void releaseFontOf(BitmapFont*& font) {
    if (!font)
        return;
    for (Glyph& glyph : font->glyphs)
        platform::dosFree(glyph.pixels);
    releaseMemory(font);
    font = nullptr;
}

}  // namespace

void resetShowState() {
    releaseFontOf(MainFont);
    releaseFontOf(CreditsFont);
    platform::dosFree(WorkBuffer);
    WorkBuffer = nullptr;
    platform::dosFree(PlayerMemory);
    PlayerMemory = nullptr;
    VgaScreen = nullptr;
    textTarget = nullptr;

    SoundConfig = PlayerConfig{1, 0, 0, 1, 22, 4, 4, 16, 12};
    MusicStatus = PlayerStatus{};
    lastSync = 0;
    PlayerErrorCode = 0;
    PlayerState = 0;
    resetPlasma();
    resetAngles();
    resetRandom();
    // Tables that start the program zeroed (static storage).
    std::memset(MainPalette, 0, sizeof MainPalette);
    std::memset(PicturePalette, 0, sizeof PicturePalette);
    std::memset(LeftEdge, 0, sizeof LeftEdge);
    std::memset(RightEdge, 0, sizeof RightEdge);
    closeClipRows();
    std::memset(ObjectMatrix, 0, sizeof ObjectMatrix);
    std::memset(ModelVertices, 0, sizeof ModelVertices);
    std::memset(ViewVertices, 0, sizeof ViewVertices);
    std::memset(ScreenPoints, 0, sizeof ScreenPoints);
    std::memset(CubeFaces, 0, sizeof CubeFaces);
    std::memset(HorizontalBars, 0, sizeof HorizontalBars);
    std::memset(VerticalBars, 0, sizeof VerticalBars);
    std::memset(PlasmaRow, 0, sizeof PlasmaRow);
}
