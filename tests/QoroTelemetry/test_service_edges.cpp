// What the telemetry service answers at its edges: items it cannot take (null, not made by it,
// the very item it holds, a worker's add while no service runs) and the shut-down (adds still
// queued when the notice comes, adds during and after it, a second notice). Every item answered
// true is cached or persisted once; every item answered false is released, except the one the
// module holds.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MonitorLog/QoroMonitorLogService.h"
#include "QoroTelemetry/QoroTelemetry.h"
#include "common/QoroPolicyAppData.h"
#include "telemetry_service_fixture.h"

namespace {

using namespace ns_qoro_telemetry;
using service_test::CountingItem;
using service_test::CountLogLines;
using service_test::MakeItem;

constexpr char kShutDownRefusal[] = "AddLogItem Refuse incoming logs after shut-down!!!";

// A host's own log item: it wraps one of the module's items and forwards every call, so that
// its content is an ordinary event; only its type is not the module's.
class HostItem final : public IMonitorLogItem {
 public:
  explicit HostItem(const std::string& tag) : inner_(MakeItem(tag)) {}
  ~HostItem() override { ++destroyed; }
  bool IsValid() override { return inner_->IsValid(); }
  const Hmx::CStringT<char>& GetProductType() override { return inner_->GetProductType(); }
  const Hmx::CStringT<char>& GetEventName() override { return inner_->GetEventName(); }
  const Hmx::CStringT<char>& GetMetricsName() override { return inner_->GetMetricsName(); }
  const Hmx::CStringT<char>& GetSubMetricsName() override { return inner_->GetSubMetricsName(); }
  const Hmx::CStringT<char>& GetServiceName() override { return inner_->GetServiceName(); }
  const Hmx::CStringT<char>& GetFeatureName() override { return inner_->GetFeatureName(); }
  const Hmx::CStringT<char>& GetSubFeatureName() override { return inner_->GetSubFeatureName(); }
  const Hmx::CStringT<char>& GetInteractName() override { return inner_->GetInteractName(); }
  const Hmx::CStringT<char>& GetEventSource() override { return inner_->GetEventSource(); }
  const Hmx::CStringT<char>& GetEventLocation() override { return inner_->GetEventLocation(); }
  const Hmx::CStringT<char>& GetEventType() override { return inner_->GetEventType(); }
  const Hmx::CStringT<char>& GetScenarioName() override { return inner_->GetScenarioName(); }
  const Hmx::CStringT<char>& GetLogName() override { return inner_->GetLogName(); }
  const Hmx::CStringT<char>& GetPayloadJson() override { return inner_->GetPayloadJson(); }
  const Hmx::CStringT<char>& GetSchemaName() override { return inner_->GetSchemaName(); }
  void SetObject(int id, QoroSnowplow::ISnowplowObject* record) override { inner_->SetObject(id, record); }
  void SetObjectList(int id, const std::vector<QoroSnowplow::ISnowplowObject*>& records) override {
    inner_->SetObjectList(id, records);
  }
  void SetValueList(int id, const std::vector<ZLogValue>& values) override { inner_->SetValueList(id, values); }
  const ZLogValue& GetProperty(int id) override { return inner_->GetProperty(id); }
  void SetStringProperties(const std::map<int, Hmx::CStringT<char>>& values) override {
    inner_->SetStringProperties(values);
  }
  Hmx::CStringT<char> GetRateLimitKey() override { return inner_->GetRateLimitKey(); }
  bool NeedSkipRateLimitCheck() override { return inner_->NeedSkipRateLimitCheck(); }

  static std::atomic<int> destroyed;

