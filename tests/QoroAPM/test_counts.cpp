// Counters: validation, accumulation, one count event per category, the default entities, the
// periodic send, the payloads kept over shut-down and their single re-send after the next login.

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <thread>

#include "Hmx/HmxSysInfo.h"
#include "child_process.h"
#include "composer/QoroTelemetryComposer.h"
#include "file_size_limit.h"
#include "hostile_json.h"
#include "metrics_test_util.h"

using namespace metrics_test;
using ns_qoro_telemetry::qoro_metrics_counts_service;

namespace {

// Besides filling the events, user_id forms the key of the stored record, so the helpers below
// take it from the fixture's provider rather than spelling it out. The shut-down test searches log
// lines for both ids; they must stay non-empty, because an empty string is found in every line.
class UserProvider : public ns_qoro_telemetry::ITelemetryBaseInfoProvider {
 public:
  void FillDeviceInfo(ns_qoro_telemetry::TelemetryDeviceCache& cache) override { cache.device_id = "dev-1"; }
  Hmx::CStringT<char> GetClusterName(bool) override { return "c1"; }
  Hmx::CStringT<char> GetWebDomain(bool, int) override { return ""; }
  void GetUserInfo(ns_qoro_telemetry::TelemetryUserInfo& out) override {
    out.user_id = user_id;
    out.account_id = account_id;
  }
  std::string user_id = "user-4711";
  std::string account_id = "acct-99";
};

// Tells the two runs of the full-disk test apart: the parent finds this environment variable
// absent and spawns, the child finds it set and runs the body.
constexpr char kChildVariable[] = "QORO_COUNTS_CHILD";

constexpr auto kCpu = e_MetricsField_field_name_system_cpu_usage;       // 2
constexpr auto kMemory = e_MetricsField_field_name_system_memory_usage; // 4
// The pair for TrackingCountsMetricsEvents2: this name counts successes, the next one the total.
// The call takes both from its arguments, so the tests only need two distinct names.
constexpr auto kOk = e_MetricsField_field_name_qy_ssl_connect_success;
constexpr auto kAll = e_MetricsField_field_name_qy_tcp_connect_success;

class CountsTest : public MetricsFixture {
 protected:
  void SetUp() override {
    MetricsFixture::SetUp();
    ns_qoro_telemetry::TelemetryBaseInfoHelper::GetInstance().SetProvider(&provider);
  }
  // The base tear-down runs while the provider is still installed. The helper is a singleton that
  // was given a pointer to a fixture member, so the pointer is taken back before that member is
  // destroyed. Clearing the process type here also covers a test that stopped early at an ASSERT.
  void TearDown() override {
    MetricsFixture::TearDown();
    ns_qoro_telemetry::TelemetryBaseInfoHelper::GetInstance().SetProvider(nullptr);
    Hmx::ClearSysInfoOverride(Hmx::SysInfoField::kProcessType);
  }

  // {field_name, field_value} of the metrics-field entities of one item, in order.
  static std::vector<std::pair<std::string, int64_t>> Fields(IMonitorLogItem* item) {
    std::vector<std::pair<std::string, int64_t>> out;
    // asInt64 keeps the values exact: the saturation test compares 9223372036854775807, which a
    // double cannot hold.
    for (const Json::Value& d : ContextData(item, ".entities.MetricsField"))
      out.emplace_back(d["field_name"].asString(), d["field_value"].asInt64());
    return out;
  }
  // A category without counters gives an empty list, so a comparison with expected entries fails
  // readably instead of ending in an exception.
  std::vector<std::pair<uint32_t, int64_t>> Entries(int32_t category) {
    std::vector<std::pair<uint32_t, int64_t>> out;
    auto it = mgr->Counts().Counters().find(category);
    if (it != mgr->Counts().Counters().end())
      for (const auto& e : it->second) out.emplace_back(e.field_name, e.count);
    return out;
  }
  void PeriodicSend() {
    // One millisecond past the 7,200,000 ms interval, because an elapsed time equal to the
    // interval does not send yet.
    Advance(7200001);
    HeartBeat();
  }
  // The result of ReadString is not looked at: a record that was never written and one that was
  // cleared both read as empty text, which is how the tests check for absence.
  std::string StoredRecord() {
    Hmx::CStringT<char> value;
    Hmx::GetQoroAppPropDataApi(0)->ReadString(Hmx::CStringT<char>("SNOWPLOW_COUNTS") + provider.user_id.c_str(), value,
                                              "QoroChat");
    return value.str();
  }

