// The show's two bitmap fonts: BM1.FNT (chrome capitals, drawn in the main palette) and BMF.FNT
// (the credits face, in "bmf.pal").
#pragma once

#include "forge.h"

namespace forge {

// The characters each font holds, in the order they are drawn.
extern const char kMainFontCharacters[];
extern const char kCreditsFontCharacters[];

Font mainFont();
Font creditsFont();

}  // namespace forge
