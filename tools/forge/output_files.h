// What bmforge writes: the data set into its folder, each file whole or not at all, and the
// check that keeps a preview sheet off the data files it shows.
#pragma once

#include <string>

#include "forge.h"

namespace forge {

// Writes every file of `set` into the folder `dir` (which exists): first each under a temporary
// name of its own in `dir`, then each renamed into place, so that a file of the set that is a
// symbolic link is replaced by the file, never written through, and a write that fails (a full
// disk) leaves no part of a file behind: every temporary file is removed and the files already
// in `dir` stay as they were. Returns false with one line in *error naming the file and why.
bool writeForgeSet(const ForgeSet& set, const std::string& dir, std::string* error);

// Whether `path`, an output about to be written, is a data file of the folder `dataDir`: an
// existing file that is one of its data files (by device and inode, so a detour through `..`,
// a symbolic or a hard link is caught too), or a new file in that folder whose name is one of
// its data files' in another case (the show's lookup ignores case).
bool isDataFileOf(const std::string& dataDir, const std::string& path);

}  // namespace forge
