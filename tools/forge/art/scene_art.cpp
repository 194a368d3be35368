// The scene art of the show: the clock, the warp tunnel, the pointing hand, the N, the dancer,
// the houses, and the palettes of the raster bars, the cube and the plasma.
#include <cmath>
#include <iterator>

#include "art/scene_parts.h"
#include "forge.h"
#include "paint/paint.h"

namespace forge {

void forgeSceneArt(ForgeSet& set) {
    scene::forgePalettes(set);
    scene::forgeWarp(set);
    scene::forgeClock(set);
    scene::forgeSormi(set);
    scene::forgeN(set);
    scene::forgeDancer(set);
    scene::forgeHouses(set);
}

}  // namespace forge

namespace forge::scene {

namespace {

// Raster bars add their indices: 1..5 at the edge of one bar, up to 48 where twelve centres
// meet. The ramp climbs from near-black violet through magenta into a deep royal blue at 24,
// then through cyan to white, so a single bar is a violet glow and crossings burn blue-white.
// Its first six entries are also the cube's faces, six clearly separate steps of violet and
// magenta, and entry 24 the cube's whole background: the faces stand out against the blue.
Palette rasterPalette() {
    Palette palette{};
    struct Stop {
        int index;
        Rgb colour;
    };
    const Stop stops[] = {
        {0, {0, 0, 0}},    {1, {6, 0, 14}},    {2, {12, 1, 22}},   {3, {18, 2, 30}},
        {4, {25, 2, 36}},  {5, {31, 3, 41}},   {6, {38, 4, 46}},   {14, {24, 10, 54}},
        {24, {6, 20, 58}}, {36, {14, 50, 63}}, {48, {63, 63, 63}},
    };
    for (size_t s = 0; s + 1 < std::size(stops); ++s) {
        for (int i = stops[s].index; i <= stops[s + 1].index; ++i) {
            double t = double(i - stops[s].index) / double(stops[s + 1].index - stops[s].index);
            setColour(palette, i, mix(stops[s].colour, stops[s + 1].colour, t));
        }
    }
    // Where rounding to the DAC's steps would leave an entry no brighter than the one before,
    // its green (the channel that brightens most) goes up a step: the sum of bars must glow
    // brighter wherever more of them cross.
    auto luminance = [&](int i) {
        return 30 * palette[size_t(i) * 3] + 59 * palette[size_t(i) * 3 + 1] +
               11 * palette[size_t(i) * 3 + 2];
    };
    for (int i = 1; i <= 48; ++i) {
        while (luminance(i) <= luminance(i - 1) && palette[size_t(i) * 3 + 1] < 63) {
            ++palette[size_t(i) * 3 + 1];
        }
    }
    // Beyond 48 nothing is drawn by the bars (a byte sum could only get there by wrapping);
    // keep the entries white so such a pixel still reads as a crossing.
    for (int i = 49; i < 256; ++i) {
        setColour(palette, i, {63, 63, 63});
    }
    return palette;
}

// The plasma uses every index and wraps from 255 to 0, so the palette is one closed loop of
// colours. It passes through black at entry 0, because the rows above and below the plasma stay
// colour 0 while the plasma runs: they frame it in black, and the plasma's own dark valleys
// melt into that frame.
Palette plasmaPalette() {
    const Rgb stops[] = {{0, 0, 0},    {2, 8, 40},   {8, 44, 63},  {44, 63, 63},
                         {58, 14, 56}, {63, 30, 10}, {63, 60, 22}, {34, 8, 6}};
    constexpr int kStops = int(std::size(stops));
    Palette palette{};
    for (int i = 0; i < 256; ++i) {
        double u = i * kStops / 256.0;
        int a = int(u);
        setColour(palette, i, mix(stops[a], stops[(a + 1) % kStops], u - a));
    }
    return palette;
}

}  // namespace

void forgePalettes(ForgeSet& set) {
    set.add("bm2.pal", encodePalette(rasterPalette()));
    set.add("hplas1.pal", encodePalette(plasmaPalette()));
}

}  // namespace forge::scene
