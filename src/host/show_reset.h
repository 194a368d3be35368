// One quiet run of the whole show, for the host's own measurements (the show's length, the list
// of parts, the data-set check).
#pragma once

#include <string>

#include "platform/machine.h"
#include "platform/sink.h"

namespace host {

// Runs the whole show once from program start on `profile`, headless and silent: the set-up
// answered with `keys`, its console text captured into `console`, `sink` taking what the PC
// hands out. Returns the show's exit status; the PC is left as the show ended it (Pc::reset
// before the next run).
int runShowQuietly(const platform::Profile& profile, const std::string& keys, platform::Sink* sink,
                   std::string* console);

}  // namespace host
