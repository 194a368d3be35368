// The record of a run: parts with their calls, cue waits and sync changes, and the titled parts
// they make up.
#include "host/run_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "support/show_fixture.h"

namespace {

using Kind = platform::ShowEvent::Kind;

platform::ShowEvent partEvent(int call, const char* name, bool begin, uint64_t t) {
    platform::ShowEvent e;
    e.kind = Kind::Part;
    e.call = call;
    e.name = name;
    e.begin = begin;
    e.t = t;
    return e;
}

platform::ShowEvent valueEvent(Kind kind, int value, bool begin, uint64_t t, bool gaveUp = false) {
    platform::ShowEvent e;
    e.kind = kind;
    e.value = value;
    e.begin = begin;
    e.t = t;
    e.gaveUp = gaveUp;
    return e;
}

TEST(RunRecorder, RecordsPartsWaitsAndSyncsAndFoldsCallsIntoTitledParts) {
    host::RunRecorder run;
    const std::vector<platform::ShowEvent> events = {
        valueEvent(Kind::Sync, 1, false, 1),       // before any part
        valueEvent(Kind::Mode, 19, false, 2),      // no part of the record
        partEvent(2, "logoPart", true, 10),        // a run that began at the logo
        valueEvent(Kind::CueWait, 220, true, 11),  //
        valueEvent(Kind::Sync, 220, false, 12),    //
        valueEvent(Kind::CueWait, 220, false, 12),
        partEvent(2, "logoPart", false, 20),
        partEvent(3, "loadPictureSet", true, 20),
        partEvent(3, "loadPictureSet", false, 22),
        partEvent(4, "flashPictureSet", true, 22),
        valueEvent(Kind::CueWait, 1, true, 23),
        valueEvent(Kind::CueWait, 1, false, 90, true),  // gave up
        partEvent(4, "flashPictureSet", false, 30),
        partEvent(5, "flashPictureSet", true, 30),  // and the run stops inside it
    };
    for (const platform::ShowEvent& e : events)
        run.event(e);

    ASSERT_EQ(run.parts().size(), 4u);
    const struct {
        size_t call;
        const char* name;
        uint64_t begin, end;
        bool ended;
    } parts[] = {{2, "logoPart", 10, 20, true},
                 {3, "loadPictureSet", 20, 22, true},
                 {4, "flashPictureSet", 22, 30, true},
                 {5, "flashPictureSet", 30, 0, false}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(run.parts()[i].call, parts[i].call);
        EXPECT_EQ(run.parts()[i].name, parts[i].name);
        EXPECT_EQ(run.parts()[i].begin, parts[i].begin);
        EXPECT_EQ(run.parts()[i].end, parts[i].end);
        EXPECT_EQ(run.parts()[i].ended, parts[i].ended);
    }
    ASSERT_EQ(run.waits().size(), 2u);
    EXPECT_EQ(run.waits()[0].part, 0u);
    EXPECT_EQ(run.waits()[0].value, 220);
    EXPECT_EQ(run.waits()[0].begin, 11u);
    EXPECT_EQ(run.waits()[0].end, 12u);
    EXPECT_TRUE(run.waits()[0].ended);
    EXPECT_FALSE(run.waits()[0].gaveUp);
    EXPECT_EQ(run.waits()[1].part, 2u);
    EXPECT_TRUE(run.waits()[1].gaveUp);
    ASSERT_EQ(run.syncs().size(), 2u);
    EXPECT_EQ(run.syncs()[0].t, 1u);
    EXPECT_EQ(run.syncs()[1].value, 220);

    // The loading and the first flash are one titled part; the second flash has not ended.
    const std::vector<host::RunRecorder::TitledSpan> spans = run.titledSpans();
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_STREQ(spans[0].title, "Logo");
    EXPECT_EQ(spans[0].index, 2u);
    EXPECT_TRUE(spans[0].ended);
    EXPECT_STREQ(spans[1].title, "Picture flashes 1");
    EXPECT_EQ(spans[1].begin, 20u);
    EXPECT_EQ(spans[1].end, 30u);
    EXPECT_TRUE(spans[1].ended);
    EXPECT_STREQ(spans[2].title, "Picture flashes 2");
    EXPECT_EQ(spans[2].begin, 30u);
    EXPECT_FALSE(spans[2].ended);  // its freeing never came
    EXPECT_EQ(run.currentTitledPart(), 4u);

    run.clear();
    EXPECT_TRUE(run.parts().empty() && run.waits().empty() && run.syncs().empty());
    EXPECT_EQ(run.currentTitledPart(), SIZE_MAX);
}

// A titled part whose first call was not seen (a run that began inside it) spans what was.
TEST(RunRecorder, ATitledPartBegunBeforeTheRecordSpansTheCallsSeen) {
    host::RunRecorder run;
    run.event(partEvent(6, "freePictureSet", true, 50));
    run.event(partEvent(6, "freePictureSet", false, 50));
    run.event(partEvent(7, "delayedVectorsPart", true, 50));
    const auto spans = run.titledSpans();
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_STREQ(spans[0].title, "Picture flashes 2");
    EXPECT_TRUE(spans[0].ended);  // its last call ended
    EXPECT_STREQ(spans[1].title, "Delayed vectors");
    EXPECT_EQ(spans[1].end, 50u);  // as far as it was seen
    EXPECT_FALSE(spans[1].ended);
}

// Events that do not say their call (made by hand) count on from the last call seen.
TEST(RunRecorder, CallsNotGivenCountOn) {
    host::RunRecorder run;
    run.event(partEvent(-1, "clockPart", true, 0));
    run.event(partEvent(-1, "clockPart", false, 1));
    run.event(partEvent(-1, "warpPart", true, 1));
    ASSERT_EQ(run.parts().size(), 2u);
    EXPECT_EQ(run.parts()[0].call, 0u);
    EXPECT_EQ(run.parts()[1].call, 1u);
}

// The machine numbers the part calls from program start: an end carries its begin's call, and
// a reset starts again from 0, so that a replay's calls are the first run's.
class PartCallsTest : public bmtest::ShowTest {};

TEST_F(PartCallsTest, TheMachineNumbersPartCallsFromProgramStart) {
    struct Calls : platform::Sink {
        std::vector<int> calls;
        void event(const platform::ShowEvent& e) override { calls.push_back(e.call); }
    } calls;
    for (int run = 0; run < 2; ++run) {
        platform::machine().reset(platform::machine().profile());
        platform::machine().setSink(&calls);
        platform::machine().partEvent("clockPart", true);
        platform::machine().partEvent("clockPart", false);
        platform::machine().partEvent("warpPart", true);
        platform::machine().cueWait(1, true, false);
        platform::machine().partEvent("warpPart", false);
        platform::machine().setSink(nullptr);
    }
    EXPECT_EQ(calls.calls, (std::vector<int>{0, 0, 1, -1, 1, 0, 0, 1, -1, 1}));
}

}  // namespace
