// Checks the output paths of a run before anything is opened for writing: no output may be one
// of the show's data files, and no two outputs may be the same file.
#pragma once

#include <string>

#include "host/options.h"

namespace host {

// The data files of a data folder: regular files with the DOS extensions the show reads
// (.dat pictures, .pal palettes, .fnt fonts, .dmf module), in any case.
bool isDataFileName(const std::string& name);

// Paths are as the user gave them, relative to the current directory, and `o.dataDir` ("" for
// the current directory) names the data folder. Files are compared by device and inode, so a
// `../` detour, a symbolic link or a hard link to a data file is caught as well as its own name;
// outputs that do not exist yet are compared by their resolved path. Returns false with one line
// in *error when an output must be refused.
bool checkOutputPaths(const Options& o, std::string* error);

}  // namespace host
