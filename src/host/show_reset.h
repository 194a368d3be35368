// Program start, again: the emulated PC and the show's own globals as they are when the program
// begins. The host uses it to restart the show and to seek by replaying it.
#pragma once

#include <string>

#include "platform/machine.h"

namespace host {

// Resets the clock (to time 0 on `profile`, no observers), the VGA, the player, and every global
// of the show, releasing what the show held from an earlier run: its work buffer, fonts and the
// player's memory, and the files it had open.
void resetShow(const platform::Profile& profile);

// Runs the whole show once from program start on `profile`, headless and silent: the set-up
// answered with `keys`, its console text captured into `console`, `observer` watching the
// machine. Returns the show's exit status; the machine is left as the show ended it (resetShow
// before the next run).
int runShowQuietly(const platform::Profile& profile, const std::string& keys,
                   platform::MachineObserver* observer, std::string* console);

}  // namespace host
