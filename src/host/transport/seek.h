// Where the show is, and where the user asked it to go: a seek restarts the show and replays it,
// unseen and unheard, up to a target; --start uses the same replay (see transport.h).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct SeekTarget {
    enum class Kind { Time, PartBegin };
    Kind kind = Kind::Time;
    uint64_t ns = 0;  // Kind::Time: virtual time since program start
    int part = 0;     // Kind::PartBegin: the index of the part among the show's calls
};

// The part the show is in, as the transport follows it (for the hosts' titles and the part
// keys).
struct ShowPosition {
    int part = -1;     // index among the show's calls of the part running or last run
    std::string name;  // "" before the first part
    uint64_t partBeginNs = 0;
    bool inPart = false;  // between the part's begin and its end
};

// One part of the show as a run has seen it (every run plays the same show, so what one run saw
// holds for the next).
struct PartSpan {
    bool begun = false;
    bool ended = false;
    uint64_t beginNs = 0, endNs = 0;
};

// A place in the show that the seek keys count from: what is on screen, or a seek's target.
struct SeekPlace {
    uint64_t ns = 0;
    int part = -1;  // -1: before the first part
    bool inPart = false;
    uint64_t partBeginNs = 0;
};

// How far into a part Page Up goes back to that part's start rather than to the part before.
constexpr uint64_t kPartRestartNs = 2'000'000'000;

// Whether part `i` lasts any time; a part not yet seen to its end counts as one that does.
inline bool partHasLength(const std::vector<PartSpan>& parts, int i) {
    if (i < 0 || size_t(i) >= parts.size() || !parts[size_t(i)].ended)
        return true;
    return parts[size_t(i)].endNs > parts[size_t(i)].beginNs;
}

// The place a seek's target names, as far as the parts seen so far tell: a part's begin, or the
// part that a time falls in. `unknownNs` is the time of a part's begin not seen yet.
inline SeekPlace placeOf(const SeekTarget& target, const std::vector<PartSpan>& parts,
                         uint64_t unknownNs) {
    SeekPlace place;
    if (target.kind == SeekTarget::Kind::PartBegin) {
        const bool seen =
            target.part >= 0 && size_t(target.part) < parts.size() && parts[target.part].begun;
        place.ns = seen ? parts[size_t(target.part)].beginNs : unknownNs;
        place.part = target.part;
        place.inPart = true;
        place.partBeginNs = place.ns;
        return place;
    }
    place.ns = target.ns;
    // The last part begun by then (of parts that begin at the same moment, the one that plays).
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].begun && parts[i].beginNs <= target.ns)
            place.part = int(i);
    }
    if (place.part >= 0) {
        const PartSpan& p = parts[size_t(place.part)];
        place.partBeginNs = p.beginNs;
        place.inPart = !p.ended || target.ns < p.endNs;
    }
    return place;
}

// The first call of the titled part that call `call` belongs to: `starts` holds each titled
// part's first call in show order (empty: every call is a part of its own).
inline int titleStartOf(int call, const std::vector<int>& starts) {
    int first = call;
    for (int s : starts) {
        if (s <= call)
            first = s;
    }
    return first;
}

// The first call of the titled part after the one call `call` belongs to (the first part's
// before the first part); -1 past the last of the `partCount` calls.
inline int nextTitleStart(int call, const std::vector<int>& starts, int partCount) {
    if (starts.empty())
        return call + 1 < partCount ? call + 1 : -1;
    for (int s : starts) {
        if (s > call && s < partCount)
            return s;
    }
    return -1;
}

// Whether the titled part whose first call is `first` lasts any time: one of its calls does (a
// call not yet seen counts as one that does).
inline bool titleHasLength(const std::vector<PartSpan>& parts, int first,
                           const std::vector<int>& starts) {
    int end = INT_MAX;  // the first call after the part
    for (int s : starts) {
        if (s > first) {
            end = s;
            break;
        }
    }
    if (starts.empty())
        end = first + 1;
    for (int i = first; i < end; ++i) {
        if (size_t(i) >= parts.size() || partHasLength(parts, i))
            return true;
    }
    return false;
}

// Where Page Up goes from `at`: the start of the titled part it is in when more than
// kPartRestartNs into it, else the start of the nearest titled part before that has a length (a
// part that begins and ends at the same moment shows nothing: going there would land back where
// the key was pressed); the first part when none has. -1 before the first part. `starts` as for
// titleStartOf.
inline int previousPartTarget(const SeekPlace& at, const std::vector<PartSpan>& parts,
                              const std::vector<int>& starts = {}) {
    if (at.part < 0)
        return -1;
    const int first = titleStartOf(at.part, starts);
    const bool firstSeen = size_t(first) < parts.size() && parts[size_t(first)].begun;
    const uint64_t beginNs =
        first != at.part && firstSeen ? parts[size_t(first)].beginNs : at.partBeginNs;
    if (at.inPart && at.ns >= beginNs + kPartRestartNs)
        return first;
    for (int p = first - 1; p >= 0; --p) {
        p = titleStartOf(p, starts);
        if (titleHasLength(parts, p, starts))
            return p;
    }
    return 0;
}

}  // namespace host
