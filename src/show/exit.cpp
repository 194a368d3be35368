// Ending the program from the middle of the show, and the heap blocks the parts take.
#include "show/exit.h"

#include <string>

#include "music/music.h"
#include "platform/pc.h"
#include "video/video.h"

void exitWithMessage(const char* message) {
    if (PlayerMemory) {
        platform::playerStop();
        closePlayer();
    }
    if (platform::biosMode() != platform::kModeText)
        setTextMode();
    platform::dosPrint(message);
    platform::dosExit(1);
}

uint8_t* takeMemory(size_t bytes, const char* what) {
    void* block = platform::dosAllocate(bytes);
    if (!block) {
        std::string message = std::string("\nNot enough memory for ") + what + " (" +
                              std::to_string(bytes) + " bytes).\n";
        exitWithMessage(message.c_str());
    }
    return static_cast<uint8_t*>(block);
}

void releaseMemory(void* block) {
    platform::dosFree(block);
}
