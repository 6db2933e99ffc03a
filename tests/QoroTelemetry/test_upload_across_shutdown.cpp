// Each event once across the shut-down: what is cached, in a batch or in a send without a job at
// the shut-down notice reaches a loopback collector once in all, counting what the next start
// loads from the app-data store and sends. The run's main loop goes on after the notice (heartbeats
// past every interval) and answers come in after it, before the module is terminated or not at all.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "MonitorLog/QoroMonitorLogData.h"
#include "MonitorLog/QoroMonitorLogService.h"
#include "QoroTelemetry/QoroTelemetry.h"
#include "qoro_telemetry/IApplicationMetricsService.h"
#include "telemetry_service_test_support.h"
#include "upload_test_support.h"

namespace {

using namespace ns_qoro_telemetry;
using upload_test::Answer;

// The event names "join_<tag>" in a text, each as often as it occurs.
void CollectTags(const std::string& text, std::map<std::string, int>& tags) {
  static const std::regex name(R"(join_([A-Za-z0-9_]+)\\")");
  for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) ++tags[(*it)[1]];
}

// What is out at the notice besides the cache.
enum class Out { kNothing, kBatch, kSendsWithoutAJob };
// How what is out is answered after the notice.
enum class After { kOk, kFailure, kNoAnswer };

struct Case {
  const char* name;
  Out out;
  After answer;
  // Consecutive failed uploads before the batch that is out at the notice.
  int failures_before;
  // Heartbeats past every interval between the answer and the module's end; without them the
  // module ends right after the answer is delivered.
  bool beats;
  // The host persists the category again after the notice.
  bool persist_again;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class UploadAcrossShutDownTest : public upload_test::UploadFixture {
 protected:
  static constexpr ZMonitorLogCategory kCategory = 3;

  void SetUp() override {
    UploadFixture::SetUp();
    if (HasFatalFailure()) return;
    Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, dir_.File("data"));
    host_.endpoint = collector_.Endpoint();
  }
  void TearDown() override {
    service_.reset();
    UploadFixture::TearDown();
    Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, "");
  }

  void Start() {
    service_ = std::make_unique<COBQoroTelemetry>();
    service_->Init(&host_, nullptr, &provider_, net_.get());
  }
  zMonitorLogService& Service() {
    return *static_cast<zMonitorLogService*>(service_->GetMonitorLogService(kCategory));
  }
  // The host's idle handler, a few times: each call does one service's upload work.
  void Idle() {
    for (int i = 0; i < 4; ++i) service_->HeartBeat();
  }
  // The main loop over `seconds`: heartbeats, the answers to what they sent (unless the
  // collector holds them), the heartbeats that settle them.
  void RunMainLoop(int64_t seconds, bool held = false) {
    AdvanceSeconds(seconds);
    Idle();
    if (held) {
      manager_->RunUntilIdle();
    } else {
      ASSERT_TRUE(PumpUntilAnswered());
    }
    Hmx::Clock::AdvanceMilliseconds(600);
    Idle();
  }
  // The next start as the host makes it: loads the persisted items, sends them, clears them.
  // Returns the tags it loaded.
  std::map<std::string, int> NextStart(std::chrono::seconds limit = std::chrono::seconds(30)) {
    Start();
    std::vector<Hmx::CStringT<char>> payloads;
    std::vector<uint32_t> categories;
    std::map<std::string, int> loaded;
    if (service_->LoadPersistedLogItems(ns_qoro_telemetry::PersistedLogItemsKey(service_test::kTestUserId), payloads,
                                        categories) != 0) {
      for (size_t i = 0; i < payloads.size(); ++i) {
        CollectTags(payloads[i].str(), loaded);
        service_->SendLog(payloads[i], categories[i]);
      }
      service_->ClearPersistedLogItems(ns_qoro_telemetry::PersistedLogItemsKey(service_test::kTestUserId));
    }
    EXPECT_TRUE(PumpUntil([this] { return net_->PendingRequestCount() == 0; }, limit));
    manager_->RunUntilIdle();
    service_.reset();
    return loaded;
  }
  // The payload of a send without a job: one composed event.
  Hmx::CStringT<char> Payload(const std::string& tag) {
    std::unique_ptr<MonitorLogItem> item(service_test::MakeItem(tag));
    EXPECT_TRUE(service_->ComposeEntities(item.get()));
    return item->GetPayloadJson();
  }
  // The host's main loop in real time: tasks as they come and the idle handler, for `limit`
  // or until `done` holds.
  void MainLoop(std::chrono::milliseconds limit, const std::function<bool()>& done = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && !(done && done())) {
      manager_->RunOne(std::chrono::milliseconds(5));
      service_->HeartBeat();
    }
  }
  // The tags that did not arrive exactly once.
  static std::vector<std::string> NotOnce(const std::vector<std::string>& tags, const std::map<std::string, int>& arrived) {
    std::vector<std::string> wrong;
    for (const std::string& tag : tags) {
      const auto it = arrived.find(tag);
      if (it == arrived.end() || it->second != 1) wrong.push_back(tag);
    }
    return wrong;
  }
  // The tags of every body the collector answered "ok" (it stored them).
  std::map<std::string, int> Delivered() {
    std::map<std::string, int> tags;
    for (const upload_test::ReceivedRequest& r : collector_.Requests())
      if (r.answer == Answer::kOk) CollectTags(r.body, tags);
    return tags;
  }

  upload_test::LoopbackCollector collector_;
  upload_test::FakeHostDelegate host_;
  service_test::FakeBaseInfoProvider provider_;
  std::unique_ptr<COBQoroTelemetry> service_;
};

