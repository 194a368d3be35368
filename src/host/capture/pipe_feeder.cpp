#include "host/capture/pipe_feeder.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace host {

namespace {

constexpr size_t kJoinedBytes = 64 * 1024;
// How often a write that waits for room in the pipe looks whether the feeder was abandoned.
constexpr int kAbandonCheckMs = 20;

}  // namespace

PipeFeeder::PipeFeeder(int fd, Render render) : render_(std::move(render)), fd_(fd) {
    // Writes that never block: a reader that stops reading cannot hold the feeder's thread in a
    // write it could not give up (see abandon).
    const int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0)
        fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

PipeFeeder::~PipeFeeder() {
    end();
    join();
}

void PipeFeeder::push(std::vector<uint8_t> block) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_ != 0 || ending_)
        return;
    // Small blocks of bytes join the last one waiting, so the sound goes in fewer writes.
    if (!render_ && !queue_.empty() && queue_.back().size() + block.size() <= kJoinedBytes) {
        queue_.back().insert(queue_.back().end(), block.begin(), block.end());
        return;
    }
    queue_.push_back(std::move(block));
    if (queue_.size() == 1)
        changed_.notify_all();  // the feeder waits only for an empty queue
}

size_t PipeFeeder::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size() + (writing_ ? 1 : 0);
}

void PipeFeeder::waitBelow(size_t limit, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout,
                      [&] { return error_ != 0 || queue_.size() + (writing_ ? 1 : 0) < limit; });
}

bool PipeFeeder::unread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int bytes = 0;
    return fd_ >= 0 && ioctl(fd_, FIONREAD, &bytes) == 0 && bytes > 0;
}

int PipeFeeder::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void PipeFeeder::end() {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    changed_.notify_all();
}

bool PipeFeeder::waitEnded(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return fd_ < 0; });
}

uint64_t PipeFeeder::bytesWritten() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

void PipeFeeder::abandon() {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    ending_ = true;
    queue_.clear();
    changed_.notify_all();
}

int PipeFeeder::join() {
    if (thread_.joinable())
        thread_.join();
    return error();
}

bool PipeFeeder::writeAll(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The pipe is full: wait for room, looking now and then whether to give up.
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (abandoned_) {
                    error_ = ECANCELED;
                    return false;
                }
            }
            struct pollfd room = {fd_, POLLOUT, 0};
            poll(&room, 1, kAbandonCheckMs);
            continue;
        }
        if (n < 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = errno;
            return false;
        }
        done += size_t(n);
        std::lock_guard<std::mutex> lock(mutex_);
        written_ += uint64_t(n);
    }
    return true;
}

void PipeFeeder::run() {
    // A reader that went away is an error of the write (EPIPE), whatever the process does with
    // SIGPIPE: the signal stays blocked, and pending, on this thread alone.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !queue_.empty() || ending_; });
        if (queue_.empty())
            break;  // ending, everything written
        std::vector<uint8_t> block = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        lock.unlock();
        // Only this thread writes to or closes fd_, so it is used here without the lock.
        const bool written = writeAll(render_ ? render_(block) : std::span<const uint8_t>(block));
        lock.lock();
        writing_ = false;
        if (!written) {
            queue_.clear();
            break;
        }
        changed_.notify_all();
    }
    ::close(fd_);
    fd_ = -1;
    changed_.notify_all();
}

}  // namespace host
