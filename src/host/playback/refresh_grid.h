// The engine's grid of a fixed-rate display's refreshes (see playback.h): when to present on the
// real clock, and each refresh's time on the virtual time line.
//
// The grid is the engine's own, of the reported period, so that a display whose presents do not
// wait for its refresh (a virtual X server) is paced by it alone. Presents that do wait (vsync)
// lock it: each then goes as soon as the one before returned, for the refresh after it, and the
// returns are the refreshes. A present that took longer than kBlockedPresentNs is taken for one
// that waited once, on trial; one that took less than half a period ends the lock for good (until
// reset).
#pragma once

#include <cstdint>

namespace host {

class RefreshGrid {
  public:
    // A display of `periodNs` per refresh; everything learnt is forgotten.
    void reset(uint64_t periodNs);
    // The refreshes start again from the next present (after a pause, a seek, a stall): the grid
    // and the virtual time line are taken anew, the lock too.
    void restart();

    uint64_t periodNs() const { return periodNs_; }
    bool locked() const { return locked_; }
    // The real time at which the next present is due.
    uint64_t wakeAt(uint64_t realNow);

    // The refresh the present now due is for.
    struct Refresh {
        uint64_t realNs = 0;
        uint64_t virtualNs = 0;  // on the virtual time line
    };
    // Takes it, at real time `realNow` with the clock at `at`. Its virtual time is the clock
    // moved to the refresh, stepping as the real clock does and following the clock's readings by
    // a sixteenth of any difference (a difference of more than a period is taken at once), so
    // that the choice of frame does not jitter with them.
    Refresh take(uint64_t realNow, uint64_t at);
    // What the present for `refresh` did: `drew` whether anything was drawn, which began at real
    // time `began` and took `tookNs`.
    void presented(const Refresh& refresh, bool drew, uint64_t began, uint64_t tookNs);

  private:
    uint64_t periodNs_ = 0;
    bool started_ = false;  // last_ is set
    uint64_t last_ = 0;     // the real time of the last refresh presented for
    bool lineValid_ = false;
    uint64_t lineNs_ = 0, lineReal_ = 0;  // the last refresh's virtual and real time
    bool locked_ = false;
    bool noVsync_ = false;
};

}  // namespace host
