#include "host/interrupt.h"

#include <semaphore.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/dos.h"

namespace host {

namespace {

// How long the show may take to notice an interrupt before the watchdog ends the process.
constexpr auto kWatchdogGrace = std::chrono::milliseconds(400);

std::atomic<int> pendingStatus{0};
std::atomic<bool> acknowledged{false};
std::atomic<bool> stopping{false};
sem_t wakeWatchdog;
std::thread watchdog;
bool installed = false;
bool terminalSaved = false;
struct termios savedTerminal;
struct sigaction previousInt, previousTerm, previousHup;

extern "C" void onSignal(int signal) {
    int status = signal == SIGINT ? 130 : 128 + signal;
    int expected = 0;
    pendingStatus.compare_exchange_strong(expected, status);
    sem_post(&wakeWatchdog);  // async-signal-safe
}

void watch() {
    while (true) {
        while (sem_wait(&wakeWatchdog) != 0) {
        }
        if (stopping.load())
            return;
        auto deadline = std::chrono::steady_clock::now() + kWatchdogGrace;
        while (std::chrono::steady_clock::now() < deadline) {
            if (acknowledged.load() || stopping.load())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (stopping.load())
            return;
        if (!acknowledged.load()) {
            // The show is blocked where no virtual time passes: end here, terminal restored.
            if (terminalSaved)
                tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
            static const char kNewline = '\n';
            ssize_t ignored = write(STDOUT_FILENO, &kNewline, 1);
            (void)ignored;
            _exit(pendingStatus.load());
        }
    }
}

}  // namespace

void installInterruptHandling() {
    if (installed)
        return;
    installed = true;
    pendingStatus = 0;
    acknowledged = false;
    stopping = false;
    terminalSaved = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    sem_init(&wakeWatchdog, 0, 0);
    watchdog = std::thread(watch);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
    // A closed terminal or ssh session ends the run as SIGTERM does, outputs finished.
    sigaction(SIGHUP, &action, &previousHup);
}

void removeInterruptHandling() {
    if (!installed)
        return;
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    sigaction(SIGHUP, &previousHup, nullptr);
    stopping = true;
    sem_post(&wakeWatchdog);
    watchdog.join();
    sem_destroy(&wakeWatchdog);
    installed = false;
}

int interruptStatus() {
    return pendingStatus.load();
}

void acknowledgeInterrupt() {
    acknowledged = true;
}

void requestInterrupt(int status) {
    pendingStatus = status;
    acknowledged = false;
}

void InterruptObserver::frame(const platform::Frame& frame) {
    (void)frame;
    if (int status = pendingStatus.load()) {
        acknowledgeInterrupt();
        throw platform::ProgramExit{status};
    }
}

}  // namespace host
