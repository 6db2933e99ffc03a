// What is kept for the next start, across processes: each start of the client is a process of
// its own (this test program started again) on one app-data store, talking to a loopback
// collector whose answers the test decides. The counters kept at shut-down are sent at a later
// login and stay kept until an "ok" answers them; a main process and another process of the
// client on the same store each keep what they persisted, whenever their notices come, and so does
// a run that was killed; what one process stores between another's load and clear stays, also in a
// list that the load found absent. In the end every event and every counter has reached the
// collector once.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Hmx/FilePath.h"
#include "Hmx/HmxMessageQueue.h"
#include "Hmx/HmxSysInfo.h"
#include "MonitorLog/QoroMonitorLogData.h"
#include "QoroTelemetry/QoroTelemetry.h"
#include "child_process.h"
#include "qoro_telemetry/IApplicationMetricsService.h"
#include "qoro_telemetry/IMonitorLogService.h"
#include "telemetry_service_test_support.h"
#include "upload_test_support.h"

namespace {

using test_support::Touch;
using test_support::WaitForFile;

using namespace ns_qoro_telemetry;
using upload_test::Answer;

constexpr char kChildVariable[] = "QORO_CLIENT_START";
constexpr int kMainProcess = 1;
constexpr int kOtherProcess = 2;
constexpr auto kMainCounter = e_MetricsField_field_name_system_cpu_usage;
constexpr auto kOtherCounter = e_MetricsField_field_name_system_memory_usage;

// The event names "join_<tag>" in a text, each as often as it occurs.
void CollectTags(const std::string& text, std::map<std::string, int>& tags) {
  static const std::regex name(R"(join_([A-Za-z0-9_]+)\\")");
  for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) ++tags[(*it)[1]];
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// One process of the client in a round.
struct Start {
  int process_type;
  // Items added to the process's own standard category (category 0: 3 in the main process, 4 in
  // any other), tagged <prefix><i>.
  int items;
  const char* prefix;
  // Items the process adds to category 3 besides (the other process has a service of category 3
  // too, holding a report of its own).
  int category3_items;
  // A counter counted once in the standard category (0: none).
  int counter;
  // The host's next start: load the persisted items, send them, clear them.
  bool load;
  // When it takes the shut-down notice, after the round's first notice.
  int notice_after_ms;
  // Instead of the notice, the host persists the standard category and the process is killed.
  bool killed = false;
  // With `load`: the host clears what it loaded only once the start at this place of the round
  // has taken its notice (and persisted), as when another process ends between the two calls.
  int clear_after = -1;
  // Sends the host asks for after the notice (kept for the next start in the list of late sends),
  // tagged <prefix>late<i>.
  int late = 0;
};

// Processes that run at the same time, against the collector answering as given.
struct Round {
  Answer answer;
  std::vector<Start> starts;
};

struct Case {
  const char* name;
  std::vector<Round> rounds;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The part of a child: the folder of the store, the collector, its number, then the start.
std::string ChildArgument(const std::string& state, const std::string& endpoint, int index, const Start& s) {
  std::ostringstream out;
  out << state << ' ' << endpoint << ' ' << index << ' ' << s.process_type << ' ' << s.items << ' ' << s.prefix
      << ' ' << s.category3_items << ' ' << s.counter << ' ' << (s.load ? 1 : 0) << ' ' << (s.killed ? 1 : 0) << ' ' << s.clear_after
      << ' ' << s.late;
  return out.str();
}



class UploadAcrossProcessesTest : public upload_test::UploadFixture, public ::testing::WithParamInterface<Case> {
 protected:
  void TearDown() override {
    UploadFixture::TearDown();
    Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, "");
    Hmx::ClearSysInfoOverrides();
  }

  // One start of the client in this (child) process: it logs in, loads what was persisted when
  // asked, adds its items and counts its counter, says it is ready, waits for its notice, takes
  // it, and ends once every answer is in.
  void RunStart(const std::string& argument) {
    std::istringstream in(argument);
    std::string state, endpoint, prefix;
    int index = 0, type = 0, items = 0, category3 = 0, counter = 0, load = 0, killed = 0, clear_after = -1, late = 0;
    in >> state >> endpoint >> index >> type >> items >> prefix >> category3 >> counter >> load >> killed >>
        clear_after >> late;
    ASSERT_FALSE(in.fail()) << argument;
    Hmx::SetProcessType(type);
    Hmx::SetAppPropDataPath(state + "/appdata.db");
    Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, state + "/data" + std::to_string(index));
    host_.endpoint = endpoint;

