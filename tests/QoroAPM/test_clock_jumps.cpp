// The metrics heartbeat's intervals and a scenario's step costs when the date jumps: the wall
// clock alone is moved a day back or a day ahead (as when the user or the network time corrects
// it), while real time goes on as the test advances it. Every rule then behaves as without a
// jump: a histogram and the counters are sent two hours of real time after their last send, a
// scenario expires 600,001 ms of real time after its begin, and a step costs the real time it
// took.

#include <gtest/gtest.h>

#include "metrics_test_util.h"

using namespace metrics_test;
using ns_qoro_telemetry::HistogramTrackingParams_t;

namespace {

constexpr int64_t kDayMs = 24LL * 3600 * 1000;

struct Jump {
  const char* what;
  int64_t wall_ms;  // how far the wall clock alone moves
} const kJumps[] = {{"no jump", 0}, {"a day back", -kDayMs}, {"a day ahead", kDayMs}};

void JumpWallClock(int64_t ms) { Hmx::Clock::ShiftWallClock(Hmx::TimeDelta::FromMilliseconds(ms)); }

HistogramTrackingParams_t Histogram() {
  HistogramTrackingParams_t p;
  p.value = 7;
  p.bounds = {10};
  p.service_name = 12;         // client
  p.metrics_name = 6;          // web_request
  p.module_name = 3;           // jt_app
  p.histogram_evnet_type = 2;  // request_time_cost
  return p;
}

class ClockJumpTest : public MetricsFixture {
 protected:
  ns_qoro_telemetry::CMetricsScenarioService* OpenScenario() {
    return mgr->Scenarios().empty() ? nullptr : mgr->Scenarios()[0].get();
  }
  CapturingMonitorLogService& Service() {
    return *static_cast<CapturingMonitorLogService*>(telemetry.MakeMonitorlogService(101));
  }
  // A second after the start of the case the date jumps; what is due two hours after that start
  // is sent neither at the jump nor at two hours exactly, but a millisecond later.
  void ExpectSentTwoHoursOfRealTimeAfterTheStart(int64_t jump_ms) {
    Advance(1000);
    JumpWallClock(jump_ms);
    HeartBeat();
    EXPECT_TRUE(telemetry.items.empty()) << "not sent at the jump";
    Advance(7200000 - 1000);
    HeartBeat();
    EXPECT_TRUE(telemetry.items.empty()) << "two hours exactly are not yet due";
    Advance(1);
    HeartBeat();
    EXPECT_EQ(1u, telemetry.items.size()) << "sent two hours and a millisecond after the start";
  }
};

// A histogram begun, then the jump: it is sent two hours and a millisecond of real time after
// its begin, neither at once nor a day late.
TEST_F(ClockJumpTest, AHistogramIsSentTwoHoursOfRealTimeAfterItsLastSend) {
  for (const Jump& jump : kJumps) {
    SCOPED_TRACE(jump.what);
    telemetry.items.clear();
    std::string id;
    ASSERT_TRUE(mgr->TrackingHistogramBeginEvents(id, Histogram(), {}, 4));
    ExpectSentTwoHoursOfRealTimeAfterTheStart(jump.wall_ms);
    EXPECT_EQ(0, mgr->TrackingHistogramEndEvents(id));
  }
}

// The counters are sent two hours and a millisecond of real time after their last send.
TEST_F(ClockJumpTest, TheCountersAreSentTwoHoursOfRealTimeAfterTheirLastSend) {
  for (const Jump& jump : kJumps) {
    SCOPED_TRACE(jump.what);
    // A periodic send first, so that each case starts from a send of its own.
    Advance(7200001);
    HeartBeat();
    telemetry.items.clear();
    ASSERT_TRUE(mgr->TrackingCountsMetricsEvents(e_MetricsField_field_name_system_cpu_usage, 2, 4));
    ExpectSentTwoHoursOfRealTimeAfterTheStart(jump.wall_ms);
  }
}

// A scenario begun, then the jump: it stays open for 600,000 ms of real time from its begin and
// is reset at 600,001 ms, and a step added after the jump can still end it.
TEST_F(ClockJumpTest, AScenarioExpiresSixHundredSecondsOfRealTimeAfterItsBegin) {
  for (const Jump& jump : kJumps) {
    SCOPED_TRACE(jump.what);
    Hmx::CStringT<char> id;
    ASSERT_TRUE(mgr->StartMetricsScenario(id, Step(8, 2, 1)));
    Advance(1000);
    JumpWallClock(jump.wall_ms);
    HeartBeat();
    ASSERT_NE(nullptr, OpenScenario());
    EXPECT_EQ(3, OpenScenario()->BasicInfo().scenario_name) << "open after the jump";
    EXPECT_TRUE(mgr->AddStepInfoBySessionID(id, Step(9, 2, 3)));
    Advance(600000 - 1000);
    HeartBeat();
    EXPECT_EQ(3, OpenScenario()->BasicInfo().scenario_name) << "600,000 ms of real time: still open";
    Advance(1);
    HeartBeat();
    EXPECT_EQ(0, OpenScenario()->BasicInfo().scenario_name) << "reset at 600,001 ms";
    HeartBeat();
    EXPECT_TRUE(mgr->Scenarios().empty());
  }
}

// A sub-step and the scenario begun before the jump and ended a second of real time after it
// cost that second, whichever way the date moved.
TEST_F(ClockJumpTest, AStepCostsTheRealTimeBetweenItsBeginAndItsEnd) {
  for (const Jump& jump : kJumps) {
    SCOPED_TRACE(jump.what);
    telemetry.services.clear();
    Hmx::CStringT<char> id;
    ASSERT_TRUE(mgr->StartMetricsScenario(id, Step(8, 2, 1)));
    ASSERT_TRUE(mgr->AddStepInfoBySessionID(id, Step(9, 2, 3)));
    Advance(400);
    JumpWallClock(jump.wall_ms);
    Advance(600);
    ASSERT_TRUE(mgr->AddStepInfoBySessionID(id, Step(9, 3, 3)));
    Advance(250);
    ASSERT_TRUE(mgr->EndMetricsScenario(id, Step(8, 3, 2)));
    ASSERT_EQ(4u, Service().sent.size());
    const Json::Value sub_end = EventData(Service().sent[2].item.get());
    const Json::Value scenario_end = EventData(Service().sent[3].item.get());
    EXPECT_EQ(1000, sub_end["step_cost"].asInt64());
    EXPECT_EQ(1250, scenario_end["step_cost"].asInt64());
    // The step times stay the dates the clock read.
    EXPECT_EQ(EventData(Service().sent[1].item.get())["step_time"].asInt64() + jump.wall_ms + 1000,
              sub_end["step_time"].asInt64());
  }
}

}  // namespace
