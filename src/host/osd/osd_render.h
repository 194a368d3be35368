// Draws the on-screen display (osd.h) into an RGBA image of the host's size, with straight
// (not premultiplied) alpha: transparent where nothing is drawn, each text on a dark translucent
// box so that it reads over any picture. The text is the host's caption font, scaled by whole
// factors to the image's size.
#pragma once

#include <cstdint>
#include <vector>

#include "host/osd/osd.h"

namespace host {

// The font's scale for an image of this size: 1 up to 320 x 240, 2 at 640 x 480, ...
int osdScale(int width, int height);

// Where the bar lies in an image of this size (its x from `x`, `width` pixels long, for the
// whole show) and where a point of the show (0..1) falls on it.
struct OsdBar {
    int x = 0, y = 0, width = 0, height = 0;
    int at(double fraction) const;
};
OsdBar osdBar(int width, int height);
// The top row of the box with the time, the part and the bar (along the bottom of the image): a
// host whose own controls show the same keeps the display above it while they show.
int osdPositionTop(int width, int height);

// Draws `scene` into `rgba` (width * height * 4 bytes, replaced whole).
void renderOsd(const OsdScene& scene, int width, int height, std::vector<uint8_t>* rgba);

// A rectangle of the image that holds something: a host blends only these over the picture.
struct OsdBand {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const OsdBand&) const = default;
};
// The runs of rows of `rgba` (width * height * 4 bytes) that hold a pixel that is not wholly
// transparent, each from its leftmost such pixel to its rightmost.
std::vector<OsdBand> osdBands(const std::vector<uint8_t>& rgba, int width, int height);

}  // namespace host
