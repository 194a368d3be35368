/*
 * Runs the show in a loop until a run leaves no seek behind: the transport begins each pass, the
 * show runs, and the seek taken afterwards becomes the next pass's target.
 */
#include "host/transport/run_loop.h"

#include <string>

#include "platform/computer.h"
#include "platform/dos_host.h"
#include "show/show.h"

namespace host {

int RunHost::runShow() {
    return runProgram();
}

int runReplays(Transport& transport, const platform::Profile& profile,
               std::optional<SeekTarget> target, RunHost& host) {
    int status = 0;
    for (;;) {
        const TransportEffect begun = transport.beginRun(target ? &*target : nullptr);
        host.runBegins(begun);
        platform::machine().setSink(host.sink());
        // Must follow beginRun, which stores the target that this alarm time comes from.
        platform::machine().setAlarm(transport.nextAlarm());
        status = host.runShow();
        target = transport.takeSeek();
        if (!target)
            break;
        // The replay reads the keys this run read (the DOS layer keeps them until the reset).
        const std::string keys = platform::dosKeysRead();
        // Detached during the reset; the next pass attaches it again.
        platform::machine().setSink(nullptr);
        platform::pc().reset(profile);
        host.machineReset();
        platform::scriptKeys(keys);
    }
    platform::stopScriptingKeys();
    return status;
}

}  // namespace host
