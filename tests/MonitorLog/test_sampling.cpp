// Sampling: the decision per event record, the update rules, the settings JSON in the app-data
// store and the settings text on the sampling policy, on the real platform.

#include <gtest/gtest.h>
#include <json/value.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>

#include "Hmx/HmxAppPropData.h"
#include "Hmx/HmxSysInfo.h"
#include "MonitorLog/QoroMonitorLogSampling.h"
#include "common/JsonCompat.h"
#include "common/QoroPolicyAppData.h"
#include "core/QoroSnowplowUtils.h"
#include "hostile_json.h"
#include "logging/logging.h"
#include "logging/memory_log.h"
#include "temp_dir.h"
#include "zpref/zpref.h"

using namespace ns_qoro_telemetry;
using QoroSnowplow::ISnowplowObject;

namespace {

// Encodes the version and user rate as "version|rate"; decodes the same form.
class FakeSamplingDelegate final : public IQoroSamplingDelegate {
 public:
  int encodes = 0;
  std::string Encode(const SamplingCollectionInfo& info) override {
    ++encodes;
    return info._sampling_version.empty() ? std::string() : info._sampling_version + "|" + std::to_string(info._user_rate);
  }
  bool Decode(const std::string& text, SamplingCollectionInfo& out, bool) override {
    const auto bar = text.find('|');
    if (bar == std::string::npos) return false;
    out._sampling_version = text.substr(0, bar);
    out._user_rate = std::stof(text.substr(bar + 1));
    out._rate_hash = 50;
    return true;
  }
};

SamplingCollectionInfo Settings(const std::string& version, float userRate, int rateHash) {
  SamplingCollectionInfo info;
  info._sampling_version = version;
  info._user_rate = userRate;
  info._rate_hash = rateHash;
  return info;
}

SamplingExceptionDetail Detail(const std::string& field, std::vector<ZLogValue> values, float rate) {
  SamplingExceptionDetail d;
  d.field_name = field;
  d.values = std::move(values);
  d.rate = rate;
  return d;
}

Json::Value DataOf(ISnowplowObject* record) {
  Json::Value out;
  static_cast<QoroSnowplow::ISnowplowJsonSerial*>(record->query_interface(QoroSnowplow::kJsonSerialInterfaceId))
      ->getJson(out);
  return out["data"]["data"];  // events: the envelope's inner data
}

class SamplingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    Hmx::SetAppPropDataPath(dir_.File("appdata.db"));
    Hmx::SetAppPropDataAvailableForTesting(true);
    zpref::ResetPoliciesForTesting();
    Hmx::ClearSysInfoOverrides();
    Hmx::SetProcessType(1);
    logging::ClearRecentLogLines();
  }
  void TearDown() override {
    Hmx::CloseAppPropData();
    Hmx::SetAppPropDataPath("");
    Hmx::SetAppPropDataAvailableForTesting(true);
    zpref::ResetPoliciesForTesting();
    Hmx::ClearSysInfoOverrides();
  }

  // An interaction event whose "error_reason" (a free string) holds `reason` when non-empty.
  static std::unique_ptr<ISnowplowObject> Event(const std::string& reason = "") {
    std::unique_ptr<ISnowplowObject> r(QoroSnowplow::QoroSnowplowUtils::createSpObject(QoroSnowplow::ObjectID_aco_AcoInteract));
    if (!reason.empty()) r->setPropertyValue("error_reason", ZLogValue(reason));
    return r;
  }
  static std::string EventKey() { return Event()->getSchemaKey(); }
  static std::string LowerEventKey() { return LowerKey(Event().get()); }
  static std::string LowerKey(ISnowplowObject* record) {
    std::string k = record->getSchemaKey();
    for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
  }

  test_support::TempDir dir_{"qoro_sampling"};
};

// Without settings every record is uploaded and carries an empty sampling config version.
TEST_F(SamplingTest, NoSettingsUploadsEverything) {
  QoroMonitorLogSampling sampling;
  auto event = Event();
  EXPECT_TRUE(sampling.SamplingDecision(event.get()));
  EXPECT_EQ(event->get_sampling_config_version(), "");
  EXPECT_TRUE(sampling.SamplingDecision(nullptr));
}

