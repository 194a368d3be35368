/*
 * Builds the record of a run from its events and derives the spans from it on request. An event
 * appends an entry or closes the newest one, so events must come in the order they happened; the
 * queries walk the parts in that order and store nothing.
 */
#include "host/run_record.h"

#include "show/show.h"

namespace host {

void RunRecorder::event(const platform::ShowEvent& e) {
    using Kind = platform::ShowEvent::Kind;
    if (e.kind == Kind::Part && e.begin) {
        // Events made by hand (tests) may not say which call they are: then the calls count on
        // from the last one seen.
        const size_t call = e.call >= 0      ? size_t(e.call)
                            : parts_.empty() ? 0
                                             : parts_.back().call + 1;
        // If the previous part is still open it stays unended for good, since an end closes only
        // the newest entry.
        parts_.push_back({call, std::string(e.name), e.t, 0, false});
    } else if (e.kind == Kind::Part && !parts_.empty() && !parts_.back().ended) {
        parts_.back().end = e.t;
        parts_.back().ended = true;
    } else if (e.kind == Kind::CueWait && e.begin) {
        Wait w;
        w.part = parts_.empty() ? SIZE_MAX : parts_.size() - 1;
        w.value = e.value;
        w.begin = e.t;
        waits_.push_back(w);
    } else if (e.kind == Kind::CueWait && !waits_.empty() && !waits_.back().ended) {
        waits_.back().end = e.t;
        waits_.back().ended = true;
        waits_.back().gaveUp = e.gaveUp;
    } else if (e.kind == Kind::Sync) {
        syncs_.push_back({e.t, e.value});
    }
}

void RunRecorder::clear() {
    parts_.clear();
    waits_.clear();
    syncs_.clear();
}

std::vector<RunRecorder::TitledSpan> RunRecorder::titledSpans() const {
    std::vector<TitledSpan> spans;
    for (const Part& p : parts_) {
        const size_t index = titledPartOfCall(p.call);
        if (index == SIZE_MAX)
            continue;
        const TitledPart& titled = titledPart(index);
        // Neighbouring calls of one titled part share a span: if calls 4 and 5 belong to it, the
        // span runs from the begin of 4 to the end of 5.
        if (spans.empty() || spans.back().index != index) {
            TitledSpan span;
            span.index = index;
            span.title = titled.title;
            span.begin = p.begin;
            spans.push_back(span);
        }
        TitledSpan& span = spans.back();
        // An open call's end is still 0, so its begin stands in. Each further call overwrites both
        // fields.
        span.end = p.ended ? p.end : p.begin;
        span.ended = p.ended && p.call == titled.lastCall;
    }
    return spans;
}

std::vector<PartSpan> RunRecorder::callSpans() const {
    std::vector<PartSpan> calls;
    for (const Part& part : parts_) {
        if (!part.ended)
            break;
        // If the first part seen is call 3, entries 0 to 2 are default-filled, so that the index
        // stays the call's number.
        if (calls.size() <= part.call)
            calls.resize(part.call + 1);
        calls[part.call] = {true, true, part.begin, part.end};
    }
    return calls;
}

size_t RunRecorder::currentTitledPart() const {
    return parts_.empty() ? SIZE_MAX : titledPartOfCall(parts_.back().call);
}

}  // namespace host
