// The cue wait's hold on the idle skip: while a limit is set, a status poll never lets the
// machine jump past it, so a wait that gives up at a deadline sees that deadline exactly.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint64_t kNoSkipLimit = UINT64_MAX;
// Status polls skip no further than `until` (kNoSkipLimit: as far as the sync allows).
void playerLimitIdleSkip(uint64_t until);

}  // namespace platform
