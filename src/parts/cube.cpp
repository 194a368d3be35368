/*
 * Spins a solid cube in a frame loop steered by the music's sync value, then shrinks it and closes
 * with a caption. Each frame turns ModelVertices by the three angles, projects the result and
 * hands it to drawCube through ViewVertices and ScreenPoints, so those steps must keep their
 * order. Distorting and shrinking change ModelVertices itself and sorting reorders CubeFaces, so
 * setUpCube has to run before the first frame. The wipes write straight to the screen, while cube
 * frames are built in WorkBuffer and copied.
 */
#include "parts/cube.h"

#include "assets/pcx.h"
#include "music/music.h"
#include "parts/caption_screen.h"
#include "parts/parts.h"
#include "parts/show_data.h"
#include "platform/pc.h"
#include "vector/matrix.h"
#include "vector/quad.h"
#include "video/video.h"

const char* const CubePaletteFile = "bm2.pal";

namespace {

constexpr uint8_t kBackgroundColour = 24;
constexpr uint8_t kWipeOutColour = 0;
constexpr int kWipeSteps = 160;

constexpr int kCueDistort = 10;
constexpr int kCueRestore = 11;
constexpr int kCueShrink = 5;
constexpr int kCueCaptionEnd = 124;
// Equals neither 10 nor 11, so the first of either cue passes the change test.
constexpr int kNoCueYet = 250;

constexpr double kAngleStep = 0.035;
constexpr double kShrinkFactor = 0.9;
constexpr double kShrinkEnd = 1.0;
constexpr double kDepthFactor = 0.25;

constexpr const char* kCaptionFirst = "WHEEEW, THEZE VECTORZ";
constexpr int kCaptionFirstX = 32;
constexpr int kCaptionFirstY = 66;
constexpr const char* kCaptionSecond = "WERE REALLY DELAYED!!";
constexpr int kCaptionSecondX = 32;
constexpr int kCaptionSecondY = 98;

// 486 cycles for the six depths and the exchange sort of one frame.
constexpr uint64_t kSortCycles = 150;

constexpr Vertex3 kCube[kSolidVertices] = {
    {-30, -30, 30},  {30, -30, 30},  {30, 30, 30},  {-30, 30, 30},
    {-30, -30, -30}, {30, -30, -30}, {30, 30, -30}, {-30, 30, -30},
};

// Corner numbers count from 1, so every lookup subtracts 1: corner 4 is kCube[3].
constexpr CubeFace kFaces[kCubeFaceCount] = {
    {{1, 2, 3, 4}, 1}, {{4, 3, 7, 8}, 2}, {{2, 1, 5, 6}, 3},
    {{2, 3, 7, 6}, 4}, {{5, 1, 4, 8}, 5}, {{5, 6, 7, 8}, 6},
};

// A distortion: vertex number (1..8) and what is added to it.
struct Distortion {
    int vertex;
    Vertex3 delta;
};

constexpr Distortion kDistortCue10[] = {
    {2, {15, 15, 15}}, {3, {15, -15, 15}}, {7, {15, -15, 15}}, {5, {8, -4, 5}}};
// The exact negative of the cue 10 table, so the two cancel out: the x of vertex 2 goes from 30 to
// 45 and back to 30.
constexpr Distortion kDistortCue11[] = {
    {2, {-15, -15, -15}}, {3, {-15, 15, -15}}, {7, {-15, 15, -15}}, {5, {-8, 4, -5}}};

Quad FaceQuad;

template <size_t N>
void distort(const Distortion (&table)[N]) {
    for (const Distortion& d : table) {
        Vertex3& v = ModelVertices[d.vertex - 1];
        v.x += d.delta.x;
        v.y += d.delta.y;
        v.z += d.delta.z;
    }
}

void advanceAngles() {
    angleX += kAngleStep;
    angleY += kAngleStep;
    angleZ += kAngleStep;
}

// Sets columns `left` and 319 - left of every row of the screen to a colour.
void wipeColumns(int left, uint8_t colour) {
    const int right = kScreenWidth - 1 - left;
    for (int row = 0; row < kScreenHeight; ++row) {
        VgaScreen[row * kScreenWidth + left] = colour;
        VgaScreen[row * kScreenWidth + right] = colour;
    }
    platform::spendVideoBytes(2 * kScreenHeight);
}

void drawFrame() {
    transformObject();
    projectVertices();
    drawCube();
}

}  // namespace

