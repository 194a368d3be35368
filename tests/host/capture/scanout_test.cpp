// The scan-out of VGA memory and DAC to RGB, the 4:3 scaler and the box downscale.
#include "host/capture/scanout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

TEST(ScanOutTest, DacValuesBecomeRoundedEightBitColours) {
    const struct {
        uint8_t six, eight;
    } cases[] = {{0, 0}, {1, 4}, {31, 125}, {32, 130}, {62, 251}, {63, 255}, {0x40 | 5, 20}};
    for (const auto& c : cases)
        EXPECT_EQ(host::dacTo8Bit(c.six), c.eight) << int(c.six);

    std::vector<uint8_t> vram(64000, 0), dac(768, 0), rgb(host::kFrameRgbBytes);
    dac[3 * 1 + 0] = 63;  // colour 1: red
    dac[3 * 200 + 1] = 32;
    dac[3 * 200 + 2] = 1;  // colour 200: (0, 130, 4)
    dac[3 * 255 + 0] = dac[3 * 255 + 1] = dac[3 * 255 + 2] = 63;
    vram[1] = 1;
    vram[320 * 199 + 319] = 200;
    vram[320 * 100 + 7] = 255;
    host::scanOutRgb(vram.data(), dac.data(), rgb.data());
    auto pixel = [&](int x, int y) {
        const uint8_t* p = &rgb[(size_t(y) * 320 + size_t(x)) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(pixel(1, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(pixel(319, 199), (std::vector<int>{0, 130, 4}));
    EXPECT_EQ(pixel(7, 100), (std::vector<int>{255, 255, 255}));

    std::vector<uint32_t> xrgb(64000);
    host::scanOutXrgb(vram.data(), dac.data(), xrgb.data());
    EXPECT_EQ(xrgb[1], 0xFF0000u);
    EXPECT_EQ(xrgb[320 * 199 + 319], 0x008204u);
    EXPECT_EQ(xrgb[2], 0u);
}

TEST(ScanOutTest, ScalerKeepsFourThreeAreasAndEdges) {
    // Rows alternate white and black: each source row must cover exactly 3.6 output rows
    // of light, and columns are repeated three times.
    std::vector<uint8_t> rgb(host::kFrameRgbBytes, 0);
    for (int y = 0; y < 200; y += 2) {
        std::fill(rgb.begin() + y * 960, rgb.begin() + (y + 1) * 960, 255);
    }
    rgb[(4 * 320 + 10) * 3] = 0;  // one dark pixel in a white row
    std::vector<uint8_t> out(960 * 720 * 3);
    host::scaleTo43(rgb.data(), out.data(), 960, 720);
    // Rows 0..2 lie wholly in source row 0; row 3 is 60 % row 0 and 40 % row 1.
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[2 * 2880], 255);
    EXPECT_EQ(out[3 * 2880], 153);
    EXPECT_EQ(out[4 * 2880], 0);
    // Light per column: 100 white source rows x 3.6 = 360 output rows, within rounding.
    long sum = 0;
    for (int y = 0; y < 720; ++y)
        sum += out[size_t(y) * 2880 + 3 * 100];
    EXPECT_NEAR(double(sum) / 255.0, 360.0, 0.5);
    // The dark source pixel (10, 4) spans output columns 30..32 and rows 14.4..18.
    for (int x = 30; x <= 32; ++x)
        EXPECT_EQ(out[(16 * 960 + size_t(x)) * 3], 0) << x;
    EXPECT_EQ(out[(16 * 960 + 33) * 3], 255);
    EXPECT_EQ(out[(16 * 960 + 29) * 3], 255);
}

// The scaler by its definition, one output byte at a time: output row y covers source rows
// [y * 200 / height, (y + 1) * 200 / height) and a boundary line mixes its two rows by the
// share of the line each covers.
uint8_t scaledByDefinition(const std::vector<uint8_t>& rgb, int width, int height, int x, int y,
                           int c) {
    const int factor = width / 320;
    const uint8_t* column = rgb.data() + size_t(x / factor) * 3 + size_t(c);
    const long begin = long(y) * 200, end = long(y + 1) * 200;
    const long first = begin / height, last = std::min<long>((end - 1) / height, 199);
    if (first == last)
        return column[size_t(first) * 960];
    const long w1 = last * height - begin, w2 = end - last * height;
    return uint8_t((column[size_t(first) * 960] * w1 + column[size_t(last) * 960] * w2 + 100) /
                   200);
}

TEST(ScanOutTest, ScalerMatchesItsDefinitionOnNoise) {
    std::mt19937 random(20);
    std::vector<uint8_t> rgb(host::kFrameRgbBytes);
    for (uint8_t& b : rgb)
        b = uint8_t(random());
    for (auto [width, height] : {std::pair{960, 720}, {320, 240}, {640, 480}, {1280, 960}}) {
        // Reused output buffers must not leak one picture into the next: fill with junk first.
        std::vector<uint8_t> out(size_t(width) * size_t(height) * 3, 0xA5);
        host::scaleTo43(rgb.data(), out.data(), width, height);
        long wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    wrong += out[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] !=
                             scaledByDefinition(rgb, width, height, x, y, c);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << width << "x" << height;
    }
}

TEST(ScanOutTest, DownscaleAveragesBoxes) {
    std::vector<uint8_t> rgb = {0, 0, 0, 255, 255, 255, 100, 0, 0, 101, 0, 0,
                                0, 0, 0, 255, 255, 255, 100, 0, 0, 101, 0, 0};
    std::vector<uint8_t> out = host::downscaleRgb(rgb.data(), 4, 2, 2);
    EXPECT_EQ(out, (std::vector<uint8_t>{128, 128, 128, 101, 0, 0}));
}

}  // namespace
