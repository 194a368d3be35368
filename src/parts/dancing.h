// The dancing figure, and the program's one pseudo-random sequence that picks its poses.
#pragma once

#include <cstdint>

// state = state * 1103515245 + 12345 (mod 2^32); yields (state >> 16) & 32767, 0..32767.
int32_t nextRandom();
// The pose shown for a draw r = (random number) / 2340, 0..14: r itself, but 14 shows pose 1.
int poseForDraw(int32_t draw);
// Puts the sequence back to its state at program start (1).
void resetRandom();
