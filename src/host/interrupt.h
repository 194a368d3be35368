// Ctrl+C, SIGTERM and SIGHUP: the signal sets a flag that the host checks at every frame of
// virtual time, so the program unwinds cleanly with status 128 + the signal (130 for Ctrl+C). When
// the show is blocked where no time passes (waiting for a key), a watchdog puts the terminal back
// and ends the process with that status.
//
// The handlers are installed before any output is opened, so that a signal that comes while the
// host sets the run up still ends it with every output finished: until the show starts, the
// watchdog is held (the host looks at the flag itself once the outputs are open) and waits much
// longer before it steps in.
#pragma once

#include "platform/machine.h"
#include "platform/sink.h"

namespace host {

// Installs the SIGINT, SIGTERM and SIGHUP handlers and arms the watchdog; remembers the
// terminal's settings.
void installInterruptHandling();
// Removes them again (the watchdog stands down; its thread lives on, idle, so that no thread
// object is left to join however the process ends).
void removeInterruptHandling();
// Holds the watchdog while the host sets the run up (true), or arms it again (false): held, it
// gives the host kSetupGrace to act on a signal; armed, the show's short grace, counted from the
// signal or from the moment it was armed again, whichever is later.
void holdWatchdog(bool held);
// A way to make the host's blocked call return (breaking the connection to a display server
// that does not answer): when the host has not acted on a signal within the grace, the watchdog
// calls it (once, from its own thread) and gives the host the grace again before it ends the
// process. nullptr: there is none.
void setInterruptBreaker(void (*breaker)());
// The host enters (true) or leaves (false) calls that a server may never answer after it has
// acted on a signal (tearing the window down): inside them a pending signal is watched again,
// its grace counted from the entry, as is a signal that comes while inside.
void watchBlockingCalls(bool inside);
// The exit status asked for by a signal (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP), or 0.
int interruptStatus();
// Called when the host acts on the interrupt, so the watchdog stands down.
void acknowledgeInterrupt();
// Test support: raise the flag as a signal would (0 clears it).
void requestInterrupt(int status);

// Ends the show with the interrupt's status at the next frame (see platform::ProgramExit).
class InterruptSink : public platform::Sink {
  public:
    void frame(const platform::Frame& frame) override;
};

}  // namespace host
