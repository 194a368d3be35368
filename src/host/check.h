// bmdemo --check: looks over a data set before it is played and says, in a data-set maker's
// words, everything that would go wrong: files, pictures, palettes, fonts, the module, and the
// show's timeline on the chosen machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/options.h"
#include "platform/machine.h"
#include "platform/sink.h"

namespace host {

struct CheckFinding {
    std::string file;  // the data file it is about
    std::string text;  // one line, without the file name
};

struct CheckReport {
    std::vector<CheckFinding> findings;
    std::vector<std::string> moduleNotes;  // size and length of the module, when it loads
    std::vector<std::string> timeline;     // one line per part and cue wait
    bool timelineRun = false;
};

// Everything the show's run tells the timeline: parts, cue waits and changes of the sync value,
// all in show time (ns since program start).
class TimelineObserver : public platform::Sink {
  public:
    void event(const platform::ShowEvent& event) override;

    // Adds the timeline lines, and a finding (on `moduleFile`) for every cue wait that gave up,
    // every cue that came and went before its wait began, and every part following the sync
    // that ran longer than one play-through of `playThroughNs` (it gave up on its closing cue).
    void report(const char* moduleFile, uint64_t playThroughNs, CheckReport* out) const;

  private:
    struct Part {
        std::string name;
        uint64_t begin = 0;
        uint64_t end = 0;
        bool ended = false;
    };
    struct Wait {
        size_t part;  // index into parts_, or SIZE_MAX before the first part
        int value = 0;
        uint64_t begin = 0;
        uint64_t end = 0;
        bool ended = false;
        bool gaveUp = false;
    };
    struct SyncChange {
        uint64_t t;
        int value;
    };
    // The sync value at t, from the changes in time order.
    static int valueAt(const std::vector<SyncChange>& syncs, uint64_t t);
    // The timeline line of one cue wait and its finding, if any; cues before `windowStart` were
    // an earlier wait's or a part's that follows the sync.
    void reportWait(const Part& part, const Wait& w, const std::vector<SyncChange>& syncs,
                    uint64_t windowStart, const char* moduleFile, CheckReport* out) const;

    std::vector<Part> parts_;
    std::vector<Wait> waits_;
    std::vector<SyncChange> syncs_;
};

// The checks that need no run of the show, on the data set in the current directory.
void checkFiles(CheckReport* out);
// Loads the module as the show does and runs the whole show headless on `profile` (set-up
// answered "25", no outputs) for its timeline. Leaves the emulated PC reset.
void checkModuleAndTimeline(const platform::Profile& profile, CheckReport* out);

// The printed report: findings grouped by file in the order the show opens them, the module's
// notes, the timeline, and a summary line ("no findings", or how many).
std::string formatReport(const CheckReport& report, const std::string& where,
                         std::string_view profile);

// The program's --check: runs in the data folder that playing would use (o.dataDir, else the
// default rule of findDataFolder), prints the report and returns 0 when nothing was found, 1
// when something was, 2 when the check itself could not run (no data folder found or entered).
int runCheck(const Options& o);

}  // namespace host
