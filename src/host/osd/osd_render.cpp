#include "host/osd/osd_render.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "host/capture/caption_font.h"

namespace host {

namespace {

struct Colour {
    uint8_t r, g, b, a;
};

constexpr Colour kBox = {0, 0, 0, 168};
constexpr Colour kHelpBox = {0, 0, 0, 224};  // over the other blocks too
constexpr Colour kText = {255, 255, 255, 255};
constexpr Colour kTitle = {255, 224, 96, 255};
constexpr Colour kTrack = {110, 110, 110, 255};
constexpr Colour kFill = {230, 230, 230, 255};
constexpr Colour kMark = {255, 200, 40, 255};

// An image drawn into with "over" compositing, with an overall opacity for what is drawn.
class Canvas {
  public:
    Canvas(std::vector<uint8_t>* rgba, int width, int height)
        : rgba_(*rgba), width_(width), height_(height) {}

    int width() const { return width_; }
    int height() const { return height_; }
    void setOpacity(int alpha) { opacity_ = alpha; }

    void fill(int x, int y, int w, int h, Colour c) {
        const int x0 = std::max(0, x), y0 = std::max(0, y);
        const int x1 = std::min(width_, x + w), y1 = std::min(height_, y + h);
        for (int py = y0; py < y1; ++py) {
            for (int px = x0; px < x1; ++px)
                blend(px, py, c);
        }
    }

    void text(int x, int y, int scale, const std::string& s, Colour c) {
        for (char ch : s) {
            for (int row = 0; row < kCaptionGlyphRows; ++row) {
                for (int col = 0; col < kCaptionGlyphWidth; ++col) {
                    if (captionPixel(ch, col, row))
                        fill(x + col * scale, y + row * scale, scale, scale, c);
                }
            }
            x += kCaptionAdvance * scale;
        }
    }

  private:
    // Straight alpha, in whole numbers: the image is drawn anew whenever the display changes.
    void blend(int x, int y, Colour c) {
        uint8_t* p = &rgba_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
        const uint32_t sa = (uint32_t(c.a) * uint32_t(opacity_) + 127) / 255;
        const uint32_t da = p[3];
        if (sa == 0)
            return;
        if (sa == 255 || da == 0) {
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = uint8_t(sa);
            return;
        }
        // out = src * sa + dst * da * (1 - sa), over the combined alpha; all in 1/255ths.
        const uint32_t dw = da * (255 - sa);  // the destination's weight, in 1/65025ths
        const uint32_t sw = sa * 255;
        const uint32_t total = sw + dw;
        const uint8_t src[3] = {c.r, c.g, c.b};
        for (int i = 0; i < 3; ++i)
            p[i] = uint8_t((uint32_t(src[i]) * sw + uint32_t(p[i]) * dw + total / 2) / total);
        p[3] = uint8_t((total + 127) / 255);
    }

