/*
 * Keeps the frames in fixed slots and passes only slot numbers around: a number is free, waiting
 * or the one shown, and the methods move it between these. The pixels are copied once, in push. A
 * frame handed out stays intact until its slot is freed and push fills it again.
 */
#include "host/transport/frame_queue.h"

#include <cstring>

namespace host {

// The capacity must be at least 1: with every slot taken, push needs a waiting frame to drop.
FrameQueue::FrameQueue(size_t capacity) : slots_(capacity + 1) {
    for (size_t i = slots_.size(); i-- > 0;)
        free_.push_back(int(i));
}

bool FrameQueue::push(const platform::Frame& frame) {
    bool dropped = false;
    bool droppedChanged = false;
    if (free_.empty()) {
        droppedChanged = slots_[size_t(waiting_.front())].changed;
        free_.push_back(waiting_.front());
        waiting_.pop_front();
        dropped = true;
        // The frame after the dropped one was compared with it, not with what is on screen: a
        // change the dropped frame brought passes on to it.
        if (droppedChanged && !waiting_.empty()) {
            slots_[size_t(waiting_.front())].changed = true;
            droppedChanged = false;
        }
    }
    const int slot = free_.back();
    free_.pop_back();
    QueuedFrame& q = slots_[size_t(slot)];
    q.timeNs = frame.timeNs;
    q.number = frame.number;
    // droppedChanged is still set here only if the dropped frame was the only one waiting; this
    // frame then follows it directly and takes over its change.
    q.changed = frame.changed || droppedChanged;
    std::memcpy(q.vram.data(), frame.vram, kFrameBytes);
    std::memcpy(q.dac.data(), frame.dac, kPaletteBytes);
    waiting_.push_back(slot);
    return dropped;
}

void FrameQueue::show(int slot) {
    if (shown_ >= 0)
        free_.push_back(shown_);
    shown_ = slot;
}

// With frames waiting at 10, 20 and 30, a call at 25 shows 20, counts 10 as overtaken and leaves
// 30 waiting.
FrameQueue::Due FrameQueue::takeDue(uint64_t at) {
    Due due;
    int newest = -1;
    while (!waiting_.empty() && slots_[size_t(waiting_.front())].timeNs <= at) {
        due.changed = due.changed || slots_[size_t(waiting_.front())].changed;
        if (newest >= 0) {
            ++due.overtaken;
            free_.push_back(newest);
        }
        newest = waiting_.front();
        waiting_.pop_front();
    }
    if (newest < 0)
        return due;
    show(newest);
    due.frame = &slots_[size_t(newest)];
    return due;
}

// A frame must be waiting; its time is not looked at.
const QueuedFrame& FrameQueue::takeFront() {
    const int slot = waiting_.front();
    waiting_.pop_front();
    show(slot);
    return slots_[size_t(slot)];
}

void FrameQueue::forgetShown() {
    if (shown_ >= 0)
        free_.push_back(shown_);
    shown_ = -1;
}

void FrameQueue::clear() {
    for (int slot : waiting_)
        free_.push_back(slot);
    waiting_.clear();
}

}  // namespace host
