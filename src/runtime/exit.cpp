// Ending the program from the middle of the show.
#include "runtime/exit.h"

#include "platform/pc.h"

void exitWithMessage(const char* message) {
    // The player's memory block stays with the heap, which takes it back at the PC's reset.
    platform::playerStop();
    platform::playerShutdown();
    if (platform::biosMode() != platform::kModeText)
        platform::biosSetMode(platform::kModeText);
    platform::dosPrint(message);
    platform::dosExit(1);
}