    std::vector<uint8_t>& rgba_;
    int width_, height_;
    int opacity_ = 255;
};

int textWidth(const std::string& s, int scale) {
    return captionWidth(s) * scale;
}

// A block of lines on a box at (x, y); returns the box's height.
int lines(Canvas& canvas, int x, int y, int scale, const std::vector<std::string>& text,
          Colour box = kBox) {
    const int pad = 3 * scale, line = (kCaptionGlyphHeight + 3) * scale;
    int w = 0;
    for (const std::string& s : text)
        w = std::max(w, textWidth(s, scale));
    const int h = int(text.size()) * line - 3 * scale + 2 * pad;
    canvas.fill(x, y, w + 2 * pad, h, box);
    for (size_t i = 0; i < text.size(); ++i)
        canvas.text(x + pad, y + pad + int(i) * line, scale, text[i], kText);
    return h;
}

}  // namespace

int osdScale(int width, int height) {
    return std::max(1, std::min(width / 320, height / 240));
}

int OsdBar::at(double fraction) const {
    return x + int(std::lround(std::clamp(fraction, 0.0, 1.0) * double(width - 1)));
}

OsdBar osdBar(int width, int height) {
    const int s = osdScale(width, height);
    OsdBar bar;
    bar.x = 12 * s;
    bar.width = std::max(1, width - 24 * s);
    bar.height = 2 * s;
    bar.y = height - 10 * s;
    return bar;
}

int osdPositionTop(int width, int height) {
    const int s = osdScale(width, height);
    const int pad = 3 * s;
    return osdBar(width, height).y - pad - kCaptionGlyphHeight * s - 2 * pad;
}

void renderOsd(const OsdScene& scene, int width, int height, std::vector<uint8_t>* rgba) {
    rgba->assign(size_t(std::max(0, width)) * size_t(std::max(0, height)) * 4, 0);
    if (width <= 0 || height <= 0 || scene.empty())
        return;
    Canvas canvas(rgba, width, height);
    const int s = osdScale(width, height);
    const int margin = 6 * s, pad = 3 * s;

    // The time, the part and the bar, along the bottom.
    if (scene.positionAlpha > 0) {
        canvas.setOpacity(scene.positionAlpha);
        const OsdBar bar = osdBar(width, height);
        const int top = osdPositionTop(width, height);
        canvas.fill(margin, top, width - 2 * margin, height - margin - top, kBox);
        const int textY = top + pad;
        canvas.text(bar.x, textY, s, scene.time, kText);
        canvas.text(bar.x + textWidth(scene.time, s) + 4 * kCaptionAdvance * s, textY, s,
                    scene.title, kTitle);
        canvas.fill(bar.x, bar.y, bar.width, bar.height, kTrack);
        canvas.fill(bar.x, bar.y, bar.at(scene.barAt) - bar.x + 1, bar.height, kFill);
        for (double mark : scene.marks)
            canvas.fill(bar.at(mark), bar.y - 2 * s, s, bar.height + 4 * s, kMark);
    }

    // The pause sign, top left; the info block below it.
    canvas.setOpacity(255);
    int leftY = margin;
    if (scene.pauseSign) {
        const int size = 14 * s;
        canvas.fill(margin, leftY, size, size, kBox);
        canvas.fill(margin + 4 * s, leftY + 3 * s, 2 * s, size - 6 * s, kText);
        canvas.fill(margin + size - 6 * s, leftY + 3 * s, 2 * s, size - 6 * s, kText);
        leftY += size + pad;
    }
    if (!scene.info.empty())
        lines(canvas, margin, leftY, s, scene.info);

    // The volume, top right: its text over a level bar.
    if (scene.volumeAlpha > 0) {
        canvas.setOpacity(scene.volumeAlpha);
        const int levelW = 50 * s;
        const int w = std::max(levelW, textWidth(scene.volumeText, s)) + 2 * pad;
        const int h = kCaptionGlyphHeight * s + 4 * s + 2 * pad;
        const int x = width - margin - w;
        canvas.fill(x, margin, w, h, kBox);
        canvas.text(x + pad, margin + pad, s, scene.volumeText, kText);
        const int levelY = margin + pad + kCaptionGlyphHeight * s + 2 * s;
        canvas.fill(x + pad, levelY, levelW, 2 * s, kTrack);
        canvas.fill(x + pad, levelY, levelW * scene.volumeLevel / 100, 2 * s, kFill);
    }

    // The keys, in the middle of the room the other blocks leave: below the pause sign, the
    // info block and the volume (each counted whether it shows or not, so that the keys stay
    // put as they come and go, the info block apart), above the time and the bar. Where that
    // room is too small they keep clear of the top blocks and cover the time and the bar.
    if (!scene.help.empty()) {
        canvas.setOpacity(255);
        int w = 0;
        for (const std::string& line : scene.help)
            w = std::max(w, textWidth(line, s));
        const int line = (kCaptionGlyphHeight + 3) * s;
        const int boxH = int(scene.help.size()) * line - 3 * s + 2 * pad;
        int topBlocks = 14 * s + pad;  // the pause sign
        if (!scene.info.empty())
            topBlocks += int(scene.info.size()) * line - 3 * s + 2 * pad + pad;
        topBlocks = std::max(topBlocks, kCaptionGlyphHeight * s + 4 * s + 2 * pad + pad);
        const int top = margin + topBlocks;
        const int bottom = osdPositionTop(width, height) - pad;
        int y = 0;
        if (boxH <= bottom - top) {
            y = top + (bottom - top - boxH) / 2;
        } else if (boxH <= height - top) {
            y = top;
        } else {
            y = (height - boxH) / 2;
        }
        lines(canvas, std::max(0, (width - w) / 2 - pad), std::max(0, y), s, scene.help, kHelpBox);
    }
}

std::vector<OsdBand> osdBands(const std::vector<uint8_t>& rgba, int width, int height) {
    std::vector<OsdBand> bands;
    if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4)
        return bands;
    int top = 0, left = width, right = -1;
    auto close = [&](int end) {
        if (right >= left)
            bands.push_back({left, top, right - left + 1, end - top});
        left = width;
        right = -1;
    };
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = &rgba[size_t(y) * size_t(width) * 4];
        int first = -1, last = -1;
        for (int x = 0; x < width; ++x) {
            if (row[x * 4 + 3]) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first < 0) {
            close(y);
            continue;
        }
        if (right < left)
            top = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    close(height);
    return bands;
}

}  // namespace host
