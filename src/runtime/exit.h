// Ending the program from the middle of the show. The runtime lies below every part and asset:
// it reaches the PC only through platform/pc.h.
#pragma once

// Ends the program from anywhere in the show: stops the music and shuts the player down,
// returns to text mode, prints `message` (code page 437) and exits with status 1.
[[noreturn]] void exitWithMessage(const char* message);
