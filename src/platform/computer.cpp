/*
 * Builds the one emulated PC on first use and returns it to its starting state by resetting each
 * component in turn.
 */
#include "platform/computer.h"

#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/player/player.h"
#include "platform/player/player_host.h"

namespace platform {

namespace {

void (*programReset)() = nullptr;

}  // namespace

Pc::Pc() : player_(createPlayerDevice()) {
    clock.addDevice(&scanout);
    clock.addDevice(playerAsDevice(*player_));
}

void Pc::setProgramReset(void (*reset)()) {
    programReset = reset;
}

void Pc::reset(const Profile& profile) {
    playerReset();
    dosReset();
    clock.reset(profile);
    resetVga();
    scanout.reset();
    // Runs last, once the heap's blocks are gone, so the hook must not use or free old pointers.
    if (programReset)
        programReset();
}

Pc& pc() {
    static Pc* instance = new Pc();  // never destroyed: the program's last moments still use it
    return *instance;
}

Machine& machine() {
    return pc().clock;
}

}  // namespace platform
