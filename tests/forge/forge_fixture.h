// The shared fixture of the forge's tests: the data set as the build forged it, and a test
// directory that can hold it and load the show's fonts from it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/font.h"
#include "forge.h"
#include "support/show_fixture.h"

namespace forgetest {

using Bytes = std::vector<uint8_t>;

// The data set as the build forged it (bmforge into build/data): the same code, already run.
inline const forge::ForgeSet& forged() {
    static const forge::ForgeSet set = [] {
        forge::ForgeSet s;
        for (const auto& entry : std::filesystem::directory_iterator(bmtest::forgedDataDir())) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name[0] != '.')
                s.add(name, bmtest::readFile(entry.path().string()));
        }
        return s;
    }();
    return set;
}

inline uint16_t le16(const Bytes& b, size_t at) {
    return uint16_t(b[at] | (b[at + 1] << 8));
}

class ForgeTest : public bmtest::ShowTest {
  protected:
    // Writes the forged files into the test's directory (its current directory).
    void writeForged() {
        for (const auto& [name, bytes] : forged().files()) {
            dir.write(name, bytes);
        }
    }
    // A font loaded from the test's directory; the reset at the test's end takes it back.
    BitmapFont* loadedFont(const char* name) {
        BitmapFont* font = createFont();
        EXPECT_EQ(loadFont(font, name), 1) << name;
        return font;
    }
};

}  // namespace forgetest
