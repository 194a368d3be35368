/*
 * Damages test data by reading a file whole, changing it in memory and writing it back under the
 * same name, so the name must be that of a copy in the current directory. Font changes pass
 * through parseDgf() and writeDgf(), which turn the bytes into glyph records and back.
 * withoutCue() works on a module in memory instead and lets the module reader judge what a changed
 * byte did. Failures go to gtest; a failed ASSERT leaves only the function it stands in, so the
 * calling test runs on unless it checks for that.
 */
#include "support/data_damage.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/player/dmf.h"
#include "support/show_fixture.h"

namespace bmtest {

namespace {

// Returns void because gtest's ASSERT macros need it. Opening with "wb" empties the old file at
// once, so callers finish their checks before they call this.
void writeHere(const std::string& name, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// The (row, parameter) of every effect-5 event of every pattern, in order.
std::vector<std::vector<platform::DmfGlobalEvent>> cuesOf(const std::vector<uint8_t>& module) {
    platform::DmfModule dmf;
    std::vector<std::vector<platform::DmfGlobalEvent>> cues;
    // A module the reader refuses gives an empty list, which withoutCue() sees as a mismatch.
    if (platform::readDmf(module.data(), module.size(), &dmf) != platform::kLoadOk)
        return cues;
    for (const platform::DmfPattern& p : dmf.patterns) {
        // A pattern without cues still gets an entry, so the same index means the same pattern in
        // two lists.
        cues.emplace_back();
        for (const platform::DmfGlobalEvent& g : p.globals) {
            if (g.effect == platform::kDmfGlobalSync)
                cues.back().push_back(g);
        }
    }
    return cues;
}

}  // namespace

// Byte 6 of the 8-byte header is the glyph count and byte 7 the spacing. Each glyph has 8 bytes,
// then its pixels: code, four-byte pixel count, one byte not read here, width, height.
DgfFont parseDgf(const std::vector<uint8_t>& bytes) {
    DgfFont font;
    EXPECT_GE(bytes.size(), 8u);
    // EXPECT does not stop the function, so the short input has to be turned away here before
    // bytes[7] is read.
    if (bytes.size() < 8)
        return font;
    font.spacing = bytes[7];
    size_t at = 8;
    for (int i = 0; i < bytes[6]; ++i) {
        EXPECT_LE(at + 8, bytes.size());
        if (at + 8 > bytes.size())
            break;
        DgfGlyph g{bytes[at], bytes[at + 6], bytes[at + 7], {}};
        uint32_t block = 0;
        // Copied because the count may lie at an unaligned address. The bytes are taken in the
        // host's order, which matches writeDgf() on a little-endian machine.
        std::memcpy(&block, &bytes[at + 1], 4);
        at += 8;
        EXPECT_EQ(block, size_t(g.width) * g.height);
        EXPECT_LE(at + block, bytes.size());
        g.pixels.assign(bytes.begin() + long(at), bytes.begin() + long(at + block));
        at += block;
        font.glyphs.push_back(std::move(g));
    }
    return font;
}

// Bytes 0 to 5 of the header are constants, so only what DgfFont holds survives a round trip. The
// count is one byte, which limits a font to 255 glyphs.
std::vector<uint8_t> writeDgf(const DgfFont& font) {
    std::vector<uint8_t> out = {'D',         'G', 'F', 'F', 2, 0, uint8_t(font.glyphs.size()),
                                font.spacing};
    for (const DgfGlyph& g : font.glyphs) {
        const uint32_t block = uint32_t(g.pixels.size());
        out.push_back(g.code);
        // Low byte first: 300 pixels are written as 2C 01 00 00.
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(block >> (8 * i)));
        out.push_back(0);
        out.push_back(g.width);
        out.push_back(g.height);
        out.insert(out.end(), g.pixels.begin(), g.pixels.end());
    }
    return out;
}

void dropGlyph(const std::string& name, uint8_t code) {
    DgfFont font = parseDgf(readFile(name));
    const size_t before = font.glyphs.size();
    std::erase_if(font.glyphs, [code](const DgfGlyph& g) { return g.code == code; });
    // Exactly one glyph must have gone. A code that is absent or present twice fails here, before
    // the file is touched.
    ASSERT_EQ(font.glyphs.size() + 1, before) << name << " has no glyph " << int(code);
    writeHere(name, writeDgf(font));
}

void resizeGlyph(const std::string& name, uint8_t code, uint8_t width, uint8_t height) {
    DgfFont font = parseDgf(readFile(name));
    bool found = false;
    for (DgfGlyph& g : font.glyphs) {
        if (g.code == code) {
            g.width = width;
            g.height = height;
            // The pixels have to follow the new size, since parseDgf() expects width times height
            // of them: 8 by 10 needs 80.
            g.pixels.assign(size_t(width) * height, 1);
            found = true;
        }
    }
    ASSERT_TRUE(found) << name << " has no glyph " << int(code);
    writeHere(name, writeDgf(font));
}

void repaintPcxPalette(const std::string& name) {
    std::vector<uint8_t> bytes = readFile(name);
    ASSERT_GT(bytes.size(), 769u);
    // A 256-colour PCX palette is the last 768 bytes of the file, with the marker 12 just before
    // it.
    ASSERT_EQ(bytes[bytes.size() - 769], 12);
    for (size_t i = bytes.size() - 768; i < bytes.size(); ++i)
        bytes[i] = uint8_t(255 - bytes[i]);
    writeHere(name, bytes);
}

void truncateFile(const std::string& name, size_t bytes) {
    std::vector<uint8_t> all = readFile(name);
    // The new length must be smaller than the old, so a call that would cut nothing fails. Zero is
    // allowed and leaves an empty file.
    ASSERT_LT(bytes, all.size());
    all.resize(bytes);
    writeHere(name, all);
}

std::vector<uint8_t> withoutCue(const std::vector<uint8_t>& module, uint8_t value,
                                uint8_t replacement) {
    const auto original = cuesOf(module);
    // The parameter byte follows the global track's info byte (effect 5), or its repeat
    // counter when the info byte has bit 7 set. Each candidate is tried and kept only when
    // exactly that one cue changes.
    for (size_t i = 1; i < module.size(); ++i) {
        if (module[i] != value)
            continue;
        // For value 7 the bytes are 05 07, or 85, a counter and 07. Other data can look the same,
        // so a match is only a candidate.
        const bool plain = module[i - 1] == 0x05;
        const bool counted = i >= 2 && module[i - 2] == 0x85;
        if (!plain && !counted)
            continue;
        std::vector<uint8_t> bent = module;
        bent[i] = replacement;
        auto expected = original;
        int changed = 0;
        // Builds the cue list a correct change would give. A value used by no cue or by several
        // leaves `changed` other than 1, and then no candidate is accepted.
        for (auto& pattern : expected) {
            for (auto& g : pattern) {
                if (g.parameter == value) {
                    g.parameter = replacement;
                    ++changed;
                }
            }
        }
        const auto got = cuesOf(bent);
        bool same = changed == 1 && got.size() == expected.size();
        // Sizes are compared before the elements, so neither list is indexed past its end.
        for (size_t p = 0; same && p < got.size(); ++p) {
            same = got[p].size() == expected[p].size();
            for (size_t k = 0; same && k < got[p].size(); ++k) {
                same = got[p][k].row == expected[p][k].row &&
                       got[p][k].parameter == expected[p][k].parameter;
            }
        }
        if (same)
            return bent;
    }
    // ADD_FAILURE marks the test failed but does not leave the function, so the module is handed
    // back unchanged.
    ADD_FAILURE() << "cue " << int(value) << " not found once in the module";
    return module;
}

}  // namespace bmtest
