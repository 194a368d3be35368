// --start and --end by a titled part, run through: the run goes live at the begin of the
// part's first call and stops at the end of its last, as a straight run has them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/processes.h"
#include "support/show_fixture.h"

namespace {

struct PartLine {
    std::string name, phase;
    uint64_t t;
};

// The part events of a trace file, in order.
std::vector<PartLine> partsOf(const std::string& trace) {
    std::vector<PartLine> parts;
    for (const std::string& line : bmtest::lines(bmtest::readText(trace))) {
        if (line.find("\"event\":\"part\"") == std::string::npos)
            continue;
        auto field = [&](const char* key) {
            const size_t at = line.find(std::string("\"") + key + "\":\"") + std::strlen(key) + 4;
            return line.substr(at, line.find('"', at) - at);
        };
        parts.push_back({field("name"), field("phase"),
                         std::strtoull(line.c_str() + line.find("\"t\":") + 4, nullptr, 10)});
    }
    return parts;
}

TEST(TitledRunTest, AStartAndEndByTitleOrNumberSpanTheTitledPartsCalls) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    bmtest::TempDir dir;
    auto run = [&](const std::vector<std::string>& when) {
        const std::string trace = dir.path() + "/trace.jsonl";
        std::vector<std::string> args = {
            "--headless", "--setup", "25", "--machine", "fast", "--data", bmtest::forgedDataDir(),
            "--trace",    trace};
        args.insert(args.end(), when.begin(), when.end());
        const bmtest::ProcessResult r = bmtest::runBmdemo(args, "");
        EXPECT_EQ(r.status, 0) << r.err;
        return partsOf(trace);
    };
    const std::vector<PartLine> straight = run({});
    ASSERT_EQ(straight.size(), 30u);  // 15 calls, each begun and ended
    const struct {
        std::vector<std::string> when;
        size_t firstCall, lastCall;
    } cases[] = {
        // The second flash and the freeing: never the first flash, though both are one name.
        {{"--start", "#5", "--end", "picture-flashes-2"}, 5, 6},
        {{"--start=Picture flashes 1", "--end=#4"}, 3, 4},
        {{"--start", "#4", "--end", "flashPictureSet"}, 3, 4},  // its first call
        {{"--start", "n", "--end", "Dancer"}, 8, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.when));
        const std::vector<PartLine> parts = run(c.when);
        ASSERT_EQ(parts.size(), 2 * (c.lastCall - c.firstCall + 1));
        for (size_t i = 0; i < parts.size(); ++i) {
            const PartLine& expected = straight[2 * c.firstCall + i];
            EXPECT_EQ(parts[i].name, expected.name) << i;
            EXPECT_EQ(parts[i].phase, expected.phase) << i;
            EXPECT_EQ(parts[i].t, expected.t) << i;
        }
    }
}

}  // namespace
