// The full-colour canvas of the scene pictures (DAC units, 0..63 per component): shapes are
// painted by their signed distances (paint/distance.h), so that every edge is anti-aliased by its
// exact coverage. A finished canvas is reduced to 256 colours: either to a palette made for it
// (median cut over the colours it uses) or to a given one, with ordered 4x4 dithering so that
// gradients show no bands.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "forge.h"
#include "paint/geometry.h"

namespace forge {

class Canvas {
  public:
    Canvas() : pixels_(size_t(kWidth) * kHeight), covered_(size_t(kWidth) * kHeight, 0.0f) {}
    Rgb& at(int x, int y) { return pixels_[size_t(y) * kWidth + size_t(x)]; }
    const Rgb& at(int x, int y) const { return pixels_[size_t(y) * kWidth + size_t(x)]; }
    // How much of the pixel shapes have covered so far (0..1).
    float covered(int x, int y) const { return covered_[size_t(y) * kWidth + size_t(x)]; }

    // Paints every pixel by colour(x, y) (pixel centres), leaving `covered` alone.
    template <class Colour>
    void fill(const Colour& colour) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                at(x, y) = colour(Vec2{x + 0.5, y + 0.5});
            }
        }
    }

    // Shapes are drawn in their own coordinates, which land on the picture at
    // p * scale + offset: a whole drawing can be made smaller or moved without touching it.
    // The identity by default.
    void view(double scale, Vec2 offset) {
        scale_ = scale;
        offset_ = offset;
    }

    // Paints a shape: `sdf` is its signed distance, `colour` its colour at a point, both called
    // with pixel centres (in the shape's coordinates) inside the box x0..x1, y0..y1 (inclusive,
    // clipped to the picture). A pixel's coverage is 0.5 - distance in pixels, clamped, times
    // `opacity`.
    template <class Sdf, class Colour>
    void shape(double x0, double y0, double x1, double y1, const Sdf& sdf, const Colour& colour,
               double opacity = 1.0) {
        x0 = x0 * scale_ + offset_.x, x1 = x1 * scale_ + offset_.x;
        y0 = y0 * scale_ + offset_.y, y1 = y1 * scale_ + offset_.y;
        int ix0 = std::max(0, int(std::floor(x0)) - 1), iy0 = std::max(0, int(std::floor(y0)) - 1);
        int ix1 = std::min(kWidth - 1, int(std::ceil(x1)) + 1);
        int iy1 = std::min(kHeight - 1, int(std::ceil(y1)) + 1);
        for (int y = iy0; y <= iy1; ++y) {
            for (int x = ix0; x <= ix1; ++x) {
                Vec2 p{(x + 0.5 - offset_.x) / scale_, (y + 0.5 - offset_.y) / scale_};
                double c = clamp01(0.5 - sdf(p) * scale_) * opacity;
                if (c <= 0) {
                    continue;
                }
                Rgb& px = at(x, y);
                px = mix(px, colour(p), c);
                float& cov = covered_[size_t(y) * kWidth + size_t(x)];
                cov = std::max(cov, float(c));
            }
        }
    }

  private:
    std::vector<Rgb> pixels_;
    std::vector<float> covered_;
    double scale_ = 1.0;
    Vec2 offset_{0, 0};
};

// ---- Reduction to 256 colours ----------------------------------------------------------------

// Counts of the colours a canvas uses, at the DAC's 6-bit precision.
class ColourCounts {
  public:
    ColourCounts() : counts_(64 * 64 * 64, 0) {}
    // Adds the canvas's pixels (only those for which keep(x, y) is true, when given).
    void add(const Canvas& canvas);
    template <class Keep>
    void add(const Canvas& canvas, const Keep& keep) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (keep(x, y)) {
                    addColour(canvas.at(x, y));
                }
            }
        }
    }
    void addColour(Rgb c, uint32_t weight = 1);
    const std::vector<uint32_t>& counts() const { return counts_; }

  private:
    std::vector<uint32_t> counts_;
};

// Median cut: at most `count` colours that represent the counted ones, darkest first.
std::vector<Rgb> medianCut(const ColourCounts& counts, int count);

// Reduces the canvas to indices first..last of the palette: each pixel takes the nearest entry
// after an ordered-dither offset of +-dither/2 DAC units.
void reduce(const Canvas& canvas, const Palette& palette, int first, int last, double dither,
            Picture& picture);

}  // namespace forge
