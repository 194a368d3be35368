// The replay run loop that every host runs the show with: a run from program start, live from
// its start or replaying towards a target; when a seek unwinds it, the PC is reset and the show
// runs again towards the seek's target with the keys the DOS layer recorded in the run before,
// whoever typed them. It ends when a run ends without a seek (the show's end, --end, quit).
#pragma once

#include <optional>

#include "host/transport/seek.h"
#include "host/transport/transport.h"
#include "platform/machine.h"
#include "platform/sink.h"

namespace host {

// What a host does around the runs.
class RunHost {
  public:
    virtual ~RunHost() = default;
    // The PC's one sink during every run (attached before each run, the transport's alarm set).
    virtual platform::Sink* sink() = 0;
    // A run begins: live from program start (`begun.goLive`, the effect the transport gave), or
    // a replay towards the seek's target, unseen and unheard.
    virtual void runBegins(const TransportEffect& begun) = 0;
    // Runs the show once from program start, until it ends or is unwound; returns its status.
    virtual int runShow();
    // The PC was reset at program start for a replay, before the keys are scripted.
    virtual void machineReset() {}
};

// Runs the show on `profile` (the PC already reset, the first run's keys set up by the host):
// towards `start` (--start), or live from program start when there is none, and again after
// every seek. Returns the status of the last run.
int runReplays(Transport& transport, const platform::Profile& profile,
               std::optional<SeekTarget> start, RunHost& host);

}  // namespace host
