// The actions of the keys (host/input/keys.h) whose effect is the same in every host: the
// volume's and the on-screen display's. The one who owns the volume and the display carries them
// out here; the others (the transport's commands, quit, full screen, the screenshot) are the
// host's own.
#pragma once

#include <cstdint>

#include "host/input/keys.h"
#include "host/osd/osd.h"
#include "host/osd/volume.h"

namespace host {

// Carries out the volume's actions (with the level shown on the display) and the display's
// toggles, at real time `realNs`. Returns false for the others, which the host carries out
// itself.
bool applyPlayerAction(const HostAction& action, Volume* volume, Osd* osd, uint64_t realNs);

}  // namespace host
