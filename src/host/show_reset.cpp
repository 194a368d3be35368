/*
 * Runs the program once with its keys, console and sink hooked up, unhooks them, stops the player
 * and hands back the program's status.
 */
#include "host/show_reset.h"

#include "platform/computer.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/player/player.h"
#include "show/show.h"

namespace host {

int runShowQuietly(const platform::Profile& profile, const std::string& keys, platform::Sink* sink,
                   std::string* console) {
    platform::pc().reset(profile);
    platform::captureConsole(console);
    platform::scriptKeys(keys);
    platform::machine().setSink(sink);
    const int status = runProgram();
    // The sink and the console string are the caller's, so neither may stay attached after the
    // return.
    platform::machine().setSink(nullptr);
    platform::stopScriptingKeys();
    platform::captureConsole(nullptr);
    platform::playerStop();
    platform::playerShutdown();
    return status;
}

}  // namespace host