const Caption CubeCaptions[2] = {{kCaptionFirst, kCaptionFirstX, kCaptionFirstY},
                                 {kCaptionSecond, kCaptionSecondX, kCaptionSecondY}};

CubeFace CubeFaces[kCubeFaceCount];

void setUpCube() {
    for (int i = 0; i < kSolidVertices; ++i)
        ModelVertices[i] = kCube[i];
    for (int f = 0; f < kCubeFaceCount; ++f)
        CubeFaces[f] = kFaces[f];
}

// Farther faces are filled first and nearer ones paint over them, so no hidden-face test is
// needed. A face's depth is the mean z of its four corners, larger meaning farther.
void drawCube() {
    double depth[kCubeFaceCount];
    for (int f = 0; f < kCubeFaceCount; ++f) {
        const int32_t* c = CubeFaces[f].corners;
        depth[f] =
            (((ViewVertices[c[0] - 1].z + ViewVertices[c[1] - 1].z) + ViewVertices[c[2] - 1].z) +
             ViewVertices[c[3] - 1].z) *
            kDepthFactor;
    }
    for (int i = 0; i < kCubeFaceCount - 1; ++i) {
        for (int j = i + 1; j < kCubeFaceCount; ++j) {
            // Depths are exchanged along with the faces so that both arrays stay paired by index.
            if (depth[j] > depth[i]) {
                const CubeFace face = CubeFaces[i];
                CubeFaces[i] = CubeFaces[j];
                CubeFaces[j] = face;
                const double d = depth[i];
                depth[i] = depth[j];
                depth[j] = d;
            }
        }
    }
    platform::spendCycles(kSortCycles);

    fillBuffer(WorkBuffer, kBackgroundColour);
    for (const CubeFace& face : CubeFaces) {
        const ScreenPoint& p0 = ScreenPoints[face.corners[0] - 1];
        const ScreenPoint& p1 = ScreenPoints[face.corners[1] - 1];
        const ScreenPoint& p2 = ScreenPoints[face.corners[2] - 1];
        const ScreenPoint& p3 = ScreenPoints[face.corners[3] - 1];
        FaceQuad = Quad{p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y};
        fillQuad(FaceQuad, uint8_t(face.colour));
    }
    showPicture(WorkBuffer);
}

void cubeVectorsPart() {
    // A missing or short palette file leaves the rest of this palette at colour 0.
    uint8_t palette[kPaletteBytes] = {};
    readPaletteFile(CubePaletteFile, palette);
    setPalette(palette);

    for (int k = 0; k < kWipeSteps; ++k) {
        waitRetraceEnd();
        wipeColumns(k, kBackgroundColour);
    }

    setUpCube();
    resetClipRows();

    // The spin ends on the cue 5; a song that never gives it ends the spin once it has played
    // through once more, as a cue wait would give up.
    const CueGiveUp giveUp;
    int lastCue = kNoCueYet;
    for (;;) {
        advanceAngles();
        const int sync = readSync();
        // A sync value can last for many frames; lastCue makes it distort once instead of moving
        // the corners further on each pass. As just 10 and 11 are stored, a second 10 counts only
        // after an 11.
        if (sync != lastCue && sync == kCueDistort) {
            lastCue = kCueDistort;
            distort(kDistortCue10);
        }
        if (sync != lastCue && sync == kCueRestore) {
            lastCue = kCueRestore;
            distort(kDistortCue11);
        }
        drawFrame();
        if (sync == kCueShrink)
            break;
        if (giveUp.passed())
            break;
    }

    for (;;) {
        drawFrame();
        for (Vertex3& v : ModelVertices) {
            // Inside the vertex loop the angles advance eight times a frame, 8 * 0.035 = 0.28, so
            // the cube turns faster per frame while it shrinks.
            advanceAngles();
            v.x *= kShrinkFactor;
            v.y *= kShrinkFactor;
            v.z *= kShrinkFactor;
        }
        // Vertex 2 stands for the whole cube: its x of 30 drops below 1 after 33 frames (30 *
        // 0.9^33 is about 0.93), or after 37 if it is still distorted to 45.
        if (ModelVertices[1].x < kShrinkEnd)
            break;
    }

    // Runs the first wipe backwards, from the middle columns 159 and 160 out to 0 and 319.
    for (int k = kWipeSteps - 1; k >= 0; --k) {
        waitRetraceEnd();
        wipeColumns(k, kWipeOutColour);
    }

    showCaptionScreen(CubeCaptions);
    waitForSync(kCueCaptionEnd);
    fillBuffer(WorkBuffer, 0);
    flashPicture(WorkBuffer);
}