  // Stores n records of one category whose payloads are {"n":0} to {"n":n-1}, in the stored form.
  void StoreNumberedPayloads(size_t n, int category) {
    std::string text = "[";
    for (size_t i = 0; i < n; ++i) {
      // The payload is JSON text inside a JSON string, hence the double escaping. With n = 2 and
      // category 3 the record becomes
      // [{"category":3,"payload":"{\"n\":0}"},{"category":3,"payload":"{\"n\":1}"}]. The number
      // makes each payload recognisable after sending.
      text += std::string(i ? "," : "") + "{\"category\":" + std::to_string(category) + ",\"payload\":\"{\\\"n\\\":" +
              std::to_string(i) + "}\"}";
    }
    text += "]";
    // An ASSERT in a helper ends only the helper; the calling tests notice a failed write when
    // they compare the number of payloads sent.
    ASSERT_TRUE(Hmx::GetQoroAppPropDataApi(0)->WriteString("SNOWPLOW_COUNTS" + provider.user_id, text, "QoroChat"));
  }

  UserProvider provider;
};

// A count of zero or a field name of zero is refused, and the paired call refuses when either of
// its two names is zero. The last check shows that a refusal leaves no entry behind, not even for
// the valid name of a pair.
TEST_F(CountsTest, InvalidArgumentsAreRejected) {
  EXPECT_FALSE(mgr->TrackingCountsMetricsEvents(kCpu, 0, 3));
  EXPECT_TRUE(logging::RecentLogContains("TrackingCountsMetricsEvents wrong params, count = 0 name = 2", 4));
  EXPECT_FALSE(mgr->TrackingCountsMetricsEvents(static_cast<e_MetricsField_field_name>(0), 5, 3));
  EXPECT_FALSE(mgr->TrackingCountsMetricsEvents2(kOk, kAll, true, 0, 3));
  EXPECT_FALSE(mgr->TrackingCountsMetricsEvents2(static_cast<e_MetricsField_field_name>(0), kAll, true, 1, 3));
  EXPECT_FALSE(mgr->TrackingCountsMetricsEvents2(kOk, static_cast<e_MetricsField_field_name>(0), true, 1, 3));
  EXPECT_TRUE(mgr->Counts().Counters().empty());
}

TEST_F(CountsTest, CountsAddUpAndEachCategoryGivesOneEventInAscendingOrder) {
  EXPECT_TRUE(mgr->TrackingCountsMetricsEvents(kCpu, 2, 4));
  EXPECT_TRUE(mgr->TrackingCountsMetricsEvents(kCpu, 3, 4));
  EXPECT_TRUE(mgr->TrackingCountsMetricsEvents(kMemory, 7, 4));
  // Category 3 is used last but is sent first below, so the order of the events follows the
  // category number and not the first use.
  EXPECT_TRUE(mgr->TrackingCountsMetricsEvents(kCpu, 1, 3));

  Advance(7200000);
  HeartBeat();
  EXPECT_TRUE(telemetry.items.empty()) << "two hours exactly are not yet due";
  Advance(1);
  HeartBeat();
  ASSERT_EQ(2u, telemetry.items.size());
  EXPECT_EQ(3u, telemetry.items[0].category);
  EXPECT_EQ(4u, telemetry.items[1].category);
  EXPECT_EQ(1, telemetry.items[0].priority);
  EXPECT_EQ((std::vector<std::pair<std::string, int64_t>>{{"system_cpu_usage", 1}}), Fields(telemetry.items[0].item.get()));
  // The two CPU counts of category 4 make 2 + 3 = 5. The 1 counted under category 3 stays apart,
  // since the same field has a counter of its own in each category.
  EXPECT_EQ((std::vector<std::pair<std::string, int64_t>>{{"system_cpu_usage", 5}, {"system_memory_usage", 7}}),
            Fields(telemetry.items[1].item.get()));
  const Json::Value event = EventData(telemetry.items[1].item.get());
  EXPECT_EQ("count_event", event["metrics_name"].asString());
  EXPECT_EQ("client", event["service_name"].asString());
  // The event carries the time of the send, not the time at which anything was counted.
  EXPECT_EQ(kStartMs + 7200001, event["metrics_time"].asInt64());
  EXPECT_TRUE(mgr->Counts().Counters().empty());
}

TEST_F(CountsTest, SuccessAndTotalCountersAreCreatedWhereMissingAndAddedWhereTheyExist) {
  EXPECT_TRUE(mgr->TrackingCountsMetricsEvents2(kOk, kAll, false, 5, 3));
  // With the success flag false the 5 goes to the total only, yet the success entry is created at
  // 0, so the pair is reported together even if nothing has succeeded.
  EXPECT_EQ((std::vector<std::pair<uint32_t, int64_t>>{{kAll, 5}, {kOk, 0}}), Entries(3));
  EXPECT_TRUE(mgr->TrackingCountsMetricsEvents2(kOk, kAll, true, 2, 3));
  // With the flag true both grow: the total from 5 to 7, the success count from 0 to 2.
  EXPECT_EQ((std::vector<std::pair<uint32_t, int64_t>>{{kAll, 7}, {kOk, 2}}), Entries(3));

  // Only the total exists in this category: the success entry is created, the total added to.
  EXPECT_TRUE(mgr->TrackingCountsMetricsEvents(kAll, 3, 4));
  EXPECT_TRUE(mgr->TrackingCountsMetricsEvents2(kOk, kAll, true, 1, 4));
  // The total that the single call left at 3 becomes 4, and the new success entry starts with the
  // 1 of this call.
  EXPECT_EQ((std::vector<std::pair<uint32_t, int64_t>>{{kAll, 4}, {kOk, 1}}), Entries(4));
}

// A count that would run past an int64 bound stays at the bound, in both counting calls, and
// the sent field_value is that bound.
TEST_F(CountsTest, CountsSaturateAtTheInt64Bounds) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* what;
    std::vector<int64_t> counts;
    int64_t sum;
  };
  // The clipped part of a count is lost, not remembered: kMax, 2, -5 stays at kMax after the 2 and
  // ends at kMax - 5, where a remembered excess would give kMax - 3. Counts of opposite sign
  // cannot overflow, so kMax and kMin simply add up to -1.
  const Case cases[] = {
      {"past the top", {kMax, 2}, kMax},
      {"past the top in one step", {kMax - 1, kMax}, kMax},
      {"past the bottom", {kMin, -2}, kMin},
      {"past the bottom in one step", {-2, kMin}, kMin},
      {"held at the top, then counted down", {kMax, 2, -5}, kMax - 5},
      {"both signs within the bounds", {kMax, kMin}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    telemetry.items.clear();
    // Category 3 takes the counts through the single call and category 4 through the paired one.
    // As success is true throughout, the total and the success entry must both reach the same sum.
    for (int64_t count : c.counts) {
      EXPECT_TRUE(mgr->TrackingCountsMetricsEvents(kCpu, count, 3));
      EXPECT_TRUE(mgr->TrackingCountsMetricsEvents2(kOk, kAll, /*success=*/true, count, 4));
    }
    EXPECT_EQ((std::vector<std::pair<uint32_t, int64_t>>{{kCpu, c.sum}}), Entries(3));
    EXPECT_EQ((std::vector<std::pair<uint32_t, int64_t>>{{kAll, c.sum}, {kOk, c.sum}}), Entries(4));

    // The send also empties the counters, so the next case starts from nothing.
    PeriodicSend();
    ASSERT_EQ(2u, telemetry.items.size());
    EXPECT_EQ((std::vector<std::pair<std::string, int64_t>>{{"system_cpu_usage", c.sum}}),
              Fields(telemetry.items[0].item.get()));
    EXPECT_EQ((std::vector<std::pair<std::string, int64_t>>{{"qy_tcp_connect_success", c.sum},
                                                            {"qy_ssl_connect_success", c.sum}}),
              Fields(telemetry.items[1].item.get()));
  }
}

