/*
 * Builds screenshot file names from show time, frame and copy number, and finds a free one by
 * counting copies up from 1, to 10000 at most. One search asks the caller's predicate; the other
 * lets exclusive file creation decide.
 */
#include "host/capture/screenshot_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/show_clock.h"

namespace host {

// Copy 2 of frame 4567 at 1:05.250 gives "bmdemo-1-05.250-f004567-2.png"; copy 1 has no suffix.
std::string screenshotName(uint64_t showNs, uint64_t frame, int copy) {
    std::string clock = showClock(showNs, 3, ClockRounding::Down);
    for (char& c : clock) {
        if (c == ':')
            c = '-';  // a colon is not allowed in file names everywhere
    }
    char text[96];
    if (copy > 1)
        std::snprintf(text, sizeof text, "bmdemo-%s-f%06llu-%d.png", clock.c_str(),
                      (unsigned long long)frame, copy);
    else
        std::snprintf(text, sizeof text, "bmdemo-%s-f%06llu.png", clock.c_str(),
                      (unsigned long long)frame);
    return text;
}

std::string freeScreenshotName(uint64_t showNs, uint64_t frame,
                               const std::function<bool(const std::string&)>& taken) {
    for (int copy = 1;; ++copy) {
        std::string name = screenshotName(showNs, frame, copy);
        // The bound ends the search even if `taken` keeps saying yes: name 10000 is then returned
        // regardless.
        if (!taken(name) || copy >= 10000)
            return name;
    }
}

bool saveScreenshot(const std::string& dir, uint64_t showNs, uint64_t frame,
                    const ScreenshotWrite& write, std::string* path, std::string* error) {
    for (int copy = 1; copy <= 10000; ++copy) {
        *path = dir + "/" + screenshotName(showNs, frame, copy);
        // Testing for the name and creating it are one step, so two processes cannot both get it.
        const int fd =
            ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;  // an earlier run's, or anything else of that name
        // Other errors, such as a missing folder, would meet the next copy too, so the search
        // stops.
        if (fd < 0) {
            *error = *path + ": " + std::strerror(errno);
            return false;
        }
        std::FILE* file = fdopen(fd, "wb");
        if (!file) {
            *error = *path + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(path->c_str());
            return false;
        }
        // `write` closes the stream, and the descriptor with it, so nothing is closed here.
        if (!write(file, *path, error)) {
            ::unlink(path->c_str());  // made just now: no part of a picture is left
            return false;
        }
        return true;
    }
    *error = dir + ": every name for this screenshot is taken";
    return false;
}

}  // namespace host
