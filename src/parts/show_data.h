// What the parts read and draw, named once so that the parts and the data-set check (bmdemo
// --check) share it: the data files of each part and the captions it draws with the main font.
// Each table is defined in its part's file, from the constants that part uses.
#pragma once

#include <cstddef>

// A text drawn at (x, y): its top left corner.
struct Caption {
    const char* text;
    int x;
    int y;
};

constexpr int kClockPictureCount = 28;
extern const char* const ClockFiles[kClockPictureCount];  // "clok1.dat".."clok28.dat"
extern const char* const WarpFile;
extern const char* const SormiFile;
extern const char* const LogoFile;
constexpr int kPictureSetFileCount = 4;
extern const char* const PictureSetFiles[kPictureSetFileCount];  // "OUR_O.DAT".."OUR_D.DAT"
extern const char* const NFile;
constexpr int kPoseCount = 14;
extern const char* const PoseFiles[kPoseCount];  // "tk1.dat".."tk14.dat"
constexpr int kHouseCount = 3;
extern const char* const HouseFiles[kHouseCount];  // "house1.dat".."house3.dat"
extern const char* const BarPaletteFile;
extern const char* const CubePaletteFile;
extern const char* const PlasmaPaletteFile;
extern const char* const CreditsPaletteFile;
extern const char* const CreditsFontFile;

// The captions each part draws with the main font.
extern const Caption LogoCaptions[1];
extern const Caption RasterCaptions[3];
extern const Caption DancingCaptions[2];
extern const Caption HouseCaptions[2];
extern const Caption CubeCaptions[2];
extern const Caption PlasmaCaptions[3];
extern const Caption NopsCaptions[5];
// The NOPs counter: drawNumber of 0, step, 2 step, ... up to `last`, at (x, y).
struct CounterCaption {
    int x;
    int y;
    int last;
    int step;
};
extern const CounterCaption NopsCounter;