TEST_F(CountsTest, DefaultEntitiesAreAddedOnlyWhenTheirKindIsMissing) {
  mgr->TrackingCountsMetricsEvents(kCpu, 1, 3);
  // Entities passed to AddCountsMetricsEntities belong to the counters service from then on,
  // whether the call returns true or false. A caller must neither release nor use them afterwards.
  ISnowplowObject* first = telemetry.createObject(QoroSnowplow::ObjectID_ai_studio_v2_DeviceEntity);
  EXPECT_TRUE(mgr->AddCountsMetricsEntities(kCpu, {first}));
  const int released_before = telemetry.objects_released;
  ISnowplowObject* user = telemetry.createObject(QoroSnowplow::ObjectID_ai_studio_v2_UserEntity);
  EXPECT_TRUE(mgr->AddCountsMetricsEntities(kCpu, {user}));
  EXPECT_EQ(released_before + 1, telemetry.objects_released) << "the replaced list is released";

  // No counter exists for kMemory, so there is nothing to attach the entity to; the call returns
  // false and the entity is released on the spot.
  ISnowplowObject* stray = telemetry.createObject(QoroSnowplow::ObjectID_ai_studio_v2_UserEntity);
  EXPECT_FALSE(mgr->AddCountsMetricsEntities(kMemory, {stray}));
  EXPECT_EQ(released_before + 2, telemetry.objects_released) << "entities without a counter are released";

  PeriodicSend();
  ASSERT_EQ(1u, telemetry.items.size());
  // The caller's User stands alone, with no second User from the application_performance_v2
  // schema, although the two schemas differ. Device appears as a default because the caller's own
  // device entity went away with the replaced list.
  EXPECT_EQ((std::vector<std::string>{"vnd.qoro.application_performance_v2.entities.MetricsField",
                                      "vnd.qoro.ai_studio_v2.entities.User",
                                      "vnd.qoro.application_performance_v2.entities.Device",
                                      "vnd.qoro.application_performance_v2.entities.Product"}),
            ContextKeys(telemetry.items[0].item.get()));
}

