// The frames waiting for their display start, as both hosts keep them: copies of what the
// scan-out handed over, presented when the host's clock reaches their time, and the frame on
// screen. The slots are reused; when every one is taken, the oldest waiting frame is dropped (it
// had no chance to be drawn).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "base/screen_sizes.h"
#include "platform/sink.h"

namespace host {

struct QueuedFrame {
    uint64_t timeNs = 0;
    uint64_t number = 0;
    bool changed = true;  // differs from the frame before it (as the scan-out found)
    std::array<uint8_t, kFrameBytes> vram{};
    std::array<uint8_t, kPaletteBytes> dac{};
};

class FrameQueue {
  public:
    // `capacity`: how many frames may wait at once.
    explicit FrameQueue(size_t capacity);

    // A copy of `frame` at the back. Returns whether the oldest waiting frame was dropped to
    // make room.
    bool push(const platform::Frame& frame);

    bool empty() const { return waiting_.empty(); }
    size_t size() const { return waiting_.size(); }
    const QueuedFrame& front() const { return slots_[waiting_.front()]; }
    const QueuedFrame& back() const { return slots_[waiting_.back()]; }

    // What takeDue found.
    struct Due {
        const QueuedFrame* frame = nullptr;  // the newest frame due, now the one on screen
        size_t overtaken = 0;                // due frames left out for a newer one
        bool changed = false;                // any of them differs from the frame before it
    };
    // Takes every frame whose time has come by `at`; the newest of them becomes the one on
    // screen. frame is null when none was due.
    Due takeDue(uint64_t at);
    // Takes the frame at the front as the one on screen (a step while paused).
    const QueuedFrame& takeFront();

    // The frame on screen; null before the first and after forgetShown.
    const QueuedFrame* shown() const { return shown_ < 0 ? nullptr : &slots_[size_t(shown_)]; }
    void forgetShown();
    // Drops every waiting frame (the frame on screen stays).
    void clear();

  private:
    void show(int slot);

    std::vector<QueuedFrame> slots_;  // capacity + 1: the waiting frames and the one on screen
    std::deque<int> waiting_;
    std::vector<int> free_;
    int shown_ = -1;
};

}  // namespace host