class EachEventOnceTest : public UploadAcrossShutDownTest, public ::testing::WithParamInterface<Case> {};

TEST_P(EachEventOnceTest, EachEventReachesTheCollectorOnceInAll) {
  const Case& c = GetParam();
  Start();
  std::vector<std::string> tags;
  if (c.out == Out::kSendsWithoutAJob) {
    // At most as many as the network module sends at once to one host, so that all are out.
    for (int i = 0; i < 3; ++i) tags.push_back("d" + std::to_string(i));
  } else {
    for (int i = 0; i < 10; ++i) tags.push_back("e" + std::to_string(i));
  }

  if (c.failures_before > 0) collector_.SetAnswer(Answer::kStatus500);
  if (c.out == Out::kSendsWithoutAJob) {
    collector_.SetAnswer(Answer::kHold);
    for (const std::string& tag : tags) {
      std::unique_ptr<MonitorLogItem> item(service_test::MakeItem(tag));
      ASSERT_TRUE(service_->ComposeEntities(item.get()));
      ASSERT_TRUE(Service().SendLog(item->GetPayloadJson(), kCategory));
    }
  } else {
    for (const std::string& tag : tags)
      ASSERT_TRUE(service_->AddLogItem(service_test::MakeItem(tag), kCategory, kLogPriorityMid, {}));
    for (int i = 0; i < c.failures_before; ++i) RunMainLoop(121);
    ASSERT_EQ(Service().JobEngine().ConsecutiveFailures(), static_cast<uint32_t>(c.failures_before));
    ASSERT_EQ(Service().UploadData().Items().size(), tags.size());
    if (c.out == Out::kBatch) {
      collector_.SetAnswer(Answer::kHold);
      AdvanceSeconds(121);
      Idle();
    }
  }
  const size_t out = c.out == Out::kNothing ? 0 : c.out == Out::kBatch ? 1 : tags.size();
  const size_t before = static_cast<size_t>(c.failures_before);
  ASSERT_TRUE(collector_.WaitForRequests(before + out));

  service_->NotifyBeforeTerm();
  if (c.answer != After::kNoAnswer && out != 0) {
    collector_.Release(c.answer == After::kOk ? Answer::kOk : Answer::kStatus500);
    ASSERT_TRUE(PumpUntilAnswered());
  }
  if (c.beats) {
    for (int i = 0; i < 4; ++i) RunMainLoop(130, /*held=*/c.answer == After::kNoAnswer && out != 0);
  }
  if (c.persist_again) service_->PersistCachedLogItems(kCategory);
  EXPECT_EQ(collector_.RequestCount(), before + out) << "nothing goes out after the notice";
  service_.reset();  // TermModule
  if (c.answer == After::kNoAnswer && out != 0) {
    // The answer comes after the module is gone.
    collector_.Release(Answer::kOk);
    ASSERT_TRUE(PumpUntilAnswered());
  }

  collector_.SetAnswer(Answer::kOk);
  const std::map<std::string, int> loaded = NextStart();
  const std::map<std::string, int> delivered = Delivered();
  for (const std::string& tag : tags) {
    SCOPED_TRACE(tag);
    const auto sent = delivered.find(tag);
    ASSERT_NE(sent, delivered.end()) << "never delivered";
    if (c.answer == After::kNoAnswer && out != 0) {
      EXPECT_GE(sent->second, 1);
      EXPECT_EQ(loaded.count(tag), 1u) << "an unanswered upload stays persisted";
    } else {
      EXPECT_EQ(sent->second, 1) << (loaded.count(tag) != 0 ? "loaded by the next start" : "sent in the run");
    }
  }
  MonitorLogItemDataList noUser;
  EXPECT_FALSE(ReadPersistedLogItems(kPersistedLogItemsNoUserKey, noUser) && !noUser.items.empty())
      << "the share stays under the user's key";
}

