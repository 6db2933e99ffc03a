#include <gtest/gtest.h>

#include "Hmx/HmxThread.h"
#include "Hmx/HmxTime.h"
#include "QoroTask/QoroTask.h"
#include "RateLimitFramework/RateLimitFramework.h"

namespace {

using RateLimitFramework::CounterRateLimit;
using RateLimitFramework::DataCollector;
using RateLimitFramework::Strategy;

struct Report {
  uint32_t type;
  std::string key;
  std::map<std::string, std::string> context;
  bool on_main;
};

class RecordingDelegate : public RateLimitFramework::IRateLimitDelegate {
 public:
  void onRateLimitTriggered(uint32_t type, const std::string& key,
                            const std::map<std::string, std::string>& context) override {
    reports.push_back({type, key, context, Hmx::HmxIsMainThread()});
  }
  std::vector<Report> reports;
};

class CountingHandler : public RateLimitFramework::IRateLimitHandler {
 public:
  void onRateLimitExceeded(const std::string&, const Strategy&, int64_t count) override { counts.push_back(count); }
  std::vector<int64_t> counts;
};

class RateLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QoroTask::ResetQMTManagerForTesting();
    collector_ = std::make_shared<DataCollector>();
    handler_ = std::make_shared<CountingHandler>();
    ASSERT_TRUE(limiter_.addStrategy(Strategy{4, 10, 1000, 500}, collector_, handler_));
    limiter_.addDelegate({"popup_delegate", "apm_delegate"});
    mgr_ = RateLimitFramework::GetRateLimitDelegateMgr();
    ASSERT_NE(mgr_, nullptr);
    ASSERT_TRUE(mgr_->addDelegate("apm_delegate", &apm_));
  }
  void TearDown() override {
    mgr_->removeDelegate("apm_delegate");
    mgr_->removeDelegate("popup_delegate");
    QoroTask::ResetQMTManagerForTesting();
  }
  void Pump() { GetQMTManager()->RunUntilIdle(); }

  Hmx::ScopedManualClock clock_{1'000'000};
  std::shared_ptr<DataCollector> collector_;
  std::shared_ptr<CountingHandler> handler_;
  CounterRateLimit limiter_;
  RateLimitFramework::RateLimitDelegateManager* mgr_ = nullptr;
  RecordingDelegate apm_;
};

TEST_F(RateLimitTest, TenChecksPerSecondPassPerKeyTheEleventhFails) {
  const std::string key = "vnd.qoro.meetings.MeetingInteract/join/click/share";
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(limiter_.checkLimit(4, key)) << i;
  EXPECT_FALSE(limiter_.checkLimit(4, key));
  EXPECT_TRUE(limiter_.checkLimit(4, "another/key"));  // keys are counted apart
  clock_.AdvanceMilliseconds(999);
  EXPECT_FALSE(limiter_.checkLimit(4, key));  // same window
  clock_.AdvanceMilliseconds(1);
  EXPECT_TRUE(limiter_.checkLimit(4, key));  // a new window
  EXPECT_EQ(collector_->getData(key, Strategy{4, 10, 1000, 500}), 1);
  // A type without a strategy, and an empty key, always pass.
  for (int i = 0; i < 50; ++i) {
    EXPECT_TRUE(limiter_.checkLimit(1, key));
    EXPECT_TRUE(limiter_.checkLimit(4, ""));
  }
}

TEST_F(RateLimitTest, BreachCallsNamedDelegatesOnMainRunnerOncePerWindow) {
  RecordingDelegate popup;
  ASSERT_TRUE(mgr_->addDelegate("popup_delegate", &popup));
  for (int i = 0; i < 15; ++i) limiter_.checkLimit(4, "k");
  EXPECT_EQ(handler_->counts, (std::vector<int64_t>{11, 12, 13, 14, 15}));  // the handler hears every breach
  EXPECT_TRUE(apm_.reports.empty());  // delegates are told from the main runner
  Pump();
  ASSERT_EQ(apm_.reports.size(), 1u);
  ASSERT_EQ(popup.reports.size(), 1u);
  EXPECT_EQ(apm_.reports[0].type, 4u);
  EXPECT_EQ(apm_.reports[0].key, "k");
  EXPECT_TRUE(apm_.reports[0].on_main);
  EXPECT_EQ(apm_.reports[0].context.at("count"), "11");
  EXPECT_EQ(apm_.reports[0].context.at("limit"), "10");
  EXPECT_EQ(apm_.reports[0].context.at("window_ms"), "1000");
  clock_.AdvanceMilliseconds(1000);
  for (int i = 0; i < 11; ++i) limiter_.checkLimit(4, "k");
  Pump();
  EXPECT_EQ(apm_.reports.size(), 2u);
  mgr_->removeDelegate("popup_delegate");
}

TEST_F(RateLimitTest, DelegateRemovedBeforeTheReportRunsIsNotCalled) {
  for (int i = 0; i < 11; ++i) limiter_.checkLimit(4, "k");
  EXPECT_TRUE(mgr_->removeDelegate("apm_delegate"));
  EXPECT_FALSE(mgr_->removeDelegate("apm_delegate"));
  Pump();
  EXPECT_TRUE(apm_.reports.empty());
}

TEST_F(RateLimitTest, ReportsOfADestroyedLimiterAreDropped) {
  auto limiter = std::make_unique<CounterRateLimit>();
  limiter->addStrategy(Strategy{4, 1, 1000, 10}, std::make_shared<DataCollector>(), nullptr);
  limiter->addDelegate({"apm_delegate"});
  limiter->checkLimit(4, "k");
  EXPECT_FALSE(limiter->checkLimit(4, "k"));
  limiter.reset();
  Pump();
  EXPECT_TRUE(apm_.reports.empty());
}

TEST_F(RateLimitTest, WithoutTaskManagerDelegatesAreCalledAtOnce) {
  QoroTask::SetQMTManagerAvailableForTesting(false);
  for (int i = 0; i < 11; ++i) limiter_.checkLimit(4, "k");
  QoroTask::SetQMTManagerAvailableForTesting(true);
  ASSERT_EQ(apm_.reports.size(), 1u);
}

TEST_F(RateLimitTest, CollectorTracksABoundedNumberOfKeys) {
  Strategy s{4, 10, 1000, 3};
  for (int i = 0; i < 5; ++i) {
    collector_->record("key" + std::to_string(i), s);
    clock_.AdvanceMilliseconds(1);
  }
  EXPECT_EQ(collector_->trackedKeyCount(), 3u);
  EXPECT_EQ(collector_->getData("key0", s), 0);  // the oldest were forgotten
  EXPECT_EQ(collector_->getData("key4", s), 1);
  collector_->reset("key4");
  EXPECT_EQ(collector_->getData("key4", s), 0);
  collector_->reset();
  EXPECT_EQ(collector_->trackedKeyCount(), 0u);
}

TEST_F(RateLimitTest, DelegateManagerRejectsEmptyEntries) {
  EXPECT_FALSE(mgr_->addDelegate("", &apm_));
  EXPECT_FALSE(mgr_->addDelegate("x", nullptr));
  EXPECT_FALSE(mgr_->notify("missing", 4, "k", {}));
  RateLimitFramework::SetRateLimitDelegateMgrAvailableForTesting(false);
  EXPECT_EQ(RateLimitFramework::GetRateLimitDelegateMgr(), nullptr);
  RateLimitFramework::SetRateLimitDelegateMgrAvailableForTesting(true);
}

}  // namespace
