// The frames waiting for their display start: the newest due one is shown, those it overtook are
// counted, and a full queue drops its oldest.
#include "host/transport/frame_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using host::FrameQueue;

// A frame whose picture is all `shade`.
struct TestFrame {
    std::vector<uint8_t> vram, dac = std::vector<uint8_t>(kPaletteBytes, 0);
    platform::Frame frame;
    TestFrame(uint64_t number, bool changed, uint8_t shade) : vram(kFrameBytes, shade) {
        frame.number = number;
        frame.timeNs = number * 10;
        frame.vram = vram.data();
        frame.dac = dac.data();
        frame.graphics = true;
        frame.changed = changed;
    }
};

TEST(FrameQueueTest, ShowsTheNewestDueFrameAndCountsThoseItOvertook) {
    FrameQueue queue(4);
    EXPECT_EQ(queue.shown(), nullptr);
    for (uint64_t n = 1; n <= 3; ++n)
        EXPECT_FALSE(queue.push(TestFrame(n, n == 2, uint8_t(n)).frame));
    EXPECT_EQ(queue.takeDue(5).frame, nullptr);  // none due yet
    FrameQueue::Due due = queue.takeDue(25);     // frames 1 and 2
    ASSERT_NE(due.frame, nullptr);
    EXPECT_EQ(due.frame->number, 2u);
    EXPECT_EQ(due.frame->vram[100], 2);
    EXPECT_EQ(due.overtaken, 1u);
    EXPECT_TRUE(due.changed);
    EXPECT_EQ(queue.shown(), due.frame);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.front().number, 3u);
    due = queue.takeDue(30);
    EXPECT_EQ(due.overtaken, 0u);
    EXPECT_FALSE(due.changed);  // the same picture as the one before it
    // A step takes the front whatever its time; a clear keeps the frame on screen.
    queue.push(TestFrame(9, true, 9).frame);
    EXPECT_EQ(queue.takeFront().number, 9u);
    queue.push(TestFrame(10, true, 10).frame);
    queue.clear();
    EXPECT_TRUE(queue.empty());
    ASSERT_NE(queue.shown(), nullptr);
    EXPECT_EQ(queue.shown()->vram[0], 9);
    queue.forgetShown();
    EXPECT_EQ(queue.shown(), nullptr);
}

TEST(FrameQueueTest, AFullQueueDropsItsOldestFrame) {
    FrameQueue queue(2);
    queue.push(TestFrame(1, true, 1).frame);
    queue.takeDue(10);  // frame 1 on screen: it keeps its slot
    EXPECT_FALSE(queue.push(TestFrame(2, true, 2).frame));
    EXPECT_FALSE(queue.push(TestFrame(3, true, 3).frame));
    EXPECT_TRUE(queue.push(TestFrame(4, true, 4).frame));
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue.front().number, 3u);
    EXPECT_EQ(queue.back().vram[5], 4);
    EXPECT_EQ(queue.shown()->number, 1u);
    EXPECT_EQ(queue.shown()->vram[5], 1);
}

// A dropped frame's change passes on to the frame after it, which was compared with the dropped
// one and not with the picture on screen: that picture must still be drawn anew.
TEST(FrameQueueTest, ADroppedChangePassesOnToTheNextFrame) {
    for (const size_t capacity : {size_t(1), size_t(2)}) {
        FrameQueue queue(capacity);
        queue.push(TestFrame(1, true, 1).frame);
        queue.takeDue(10);  // frame 1 on screen
        uint64_t n = 2;
        queue.push(TestFrame(n++, true, 2).frame);  // the change, about to be dropped
        while (queue.size() < capacity)
            queue.push(TestFrame(n++, false, 2).frame);
        EXPECT_TRUE(queue.push(TestFrame(n, false, 2).frame));  // frame 2 is dropped
        const FrameQueue::Due due = queue.takeDue(n * 10);
        ASSERT_NE(due.frame, nullptr);
        EXPECT_EQ(due.frame->vram[0], 2);
        EXPECT_TRUE(due.changed) << capacity;
    }
}

}  // namespace