// The decision and what it stamps on the record, for the user rate and the exception rules.
TEST_F(SamplingTest, DecisionTable) {
  ASSERT_NE(LowerEventKey(), EventKey()) << "the test needs a schema key with capitals";
  struct Case {
    const char* name;
    float userRate;
    int rateHash;
    bool lowerCaseName;                        // exception stored under the lower-cased key
    std::vector<SamplingExceptionDetail> details;  // empty: no exception for the event
    const char* reason;                        // the record's error_reason
    bool upload;
    double stampedRate;
  } cases[] = {
      {"rate equal to hash is dropped", 0.25f, 25, true, {}, "", false, 0},
      {"rate above hash is uploaded", 0.25f, 24, true, {}, "", true, 0.25},
      {"matching field value decides", 0.0f, 50, true, {Detail("error_reason", {ZLogValue(std::string("send"))}, 1.0f)}, "send", true, 1.0},
      {"capitalised event name never matches", 0.0f, 50, false, {Detail("error_reason", {ZLogValue(std::string("send"))}, 1.0f)}, "send", false, 0},
      {"other field value does not decide", 0.0f, 50, true, {Detail("error_reason", {ZLogValue(std::string("send"))}, 1.0f)}, "keep", false, 0},
      {"absent field does not decide", 0.0f, 50, true, {Detail("error_reason", {ZLogValue(std::string("send"))}, 1.0f)}, "", false, 0},
      {"value of another kind does not match", 0.0f, 50, true, {Detail("error_reason", {ZLogValue::Int64(1)}, 1.0f)}, "1", false, 0},
      {"negative matching rate keeps the user rate", 0.25f, 24, true, {Detail("error_reason", {ZLogValue(std::string("send"))}, -1.0f)}, "send", true, 0.25},
      {"whole-event rate -1 is never uploaded", 1.0f, -50, true, {Detail("", {}, -1.0f)}, "", false, 0},
      {"walk goes on to the next detail", 0.0f, 50, true, {Detail("error_reason", {ZLogValue(std::string("x"))}, 0.0f), Detail("", {}, 0.6f)}, "send", true, 0.6},
      {"second value of a detail matches", 0.0f, 50, true, {Detail("error_reason", {ZLogValue(std::string("a")), ZLogValue(std::string("send"))}, 0.75f)}, "send", true, 0.75},
  };
  for (const Case& c : cases) {
    QoroMonitorLogSampling sampling;
    sampling.Init(nullptr);
    SamplingCollectionInfo info = Settings("v7", c.userRate, c.rateHash);
    if (!c.details.empty()) info._all_exception[c.lowerCaseName ? LowerEventKey() : EventKey()] = c.details;
    ASSERT_EQ(sampling.UpdateCollectionSampling(info, false, false), 1) << c.name;

    auto event = Event(c.reason);
    EXPECT_EQ(sampling.SamplingDecision(event.get()), c.upload) << c.name;
    EXPECT_EQ(event->get_sampling_config_version(), "v7") << c.name;
    Json::Value data = DataOf(event.get());
    EXPECT_NEAR(data["sampling_rate"].asDouble(), c.stampedRate, 1e-6) << c.name;
  }
}

// A dropped record is logged with its action and noted in the memory log.
TEST_F(SamplingTest, DroppedRecordIsLoggedWithItsAction) {
  obk::ClearMemoryLog();
  QoroMonitorLogSampling sampling;
  SamplingCollectionInfo info = Settings("v1", 0.0f, 50);
  info._all_exception[LowerEventKey()] = {Detail("error_reason", {ZLogValue(std::string("send"))}, 0.0f)};
  sampling.UpdateCollectionSampling(info, false, false);
  auto event = Event("send");
  EXPECT_FALSE(sampling.SamplingDecision(event.get()));
  const std::string line = "need ignore: " + LowerEventKey() + " action: send";
  EXPECT_TRUE(logging::RecentLogContains("[QoroMonitorLogSampling::SamplingDecision] " + line, 2));
  bool inMemoryLog = false;
  for (const auto& e : obk::MemoryLogSnapshot(1001)) inMemoryLog |= e.text == line && e.level == 2;
  EXPECT_TRUE(inMemoryLog);
}