 private:
  std::unique_ptr<MonitorLogItem> inner_;
};
std::atomic<int> HostItem::destroyed{0};

// The event names "join_<tag>" of a list of payloads, each as often as it occurs.
std::multiset<std::string> EventTags(const std::vector<Hmx::CStringT<char>>& payloads) {
  static const std::regex name(R"(join_([A-Za-z0-9_]+)\\")");
  std::multiset<std::string> tags;
  for (const Hmx::CStringT<char>& payload : payloads) {
    const std::string& text = payload.str();
    for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) tags.insert((*it)[1]);
  }
  return tags;
}

class ServiceEdgesTest : public service_test::TelemetryServiceFixture {
 protected:
  void SetUp() override {
    TelemetryServiceFixture::SetUp();
    HostItem::destroyed = 0;
  }
  // What the shut-down stored for the test user, as text, and the event tags in it.
  std::string StoredText() {
    Hmx::CStringT<char> text;
    AppDataReadString(UserKey(), text, kPersistedLogItemsApplication);
    return text.str();
  }
  std::multiset<std::string> StoredTags() {
    std::vector<Hmx::CStringT<char>> payloads;
    std::vector<uint32_t> categories;
    service_->LoadPersistedLogItems(UserKey(), payloads, categories);
    return EventTags(payloads);
  }
  // AddLogItem on the main thread, or on a worker thread of its own.
  bool Add(IMonitorLogItem* item, ZMonitorLogCategory category, bool worker) {
    if (!worker) return service_->AddLogItem(item, category, kLogPriorityMid, {});
    bool answer = true;
    std::thread([&] { answer = service_->AddLogItem(item, category, kLogPriorityMid, {}); }).join();
    return answer;
  }
};

// A null item and an item the module did not make are refused on every path, and what was given
// is released at once: nothing reaches a cache, nothing is left queued.
TEST_F(ServiceEdgesTest, ItemsTheModuleDidNotMakeAreRefusedAndReleased) {
  InitService();
  // The entry points: the service API with a category that has a service (3, 4), one made on
  // first use (7, 500), and a category's own service reached directly.
  struct Entry {
    const char* name;
    std::function<bool(IMonitorLogItem*, bool worker)> add;
  };
  const std::vector<Entry> entries = {
      {"category 3", [&](IMonitorLogItem* i, bool w) { return Add(i, 3, w); }},
      {"category 4", [&](IMonitorLogItem* i, bool w) { return Add(i, 4, w); }},
      {"category 7", [&](IMonitorLogItem* i, bool w) { return Add(i, 7, w); }},
      {"category 500", [&](IMonitorLogItem* i, bool w) { return Add(i, 500, w); }},
      {"service of 3", [&](IMonitorLogItem* i, bool w) {
         IMonitorLogService* service = service_->GetMonitorLogService(3);
         if (!w) return service->AddLogItem(i, kLogPriorityMid, {});
         bool answer = true;
         std::thread([&] { answer = service->AddLogItem(i, kLogPriorityMid, {}); }).join();
         return answer;
       }},
  };
  int hostItems = 0;
  for (const Entry& entry : entries) {
    for (bool worker : {false, true}) {
      SCOPED_TRACE(std::string(entry.name) + (worker ? ", worker" : ", main"));
      EXPECT_FALSE(entry.add(nullptr, worker));
      EXPECT_FALSE(entry.add(new HostItem("host" + std::to_string(hostItems)), worker));
      ++hostItems;
      EXPECT_EQ(HostItem::destroyed, hostItems) << "released at once";
      EXPECT_EQ(manager_->RunUntilIdle(), 0u) << "nothing queued";
    }
  }
  for (ZMonitorLogCategory category : {3u, 4u, 7u, 500u}) EXPECT_EQ(Cached(category), 0u) << category;
  EXPECT_TRUE(logging::RecentLogContains("AddLogItem Not a log item of CreateLogItem, released."));
  EXPECT_TRUE(logging::RecentLogContains("AddLogItem log item is NULL"));
}

