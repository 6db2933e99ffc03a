// The telemetry service: services per category, items from other threads, the lifecycle
// notices, the heartbeat and shut-down flush, and persisted items read back on the next start.

#include <gtest/gtest.h>
#include <json/writer.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Hmx/HmxPolicy.h"
#include "MonitorLog/QoroMonitorLogService.h"
#include "QoroAPM/CApplicationMetricsServiceMgr.h"
#include "QoroTelemetry/QoroTelemetry.h"
#include "child_process.h"
#include "common/QoroPolicyAppData.h"
#include "hostile_json.h"
#include "telemetry_service_fixture.h"

namespace {

using namespace ns_qoro_telemetry;
using service_test::CountingItem;
using service_test::CountLogLines;
using service_test::MakeItem;

using TelemetryServiceTest = service_test::TelemetryServiceFixture;

// Before Init no service is made; items handed over are released, forwarding does nothing.
TEST_F(TelemetryServiceTest, BeforeInitRefusesAndReleasesItems) {
  EXPECT_EQ(service_->GetMonitorLogService(3), nullptr);
  EXPECT_TRUE(logging::RecentLogContains("MakeMonitorlogService Telemetry not init!!!", 3));
  EXPECT_FALSE(service_->AddLogItem(MakeItem("a"), 3, kLogPriorityMid, {}));
  EXPECT_EQ(CountingItem::destroyed, 1);
  EXPECT_TRUE(logging::RecentLogContains("AddLogItem log service is NULL", 4));
  service_->SendLog("{}", 3);
  service_->SendCachedLogItems(3);
  service_->PersistCachedLogItems(3);
  EXPECT_EQ(service_->MonitorLogServiceCount(), 0u);
  EXPECT_TRUE(net_.Submitted().empty());
}

// Init makes the services of categories 3 and 4; 0 is the process's own standard category; a
// further category is made once, on first use.
TEST_F(TelemetryServiceTest, ServicesPerCategory) {
  InitService();
  ASSERT_EQ(service_->MonitorLogServiceCount(), 2u);
  struct Case {
    int processType;
    ZMonitorLogCategory expected;
  } cases[] = {{1, 3}, {2, 4}, {0, 4}};
  for (const Case& c : cases) {
    Hmx::SetProcessType(c.processType);
    ASSERT_NE(Service(0), nullptr);
    EXPECT_EQ(Service(0)->Category(), c.expected) << "process type " << c.processType;
  }
  Hmx::ClearSysInfoOverrides();
  IMonitorLogService* first = service_->GetMonitorLogService(101);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(service_->GetMonitorLogService(101), first);
  EXPECT_EQ(service_->MonitorLogServiceCount(), 3u);
  EXPECT_EQ(Service(101)->Category(), 101u);
}

// Delegates are kept once per source name and removed by any object with that name.
TEST_F(TelemetryServiceTest, DelegatesBySourceName) {
  struct Delegate final : IQoroTelemetryBizDelegate {
    explicit Delegate(std::string s) : source(std::move(s)) {}
    bool ComposeEntities(IMonitorLogItem*) override { return true; }
    bool ComposeEntities(IMonitorLogItem*, const std::unordered_set<QoroSnowplow::ObjectID>&) override { return true; }
    const std::string& GetDelegateSource() override { return source; }
    std::string source;
  };
  Delegate a("chat_v2"), b("chat_v2"), c("aco_v2");
  service_->RegisterDelegate(&a);
  service_->RegisterDelegate(&b);
  service_->RegisterDelegate(&c);
  service_->RegisterDelegate(nullptr);
  ASSERT_EQ(service_->Composer().Delegates().size(), 2u);
  EXPECT_EQ(service_->Composer().Delegates()[0], &a);
  service_->UnRegisterDelegate(&b);
  ASSERT_EQ(service_->Composer().Delegates().size(), 1u);
  EXPECT_EQ(service_->Composer().Delegates()[0], &c);
}

// Items handed over on worker threads are accepted at once and reach their category's service on
// the main runner.
TEST_F(TelemetryServiceTest, AddLogItemFromWorkerThreads) {
  InitService();
  constexpr int kThreads = 4, kPerThread = 25;
  std::atomic<int> accepted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const ZMonitorLogCategory category = (t + i) % 2 == 0 ? 3 : 4;
        if (service_->AddLogItem(MakeItem(std::to_string(t) + "_" + std::to_string(i)), category, kLogPriorityMid, {}))
          ++accepted;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(accepted, kThreads * kPerThread);
  EXPECT_EQ(Cached(3) + Cached(4), 0u);
  manager_->RunUntilIdle();
  EXPECT_EQ(Cached(3), static_cast<size_t>(kThreads * kPerThread / 2));
  EXPECT_EQ(Cached(4), static_cast<size_t>(kThreads * kPerThread / 2));
  EXPECT_EQ(CountingItem::destroyed, 0);
}

// A burst from worker threads through the telemetry service is bounded per category by the cache
// limits, also for a category whose service is made only when its first item reaches the main
// runner; every item is either cached or released.
TEST_F(TelemetryServiceTest, WorkerBurstIsBoundedPerCategory) {
  InitService();
  constexpr int kThreads = 8, kPerThread = 400;
  std::atomic<int> accepted3{0}, accepted101{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string tag = std::to_string(t) + "_" + std::to_string(i);
        if (service_->AddLogItem(MakeItem("a" + tag), 3, kLogPriorityMid, {})) ++accepted3;
        if (service_->AddLogItem(MakeItem("b" + tag), 101, kLogPriorityMid, {})) ++accepted101;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(accepted3.load(), 2500);
  EXPECT_EQ(accepted101.load(), 2500);
  EXPECT_EQ(CountingItem::destroyed, 2 * (kThreads * kPerThread - 2500));
  manager_->RunUntilIdle();
  EXPECT_EQ(Cached(3), 2500u);
  EXPECT_LE(Cached(101), 2500u);
  EXPECT_EQ(Cached(3) + Cached(101) + CountingItem::destroyed, 2u * kThreads * kPerThread);
  EXPECT_EQ(Service(3)->Backlog().QueuedItems(), 0u);
}

// The tasks that carry a worker's item are named after their posting source, spelled from the
// repository root ("src/QoroTelemetry/QoroTelemetry.cpp"), and its line.
TEST_F(TelemetryServiceTest, WorkerItemTaskIsNamedAfterTheRepositoryPath) {
  InitService();
  std::thread([&] { EXPECT_TRUE(service_->AddLogItem(MakeItem("named"), 3, kLogPriorityMid, {})); }).join();
  manager_->RunUntilIdle();
  EXPECT_TRUE(std::regex_match(provider_.last_task_name, std::regex("src/[A-Za-z]+/[A-Za-z]+\\.cpp:[0-9]+")))
      << provider_.last_task_name;
}

// A worker's item for a category that has no service (the service was never initialised) is
// refused and released at once; one still queued when the service goes away is released too.
TEST_F(TelemetryServiceTest, ReportedItemsWithoutServiceAreReleased) {
  std::thread([&] { EXPECT_FALSE(service_->AddLogItem(MakeItem("x"), 3, kLogPriorityMid, {})); }).join();
  EXPECT_EQ(CountingItem::destroyed, 1);
  EXPECT_TRUE(logging::RecentLogContains("AddLogItem log service is NULL", 4));
  EXPECT_EQ(manager_->RunUntilIdle(), 0u);

  InitService();
  std::thread([&] {
    for (int i = 0; i < 5; ++i) service_->AddLogItem(MakeItem("q" + std::to_string(i)), 3, kLogPriorityMid, {});
  }).join();
  EXPECT_EQ(manager_->PendingCount(QoroTask::kMainThreadRunner), 5u);
  service_.reset();
  EXPECT_EQ(CountingItem::destroyed, 6);
  EXPECT_EQ(manager_->RunUntilIdle(), 0u);
}

// A worker's item that cannot be posted (no task manager) is released at once and the call says
// it was not taken.
TEST_F(TelemetryServiceTest, WorkerItemThatCannotBePostedIsRefused) {
  InitService();
  QoroTask::SetQMTManagerAvailableForTesting(false);
  bool accepted = true;
  std::thread([&] { accepted = service_->AddLogItem(MakeItem("lost"), 3, kLogPriorityMid, {}); }).join();
  QoroTask::SetQMTManagerAvailableForTesting(true);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(CountingItem::destroyed, 1);
  EXPECT_EQ(manager_->RunUntilIdle(), 0u);
  EXPECT_EQ(Cached(3), 0u);
}

// After-init observes policies 87 and 97, opens the event store when 97 is on, starts the
// metrics; a change of 97 runs the store's set-up again; before-term undoes all of it.
TEST_F(TelemetryServiceTest, LifecycleNotices) {
  zpref::SetPolicyBool(kPolicyEnableDiagDataViewer, true);
  zpref::MarkPoliciesReady();
  InitService();
  service_->NotifyAfterInit();
  EXPECT_TRUE(service_->IsObservingPolicies());
  EXPECT_TRUE(logging::RecentLogContains("InitPolicy Registered as observer for Monitorlog sampling."));
  EXPECT_TRUE(logging::RecentLogContains("InitPolicy Registered as observer for Monitorlog EnableDiagDataViewer."));
  EXPECT_TRUE(service_->MetricsManager().IsInitialized());
  WaitForIo();
  EXPECT_TRUE(service_->EventStore().IsEnabled());
  EXPECT_TRUE(service_->EventStore().IsInitialized());

  zpref::SetPolicyBool(kPolicyEnableDiagDataViewer, false);
  manager_->RunUntilIdle();
  WaitForIo();
  EXPECT_FALSE(service_->EventStore().IsEnabled());
  EXPECT_EQ(CountLogLines("InitEventDataMgr"), 2u);

  service_->NotifyBeforeTerm();
  EXPECT_FALSE(service_->IsObservingPolicies());
  EXPECT_FALSE(service_->MetricsManager().IsInitialized());
  EXPECT_EQ(TelemetryBaseInfoHelper::GetInstance().GetProvider(), nullptr);
  zpref::SetPolicyBool(kPolicyEnableDiagDataViewer, true);
  manager_->RunUntilIdle();
  EXPECT_EQ(CountLogLines("InitEventDataMgr"), 2u);
}

// Without a policy provider nothing is observed and the rest of the start still runs.
TEST_F(TelemetryServiceTest, AfterInitWithoutPolicyProvider) {
  zpref::SetPolicyProviderAvailableForTesting(false);
  InitService();
  service_->NotifyAfterInit();
  EXPECT_FALSE(service_->IsObservingPolicies());
  EXPECT_TRUE(service_->MetricsManager().IsInitialized());
  service_->NotifyBeforeTerm();
  zpref::SetPolicyProviderAvailableForTesting(true);
}

// The heartbeat uploads a due batch, the answer is settled by a later heartbeat, and the flush
// at shut-down then has nothing left to persist.
TEST_F(TelemetryServiceTest, HeartBeatUploadsAndSettles) {
  InitService();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(service_->AddLogItem(MakeItem(std::to_string(i)), 3, kLogPriorityMid, {}));
  service_->HeartBeat();
  EXPECT_TRUE(net_.Submitted().empty()) << "not due before the mid interval";

  Hmx::Clock::Advance(Hmx::TimeDelta::FromSeconds(121));
  service_->OnIdle();
  ASSERT_EQ(net_.Submitted().size(), 1u);
  EXPECT_EQ(net_.Submitted()[0].url, "http://127.0.0.1:9/com.snowplowanalytics.snowplow/tp2");
  EXPECT_NE(net_.Submitted()[0].body.find("join_2"), std::string::npos);
  manager_->RunUntilIdle();
  Hmx::Clock::Advance(Hmx::TimeDelta::FromMilliseconds(600));
  service_->HeartBeat();
  EXPECT_EQ(Cached(3), 0u);

  service_->NotifyBeforeTerm();
  std::vector<Hmx::CStringT<char>> payloads;
  std::vector<uint32_t> categories;
  EXPECT_EQ(service_->LoadPersistedLogItems(UserKey(), payloads, categories), 0u);
}

// One service's upload work per beat: when two categories are due together, the first beat
// cuts one batch and the next beat the other's.
TEST_F(TelemetryServiceTest, TwoDueServicesTakeTurnsAtTheBeats) {
  InitService();
  ASSERT_TRUE(service_->AddLogItem(MakeItem("three"), 3, kLogPriorityMid, {}));
  ASSERT_TRUE(service_->AddLogItem(MakeItem("four"), 4, kLogPriorityMid, {}));
  Hmx::Clock::Advance(Hmx::TimeDelta::FromSeconds(121));
  service_->OnIdle();
  ASSERT_EQ(net_.Submitted().size(), 1u);
  service_->OnIdle();
  ASSERT_EQ(net_.Submitted().size(), 2u) << "the other service's turn";
  const std::string first = net_.Submitted()[0].body;
  const std::string second = net_.Submitted()[1].body;
  EXPECT_NE(first.find("join_three"), std::string::npos);
  EXPECT_NE(second.find("join_four"), std::string::npos);
  service_->NotifyBeforeTerm();
}

// Items not uploaded by shut-down are persisted (before-term without after-init still flushes),
// read back by the next start, sent as they are, and cleared.
TEST_F(TelemetryServiceTest, PersistedItemsLoadedOnNextStart) {
  InitService();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(service_->AddLogItem(MakeItem(std::to_string(i)), 3, kLogPriorityMid, {}));
  ASSERT_TRUE(service_->AddLogItem(MakeItem("four"), 4, kLogPriorityMid, {}));
  service_->NotifyBeforeTerm();
  EXPECT_FALSE(service_->MetricsManager().IsInitialized());
  service_.reset();

  service_ = std::make_unique<COBQoroTelemetry>();
  InitService();
  std::vector<Hmx::CStringT<char>> payloads{"stale"};
  std::vector<uint32_t> categories{99};
  ASSERT_EQ(service_->LoadPersistedLogItems(UserKey(), payloads, categories), 1u);
  ASSERT_EQ(payloads.size(), 4u);
  EXPECT_EQ(categories, (std::vector<uint32_t>{3, 3, 3, 4}));
  for (size_t i = 0; i < payloads.size(); ++i) service_->SendLog(payloads[i], categories[i]);
  ASSERT_EQ(net_.Submitted().size(), 4u);
  for (size_t i = 0; i < payloads.size(); ++i) EXPECT_EQ(net_.Submitted()[i].body, payloads[i].str());
  EXPECT_NE(payloads[0].str().find("payload_data"), std::string::npos);

  service_->ClearPersistedLogItems(UserKey());
  EXPECT_EQ(service_->LoadPersistedLogItems(UserKey(), payloads, categories), 0u);
  EXPECT_EQ(payloads.size(), 4u) << "a failed read leaves the outputs alone";
}

// A stored text that is not a list reads as an empty list; no app-data store reads nothing.
TEST_F(TelemetryServiceTest, LoadPersistedLogItemsEdgeCases) {
  ASSERT_TRUE(AppDataWriteString("broken-key", "{not json", "QoroChat"));
  std::vector<Hmx::CStringT<char>> payloads{"x"};
  std::vector<uint32_t> categories{1};
  EXPECT_EQ(service_->LoadPersistedLogItems("broken-key", payloads, categories), 1u);
  EXPECT_TRUE(payloads.empty());
  EXPECT_TRUE(categories.empty());

  // Damaged texts read as an empty list too.
  for (const test_support::HostileText& c : test_support::HostileStoredTexts("monitorLogItemDataList")) {
    ASSERT_TRUE(AppDataWriteString("broken-key", c.text, "QoroChat"));
    payloads = {"x"};
    categories = {1};
    uint32_t result = 0;
    EXPECT_NO_THROW(result = service_->LoadPersistedLogItems("broken-key", payloads, categories)) << c.name;
    EXPECT_EQ(result, 1u) << c.name;
    EXPECT_TRUE(payloads.empty()) << c.name;
    EXPECT_TRUE(categories.empty()) << c.name;
  }

  payloads = {"x"};
  Hmx::SetAppPropDataAvailableForTesting(false);
  EXPECT_EQ(service_->LoadPersistedLogItems("broken-key", payloads, categories), 0u);
  service_->ClearPersistedLogItems("broken-key");
  Hmx::SetAppPropDataAvailableForTesting(true);
  EXPECT_EQ(payloads.size(), 1u);
  EXPECT_EQ(service_->LoadPersistedLogItems("broken-key", payloads, categories), 1u);
}

// ---- one unreadable element of the stored list ----

// An element of the stored list that holds no readable record, where it stands among 82 good
// entries, and how the log names it (its index and kind, never its content: every bad element
// carries "secret" in what it holds).
struct BadElement {
  const char* name;
  const char* json;
  size_t at;
  const char* kind;
};
void PrintTo(const BadElement& c, std::ostream* os) { *os << c.name; }

constexpr char kOtherProcessVariable[] = "QORO_OTHER_PROCESS_PERSIST";
constexpr size_t kGoodEntries = 82;
constexpr size_t kOtherEntries = 10;

class UnreadableStoredElementTest : public service_test::TelemetryServiceFixture,
                                    public ::testing::WithParamInterface<BadElement> {
 protected:
  // The 82 good entries as an earlier version and an earlier run stored them (half without a
  // run), categories 3 and 4, with the bad element at its place.
  static std::string StoredWithBadElement(const BadElement& bad) {
    Json::Value list(Json::arrayValue);
    for (size_t i = 0; i <= kGoodEntries; ++i) {
      if (i == bad.at) {
        Json::Value element;
        EXPECT_TRUE(json::Parse(bad.json, element)) << bad.json;
        list.append(element);
      }
      if (i == kGoodEntries) break;
      Json::Value entry(Json::objectValue);
      entry["category"] = i % 2 == 0 ? 3 : 4;
      entry["collectionUrl"] = "c.example.test";
      entry["is_login"] = 1;
      entry["payload"] = "good-" + std::to_string(i);
      if (i >= kGoodEntries / 2) entry["run_id"] = "earlier-run";
      list.append(entry);
    }
    Json::Value doc(Json::objectValue);
    doc["monitorLogItemDataList"] = list;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, doc);
  }
  static std::vector<std::string> Payloads(const char* prefix, size_t count) {
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
    return out;
  }
  // The next start's load: the payloads in their order, with their categories checked.
  std::vector<std::string> Load() { return Load(*service_); }
  std::vector<std::string> Load(COBQoroTelemetry& service) {
    std::vector<Hmx::CStringT<char>> payloads;
    std::vector<uint32_t> categories;
    if (service.LoadPersistedLogItems(UserKey(), payloads, categories) == 0) return {"<nothing stored>"};
    EXPECT_EQ(payloads.size(), categories.size());
    std::vector<std::string> out;
    for (size_t i = 0; i < payloads.size(); ++i) {
      out.push_back(payloads[i].str());
      const bool good = out.back().compare(0, 5, "good-") == 0;
      const uint32_t expected = good ? (std::stoul(out.back().substr(5)) % 2 == 0 ? 3u : 4u) : 4u;
      EXPECT_EQ(categories[i], expected) << out.back();
    }
    return out;
  }
  std::string Stored() {
    Hmx::CStringT<char> text;
    if (!AppDataReadString(UserKey(), text, kPersistedLogItemsApplication)) return "<none>";
    return text.str();
  }
  // Another process of the client (this test program started again, on this test's store)
  // persists 10 entries of its own run of category 4.
  void PersistInAnotherProcess() {
    const pid_t child = test_support::SpawnThisTest(kOtherProcessVariable, dir_.File("appdata.db"));
    ASSERT_GT(child, 0);
    ASSERT_EQ(test_support::WaitForChild(child), 0) << "the other process's persist failed (its output is above)";
  }
  void RunOtherProcess(const char* store) {
    Hmx::SetAppPropDataPath(store);
    std::vector<Hmx::CStringT<char>> texts;
    for (const std::string& payload : Payloads("other-", kOtherEntries)) texts.emplace_back(payload);
    std::vector<const Hmx::CStringT<char>*> payloads;
    for (const Hmx::CStringT<char>& text : texts) payloads.push_back(&text);
    ASSERT_TRUE(ReplacePersistedLogItems(UserKey(), 4, payloads, service_test::kTestUserId, "c.example.test",
                                         "other-process-run"));
  }
};

// The unreadable element loses only itself: the next start loads every readable entry, in order,
// once; another process's persist keeps them all beside its own; the clear after the load takes
// out exactly what the load read, and what it did not read stays for the start after. The
// element is named in the log by index and kind, and dropped by the first rewrite.
TEST_P(UnreadableStoredElementTest, LosesOnlyItself) {
  if (const char* store = std::getenv(kOtherProcessVariable)) return RunOtherProcess(store);
  const BadElement& bad = GetParam();
  const std::vector<std::string> good = Payloads("good-", kGoodEntries);
  const std::vector<std::string> other = Payloads("other-", kOtherEntries);
  const std::string named =
      "ReadStoredList skipped an unreadable element at index " + std::to_string(bad.at) + ": " + bad.kind;
  auto nothing_secret_logged = [] {
    for (const logging::LogRecord& r : logging::RecentLogLines()) {
      if (r.text.find("secret") != std::string::npos) return false;
    }
    return true;
  };

  {
    SCOPED_TRACE("load, then clear");
    ASSERT_TRUE(AppDataWriteString(UserKey(), StoredWithBadElement(bad), kPersistedLogItemsApplication));
    logging::ClearRecentLogLines();
    EXPECT_EQ(Load(), good);
    EXPECT_EQ(service_test::CountLogLines(named), 1u) << named;
    EXPECT_TRUE(nothing_secret_logged());
    service_->ClearPersistedLogItems(UserKey());
    EXPECT_EQ(Stored(), "<none>") << "all that could be read was loaded; the element cannot be sent";
    EXPECT_EQ(Load(), std::vector<std::string>{"<nothing stored>"});
  }
  {
    SCOPED_TRACE("load, another process persists, clear");
    ASSERT_TRUE(AppDataWriteString(UserKey(), StoredWithBadElement(bad), kPersistedLogItemsApplication));
    EXPECT_EQ(Load(), good);
    ASSERT_NO_FATAL_FAILURE(PersistInAnotherProcess());
    EXPECT_EQ(Stored().find("secret"), std::string::npos) << "the persist's rewrite drops the element";
    std::vector<std::string> both = good;
    both.insert(both.end(), other.begin(), other.end());
    COBQoroTelemetry another_start;  // loads without touching the first start's record of its load
    EXPECT_EQ(Load(another_start), both) << "the persist kept every readable entry, in order";
    service_->ClearPersistedLogItems(UserKey());
    EXPECT_EQ(Load(), other) << "the clear took out what its load read, and only that";
    service_->ClearPersistedLogItems(UserKey());
    EXPECT_EQ(Stored(), "<none>");
  }
  EXPECT_TRUE(nothing_secret_logged());
}

INSTANTIATE_TEST_SUITE_P(
    Elements, UnreadableStoredElementTest,
    ::testing::Values(
        BadElement{"payload_array",
                   "{\"category\":4,\"collectionUrl\":\"c\",\"is_login\":1,\"payload\":[\"secret\"],\"run_id\":\"r\"}",
                   41, "a record whose \"payload\" is an array"},
        BadElement{"payload_object", "{\"category\":3,\"payload\":{\"secret\":\"x\"}}", 0,
                   "a record whose \"payload\" is an object"},
        BadElement{"category_string", "{\"category\":\"secret\",\"payload\":\"secret payload\"}", 82,
                   "a record whose \"category\" is a string"},
        BadElement{"category_out_of_range", "{\"category\":1.7e308,\"payload\":\"secret payload\"}", 41,
                   "a record whose \"category\" is a number out of range"},
        BadElement{"two_bad_members", "{\"collectionUrl\":[1],\"is_login\":\"secret\",\"payload\":\"secret\"}", 41,
                   "a record whose \"collectionUrl\" is an array, \"is_login\" is a string"},
        BadElement{"string_element", "\"secret\"", 41, "a string, not a record"},
        BadElement{"null_element", "null", 41, "null, not a record"},
        BadElement{"number_element", "7", 1, "a number, not a record"},
        BadElement{"array_element", "[\"secret\"]", 81, "an array, not a record"},
        BadElement{"boolean_element", "true", 41, "a boolean, not a record"}),
    [](const ::testing::TestParamInfo<BadElement>& info) { return std::string(info.param.name); });

// Uninit detaches the host's objects; the services stay but are no longer handed out.
TEST_F(TelemetryServiceTest, UninitDetachesHostObjects) {
  InitService();
  service_->Uninit();
  EXPECT_EQ(service_->HostDelegate(), nullptr);
  EXPECT_EQ(service_->NetworkApi(), nullptr);
  EXPECT_EQ(TelemetryBaseInfoHelper::GetInstance().GetProvider(), nullptr);
  EXPECT_EQ(service_->MonitorLogServiceCount(), 2u);
  EXPECT_EQ(service_->GetMonitorLogService(3), nullptr);
}

// Records and items made through the service are released through it; null is ignored.
TEST_F(TelemetryServiceTest, RecordAndItemFactories) {
  QoroSnowplow::ISnowplowObject* record = service_->createObject(QoroSnowplow::ObjectID_aco_v2_Interaction);
  ASSERT_NE(record, nullptr);
  service_->ReleaseObject(record);
  service_->ReleaseObject(nullptr);
  IMonitorLogItem* item = service_->CreateLogItem();
  ASSERT_NE(item, nullptr);
  item->SetObject(kLogPropertyEventRecord, service_->createSpObject(QoroSnowplow::ObjectID_aco_v2_Interaction));
  EXPECT_TRUE(service_->ComposeEntities(item));
  EXPECT_NE(item->GetProperty(kLogPropertyEventId).kind, ZLogValue::kEmpty);
  service_->ReleaseLogItem(item);
  service_->ReleaseLogItem(nullptr);
  EXPECT_FALSE(service_->ComposeEntities(nullptr));
}

}  // namespace
