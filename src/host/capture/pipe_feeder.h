// One pipe into a child process, written from a thread of its own. The show's thread queues
// blocks and goes on; the feeder writes them in order with blocking writes. The recording feeds
// ffmpeg through two such pipes, so that while ffmpeg waits on one of them the other is still
// fed: one thread writing both in turn would wait on the pipe ffmpeg does not read, while
// ffmpeg waits for the other one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace host {

class PipeFeeder {
  public:
    // The bytes a queued block stands for, made on the feeder's thread just before they are
    // written (the recording converts its pictures there). The span lives until the next call.
    using Render = std::function<std::span<const uint8_t>(const std::vector<uint8_t>& block)>;

    // Takes the pipe's write end `fd` (closed when the feeder ends); without `render` a block
    // is its own bytes.
    explicit PipeFeeder(int fd, Render render = nullptr);
    // end() and join().
    ~PipeFeeder();
    PipeFeeder(const PipeFeeder&) = delete;
    PipeFeeder& operator=(const PipeFeeder&) = delete;

    // Queues a block; dropped once a write has failed.
    void push(std::vector<uint8_t> block);
    // Blocks queued or being written.
    size_t pending() const;
    // Waits until fewer than `limit` blocks are pending, a write failed or `timeout` passed.
    void waitBelow(size_t limit, std::chrono::milliseconds timeout) const;
    // Whether the pipe holds bytes its reader has not taken yet.
    bool unread() const;
    // The errno of the write that failed (EPIPE: the reader is gone), or 0. After a failure the
    // pipe is closed at once and nothing more is written.
    int error() const;
    // No more blocks: the feeder writes what is queued, then closes the pipe, so that its reader
    // sees the end.
    void end();
    // Waits up to `timeout` for the feeder to have written everything and closed the pipe
    // (after end()); whether it has.
    bool waitEnded(std::chrono::milliseconds timeout) const;
    // Bytes written into the pipe so far: whether its reader still takes any.
    uint64_t bytesWritten() const;
    // Gives up on the reader: what is queued is dropped, a write under way stops (error
    // ECANCELED) and the pipe is closed, even while the reader holds its end without reading.
    void abandon();
    // Waits for the feeder to end (after end() or abandon()); returns error().
    int join();

  private:
    void run();
    bool writeAll(std::span<const uint8_t> bytes);

    Render render_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int fd_;  // -1 once closed
    std::deque<std::vector<uint8_t>> queue_;
    bool writing_ = false;
    bool ending_ = false;
    bool abandoned_ = false;
    int error_ = 0;
    uint64_t written_ = 0;
    std::thread thread_;
};

}  // namespace host
