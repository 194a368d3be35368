// PNG output through libpng.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Writes an 8-bit RGB image (width x height x 3 bytes). Returns false, with a reason in *error,
// when the file cannot be written.
bool writePngRgb(const std::string& path, const uint8_t* rgb, int width, int height,
                 std::string* error = nullptr);

}  // namespace host
