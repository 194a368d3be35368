// The WAV file: its header, the conversion of samples to 16 bits, and the sizes fixed up at
// close.
#include "host/capture/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/show_fixture.h"

namespace {

using bmtest::TempDir;

TEST(WavTest, HeaderDescribesFortyEightKilohertzStereoPcm) {
    uint8_t h[44];
    host::wavHeader(h, 4000);
    // Header fields are little-endian, so they are put together byte by byte, whatever the byte
    // order of the machine running the test.
    auto u32 = [&](int at) {
        return uint32_t(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | h[at + 3] << 24);
    };
    auto u16 = [&](int at) { return uint32_t(h[at] | h[at + 1] << 8); };
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 4), "RIFF");
    // The RIFF size leaves out its own tag and size field: 4000 data bytes + 44 header bytes - 8 =
    // 4036.
    EXPECT_EQ(u32(4), 4036u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h + 8), 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1u);
    EXPECT_EQ(u16(22), 2u);
    EXPECT_EQ(u32(24), 48000u);
    // 48000 frames a second, each of 2 channels x 2 bytes, make 192000 bytes.
    EXPECT_EQ(u32(28), 192000u);
    EXPECT_EQ(u16(32), 4u);
    EXPECT_EQ(u16(34), 16u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h + 36), 4), "data");
    EXPECT_EQ(u32(40), 4000u);
}

TEST(WavTest, BlockConversionRoundsLikeTheSampleOne) {
    // Every value that lands halfway between two steps, their neighbours one float away, the
    // limits, and what lies beyond them: the block form must agree with the one-sample form.
    std::vector<float> in = {NAN, INFINITY, -INFINITY, 1.0f, -1.0f, 0.0f, -0.0f, 1e-30f};
    // The odd step makes k alternate between even and odd, so ties are tried with both kinds of
    // lower neighbour, where rounding rules can differ.
    for (int k = -32768; k <= 32768; k += 7) {
        const float half = (float(k) + 0.5f) / 32767.0f;
        in.insert(in.end(), {half, std::nextafter(half, 2.0f), std::nextafter(half, -2.0f),
                             float(k) / 32767.0f});
    }
    std::vector<int16_t> out(in.size());
    host::floatsToPcm16(in.data(), out.data(), in.size());
    long wrong = 0;
    for (size_t i = 0; i < in.size(); ++i)
        wrong += out[i] != host::floatToPcm16(in[i]);
    EXPECT_EQ(wrong, 0);
    // Agreement alone would let both forms be wrong together; these fixed values rule that out for
    // the first three inputs.
    EXPECT_EQ(out[0], -32767);  // NaN
    EXPECT_EQ(out[1], 32767);
    EXPECT_EQ(out[2], -32767);
}

TEST(WavTest, SamplesAreClampedAndSizesFixedUpAtClose) {
    // The scale is 32767 on both sides: 0.5 gives 16383.5 and rounds to 16384, -0.25 gives
    // -8191.75 and rounds to -8192.
    const struct {
        float in;
        int16_t out;
    } cases[] = {{0.0f, 0},       {1.0f, 32767}, {-1.0f, -32767}, {2.5f, 32767},
                 {-7.0f, -32767}, {0.5f, 16384}, {-0.25f, -8192}, {NAN, -32767}};
    for (const auto& c : cases)
        EXPECT_EQ(host::floatToPcm16(c.in), c.out) << c.in;

    TempDir dir;
    host::WavWriter wav;
    std::string error;
    ASSERT_TRUE(wav.open("out.wav", &error)) << error;
    const float samples[] = {0.5f, -0.25f, 3.0f, -3.0f};
    // The count is in stereo frames: the four floats are 2 frames.
    wav.write(samples, 2);
    wav.writeSilence(3);
    ASSERT_TRUE(wav.close(&error)) << error;
    ASSERT_TRUE(wav.putInPlace(&error)) << error;
    std::vector<uint8_t> bytes = bmtest::readFile("out.wav");
    ASSERT_EQ(bytes.size(), 44u + 5 * 4);
    uint8_t expected[44];
    // 2 written and 3 silent frames of 4 bytes each make 20 data bytes.
    host::wavHeader(expected, 20);
    EXPECT_EQ(0, std::memcmp(bytes.data(), expected, 44));
    auto sample = [&](int i) { return int16_t(bytes[44 + 2 * i] | bytes[45 + 2 * i] << 8); };
    EXPECT_EQ(sample(0), 16384);
    EXPECT_EQ(sample(1), -8192);
    EXPECT_EQ(sample(2), 32767);
    EXPECT_EQ(sample(3), -32767);
    // Samples 4 to 9 are the three silent frames.
    for (int i = 4; i < 10; ++i)
        EXPECT_EQ(sample(i), 0);
}

}  // namespace
