/*
 * Turns call indexes and show time into text for titles and file names. Titles, first calls and
 * call ranges come from the titled parts, each covering a run of consecutive calls, and nothing is
 * kept between calls.
 */
#include "host/part_titles.h"

#include <algorithm>
#include <vector>

#include "base/show_clock.h"
#include "show/show.h"

namespace host {

const char* titleOfCall(int call) {
    // A negative call is caught before the cast would make it a huge index; SIZE_MAX means no
    // titled part.
    const size_t index = call < 0 ? SIZE_MAX : titledPartOfCall(size_t(call));
    return index == SIZE_MAX ? "set-up" : titledPart(index).title;
}

std::vector<int> titleStarts() {
    std::vector<int> starts;
    for (size_t i = 0; i < titledPartCount(); ++i)
        starts.push_back(int(titledPart(i).firstCall));
    return starts;
}

std::string showTitleLine(int call, uint64_t ns, bool paused, bool muted) {
    std::string line = std::string("bmdemo - ") + titleOfCall(call) + " - " +
                       showClock(ns, 0, ClockRounding::Down);
    if (paused)
        line += " (paused)";
    if (muted)
        line += " (muted)";
    return line;
}

std::string codeNamesOf(size_t index, std::string_view separator) {
    const TitledPart& part = titledPart(index);
    std::vector<std::string> names;
    for (size_t call = part.firstCall; call <= part.lastCall && call < showPartCount(); ++call) {
        if (std::find(names.begin(), names.end(), showPartName(call)) == names.end())
            names.push_back(showPartName(call));
    }
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : std::string(separator)) + name;
    return text;
}

std::string fileSafeTitle(std::string_view title) {
    std::string out;
    bool gap = false;
    for (char c : title) {
        const bool digit = c >= '0' && c <= '9';
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        if (!digit && !lower && !upper) {
            // A gap is only noted here and written before the next kept character, so none leads
            // or trails: "(A) b!" gives "a-b".
            gap = !out.empty();
            continue;
        }
        if (gap)
            out += '-';
        gap = false;
        out += upper ? char(c - 'A' + 'a') : c;
    }
    return out;
}

}  // namespace host
