/*
 * Turns an action into calls on the volume or the on-screen display; the return value says whether
 * it was one of these, and an action it does not handle touches neither object.
 */
#include "host/playback/player_actions.h"

namespace host {

bool applyPlayerAction(const HostAction& action, Volume* volume, Osd* osd, uint64_t realNs) {
    using Kind = HostAction::Kind;
    switch (action.kind) {
        case Kind::VolumeUp:
        case Kind::VolumeDown:
        case Kind::Mute:
            if (action.kind == Kind::VolumeUp)
                volume->up();
            else if (action.kind == Kind::VolumeDown)
                volume->down();
            else
                volume->toggleMute();
            // Read after the change, so that the display shows the new level and mute state.
            osd->volume(realNs, volume->level(), volume->muted());
            return true;
        case Kind::ToggleOsd:
            osd->toggleAlwaysOn(realNs);
            return true;
        case Kind::ToggleInfo:
            osd->toggleInfo();
            return true;
        case Kind::ToggleHelp:
            osd->toggleHelp();
            return true;
        default:
            return false;
    }
}

}  // namespace host
