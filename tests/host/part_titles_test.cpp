// The parts' titles where people meet them: --start and --end, the hosts' title line, a title
// in a file name.
#include "host/part_titles.h"

#include <gtest/gtest.h>

#include <string>

#include "host/options.h"
#include "show/show.h"

namespace {

// Titles, numbers and code names name the calls of a titled part: --start takes the first's
// begin, --end the last's end.
TEST(PartTitles, AWhenNamesATitledPartByTitleNumberOrCodeName) {
    const struct {
        const char* text;
        int first, last;
    } cases[] = {
        {"Picture flashes 2", 5, 6},  // the second flash call, then the freeing
        {"picture-flashes-2", 5, 6},
        {"PICTURE_flashes-1", 3, 4},  // the loading, then the first flash
        {"#4", 3, 4},
        {"#5", 5, 6},
        {"#1", 0, 0},
        {"#13", 14, 14},
        {"#05", 5, 6},
        {"Delayed vectors", 7, 7},
        {"delayed-VECTORS", 7, 7},
        {"Dancer", 9, 9},
        {"dancing", 9, 9},  // the code name without its suffix
        {"NOPs", 13, 13},
        {"n", 8, 8},
        {"flashPictureSet", 4, 4},  // a code name the show calls twice: its first call
        {"freePictureSet", 6, 6},
    };
    for (const auto& c : cases) {
        host::When when;
        std::string error;
        ASSERT_TRUE(host::parseWhen(c.text, &when, &error)) << c.text << ": " << error;
        EXPECT_EQ(when.kind, host::When::Kind::Part) << c.text;
        EXPECT_EQ(when.part, c.first) << c.text;
        EXPECT_EQ(when.lastPart, c.last) << c.text;
        EXPECT_EQ(when.text, c.text);
    }
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"#0", "'#0' is no part of the show: its parts are #1 to #13"},
        {"#14", "'#14' is no part of the show: its parts are #1 to #13"},
        {"#", "is no part of the show"},
        {"#5a", "is no part of the show"},
        {"#-1", "is no part of the show"},
        {"#99999999999999999999999", "is no part of the show"},
        {"Picture flashes", "did you mean Picture flashes 1 or Picture flashes 2?"},
        {"Picture flashes 3", "did you mean Picture flashes 1 or Picture flashes 2?"},
        {"Pictures", "nor a part: a title (Clock, Warp, "},
        {"flashes", "its number (#1 to #13) or a code name (clockPart, "},
        {"Picture  flashes 2", "is neither a time"},
        {"Picture flashes 2 ", "is neither a time"},
    };
    for (const auto& c : bad) {
        host::When when;
        std::string error;
        EXPECT_FALSE(host::parseWhen(c.text, &when, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    }
}

// Every titled part is reached by its title as written, as made file-safe, and by its number.
TEST(PartTitles, EveryTitledPartIsReachedByItsTitleAndItsNumber) {
    ASSERT_EQ(titledPartCount(), 13u);
    for (size_t i = 0; i < titledPartCount(); ++i) {
        const TitledPart& p = titledPart(i);
        for (const std::string& text :
             {std::string(p.title), host::fileSafeTitle(p.title), "#" + std::to_string(i + 1)}) {
            host::When when;
            std::string error;
            ASSERT_TRUE(host::parseWhen(text, &when, &error)) << text << ": " << error;
            EXPECT_EQ(when.part, int(p.firstCall)) << text;
            EXPECT_EQ(when.lastPart, int(p.lastCall)) << text;
        }
    }
}

// --end may name the part --start names (it ends at that part's last call), not one before.
TEST(PartTitles, AnEndBeforeTheStartIsRefused) {
    const struct {
        std::vector<std::string> args;
        bool ok;
    } cases[] = {
        {{"--start", "#4", "--end", "#4"}, true},
        {{"--start=#4", "--end=flashPictureSet"}, true},  // the first flash is #4's
        {{"--start", "#5", "--end", "flashPictureSet"}, false},
        {{"--start", "Houses", "--end", "#8"}, false},
        {{"--start", "#1", "--end", "Credits"}, true},
    };
    for (const auto& c : cases) {
        const host::ParseResult r = host::parseOptions(c.args);
        EXPECT_EQ(r.ok, c.ok) << testing::PrintToString(c.args) << ": " << r.error;
        if (!c.ok) {
            EXPECT_NE(r.error.find("comes before --start"), std::string::npos) << r.error;
        }
    }
}

TEST(PartTitles, TheTitleLineNamesThePartTheTimeAndTheState) {
    const struct {
        int call;
        uint64_t ns;
        bool paused, muted;
        const char* line;
    } cases[] = {
        {-1, 0, false, false, "bmdemo - set-up - 0:00"},
        {0, 999'999'999, false, false, "bmdemo - Clock - 0:00"},  // never ahead of the show
        {3, 27'300'000'000, false, false, "bmdemo - Picture flashes 1 - 0:27"},
        {5, 34'900'000'000, true, false, "bmdemo - Picture flashes 2 - 0:34 (paused)"},
        {6, 40'100'000'000, false, true, "bmdemo - Picture flashes 2 - 0:40 (muted)"},
        {14, 605'000'000'000, true, true, "bmdemo - Credits - 10:05 (paused) (muted)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::showTitleLine(c.call, c.ns, c.paused, c.muted), c.line);
}

TEST(PartTitles, ATitledPartsCodeNamesAreItsCallsEachOnce) {
    EXPECT_EQ(host::codeNamesOf(0, ","), "clockPart");
    EXPECT_EQ(host::codeNamesOf(3, ","), "loadPictureSet,flashPictureSet");
    EXPECT_EQ(host::codeNamesOf(4, ", "), "flashPictureSet, freePictureSet");
    EXPECT_EQ(host::codeNamesOf(titledPartCount(), ","), "");  // past the last
}

TEST(PartTitles, AFileSafeTitleKeepsLettersAndDigits) {
    EXPECT_EQ(host::fileSafeTitle("Picture flashes 2"), "picture-flashes-2");
    EXPECT_EQ(host::fileSafeTitle("NOPs"), "nops");
    EXPECT_EQ(host::fileSafeTitle("  a -- b/c.  "), "a-b-c");
    EXPECT_EQ(host::fileSafeTitle(""), "");
}

}  // namespace
