// The job engine and the upload request against a real HTTP collector on 127.0.0.1: the exact
// request, the "https://" rule, response parsing and the consecutive-failure count.

#include <gtest/gtest.h>

#include "MonitorLog/QoroMonitorLogJobEngine.h"
#include "common/JsonCompat.h"
#include "MonitorLog/QoroMonitorLogOutputStream.h"
#include "MonitorLog/QoroMonitorLogUploadData.h"
#include "logging/memory_log.h"
#include "upload_test_support.h"

namespace {

using namespace ns_qoro_telemetry;
using upload_test::Answer;
using upload_test::FakeHostDelegate;
using upload_test::LoopbackCollector;

class RequestTest : public upload_test::UploadFixture {
 protected:
  void SetUp() override {
    UploadFixture::SetUp();
    host_.endpoint = collector_.Endpoint();
    engine_ = std::make_unique<zMonitorLogJobEngine>();
    engine_->Init(net_.get(), &host_, 4);
  }
  void TearDown() override {
    engine_.reset();
    UploadFixture::TearDown();
  }
  // A job carrying the payload of a batch of typical items.
  std::unique_ptr<QoroDataJob> BatchJob(int items) {
    auto job = std::make_unique<QoroDataJob>();
    auto stream = std::make_unique<QoroMonitorLogOutputStream>(4);
    std::vector<std::unique_ptr<MonitorLogItem>> owned;
    std::vector<IMonitorLogItem*> batch;
    for (int i = 0; i < items; ++i) {
      owned.emplace_back(upload_test::MakeTypicalItem(std::to_string(i)));
      batch.push_back(owned.back().get());
    }
    stream->Write(batch);
    job->stream = std::move(stream);
    return job;
  }
  // Sends the job and waits for its answer; the completed jobs afterwards.
  std::vector<QoroDataJob*> SendAndSettle(QoroDataJob* job) {
    EXPECT_TRUE(engine_->ProcessLogJob(job));
    EXPECT_EQ(engine_->ProcessingJobCount(), 1u);
    EXPECT_TRUE(PumpUntilAnswered());
    std::vector<QoroDataJob*> done;
    engine_->GetCompletedJobs(done);
    return done;
  }

  LoopbackCollector collector_;
  FakeHostDelegate host_;
  std::unique_ptr<zMonitorLogJobEngine> engine_;
};

// One POST to the tracker path with the source header and the batch payload as a JSON body that
// the public payload_data schema accepts.
TEST_F(RequestTest, SendsTheExactRequest) {
  auto job = BatchJob(3);
  const std::string payload = job->GetPayload().str();
  std::vector<QoroDataJob*> done = SendAndSettle(job.get());
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], job.get());
  EXPECT_EQ(job->success, 1u);
  EXPECT_EQ(engine_->ProcessingJobCount(), 0u);
  ASSERT_EQ(collector_.RequestCount(), 1u);
  const upload_test::ReceivedRequest r = collector_.Requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/com.snowplowanalytics.snowplow/tp2");
  EXPECT_EQ(r.Header("QM-SRC"), "Client_SnowPlow");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.body, payload);
  EXPECT_TRUE(job->GetPayload().IsEmpty()) << "the body was moved into the request, not copied";

  Json::Value body;
  ASSERT_TRUE(json::Parse(r.body, body));
  EXPECT_EQ(body["data"].size(), 3u);
  const std::string errors = upload_test::ValidatePayloadBody(r.body);
  if (errors == "SKIP") GTEST_SKIP() << "no Snowplow schema folder at " << QORO_IGLU_DIR;
  EXPECT_EQ(errors, "");
}

// The "https://" rule: only a scheme flag of 0 adds the prefix, and only when it is missing.
TEST_F(RequestTest, HttpsRule) {
  struct Case {
    const char* endpoint;
    uint32_t flag;
    const char* url;
  } cases[] = {
      {"collector.example", 0, "https://collector.example"},
      {"collector.example", 1, "collector.example"},
      {"https://collector.example", 0, "https://collector.example"},
      {"http://collector.example", 0, "https://http://collector.example"},
      {"http://collector.example", 1, "http://collector.example"},
  };
  for (const Case& c : cases) EXPECT_EQ(ApplyHttpsRule(c.endpoint, c.flag), c.url) << c.endpoint << " " << c.flag;

  // An http endpoint with flag 0 is prefixed all the same and no longer reaches the collector.
  host_.scheme_flag = 0;
  auto job = BatchJob(1);
  std::vector<QoroDataJob*> done = SendAndSettle(job.get());
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(job->success, 0u);
  EXPECT_EQ(collector_.RequestCount(), 0u);
}

