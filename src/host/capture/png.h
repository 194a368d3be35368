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

// Writes an 8-bit RGB image (width x height x 3 bytes) to `path`, under a temporary name beside
// it that takes the name only once the whole picture is written (see StagedFile): a failed write
// (a full disk) leaves no part of a picture, and a file of that name stays as it was. Returns
// false, with one line in *error naming `path` and the reason, when it cannot be written.
bool writePngRgb(const std::string& path, const uint8_t* rgb, int width, int height,
                 std::string* error = nullptr);
// The same into a file already open for writing, which it closes; `path` names it in *error.
// `text` becomes tEXt chunks before the picture. libpng says nothing on standard error: its
// errors and warnings come back in *error only. The caller removes the file when it fails.
bool writePngRgb(std::FILE* file, const std::string& path, const uint8_t* rgb, int width,
                 int height, std::string* error = nullptr, const PngText& text = {});

}  // namespace host
