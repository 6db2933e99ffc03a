// Bursts of items from worker threads into a nearly full cache while the main runner adds items
// of its own and the metrics manager sends the module's own events: an item answered true is
// admitted (it is in the cache or went out in an upload), an item answered false is in neither,
// and the numbers agree.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MonitorLog/QoroMonitorLogService.h"
#include "QoroTelemetry/QoroTelemetry.h"
#include "qoro_telemetry/IApplicationMetricsService.h"
#include "sanitizer_scale.h"
#include "telemetry_service_test_support.h"

namespace {

using namespace ns_qoro_telemetry;
using service_test::MakeItem;

// ThreadSanitizer runs the same bursts, smaller.
constexpr int kScale = test_support::kThreadSanitizerScale;

// Every tracked item carries one token "qtk<source><number>z" in a string value: worker items and
// main-runner items as their event id, metrics events in an entity's field. The cached payloads
// and the uploaded bodies are scanned for the tokens.
std::string Token(char source, size_t number) { return "qtk" + std::string(1, source) + std::to_string(number) + "z"; }

void CollectTokens(const std::string& text, std::set<std::string>& out) {
  for (size_t at = text.find("qtk"); at != std::string::npos; at = text.find("qtk", at + 3)) {
    const size_t end = text.find('z', at + 4);
    if (end != std::string::npos) out.insert(text.substr(at, end - at + 1));
  }
}

// One tracked source of items (a worker thread, the main runner, the metrics manager): the
// answer each of its items got, by number.
struct Answers {
  char source;
  std::vector<char> accepted;
};

struct Case {
  const char* name;
  ZMonitorLogCategory category;
  int threads;
  int perThread;
  int prefill;       // items the main runner adds before the burst
  bool uploads;      // batches go out and succeed during the burst
  bool lateService;  // the category has no service until the main runner starts taking tasks
};

class AdmissionBurstTest : public service_test::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    // Tens of thousands of admission lines would only slow the bursts down.
    level_ = logging::GetMinLogLevel();
    logging::SetMinLogLevel(3);
  }
  void TearDown() override {
    service_.reset();
    logging::SetMinLogLevel(level_);
    ServiceFixture::TearDown();
  }

  zMonitorLogService* Service(ZMonitorLogCategory category) {
    return static_cast<zMonitorLogService*>(service_->GetMonitorLogService(category));
  }

  // An interaction event with its token as event id, added from the calling thread; its answer
  // is recorded in `answers` (the calling thread's own).
  bool AddTracked(ZMonitorLogCategory category, Answers& answers, const char* tag) {
    MonitorLogItem* item = MakeItem(tag);
    item->SetStringProperty(kLogPropertyEventId, Token(answers.source, answers.accepted.size()));
    const bool accepted = service_->AddLogItem(item, category, kLogPriorityMid, {});
    answers.accepted.push_back(accepted ? 1 : 0);
    return accepted;
  }

  // A metrics event of the module's own, its token in a database entity's name.
  void SendMetrics(ZMonitorLogCategory category, Answers& answers) {
    IApplicationMetricsService* metrics = service_->MetricsServiceInterface();
    QoroSnowplow::ISnowplowObject* entity =
        service_->createObject(QoroSnowplow::ObjectID_application_performance_DbEventEntity);
    entity->setPropertyValue("db_name", ZLogValue(Token(answers.source, answers.accepted.size())));
    MetricsTrackingParams_t params;
    params.metrics_name = 1;
    params.module_name = 1;
    params.service_name = 1;
    answers.accepted.push_back(metrics->TrackingMetricsEvents(params, {entity}, 0, category) ? 1 : 0);
  }

  std::unique_ptr<COBQoroTelemetry> service_;
  int level_ = 0;
};

