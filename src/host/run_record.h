// One record of a run of the show, as its events tell it: every part call with its begin and
// end, every cue wait, every change of the sync value, all in show time (ns since program
// start, or since whatever origin the events were shifted to). The check's timeline, the parts
// list, the recording's chapters and length and the snapshots' captions all read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/transport/seek.h"
#include "platform/sink.h"

namespace host {

class RunRecorder : public platform::Sink {
  public:
    struct Part {
        size_t call = 0;  // the call's index in the show's order
        std::string name;
        uint64_t begin = 0;
        uint64_t end = 0;
        bool ended = false;
    };
    struct Wait {
        size_t part = SIZE_MAX;  // index into parts(), or SIZE_MAX before the first part
        int value = 0;
        uint64_t begin = 0;
        uint64_t end = 0;
        bool ended = false;
        bool gaveUp = false;
    };
    struct SyncChange {
        uint64_t t = 0;
        int value = 0;
    };
    // A titled part (see titledPart) as far as this run saw its calls: from the begin of the
    // first of them it saw to the end of the last.
    struct TitledSpan {
        size_t index = 0;  // of the titled part
        const char* title = "";
        uint64_t begin = 0;
        uint64_t end = 0;
        bool ended = false;  // its last call was seen to its end
    };

    void event(const platform::ShowEvent& event) override;
    // Forgets the run (for the next one).
    void clear();

    const std::vector<Part>& parts() const { return parts_; }
    const std::vector<Wait>& waits() const { return waits_; }
    // In the order the events came (the player stamps a change at its own moment).
    const std::vector<SyncChange>& syncs() const { return syncs_; }
    // The titled parts of which the run saw at least one call, in show order.
    std::vector<TitledSpan> titledSpans() const;
    // The part calls the run saw end, indexed by call, as the transport knows parts; the list
    // stops at the first call that did not end (a run cut short).
    std::vector<PartSpan> callSpans() const;
    // The index of the titled part running or last run, SIZE_MAX before the first.
    size_t currentTitledPart() const;

  private:
    std::vector<Part> parts_;
    std::vector<Wait> waits_;
    std::vector<SyncChange> syncs_;
};

}  // namespace host
