// bmdemo in a window on a virtual X server (Xvfb) of its own, for the tests of the window: its
// events, keys pressed with xdotool, its streams and outputs in a test's folder.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/processes.h"
#include "support/show_fixture.h"

namespace bmtest {

// Whether a window event line begins with `prefix`.
inline bool startsWith(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

// The number after " name=" in a window event line (UINT64_MAX when it has none).
inline uint64_t field(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos)
        return UINT64_MAX;
    return std::strtoull(line.c_str() + at + name.size() + 2, nullptr, 10);
}

// Whether the window can be tried here: a virtual X server, xdotool and the forged data set.
inline bool canRunWindow() {
    return haveProgram("Xvfb") && haveProgram("xdotool") && forgedDataPresent();
}

// bmdemo in a window on a virtual X server of its own, with its frame log, trace and window
// events in `dir` (and the options `extra`). The test waits for what the window reports
// (events), never for the clock.
class WindowRun {
  public:
    explicit WindowRun(const TempDir& dir, const std::vector<std::string>& extra = {})
        : dir_(dir.path()), events_(dir.path() + "/events") {
        if (!display_.ok())
            return;
        ChildLaunch launch;
        launch.argv = {BM_BMDEMO_PATH,  "--setup",       "25",
                       "--data",        forgedDataDir(), "--frame-log",
                       dir_ + "/f.log", "--trace",       dir_ + "/t.jsonl"};
        launch.argv.insert(launch.argv.end(), extra.begin(), extra.end());
        launch.setEnv = {{"DISPLAY", display_.name()},
                         {"WAYLAND_DISPLAY", ""},
                         {"BM_WINDOW_EVENTS", dir_ + "/events"},
                         {"SDL_AUDIODRIVER", "dummy"},
                         // In sanitizer builds: the system's display libraries keep some memory
                         // until exit, which the leak checker would count against us.
                         {"ASAN_OPTIONS", "detect_leaks=0"}};
        launch.stdoutPath = dir_ + "/out.txt";
        launch.stderrPath = dir_ + "/err.txt";
        pid_ = startChild(launch);
    }
    ~WindowRun() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            wait();
        }
    }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string& display() const { return display_.name(); }

    // The next window event for which `match` holds ("" if the window never reports it).
    std::string nextWhere(const std::function<bool(const std::string&)>& match) {
        return events_.next(match, [&] { return alive(); });
    }
    // The next window event that begins with `prefix`.
    std::string next(const std::string& prefix) {
        return nextWhere([&](const std::string& l) { return startsWith(l, prefix); });
    }
    LineFollower& events() { return events_; }
    // Runs a command against the virtual display.
    int onDisplay(const std::string& command) {
        const int raw = std::system(("DISPLAY=" + display_.name() + " " + command).c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    // A key press; it goes to the window under the pointer (there is no window manager), and
    // the window is centred on the screen.
    void press(const std::string& key) {
        EXPECT_EQ(onDisplay("xdotool mousemove 640 512 key " + key), 0) << key;
    }
    // Ends the X server as a logout does.
    bool endDisplay() { return signalDisplay(SIGTERM); }
    // Sends `signal` to the X server: the Xvfb among this test's own children.
    bool signalDisplay(int signal) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string stat = readText(entry.path().string() + "/stat");
            // "pid (comm) state ppid ..."
            const size_t close = stat.rfind(')');
            if (close == std::string::npos || stat.find("(Xvfb)") == std::string::npos)
                continue;
            char state = 0;
            long parent = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) == 2 &&
                parent == long(getpid())) {
                return kill(pid_t(std::strtol(stat.c_str(), nullptr, 10)), signal) == 0;
            }
        }
        return false;
    }
    int wait(std::chrono::seconds deadline = kChildDeadline) {
        if (!ended_) {
            status_ = waitChild(pid_, deadline);
            ended_ = true;
        }
        return status_;
    }
    std::string errors() const { return readText(dir_ + "/err.txt"); }
    // A file of the run's folder: "events", "out.txt", "t.jsonl" ...
    std::string file(const std::string& name) const { return readText(dir_ + "/" + name); }

  private:
    bool alive() {
        if (ended_)
            return false;
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            ended_ = true;
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        }
        return !ended_;
    }

    std::string dir_;
    VirtualDisplay display_;
    LineFollower events_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

}  // namespace bmtest
