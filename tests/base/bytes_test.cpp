// The little-endian readers and writers every file format of the program goes through: bytes
// with the top bit set in every position (where a sign extension or a lost carry would show),
// and writes that stop at their width.
#include "base/bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

constexpr std::array<uint8_t, 8> kBytes = {0x01, 0x80, 0xFF, 0x7F, 0x00, 0xFE, 0x10, 0x81};

TEST(LittleEndianTest, ReadsAndWritesEachWidth) {
    EXPECT_EQ(le::read16(kBytes.data()), 0x8001u);
    EXPECT_EQ(le::read32(kBytes.data()), 0x7FFF8001u);
    EXPECT_EQ(le::read64(kBytes.data()), 0x8110FE007FFF8001ull);
    EXPECT_EQ(le::read16(kBytes.data() + 2), 0x7FFFu);
    EXPECT_EQ(le::read32(kBytes.data() + 4), 0x8110FE00u);

    for (size_t width : {2u, 4u, 8u}) {
        std::array<uint8_t, 9> out;
        out.fill(0x5A);
        if (width == 2)
            le::write16(out.data(), le::read16(kBytes.data()));
        else if (width == 4)
            le::write32(out.data(), le::read32(kBytes.data()));
        else
            le::write64(out.data(), le::read64(kBytes.data()));
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i], i < width ? kBytes[i] : 0x5A) << width << " byte " << i;
    }
}

}  // namespace