// The very item the module holds, added again on any path, is refused and nothing is released:
// the held item stays as it was, is sent once and released once.
TEST_F(ServiceEdgesTest, TheItemTheModuleHoldsIsNotTakenAgain) {
  InitService();
  CountingItem* held = MakeItem("held");
  ASSERT_TRUE(service_->AddLogItem(held, 3, kLogPriorityMid, {}));
  // A worker's item still queued is held too.
  CountingItem* queued = MakeItem("queued");
  ASSERT_TRUE(Add(queued, 3, /*worker=*/true));
  for (IMonitorLogItem* item : {static_cast<IMonitorLogItem*>(held), static_cast<IMonitorLogItem*>(queued)}) {
    for (bool worker : {false, true}) {
      EXPECT_FALSE(Add(item, 3, worker));
      EXPECT_FALSE(Add(item, 4, worker)) << "another category";
    }
    EXPECT_FALSE(Service(3)->AddLogItem(item, kLogPriorityMid, {}));
  }
  EXPECT_EQ(CountingItem::destroyed, 0);
  manager_->RunUntilIdle();
  EXPECT_EQ(Cached(3), 2u);
  EXPECT_EQ(Cached(4), 0u);

  Hmx::Clock::Advance(Hmx::TimeDelta::FromSeconds(121));
  service_->HeartBeat();
  ASSERT_EQ(net_.Submitted().size(), 1u);
  std::vector<Hmx::CStringT<char>> body = {net_.Submitted()[0].body};
  EXPECT_EQ(EventTags(body), (std::multiset<std::string>{"held", "queued"}));
  manager_->RunUntilIdle();
  Hmx::Clock::Advance(Hmx::TimeDelta::FromMilliseconds(600));
  service_->HeartBeat();
  EXPECT_EQ(Cached(3), 0u);
  service_.reset();
  EXPECT_EQ(CountingItem::destroyed, 2);
}

