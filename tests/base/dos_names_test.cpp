// The DOS name match: ASCII letters in any case, every other byte as it is, and the key that
// lists and look-ups compare agreeing with the match.
#include "base/dos_names.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct NameCase {
    std::string_view a, b;
    bool same;
};

TEST(DosNames, MatchAndKeyAgree) {
    using namespace std::string_view_literals;
    const NameCase cases[] = {
        {"BM.DMF", "bm.dmf", true},
        {"Bm.DmF", "bM.dMf", true},
        {"BM.DMF", "BM.DMF", true},
        {"", "", true},
        {"BM.DMF", "BM.DM", false},  // a prefix is another name
        {"BM.DMF", "BM.DMF ", false},
        {"BM1.FNT", "BM2.FNT", false},
        {"[.PAL", "{.pal", false},  // '[' and '{' are 32 apart but are no letters
        {"@.DAT", "`.dat", false},
        {"\x90.DAT", "\x82.dat", false},  // code-page letters (CP437 E-acute) do not fold
        {"\xC9.DAT", "\xE9.dat", false},  // nor do Latin-1 ones
        {"A\0B"sv, "a\0b"sv, true},       // a NUL is a byte like any other
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(sameDosName(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(dosNameKey(c.a) == dosNameKey(c.b), c.same) << c.a << " / " << c.b;
    }
    EXPECT_EQ(dosNameKey("BM.DMF"), "bm.dmf");
    static_assert(sameDosName("nPart", "NPART"));
}

}  // namespace
