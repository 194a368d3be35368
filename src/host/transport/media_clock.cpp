#include "host/transport/media_clock.h"

#include <algorithm>

#include "host/capture/wav.h"

namespace host {

namespace {

uint64_t framesToNs(double frames) {
    return frames > 0 ? uint64_t(frames * 1e9 / kAudioRate) : 0;
}

}  // namespace

uint64_t MediaClock::at(uint64_t now, uint64_t realNs, const Audio* audio) {
    if (flowing_ && audio) {
        if (audio->played < audio->pushed) {
            uint64_t at =
                audioBaseNs_ + framesToNs(audio->played - audioBaseFrame_) + audio->fillNs;
            at = std::min(at, now);
            anchor(at, realNs);
            return at;
        }
        // The music ran dry (a pause in it, or the show is slow): on with the wall clock from
        // where it ended.
        flowing_ = false;
        ranDry_ = true;
        anchor(std::min(audioBaseNs_ + framesToNs(audio->pushed - audioBaseFrame_), now), realNs);
    }
    uint64_t at = wallNs_ + (realNs > wallRealNs_ ? realNs - wallRealNs_ : 0);
    if (at > now) {
        anchor(now, realNs);
        at = now;
    }
    return at;
}

}  // namespace host
