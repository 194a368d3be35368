// The module player: the operations the show calls, on libopenmpt, with the sync value read
// from the module's global track by our own DMF reader, on virtual time. What the host, the
// tools and the tests call besides is in platform/player/player_host.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

#pragma pack(push, 1)
struct PlayerConfig {
    uint16_t deviceKind;  // 1 = Gravis Ultrasound
    uint16_t basePort;    // 210h..260h
    uint8_t irq;
    uint8_t dma;
    uint8_t mixingRate;        // kHz, software-mixing drivers only
    uint8_t firstBufferSize;   // KB
    uint8_t secondBufferSize;  // KB
    uint8_t firstLimit;
    uint8_t secondLimit;
};
struct PlayerStatus {
    uint16_t orderPosition;  // index of the order entry after the pattern now playing
    uint16_t pattern;        // the file's pattern number
    uint16_t row;
    uint16_t patternRows;
    uint8_t patternTracks;
    uint16_t tickRate;
    uint16_t bpm;
    uint8_t beat;
    uint8_t sync;
};
#pragma pack(pop)
static_assert(sizeof(PlayerConfig) == 11);
static_assert(sizeof(PlayerStatus) == 15);

// Player states as playerGetError reports them.
constexpr int32_t kPlayerNoModule = 0;
constexpr int32_t kPlayerLoaded = 1;
constexpr int32_t kPlayerPlaying = 2;
// Player error codes.
constexpr int32_t kPlayerErrorNone = 0;
constexpr int32_t kPlayerErrorDevice = 4;
constexpr int32_t kPlayerErrorMemory = 5;
constexpr uint32_t kPlayerMemoryBytes = 1048576;

// Load statuses of playerLoadModule.
constexpr int kLoadOk = 0;
constexpr int kLoadNotDdmf = 1;
constexpr int kLoadBadVersion = 2;
constexpr int kLoadDiskRead = 3;
constexpr int kLoadNoDosMemory = 4;
constexpr int kLoadCannotOpen = 5;
constexpr int kLoadNoPlayerMemory = 6;
constexpr int kLoadSampleInLibrary = 7;

void playerAttachMemory(void* block, uint32_t size);
void playerInitDevice(const PlayerConfig* config);
// Reads the module from an open DOS file handle (dos.h) positioned at its start; returns the
// load status (0 loaded, 1..4, 6, 7). Leaves the handle open.
int playerLoadModule(int handle);
void playerGetError(int32_t* errorCode, int32_t* state);
void playerSetVolume(uint8_t volume);
void playerStart();
// Costs the profile's status read.
void playerReadStatus(PlayerStatus* status);
// A poll loop on the status: reads it again and again (each read costing the status read)
// until its sync byte equals `value` (Equal) or differs from it (Differs), or until a read ends
// at or after `giveUpAt`. Time moves straight to that read, on the reads' grid. Returns the last
// read's sync byte; `status` (may be null) holds that read.
enum class SyncWanted { Equal, Differs };
uint8_t playerPollSync(PlayerStatus* status, SyncWanted wanted, uint8_t value, uint64_t giveUpAt);
void playerStop();
void playerUnloadModule();
void playerShutdown();

// How long a cue wait may last before it gives up: one full play-through of the song.
uint64_t playerGiveUpNs();

}  // namespace platform