TEST_F(CountsTest, APeriodicSendEmptiesTheCountersEvenWhenAddingFails) {
  // The telemetry double still records an item it refuses, which is why one item is seen below. A
  // refused item is not retried: its counters are gone after the send.
  telemetry.add_result = false;
  mgr->TrackingCountsMetricsEvents(kCpu, 1, 3);
  PeriodicSend();
  EXPECT_EQ(1u, telemetry.items.size());
  EXPECT_TRUE(logging::RecentLogContains("HandleCountsMetricsEvents add log failed", 4));
  EXPECT_TRUE(mgr->Counts().Counters().empty());

  // A category whose item cannot be made loses its counters (and their entities) without a leak.
  telemetry.fail_items = true;
  mgr->TrackingCountsMetricsEvents(kCpu, 1, 3);
  mgr->AddCountsMetricsEntities(kCpu, {telemetry.createObject(QoroSnowplow::ObjectID_ai_studio_v2_UserEntity)});
  PeriodicSend();
  EXPECT_TRUE(mgr->Counts().Counters().empty());
  // The difference of one is the item from the first half of the test, which telemetry.items still
  // holds.
  EXPECT_EQ(telemetry.items_created, telemetry.items_released + 1);
}

TEST_F(CountsTest, ShutDownKeepsThePayloadsAndTheNextLoginSendsThemOnce) {
  // The login gives the counters service the user id, and the key of the stored record contains
  // that id. Nothing is stored yet, so nothing is sent.
  mgr->NotifyWebLoginOK();
  EXPECT_TRUE(advance.sent.empty());
  mgr->TrackingCountsMetricsEvents(kCpu, 3, 4);
  mgr->TrackingCountsMetricsEvents(kMemory, 1, 3);
  mgr->UnInitService();
  EXPECT_TRUE(telemetry.items.empty()) << "shut-down composes, it does not queue";
  // The items made to compose the payloads are released again during shut-down; only their text
  // survives, in the store.
  EXPECT_EQ(telemetry.items_created, telemetry.items_released);

  Json::Value stored;
  ASSERT_TRUE(ns_qoro_telemetry::json::Parse(StoredRecord(), stored));
  ASSERT_EQ(2u, stored.size());
  // Stored in ascending category order, although category 4 was counted first. The next login
  // sends in this same order.
  EXPECT_EQ(3, stored[0]["category"].asInt());
  EXPECT_EQ(4, stored[1]["category"].asInt());
  EXPECT_NE(std::string::npos, stored[1]["payload"].asString().find("system_cpu_usage"));
  EXPECT_NE(std::string::npos, stored[1]["payload"].asString().find(provider.user_id)) << "composed before keeping";

  // Next run: the first direct send is refused, the other is sent; both stay stored until an
  // "ok" answers them.
  mgr.reset(new ns_qoro_telemetry::CApplicationMetricsServiceMgr);
  // The search for ids at the end of the test therefore covers the log lines of the second run.
  logging::ClearRecentLogLines();
  int calls = 0;
  // Each payload is recorded before the result is decided, so the refused one is in sent as well.
  // Only the first call returns false. The counter is reached through a pointer because a local
  // class cannot use the local variables of its function.
  struct FailFirst : CapturingAdvance {
    int* calls;
    bool SendLog(const Hmx::CStringT<char>& payload, ns_qoro_telemetry::ZMonitorLogCategory c) override {
      CapturingAdvance::SendLog(payload, c);
      return ++*calls > 1;
    }
  } flaky;
  flaky.calls = &calls;
  mgr->InitService(&telemetry, &flaky);
  mgr->NotifyWebLoginOK();
  ASSERT_EQ(2u, flaky.sent.size());
  EXPECT_EQ(3u, flaky.sent[0].first);
  EXPECT_EQ(4u, flaky.sent[1].first);
  // A refused payload and one waiting for its answer are both kept: returning true from SendLog
  // means submitted, not delivered.
  EXPECT_EQ(2u, mgr->Counts().StoredPayloads().size());
  ASSERT_TRUE(ns_qoro_telemetry::json::Parse(StoredRecord(), stored));
  EXPECT_EQ(2u, stored.size()) << "a submitted payload is not forgotten before its answer";

  // A login while category 4 waits for its answer sends only the other one.
  mgr->NotifyWebLoginOK();
  // Category 3 was refused and is therefore free to go again; this is the third call of SendLog,
  // so it is accepted this time.
  ASSERT_EQ(3u, flaky.sent.size());
  EXPECT_EQ(3u, flaky.sent[2].first);
  // Answers are given by position in sent: 1 is category 4 from the first login, 2 is the second
  // attempt at category 3.
  flaky.Answer(1, false);
  Pump();
  ASSERT_TRUE(ns_qoro_telemetry::json::Parse(StoredRecord(), stored));
  EXPECT_EQ(2u, stored.size()) << "a failed answer leaves it stored";
  flaky.Answer(2, true);
  EXPECT_EQ(1u, mgr->Counts().StoredPayloads().size()) << "forgotten at once";
  Pump();  // the store's update runs behind the answers
  ASSERT_TRUE(ns_qoro_telemetry::json::Parse(StoredRecord(), stored));
  ASSERT_EQ(1u, stored.size());
  EXPECT_EQ(4, stored[0]["category"].asInt()) << "only the delivered payload leaves the store";
  EXPECT_EQ(1u, mgr->Counts().StoredPayloads().size());

  mgr->NotifyWebLoginOK();
  // The failed answer ended the wait of category 4, so this login may send it again.
  ASSERT_EQ(4u, flaky.sent.size());
  EXPECT_EQ(4u, flaky.sent[3].first);
  flaky.Answer(3, true);
  Pump();
  EXPECT_TRUE(mgr->Counts().StoredPayloads().empty());
  EXPECT_EQ("", StoredRecord());
  // The logged key has a # directly after the prefix, where the real key has the user id.
  EXPECT_TRUE(logging::RecentLogContains("ClearCountsEventsInDb clear key = SNOWPLOW_COUNTS#", 2));

  mgr->NotifyWebLoginOK();
  EXPECT_EQ(4u, flaky.sent.size()) << "a delivered payload is never sent twice";

  // No log line holds the user id or the account id in the clear.
  for (const logging::LogRecord& line : logging::RecentLogLines()) {
    EXPECT_EQ(std::string::npos, line.text.find(provider.user_id)) << line.text;
    EXPECT_EQ(std::string::npos, line.text.find(provider.account_id)) << line.text;
  }
  EXPECT_TRUE(logging::RecentLogContains("NotifyWebLoginOK log item = ", 2));
}