// A worker's add while no service can take it (before Init, after Uninit) is refused and
// released at once, for a category with a service and for one without.
TEST_F(ServiceEdgesTest, AWorkersAddWithoutARunningServiceIsRefused) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
  } cases[] = {
      {"before Init", [] {}},
      {"after Uninit", [&] {
         InitService();
         service_->Uninit();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_ = std::make_unique<COBQoroTelemetry>();
    CountingItem::destroyed = 0;
    c.setUp();
    int made = 0;
    for (ZMonitorLogCategory category : {3u, 4u, 7u, 500u}) {
      EXPECT_FALSE(Add(MakeItem("w" + std::to_string(made)), category, /*worker=*/true)) << category;
      ++made;
      EXPECT_EQ(CountingItem::destroyed, made) << "released at once";
    }
    EXPECT_EQ(manager_->RunUntilIdle(), 0u);
  }
}

// Uninit admits what workers queued for a category without a service, while one can still be
// made for it.
TEST_F(ServiceEdgesTest, UninitAdmitsTheAddsQueuedForACategoryWithoutAService) {
  InitService();
  ASSERT_TRUE(Add(MakeItem("late"), 101, /*worker=*/true));
  service_->Uninit();
  EXPECT_EQ(CountingItem::destroyed, 0);
  manager_->RunUntilIdle();
  EXPECT_EQ(CountingItem::destroyed, 0);
  service_->Init(&host_, nullptr, &provider_, &net_);
  EXPECT_EQ(Cached(101), 1u);
}

// The notice admits the workers' adds still queued (for services that exist and for a category
// whose service it makes now), so that they are persisted with the cache; from then on every add
// is refused on every thread, logged once. A second notice stores nothing anew, under no key.
TEST_F(ServiceEdgesTest, ShutDownPersistsQueuedAddsAndRefusesLaterOnes) {
  InitService();
  std::multiset<std::string> accepted;
  std::thread([&] {
    for (int i = 0; i < 20; ++i) {
      for (ZMonitorLogCategory category : {3u, 4u, 101u}) {
        const std::string tag = "c" + std::to_string(category) + "_" + std::to_string(i);
        if (service_->AddLogItem(MakeItem(tag), category, kLogPriorityMid, {})) accepted.insert(tag);
      }
    }
  }).join();
  ASSERT_EQ(accepted.size(), 60u);
  ASSERT_TRUE(service_->AddLogItem(MakeItem("main"), 3, kLogPriorityMid, {}));
  accepted.insert("main");

  service_->NotifyBeforeTerm();  // the workers' 60 tasks have not run
  EXPECT_EQ(StoredTags(), accepted);

  // Refused from now on, on every path, and released.
  int refused = 0;
  for (bool worker : {false, true}) {
    for (ZMonitorLogCategory category : {3u, 101u, 600u}) {
      EXPECT_FALSE(Add(MakeItem("after" + std::to_string(refused)), category, worker)) << category;
      ++refused;
    }
    EXPECT_FALSE(Service(3)->AddLogItem(MakeItem("after" + std::to_string(refused)), kLogPriorityMid, {}));
    ++refused;
  }
  EXPECT_EQ(CountingItem::destroyed, refused);
  EXPECT_EQ(CountLogLines(kShutDownRefusal), 1u) << "logged once per shut-down";

  // The queued tasks find their items admitted: nothing is cached twice.
  manager_->RunUntilIdle();
  EXPECT_EQ(Cached(3) + Cached(4) + Cached(101), accepted.size());

  const std::string stored = StoredText();
  service_->NotifyBeforeTerm();
  EXPECT_EQ(StoredText(), stored);
  MonitorLogItemDataList noUser;
  EXPECT_FALSE(ReadPersistedLogItems(kPersistedLogItemsNoUserKey, noUser) && !noUser.items.empty());
  service_.reset();
  EXPECT_EQ(CountingItem::destroyed, refused + static_cast<int>(accepted.size()));
}

// Workers that go on adding while the notice is handled: every add answered true is persisted
// exactly once, every add answered false is released, and every add after the notice is false.
TEST_F(ServiceEdgesTest, AddsDuringTheShutDownAreEitherPersistedOrRefused) {
  InitService();
  constexpr int kThreads = 4;
  constexpr int kAddsAfterNotice = 20;
  constexpr int kMaxPerThread = 3000;  // more than the caches take, should the notice come late
  std::atomic<int> answered{0};
  std::atomic<bool> noticed{false};
  std::vector<std::multiset<std::string>> accepted(kThreads);
  std::vector<int> refused(kThreads, 0), trueAfterNotice(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0, afterNotice = 0; i < kMaxPerThread && afterNotice < kAddsAfterNotice; ++i) {
        const bool after = noticed.load();
        if (after) ++afterNotice;
        const std::string tag = "t" + std::to_string(t) + "_" + std::to_string(i);
        if (service_->AddLogItem(MakeItem(tag), i % 2 == 0 ? 3 : 4, kLogPriorityMid, {})) {
          accepted[t].insert(tag);
          if (after) ++trueAfterNotice[t];
        } else {
          ++refused[t];
        }
        ++answered;
      }
    });
  }
  // Some adds are admitted by their tasks, others are still queued when the notice comes.
  while (answered.load() < 200) manager_->RunPending();
  service_->NotifyBeforeTerm();
  noticed = true;
  for (std::thread& t : threads) t.join();

  std::multiset<std::string> all;
  int allRefused = 0;
  for (int t = 0; t < kThreads; ++t) {
    all.insert(accepted[t].begin(), accepted[t].end());
    allRefused += refused[t];
    EXPECT_EQ(trueAfterNotice[t], 0) << "thread " << t;
  }
  EXPECT_EQ(StoredTags(), all);
  EXPECT_GT(allRefused, 0);
  EXPECT_EQ(CountingItem::destroyed, allRefused);
  manager_->RunUntilIdle();
  EXPECT_EQ(Cached(3) + Cached(4), all.size());
}

}  // namespace
