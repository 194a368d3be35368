// bmdemo --check: looks over a data set before it is played and says, in a data-set maker's
// words, everything that would go wrong: files, pictures, palettes, fonts, the module, and the
// show's timeline on the chosen machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/options.h"
#include "host/run_record.h"
#include "platform/machine.h"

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

// The timeline of a run (its record: parts, cue waits and changes of the sync value), as
// lines, and a finding (on `moduleFile`) for every cue wait that gave up, every cue that came
// and went before its wait began, and every part following the sync that ran longer than one
// play-through of `playThroughNs` (it gave up on its closing cue).
void reportTimeline(const RunRecorder& run, const char* moduleFile, uint64_t playThroughNs,
                    CheckReport* out);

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
