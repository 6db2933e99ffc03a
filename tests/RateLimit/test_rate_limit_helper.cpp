// The monitor-log rate limiter: its strategy on the host framework, which items are checked,
// what a refused key reports, and that breaches reach the named delegates.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Hmx/HmxTime.h"
#include "MonitorLog/QoroMonitorLogItem.h"
#include "QoroTask/QoroTask.h"
#include "RateLimit/TelemetryRateLimitHelper.h"
#include "application_performance_v2/application_performance_v2_MetricsTracking.h"
#include "logging/logging.h"
#include "logging/memory_log.h"
#include "monitorlog_test_util.h"

using namespace ns_qoro_telemetry;

namespace {

class RecordingDelegate final : public RateLimitFramework::IRateLimitDelegate {
 public:
  void onRateLimitTriggered(uint32_t type, const std::string& key, const std::map<std::string, std::string>&) override {
    calls.push_back(std::to_string(type) + " " + key);
  }
  std::vector<std::string> calls;
};

class RateLimitHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logging::SetMinLogLevel(2);
    logging::ClearRecentLogLines();
    obk::ClearMemoryLog();
  }
  Hmx::ScopedManualClock clock_{1718000000000};
};

// The strategy the services add: type 4, 10 per 1000 ms, 500 keys.
TEST_F(RateLimitHelperTest, Strategy) {
  const RateLimitFramework::Strategy s = TelemetryRateLimitStrategy();
  EXPECT_EQ(s.type, 4);
  EXPECT_EQ(s.limit, 10);
  EXPECT_EQ(s.window_ms, 1000);
  EXPECT_EQ(s.max_keys, 500);
}

// Ten items of one key pass in a window; the eleventh is refused, logged with its key and
// written to the memory log; the next window lets it pass again.
TEST_F(RateLimitHelperTest, RefusedKeyIsReported) {
  TelemetryRateLimitHelper helper;
  monitorlog_test::ComposedItem c = monitorlog_test::MakeComposedItem();
  const std::string key = c.item->GetRateLimitKey().str();
  ASSERT_EQ(key, "vnd.qoro.ai_studio_v2.Interaction/join/click/share");
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(helper.RateLimitCheck(c.item.get())) << i;
  EXPECT_FALSE(logging::RecentLogContains("Rate limit check error"));

  EXPECT_FALSE(helper.RateLimitCheck(c.item.get()));
  EXPECT_TRUE(logging::RecentLogContains(
      "[TelemetryRateLimitHelper::RateLimitCheck]  Rate limit check error, key: " + key, 4));
  const std::vector<obk::MemoryLogEntry> mem = obk::MemoryLogSnapshot(1001);
  ASSERT_EQ(mem.size(), 1u);
  EXPECT_EQ(mem[0].level, 4);
  EXPECT_EQ(mem[0].text, " Rate limit check error, key: " + key);
  EXPECT_FALSE(mem[0].label.empty());

  Hmx::Clock::AdvanceMilliseconds(1000);
  EXPECT_TRUE(helper.RateLimitCheck(c.item.get()));
}

// Items without a key (no event record) and performance events are never checked, so they
// never count against the framework.
TEST_F(RateLimitHelperTest, UncheckedItems) {
  TelemetryRateLimitHelper helper;
  MonitorLogItem no_event;
  MonitorLogItem perf;
  auto* tracking = QoroSnowplow_Create_application_performance_v2_MetricsTracking();
  tracking->set_metrics_name("launch");
  perf.SetObject(kLogPropertyEventRecord, dynamic_cast<QoroSnowplow::ISnowplowObject*>(tracking));
  ASSERT_FALSE(perf.GetRateLimitKey().IsEmpty());
  for (int i = 0; i < 25; ++i) {
    EXPECT_TRUE(helper.RateLimitCheck(&no_event));
    EXPECT_TRUE(helper.RateLimitCheck(&perf));
  }
  EXPECT_TRUE(helper.RateLimitCheck(nullptr));
  EXPECT_EQ(helper.collector()->trackedKeyCount(), 0u);
}

