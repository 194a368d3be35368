// The show's half of the Pc's reset: every global of the show as the program begins. Only values:
// the blocks an earlier run still held (its work buffer, fonts, the player's memory, the parts'
// pictures) are the heap's, and the Pc's reset has taken them back already.
#include <cstring>

#include "assets/font.h"
#include "music/music.h"
#include "parts/credits.h"
#include "parts/cube.h"
#include "parts/dancing.h"
#include "parts/parts.h"
#include "parts/plasma.h"
#include "parts/rasters.h"
#include "show/show.h"
#include "vector/matrix.h"
#include "vector/quad.h"
#include "video/video.h"

void resetShowState() {
    MainFont = nullptr;
    CreditsFont = nullptr;
    WorkBuffer = nullptr;
    PlayerMemory = nullptr;
    resetPictureSet();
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
