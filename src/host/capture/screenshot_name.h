// The file name of a screenshot, the same in the window and the page:
// "bmdemo-1-05.250-f004567.png" for the frame 4567 shown at 1:05.250 of show time. The frame
// number keeps the names of one run apart; `copy` (2, 3, ...) keeps a new file from replacing one
// of an earlier run that has the same name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace host {

std::string screenshotName(uint64_t showNs, uint64_t frame, int copy = 1);

// The first of screenshotName's names for which `taken` says no (copy 1, 2, 3, ...).
std::string freeScreenshotName(uint64_t showNs, uint64_t frame,
                               const std::function<bool(const std::string&)>& taken);

// Writes a new screenshot into the folder `dir` under the first of screenshotName's names that
// nothing there has: each name is created exclusively and never followed, so a file, or a
// symbolic link (dangling or not), of that name is passed over, never opened or written
// through. `write` writes the picture into the file, which it closes, and says whether it could
// (a reason in its last argument if not); a file it could not write is removed. True with the
// file's path in *path; false with one line in *error.
using ScreenshotWrite = std::function<bool(std::FILE*, const std::string& path, std::string*)>;
bool saveScreenshot(const std::string& dir, uint64_t showNs, uint64_t frame,
                    const ScreenshotWrite& write, std::string* path, std::string* error);

}  // namespace host
