// The scene pictures and palettes, one function per file group (each adds its files to the set).
#pragma once

#include "forge.h"

namespace forge::scene {

void forgeClock(ForgeSet& set);     // clok1.dat .. clok28.dat
void forgeWarp(ForgeSet& set);      // warp.dat
void forgeSormi(ForgeSet& set);     // sormi.dat
void forgeN(ForgeSet& set);         // N.dat
void forgeDancer(ForgeSet& set);    // tk1.dat .. tk14.dat
void forgeHouses(ForgeSet& set);    // house1.dat .. house3.dat
void forgePalettes(ForgeSet& set);  // bm2.pal, hplas1.pal

}  // namespace forge::scene
