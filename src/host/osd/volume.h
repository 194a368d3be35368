// The sound's volume as both hosts keep it: 0..100 percent in steps of 10, and mute.
#pragma once

#include <algorithm>

namespace host {

class Volume {
  public:
    static constexpr int kStep = 10;
    static constexpr int kMax = 100;

    explicit Volume(int percent = kMax) : level_(std::clamp(percent, 0, kMax)) {}

    int level() const { return level_; }
    bool muted() const { return muted_; }
    // A step up or down unmutes, as a media player's volume keys do.
    void up() { set(level_ + kStep); }
    void down() { set(level_ - kStep); }
    void set(int percent) {
        level_ = std::clamp(percent, 0, kMax);
        muted_ = false;
    }
    void toggleMute() { muted_ = !muted_; }
    // The factor the samples are multiplied by.
    float gain() const { return muted_ ? 0.0f : float(level_) / float(kMax); }

  private:
    int level_;
    bool muted_ = false;
};

}  // namespace host