// Without force the settings are never replaced while a version is held; an empty version is
// refused; outside the main process the same version and account type are not applied again.
TEST_F(SamplingTest, UpdateRules) {
  QoroMonitorLogSampling sampling;
  sampling.Init(nullptr);
  EXPECT_EQ(sampling.UpdateCollectionSampling(Settings("", 1.0f, 1), false, true), 0);
  EXPECT_EQ(sampling.UpdateCollectionSampling(Settings("v1", 0.5f, 10), false, false), 1);
  EXPECT_EQ(sampling.UpdateCollectionSampling(Settings("v2", 0.9f, 20), false, false), 0);
  EXPECT_EQ(sampling.GetSamplingInfo()._sampling_version, "v1");
  EXPECT_EQ(sampling.UpdateCollectionSampling(Settings("v2", 0.9f, 20), false, true), 1);
  EXPECT_EQ(sampling.GetSamplingInfo()._rate_hash, 20);
  EXPECT_FALSE(sampling.IsSaved());

  Hmx::SetProcessType(2);
  QoroMonitorLogSampling child;
  child.Init(nullptr);
  EXPECT_FALSE(child.IsMainProcess());
  EXPECT_EQ(child.UpdateCollectionSampling(Settings("v1", 0.5f, 10), true, false), 1);
  EXPECT_EQ(child.UpdateCollectionSampling(Settings("v1", 0.7f, 10), true, true), 0);
  EXPECT_EQ(child.UpdateCollectionSampling(Settings("v2", 0.7f, 10), true, true), 1);
  // Saving is the main process's job.
  EXPECT_FALSE(child.IsSaved());
  Hmx::CStringT<char> stored;
  EXPECT_FALSE(AppDataReadString(kSamplingConfigKey, stored));
}

// The main process saves the settings; a fresh object reads them back from the store.
TEST_F(SamplingTest, SavedSettingsRoundTripThroughTheStore) {
  SamplingCollectionInfo info = Settings("2024-05", 0.5f, 33);
  info._account_type = 3;
  info._all_exception["vnd.qoro.aco.acointeract"] = {
      Detail("error_reason", {ZLogValue(std::string("send")), ZLogValue::Int64(7), ZLogValue::Double(1.5),
                              ZLogValue::Bool(true)}, 1.0f),
      Detail("", {}, 0.25f)};
  info._all_exception["vnd.qoro.chat.chatinteract"] = {Detail("", {}, 0.0f)};
  {
    QoroMonitorLogSampling sampling;
    sampling.Init(nullptr);
    ASSERT_EQ(sampling.UpdateCollectionSampling(info, true, false), 1);
    EXPECT_TRUE(sampling.IsSaved());
    // Once saved in this process, the store is not read again.
    EXPECT_EQ(sampling.parseExceptionInfoFromLocal(), 1);
  }
  Hmx::CStringT<char> version, config;
  int32_t accountType = 0;
  ASSERT_TRUE(AppDataReadString(kSamplingVersionKey, version));
  ASSERT_TRUE(AppDataReadString(kSamplingConfigKey, config));
  ASSERT_TRUE(AppDataReadInt(kSamplingAccountTypeKey, accountType));
  EXPECT_EQ(version, "2024-05");
  EXPECT_EQ(accountType, 3);

  Json::Value stored, expected;
  ASSERT_TRUE(json::Parse(config.str(), stored));
  ASSERT_TRUE(json::Parse(R"({"version":"2024-05","user_rate":0.5,"account_type":3,"rate_hash":33,"exceptions":[
      {"event_name":"vnd.qoro.aco.acointeract","fields":[
          {"rate":1.0,"field_name":"error_reason","values":["send",7,1.5,true]},{"rate":0.25}]},
      {"event_name":"vnd.qoro.chat.chatinteract","fields":[{"rate":0.0}]}]})",
                          expected));
  EXPECT_EQ(stored, expected) << config;
  EXPECT_EQ(config.str().back(), '\n');  // the compact writer's text, kept whole

  QoroMonitorLogSampling fresh;
  fresh.Init(nullptr);
  ASSERT_EQ(fresh.parseExceptionInfoFromLocal(), 1);
  const SamplingCollectionInfo loaded = fresh.GetSamplingInfo();
  EXPECT_EQ(loaded._sampling_version, "2024-05");
  EXPECT_EQ(loaded._exception_string, config.str());
  EXPECT_FLOAT_EQ(loaded._user_rate, 0.5f);
  EXPECT_EQ(loaded._rate_hash, 33);
  ASSERT_EQ(loaded._all_exception.size(), 2u);
  const auto& details = loaded._all_exception.at("vnd.qoro.aco.acointeract");
  ASSERT_EQ(details.size(), 2u);
  ASSERT_EQ(details[0].values.size(), 4u);
  EXPECT_EQ(details[0].values[0], ZLogValue(std::string("send")));
  EXPECT_EQ(details[0].values[1], ZLogValue::Int64(7));
  EXPECT_EQ(details[0].values[2], ZLogValue::Double(1.5));
  EXPECT_EQ(details[0].values[3], ZLogValue::Bool(true));
  EXPECT_TRUE(details[1].field_name.empty());

  std::string v;
  uint32_t a = 0;
  EXPECT_EQ(fresh.localSamplingVersion(v), 1);
  EXPECT_EQ(v, "2024-05");
  EXPECT_EQ(fresh.localAccountType(a), 1);
  EXPECT_EQ(a, 3u);
}

