// The window's upscaled texture: the whole factors that cover the picture.
#include <gtest/gtest.h>

#include "host/window/window.h"

namespace {

TEST(WindowScalingTest, TheUpscaledTextureIsTheSmallestWholeMultipleCoveringThePicture) {
    const struct {
        int w, h;
        int kx, ky;
    } cases[] = {
        {960, 720, 3, 4},                     // 960 x 800, not 1280 x 800
        {320, 240, 1, 2},                     // the smallest window
        {1280, 960, 4, 5},                    // exactly four columns, rows need a fifth
        {1440, 1080, 5, 6},                   // full HD, letterboxed
        {321, 241, 2, 2},   {100, 75, 1, 1},  // never below the frame
        {8000, 6000, 8, 8},                   // nor above the largest factor
    };
    for (const auto& c : cases) {
        host::UpscaleFactors k = host::upscaleFactors(c.w, c.h);
        EXPECT_EQ(k.x, c.kx) << c.w << " x " << c.h;
        EXPECT_EQ(k.y, c.ky) << c.w << " x " << c.h;
    }
}

}  // namespace
