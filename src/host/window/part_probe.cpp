#include "host/window/part_probe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/bytes.h"
#include "host/run_record.h"
#include "host/show_reset.h"

namespace host {

namespace {

constexpr char kMagic[4] = {'B', 'M', 'P', 'S'};
constexpr size_t kSpanBytes = 1 + 8 + 8;
constexpr size_t kMaxSpans = 1024;  // far more calls than any show makes

// The child's whole life: the quiet run, its spans written to `out`, and an exit that runs
// nothing of the parent's (no atexit, no stdio flush of inherited buffers).
[[noreturn]] void runChild(const platform::Profile& profile, const std::string& keys, int out,
                           pid_t parent) {
    // Gone with the program, whenever and however it ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1);
    // The parent's handlers finish the parent's outputs: the child has none, so a signal (a
    // Ctrl+C to the terminal's process group) simply ends it.
    for (int s = 1; s < 32; ++s)
        signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The window's show comes first.
    setpriority(PRIO_PROCESS, 0, 19);
    // Nothing of the parent's stays open in the child but the pipe: no output file, no pipe a
    // reader waits to see closed, no terminal for the show's messages.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        for (int fd = 0; fd <= 2; ++fd)
            dup2(null, fd);
    }
    if (out != 3) {
        dup2(out, 3);
        out = 3;
    }
    close_range(4, ~0U, 0);
    RunRecorder run;
    std::string console;
    runShowQuietly(profile, keys, &run, &console);
    const std::string message = encodePartSpans(run.callSpans());
    size_t done = 0;
    while (done < message.size()) {
        const ssize_t n = write(out, message.data() + done, message.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            _exit(1);
        done += size_t(n);
    }
    _exit(0);
}

}  // namespace

std::string encodePartSpans(const std::vector<PartSpan>& spans) {
    std::string bytes(kMagic, sizeof kMagic);
    uint8_t count[4];
    le::write32(count, uint32_t(spans.size()));
    bytes.append(reinterpret_cast<const char*>(count), 4);
    for (const PartSpan& s : spans) {
        uint8_t record[kSpanBytes];
        record[0] = uint8_t((s.begun ? 1 : 0) | (s.ended ? 2 : 0));
        le::write64(record + 1, s.beginNs);
        le::write64(record + 9, s.endNs);
        bytes.append(reinterpret_cast<const char*>(record), kSpanBytes);
    }
    return bytes;
}

std::optional<std::vector<PartSpan>> decodePartSpans(const std::string& bytes) {
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kMagic, 4) != 0)
        return std::nullopt;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint32_t count = le::read32(p + 4);
    if (count > kMaxSpans || bytes.size() != 8 + size_t(count) * kSpanBytes)
        return std::nullopt;
    std::vector<PartSpan> spans(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = p + 8 + size_t(i) * kSpanBytes;
        if (r[0] > 3)
            return std::nullopt;
        spans[i] = {(r[0] & 1) != 0, (r[0] & 2) != 0, le::read64(r + 1), le::read64(r + 9)};
        if (spans[i].ended && spans[i].endNs < spans[i].beginNs)
            return std::nullopt;
    }
    return spans;
}

PartProbe::~PartProbe() {
    stop();
}

bool PartProbe::start(const platform::Profile& profile, const std::string& setupKeys) {
    stop();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0)
        runChild(profile, setupKeys.empty() ? "25" : setupKeys, fds[1], parent);
    close(fds[1]);
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    child_ = pid;
    pipe_ = fds[0];
    received_.clear();
    return true;
}

std::optional<std::vector<PartSpan>> PartProbe::poll() {
    if (pipe_ < 0)
        return std::nullopt;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipe_, buffer, sizeof buffer);
        if (n > 0) {
            received_.append(buffer, size_t(n));
            if (received_.size() > 8 + kMaxSpans * kSpanBytes)
                break;  // more than any message: the child went wrong
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return std::nullopt;  // still running
        break;                    // the child closed the pipe: the message is whole, or it failed
    }
    std::optional<std::vector<PartSpan>> spans = decodePartSpans(received_);
    stop();
    return spans;
}

void PartProbe::stop() {
    if (pipe_ >= 0) {
        close(pipe_);
        pipe_ = -1;
    }
    if (child_ > 0) {
        kill(child_, SIGKILL);
        while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
    }
    received_.clear();
}

}  // namespace host