// A breach reaches the delegates "popup_delegate" and "apm_delegate" once per window, from the
// main runner.
TEST_F(RateLimitHelperTest, BreachReachesNamedDelegates) {
  RateLimitFramework::RateLimitDelegateManager* mgr = RateLimitFramework::GetRateLimitDelegateMgr();
  ASSERT_NE(mgr, nullptr);
  RecordingDelegate popup, apm;
  mgr->addDelegate("popup_delegate", &popup);
  mgr->addDelegate("apm_delegate", &apm);
  {
    TelemetryRateLimitHelper helper;
    monitorlog_test::ComposedItem c = monitorlog_test::MakeComposedItem();
    for (int i = 0; i < 13; ++i) helper.RateLimitCheck(c.item.get());
    if (QoroTask::IQMTManager* tm = QoroTask::GetQMTManager()) tm->RunUntilIdle();
  }
  mgr->removeDelegate("popup_delegate");
  mgr->removeDelegate("apm_delegate");
  const std::vector<std::string> expected{"4 vnd.qoro.ai_studio_v2.Interaction/join/click/share"};
  EXPECT_EQ(popup.calls, expected);
  EXPECT_EQ(apm.calls, expected);
}

// The windows count real time: a date moved back or ahead after the tenth of twenty checks in
// 0.9 s neither restarts the window nor keeps it alive, so ten pass, as without a jump, and a
// second of real time after the first check a new window begins.
constexpr int64_t kDayMs = 24LL * 3600 * 1000;

struct DateJump {
  const char* what;
  int64_t wall_ms;  // how far the wall clock alone moves
};

TEST_F(RateLimitHelperTest, AWindowCountsRealTimeWhenTheDateMoves) {
  const DateJump jumps[] = {{"no jump", 0}, {"1 ms back", -1}, {"a day back", -kDayMs}, {"a day ahead", kDayMs}};
  for (const DateJump& jump : jumps) {
    SCOPED_TRACE(jump.what);
    TelemetryRateLimitHelper helper;
    int passed = 0;
    for (int i = 0; i < 20; ++i) {
      if (i == 10) Hmx::Clock::ShiftWallClock(Hmx::TimeDelta::FromMilliseconds(jump.wall_ms));
      if (helper.limiter().checkLimit(kTelemetryRateLimitStrategyType, "k")) ++passed;
      Hmx::Clock::AdvanceMilliseconds(45);
    }
    EXPECT_EQ(10, passed);
    Hmx::Clock::AdvanceMilliseconds(99);  // 999 ms after the first check: the same window
    EXPECT_FALSE(helper.limiter().checkLimit(kTelemetryRateLimitStrategyType, "k"));
    Hmx::Clock::AdvanceMilliseconds(1);
    EXPECT_TRUE(helper.limiter().checkLimit(kTelemetryRateLimitStrategyType, "k")) << "a new window";
  }
}

// A full map of 500 keys, then one key floods (11 checks in 0.1 s, each followed by a check of
// a new key), at once and again 23 hours later: the eleventh check of the flood is refused each
// time, whichever way the date moved after the 500 keys. A new key makes room by forgetting the
// window that truly started first (or the expired ones), never the flood's younger one.
TEST_F(RateLimitHelperTest, AFloodIsRefusedInAFullKeyMapWhenTheDateMoves) {
  const DateJump jumps[] = {{"no jump", 0},
                            {"a minute back", -60000},
                            {"a day back", -kDayMs},
                            {"a minute ahead", 60000},
                            {"a day ahead", kDayMs}};
  for (const DateJump& jump : jumps) {
    SCOPED_TRACE(jump.what);
    TelemetryRateLimitHelper helper;
    RateLimitFramework::CounterRateLimit& limiter = helper.limiter();
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(limiter.checkLimit(kTelemetryRateLimitStrategyType, "key" + std::to_string(i)));
    Hmx::Clock::ShiftWallClock(Hmx::TimeDelta::FromMilliseconds(jump.wall_ms));
    int fresh = 0;
    for (const int64_t later_ms : {int64_t{1}, int64_t{23} * 3600 * 1000}) {
      SCOPED_TRACE(later_ms);
      Hmx::Clock::AdvanceMilliseconds(later_ms);
      int refused = 0;
      for (int i = 0; i < 11; ++i) {
        if (!limiter.checkLimit(kTelemetryRateLimitStrategyType, "flood")) ++refused;
        EXPECT_TRUE(limiter.checkLimit(kTelemetryRateLimitStrategyType, "new" + std::to_string(fresh++)));
        Hmx::Clock::AdvanceMilliseconds(9);
      }
      EXPECT_EQ(1, refused);
      EXPECT_LE(helper.collector()->trackedKeyCount(), 500u);
    }
  }
}

}  // namespace