    // The process's network module, as the host publishes it: the advanced API (the counters'
    // sends) looks it up, and the services get it too.
    qNet::QNetConfig config;
    config.connect_timeout_ms = 30000;
    config.timeout_ms = 30000;
    ASSERT_TRUE(qNet::RegisterQNetModule(config));
    struct Unregister {
      ~Unregister() { qNet::UnregisterQNetModule(); }
    } unregister;
    Hmx::IHmxMessageQueueClient* module = Hmx::HmxMQ_GetService()->GetModule(qNet::kQNetModuleId);
    ASSERT_NE(module, nullptr);
    auto* net = static_cast<qNet::IQNetAPI*>(module->QueryInterface(qNet::kQNetClassId));
    ASSERT_NE(net, nullptr);
    auto answered = [this, net] { return PumpUntil([net] { return net->PendingRequestCount() == 0; }); };

    auto service = std::make_unique<COBQoroTelemetry>();
    service->Init(&host_, nullptr, &provider_, net);
    service->NotifyAfterInit();
    IApplicationMetricsService* metrics = service->MetricsServiceInterface();
    metrics->NotifyWebLoginOK();
    const std::string me = state + "/" + std::to_string(index);
    if (load != 0) {
      const Hmx::CStringT<char> key = PersistedLogItemsKey(service_test::kTestUserId);
      std::vector<Hmx::CStringT<char>> payloads;
      std::vector<uint32_t> categories;
      if (service->LoadPersistedLogItems(key, payloads, categories) != 0) {
        for (size_t i = 0; i < payloads.size(); ++i) service->SendLog(payloads[i], categories[i]);
        if (clear_after >= 0) {
          Touch(me + ".ready");
          ASSERT_TRUE(WaitForFile(state + "/" + std::to_string(index / 10 * 10 + clear_after) + ".noticed"));
        }
        service->ClearPersistedLogItems(key);
      }
    }
    ASSERT_TRUE(answered());
    manager_->RunUntilIdle();

    const ZMonitorLogCategory standard = type == kMainProcess ? 3 : 4;
    for (int i = 0; i < items; ++i) {
      ASSERT_TRUE(service->AddLogItem(service_test::MakeItem(prefix + std::to_string(i)), 0, kLogPriorityMid, {}));
    }
    for (int i = 0; i < category3; ++i) {
      ASSERT_TRUE(service->AddLogItem(service_test::MakeItem(prefix + "report" + std::to_string(i)), 3,
                                      kLogPriorityMid, {}));
    }
    if (counter != 0) {
      ASSERT_TRUE(metrics->TrackingCountsMetricsEvents(static_cast<e_MetricsField_field_name>(counter), 1, standard));
    }

    Touch(me + ".ready");
    ASSERT_TRUE(WaitForFile(me + ".notice"));
    if (killed != 0) {
      service->PersistCachedLogItems(0);
      kill(getpid(), SIGKILL);
    }
    service->NotifyBeforeTerm();
    for (int i = 0; i < late; ++i) {
      std::unique_ptr<MonitorLogItem> item(service_test::MakeItem(prefix + "late" + std::to_string(i)));
      ASSERT_TRUE(service->ComposeEntities(item.get()));
      ASSERT_TRUE(service->GetMonitorLogService(standard)->SendLog(item->GetPayloadJson(), standard));
    }
    Touch(me + ".noticed");
    ASSERT_TRUE(answered());
    manager_->RunUntilIdle();
    service.reset();  // TermModule
  }

  // Runs a round's starts as processes of their own on the store of this test's folder (each
  // numbered round * 10 + its place): once all are ready, each gets its notice at its time after
  // the first; they all end well.
  void RunRound(int number, const Round& round) {
    collector_.SetAnswer(round.answer);
    // Every round's processes use the store in this test's folder.
    const std::string store = dir_.path();
    std::vector<pid_t> children;
    for (size_t i = 0; i < round.starts.size(); ++i) {
      const pid_t pid =
          test_support::SpawnThisTest(kChildVariable, ChildArgument(store, collector_.Endpoint(),
                                                                    number * 10 + static_cast<int>(i), round.starts[i]));
      ASSERT_GT(pid, 0);
      children.push_back(pid);
    }
    for (size_t i = 0; i < round.starts.size(); ++i) {
      EXPECT_TRUE(WaitForFile(store + "/" + std::to_string(number * 10 + static_cast<int>(i)) + ".ready"))
          << "start " << i << " of round " << number << " is not ready";
    }
    const auto first = std::chrono::steady_clock::now();
    std::vector<size_t> order(round.starts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&round](size_t a, size_t b) {
      return round.starts[a].notice_after_ms < round.starts[b].notice_after_ms;
    });
    for (size_t i : order) {
      std::this_thread::sleep_until(first + std::chrono::milliseconds(round.starts[i].notice_after_ms));
      Touch(store + "/" + std::to_string(number * 10 + static_cast<int>(i)) + ".notice");
    }
    for (size_t i = 0; i < children.size(); ++i) {
      EXPECT_EQ(test_support::WaitForChild(children[i]), round.starts[i].killed ? 128 + SIGKILL : 0)
          << "start " << i << " of round " << number << " failed (its output is above)";
    }
  }

  upload_test::LoopbackCollector collector_;
  upload_test::FakeHostDelegate host_;
  service_test::FakeBaseInfoProvider provider_;
};