// The store cannot be written while the answers come (a full disk, in a child process of its
// own): the delivered payloads stay stored, a login meanwhile sends none of them again, and the
// next update takes them all out.
TEST_F(CountsTest, DeliveredPayloadsTheStoreCouldNotTakeOutAreNotSentAgainAndLeaveWithTheNextUpdate) {
  // The parent judges the child by its exit status alone and returns without touching the store
  // limit itself. The child inherits the variable, skips this branch and runs the rest.
  if (std::getenv(kChildVariable) == nullptr) {
    const pid_t child = test_support::SpawnThisTest(kChildVariable, "1");
    ASSERT_GT(child, 0);
    EXPECT_EQ(test_support::WaitForChild(child), 0) << "the child run failed (its output is above)";
    return;
  }
  constexpr size_t kRecords = 40;
  StoreNumberedPayloads(kRecords, 3);
  mgr->NotifyWebLoginOK();
  ASSERT_EQ(kRecords, advance.sent.size());

  {
    // From here until Lift the store can be read but not grown, so the removals that follow the
    // answers fail and remain pending.
    test_support::FileSizeLimit full(0);
    ASSERT_TRUE(full.set());
    for (size_t i = 0; i < kRecords; ++i) advance.Answer(i, true);
    Pump();
    Json::Value stored;
    ASSERT_TRUE(ns_qoro_telemetry::json::Parse(StoredRecord(), stored));
    EXPECT_EQ(kRecords, stored.size()) << "the store could not be written";
    // Memory and store disagree on purpose here: the service holds no payload any more, while the
    // store still has all 40 records.
    EXPECT_TRUE(mgr->Counts().StoredPayloads().empty()) << "all were delivered";

    // This login finds the 40 delivered records in the store again. Without a memory of what was
    // delivered, sent would grow to 80.
    mgr->NotifyWebLoginOK();
    Pump();
    EXPECT_EQ(kRecords, advance.sent.size()) << "a delivered payload is not sent again";
    full.Lift();
  }
  // No answer is outstanding that could trigger an update, so the test asks for one directly. The
  // limit has to be lifted first, or this write would fail like the earlier one.
  mgr->Counts().StorePendingRemovals();
  EXPECT_EQ("", StoredRecord()) << "the next update took every delivered payload out";
  mgr->NotifyWebLoginOK();
  EXPECT_EQ(kRecords, advance.sent.size());
}