// Reading stored settings documents of every shape: what is valid is taken, what is not is
// skipped, and a document that is not a JSON object changes nothing.
TEST_F(SamplingTest, StoredSettingsDocuments) {
  struct Case {
    const char* name;
    const char* text;
    int result;
    const char* version;   // version in force afterwards ("old" = unchanged)
    size_t exceptions;     // exception map size afterwards (old: 1)
    size_t firstDetails;   // details of "e1" (when present)
    size_t firstValues;    // values of the first detail of "e1"
  } cases[] = {
      {"not JSON", "{broken", 0, "old", 1, 0, 0},
      {"not an object", "[1,2]", 0, "old", 1, 0, 0},
      {"exceptions missing", R"({"version":"n1","user_rate":1,"rate_hash":5})", 1, "n1", 0, 0, 0},
      {"wrong scalar types", R"({"version":5,"rate_hash":"x","exceptions":[]})", 1, "old", 0, 0, 0},
      {"bad exceptions skipped",
       R"({"version":"n2","exceptions":[{"event_name":1,"fields":[]},{"event_name":"e0"},"x",
           {"event_name":"e1","fields":[{"rate":"1"},{"rate":1,"field_name":"f","values":[1,2.5,"s",false,null,[1],{},18446744073709551615]},{"rate":0.5,"field_name":3}]}]})",
       1, "n2", 1, 2, 4},
      {"second event of the same name refused",
       R"({"version":"n3","exceptions":[{"event_name":"e1","fields":[{"rate":1}]},{"event_name":"e1","fields":[{"rate":1},{"rate":2}]}]})",
       1, "n3", 1, 1, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(AppDataWriteString(kSamplingConfigKey, c.text));
    QoroMonitorLogSampling sampling;
    sampling.Init(nullptr);
    SamplingCollectionInfo old = Settings("old", 0.1f, 1);
    old._all_exception["old_event"] = {Detail("", {}, 1.0f)};
    ASSERT_EQ(sampling.UpdateCollectionSampling(old, false, false), 1);

    EXPECT_EQ(sampling.parseExceptionInfoFromLocal(), c.result) << c.name;
    const SamplingCollectionInfo info = sampling.GetSamplingInfo();
    EXPECT_EQ(info._sampling_version, c.version) << c.name;
    EXPECT_EQ(info._exception_string, c.text) << c.name;
    EXPECT_EQ(info._all_exception.size(), c.exceptions) << c.name;
    auto e1 = info._all_exception.find("e1");
    if (c.firstDetails) {
      ASSERT_NE(e1, info._all_exception.end()) << c.name;
      ASSERT_EQ(e1->second.size(), c.firstDetails) << c.name;
      EXPECT_EQ(e1->second[0].values.size(), c.firstValues) << c.name;
    }
  }
  EXPECT_TRUE(logging::RecentLogContains("[QoroMonitorLogSampling::jsonToAllException] detail insert failed :e1", 4));
  EXPECT_TRUE(logging::RecentLogContains("[QoroMonitorLogSampling::jsonToAllException] no exceptions.", 3));
  EXPECT_TRUE(logging::RecentLogContains("[QoroMonitorLogSampling::jsonToAllException] failed due to invalid data.", 4));
}

// Damaged stored settings: the read reports failure, or takes nothing from a member it cannot
// use, and the settings in force stay as they were.
TEST_F(SamplingTest, HostileStoredSettingsChangeNothing) {
  for (const test_support::HostileText& c : test_support::HostileStoredTexts("rate_hash")) {
    ASSERT_TRUE(AppDataWriteString(kSamplingConfigKey, c.text));
    QoroMonitorLogSampling sampling;
    sampling.Init(nullptr);
    ASSERT_EQ(sampling.UpdateCollectionSampling(Settings("old", 0.1f, 1), false, false), 1);
    int result = -1;
    EXPECT_NO_THROW(result = sampling.parseExceptionInfoFromLocal()) << c.name;
    EXPECT_EQ(result, c.object ? 1 : 0) << c.name;
    const SamplingCollectionInfo info = sampling.GetSamplingInfo();
    EXPECT_EQ(info._sampling_version, "old") << c.name;
    EXPECT_EQ(info._rate_hash, 1) << c.name;
    EXPECT_FLOAT_EQ(info._user_rate, 0.1f) << c.name;
  }
}

