// The asset forge: the data set of the show, made by code. Every module of the forge adds its
// files to a ForgeSet; main.cpp writes them out.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/screen_sizes.h"

namespace forge {

// The forge's pictures are screens of the show.
constexpr int kWidth = kScreenWidth;
constexpr int kHeight = kScreenHeight;

// 256 entries of (red, green, blue), each 0..63: the DAC's own values.
using Palette = std::array<uint8_t, 768>;

// A 320x200 picture of colour indices, row-major, with the palette stored in its file.
struct Picture {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kWidth * kHeight, 0);
    Palette palette{};
    uint8_t& at(int x, int y) { return pixels[size_t(y) * kWidth + size_t(x)]; }
};

struct FontGlyph {
    uint8_t code = 0;
    uint8_t width = 0;
    uint8_t height = 0;
    std::vector<uint8_t> pixels;  // width x height
};

struct Font {
    uint8_t spacing = 0;
    std::vector<FontGlyph> glyphs;  // any order; written in ascending code order
};

// Encoders (encoders.cpp).
// 320x200 one-plane 8-bit PCX, run-length encoded, with the 769-byte palette trailer
// (marker 12 and the palette scaled up to 8 bits).
std::vector<uint8_t> encodePcx(const Picture& picture);
std::vector<uint8_t> encodePalette(const Palette& palette);  // raw 768 bytes
std::vector<uint8_t> encodeDgf(const Font& font);

// The files of a data set, by DOS name.
class ForgeSet {
  public:
    void add(const std::string& name, std::vector<uint8_t> bytes) {
        files_[name] = std::move(bytes);
    }
    const std::map<std::string, std::vector<uint8_t>>& files() const { return files_; }

  private:
    std::map<std::string, std::vector<uint8_t>> files_;
};

// Each adds its part of the data set.
void forgeMainArt(ForgeSet& set);   // bm1.pal, BM1.FNT, bmf.pal, BMF.FNT, blogo.dat, OUR_*.DAT
void forgeSceneArt(ForgeSet& set);  // clok*.dat, warp.dat, sormi.dat, N.dat, tk*.dat, house*.dat,
                                    // bm2.pal, hplas1.pal
void forgeMusic(ForgeSet& set);     // BM.DMF

// The main palette, "bm1.pal": colour 0 black, then ramps of 31 or 32 shades, each from dark to
// light. The captions, the NOPs counter and the dancer are drawn in it.
Palette mainPalette();
constexpr int kMainBlack = 0;
constexpr int kMainChrome = 1, kMainChromeCount = 31;  // blue-black to white (the font)
constexpr int kMainGold = 32, kMainGoldCount = 32;
constexpr int kMainSkin = 64, kMainSkinCount = 32;
constexpr int kMainRed = 96, kMainRedCount = 32;
constexpr int kMainBlue = 128, kMainBlueCount = 32;
constexpr int kMainGreen = 160, kMainGreenCount = 32;
constexpr int kMainNeon = 192, kMainNeonCount = 32;  // magenta to purple-white
constexpr int kMainGrey = 224, kMainGreyCount = 32;

}  // namespace forge