TEST_P(UploadAcrossProcessesTest, EveryEventAndCounterReachesTheCollectorOnce) {
  if (const char* argument = std::getenv(kChildVariable)) return RunStart(argument);
  const Case& c = GetParam();

  std::map<std::string, int> expected;
  std::vector<int> counters;
  for (size_t r = 0; r < c.rounds.size(); ++r) {
    for (const Start& s : c.rounds[r].starts) {
      for (int i = 0; i < s.items; ++i) expected[s.prefix + std::to_string(i)] = 1;
      for (int i = 0; i < s.category3_items; ++i) expected[std::string(s.prefix) + "report" + std::to_string(i)] = 1;
      for (int i = 0; i < s.late; ++i) expected[std::string(s.prefix) + "late" + std::to_string(i)] = 1;
      if (s.counter != 0) counters.push_back(s.counter);
    }
    RunRound(static_cast<int>(r + 1), c.rounds[r]);
    if (HasFailure()) return;
  }
  // The next start of the main process, and one more: whatever is still kept goes now, once.
  for (int extra = 0; extra < 2; ++extra) {
    RunRound(static_cast<int>(c.rounds.size()) + 1 + extra,
             Round{Answer::kOk, {Start{kMainProcess, 0, "none", 0, 0, true, 0}}});
  }

  std::map<std::string, int> delivered;
  std::map<int, size_t> counted;
  for (const upload_test::ReceivedRequest& r : collector_.Requests()) {
    if (r.answer != Answer::kOk) continue;
    CollectTags(r.body, delivered);
    for (int counter : counters) {
      const char* field = counter == kMainCounter ? "system_cpu_usage" : "system_memory_usage";
      counted[counter] += Occurrences(r.body, field);
    }
  }
  EXPECT_EQ(delivered, expected) << "every event once";
  for (int counter : counters) EXPECT_EQ(counted[counter], 1u) << "counter " << counter << " once";
}

const Start kMainCounting{kMainProcess, 0, "m", 0, kMainCounter, false, 0};
const Start kMainLogin{kMainProcess, 0, "m", 0, 0, true, 0};

Start MainWithItems() { return Start{kMainProcess, 20, "m", 0, kMainCounter, false, 0}; }
Start OtherWithItems(int notice_after_ms, int late = 0) {
  return Start{kOtherProcess, 20, "o", 1, kOtherCounter, false, notice_after_ms, false, -1, late};
}
// The next start of the main process, which clears what it loaded only once the round's second
// start has taken its notice.
const Start kMainLoadingClearingAfterTheOther{kMainProcess, 0, "x", 0, 0, true, 0, false, 1};

INSTANTIATE_TEST_SUITE_P(
    , UploadAcrossProcessesTest,
    ::testing::Values(
        Case{"CountersAnswered500AtTheNextLoginThenOk",
             {Round{Answer::kOk, {kMainCounting}}, Round{Answer::kStatus500, {kMainLogin}},
              Round{Answer::kOk, {kMainLogin}}}},
        Case{"TwoProcessesNoticesApart", {Round{Answer::kOk, {MainWithItems(), OtherWithItems(300)}}}},
        Case{"TwoProcessesNoticesAtOnce", {Round{Answer::kOk, {MainWithItems(), OtherWithItems(0)}}}},
        // What a killed run persisted stays through the next run's persists and goes once.
        Case{"ARunKilledAfterAPersistThenTheNextRun",
             {Round{Answer::kOk, {Start{kMainProcess, 20, "k", 0, 0, false, 0, true}}},
              Round{Answer::kOk, {MainWithItems()}}}},
        // The next start clears what it loaded after another process persisted under the key:
        // that process's items stay.
        Case{"AnotherProcessPersistsBetweenTheLoadAndTheClear",
             {Round{Answer::kOk, {MainWithItems()}},
              Round{Answer::kOk, {kMainLoadingClearingAfterTheOther, OtherWithItems(0)}}}},
        // The load finds only the share; the other process's late sends start the list of late
        // sends before the clear, which keeps them.
        Case{"ALateListAbsentAtTheLoadKeepsTheOtherProcesssLateSends",
             {Round{Answer::kOk, {MainWithItems()}},
              Round{Answer::kOk, {kMainLoadingClearingAfterTheOther, OtherWithItems(0, /*late=*/10)}}}},
        // The load finds only late sends (the run before had nothing cached at its notice); the
        // other process's persist starts the share's list before the clear, which keeps it.
        Case{"AShareAbsentAtTheLoadKeepsTheOtherProcesssShare",
             {Round{Answer::kOk, {Start{kMainProcess, 0, "l", 0, 0, false, 0, false, -1, /*late=*/5}}},
              Round{Answer::kOk, {kMainLoadingClearingAfterTheOther, OtherWithItems(0)}}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
