// The feeder of one pipe: blocks written in order from its own thread, the end of input once it
// ends, and a reader that goes away while a write waits.
#include "host/capture/pipe_feeder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/processes.h"

namespace {

using Clock = std::chrono::steady_clock;

// Everything a pipe's read end gives until its end.
std::string readToEnd(int fd) {
    std::string all;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n > 0)
            all.append(buffer, size_t(n));
        else if (errno != EINTR)
            break;
    }
    return all;
}

std::vector<uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(PipeFeederTest, WritesItsBlocksInOrderThenEndsThePipe) {
    // Plain blocks, small ones joined on the way; and blocks made into their bytes by a render
    // on the feeder's thread (here: each letter a thousand times).
    for (bool rendered : {false, true}) {
        SCOPED_TRACE(rendered ? "rendered" : "plain");
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        std::string made;
        host::PipeFeeder::Render render = nullptr;
        if (rendered) {
            render = [&made](const std::vector<uint8_t>& block) {
                made = std::string(1000, char(block.at(0)));
                return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(made.data()),
                                                made.size());
            };
        }
        std::string expected;
        std::string got;
        {
            host::PipeFeeder feeder(fds[1], render);
            std::thread reader([&] { got = readToEnd(fds[0]); });
            for (int i = 0; i < 300; ++i) {
                const std::string block(1, char('a' + i % 26));
                feeder.push(bytes(block));
                expected += rendered ? std::string(1000, block[0]) : block;
            }
            feeder.end();
            EXPECT_EQ(feeder.join(), 0);
            reader.join();  // it has seen the end of the pipe
        }
        close(fds[0]);
        EXPECT_EQ(got, expected);
    }
}

TEST(PipeFeederTest, AReaderThatGoesAwayEndsTheWriteThatWaitsForIt) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    host::PipeFeeder feeder(fds[1]);
    // More than the pipe holds: the first write waits for the reader, the rest is queued.
    for (int i = 0; i < 3; ++i)
        feeder.push(std::vector<uint8_t>(1 << 20, uint8_t(i)));
    const Clock::time_point deadline = Clock::now() + bmtest::kChildDeadline;
    while (!feeder.unread() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(feeder.unread());
    EXPECT_GE(feeder.pending(), 2u);
    feeder.waitBelow(1, std::chrono::milliseconds(1));  // nothing ends: it only waits
    EXPECT_EQ(feeder.error(), 0);

    close(fds[0]);
    // The wait for room ends with the failure, not at its deadline.
    feeder.waitBelow(1,
                     std::chrono::duration_cast<std::chrono::milliseconds>(bmtest::kChildDeadline));
    EXPECT_EQ(feeder.error(), EPIPE);
    EXPECT_EQ(feeder.pending(), 0u);  // what was queued is dropped
    EXPECT_FALSE(feeder.unread());    // the pipe is closed
    feeder.push(std::vector<uint8_t>(10));
    feeder.end();
    EXPECT_EQ(feeder.join(), EPIPE);
}

}  // namespace
