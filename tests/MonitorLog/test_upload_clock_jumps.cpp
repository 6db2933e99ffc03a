// Uploads to a loopback collector when the date jumps: after a first upload (answered "ok" or
// 500) the wall clock alone is moved a day back or a day ahead, as when the user or the network
// time corrects it, while real time goes on as the test advances it. The next upload, or the
// retry, comes one interval of real time after the last, as without a jump: no stall for the
// day the clock went back, no burst for the day it went ahead, and no batch given up.

#include <gtest/gtest.h>

#include "MonitorLog/QoroMonitorLogService.h"
#include "upload_test_support.h"

namespace {

using namespace ns_qoro_telemetry;
using upload_test::Answer;

constexpr int64_t kDayMs = 24LL * 3600 * 1000;
const std::unordered_set<QoroSnowplow::ObjectID> kNoIds;

class UploadClockJumpTest : public upload_test::UploadFixture {
 protected:
  void SetUp() override {
    UploadFixture::SetUp();
    host_.endpoint = collector_.Endpoint();
  }
  void TearDown() override {
    service_.reset();
    UploadFixture::TearDown();
  }
  void Make() {
    service_ = std::make_unique<zMonitorLogService>();
    service_->Init(net_.get(), &host_, nullptr, nullptr, nullptr, 4);
  }
  void Add(const std::string& tag) {
    ASSERT_TRUE(service_->AddLogItem(upload_test::MakeTypicalItem(tag), 2, kNoIds));
  }
  // Heartbeats a second of real time apart, each request answered and settled at once, until
  // the collector has `count` requests; the seconds that took, or -1 after `limit` seconds.
  int64_t SecondsUntilRequests(size_t count, int64_t limit) {
    for (int64_t seconds = 1; seconds <= limit; ++seconds) {
      AdvanceSeconds(1);
      service_->HeartBeat(Now());
      if (service_->UploadData().JobsInFlight() == 0) continue;
      EXPECT_TRUE(PumpUntilAnswered());
      Hmx::Clock::AdvanceMilliseconds(500);
      service_->HeartBeat(Now());
      EXPECT_EQ(collector_.RequestCount(), count);
      return seconds;
    }
    return -1;
  }

  upload_test::LoopbackCollector collector_;
  upload_test::FakeHostDelegate host_;
  std::unique_ptr<zMonitorLogService> service_;
};

TEST_F(UploadClockJumpTest, TheNextUploadAndTheRetryComeOneIntervalOfRealTimeAfterTheLast) {
  struct Case {
    const char* what;
    Answer first_answer;  // how the first upload is answered
    int64_t wall_ms;      // how far the wall clock alone moves after it
  } cases[] = {
      {"next upload, no jump", Answer::kOk, 0},
      {"next upload, a day back", Answer::kOk, -kDayMs},
      {"next upload, a day ahead", Answer::kOk, kDayMs},
      {"retry, no jump", Answer::kStatus500, 0},
      {"retry, a day back", Answer::kStatus500, -kDayMs},
      {"retry, a day ahead", Answer::kStatus500, kDayMs},
  };
  // The mid priority's interval and retry in the built-in policy, and the check gate.
  constexpr int64_t kIntervalSeconds = 120;
  constexpr int64_t kGateSeconds = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make();
    const size_t before = collector_.RequestCount();
    collector_.SetAnswer(c.first_answer);
    Add(std::string("first-") + c.what);
    ASSERT_GT(SecondsUntilRequests(before + 1, 200), 0) << "the first upload";
    const bool failed = c.first_answer != Answer::kOk;
    ASSERT_EQ(service_->UploadData().Items().size(), failed ? 1u : 0u);

    collector_.SetAnswer(Answer::kOk);
    Hmx::Clock::ShiftWallClock(Hmx::TimeDelta::FromMilliseconds(c.wall_ms));
    Add(std::string("next-") + c.what);
    const int64_t waited = SecondsUntilRequests(before + 2, 200);
    // Measured from the settling of the first upload, half a second after its heartbeat.
    EXPECT_GE(waited, kIntervalSeconds - 1) << "not before one interval of real time";
    EXPECT_LE(waited, kIntervalSeconds + kGateSeconds) << "not later than one interval and the check gate";
    EXPECT_EQ(collector_.RequestCount(), before + 2) << "one request: no burst";
    EXPECT_EQ(service_->JobEngine().ConsecutiveFailures(), 0u);
    EXPECT_EQ(service_->UploadData().Items().size(), 0u) << "both items delivered, none given up";
    service_.reset();
  }
}

}  // namespace
