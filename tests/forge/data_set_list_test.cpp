// The show's list of its data set against what the forge writes: every file once, each of the
// right kind, shown in a palette the set has.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "forge_fixture.h"
#include "show/data_set.h"
#include "show/show.h"

namespace {

// Works on its own copy and folds just A to Z, so "BM1.FNT" and "bm1.fnt" become one name while
// digits and dots stay as they are.
std::string lower(std::string text) {
    for (char& c : text)
        c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return text;
}

TEST(DataSetList, NamesEveryFileTheForgeWritesOnce) {
    // Has to come before the first call of forged(), which reads the forged directory and keeps
    // the result for the whole process.
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    std::set<std::string> forged, listed;
    for (const auto& [name, bytes] : forgetest::forged().files())
        forged.insert(lower(name));
    // insert() reports false when the folded name is already there, so two entries that differ
    // only in case count as a duplicate too.
    for (const DataFile& f : dataSetFiles())
        EXPECT_TRUE(listed.insert(lower(f.name)).second) << f.name << " is listed twice";
    // Equality fails in both directions: for a forged file nobody listed and for a listed file the
    // forge doesn't write.
    EXPECT_EQ(listed, forged);
}

TEST(DataSetList, EachFileHasItsKindPaletteAndPart) {
    const std::vector<DataFile>& files = dataSetFiles();
    // An ASSERT, because files[0] below must not be read from an empty list.
    ASSERT_FALSE(files.empty());
    EXPECT_STREQ(files[0].name, ModuleFile);  // the set-up loads it first
    EXPECT_EQ(files[0].kind, DataKind::Module);
    // Compares names with their case, unlike the test above, so a shownIn spelt differently from
    // its entry isn't found. The kind is returned as an int to leave room for -1, not listed.
    auto kindOf = [&](const char* name) {
        for (const DataFile& f : files) {
            if (std::strcmp(f.name, name) == 0)
                return int(f.kind);
        }
        return -1;
    };
    std::set<std::string> titles = {""};
    for (size_t i = 0; i < titledPartCount(); ++i)
        titles.insert(titledPart(i).title);
    for (const DataFile& f : files) {
        SCOPED_TRACE(f.name);
        // Takes the last four characters: "BM1.FNT" has seven, so substr(3) gives ".FNT", folded
        // to ".fnt". A name shorter than four would wrap the subtraction and make substr throw.
        const std::string ext = lower(std::string(f.name).substr(std::strlen(f.name) - 4));
        // Whatever has none of the three endings counts as a module, so a file with a new
        // extension fails here unless it is listed as one.
        const DataKind byName = ext == ".dat"   ? DataKind::Picture
                                : ext == ".pal" ? DataKind::Palette
                                : ext == ".fnt" ? DataKind::Font
                                                : DataKind::Module;
        EXPECT_EQ(f.kind, byName);
        EXPECT_EQ(titles.count(f.part), 1u) << f.part;
        switch (f.kind) {
            case DataKind::Picture:
                // In its own palette, another picture's or a palette file's.
                EXPECT_TRUE(std::strcmp(f.shownIn, f.name) == 0 ||
                            kindOf(f.shownIn) == int(DataKind::Picture) ||
                            kindOf(f.shownIn) == int(DataKind::Palette))
                    << f.shownIn;
                break;
            case DataKind::Font:
                EXPECT_EQ(kindOf(f.shownIn), int(DataKind::Palette)) << f.shownIn;
                break;
            // Palettes and modules both end up here.
            default:
                EXPECT_STREQ(f.shownIn, "");
        }
    }
    // The pictures a part shows in another's palette, as the parts do it.
    auto shownIn = [&](const char* name) {
        for (const DataFile& f : files) {
            if (std::strcmp(f.name, name) == 0)
                return std::string(f.shownIn);
        }
        return std::string("(not listed)");
    };
    // One sample for each way of choosing a palette: another picture's, a palette file's, and the
    // picture's own for N.dat.
    EXPECT_EQ(shownIn("clok1.dat"), "clok28.dat");
    EXPECT_EQ(shownIn("OUR_D.DAT"), "blogo.dat");
    EXPECT_EQ(shownIn("tk7.dat"), "bm1.pal");
    EXPECT_EQ(shownIn("house1.dat"), "house3.dat");
    EXPECT_EQ(shownIn("N.dat"), "N.dat");
    EXPECT_EQ(shownIn("BMF.FNT"), "bmf.pal");
}

}  // namespace
