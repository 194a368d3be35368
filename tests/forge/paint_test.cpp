// The painting toolkit: shapes cover their exact area, dithered ramps average to their shade.

#include "paint/paint.h"

#include <gtest/gtest.h>

#include <vector>

#include "forge.h"

namespace {

TEST(ForgeDraw, ShapesCoverTheirArea) {
    struct Case {
        const char* name;
        void (*draw)(forge::Coverage&);
        double area;
    };
    const double pi = 3.14159265358979;
    const Case cases[] = {
        {"circle",
         [](forge::Coverage& m) {
             // The fractional centre puts the outline at uneven offsets across the pixels, so the
             // area must hold without help from symmetry.
             forge::fillCircle(m, {100.3, 80.7}, 40);
         },
         pi * 40 * 40},
        {"ring",
         [](forge::Coverage& m) {
             forge::fillRing(m, {160, 100}, 30, 50);
         },
         pi * (50 * 50 - 30 * 30)},
        {"rect", [](forge::Coverage& m) { forge::fillRect(m, 10.25, 20.5, 110.75, 60.5); },
         100.5 * 40},
        {"triangle",
         [](forge::Coverage& m) {
             forge::fillPolygon(m, {{10, 10}, {210, 10}, {10, 110}});
         },
         200.0 * 100 / 2},
        {"ellipse",
         [](forge::Coverage& m) {
             forge::fillEllipse(m, {160, 100}, 80, 30, 0.5);
         },
         pi * 80 * 30},
        {"line",
         [](forge::Coverage& m) {
             // The expected area is the 200 by 6 body plus pi * 9, the two half discs of radius 3
             // that round caps add at the ends.
             forge::strokeLine(m, {20, 20}, {220, 20}, 6);
         },
         200.0 * 6 + pi * 9},
    };
    // Each pixel holds the covered fraction of its unit square, so the sum over the mask is the
    // shape's area in pixels. The tolerance is 1% of that area: about 50 for the circle's 5027.
    for (const Case& c : cases) {
        forge::Coverage mask;
        c.draw(mask);
        double sum = 0;
        for (int y = 0; y < mask.height(); ++y) {
            for (int x = 0; x < mask.width(); ++x) {
                sum += mask.at(x, y);
            }
        }
        EXPECT_NEAR(sum, c.area, c.area * 0.01) << c.name;
    }
    // A hole by the even-odd rule stays empty; the edge pixel is partly covered.
    forge::Coverage ring;
    forge::fillRing(ring, {160, 100}, 30, 50);
    EXPECT_EQ(ring.at(160, 100), 0.0f);
    // This pixel is 40 from the centre, midway between the radii 30 and 50, so no edge touches it
    // and its coverage is exactly 1.
    EXPECT_EQ(ring.at(160, 60), 1.0f);
    forge::Coverage rect;
    forge::fillRect(rect, 10.25, 20, 20, 30);
    // Pixel 10 spans x from 10 to 11 and the rectangle starts at 10.25, which leaves 0.75 of it
    // covered. Row 25 is clear of the top and bottom edges.
    EXPECT_NEAR(rect.at(10, 25), 0.75, 0.01);
}

TEST(ForgeDraw, DitheredRampsAverageToTheShade) {
    for (double t : {0.0, 0.1, 0.37, 0.5, 0.93, 1.0}) {
        double sum = 0;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                const int index = forge::rampIndex(32, 32, t, x, y);
                ASSERT_GE(index, 32);
                // The ramp holds entries 32 to 63, so even t = 1.0 must not spill into entry 64.
                ASSERT_LT(index, 64);
                sum += index - 32;
            }
        }
        // Shade t lies t * 31 steps up the ramp: 11.47 for t = 0.37. One pixel of the 16 moving by
        // one step changes the mean by 1/16, hence the tolerance.
        EXPECT_NEAR(sum / 16, t * 31, 1.0 / 16 + 1e-9) << t;
    }
    forge::Palette palette{};
    forge::setRamp(palette, 10, 5, {{0, 0, 0}, {40, 20, 63}});
    EXPECT_EQ(palette[10 * 3 + 2], 0);
    // Five entries from 10 put entry 12 halfway between the two stops, so its red is 40 / 2 = 20.
    EXPECT_EQ(palette[12 * 3 + 0], 20);
    EXPECT_EQ(palette[14 * 3 + 2], 63);
    EXPECT_EQ(palette[15 * 3 + 2], 0);  // past the ramp: untouched
}

TEST(ForgePalette, StoredColoursAreRoundedClampedAndStopAtTheLastEntry) {
    // setColour and storeColours share one rounding (to the nearest, then 0..63) and ignore
    // entries past 255.
    forge::Palette palette{};
    forge::setColour(palette, 3, {10.49, 10.5, -4});
    EXPECT_EQ(palette[9], 10);
    EXPECT_EQ(palette[10], 11);
    EXPECT_EQ(palette[11], 0);
    forge::setColour(palette, 256, {63, 63, 63});
    forge::setColour(palette, -1, {63, 63, 63});
    // Three colours from entry 254 reach only 254 and 255; the third would fall on 256 and is
    // dropped.
    forge::storeColours(palette, 254, {{70, 62.6, 0.4}, {1, 2, 3}, {40, 40, 40}});
    EXPECT_EQ(palette[254 * 3 + 0], 63);
    EXPECT_EQ(palette[254 * 3 + 1], 63);
    EXPECT_EQ(palette[254 * 3 + 2], 0);
    EXPECT_EQ(palette[255 * 3 + 2], 3);
    forge::Palette expected{};
    forge::setColour(expected, 3, {10.49, 10.5, -4});
    forge::setColour(expected, 254, {70, 62.6, 0.4});
    forge::setColour(expected, 255, {1, 2, 3});
    EXPECT_EQ(palette, expected);  // nothing else was written
}

}  // namespace