// The answers come after the counters service is gone: the delivered payloads still leave the
// store, the refused one stays.
TEST_F(CountsTest, AnswersAfterTheServiceIsGoneStillTakeTheDeliveredOnesOut) {
  StoreNumberedPayloads(20, 4);
  mgr->NotifyWebLoginOK();
  ASSERT_EQ(20u, advance.sent.size());
  // These ten answers arrive while the service is alive, but no Pump follows, so their store
  // updates are still queued when the manager goes away. The other ten are answered only after
  // that.
  for (size_t i = 0; i < 10; ++i) advance.Answer(i, true);
  mgr->UnInitService();
  mgr.reset();
  // Payloads are sent in stored order, so position 13 carries {"n":13}, the one record expected to
  // remain.
  for (size_t i = 10; i < 20; ++i) advance.Answer(i, i != 13);
  Pump();
  Json::Value stored;
  ASSERT_TRUE(ns_qoro_telemetry::json::Parse(StoredRecord(), stored));
  ASSERT_EQ(1u, stored.size());
  EXPECT_EQ("{\"n\":13}", stored[0]["payload"].asString());
}

TEST_F(CountsTest, ShutDownWithoutCountersWritesNothing) {
  mgr->NotifyWebLoginOK();
  mgr->UnInitService();
  // No record at all is written, not even an empty array.
  EXPECT_EQ("", StoredRecord());
}

