// The heap blocks the show takes.
#include "runtime/heap.h"

#include <string>

#include "platform/pc.h"
#include "runtime/exit.h"

// Never returns nullptr: exitWithMessage does not return, so callers need no check of their own.
// `what` must be a valid string, as it goes into the message.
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
