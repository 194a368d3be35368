// The transport's feed: the show's part events and the clock's alarm handed to the transport,
// and what it decides carried out. Each case plays a few events of a run (from program start, or
// towards --start) and checks where the show was ended and what the go-live callback was given.
#include "host/transport/transport_feed.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/machine.h"

namespace {

using host::EndPoint;
using host::SeekTarget;
using host::TransportEffect;

constexpr uint64_t kS = 1'000'000'000;

struct Step {
    enum Kind { Begin, End, Alarm, Delivered, Other } kind;
    uint64_t t = 0;
};

struct WentLive {
    uint64_t liveNs;
    bool atPartBegin;
};

struct Case {
    const char* what;
    std::optional<SeekTarget> start;
    EndPoint end;
    std::vector<Step> steps;
    int endsAt;  // the step that ends the show (status 0), -1 for none
    std::vector<WentLive> live;
};

class TransportFeedTest : public testing::Test {
  protected:
    // The feed sets the global clock's alarm; no other test is to find it set.
    void TearDown() override { platform::machine().setAlarm(UINT64_MAX); }
};

TEST_F(TransportFeedTest, EndsTheShowAndGoesLiveAsTheTransportDecides) {
    using S = Step;
    const SeekTarget atSecondPart{SeekTarget::Kind::PartBegin, 0, 1};
    const SeekTarget atTwoSeconds{SeekTarget::Kind::Time, 2 * kS, 0};
    const EndPoint endOfFirst{EndPoint::Kind::PartEnd, 0, 0};
    const Case cases[] = {
        {"--end at a time: the alarm at it ends the show",
         std::nullopt,
         {EndPoint::Kind::Time, 5 * kS, -1},
         {{S::Begin, 1 * kS}, {S::Alarm, 5 * kS}},
         1,
         {}},
        {"--end at a part: its end ends the show once every sink has had the event",
         std::nullopt,
         endOfFirst,
         {{S::Begin, 1 * kS}, {S::End, 3 * kS}, {S::Delivered, 3 * kS}},
         2,
         {}},
        {"other parts' ends and other events end nothing",
         std::nullopt,
         {EndPoint::Kind::PartEnd, 0, 1},
         {{S::Begin, 1 * kS},
          {S::Other, 2 * kS},
          {S::Delivered, 2 * kS},
          {S::End, 3 * kS},
          {S::Delivered, 3 * kS},
          {S::Begin, 3 * kS},
          {S::Delivered, 3 * kS}},
         -1,
         {}},
        {"--start at a part: live at its begin",
         atSecondPart,
         {},
         {{S::Begin, 1 * kS}, {S::End, 3 * kS}, {S::Delivered, 3 * kS}, {S::Begin, 3 * kS}},
         -1,
         {{3 * kS, true}}},
        {"--start at a time: the alarm goes live at it",
         atTwoSeconds,
         {},
         {{S::Begin, 1 * kS}, {S::Alarm, 2 * kS}, {S::End, 3 * kS}},
         -1,
         {{2 * kS, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::Transport transport(3);
        transport.setEnd(c.end);
        transport.beginRun(c.start ? &*c.start : nullptr);
        host::TransportFeed feed;
        feed.transport = &transport;
        std::vector<WentLive> live;
        feed.goLive = [&](const TransportEffect& e) {
            EXPECT_TRUE(e.goLive);
            live.push_back({e.liveNs, e.atPartBegin});
        };
        feed.beginRun();
        int endedAt = -1;
        for (size_t i = 0; i < c.steps.size() && endedAt < 0; ++i) {
            const Step& s = c.steps[i];
            platform::ShowEvent e;
            e.t = s.t;
            e.kind = s.kind == Step::Other ? platform::ShowEvent::Kind::Sync
                                           : platform::ShowEvent::Kind::Part;
            e.begin = s.kind == Step::Begin;
            e.name = "part";
            try {
                if (s.kind == Step::Alarm)
                    feed.alarm(s.t);
                else if (s.kind == Step::Delivered)
                    feed.eventDelivered();
                else
                    feed.event(e);
            } catch (const platform::ProgramExit& exit) {
                EXPECT_EQ(exit.status, 0);
                EXPECT_FALSE(exit.restart);
                endedAt = int(i);
            }
        }
        EXPECT_EQ(endedAt, c.endsAt);
        EXPECT_EQ(live.size(), c.live.size());
        for (size_t i = 0; i < std::min(live.size(), c.live.size()); ++i) {
            EXPECT_EQ(live[i].liveNs, c.live[i].liveNs) << i;
            EXPECT_EQ(live[i].atPartBegin, c.live[i].atPartBegin) << i;
        }
    }
}

// A part's end that is --end is held for the one delivery after it: a new run forgets it.
TEST_F(TransportFeedTest, ANewRunForgetsAnEndNotYetCarriedOut) {
    host::Transport transport(3);
    transport.setEnd({EndPoint::Kind::PartEnd, 0, 0});
    transport.beginRun(nullptr);
    host::TransportFeed feed;
    feed.transport = &transport;
    platform::ShowEvent e;
    e.begin = true;
    e.t = 1 * kS;
    feed.event(e);
    e.begin = false;
    e.t = 2 * kS;
    feed.event(e);
    feed.beginRun();
    EXPECT_NO_THROW(feed.eventDelivered());
}

}  // namespace