INSTANTIATE_TEST_SUITE_P(
    , EachEventOnceTest,
    ::testing::Values(
        Case{"CachedAtTheNotice", Out::kNothing, After::kOk, 0, true, false},
        Case{"BatchAnsweredOkAfterTheNotice", Out::kBatch, After::kOk, 0, true, false},
        Case{"BatchAnsweredOkJustBeforeTermModule", Out::kBatch, After::kOk, 0, false, false},
        Case{"BatchUnansweredAtTermModule", Out::kBatch, After::kNoAnswer, 0, true, false},
        Case{"BatchFailingAfterTheNotice", Out::kBatch, After::kFailure, 0, true, false},
        Case{"FourthFailureAfterTheNoticeThenPersistAgain", Out::kBatch, After::kFailure, 3, true, true},
        Case{"SendsAnsweredOkAfterTheNotice", Out::kSendsWithoutAJob, After::kOk, 0, true, false},
        Case{"SendsAnsweredOkJustBeforeTermModule", Out::kSendsWithoutAJob, After::kOk, 0, false, false},
        Case{"SendsFailingAfterTheNoticeThenPersistAgain", Out::kSendsWithoutAJob, After::kFailure, 0, true, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Sends without a job asked for after the notice do not go out in this run: their payloads are
// kept for the next start under the user's key (each send answers true), beside the persisted
// share, and the next start sends them once.
TEST_F(UploadAcrossShutDownTest, ASendAfterTheNoticeWaitsForTheNextStart) {
  Start();
  ASSERT_TRUE(service_->AddLogItem(service_test::MakeItem("cached"), kCategory, kLogPriorityMid, {}));
  service_->NotifyBeforeTerm();
  const std::vector<std::pair<std::string, ZMonitorLogCategory>> late = {{"late0", 3}, {"late1", 4}, {"late2", 3}};
  for (const auto& send : late) {
    IMonitorLogService* category = service_->GetMonitorLogService(send.second);
    ASSERT_NE(category, nullptr);
    EXPECT_TRUE(category->SendLog(Payload(send.first), send.second)) << "kept, not sent";
  }
  for (int i = 0; i < 2; ++i) RunMainLoop(130);
  service_.reset();
  EXPECT_EQ(collector_.RequestCount(), 0u);

  const std::map<std::string, int> loaded = NextStart();
  EXPECT_EQ(loaded, (std::map<std::string, int>{{"cached", 1}, {"late0", 1}, {"late1", 1}, {"late2", 1}}));
  EXPECT_EQ(Delivered(), loaded);
  // The next start cleared what it loaded: a third start finds nothing.
  EXPECT_TRUE(NextStart().empty());
}

// 2,000 sends without a job (a start resending what its previous run persisted, one request per
// event, two categories) are out at the notice and all answered "ok" right after it. The host
// runs its main loop until the answers are in and two seconds more, then ends the module: none of
// the delivered events may be left in the share for the next start to send again.
TEST_F(UploadAcrossShutDownTest, ABurstOfAnswersAfterTheNoticeLeavesTheShareWithinTheMainLoop) {
  Start();
  collector_.SetAnswer(Answer::kHold);
  std::vector<std::string> tags;
  for (int i = 0; i < 2000; ++i) {
    tags.push_back("s" + std::to_string(i));
    service_->SendLog(Payload(tags.back()), i % 2 == 0 ? 3 : 4);
  }
  ASSERT_TRUE(collector_.WaitForRequests(1));
  service_->NotifyBeforeTerm();
  collector_.Release(Answer::kOk);
  // The answers come as fast as the collector gives them; the main loop settles them as they come.
  MainLoop(std::chrono::seconds(300), [this] { return net_->PendingRequestCount() == 0; });
  MainLoop(std::chrono::seconds(2));
  ASSERT_EQ(net_->PendingRequestCount(), 0u) << "the collector answered every send";
  EXPECT_EQ(collector_.RequestCount(), tags.size());
  service_.reset();  // TermModule

  const std::map<std::string, int> loaded = NextStart();
  EXPECT_TRUE(loaded.empty()) << loaded.size() << " delivered events were loaded again";
  EXPECT_EQ(NotOnce(tags, Delivered()), std::vector<std::string>());
}

// The events a failed send gives back were admitted once, in this run or the last: the cache's
// bound does not refuse them. A start resends the 2,500 events its previous run persisted while
// its own 50 new events are cached; the collector fails every send, and the cache takes all of
// them back. The notice persists them all, and the third start delivers each once.
TEST_F(UploadAcrossShutDownTest, EventsTakenBackAfterAFailedSendPassTheCacheBound) {
  constexpr int kPersisted = 2500;
  std::vector<std::string> tags;
  Start();
  for (int i = 0; i < kPersisted; ++i) {
    tags.push_back("p" + std::to_string(i));
    ASSERT_TRUE(service_->AddLogItem(service_test::MakeItem(tags.back()), kCategory, kLogPriorityMid, {}));
  }
  ASSERT_EQ(Service().UploadData().Items().size(), static_cast<size_t>(kPersisted));
  service_->NotifyBeforeTerm();
  service_.reset();
  ASSERT_EQ(collector_.RequestCount(), 0u);

  // The second start: its own events first, then the previous run's, sent one by one and failed.
  Start();
  for (int i = 0; i < 50; ++i) {
    tags.push_back("n" + std::to_string(i));
    ASSERT_TRUE(service_->AddLogItem(service_test::MakeItem(tags.back()), kCategory, kLogPriorityMid, {}));
  }
  collector_.SetAnswer(Answer::kStatus500);
  std::vector<Hmx::CStringT<char>> payloads;
  std::vector<uint32_t> categories;
  const Hmx::CStringT<char> key = PersistedLogItemsKey(service_test::kTestUserId);
  ASSERT_NE(service_->LoadPersistedLogItems(key, payloads, categories), 0u);
  ASSERT_EQ(payloads.size(), static_cast<size_t>(kPersisted));
  for (size_t i = 0; i < payloads.size(); ++i) service_->SendLog(payloads[i], categories[i]);
  service_->ClearPersistedLogItems(key);
  ASSERT_TRUE(PumpUntil([this] { return net_->PendingRequestCount() == 0; }, std::chrono::seconds(300)));
  manager_->RunUntilIdle();
  EXPECT_EQ(Service().UploadData().Items().size(), tags.size()) << "every event is cached again";
  service_->NotifyBeforeTerm();
  service_.reset();

  collector_.SetAnswer(Answer::kOk);
  const std::map<std::string, int> loaded = NextStart(std::chrono::seconds(300));
  EXPECT_EQ(loaded.size(), tags.size());
  EXPECT_EQ(NotOnce(tags, Delivered()), std::vector<std::string>());
}

// A send asked for after the notice in a category whose service is made only then: the service
// is stopped from its start, so the payload waits in the persisted share for the next start,
// whatever the collector would have answered; without an app-data store the send is refused.
struct LateCase {
  const char* name;
  Answer answer;  // how the collector answers in the run (kHold: not before the module ends)
  bool store;     // an app-data store to persist into
};
void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class LateServiceTest : public UploadAcrossShutDownTest, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateServiceTest, ASendForANewCategoryAfterTheNoticeGoesOutOnceInAll) {
  const LateCase& c = GetParam();
  constexpr ZMonitorLogCategory kLate = 101;
  Start();
  const Hmx::CStringT<char> payload = Payload("late");
  service_->NotifyBeforeTerm();
  collector_.SetAnswer(c.answer);
  if (!c.store) Hmx::SetAppPropDataAvailableForTesting(false);
  IMonitorLogService* late = service_->GetMonitorLogService(kLate);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->SendLog(payload, kLate), c.store) << "true: it waits in the persisted share";
  MainLoop(std::chrono::milliseconds(300));
  for (int i = 0; i < 2; ++i) RunMainLoop(130, /*held=*/c.answer == Answer::kHold);
  Hmx::SetAppPropDataAvailableForTesting(true);
  EXPECT_EQ(collector_.RequestCount(), 0u) << "nothing goes out after the notice";
  service_.reset();  // TermModule
  collector_.Release(Answer::kOk);
  ASSERT_TRUE(PumpUntilAnswered());

  const std::map<std::string, int> loaded = NextStart();
  const std::map<std::string, int> delivered = Delivered();
  if (c.store) {
    EXPECT_EQ(loaded, (std::map<std::string, int>{{"late", 1}}));
    EXPECT_EQ(delivered, (std::map<std::string, int>{{"late", 1}}));
  } else {
    EXPECT_TRUE(loaded.empty());
    EXPECT_TRUE(delivered.empty()) << "a refused send is not sent later either";
  }
}

INSTANTIATE_TEST_SUITE_P(, LateServiceTest,
                         ::testing::Values(LateCase{"Answered500", Answer::kStatus500, true},
                                           LateCase{"StillOutAtTermModule", Answer::kHold, true},
                                           LateCase{"AnsweredOk", Answer::kOk, true},
                                           LateCase{"NoAppDataStore", Answer::kOk, false}),
                         [](const ::testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });

// Metric calls across the notice answer truthfully: a counter and a histogram end made on a
// worker just before the notice are queued (true, 0) and carried out before the notice stores
// the counters and drops the running histograms; a counter on the main runner after the notice
// has nothing to go out with. Whatever was answered true (0) reaches the collector once through
// the next start's login (the counters) and the persisted items (the histogram); what was refused
// never does.
TEST_F(UploadAcrossShutDownTest, MetricCallsAcrossTheNoticeAreCarriedOutOrRefused) {
  const auto metrics = [this] { return service_->MetricsServiceInterface(); };
  Start();
  service_->NotifyAfterInit();
  metrics()->NotifyWebLoginOK();  // the counters are kept for this user at the shut-down

  std::string histogram;
  HistogramTrackingParams_t params;
  params.value = 40;
  params.bounds = {10, 50, 100};
  ASSERT_TRUE(metrics()->TrackingHistogramBeginEvents(histogram, params, {}, kCategory));
  bool workerCounted = false;
  int workerEnded = 1;
  std::thread worker([&] {
    workerCounted = metrics()->TrackingCountsMetricsEvents(e_MetricsField_field_name_system_cpu_usage, 5, kCategory);
    EXPECT_EQ(metrics()->AddHistogramValue(histogram, 60), 0);
    workerEnded = metrics()->TrackingHistogramEndEvents(histogram);
  });
  worker.join();
  EXPECT_TRUE(workerCounted) << "queued";
  EXPECT_EQ(workerEnded, 0) << "queued";
  service_->NotifyBeforeTerm();
  const bool mainCounted =
      metrics()->TrackingCountsMetricsEvents(e_MetricsField_field_name_system_memory_usage, 7, kCategory);
  MainLoop(std::chrono::milliseconds(300));
  service_.reset();  // TermModule
  EXPECT_EQ(collector_.RequestCount(), 0u) << "nothing goes out after the notice";

  // Two more starts, each as the host makes it: the login sends the stored counters (through
  // the host's network module), the host sends the persisted items.
  ASSERT_TRUE(qNet::RegisterQNetModule());
  for (int start = 0; start < 2; ++start) {
    Start();
    service_->NotifyAfterInit();
    const size_t before = collector_.RequestCount();
    metrics()->NotifyWebLoginOK();
    if (start == 0) EXPECT_TRUE(collector_.WaitForRequests(before + 1)) << "the stored counters are sent";
    std::vector<Hmx::CStringT<char>> payloads;
    std::vector<uint32_t> categories;
    const Hmx::CStringT<char> key = PersistedLogItemsKey(service_test::kTestUserId);
    if (service_->LoadPersistedLogItems(key, payloads, categories) != 0) {
      for (size_t i = 0; i < payloads.size(); ++i) service_->SendLog(payloads[i], categories[i]);
      service_->ClearPersistedLogItems(key);
    }
    MainLoop(std::chrono::seconds(30), [this] {
      for (const upload_test::ReceivedRequest& r : collector_.Requests())
        if (r.answer == Answer::kHold) return false;
      return net_->PendingRequestCount() == 0;
    });
    MainLoop(std::chrono::milliseconds(300));
    service_->NotifyBeforeTerm();
    service_.reset();
  }
  qNet::UnregisterQNetModule();

  std::string bodies;
  for (const upload_test::ReceivedRequest& r : collector_.Requests())
    if (r.answer == Answer::kOk) bodies += r.body + "\n";
  const auto count = [&bodies](const std::string& pattern) {
    const std::regex re(pattern);
    return std::distance(std::sregex_iterator(bodies.begin(), bodies.end(), re), std::sregex_iterator());
  };
  EXPECT_EQ(count(R"(system_cpu_usage\\",\\"field_value\\":5\b)"), workerCounted ? 1 : 0) << bodies;
  EXPECT_EQ(count(R"(system_memory_usage\\",\\"field_value\\":7\b)"), mainCounted ? 1 : 0) << bodies;
  EXPECT_EQ(count(R"(MetricsHistogram/jsonschema)"), workerEnded == 0 ? 1 : 0) << bodies;
}

}  // namespace
