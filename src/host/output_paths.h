// Checks the output paths of a run before anything is opened for writing: no output may be one
// of the show's data files, and no two outputs may be the same file.
#pragma once

#include <string>

#include "host/options.h"

namespace host {

// The data files of a data folder: regular files with the DOS extensions the show reads
// (.dat pictures, .pal palettes, .fnt fonts, .dmf module), in any case.
bool isDataFileName(const std::string& name);

// Every output option of `o` (--record, --audio, --frame-log, --frame-digest, --trace,
// --snapshots) against the data folder `o.dataDir` (the one the run will play, however it was
// found) and against each other. Relative paths are taken from the current directory. Files
// are compared by device and inode, so a `../` detour, a symbolic link or a hard link to a data
// file is caught as well as its own name; an output that does not exist yet is compared by its
// resolved path, and one that would be made in the data folder under a data file's name in
// another case is refused too (the show's case-blind lookup would find it in the file's place).
// The files the snapshots folder holds count as outputs of their own. An output that exists and
// is no regular file (a folder, a FIFO, a device) is refused; it is looked at, never opened.
// Returns false with one
// line in *error when an output must be refused.
bool checkOutputPaths(const Options& o, std::string* error);

}  // namespace host
