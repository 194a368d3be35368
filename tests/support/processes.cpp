/*
 * Starts child programs for tests, talks to them and collects how they ended. startChild and
 * runInTerminal both fork and hand the child's side to becomeChild, which either becomes the
 * program or exits; waitChild later reaps the child and reduces its raw status to one number.
 * VirtualDisplay forks by itself and learns its display number through a pipe, while LineFollower
 * only polls a growing file and asks its caller whether the writer lives. Deadlines run on the
 * steady clock, so a change of the wall time does not move them.
 */
#include "support/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace bmtest {

namespace {

using Clock = std::chrono::steady_clock;

// In the child after fork: environment, directory, standard files, then exec.
[[noreturn]] void becomeChild(const ChildLaunch& launch, bool redirect) {
    // Comes before the exec so that a PATH set here also decides where execvp looks for the
    // program. For a name listed twice the later entry wins.
    for (const auto& [name, value] : launch.setEnv) {
        if (value.empty()) {
            unsetenv(name.c_str());
        } else {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    // Done before the files are opened, so relative stream paths are resolved in the child's
    // folder. _exit skips the exit handlers and the buffered output that fork copied from the
    // test.
    if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0)
        _exit(126);
    if (redirect) {
        int in = open(launch.stdinPath.c_str(), O_RDONLY);
        int out = launch.stdoutFd >= 0
                      ? launch.stdoutFd
                      : open(launch.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(launch.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
    }
    std::vector<char*> argv;
    // The pointers lead into launch's own strings, which stay valid until exec replaces the
    // process.
    for (const std::string& a : launch.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when exec failed. Status 127 tells that apart from 126, a folder or stream that
    // could not be set up.
    _exit(127);
}

// An exit with 3 gives 3, and death by SIGKILL (9) gives 137.
int decodeStatus(int raw) {
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return -1;
}

}  // namespace

// Every early return leaves name_ empty, which is how ok() reports failure.
VirtualDisplay::VirtualDisplay() {
    if (!haveProgram("Xvfb"))
        return;
    int fds[2];
    if (pipe(fds) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must give up its copy of the write end; otherwise read() would not see the end of
    // the pipe when Xvfb dies without an answer.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    const Clock::time_point end = Clock::now() + kChildDeadline;
    while (Clock::now() < end) {
        // Waits in slices of a second so that the deadline is checked again even when nothing
        // arrives.
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            continue;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (!number.empty())
        name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ > 0) {
        // A stopped process does not act on SIGTERM until it is continued, so without the SIGCONT
        // waitChild would run to its deadline.
        kill(pid_, SIGTERM);
        kill(pid_, SIGCONT);  // a test may have stopped it
        waitChild(pid_);
    }
}

pid_t startChild(const ChildLaunch& launch) {
    pid_t pid = fork();
    if (pid == 0)
        becomeChild(launch, true);
    return pid;
}

int waitChild(pid_t pid, std::chrono::seconds deadline) {
    const Clock::time_point end = Clock::now() + deadline;
    for (;;) {
        int raw = 0;
        pid_t r = waitpid(pid, &raw, WNOHANG);
        if (r == pid)
            return decodeStatus(raw);
        // An interrupted call is simply tried again; other errors mean there is no such child to
        // wait for.
        if (r < 0 && errno != EINTR)
            return -1;
        if (Clock::now() >= end) {
            kill(pid, SIGKILL);
            // Reaps the killed child, so that no zombie stays behind.
            waitpid(pid, &raw, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string commandOutput(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    char buffer[1 << 16];
    size_t n;
    // Reads to the end of the output before pclose, so the command is not cut off while it still
    // writes.
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    const int closed = pclose(p);
    if (status)
        *status = closed;
    return out;
}

bool haveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    // The `<=` lets the last entry through the same path as the others, ended by the string's end
    // instead of a colon. Empty entries are skipped.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Each pass opens the file afresh and reads from offset_ on. An unfinished line waits in partial_
// until its line feed arrives, and whole lines behind a match stay there for the next call.
std::string LineFollower::next(const std::function<bool(const std::string&)>& match,
                               const std::function<bool()>& alive, std::chrono::seconds deadline) {
    const Clock::time_point end = Clock::now() + deadline;
    for (;;) {
        // Whether the writer is gone is asked before reading, so that what it wrote last is
        // read once more.
        const bool writerAlive = alive();
        bool grew = false;
        std::ifstream in(path_, std::ios::binary);
        if (in) {
            in.seekg(std::streamoff(offset_));
            std::string chunk((std::istreambuf_iterator<char>(in)), {});
            offset_ += chunk.size();
            partial_ += chunk;
            grew = !chunk.empty();
        }
        size_t newline;
        while ((newline = partial_.find('\n')) != std::string::npos) {
            std::string line = partial_.substr(0, newline);
            partial_.erase(0, newline + 1);
            if (match(line))
                return line;
            skipped_.push_back(line);
        }
        // A dead writer ends the wait only after a pass that read nothing new.
        if (Clock::now() >= end || (!writerAlive && !grew))
            return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TerminalResult runInTerminal(const ChildLaunch& launch, const std::vector<TerminalStep>& steps) {
    TerminalResult result;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return result;
    if (pid == 0)
        becomeChild(launch, false);
    size_t step = 0;
    size_t searchFrom = 0;
    const Clock::time_point end = Clock::now() + kChildDeadline;
    bool open = true;
    while (open && Clock::now() < end) {
        if (step < steps.size()) {
            // The search starts behind the previous match, so two steps waiting for the same
            // prompt need it to appear twice. The `continue` below lets several steps be met by
            // output already received.
            size_t at = result.output.find(steps[step].waitFor, searchFrom);
            if (at != std::string::npos) {
                searchFrom = at + steps[step].waitFor.size();
                const std::string& keys = steps[step].type;
                if (!keys.empty() && write(master, keys.data(), keys.size()) < 0)
                    break;
                ++step;
                continue;
            }
        }
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, size_t(n));
        } else if (n == 0 || errno != EINTR) {
            open = false;  // EIO: every process on the terminal has closed it
        }
    }
    result.stepsDone = step == steps.size();
    close(master);
    // When the loop ended with the terminal still open, by deadline or failed write, the child
    // gets one more second before it is killed. Closing the master first hangs up its terminal.
    result.status = waitChild(pid, open ? std::chrono::seconds(1) : kChildDeadline);
    return result;
}

}  // namespace bmtest
