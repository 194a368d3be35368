// The main sequence: start-up, the set-up dialogue, the order of the parts, and the exit.
#pragma once

#include <cstddef>

// The files the main sequence reads: the main palette and font at start-up, the module at set-up.
extern const char* const MainPaletteFile;  // "bm1.pal"
extern const char* const MainFontFile;     // "BM1.FNT"
extern const char* const ModuleFile;       // "BM.DMF"

void soundSetup();
void loadMainAssets();
void stopMusic();
// The operations the main sequence calls, in show order (a name can occur more than once).
size_t showPartCount();
const char* showPartName(size_t index);
// The parts as people know them ("Clock", "Picture flashes 2"), in show order: each spans the
// calls firstCall..lastCall (the loading and freeing calls folded into the part they serve).
struct TitledPart {
    const char* title;
    size_t firstCall;
    size_t lastCall;
};
size_t titledPartCount();
// The titled part `index`; past the end, one with an empty title and no calls.
const TitledPart& titledPart(size_t index);
// The titled part that call `call` belongs to (SIZE_MAX past the end).
size_t titledPartOfCall(size_t call);
// Runs the whole program from the set-up to the closing lines; returns the exit status.
int runProgram();
// Every global of the show as the program begins: the show's half of the Pc's reset, which calls
// it after taking back every block of the heap.
void resetShowState();
