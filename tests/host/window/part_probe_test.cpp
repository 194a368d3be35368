// The window learns the whole show's parts from a quiet run in a child process: the spans it
// gets are those a quiet run in this process finds, and the message between the two survives
// only whole.
#include "host/window/part_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/run_record.h"
#include "host/show_reset.h"
#include "show/show.h"
#include "support/show_fixture.h"

namespace {

using host::PartSpan;

void expectSameSpans(const std::vector<PartSpan>& got, const std::vector<PartSpan>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].begun, want[i].begun) << "call " << i;
        EXPECT_EQ(got[i].ended, want[i].ended) << "call " << i;
        EXPECT_EQ(got[i].beginNs, want[i].beginNs) << "call " << i;
        EXPECT_EQ(got[i].endNs, want[i].endNs) << "call " << i;
    }
}

TEST(PartProbe, GivesTheSpansOfAQuietRunOfTheWholeShow) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    bmtest::TempDir dir;
    dir.copyAllForged();
    const platform::Profile& profile = *platform::findProfile("486");
    host::RunRecorder run;
    std::string console;
    host::runShowQuietly(profile, "25", &run, &console);
    const std::vector<PartSpan> want = run.callSpans();
    ASSERT_EQ(want.size(), showPartCount());

    host::PartProbe probe;
    ASSERT_TRUE(probe.start(profile, ""));  // no set-up keys: answered as the usual ones
    std::optional<std::vector<PartSpan>> got;
    // Only a child that hangs reaches the deadline: the run takes well under a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(got = probe.poll()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(got.has_value());
    expectSameSpans(*got, want);
    // Given once: the probe is done with its child.
    EXPECT_FALSE(probe.poll().has_value());
}

TEST(PartProbe, AStoppedProbeGivesNothing) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    bmtest::TempDir dir;
    dir.copyAllForged();
    host::PartProbe probe;
    ASSERT_TRUE(probe.start(*platform::findProfile("fast"), "25"));
    probe.stop();
    EXPECT_FALSE(probe.poll().has_value());
}

TEST(PartSpansMessage, OnlyAWholeMessageIsRead) {
    const std::vector<PartSpan> spans = {
        {true, true, 464'831'428, 15'769'942'000}, {false, false, 0, 0}, {true, false, 7, 0}};
    const std::string whole = host::encodePartSpans(spans);
    std::optional<std::vector<PartSpan>> back = host::decodePartSpans(whole);
    ASSERT_TRUE(back.has_value());
    expectSameSpans(*back, spans);
    back = host::decodePartSpans(host::encodePartSpans({}));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->empty());

    auto changed = [&](size_t at, char to) {
        std::string bytes = whole;
        bytes[at] = to;
        return bytes;
    };
    const struct {
        const char* what;
        std::string bytes;
    } bad[] = {
        {"nothing", ""},
        {"cut short", whole.substr(0, whole.size() - 1)},
        {"one byte too many", whole + '\0'},
        {"another magic", changed(0, 'X')},
        {"a count larger than the records", changed(4, 4)},
        {"a count far over any show", changed(7, 1)},
        {"unknown flags", changed(8, 4)},
        {"an end before its begin", host::encodePartSpans({{true, true, 10, 9}})},
    };
    for (const auto& c : bad)
        EXPECT_FALSE(host::decodePartSpans(c.bytes).has_value()) << c.what;
}

}  // namespace
