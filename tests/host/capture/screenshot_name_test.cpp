// The screenshots' names: the show time and the frame, and a copy number for a name taken.
#include "host/capture/screenshot_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(ScreenshotNameTest, ShowTimeAndFrameAndACopyNumber) {
    EXPECT_EQ(host::screenshotName(65'250'999'999ull, 4567), "bmdemo-1-05.250-f004567.png");
    EXPECT_EQ(host::screenshotName(0, 0), "bmdemo-0-00.000-f000000.png");
    EXPECT_EQ(host::screenshotName(65'250'000'000ull, 4567, 2), "bmdemo-1-05.250-f004567-2.png");
    const std::set<std::string> taken = {"bmdemo-1-05.250-f004567.png",
                                         "bmdemo-1-05.250-f004567-2.png"};
    auto isTaken = [&](const std::string& name) { return taken.count(name) != 0; };
    EXPECT_EQ(host::freeScreenshotName(65'250'000'000ull, 4567, isTaken),
              "bmdemo-1-05.250-f004567-3.png");
    EXPECT_EQ(host::freeScreenshotName(1'000'000'000ull, 70, isTaken),
              "bmdemo-0-01.000-f000070.png");
}

}  // namespace
