// The monitor-log service end to end: admission decisions, cache limits, duplicates, the
// heartbeat, uploads to a loopback collector with retries and give-up, manual send, persisting
// and the hop from another thread. Time comes from the manual clock; the main runner is pumped.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "MonitorLog/QoroMonitorLogData.h"
#include "MonitorLog/QoroMonitorLogService.h"
#include "common/JsonCompat.h"
#include "common/QoroPolicyAppData.h"
#include "qoro_telemetry/IEventDataManager.h"
#include "upload_test_support.h"

namespace {

using namespace ns_qoro_telemetry;
using upload_test::Answer;
using upload_test::FakeHostDelegate;
using upload_test::LoopbackCollector;

// Counts live items, so that every drop path can be checked for its release.
std::atomic<int> g_live_items{0};
class CountedItem : public MonitorLogItem {
 public:
  CountedItem() { ++g_live_items; }
  ~CountedItem() override { --g_live_items; }
};

// `padding`: that many bytes more, as an "aid" tracker parameter.
CountedItem* TypicalItem(const std::string& tag, bool required = false, size_t padding = 0) {
  auto* item = new CountedItem();
  std::unique_ptr<MonitorLogItem> model(upload_test::MakeTypicalItem(tag));
  // Move the model's records over: the event record, its entities and the tracker strings.
  auto* event = QoroSnowplow::QoroSnowplowUtils::createSpObject(QoroSnowplow::ObjectID_aco_v2_Interaction);
  event->setPropertyValue("event_name", ZLogValue("join_" + tag));
  if (required) event->set_is_required_event(true);
  item->SetObject(kLogPropertyEventRecord, event);
  item->SetObjectList(kLogPropertyContexts,
                      {QoroSnowplow::QoroSnowplowUtils::createSpObject(QoroSnowplow::ObjectID_aco_v2_UserEntity),
                       QoroSnowplow::QoroSnowplowUtils::createSpObject(QoroSnowplow::ObjectID_aco_v2_DeviceEntity)});
  for (int id : {kLogPropertyPlatform, kLogPropertyEvent, kLogPropertyTrackerVersion, kLogPropertyEventId}) {
    item->SetStringProperty(id, model->GetProperty(id).str);
  }
  if (padding > 0) item->SetStringProperty(kLogPropertyAppId, std::string(padding, 'x'));
  return item;
}

CountedItem* StringItem(const std::string& tag, size_t padding = 0) {
  auto* item = new CountedItem();
  std::unique_ptr<MonitorLogItem> model(upload_test::MakeStringItem(tag, padding));
  for (const auto& p : model->Properties()) item->SetStringProperty(p.first, p.second.str);
  return item;
}

const std::unordered_set<QoroSnowplow::ObjectID> kNoIds;

// The "eid" of every event in a collector body, in order.
std::vector<std::string> EventIds(const std::string& body) {
  std::vector<std::string> ids;
  Json::Value doc;
  if (!json::Parse(body, doc)) return ids;
  for (const Json::Value& event : doc["data"]) ids.push_back(event["eid"].asString());
  return ids;
}

// The payloads stored for the no-user key with their categories, in stored order.
std::vector<std::pair<int32_t, std::string>> StoredPayloads() {
  MonitorLogItemDataList stored;
  std::vector<std::pair<int32_t, std::string>> out;
  if (!ReadPersistedLogItems(kPersistedLogItemsNoUserKey, stored)) return out;
  for (const MonitorLogItemData& item : stored.items) out.emplace_back(item.category, item.payload.str());
  return out;
}

class ServiceTest : public upload_test::UploadFixture {
 protected:
  void SetUp() override {
    UploadFixture::SetUp();
    host_.endpoint = collector_.Endpoint();
    g_live_items = 0;
  }
  void TearDown() override {
    service_.reset();
    EXPECT_EQ(g_live_items.load(), 0) << "every item is released";
    UploadFixture::TearDown();
  }
  zMonitorLogService& Make(ZMonitorLogCategory category) {
    service_ = std::make_unique<zMonitorLogService>();
    service_->Init(net_.get(), &host_, nullptr, nullptr, nullptr, category);
    return *service_;
  }
  bool Add(IMonitorLogItem* item, LogPriority priority = 3) { return service_->AddLogItem(item, priority, kNoIds); }
  size_t Cached() const { return service_->UploadData().Items().size(); }
  uint64_t CachedBytes() const { return service_->UploadData().Items().TotalBytes(); }
  // Adds string items of one tag length ("fill00000", ...) until the cache holds exactly
  // `target` payload bytes; no item is larger than a batch may carry, so each is admitted.
  void FillCacheTo(uint64_t target) {
    constexpr size_t kPadding = 990000;
    int n = 0;
    auto tag = [&n] {
      char text[16];
      std::snprintf(text, sizeof(text), "fill%05d", n++);
      return std::string(text);
    };
    const uint64_t before = CachedBytes();
    ASSERT_TRUE(Add(StringItem(tag(), 1)));
    const uint64_t overhead = CachedBytes() - before - 1;  // what an item counts beyond its padding
    while (target - CachedBytes() > overhead + 2 * kPadding) ASSERT_TRUE(Add(StringItem(tag(), kPadding)));
    const uint64_t rest = target - CachedBytes();
    ASSERT_GT(rest, overhead);
    if (rest - overhead > kPadding) ASSERT_TRUE(Add(StringItem(tag(), (rest - 2 * overhead) / 2)));
    ASSERT_TRUE(Add(StringItem(tag(), target - CachedBytes() - overhead)));
    ASSERT_EQ(CachedBytes(), target);
  }
  // A heartbeat `seconds` later, then the network's answers, then the heartbeat that settles.
  void BeatAndSettle(int64_t seconds) {
    AdvanceSeconds(seconds);
    service_->HeartBeat(Now());
    ASSERT_TRUE(PumpUntilAnswered());
    Hmx::Clock::AdvanceMilliseconds(500);
    service_->HeartBeat(Now());
  }

