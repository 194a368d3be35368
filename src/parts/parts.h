// The parts of the show, each one operation without arguments, in the frame's order.
#pragma once

void clockPart();
void warpPart();
void logoPart();
void loadPictureSet();
void flashPictureSet();
void freePictureSet();
// The picture set's table empty, as at program start (for the show's reset).
void resetPictureSet();
void delayedVectorsPart();
void nPart();
void dancingPart();
void housePart();
void cubeVectorsPart();
void plasmaPart();
void nopsPart();
void creditsPart();
