// The main sequence: the only code that knows the order of the show.
#include "show/show.h"

#include <cstdint>
#include <string>

#include "assets/font.h"
#include "assets/pcx.h"
#include "music/music.h"
#include "parts/parts.h"
#include "platform/pc.h"
#include "video/video.h"

#ifndef BM_CONTACT_EMAIL
#define BM_CONTACT_EMAIL "developers@bmdemo.org"
#endif

const char* const MainPaletteFile = "bm1.pal";
const char* const MainFontFile = "BM1.FNT";

namespace {

constexpr const char* kFirstClosingLine = "\n       Yo! Yo! Yo!    -    DeVIdU dI ZuD Er !\n\n\n";
constexpr const char* kSecondClosingLineStart = "  BLORAN MOTT RuLeZ aT:  ";
constexpr const char* kSecondClosingLineEnd = "\n\n\n\n";

struct PartCall {
    const char* name;
    void (*run)();
};

// The parts as people know them, each over one or more of the calls below: the loading of the
// picture set is the first flash's, its freeing the second's.
const TitledPart kTitledParts[] = {
    {"Clock", 0, 0},
    {"Warp", 1, 1},
    {"Logo", 2, 2},
    {"Picture flashes 1", 3, 4},
    {"Picture flashes 2", 5, 6},
    {"Delayed vectors", 7, 7},
    {"N", 8, 8},
    {"Dancer", 9, 9},
    {"Houses", 10, 10},
    {"Cube", 11, 11},
    {"Plasma", 12, 12},
    {"NOPs", 13, 13},
    {"Credits", 14, 14},
};

// The show, in order. The picture flash sequence plays its flash order twice between its load
// and its free.
const PartCall kShow[] = {
    {"clockPart", clockPart},
    {"warpPart", warpPart},
    {"logoPart", logoPart},
    {"loadPictureSet", loadPictureSet},
    {"flashPictureSet", flashPictureSet},
    {"flashPictureSet", flashPictureSet},
    {"freePictureSet", freePictureSet},
    {"delayedVectorsPart", delayedVectorsPart},
    {"nPart", nPart},
    {"dancingPart", dancingPart},
    {"housePart", housePart},
    {"cubeVectorsPart", cubeVectorsPart},
    {"plasmaPart", plasmaPart},
    {"nopsPart", nopsPart},
    {"creditsPart", creditsPart},
};

void runPart(const PartCall& part) {
    if (!part.run)
        return;
    platform::showPartEvent(part.name, true);
    part.run();
    platform::showPartEvent(part.name, false);
}

}  // namespace

size_t showPartCount() {
    return sizeof kShow / sizeof kShow[0];
}

const char* showPartName(size_t index) {
    return index < showPartCount() ? kShow[index].name : "";
}

size_t titledPartCount() {
    return sizeof kTitledParts / sizeof kTitledParts[0];
}

const TitledPart& titledPart(size_t index) {
    static const TitledPart none{"", SIZE_MAX, SIZE_MAX};
    return index < titledPartCount() ? kTitledParts[index] : none;
}

size_t titledPartOfCall(size_t call) {
    for (size_t i = 0; i < titledPartCount(); ++i) {
        if (call >= kTitledParts[i].firstCall && call <= kTitledParts[i].lastCall)
            return i;
    }
    return SIZE_MAX;
}

void loadMainAssets() {
    // A missing or short "bm1.pal" leaves the rest of MainPalette at colour 0.
    readPaletteFile(MainPaletteFile, MainPalette);
    VgaScreen = platform::dosLinear(platform::kVgaMemoryAddress);
    WorkBuffer = static_cast<uint8_t*>(platform::dosAllocate(kWorkBufferBytes));
    if (!WorkBuffer) {
        platform::dosPrint("\nNot enough memory for the work buffer.\n");
        closePlayer();
        platform::dosExit(1);
    }
    MainFont = createFont();
    loadFont(MainFont, MainFontFile);
}

void stopMusic() {
    platform::playerStop();
    platform::playerUnloadModule();
    closePlayer();
}

int runProgram() {
    int status = 0;
    try {
        soundSetup();
        loadMainAssets();
        setGraphicsMode();
        for (const PartCall& part : kShow)
            runPart(part);
        fillBuffer(WorkBuffer, 0);
        flashPicture(WorkBuffer);
        setTextMode();
        platform::dosPrint(kFirstClosingLine);
        platform::dosPrint(std::string(kSecondClosingLineStart) + BM_CONTACT_EMAIL +
                           kSecondClosingLineEnd);
        stopMusic();
    } catch (const platform::ProgramExit& exit) {
        // The one way out of the middle of the show: the show's own exit (dosExit) and the
        // host's (the window closed, Ctrl+C, --end, a seek) all unwind to here.
        status = exit.status;
        if (exit.restart)
            return status;  // not an end: the host runs the show again
    }
    platform::showExit(status);
    return status;
}

namespace {

// The Pc's reset calls the show's half from now on.
const bool kResetRegistered = (platform::setProgramReset(&resetShowState), true);

}  // namespace