  LoopbackCollector collector_;
  FakeHostDelegate host_;
  std::unique_ptr<zMonitorLogService> service_;
};

// 2,499 cached items admit one more; 2,500 reject the next, which is released.
TEST_F(ServiceTest, CacheHoldsAtMost2500Items) {
  Make(7);
  for (int i = 0; i < 2499; ++i) ASSERT_TRUE(Add(StringItem(std::to_string(i))));
  EXPECT_TRUE(Add(StringItem("2499")));
  EXPECT_EQ(Cached(), 2500u);
  EXPECT_FALSE(Add(StringItem("2500")));
  EXPECT_EQ(Cached(), 2500u);
  EXPECT_EQ(g_live_items.load(), 2500);
  EXPECT_TRUE(logging::RecentLogContains("AddLogItem Reject incoming logs when exceeds the limit!!!", 2));
}

// A cache of exactly 100,000,000 payload bytes admits one more item; above that it rejects.
TEST_F(ServiceTest, CacheHoldsAtMost100000000Bytes) {
  Make(7);
  FillCacheTo(zMonitorLogService::kMaxCachedBytes);
  const size_t filled = Cached();
  EXPECT_TRUE(Add(StringItem("e")));
  EXPECT_FALSE(Add(StringItem("f")));
  EXPECT_EQ(Cached(), filled + 1);
}

// An item whose payload alone takes a batch past its budget could never be sent within it: it
// is refused at admission (from the main runner or a worker's task), released and logged, and
// none of it is sent. One that just fits is admitted and goes out alone in its batch.
TEST_F(ServiceTest, AnItemLargerThanABatchIsRefused) {
  Make(4);
  ASSERT_TRUE(Add(TypicalItem("m00", false, 1)));
  const size_t overhead = CachedBytes() - 1;  // what an item counts beyond its padding
  const size_t fits = CQoroMonitorLogItems::kBatchByteBudget - overhead;
  struct Case {
    const char* name;
    size_t padding;
    bool worker;
    bool admitted;
  } cases[] = {
      {"the whole budget", fits, false, true},
      {"one byte more", fits + 1, false, false},
      {"one byte more, from a worker", fits + 1, true, false},
      {"150 MiB", size_t{150} << 20, false, false},
      {"150 MiB, from a worker", size_t{150} << 20, true, false},
  };
  std::vector<std::string> expectedIds = {"eid-m00"};
  int n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logging::ClearRecentLogLines();
    const std::string tag = "m0" + std::to_string(n++);
    const size_t before = Cached();
    if (c.worker) {
      bool answer = false;
      std::thread([&] { answer = Add(TypicalItem(tag, false, c.padding)); }).join();
      EXPECT_TRUE(answer) << "queued: the payload is rendered on the main runner";
      manager_->RunUntilIdle();
    } else {
      EXPECT_EQ(Add(TypicalItem(tag, false, c.padding)), c.admitted);
    }
    EXPECT_EQ(Cached(), before + (c.admitted ? 1 : 0));
    EXPECT_EQ(g_live_items.load(), static_cast<int>(Cached()));
    EXPECT_EQ(logging::RecentLogContains("AddLogItem Reject a log larger than a batch", 3), !c.admitted);
    if (c.admitted) expectedIds.push_back("eid-" + tag);
  }
  EXPECT_EQ(service_->Backlog().QueuedItems(), 0u);
  EXPECT_EQ(service_->Backlog().CachedBytes(), CachedBytes());

  for (int batch = 0; batch < 5 && Cached() > 0; ++batch) BeatAndSettle(121);
  ASSERT_EQ(Cached(), 0u);
  std::vector<std::string> sent;
  for (const auto& request : collector_.Requests()) {
    EXPECT_LE(request.body.size(), CQoroMonitorLogItems::kBatchByteBudget + 100);
    for (const std::string& id : EventIds(request.body)) sent.push_back(id);
  }
  EXPECT_EQ(sent, expectedIds);
  EXPECT_EQ(collector_.RequestCount(), 2u) << "the item that fits goes alone";
}