// Only the body "ok" of a complete 2xx response is a success; every failure counts, a success
// resets the count.
TEST_F(RequestTest, ResponsesAndTheFailureCount) {
  struct Case {
    const char* name;
    Answer answer;
    bool refuse;
    bool success;
  } cases[] = {
      {"ok", Answer::kOk, false, true},
      {"OK", Answer::kUpperOk, false, false},
      {"ok + line feed", Answer::kOkWithLineFeed, false, false},
      {"empty body", Answer::kEmpty, false, false},
      {"status 500 with body ok", Answer::kStatus500, false, false},
      {"refused connection", Answer::kOk, true, false},
      {"ok again", Answer::kOk, false, true},
  };
  uint32_t expectedFailures = 0;
  for (const Case& c : cases) {
    collector_.SetAnswer(c.answer);
    host_.endpoint = c.refuse ? upload_test::RefusingEndpoint() : collector_.Endpoint();
    auto job = BatchJob(1);
    std::vector<QoroDataJob*> done = SendAndSettle(job.get());
    ASSERT_EQ(done.size(), 1u) << c.name;
    EXPECT_EQ(job->success, c.success ? 1u : 0u) << c.name;
    expectedFailures = c.success ? 0 : expectedFailures + 1;
    EXPECT_EQ(engine_->ConsecutiveFailures(), expectedFailures) << c.name;
  }
  EXPECT_TRUE(logging::RecentLogContains("operator() send request fail. returnCode:500", 4));
}

// A direct send has no job: its failure is logged and changes no count.
TEST_F(RequestTest, DirectSendChangesNoCount) {
  collector_.SetAnswer(Answer::kStatus500);
  EXPECT_TRUE(engine_->SendLog("{\"a\":1}", 4));
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(collector_.Requests().at(0).body, "{\"a\":1}");
  EXPECT_EQ(engine_->ConsecutiveFailures(), 0u);
  EXPECT_EQ(engine_->ProcessingJobCount(), 0u);
  std::vector<QoroDataJob*> done;
  engine_->GetCompletedJobs(done);
  EXPECT_TRUE(done.empty());
  EXPECT_TRUE(logging::RecentLogContains("send request fail. returnCode:500"));
}

// Nothing reaches the network without a payload, a collector endpoint or a host delegate.
TEST_F(RequestTest, RefusedBeforeSending) {
  QoroDataJob empty;
  EXPECT_FALSE(engine_->ProcessLogJob(&empty));
  EXPECT_TRUE(logging::RecentLogContains("ProcessWriteSnowplowJob Parameter or environment incorrect.", 4));

  obk::ClearMemoryLog();
  host_.endpoint.clear();
  EXPECT_FALSE(engine_->SendLog("{}", 4));
  EXPECT_TRUE(logging::RecentLogContains("[QoroMonitorLogJobEngine::SendLog]  has no collector endpoint.", 4));
  ASSERT_FALSE(obk::MemoryLogSnapshot(1001).empty());
  EXPECT_EQ(obk::MemoryLogSnapshot(1001).back().text, " has no collector endpoint.");

  zMonitorLogJobEngine bare;
  bare.Init(net_.get(), nullptr, 4);
  EXPECT_FALSE(bare.SendLog("{}", 4));
  EXPECT_TRUE(logging::RecentLogContains("SendLog qNet module has not init or processor is null!!!", 4));
  EXPECT_EQ(collector_.RequestCount(), 0u);
  EXPECT_EQ(engine_->ProcessingJobCount(), 0u);
}

// A response that arrives after its engine is gone is dropped: the job is never touched.
TEST_F(RequestTest, ResponseForAGoneEngineIsDropped) {
  collector_.SetAnswer(Answer::kHold);
  auto job = BatchJob(1);
  ASSERT_TRUE(engine_->ProcessLogJob(job.get()));
  ASSERT_TRUE(collector_.WaitForRequests(1));
  engine_.reset();
  job->success = 7;  // a marker the engine would overwrite
  collector_.Release();
  ASSERT_TRUE(PumpUntilAnswered());
  manager_->RunUntilIdle();
  EXPECT_EQ(job->success, 7u);
}

}  // namespace