TEST_F(AdmissionBurstTest, EveryAcceptedItemIsAdmittedAndNoRefusedOne) {
  const Case cases[] = {
      {"held uploads, cache prefilled to 2,400", 4, 3, 20000 / kScale, 2400, false, false},
      {"uploads drain and refill the cache", 4, 3, 40000 / kScale, 2000, true, false},
      {"category without collector rules", 7, 3, 20000 / kScale, 2450, false, false},
      {"service made during the burst", 101, 3, 20000 / kScale, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_ = std::make_unique<COBQoroTelemetry>();
    service_->Init(&host_, nullptr, &provider_, &net_);
    service_->NotifyAfterInit();
    net_.SetMode(c.uploads ? service_test::FakeNetwork::Mode::kAnswerOk : service_test::FakeNetwork::Mode::kHold);
    const size_t submittedBefore = net_.Submitted().size();

    Answers mainAnswers{'m', {}}, metricsAnswers{'k', {}};
    for (int i = 0; i < c.prefill; ++i) ASSERT_TRUE(AddTracked(c.category, mainAnswers, "main"));

    std::vector<Answers> workerAnswers;
    for (int t = 0; t < c.threads; ++t) workerAnswers.push_back(Answers{static_cast<char>('a' + t), {}});
    // With uploads the burst has two halves, whatever the threads' pace: the first fills the cache
    // before any beat, then the workers wait until a batch has gone out, and the second half
    // refills what the uploads drain.
    std::atomic<int> offered{0}, finished{0}, halfway{0};
    std::atomic<bool> batchOut{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < c.threads; ++t) {
      threads.emplace_back([&, t] {
        Answers& answers = workerAnswers[t];
        answers.accepted.reserve(c.perThread);
        for (int i = 0; i < c.perThread; ++i) {
          if (c.uploads && i == c.perThread / 2) {
            ++halfway;
            while (!batchOut.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          AddTracked(c.category, answers, "worker");
          ++offered;
        }
        ++finished;
      });
    }
    // Without a service the items queue up first; the first one taken makes the service.
    if (c.lateService) {
      while (offered.load() < c.threads * c.perThread / 4) std::this_thread::yield();
    }
    while (finished.load() < c.threads) {
      manager_->RunPending();
      AddTracked(c.category, mainAnswers, "main");
      SendMetrics(c.category, metricsAnswers);
      if (c.uploads && halfway.load() == c.threads) {
        Hmx::Clock::AdvanceMilliseconds(1000);
        service_->HeartBeat();
        if (net_.Submitted().size() > submittedBefore) batchOut = true;
      }
    }
    for (std::thread& thread : threads) thread.join();
    manager_->RunUntilIdle();

    std::set<std::string> arrived;
    const CQoroMonitorLogItems& cache = Service(c.category)->UploadData().Items();
    EXPECT_LE(cache.size(), zMonitorLogService::kMaxCachedItems);
    for (size_t i = 0; i < cache.size(); ++i) CollectTokens(cache.at(i)->GetPayloadJson().str(), arrived);
    const std::vector<service_test::SubmittedRequest> submitted = net_.Submitted();
    for (size_t i = submittedBefore; i < submitted.size(); ++i) CollectTokens(submitted[i].body, arrived);
    if (c.uploads) {
      EXPECT_GT(submitted.size(), submittedBefore) << "batches went out during the burst";
    }

    std::vector<const Answers*> sources{&mainAnswers, &metricsAnswers};
    for (const Answers& answers : workerAnswers) sources.push_back(&answers);
    size_t accepted = 0, refused = 0, lost = 0, refusedArrived = 0;
    for (const Answers* answers : sources) {
      for (size_t n = 0; n < answers->accepted.size(); ++n) {
        const bool in = arrived.count(Token(answers->source, n)) != 0;
        if (answers->accepted[n]) {
          ++accepted;
          if (!in) ++lost;
        } else {
          ++refused;
          if (in) ++refusedArrived;
        }
      }
    }
    EXPECT_EQ(lost, 0u) << "items answered true that never arrived, of " << accepted << " accepted";
    EXPECT_EQ(refusedArrived, 0u) << "items answered false that arrived";
    EXPECT_EQ(arrived.size(), accepted) << "tracked items that arrived";
    EXPECT_GT(refused, 0u) << "the burst reached the cache limits";
    EXPECT_GT(accepted, static_cast<size_t>(c.prefill));
    const MonitorLogBacklog& backlog = Service(c.category)->Backlog();
    EXPECT_EQ(backlog.QueuedItems(), 0u) << "nothing is left reserved once every task has run";
    EXPECT_EQ(backlog.QueuedBytes(), 0u);

    service_.reset();
    manager_->RunUntilIdle();
  }
}

}  // namespace
