// The file name of a screenshot, the same in the window and the page:
// "bmdemo-1-05.250-f004567.png" for the frame 4567 shown at 1:05.250 of show time. The frame
// number keeps the names of one run apart; `copy` (2, 3, ...) keeps a new file from replacing one
// of an earlier run that has the same name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace host {

std::string screenshotName(uint64_t showNs, uint64_t frame, int copy = 1);

// The first of screenshotName's names for which `taken` says no (copy 1, 2, 3, ...).
std::string freeScreenshotName(uint64_t showNs, uint64_t frame,
                               const std::function<bool(const std::string&)>& taken);

}  // namespace host
