// The cube vectors: a solid cube of six coloured faces spins, distorts on two cues, shrinks to a
// point on a third, between two side wipes; a caption ends the part.
#pragma once

#include <cstdint>

constexpr int kCubeFaceCount = 6;

// The numbers (1..8) of the four corners in drawing order, then the colour index.
struct CubeFace {
    int32_t corners[4];
    int32_t colour;
};

extern CubeFace CubeFaces[kCubeFaceCount];

void cubeVectorsPart();
// Orders the faces by depth (farthest first), fills them into the WorkBuffer over the
// background and copies the frame to the screen.
void drawCube();
// Writes the plain cube into ModelVertices and the face table into CubeFaces.
void setUpCube();
