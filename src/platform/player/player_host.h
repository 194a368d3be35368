// The module player's half for the host, the tools and the tests: the audio device, scripted
// timelines, row timing, the reset at program start and the player as a device of the Pc. The
// show sees only platform/player/player.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/player/player.h"

namespace platform {

// Whether the host has an audio device (headless: the recorder, always true).
void playerSetAudioDeviceAvailable(bool available);
// A sync change: the value `value` from `timeNs` after playerStart on.
struct SyncPoint {
    uint64_t timeNs;
    uint8_t value;
};
// Test support: loads a scripted timeline instead of a module (state 1, silent). The script
// plays `lengthNs` and then loops back to `loopStartNs`, as a module does.
void playerLoadScript(const std::vector<SyncPoint>& points, uint64_t lengthNs,
                      uint64_t loopStartNs = 0);
// Whether the player is in state 2 (playing).
bool playerIsPlaying();
// Test support: with `on`, module loads time every exactly timed row by a seek of its own in
// libopenmpt (the slow reference) instead of seeking only where the tempo can change.
void playerTimeRowsBySeeking(bool on);
// Test support: how many seeks the last module load made to time its rows.
size_t playerRowSeeks();
// Test support: the start time of every row of the loaded module's first pass, in time order.
std::vector<uint64_t> playerRowStartTimes();
// Resets every piece of player state (program start).
void playerReset();

// The player as a device of the Pc (platform/computer.h), which makes it once.
class PlayerDevice;
class Device;
PlayerDevice* createPlayerDevice();
Device* playerAsDevice(PlayerDevice& player);

}  // namespace platform
