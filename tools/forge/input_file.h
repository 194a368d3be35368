// Reading a file that the forge's tools are given: a regular file only, never blocking on a FIFO
// or device, and never more than the caller can use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace forge {

// Reads the whole of `path` into *bytes. Returns false with one line in *error (naming the
// path) when it is missing, not a regular file, unreadable, or longer than `maxBytes`.
bool readInputFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>* bytes,
                   std::string* error);

}  // namespace forge
