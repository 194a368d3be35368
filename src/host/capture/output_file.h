// The end of an output file that the host writes as the show runs.
#pragma once

#include <cstdio>
#include <string>

namespace host {

// Closes `file` (if open) and reports the first error of the file's life: `error` holds what an
// earlier write recorded, and a failed close is recorded there too. Returns false, with the
// error in *out, when there was one.
bool closeOutputFile(std::FILE*& file, const std::string& path, std::string& error,
                     std::string* out);

}  // namespace host