// Missing store or missing value: nothing is read; outside the main process the store is not used.
TEST_F(SamplingTest, LocalReadsWithoutStoreOrValue) {
  QoroMonitorLogSampling sampling;
  sampling.Init(nullptr);
  EXPECT_EQ(sampling.parseExceptionInfoFromLocal(), 0);  // nothing stored yet
  sampling.UpdateCollectionSampling(Settings("held", 0.0f, 10), false, false);
  // A failed read keeps the version in force: records are still decided and stamped by it, and
  // an unforced update is still refused.
  std::string version = "x";
  EXPECT_EQ(sampling.localSamplingVersion(version), 0);
  EXPECT_EQ(version, "held");
  EXPECT_EQ(sampling.GetSamplingInfo()._sampling_version, "held");
  auto event = Event();
  EXPECT_FALSE(sampling.SamplingDecision(event.get()));
  EXPECT_EQ(event->get_sampling_config_version(), "held");
  EXPECT_EQ(sampling.UpdateCollectionSampling(Settings("other", 1.0f, 0), false, false), 0);
  // A successful read takes the stored version.
  ASSERT_TRUE(AppDataWriteString(kSamplingVersionKey, "stored"));
  EXPECT_EQ(sampling.localSamplingVersion(version), 1);
  EXPECT_EQ(version, "stored");
  ASSERT_TRUE(Hmx::GetQoroAppPropDataApi(0)->Delete(kSamplingVersionKey, "QoroChat"));

  Hmx::SetAppPropDataAvailableForTesting(false);
  uint32_t account = 77;
  EXPECT_EQ(sampling.parseExceptionInfoFromLocal(), 0);
  EXPECT_EQ(sampling.localAccountType(account), 1);
  EXPECT_EQ(account, 77u);
  Hmx::SetAppPropDataAvailableForTesting(true);

  Hmx::SetProcessType(2);
  AppDataWriteString(kSamplingConfigKey, R"({"version":"n"})");
  QoroMonitorLogSampling child;
  child.Init(nullptr);
  EXPECT_EQ(child.parseExceptionInfoFromLocal(), 0);
  EXPECT_EQ(child.localSamplingVersion(version), 1);
  EXPECT_EQ(version, "");
}

// The main process publishes the settings in force through the delegate as the user setting of
// the sampling policy; another process picks them up from the policy update.
TEST_F(SamplingTest, SettingsTravelThroughTheSamplingPolicy) {
  FakeSamplingDelegate delegate;
  QoroMonitorLogSampling main;
  main.Init(&delegate);
  ASSERT_EQ(main.UpdateCollectionSampling(Settings("v9", 0.5f, 10), true, false), 1);
  Hmx::CStringT<char> policy;
  ASSERT_TRUE(ReadStringPolicy(kPolicyCollectionSampling, policy));
  EXPECT_EQ(policy, "v9|" + std::to_string(0.5f));

  Hmx::SetProcessType(2);
  QoroMonitorLogSampling child;
  child.Init(&delegate);
  child.OnPolicyUpdated({97});  // not the sampling policy
  EXPECT_EQ(child.GetSamplingInfo()._sampling_version, "");
  child.OnPolicyUpdated({kPolicyCollectionSampling});
  EXPECT_EQ(child.GetSamplingInfo()._sampling_version, "v9");
  EXPECT_FLOAT_EQ(child.GetSamplingInfo()._user_rate, 0.5f);
  // Forced outside the main process: a newer text replaces the settings.
  UpdatePolicyUserSetting(kPolicyCollectionSampling, "v10|0.25");
  child.OnPolicyUpdated({kPolicyCollectionSampling});
  EXPECT_EQ(child.GetSamplingInfo()._sampling_version, "v10");
  EXPECT_FALSE(child.IsSaved());

  QoroMonitorLogSampling late;
  late.Init(&delegate);
  late.OnPolicyReady();
  EXPECT_EQ(late.GetSamplingInfo()._sampling_version, "v10");

  // The main process does not take the policy at start-up, and without force keeps what it holds.
  Hmx::SetProcessType(1);
  QoroMonitorLogSampling second;
  second.Init(&delegate);
  second.OnPolicyReady();
  EXPECT_EQ(second.GetSamplingInfo()._sampling_version, "");
  EXPECT_EQ(main.UpdateLocalSamplingB64("v11|0.1", true, false), 0);
  EXPECT_EQ(main.GetSamplingInfo()._sampling_version, "v9");
}

