// Small fixtures for the tests of the show's parts: pictures, palettes and a font made by code,
// and lookups in the recorded frames.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assets/font.h"
#include "forge.h"
#include "host/capture/frame_runs.h"
#include "music/music.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/machine.h"
#include "platform/player/player.h"
#include "platform/player/player_host.h"
#include "support/show_fixture.h"
#include "video/video.h"

namespace partstest {

using Palette = std::array<uint8_t, 768>;
using host::FrameRun;
using platform::SyncPoint;

// A palette whose 256 entries all differ from each other and from those of other seeds.
inline Palette distinctPalette(int seed) {
    Palette palette{};
    for (int i = 0; i < 256; ++i) {
        palette[size_t(i) * 3] = uint8_t(i % 64);
        palette[size_t(i) * 3 + 1] = uint8_t(i / 64 * 16 + seed % 16);
        palette[size_t(i) * 3 + 2] = uint8_t((seed * 5 + 7) % 64);
    }
    return palette;
}

// A 320x200 PCX of one colour (and the palette in its trailer).
inline std::vector<uint8_t> plainPicture(uint8_t colour, const Palette& palette) {
    forge::Picture picture;
    std::fill(picture.pixels.begin(), picture.pixels.end(), colour);
    picture.palette = palette;
    return forge::encodePcx(picture);
}

inline std::vector<uint8_t> pictureOf(const std::vector<uint8_t>& pixels, const Palette& palette) {
    forge::Picture picture;
    picture.pixels = pixels;
    picture.palette = palette;
    return forge::encodePcx(picture);
}

constexpr uint8_t kGlyphColour = 9;
constexpr int kGlyphWidth = 6;
constexpr int kGlyphHeight = 8;

// A font of solid 6x8 glyphs of colour 9 for the capitals, digits and punctuation; the space is
// a glyph of colour 0.
inline std::vector<uint8_t> solidFont() {
    forge::Font font;
    font.spacing = 1;
    for (int code = 33; code < 97; ++code) {
        font.glyphs.push_back({uint8_t(code), kGlyphWidth, kGlyphHeight,
                               std::vector<uint8_t>(kGlyphWidth * kGlyphHeight, kGlyphColour)});
    }
    font.glyphs.push_back({uint8_t(' '), kGlyphWidth, kGlyphHeight,
                           std::vector<uint8_t>(kGlyphWidth * kGlyphHeight, 0)});
    return forge::encodeDgf(font);
}

// The place at which drawText puts the n-th character of a line drawn at x.
constexpr int glyphX(int x, int n) {
    return x + n * (kGlyphWidth + 1);
}

// The recorded run that was on the screen at time t.
inline const FrameRun& runAt(const std::vector<FrameRun>& runs, uint64_t t) {
    const FrameRun* found = nullptr;
    for (const FrameRun& run : runs) {
        if (run.timeNs <= t)
            found = &run;
    }
    EXPECT_NE(found, nullptr) << "no frame before " << t;
    return found ? *found : runs.front();
}

inline bool dacEntriesEqual(const FrameRun& run, const Palette& palette, int first, int last) {
    return std::memcmp(run.dac.data() + first * 3, palette.data() + first * 3,
                       size_t(last - first + 1) * 3) == 0;
}

inline bool screenIsPlain(const FrameRun& run, uint8_t colour) {
    for (uint8_t v : run.vram) {
        if (v != colour)
            return false;
    }
    return true;
}

inline uint8_t pixel(const FrameRun& run, int x, int y) {
    return run.vram[size_t(y) * 320 + size_t(x)];
}

// A show test of the parts.
class PartTest : public bmtest::ShowTest {
  protected:
    void prepare(const char* fontFile = nullptr) { prepareShow(fontFile); }
};

// Lets the display scan out the screen as a part left it.
inline void showNextFrame() {
    platform::Machine& machine = platform::machine();
    machine.advanceTo(platform::frameStartNs(platform::frameNumberAt(machine.now()) + 1));
}

// Sets MainPalette to a palette of its own.
inline Palette useMainPalette(int seed) {
    Palette palette = distinctPalette(seed);
    std::memcpy(MainPalette, palette.data(), palette.size());
    return palette;
}

// Runs `run` with the heap refusing every block after the next `allowed` ones; returns the exit
// status the program ended with (-1 when it did not end).
inline int exitStatusWithAllocations(long allowed, void (*run)()) {
    platform::limitAllocations(allowed);
    int status = -1;
    try {
        run();
    } catch (const platform::ProgramExit& exit) {
        status = exit.status;
    }
    platform::limitAllocations(-1);
    return status;
}

}  // namespace partstest
