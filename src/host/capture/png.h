// PNG output through libpng.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace host {

// Text chunks (tEXt): a keyword (1 to 79 Latin-1 characters) and its text.
using PngText = std::vector<std::pair<std::string, std::string>>;

// Writes an 8-bit RGB image (width x height x 3 bytes). Returns false, with a reason in *error,
// when the file cannot be written.
bool writePngRgb(const std::string& path, const uint8_t* rgb, int width, int height,
                 std::string* error = nullptr);
// The same into a file already open for writing, which it closes; `path` names it in *error.
// `text` becomes tEXt chunks before the picture.
bool writePngRgb(std::FILE* file, const std::string& path, const uint8_t* rgb, int width,
                 int height, std::string* error = nullptr, const PngText& text = {});

}  // namespace host
