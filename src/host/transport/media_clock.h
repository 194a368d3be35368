// The host's clock on the virtual time line: what is being heard and seen now. While the music
// plays, the sound device is the master; the wall clock fills in before it, in its pauses and
// without a device. The clock never runs ahead of the show: when the show falls behind (it waits
// for a key, or the host is slow), the clock waits for it instead of racing on. Both hosts pace
// the show by it; each reads its own device and its own real clock.
#pragma once

#include <cstdint>

namespace host {

class MediaClock {
  public:
    // How far the sound has got, as the host's device counts it (in audio frames).
    struct Audio {
        double played = 0;    // frames played so far
        double pushed = 0;    // frames handed to the device so far
        uint64_t fillNs = 0;  // between the device's own reports, the real time since the last
    };

    // The wall clock: virtual time `ns` at real time `realNs`.
    void anchor(uint64_t ns, uint64_t realNs) {
        wallNs_ = ns;
        wallRealNs_ = realNs;
    }
    // The music starts flowing: the device's frame `frame` plays at virtual time `ns`.
    void audioStarts(uint64_t ns, double frame) {
        flowing_ = true;
        audioBaseNs_ = ns;
        audioBaseFrame_ = frame;
    }
    // The sound is cut (a pause, a seek): the wall clock paces until the music flows again.
    void audioStops() { flowing_ = false; }
    bool audioFlowing() const { return flowing_; }

    // Where the clock stands at real time `realNs` while the show stands at `now`; `audio` is
    // the device's position while the music flows (null: none to read). When the music has run
    // dry, the wall clock goes on from where it ended, and ranDry() says so once.
    uint64_t at(uint64_t now, uint64_t realNs, const Audio* audio);
    bool ranDry() {
        const bool dry = ranDry_;
        ranDry_ = false;
        return dry;
    }

  private:
    bool flowing_ = false;
    bool ranDry_ = false;
    uint64_t audioBaseNs_ = 0;
    double audioBaseFrame_ = 0;
    uint64_t wallNs_ = 0, wallRealNs_ = 0;
};

}  // namespace host
