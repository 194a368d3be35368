// Test support for programs run beside the test: a virtual X server, a child process with its
// own environment, a file that a child appends lines to, and a run through a pseudo-terminal.
// Every wait has a deadline (minutes) and watches for what the child reports, never the clock.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bmtest {

// The deadline for anything a child is waited for.
constexpr std::chrono::seconds kChildDeadline{180};

// An Xvfb server on a free display number (Xvfb picks it and tells us through -displayfd).
class VirtualDisplay {
  public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    bool ok() const { return !name_.empty(); }
    const std::string& name() const { return name_; }  // ":N"

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// How to start a child process: its arguments, environment changes, folder and standard streams.
struct ChildLaunch {
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> setEnv;  // "" value: unset
    std::string cwd;
    std::string stdinPath = "/dev/null";
    std::string stdoutPath = "/dev/null";
    int stdoutFd = -1;  // when >= 0, standard output goes to this descriptor instead
    std::string stderrPath = "/dev/null";
};

// Starts a child; -1 when it could not be.
pid_t startChild(const ChildLaunch& launch);
// Waits for the child to end; its exit status, 128 + signal, or -1 at the deadline (the child
// is then killed).
int waitChild(pid_t pid, std::chrono::seconds deadline = kChildDeadline);
// Whether `name` is an executable on PATH.
bool haveProgram(const std::string& name);
// What a shell command writes on its standard output, all of it (bytes as they come); its exit
// status (as pclose gives it) in *status when asked.
std::string commandOutput(const std::string& command, int* status = nullptr);

// Lines a child appends to a file, read as they come.
class LineFollower {
  public:
    explicit LineFollower(std::string path) : path_(std::move(path)) {}
    // The next line (after those already returned) for which `match` holds; lines passed over
    // are kept in skipped(). "" when the deadline passes or `alive` says the writer is gone.
    std::string next(const std::function<bool(const std::string&)>& match,
                     const std::function<bool()>& alive,
                     std::chrono::seconds deadline = kChildDeadline);
    const std::vector<std::string>& skipped() const { return skipped_; }
    void clearSkipped() { skipped_.clear(); }

  private:
    std::string path_;
    size_t offset_ = 0;
    std::string partial_;
    std::vector<std::string> skipped_;
};

// A program run in a pseudo-terminal (its standard input, output and error), driven by a
// script of (text to wait for, keys to type) steps.
struct TerminalStep {
    std::string waitFor;
    std::string type;
};
struct TerminalResult {
    int status = -1;     // as waitChild
    std::string output;  // everything the program wrote to the terminal
    bool stepsDone = false;
};
TerminalResult runInTerminal(const ChildLaunch& launch, const std::vector<TerminalStep>& steps);

}  // namespace bmtest
