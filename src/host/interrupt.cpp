#include "host/interrupt.h"

#include <semaphore.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include "host/capture/output_file.h"
#include "platform/dos.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// How long the show may take to notice an interrupt before the watchdog ends the process.
constexpr auto kWatchdogGrace = std::chrono::milliseconds(400);
// How long the host may take, while it sets the run up, to look at the flag: opening the window,
// the sound device and the outputs is finite work, but a display server or sound server that
// does not answer must not make Ctrl+C useless.
constexpr auto kSetupGrace = std::chrono::seconds(10);
constexpr auto kWatchdogPoll = std::chrono::milliseconds(10);

std::atomic<int> pendingStatus{0};
std::atomic<bool> acknowledged{false};
std::atomic<bool> active{false};  // handlers installed
std::atomic<bool> held{false};
std::atomic<unsigned> generation{0};  // counts installs, so a wait begun before one is dropped
std::atomic<bool> blocking{false};    // inside calls that may never return (watchBlockingCalls)
std::atomic<void (*)()> breaker{nullptr};
sem_t wakeWatchdog;
std::once_flag watchdogStarted;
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

[[noreturn]] void endNow(int status) {
    // The show is blocked where no virtual time passes: end here, terminal restored.
    if (terminalSaved)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    static const char kNewline = '\n';
    ssize_t ignored = write(STDOUT_FILENO, &kNewline, 1);
    (void)ignored;
    // The outputs are not finished: their temporary files go, the files of their names stay.
    removeStagedFiles();
    _exit(status);
}

// One thread for the life of the process, detached: nothing is left to join when the process
// ends, by exit() from anywhere included. It sleeps on the semaphore until a signal (or a change
// of hold) wakes it.
void watch() {
    for (;;) {
        while (sem_wait(&wakeWatchdog) != 0) {
        }
        const unsigned round = generation.load();
        Clock::time_point since = Clock::now();  // the grace counts from here
        bool wasHeld = held.load();
        bool wasBlocking = blocking.load();
        bool broke = false;
        for (;;) {
            if (!active.load() || generation.load() != round || pendingStatus.load() == 0)
                break;
            // Acted on, the signal is the host's, unless the host is in calls that may never
            // return.
            const bool nowBlocking = blocking.load();
            if (acknowledged.load() && !nowBlocking)
                break;
            if (nowBlocking && !wasBlocking)
                since = Clock::now();
            wasBlocking = nowBlocking;
            const bool nowHeld = held.load();
            if (wasHeld && !nowHeld)
                since = Clock::now();  // armed again: the show's grace from now
            wasHeld = nowHeld;
            if (Clock::now() - since >= (nowHeld ? Clock::duration(kSetupGrace) : kWatchdogGrace)) {
                // First the host's blocked call is made to return, so that the host finishes
                // the outputs itself; if it does not set about it in time, the process ends here.
                void (*breakCall)() = broke ? nullptr : breaker.load();
                if (!breakCall)
                    endNow(pendingStatus.load());
                broke = true;
                breakCall();
                since = Clock::now();
            }
            std::this_thread::sleep_for(kWatchdogPoll);
        }
    }
}

}  // namespace

void installInterruptHandling() {
    if (installed)
        return;
    installed = true;
    std::call_once(watchdogStarted, [] {
        sem_init(&wakeWatchdog, 0, 0);
        std::thread(watch).detach();
    });
    ++generation;
    pendingStatus = 0;
    acknowledged = false;
    held = false;
    blocking = false;
    terminalSaved = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    active = true;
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
    active = false;
    ++generation;
    installed = false;
}

void holdWatchdog(bool on) {
    held = on;
    if (installed)
        sem_post(&wakeWatchdog);  // a pending signal's grace is counted again
}

void setInterruptBreaker(void (*breakCall)()) {
    breaker = breakCall;
}

void watchBlockingCalls(bool inside) {
    blocking = inside;
    if (installed)
        sem_post(&wakeWatchdog);  // a pending signal's grace is counted from here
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

void InterruptSink::frame(const platform::Frame& frame) {
    (void)frame;
    if (int status = pendingStatus.load()) {
        acknowledgeInterrupt();
        throw platform::ProgramExit{status};
    }
}

}  // namespace host
