// Show time written for people as minutes, seconds and a fraction ("2:52.80"): the one
// formatter behind --list-parts, --check's timeline, the window's title and the page's title.
// The forms differ only in the digits after the point and in rounding, so each output keeps
// the text it has always written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum class ClockRounding {
    Nearest,  // to the nearest last digit (reports: --list-parts, --check)
    Down,     // the digit reached so far (running clocks: titles, which never run ahead)
};

// `ns` as m:ss with `decimals` (0..3) digits of the second after a point; minutes are not
// limited to two digits.
inline std::string showClock(uint64_t ns, int decimals, ClockRounding rounding) {
    if (decimals < 0)
        decimals = 0;
    if (decimals > 3)
        decimals = 3;
    uint64_t perSecond = 1;
    for (int i = 0; i < decimals; ++i)
        perSecond *= 10;
    const uint64_t unit = 1'000'000'000 / perSecond;
    const uint64_t units =
        rounding == ClockRounding::Nearest ? ns / unit + (ns % unit >= unit / 2) : ns / unit;
    const uint64_t seconds = units / perSecond;
    char text[48];
    if (decimals == 0)
        std::snprintf(text, sizeof text, "%llu:%02llu", (unsigned long long)(seconds / 60),
                      (unsigned long long)(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu.%0*llu", (unsigned long long)(seconds / 60),
                      (unsigned long long)(seconds % 60), decimals,
                      (unsigned long long)(units % perSecond));
    return text;
}
