// The program's icon, painted from the show's own art: the letters "BM" in the logo's bevelled
// chrome with its gold rim and extruded side, over the neon sunburst of the four letter pictures,
// on a rounded plate edged in gold; every colour comes from the logo's palette.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace forge {

constexpr int kIconMinSize = 16, kIconMaxSize = 1024;

// The icon as size x size RGBA pixels (8 bits each, not premultiplied), row-major; transparent
// outside the plate. Each pixel is the mean of a grid of samples (finer for small sizes).
std::vector<uint8_t> paintIcon(int size);

// The same icon as an SVG document of size x size user units: the letters' strokes and the
// plate as paths, their shading as gradients of the same colours.
std::string iconSvg(int size);

// Writes the icon to `path`: a PNG, or an SVG when the name ends in ".svg". False, with a
// reason, for a size outside kIconMinSize..kIconMaxSize or a file that cannot be written.
bool writeIcon(const std::string& path, int size, std::string* error);

}  // namespace forge
