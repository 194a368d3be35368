// PNG output through libpng.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

// Writes an 8-bit RGB image (width x height x 3 bytes). Returns false, with a reason in *error,
// when the file cannot be written.
bool writePngRgb(const std::string& path, const uint8_t* rgb, int width, int height,
                 std::string* error = nullptr);
// The same into a file already open for writing, which it closes; `path` names it in *error.
bool writePngRgb(std::FILE* file, const std::string& path, const uint8_t* rgb, int width,
                 int height, std::string* error = nullptr);

}  // namespace host
