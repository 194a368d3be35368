#include "host/playback/refresh_grid.h"

#include <algorithm>
#include <cstdlib>

#include "host/playback/playback.h"

namespace host {

namespace {

constexpr int64_t kLineFollow = 16;

int64_t signedDiff(uint64_t a, uint64_t b) {
    return a >= b ? int64_t(a - b) : -int64_t(b - a);
}

}  // namespace

void RefreshGrid::reset(uint64_t periodNs) {
    periodNs_ = periodNs;
    noVsync_ = false;
    restart();
}

void RefreshGrid::restart() {
    started_ = false;
    lineValid_ = false;
    locked_ = false;
}

uint64_t RefreshGrid::wakeAt(uint64_t realNow) {
    if (!started_) {
        started_ = true;
        last_ = realNow - std::min(realNow, periodNs_);  // the first refresh: now
    }
    return locked_ ? last_ : last_ + periodNs_;
}

RefreshGrid::Refresh RefreshGrid::take(uint64_t realNow, uint64_t at) {
    wakeAt(realNow);
    // On the engine's own grid the refresh due now; while the presents wait for the display,
    // the next one after now. Refreshes that passed unseen are skipped.
    Refresh r;
    r.realNs = last_ + periodNs_;
    while (locked_ ? r.realNs <= realNow : r.realNs + periodNs_ <= realNow)
        r.realNs += periodNs_;
    const int64_t raw = int64_t(at) + signedDiff(r.realNs, realNow);
    int64_t line = raw;
    if (lineValid_) {
        const int64_t predicted = int64_t(lineNs_) + signedDiff(r.realNs, lineReal_);
        const int64_t error = raw - predicted;
        if (std::abs(error) <= int64_t(periodNs_))
            line = predicted + error / kLineFollow;
    }
    lineNs_ = r.virtualNs = uint64_t(std::max<int64_t>(0, line));
    lineReal_ = r.realNs;
    lineValid_ = true;
    last_ = r.realNs;
    return r;
}

void RefreshGrid::presented(const Refresh& refresh, bool drew, uint64_t began, uint64_t tookNs) {
    last_ = refresh.realNs;
    if (!drew)
        return;
    if (locked_) {
        if (tookNs < periodNs_ / 2) {
            locked_ = false;  // the presents do not wait for the display (any more)
            noVsync_ = true;
        } else {
            last_ = began + tookNs;  // it returned as the refresh came
        }
    } else if (tookNs > periodNs_ / 2 || (!noVsync_ && tookNs > kBlockedPresentNs)) {
        locked_ = true;
        last_ = began + tookNs;
    }
}

}  // namespace host
