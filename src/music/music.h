// The program's glue around the module player: memory, loading, error report, shut-down, the
// cue wait and the give-up test of the parts' cue loops, and the shared state of the parts that
// follow the sync value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc.h"

using platform::PlayerConfig;
using platform::PlayerStatus;

extern PlayerConfig SoundConfig;  // the set-up writes the first four fields
extern PlayerStatus MusicStatus;  // the one status record of the program
extern uint8_t* PlayerMemory;
extern int32_t lastSync;  // the last sync value a part has acted on; 0 at start
// Stored by the set-up after the load; a device error makes it print the sound-device line, and
// the show then runs silently, still timed by the module.
extern int32_t PlayerErrorCode;
extern int32_t PlayerState;

void startPlayer(const PlayerConfig* config);
int loadModuleFile(const char* fileName);
void reportLoadError(int status);
// The words of the load error line for a load status (code page 437).
const char* loadErrorText(int status);
void closePlayer();
// Polls the status until its sync byte equals n. Gives up (and returns) when the song has
// played through once more without setting n.
void waitForSync(int n);
// playerReadStatus into MusicStatus; returns its sync byte.
uint8_t readSync();

// The give-up test of a loop that runs until the sync value brings its cue: as waitForSync does,
// the loop gives up once the song has played through once more without it. Made when the loop
// starts; passed() once more than the song's length (playerGiveUpNs) has gone by since.
class CueGiveUp {
  public:
    CueGiveUp();
    bool passed() const;
    uint64_t start() const { return start_; }

  private:
    uint64_t start_;
};

// The idle stretch of such a loop when it acts only on a change of the sync value: polls the
// status into MusicStatus until its sync byte differs from `current`, or until `giveUp` has
// passed (the read after which it first has is the last). Returns the last read's sync byte.
uint8_t waitForSyncChange(uint8_t current, const CueGiveUp& giveUp);
