// The show's music: an original module with the cue sheet the parts wait for.
#pragma once

#include <cstdint>
#include <vector>

namespace forge {

// The bytes of "BM.DMF" (DMF version 8).
std::vector<uint8_t> composeModule();
// Prints the sync timeline of a module file (time, order, row, value); returns an exit status.
int printCueSheet(const char* path);

}  // namespace forge
