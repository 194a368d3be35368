#include "host/capture/screenshot_name.h"

#include <cstdio>

#include "base/show_clock.h"

namespace host {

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
        if (!taken(name) || copy >= 10000)
            return name;
    }
}

}  // namespace host