// Items a worker was told were taken hold their room in the cache until they arrive: an item
// of the main runner added meanwhile finds no room beyond them (the items case), and an item
// reserved below the byte limit is admitted even when the items before it, rendered, carried
// the cache past the limit (the bytes case). Every item answered true is cached.
TEST_F(ServiceTest, ReservedItemsAreNeverRefusedAtTheLimits) {
  struct Case {
    const char* name;
    size_t cachedItems;      // string items cached by the main runner first (items case)
    uint64_t bytesBelowMax;  // or: string items that bring the cache this far below the byte limit
    bool mainAccepted;       // the main runner's item added while the workers' items are queued
  } cases[] = {
      {"items: two slots left, both reserved", 2498, 0, false},
      {"bytes: estimates fit, rendered payloads pass the limit", 0, 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(7);
    if (c.bytesBelowMax == 0) {
      for (size_t i = 0; i < c.cachedItems; ++i) ASSERT_TRUE(Add(StringItem(std::to_string(i))));
    } else {
      FillCacheTo(zMonitorLogService::kMaxCachedBytes - c.bytesBelowMax);
    }
    const size_t cachedItems = Cached();
    if (c.bytesBelowMax == 0) ASSERT_EQ(cachedItems, c.cachedItems);

    // The workers' items carry records: their rendered payloads are far larger than the
    // estimate their reservations were made with.
    std::vector<bool> answers;
    std::thread([&] {
      answers.push_back(Add(TypicalItem("w1")));
      answers.push_back(Add(TypicalItem("w2")));
    }).join();
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    EXPECT_EQ(Add(StringItem("main")), c.mainAccepted);
    manager_->RunUntilIdle();

    EXPECT_EQ(Cached(), cachedItems + 2 + (c.mainAccepted ? 1 : 0)) << "every item answered true is cached";
    EXPECT_EQ(g_live_items.load(), static_cast<int>(Cached()));
    EXPECT_FALSE(Add(StringItem("after"))) << "the limits hold for the next item";
    std::thread([&] { EXPECT_FALSE(Add(TypicalItem("w3"))); }).join();
    EXPECT_EQ(service_->Backlog().QueuedItems(), 0u);
    EXPECT_EQ(service_->Backlog().CachedItems(), Cached());
    EXPECT_EQ(service_->Backlog().CachedBytes(), service_->UploadData().Items().TotalBytes());
    service_.reset();
  }
}

// Equal string-only contents are stored once; items holding their own records are all kept.
TEST_F(ServiceTest, DuplicatesAreSuppressed) {
  Make(7);
  EXPECT_TRUE(Add(StringItem("same")));
  EXPECT_TRUE(Add(StringItem("same")));
  EXPECT_TRUE(Add(StringItem("other")));
  EXPECT_EQ(Cached(), 2u);
  // One property more is not a duplicate.
  CountedItem* bigger = StringItem("same");
  bigger->SetStringProperty(kLogPropertyAppId, "app");
  EXPECT_TRUE(Add(bigger));
  EXPECT_EQ(Cached(), 3u);
  EXPECT_TRUE(Add(TypicalItem("t")));
  EXPECT_TRUE(Add(TypicalItem("t")));
  EXPECT_EQ(Cached(), 5u);
  EXPECT_EQ(g_live_items.load(), 5);
}

// The decisions before the cache, in order, and the priority a collector category gives.
TEST_F(ServiceTest, AdmissionDecisions) {
  struct Case {
    const char* name;
    ZMonitorLogCategory category;
    const char* endpoint;
    int32_t toggle;
    bool required;
    int policy103;  // -1 not configured, else its value
    bool kept;
  } cases[] = {
      {"collector with endpoint and toggle", 4, "x", 1, false, -1, true},
      {"no collector endpoint", 4, "", 1, false, -1, false},
      {"toggle off", 4, "x", 0, false, -1, false},
      {"toggle off, required event", 4, "x", 0, true, -1, true},
      {"telemetry policy off", 4, "x", 1, false, 0, false},
      {"telemetry policy off, other category", 7, "", 0, false, 0, false},
      {"telemetry policy on", 4, "x", 1, false, 1, true},
      {"other category without endpoint", 7, "", 0, false, -1, true},
  };
  for (const Case& c : cases) {
    zpref::ResetPoliciesForTesting();
    if (c.policy103 >= 0) zpref::SetPolicyBool(kPolicyEnableTelemetry, c.policy103 != 0);
    host_.endpoint = c.endpoint;
    host_.toggle = c.toggle;
    Make(c.category);
    EXPECT_EQ(Add(TypicalItem("i", c.required)), c.kept) << c.name;
    EXPECT_EQ(Cached(), c.kept ? 1u : 0u) << c.name;
    EXPECT_EQ(g_live_items.load(), c.kept ? 1 : 0) << c.name << ": a dropped item is released";
    // The same decision for a worker's item, which was reserved before it was queued: dropped, it
    // gives its room back.
    std::thread([&] { EXPECT_TRUE(Add(TypicalItem("w", c.required))) << c.name; }).join();
    manager_->RunUntilIdle();
    EXPECT_EQ(Cached(), c.kept ? 2u : 0u) << c.name;
    EXPECT_EQ(service_->Backlog().QueuedItems(), 0u) << c.name;
    EXPECT_EQ(service_->Backlog().CachedItems(), Cached()) << c.name;
    service_.reset();
  }
}

// Collector categories replace the priority (mid, realtime in manual mode); others keep it.
TEST_F(ServiceTest, CollectorCategoriesReplaceThePriority) {
  Make(4);
  Add(TypicalItem("a"), 3);
  EXPECT_EQ(service_->UploadData().Pending(2), 1u);
  service_->EnableManualSend();
  Add(TypicalItem("b"), 3);
  EXPECT_EQ(service_->UploadData().Pending(1), 1u);
  Make(7);
  Add(TypicalItem("c"), 3);
  Add(TypicalItem("d"), 0);
  Add(TypicalItem("e"), 9);
  EXPECT_EQ(service_->UploadData().Pending(3), 2u);
  EXPECT_EQ(Cached(), 3u) << "an item of an uncounted priority is still cached";
}

// Items reach the collector after the mid interval; the success empties the cache. The heartbeat
// acts at most every 500 ms.
TEST_F(ServiceTest, UploadsAfterTheIntervalAndHeartBeatIsGated) {
  Make(4);
  for (int i = 0; i < 3; ++i) Add(TypicalItem(std::to_string(i)));
  AdvanceSeconds(119);
  service_->HeartBeat(Now());
  EXPECT_EQ(collector_.RequestCount(), 0u);
  AdvanceSeconds(1);
  Hmx::Clock::AdvanceMilliseconds(500);  // past the heartbeat gate
  AdvanceSeconds(3);                     // past the check gate
  service_->HeartBeat(Now());
  ASSERT_TRUE(PumpUntilAnswered());
  ASSERT_EQ(collector_.RequestCount(), 1u);
  EXPECT_EQ(Cached(), 3u) << "kept until settled";

  Hmx::Clock::AdvanceMilliseconds(499);
  service_->HeartBeat(Now());
  EXPECT_EQ(Cached(), 3u) << "499 ms after the last heartbeat nothing happens";
  Hmx::Clock::AdvanceMilliseconds(1);
  service_->HeartBeat(Now());
  EXPECT_EQ(Cached(), 0u);
  EXPECT_EQ(service_->UploadData().Pending(2), 0u);
  EXPECT_TRUE(logging::RecentLogContains("[zMonitorLogService::HeartBeat] Complete jobs count:1", 2));

  const std::string body = collector_.Requests()[0].body;
  Json::Value doc;
  ASSERT_TRUE(json::Parse(body, doc));
  EXPECT_EQ(doc["data"].size(), 3u);
  const std::string errors = upload_test::ValidatePayloadBody(body);
  if (errors == "SKIP") GTEST_SKIP() << "no Snowplow schema folder at " << QORO_IGLU_DIR;
  EXPECT_EQ(errors, "");
}

// During an outage the same head is retried after the retry interval; the fourth consecutive
// failure gives the batch up; the next success resets the count.
TEST_F(ServiceTest, RetriesThenGivesUpThenRecovers) {
  Make(4);
  collector_.SetAnswer(Answer::kStatus500);
  Add(TypicalItem("a"));
  BeatAndSettle(120);
  ASSERT_EQ(collector_.RequestCount(), 1u);
  EXPECT_EQ(Cached(), 1u);
  EXPECT_EQ(service_->Backlog().CachedItems(), 1u) << "a failed batch keeps its room";
  Add(TypicalItem("b"));

  BeatAndSettle(100);
  EXPECT_EQ(collector_.RequestCount(), 1u) << "the mid retry interval has not passed";
  for (uint32_t attempt = 2; attempt <= 4; ++attempt) {
    BeatAndSettle(120);
    ASSERT_EQ(collector_.RequestCount(), attempt);
    EXPECT_EQ(service_->JobEngine().ConsecutiveFailures(), attempt);
  }
  const auto requests = collector_.Requests();
  Json::Value first, second;
  ASSERT_TRUE(json::Parse(requests[0].body, first));
  ASSERT_TRUE(json::Parse(requests[1].body, second));
  EXPECT_EQ(second["data"][0], first["data"][0]) << "the failed head is sent again";
  EXPECT_EQ(second["data"].size(), 2u);
  EXPECT_EQ(Cached(), 0u) << "given up on the fourth failure";
  EXPECT_EQ(service_->UploadData().Pending(2), 0u) << "given-up items are not counted back";
  EXPECT_EQ(service_->Backlog().CachedItems(), 0u) << "given-up items give their room back";
  EXPECT_EQ(service_->Backlog().CachedBytes(), 0u);

  collector_.SetAnswer(Answer::kOk);
  Add(TypicalItem("c"));
  BeatAndSettle(120);
  EXPECT_EQ(collector_.RequestCount(), 5u);
  EXPECT_EQ(service_->JobEngine().ConsecutiveFailures(), 0u);
  EXPECT_EQ(Cached(), 0u);
}

// A refused connection is a failed response like any other.
TEST_F(ServiceTest, RefusedConnectionKeepsTheBatch) {
  host_.endpoint = upload_test::RefusingEndpoint();
  Make(4);
  Add(TypicalItem("a"));
  BeatAndSettle(120);
  EXPECT_EQ(Cached(), 1u);
  EXPECT_EQ(service_->JobEngine().ConsecutiveFailures(), 1u);
  EXPECT_EQ(service_->UploadData().Pending(2), 1u);
}

// Manual mode holds uploads back until SendManualLogItem, which sends at once and leaves it.
TEST_F(ServiceTest, ManualSend) {
  Make(4);
  service_->EnableManualSend();
  Add(TypicalItem("a"));
  AdvanceSeconds(4000);
  service_->HeartBeat(Now());
  EXPECT_EQ(collector_.RequestCount(), 0u);
  EXPECT_TRUE(service_->SendManualLogItem());
  EXPECT_FALSE(service_->IsManualMode());
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(collector_.RequestCount(), 1u);
  Hmx::Clock::AdvanceMilliseconds(500);
  service_->HeartBeat(Now());
  EXPECT_EQ(Cached(), 0u);
}

// After a manual send the policy's intervals apply again: a failed manual batch waits for its
// retry interval instead of going out on every heartbeat.
TEST_F(ServiceTest, ManualSendLeavesTheIntervalsInForce) {
  Make(4);
  collector_.SetAnswer(Answer::kStatus500);
  service_->EnableManualSend();
  Add(TypicalItem("a"));
  service_->SendManualLogItem();
  ASSERT_TRUE(PumpUntilAnswered());
  for (int beat = 0; beat < 5; ++beat) {
    AdvanceSeconds(4);
    service_->HeartBeat(Now());
    ASSERT_TRUE(PumpUntilAnswered());
  }
  EXPECT_EQ(collector_.RequestCount(), 1u);
  EXPECT_EQ(Cached(), 1u);
  AdvanceSeconds(30);  // the realtime retry interval
  service_->HeartBeat(Now());
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(collector_.RequestCount(), 2u);
}

// While a batch waits for its answer, due-checks cut nothing and leave its mark and counts
// alone; its answer settles exactly the items it carried. On success those leave the cache; on
// failure they are counted back and go out again at the head of the next batch, with the items
// that arrived meanwhile, each exactly once per batch.
TEST_F(ServiceTest, BatchInFlightIsNotCutAgainAndSettlesOnlyItsItems) {
  for (Answer answer : {Answer::kOk, Answer::kStatus500}) {
    SCOPED_TRACE(answer == Answer::kOk ? "success" : "failure");
    const size_t before = collector_.RequestCount();
    collector_.SetAnswer(Answer::kHold);
    Make(4);
    for (const char* tag : {"a", "b", "c"}) Add(TypicalItem(tag));
    AdvanceSeconds(120);
    service_->HeartBeat(Now());
    ASSERT_TRUE(collector_.WaitForRequests(before + 1));
    Add(TypicalItem("d"));
    Add(TypicalItem("e"));
    for (int beat = 0; beat < 3; ++beat) {
      AdvanceSeconds(130);  // past every interval, retry and gate
      service_->HeartBeat(Now());
    }
    const zMonitorLogData& data = service_->UploadData();
    EXPECT_EQ(collector_.RequestCount(), before + 1) << "no second job while the first is out";
    EXPECT_EQ(data.JobsInFlight(), 1u);
    EXPECT_EQ(data.Items().SyncingPosition(), 3u) << "the in-flight mark stays";
    EXPECT_EQ(data.Counters().at(2).in_batch, 3u);
    EXPECT_EQ(data.Pending(2), 2u);

    collector_.Release(answer);
    ASSERT_TRUE(PumpUntilAnswered());
    Hmx::Clock::AdvanceMilliseconds(500);
    service_->HeartBeat(Now());
    const bool ok = answer == Answer::kOk;
    EXPECT_EQ(Cached(), ok ? 2u : 5u);
    EXPECT_EQ(data.Pending(2), ok ? 2u : 5u);
    EXPECT_EQ(data.Counters().at(2).in_batch, 0u);
    EXPECT_EQ(data.Items().SyncingPosition(), 0u);

    collector_.SetAnswer(Answer::kOk);
    BeatAndSettle(130);
    ASSERT_EQ(collector_.RequestCount(), before + 2);
    EXPECT_EQ(EventIds(collector_.Requests()[before].body), (std::vector<std::string>{"eid-a", "eid-b", "eid-c"}));
    const std::vector<std::string> second = ok ? std::vector<std::string>{"eid-d", "eid-e"}
                                               : std::vector<std::string>{"eid-a", "eid-b", "eid-c", "eid-d", "eid-e"};
    EXPECT_EQ(EventIds(collector_.Requests()[before + 1].body), second);
    EXPECT_EQ(Cached(), 0u);
    EXPECT_EQ(data.Pending(2), 0u);
    service_.reset();
  }
}

// Persisting stores every item not uploaded yet, with its collector and login facts, and leaves
// the uploads going.
TEST_F(ServiceTest, PersistStoresWhatIsNotUploaded) {
  Make(4);
  for (int i = 0; i < 3; ++i) Add(TypicalItem(std::to_string(i)));
  service_->AddCachedPayloadForTesting("{\"ready\":1}", 4);
  service_->PersistCachedLogItems();
  EXPECT_TRUE(service_->IsPersisted());

  MonitorLogItemDataList stored;
  ASSERT_TRUE(ReadPersistedLogItems(kPersistedLogItemsNoUserKey, stored));
  ASSERT_EQ(stored.items.size(), 4u);
  EXPECT_EQ(stored.items[0].payload, "{\"ready\":1}");
  EXPECT_EQ(stored.items[1].payload, service_->UploadData().Items().at(0)->GetPayloadJson());
  EXPECT_EQ(stored.items[3].category, 4);
  EXPECT_EQ(stored.items[3].is_login, 0);
  EXPECT_EQ(stored.items[3].collection_url, collector_.Endpoint());
  EXPECT_EQ(service_->UploadData().Items().SyncingPosition(), 0u) << "the cache is only read";

  BeatAndSettle(120);
  EXPECT_EQ(collector_.RequestCount(), 1u) << "uploads go on after persisting";
  EXPECT_EQ(Cached(), 0u);
}

// Every persist replaces the service's own stored share: Flush twice stores each item once;
// items delivered after a persist leave the store at Flush; an item added after a persist joins
// it; a ready payload cleared by the first Flush stays stored through the second.
TEST_F(ServiceTest, EachPersistStoresExactlyWhatIsUndelivered) {
  Make(4);
  const std::string ready = "{\"ready\":1}";
  Add(TypicalItem("a"));
  Add(TypicalItem("b"));
  const std::string a = service_->UploadData().Items().at(0)->GetPayloadJson().str();
  const std::string b = service_->UploadData().Items().at(1)->GetPayloadJson().str();
  service_->AddCachedPayloadForTesting(ready, 4);

  EXPECT_TRUE(service_->Flush());
  EXPECT_FALSE(service_->IsPersisted());
  EXPECT_TRUE(service_->Flush());
  using Stored = std::vector<std::pair<int32_t, std::string>>;
  EXPECT_EQ(StoredPayloads(), (Stored{{4, ready}, {4, a}, {4, b}})) << "Flush twice";

  service_->PersistCachedLogItems();
  BeatAndSettle(120);
  ASSERT_EQ(Cached(), 0u);
  Add(TypicalItem("c"));
  const std::string c = service_->UploadData().Items().at(0)->GetPayloadJson().str();
  EXPECT_TRUE(service_->Flush());
  EXPECT_EQ(StoredPayloads(), (Stored{{4, ready}, {4, c}})) << "the delivered items left, the late one joined";
}

// Two services persisting under one key in turn keep each other's shares; each one's last
// persist decides its own.
TEST_F(ServiceTest, TwoServicesPersistingInTurnKeepEachOthersShares) {
  zMonitorLogService three;
  three.Init(net_.get(), &host_, nullptr, nullptr, nullptr, 3);
  Make(4);
  auto payloadOf = [](zMonitorLogService& service, size_t i) {
    return service.UploadData().Items().at(i)->GetPayloadJson().str();
  };
  three.AddLogItem(TypicalItem("t1"), 2, kNoIds);
  Add(TypicalItem("f1"));
  three.PersistCachedLogItems();
  service_->PersistCachedLogItems();
  three.AddLogItem(TypicalItem("t2"), 2, kNoIds);
  three.PersistCachedLogItems();
  using Stored = std::vector<std::pair<int32_t, std::string>>;
  EXPECT_EQ(StoredPayloads(), (Stored{{4, payloadOf(*service_, 0)}, {3, payloadOf(three, 0)}, {3, payloadOf(three, 1)}}));

  BeatAndSettle(120);  // the category-4 item is delivered
  ASSERT_EQ(Cached(), 0u);
  service_->Flush();
  EXPECT_EQ(StoredPayloads(), (Stored{{3, payloadOf(three, 0)}, {3, payloadOf(three, 1)}}));
}

// The service's persist stores, byte for byte, the text of the records' JsonCpp tree: the ready
// payloads (texts that need escaping among them) and the cached items in order, without user.
TEST_F(ServiceTest, PersistedTextEqualsTheTreeOfTheRecords) {
  Make(4);
  for (int i = 0; i < 3; ++i) Add(TypicalItem(std::to_string(i)));
  const std::vector<std::string> ready = {"{\"q\":\"a\\\\b\"}\n\t\x01", std::string("\0\xc3\xa9\xff/", 5), ""};
  for (const std::string& payload : ready) service_->AddCachedPayloadForTesting(payload, 4);
  service_->PersistCachedLogItems();

  MonitorLogItemDataList records;
  for (const std::string& payload : ready) {
    records.items.push_back(MakePersistedLogItem(payload, 4, "", collector_.Endpoint()));
  }
  for (size_t i = 0; i < 3; ++i) {
    records.items.push_back(
        MakePersistedLogItem(service_->UploadData().Items().at(i)->GetPayloadJson(), 4, "", collector_.Endpoint()));
  }
  // Each record also names the service's run.
  Json::Value tree = records.ToJsonValue();
  for (Json::Value& record : tree["monitorLogItemDataList"]) record["run_id"] = service_->RunId();
  Hmx::CStringT<char> stored;
  ASSERT_TRUE(AppDataReadString(kPersistedLogItemsNoUserKey, stored, kPersistedLogItemsApplication));
  EXPECT_EQ(stored.str(), json_auto_detail::WriteCompact(tree));
}

// A send without a job that is not delivered (an error answer, a refused connection, no
// collector to submit to) puts its events back into the cache: they are persisted while the
// answer is out and while cached, and go out with the next batch. A delivered one leaves nothing.
TEST_F(ServiceTest, UndeliveredSendWithoutAJobIsUploadedLater) {
  struct Case {
    const char* name;
    Answer answer;
    bool refusing;
    bool no_endpoint;
    size_t cached;
  };
  const Case cases[] = {
      {"answered 500", Answer::kStatus500, false, false, 2},
      {"refused connection", Answer::kOk, true, false, 2},
      {"not submitted", Answer::kOk, false, true, 2},
      {"delivered", Answer::kOk, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    collector_.SetAnswer(c.answer);
    host_.endpoint = c.refusing ? upload_test::RefusingEndpoint() : c.no_endpoint ? "" : collector_.Endpoint();
    // Each case is a start of its own: what the case before stored is taken away first.
    ASSERT_TRUE(AppDataDelete(kPersistedLogItemsNoUserKey, kPersistedLogItemsApplication));
    Make(4);
    std::vector<Hmx::CStringT<char>> payloads;
    for (const char* tag : {"r1", "r2"}) {
      std::unique_ptr<MonitorLogItem> model(upload_test::MakeTypicalItem(tag));
      payloads.push_back(model->GetPayloadJson());
    }
    for (const auto& payload : payloads) EXPECT_EQ(service_->SendLog(payload, 4), !c.no_endpoint);

    if (!c.no_endpoint) {
      // Unanswered sends are persisted with the cache.
      service_->PersistCachedLogItems();
      MonitorLogItemDataList stored;
      ASSERT_TRUE(ReadPersistedLogItems(kPersistedLogItemsNoUserKey, stored));
      ASSERT_EQ(stored.items.size(), 2u);
      EXPECT_EQ(stored.items[0].payload, payloads[0]);
      EXPECT_EQ(stored.items[1].payload, payloads[1]);
      ASSERT_TRUE(PumpUntilAnswered());
      manager_->RunUntilIdle();
    }
    ASSERT_EQ(Cached(), c.cached);
    EXPECT_EQ(service_->UploadData().Pending(2), c.cached);
    EXPECT_EQ(service_->JobEngine().ConsecutiveFailures(), 0u) << "a send without a job changes no count";
    EXPECT_TRUE(service_->JobEngine().DirectSendsInFlight().empty());
    if (c.cached == 0) continue;
    // The two sends are answered in either order, so their events come back in either order.
    std::multiset<std::string> cachedPayloads, sentPayloads;
    for (size_t i = 0; i < payloads.size(); ++i) {
      cachedPayloads.insert(service_->UploadData().Items().at(i)->GetPayloadJson().str());
      sentPayloads.insert(payloads[i].str());
    }
    EXPECT_EQ(cachedPayloads, sentPayloads) << "the cached events are the ones that were sent";

    host_.endpoint = collector_.Endpoint();
    collector_.SetAnswer(Answer::kOk);
    const size_t before = collector_.RequestCount();
    BeatAndSettle(120);
    ASSERT_EQ(collector_.RequestCount(), before + 1);
    Json::Value batch;
    ASSERT_TRUE(json::Parse(collector_.Requests().back().body, batch));
    ASSERT_EQ(batch["data"].size(), 2u);
    const std::multiset<std::string> eids{batch["data"][0]["eid"].asString(), batch["data"][1]["eid"].asString()};
    EXPECT_EQ(eids, (std::multiset<std::string>{"eid-r1", "eid-r2"}));
    EXPECT_EQ(Cached(), 0u);
  }
}

// Text that is not a tracker payload cannot be batched: a failed send of it is only logged.
TEST_F(ServiceTest, UndeliveredTextThatIsNotATrackerPayloadIsDropped) {
  collector_.SetAnswer(Answer::kStatus500);
  Make(4);
  for (const char* text : {"{\"ready\":1}", "not json", "{\"data\":[{\"eid\":1}]}"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(service_->SendLog(text, 4));
  }
  ASSERT_TRUE(PumpUntilAnswered());
  manager_->RunUntilIdle();
  EXPECT_EQ(Cached(), 0u);
}

// From another thread AddLogItem answers at once and the item arrives on the main runner; a task
// still queued when its service goes releases the item.
TEST_F(ServiceTest, AddFromAnotherThread) {
  Make(7);
  bool answered = false;
  std::thread worker([&] { answered = Add(StringItem("w")); });
  worker.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(Cached(), 0u);
  manager_->RunUntilIdle();
  EXPECT_EQ(Cached(), 1u);

  std::thread second([&] { Add(StringItem("queued")); });
  second.join();
  EXPECT_EQ(g_live_items.load(), 2);
  service_.reset();
  manager_->RunUntilIdle();
  EXPECT_EQ(g_live_items.load(), 0);
}

// A burst from worker threads is bounded by the cache limits: once the cache and the items
// queued towards it hold 2,500, further items are released and refused at once; everything
// queued arrives. Once the cache drains there is room again. Bytes bound the burst as well.
TEST_F(ServiceTest, WorkerBurstIsBoundedByTheCacheLimits) {
  Make(4);
  constexpr int kThreads = 8, kPerThread = 2500;
  std::atomic<int> accepted{0}, peak{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        if (Add(TypicalItem(std::to_string(t) + "_" + std::to_string(i)))) ++accepted;
        int live = g_live_items.load();
        int seen = peak.load();
        while (live > seen && !peak.compare_exchange_weak(seen, live)) {
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(accepted.load(), 2500);
  EXPECT_LE(peak.load(), 2500 + kThreads) << "refused items are released at once";
  EXPECT_EQ(service_->Backlog().QueuedItems(), 2500u);
  manager_->RunUntilIdle();
  EXPECT_EQ(Cached(), 2500u);
  EXPECT_EQ(service_->Backlog().QueuedItems(), 0u);
  EXPECT_EQ(service_->Backlog().QueuedBytes(), 0u);

  bool answered = true;
  std::thread([&] { answered = Add(TypicalItem("full")); }).join();
  EXPECT_FALSE(answered) << "the cache alone is at its limit";
  EXPECT_EQ(manager_->PendingCount(QoroTask::kMainThreadRunner), 0u);
  for (int batch = 0; batch < 10 && Cached() > 0; ++batch) BeatAndSettle(30);
  ASSERT_EQ(Cached(), 0u);
  std::thread([&] { answered = Add(TypicalItem("again")); }).join();
  EXPECT_TRUE(answered);
  manager_->RunUntilIdle();
  EXPECT_EQ(Cached(), 1u);

  // Items of 990 kB up to the 100,000,000-byte limit: the first worker item beyond it (by the
  // estimate its reservation is made with) is refused at once.
  Make(7);
  FillCacheTo(zMonitorLogService::kMaxCachedBytes - 1500000);
  const size_t filled = Cached();
  std::vector<bool> answers;
  std::thread([&] {
    for (int i = 0; i < 3; ++i) answers.push_back(Add(StringItem("big" + std::to_string(i), 990000)));
  }).join();
  EXPECT_EQ(answers, (std::vector<bool>{true, true, false}));
  manager_->RunUntilIdle();
  EXPECT_EQ(Cached(), filled + 2);
}

// A worker's item that cannot be posted (no task manager) is released at once, and the call
// says it was not taken.
TEST_F(ServiceTest, AddFromAnotherThreadWithoutTaskManagerIsRefused) {
  Make(7);
  QoroTask::SetQMTManagerAvailableForTesting(false);
  bool answered = true;
  std::thread worker([&] { answered = Add(StringItem("lost")); });
  worker.join();
  QoroTask::SetQMTManagerAvailableForTesting(true);
  EXPECT_FALSE(answered);
  EXPECT_EQ(g_live_items.load(), 0);
  EXPECT_EQ(manager_->RunUntilIdle(), 0u);
  EXPECT_EQ(Cached(), 0u);
}

// A service destroyed with its request out never sees the response.
TEST_F(ServiceTest, ResponseAfterTheServiceIsGoneIsDropped) {
  collector_.SetAnswer(Answer::kHold);
  Make(4);
  Add(TypicalItem("a"));
  AdvanceSeconds(120);
  service_->HeartBeat(Now());
  ASSERT_TRUE(collector_.WaitForRequests(1));
  service_.reset();
  collector_.Release();
  ASSERT_TRUE(PumpUntilAnswered());
  manager_->RunUntilIdle();
}

}  // namespace

namespace {

// Takes the event store's hand-overs and counts them (each item's pointer, in order).
class CountingPersister final : public IEventDataPersister {
 public:
  void StoreMonitorLogItem(IMonitorLogItem* item) override { stored.push_back(item); }
  void StoreMonitorLogItems(const std::vector<IMonitorLogItem*>& items) override {
    stored.insert(stored.end(), items.begin(), items.end());
  }
  std::vector<IMonitorLogItem*> stored;
};

}  // namespace

// Each beat does one stretch of upload work: the beat that cuts and sends leaves the hand-over to
// the event store to the next beat; the beat that settles leaves the batch's items to the beats
// after it, which delete them a slice at a time.
TEST_F(ServiceTest, EachBeatDoesOneStretchOfUploadWork) {
  zpref::SetPolicyBool(kPolicyEnableDiagDataViewer, true);
  CountingPersister persister;
  service_ = std::make_unique<zMonitorLogService>();
  service_->Init(net_.get(), &host_, nullptr, &persister, nullptr, 4);
  const int count = static_cast<int>(zMonitorLogData::kReleasedPerSlice) + 6;
  for (int i = 0; i < count; ++i) ASSERT_TRUE(Add(TypicalItem(std::to_string(i))));
  AdvanceSeconds(124);

  EXPECT_TRUE(service_->HeartBeat(Now())) << "cuts and sends";
  EXPECT_TRUE(persister.stored.empty());
  EXPECT_TRUE(service_->HeartBeat(Now())) << "hands the cut over";
  ASSERT_EQ(persister.stored.size(), static_cast<size_t>(count));
  EXPECT_EQ(persister.stored.front(), service_->UploadData().Items().at(0));
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(collector_.RequestCount(), 1u);

  Hmx::Clock::AdvanceMilliseconds(500);
  EXPECT_TRUE(service_->HeartBeat(Now())) << "settles";
  EXPECT_EQ(Cached(), 0u);
  EXPECT_EQ(g_live_items.load(), count) << "settled, not deleted yet";
  EXPECT_FALSE(service_->HeartBeat(Now()));
  EXPECT_EQ(g_live_items.load(), 6);
  EXPECT_FALSE(service_->HeartBeat(Now()));
  EXPECT_EQ(g_live_items.load(), 0);
  zpref::SetPolicyBool(kPolicyEnableDiagDataViewer, false);
}
