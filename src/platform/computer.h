// The emulated PC as one object: its clock, its VGA with the scan-out, DOS's files and heap, and
// the module player, all returned to program start by one reset. The show never sees this type: it
// reaches the PC through the free functions of platform/pc.h. The host and the tests start every
// run from reset().
#pragma once

#include "platform/dos_state.h"
#include "platform/machine.h"
#include "platform/player/player_host.h"
#include "platform/vga.h"

namespace platform {

class PlayerDevice;

class Pc {
  public:
    Pc();
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    Machine clock;
    Vga vga{};
    Scanout scanout;
    DosState dos;
    PlayerDevice& player() { return *player_; }

    // Program start, again, on `profile`: time 0, no sink and no alarm, video memory and the
    // DAC cleared in text mode, no module and no sound device, no file open, every block of the
    // heap taken back (whatever an earlier run still held), every allocation allowed, no key
    // read; and the show's own globals as the program begins (see setProgramReset).
    void reset(const Profile& profile);

    // The show's half of reset(): the values of its globals (the blocks they pointed at are the
    // heap's, taken back before it runs). The show's entry registers it once.
    static void setProgramReset(void (*reset)());

  private:
    PlayerDevice* player_;  // lives as long as the Pc, which lives as long as the program
};

Pc& pc();

}  // namespace platform
