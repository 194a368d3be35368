// The show-time formatter's forms: digits after the point, rounding, the carry into the
// seconds and minutes, and minutes past two digits.
#include "base/show_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct ClockCase {
    uint64_t ns;
    int decimals;
    ClockRounding rounding;
    const char* text;
};

constexpr ClockRounding kNearest = ClockRounding::Nearest;
constexpr ClockRounding kDown = ClockRounding::Down;

TEST(ShowClock, Forms) {
    const ClockCase cases[] = {
        {0, 2, kNearest, "0:00.00"},
        {59'994'999'999, 2, kNearest, "0:59.99"},
        {59'995'000'000, 2, kNearest, "1:00.00"},  // the carry runs into the minutes
        {172'800'000'000, 2, kNearest, "2:52.80"},
        {15'749'999'999, 1, kNearest, "0:15.7"},
        {15'750'000'000, 1, kNearest, "0:15.8"},
        {15'799'999'999, 1, kDown, "0:15.7"},  // a running clock never shows what is to come
        {119'960'000'000, 1, kNearest, "2:00.0"},
        {119'960'000'000, 1, kDown, "1:59.9"},
        {119'960'000'000, 0, kDown, "1:59"},
        {119'500'000'000, 0, kNearest, "2:00"},
        {1'234'567'000, 3, kNearest, "0:01.235"},
        {6'000'000'000'000, 1, kDown, "100:00.0"},    // minutes are not cut to two digits
        {UINT64_MAX, 1, kNearest, "307445734:33.7"},  // no overflow at the end of the range
    };
    for (const ClockCase& c : cases)
        EXPECT_EQ(showClock(c.ns, c.decimals, c.rounding), c.text)
            << c.ns << " ns, " << c.decimals << " decimals";
}

}  // namespace
