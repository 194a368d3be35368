// Where the show's data set is: the one rule that playing and --check share.
#pragma once

#include <string>

namespace host {

// The data folder of a run, as an absolute path: `given` (--data) when it is not empty,
// resolved against `startDir`; else `startDir` when it holds the data set (BM.DMF, any case),
// else the folder "data" beside the program, else <prefix>/share/bmdemo/data for an installed
// <prefix>/bin/bmdemo, when one does. `startDir` is the folder the program was started in (""
// when it no longer exists). False, with one line in *error, when no folder is found or --data
// cannot be resolved.
bool findDataFolder(const std::string& given, const std::string& startDir, std::string* folder,
                    std::string* error);

// Whether `dir` holds a data set: the module the set-up loads, by its DOS name in any case.
bool holdsDataSet(const std::string& dir);

}  // namespace host
