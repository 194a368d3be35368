// Where the window's part keys go, from the parts a run has seen: Page Up skips parts that
// begin and end at the same moment, and goes to the current part's start more than 2 s into it.
#include "host/transport/seek.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using host::PartSpan;
using host::SeekPlace;
using host::SeekTarget;

constexpr uint64_t kS = 1'000'000'000;

// Parts 1, 3 and 4 have no length (3 and 4 at the same moment); part 5 is still running.
std::vector<PartSpan> shownParts() {
    return {{true, true, 0, 10 * kS},       {true, true, 10 * kS, 10 * kS},
            {true, true, 10 * kS, 20 * kS}, {true, true, 20 * kS, 20 * kS},
            {true, true, 20 * kS, 20 * kS}, {true, false, 20 * kS, 0}};
}

TEST(SeekTest, PageUpGoesToThePreviousPartThatHasALength) {
    const std::vector<PartSpan> parts = shownParts();
    const struct {
        const char* what;
        SeekPlace at;
        int expected;
    } cases[] = {
        {"at a part's start, past two parts without a length", {20 * kS, 5, true, 20 * kS}, 2},
        {"just under 2 s into it", {22 * kS - 1, 5, true, 20 * kS}, 2},
        {"2 s into it: its own start", {22 * kS, 5, true, 20 * kS}, 5},
        {"past one part without a length", {11 * kS, 2, true, 10 * kS}, 0},
        {"in the first part", {1 * kS, 0, true, 0}, 0},
        {"well into the first part", {5 * kS, 0, true, 0}, 0},
        {"after a part ended, before the next", {25 * kS, 2, false, 10 * kS}, 0},
        {"before the first part", {0, -1, false, 0}, -1},
        {"beyond the parts seen: each counts as having a length", {90 * kS, 8, true, 89 * kS}, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(host::previousPartTarget(c.at, parts), c.expected);
    }
    // Nothing before but parts without a length: the first part.
    EXPECT_EQ(
        host::previousPartTarget({10 * kS, 2, true, 10 * kS},
                                 {{true, true, 0, 0}, {true, true, 0, 0}, {true, false, 0, 0}}),
        0);
}

// A seek's target as a place to count the next key from.
TEST(SeekTest, ATargetIsThePlaceTheNextKeyCountsFrom) {
    const std::vector<PartSpan> parts = shownParts();
    // A part's begin: its time when seen, else the time given for the unknown.
    SeekPlace p = host::placeOf({SeekTarget::Kind::PartBegin, 0, 2}, parts, 7);
    EXPECT_EQ(p.ns, 10 * kS);
    EXPECT_EQ(p.part, 2);
    EXPECT_TRUE(p.inPart);
    EXPECT_EQ(p.partBeginNs, 10 * kS);
    p = host::placeOf({SeekTarget::Kind::PartBegin, 0, 9}, parts, 7);
    EXPECT_EQ(p.ns, 7u);
    EXPECT_EQ(p.part, 9);
    // A time: the part that plays then (of parts beginning together, the last), and whether the
    // time is inside it.
    p = host::placeOf({SeekTarget::Kind::Time, 20 * kS, 0}, parts, 7);
    EXPECT_EQ(p.part, 5);
    EXPECT_TRUE(p.inPart);
    EXPECT_EQ(p.partBeginNs, 20 * kS);
    p = host::placeOf({SeekTarget::Kind::Time, 15 * kS, 0}, parts, 7);
    EXPECT_EQ(p.part, 2);
    EXPECT_TRUE(p.inPart);
    p = host::placeOf({SeekTarget::Kind::Time, 10 * kS, 0}, {{true, true, 0, 10 * kS}}, 7);
    EXPECT_EQ(p.part, 0);
    EXPECT_FALSE(p.inPart);  // at its end
    p = host::placeOf({SeekTarget::Kind::Time, 3 * kS, 0}, {{true, true, 5 * kS, 9 * kS}}, 7);
    EXPECT_EQ(p.part, -1);
    // Page Up from a part's begin asked for by the key before: the part before it with a length.
    EXPECT_EQ(host::previousPartTarget(host::placeOf({SeekTarget::Kind::PartBegin, 0, 5}, parts, 0),
                                       parts),
              2);
}

}  // namespace
