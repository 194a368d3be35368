// Where the show is, and where the user asked it to go: the window's seek keys restart the show
// and replay it, unseen and unheard, up to a target; --start uses the same replay.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct SeekTarget {
    enum class Kind { Time, PartBegin };
    Kind kind = Kind::Time;
    uint64_t ns = 0;  // Kind::Time: virtual time since program start
    int part = 0;     // Kind::PartBegin: the index of the part among the show's calls
};

// The part the show is in, as the run loop follows it (for the window's title and its part
// keys).
struct ShowPosition {
    int part = -1;     // index among the show's calls of the part running or last run
    std::string name;  // "" before the first part
    uint64_t partBeginNs = 0;
    bool inPart = false;  // between the part's begin and its end
    uint64_t firstPartBeginNs = 0;
};

}  // namespace host
