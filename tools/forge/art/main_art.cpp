// The forge's main art: the main and credits palettes, the two fonts, the logo "BLORAN MOTT"
// and the four huge letters that flash after it (each made in its own file).
#include "art/main_art.h"

#include "fonts/fonts.h"

namespace forge {

void forgeMainArt(ForgeSet& set) {
    set.add("bm1.pal", encodePalette(mainPalette()));
    set.add("BM1.FNT", encodeDgf(mainFont()));
    set.add("bmf.pal", encodePalette(creditsPalette()));
    set.add("BMF.FNT", encodeDgf(creditsFont()));
    set.add("blogo.dat", encodePcx(logoPicture()));
    set.add("OUR_O.DAT", encodePcx(letterPicture('O')));
    set.add("OUR_G.DAT", encodePcx(letterPicture('G')));
    set.add("OUR_I.DAT", encodePcx(letterPicture('I')));
    set.add("OUR_D.DAT", encodePcx(letterPicture('D')));
}

}  // namespace forge
