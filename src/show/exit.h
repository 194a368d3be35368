// Ending the program from the middle of the show, and the heap blocks the show takes.
#pragma once

#include <cstddef>
#include <cstdint>

// A zeroed heap block; when the heap refuses it, ends the program cleanly (music shut down,
// text mode, a message naming `what`, status 1).
uint8_t* takeMemory(size_t bytes, const char* what);
void releaseMemory(void* block);
// Ends the program from anywhere in the show: shuts the player down, returns to text mode,
// prints `message` (code page 437) and exits with status 1.
[[noreturn]] void exitWithMessage(const char* message);