TEST_F(CountsTest, OutsideTheMainProcessTheLoginOnlyStoresTheUserId) {
  // The record is well formed and could be sent, so the empty list of sends below is due to the
  // process type alone.
  Hmx::GetQoroAppPropDataApi(0)->WriteString("SNOWPLOW_COUNTS" + provider.user_id,
                                             "[{\"category\":3,\"payload\":\"{}\"}]", "QoroChat");
  Hmx::SetProcessType(2);
  mgr->NotifyWebLoginOK();
  EXPECT_EQ(provider.user_id, mgr->Counts().UserId().str());
  EXPECT_TRUE(advance.sent.empty());
  // The record is left in place, so a login in the main process can still send it.
  EXPECT_FALSE(StoredRecord().empty());
}

TEST_F(CountsTest, AStoredRecordThatDoesNotParseIsLoggedAndIgnored) {
  Hmx::GetQoroAppPropDataApi(0)->WriteString("SNOWPLOW_COUNTS" + provider.user_id, "[{", "QoroChat");
  mgr->NotifyWebLoginOK();
  EXPECT_TRUE(logging::RecentLogContains("ReadCountsEventsToDb reader.parse Failed! error = ", 4));
  EXPECT_TRUE(advance.sent.empty());
}

// Damaged stored counters are never sent: the read fails or finds no usable record, and the
// login goes on.
TEST_F(CountsTest, DamagedStoredCountersAreIgnored) {
  for (const test_support::HostileText& c : test_support::HostileStoredTexts("category")) {
    Hmx::GetQoroAppPropDataApi(0)->WriteString("SNOWPLOW_COUNTS" + provider.user_id, c.text, "QoroChat");
    // JsonCpp throws when a value is converted to a type it does not fit, so the reader has to
    // check each record's shape before using it.
    EXPECT_NO_THROW(mgr->NotifyWebLoginOK()) << c.name;
    EXPECT_TRUE(advance.sent.empty()) << c.name;
    EXPECT_TRUE(mgr->Counts().StoredPayloads().empty()) << c.name;
  }
  // Numbers out of range in a record: category 0 and the payload as stored.
  Hmx::GetQoroAppPropDataApi(0)->WriteString("SNOWPLOW_COUNTS" + provider.user_id,
                                             "[{\"category\":184467440737095516160,\"payload\":\"{}\"}]", "QoroChat");
  // The category is ten times 2 to the power of 64 and fits no 64-bit integer. The record still
  // counts as usable: its payload is sent under category 0.
  EXPECT_NO_THROW(mgr->NotifyWebLoginOK());
  ASSERT_EQ(1u, advance.sent.size());
  EXPECT_EQ(0u, advance.sent[0].first);
}

TEST_F(CountsTest, ACallOnAWorkerArrivesOnTheMainRunnerUnchanged) {
  std::thread worker([&] {
    // On a worker the call can only report that it was accepted, since the counting itself happens
    // later on the main runner.
    EXPECT_TRUE(mgr->TrackingCountsMetricsEvents(kCpu, 9, 101));
    EXPECT_TRUE(mgr->TrackingCountsMetricsEvents2(kOk, kAll, true, 2, 101));
    // Relies on the tasks running in the order they were posted: ahead of the count it would find
    // no kCpu counter and the entity would be dropped.
    EXPECT_TRUE(mgr->AddCountsMetricsEntities(kCpu, {telemetry.createObject(QoroSnowplow::ObjectID_ai_studio_v2_UserEntity)}));
  });
  worker.join();
  EXPECT_TRUE(mgr->Counts().Counters().empty()) << "nothing happens before the main runner runs";
  Pump();
  EXPECT_EQ((std::vector<std::pair<uint32_t, int64_t>>{{kCpu, 9}, {kAll, 2}, {kOk, 2}}), Entries(101));
  EXPECT_EQ(1u, mgr->Counts().Counters().at(101).front().entities.size());
}

TEST_F(CountsTest, TasksOfAManagerThatIsGoneNeverRunAndLeakNothing) {
  std::thread worker([&] {
    mgr->AddCountsMetricsEntities(kCpu, {telemetry.createObject(QoroSnowplow::ObjectID_ai_studio_v2_UserEntity)});
  });
  // The join makes sure the task is posted before the manager is taken down.
  worker.join();
  mgr->UnInitService();
  mgr.reset();
  // Zero means the queued task was discarded without running. It held the entity, which then has
  // to be released along with it.
  EXPECT_EQ(0u, Pump());
}

}  // namespace
