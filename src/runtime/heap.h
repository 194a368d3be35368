// The heap blocks the show takes, from DOS's heap (which owns them: the PC's reset takes back
// whatever a run still holds).
#pragma once

#include <cstddef>
#include <cstdint>

// A zeroed heap block; when the heap refuses it, ends the program cleanly (exitWithMessage: the
// music shut down, text mode, a message naming `what`, status 1).
uint8_t* takeMemory(size_t bytes, const char* what);
// Gives a block back to the heap (nullptr: nothing).
void releaseMemory(void* block);