// Without a delegate the policy text is neither written nor read.
TEST_F(SamplingTest, WithoutDelegateThePolicyIsNotUsed) {
  QoroMonitorLogSampling sampling;
  sampling.Init(nullptr);
  sampling.UpdateCollectionSampling(Settings("v1", 1.0f, 0), false, false);
  Hmx::CStringT<char> policy;
  EXPECT_FALSE(ReadStringPolicy(kPolicyCollectionSampling, policy));
  EXPECT_EQ(sampling.UpdateLocalSamplingB64("v2|1", false, true), 0);
  sampling.OnPolicyUpdated({kPolicyCollectionSampling});
  EXPECT_TRUE(logging::RecentLogContains("OnPolicyUpdated Sampling delegate not set, so policy update not supported!!!", 4));

  // At start-up another process still reads the policy and logs its text after the warning,
  // but cannot take it.
  UpdatePolicyUserSetting(kPolicyCollectionSampling, "v3|0.5");
  Hmx::SetProcessType(2);
  QoroMonitorLogSampling child;
  child.Init(nullptr);
  child.OnPolicyReady();
  EXPECT_TRUE(logging::RecentLogContains("OnPolicyReady Sampling delegate not set, so policy update not supported!!!", 4));
  EXPECT_TRUE(logging::RecentLogContains("OnPolicyReady zPolicy_CollectionSamplingUpdate sampling config: v3|0.5", 2));
  EXPECT_EQ(child.GetSamplingInfo()._sampling_version, "");
}

// A numeric rule value matches a number field of any width by value; other kinds match only
// a value of the same kind.
TEST_F(SamplingTest, NumericRuleValuesMatchByValue) {
  constexpr int64_t kTwoTo53 = 9007199254740992LL;
  struct Case {
    const char* name;
    ZLogValue rule;
    ZLogValue field;  // set on "error_code", a number field
    bool upload;
  } cases[] = {
      {"int64 rule, int32 field", ZLogValue::Int64(5), ZLogValue::Int32(5), true},
      {"int64 rule, int64 field", ZLogValue::Int64(5), ZLogValue::Int64(5), true},
      {"int64 rule, integral double field", ZLogValue::Int64(5), ZLogValue::Double(5.0), true},
      {"int64 rule, fractional double field", ZLogValue::Int64(5), ZLogValue::Double(5.5), false},
      {"int64 rule, other int32", ZLogValue::Int64(5), ZLogValue::Int32(6), false},
      {"negative int64 rule, int32 field", ZLogValue::Int64(-7), ZLogValue::Int32(-7), true},
      {"int32 rule, int64 field", ZLogValue::Int32(5), ZLogValue::Int64(5), true},
      {"double rule, int32 field", ZLogValue::Double(5.0), ZLogValue::Int32(5), true},
      {"double rule, double field", ZLogValue::Double(5.5), ZLogValue::Double(5.5), true},
      {"fractional double rule, int32 field", ZLogValue::Double(5.5), ZLogValue::Int32(5), false},
      {"int64 rule beyond double precision", ZLogValue::Int64(kTwoTo53 + 1), ZLogValue::Double(kTwoTo53), false},
      {"double rule 2^63, largest int64 field", ZLogValue::Double(9223372036854775808.0),
       ZLogValue::Int64(INT64_MAX), false},
      {"string rule, int32 field", ZLogValue(std::string("5")), ZLogValue::Int32(5), false},
      {"bool rule, int32 field", ZLogValue::Bool(true), ZLogValue::Int32(1), false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ISnowplowObject> record(
        QoroSnowplow::QoroSnowplowUtils::createSpObject(QoroSnowplow::ObjectID_phone_v2_LogTrace));
    ASSERT_TRUE(record->setPropertyValue("error_code", c.field)) << c.name;
    QoroMonitorLogSampling sampling;
    sampling.Init(nullptr);
    SamplingCollectionInfo info = Settings("v1", 0.0f, 50);
    info._all_exception[LowerKey(record.get())] = {Detail("error_code", {c.rule}, 1.0f)};
    ASSERT_EQ(sampling.UpdateCollectionSampling(info, false, false), 1) << c.name;
    EXPECT_EQ(sampling.SamplingDecision(record.get()), c.upload) << c.name;
  }
}

}  // namespace
