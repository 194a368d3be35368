// The program's glue around the module player: its memory, loading the module by name, the
// load error report, shut-down, the cue wait and the give-up test of the cue loops.
#include "music/music.h"

#include <string>

#include "platform/pc.h"

PlayerConfig SoundConfig = {1, 0, 0, 1, 22, 4, 4, 16, 12};
PlayerStatus MusicStatus = {};
uint8_t* PlayerMemory = nullptr;
int32_t lastSync = 0;
int32_t PlayerErrorCode = 0;
int32_t PlayerState = 0;

namespace {

constexpr const char* kLoadErrorPrefix = "ERROR loading DMF: ";

}  // namespace

const char* loadErrorText(int status) {
    switch (status) {
        case platform::kLoadNotDdmf:
            return "not a DDMF file";
        case platform::kLoadBadVersion:
            return "not a supported DDMF file";
        case platform::kLoadDiskRead:
            return "diskread error";
        case platform::kLoadNoDosMemory:
            return "not enough DOS mem";
        case platform::kLoadCannotOpen:
            return "could not open file";
        case platform::kLoadNoPlayerMemory:
            return "could not alloc hmem";
        case platform::kLoadSampleInLibrary:
            return "sample stored in libary";
        default:
            return "huh ?\xAD!\xA8";
    }
}

void startPlayer(const PlayerConfig* config) {
    PlayerMemory = static_cast<uint8_t*>(platform::dosAllocate(platform::kPlayerMemoryBytes));
    platform::playerAttachMemory(PlayerMemory, PlayerMemory ? platform::kPlayerMemoryBytes : 0);
    platform::playerInitDevice(config);
}

int loadModuleFile(const char* fileName) {
    int handle = platform::dosOpen(fileName);
    if (handle < 0)
        return platform::kLoadCannotOpen;
    int status = platform::playerLoadModule(handle);
    platform::dosClose(handle);
    return status;
}

void reportLoadError(int status) {
    if (status == platform::kLoadOk)
        return;
    platform::dosPrint(std::string("\n") + kLoadErrorPrefix + loadErrorText(status) + "\n");
    closePlayer();
    platform::dosExit(1);
}

void closePlayer() {
    platform::playerShutdown();
    platform::dosFree(PlayerMemory);
    PlayerMemory = nullptr;
}

uint8_t readSync() {
    platform::playerReadStatus(&MusicStatus);
    return MusicStatus.sync;
}

// Polls until the sync value equals n. A module that does not set n within one more
// play-through of the song never will (or only after the show has lost its place), so the
// wait gives up then.
void waitForSync(int n) {
    platform::showCueWait(n, true, false);
    const uint64_t deadline = platform::now() + platform::playerGiveUpNs();
    const bool found = platform::playerPollSync(&MusicStatus, platform::SyncWanted::Equal,
                                                uint8_t(n), deadline) == n;
    platform::showCueWait(n, false, !found);
}

CueGiveUp::CueGiveUp() : start_(platform::now()) {}

bool CueGiveUp::passed() const {
    return platform::now() - start_ > platform::playerGiveUpNs();
}

uint8_t waitForSyncChange(uint8_t current, const CueGiveUp& giveUp) {
    return platform::playerPollSync(&MusicStatus, platform::SyncWanted::Differs, current,
                                    giveUp.start() + platform::playerGiveUpNs() + 1);
}
