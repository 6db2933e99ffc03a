// The entity composer: tracker parameters, the basic user, device and product entities, the
// delegates' matching rules and the cluster name of a web-domain URL, on the real platform.

#include <gtest/gtest.h>
#include <json/value.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Hmx/HmxSysInfo.h"
#include "Hmx/HmxTime.h"
#include "common/QoroTelemetryConstants.h"
#include "composer/QoroTelemetryComposer.h"
#include "core/QoroSnowplowUtils.h"
#include "MonitorLog/QoroMonitorLogItem.h"
#include "common/JsonCompat.h"
#include "meetings/meetings_DeviceEntity.h"

using namespace ns_qoro_telemetry;
using QoroSnowplow::ISnowplowObject;

namespace {

// A small log item: first value wins per id, names come from the test, the schema area from the
// event record's schema key (the part between the second and third dot).
class TestItem final : public IMonitorLogItem {
 public:
  std::map<std::string, Hmx::CStringT<char>> names;
  std::string area;  // when set, the schema area regardless of the event record

  bool IsValid() override { return !Name("event_name").IsEmpty(); }
  const Hmx::CStringT<char>& GetProductType() override { return Name("product_type"); }
  const Hmx::CStringT<char>& GetEventName() override { return Name("event_name"); }
  const Hmx::CStringT<char>& GetMetricsName() override { return Name("metrics_name"); }
  const Hmx::CStringT<char>& GetSubMetricsName() override { return Name("sub_metrics_name"); }
  const Hmx::CStringT<char>& GetServiceName() override { return Name("service_name"); }
  const Hmx::CStringT<char>& GetFeatureName() override { return Name("feature_name"); }
  const Hmx::CStringT<char>& GetSubFeatureName() override { return Name("sub_feature_name"); }
  const Hmx::CStringT<char>& GetInteractName() override { return Name("interact"); }
  const Hmx::CStringT<char>& GetEventSource() override { return Name("event_source"); }
  const Hmx::CStringT<char>& GetEventLocation() override { return Name("event_location"); }
  const Hmx::CStringT<char>& GetEventType() override { return Name("event_type"); }
  const Hmx::CStringT<char>& GetScenarioName() override { return Name("scenario_name"); }
  const Hmx::CStringT<char>& GetLogName() override { return Name("log_name"); }
  const Hmx::CStringT<char>& GetPayloadJson() override { return payload_; }
  const Hmx::CStringT<char>& GetSchemaName() override {
    if (!area.empty()) return schema_ = area;
    const ZLogValue& event = GetProperty(kLogPropertyEventRecord);
    if (event.kind == ZLogValue::kObject && event.object) {
      const std::string key = event.object->getSchemaKey();
      const auto first = key.find('.');
      const auto second = first == std::string::npos ? first : key.find('.', first + 1);
      const auto third = second == std::string::npos ? second : key.find('.', second + 1);
      if (third != std::string::npos) schema_ = key.substr(second + 1, third - second - 1);
    }
    return schema_;
  }
  void SetObject(int id, ISnowplowObject* record) override {
    if (!props_.count(id)) props_.emplace(id, ZLogValue(record));
    else delete record;
  }
  void SetObjectList(int id, const std::vector<ISnowplowObject*>& records) override {
    if (records.empty()) return;
    ZLogValue list = ZLogValue::List();
    for (ISnowplowObject* r : records) list.list.push_back(ZLogValue(r));
    if (!props_.count(id)) props_.emplace(id, list);
  }
  void SetValueList(int id, const std::vector<ZLogValue>& values) override {
    ZLogValue list = ZLogValue::List();
    list.list = values;
    if (!props_.count(id)) props_.emplace(id, list);
  }
  const ZLogValue& GetProperty(int id) override {
    auto it = props_.find(id);
    return it == props_.end() ? EmptyLogValue() : it->second;
  }
  void SetStringProperties(const std::map<int, Hmx::CStringT<char>>& values) override {
    for (const auto& v : values)
      if (!v.second.IsEmpty() && !props_.count(v.first)) props_.emplace(v.first, ZLogValue(v.second.str()));
  }
  Hmx::CStringT<char> GetRateLimitKey() override { return Hmx::CStringT<char>(); }
  bool NeedSkipRateLimitCheck() override { return false; }

  std::string Text(int id) { return GetProperty(id).kind == ZLogValue::kString ? GetProperty(id).str : "<none>"; }

 private:
  const Hmx::CStringT<char>& Name(const std::string& n) { return names[n]; }
  std::map<int, ZLogValue> props_;
  Hmx::CStringT<char> payload_, schema_;
};

class FakeProvider final : public ITelemetryBaseInfoProvider {
 public:
  TelemetryDeviceCache device;
  Hmx::CStringT<char> cluster, webDomain;
  TelemetryUserInfo user;
  std::vector<bool> clusterFlags;
  int deviceFills = 0;

  void FillDeviceInfo(TelemetryDeviceCache& cache) override {
    ++deviceFills;
    cache = device;
  }
  Hmx::CStringT<char> GetClusterName(bool flag) override {
    clusterFlags.push_back(flag);
    return cluster;
  }
  Hmx::CStringT<char> GetWebDomain(bool, int) override { return webDomain; }
  void GetUserInfo(TelemetryUserInfo& out) override { out = user; }
};

class RecordingDelegate final : public IQoroTelemetryBizDelegate {
 public:
  RecordingDelegate(std::string source, std::vector<std::string>* calls) : source_(std::move(source)), calls_(calls) {}
  bool ComposeEntities(IMonitorLogItem*) override {
    calls_->push_back(source_ + ":plain");
    return true;
  }
  bool ComposeEntities(IMonitorLogItem*, const std::unordered_set<QoroSnowplow::ObjectID>&) override {
    calls_->push_back(source_ + ":required");
    return true;
  }
  const std::string& GetDelegateSource() override { return source_; }

 private:
  std::string source_;
  std::vector<std::string>* calls_;
};

ISnowplowObject* Make(QoroSnowplow::ObjectID id) {
  ISnowplowObject* r = QoroSnowplow::QoroSnowplowUtils::createSpObject(id);
  EXPECT_NE(r, nullptr) << "record " << id << " is not built";
  return r;
}

Json::Value DataOf(ISnowplowObject* record) {
  Json::Value out;
  auto* serial = static_cast<QoroSnowplow::ISnowplowJsonSerial*>(record->query_interface(QoroSnowplow::kJsonSerialInterfaceId));
  serial->getJson(out);
  return out["data"];
}

std::string Field(ISnowplowObject* record, const char* name) {
  ZLogValue v;
  return record->queryPropertyValue(name, v) ? v.str : "<unset>";
}

const std::unordered_set<QoroSnowplow::ObjectID> kNoRequiredIds;

class ComposerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Hmx::ClearSysInfoOverrides();
    Hmx::SetSysInfoOverride(Hmx::SysInfoField::kClientVersion, "5.17.3");
    Hmx::SetSysInfoOverride(Hmx::SysInfoField::kOSVersion, "14.2");
    Hmx::SetSysInfoOverride(Hmx::SysInfoField::kProductName, "MacBookPro18,3");
    Hmx::SetSysInfoOverride(Hmx::SysInfoField::kGPUModel, "gpu-x");
    Hmx::SetSysInfoOverride(Hmx::SysInfoField::kCPUType, "cpu-y");
    Hmx::SetSysInfoOverride(Hmx::SysInfoField::kRegionName, "DE");
    Hmx::SetSysInfoOverride(Hmx::SysInfoField::kResolution, "2560x1600");
    Hmx::SetSysInfoOverride(Hmx::SysInfoField::kNetworkType, "wifi");
    Hmx::SetSysInfoOverride(Hmx::SysInfoField::kLanguage, "de-DE");
    Hmx::SetSysInfoOverride(Hmx::SysInfoField::kTotalRAMGB, "16");
    Hmx::SetProcessType(1);
    provider_.device.device_id = "device-42";
    provider_.user.user_id = "user-1";
    provider_.user.account_id = "account-1";
    provider_.cluster = "cl9";
    Helper().ResetDeviceCache();
    Helper().SetProvider(&provider_);
    Helper().SetProductionDomainSuffixes(TelemetryBaseInfoHelper::DefaultProductionDomainSuffixes());
  }
  void TearDown() override {
    Helper().SetProvider(nullptr);
    Helper().ResetDeviceCache();
    Hmx::ClearSysInfoOverrides();
  }
  static TelemetryBaseInfoHelper& Helper() { return TelemetryBaseInfoHelper::GetInstance(); }

  FakeProvider provider_;
  TelemetryComposer composer_;
};

// Which name of the event record decides the event kind ("aid"), first match wins.
TEST_F(ComposerTest, EventKindFollowsThePrecedenceOfTheEventRecordNames) {
  struct Case {
    const char *event, *scenario, *metrics, *log, *kind;
  } cases[] = {
      {"join", "join_meeting", "rate_limit", "exception", "interaction"},
      {"", "join_meeting", "rate_limit", "exception", "scenario"},
      {"", "", "rate_limit", "exception", "metrics"},
      {"", "", "", "exception", "logging"},
      {"", "", "", "", "<none>"},
  };
  for (const Case& c : cases) {
    TestItem item;
    item.names = {{"event_name", c.event}, {"scenario_name", c.scenario}, {"metrics_name", c.metrics},
                  {"log_name", c.log}};
    ASSERT_TRUE(composer_.ComposeEvent(&item, kNoRequiredIds));
    EXPECT_EQ(item.Text(kLogPropertyAppId), c.kind) << c.event << "/" << c.scenario << "/" << c.metrics;
  }
}

// Every tracker parameter is filled only when the item does not hold it yet; an event id the host
// set is kept as well, because the item never replaces a stored value.
TEST_F(ComposerTest, TrackerParametersAreFilledOnlyWhenEmpty) {
  Hmx::ScopedManualClock clock(1700000000123LL);
  const int ids[] = {kLogPropertyDeviceTime, kLogPropertyEvent, kLogPropertyEventId, kLogPropertyPlatform,
                     kLogPropertyTrackerVersion, kLogPropertyAppId};
  for (int preset : ids) {
    TestItem item;
    item.names["event_name"] = "join";
    item.SetStringProperties({{preset, "host-value"}});
    composer_.ComposeEvent(&item, kNoRequiredIds);
    const std::map<int, std::string> expected = {{kLogPropertyDeviceTime, "1700000000123"},
                                                 {kLogPropertyEvent, "ue"},
                                                 {kLogPropertyPlatform, "app"},
                                                 {kLogPropertyTrackerVersion, "cpp-0.2.0"},
                                                 {kLogPropertyAppId, "interaction"}};
    for (int id : ids) {
      if (id == preset) {
        EXPECT_EQ(item.Text(id), "host-value") << "id " << id << " was replaced";
      } else if (id == kLogPropertyEventId) {
        const std::string eid = item.Text(id);
        EXPECT_EQ(eid.size(), 36u) << eid;
        EXPECT_EQ(eid.find_first_of("{}"), std::string::npos) << eid;
      } else {
        EXPECT_EQ(item.Text(id), expected.at(id)) << "id " << id << " preset " << preset;
      }
    }
  }
}

// Two items get different event ids; a non-string value under a parameter id also counts as set.
TEST_F(ComposerTest, EventIdsAreFreshAndNonStringValuesAreKept) {
  TestItem a, b;
  composer_.ComposeEvent(&a, kNoRequiredIds);
  composer_.ComposeEvent(&b, kNoRequiredIds);
  EXPECT_NE(a.Text(kLogPropertyEventId), b.Text(kLogPropertyEventId));

  TestItem c;
  c.SetValueList(kLogPropertyEvent, {ZLogValue::Int32(1)});
  composer_.ComposeEvent(&c, kNoRequiredIds);
  EXPECT_EQ(c.GetProperty(kLogPropertyEvent).kind, ZLogValue::kList);
}

// The user, both device kinds and the product entity of one item, filled from the provider and
// the system; fields the host already set stay, other records are not touched.
TEST_F(ComposerTest, BasicEntitiesAreCompletedByKind) {
  TestItem item;
  ISnowplowObject* user = Make(QoroSnowplow::ObjectID_aco_v2_UserEntity);
  user->setPropertyValue("account_id", ZLogValue(std::string("host-account")));
  ISnowplowObject* plainDevice = Make(QoroSnowplow::ObjectID_aco_DeviceEntity);
  ISnowplowObject* meetingsDevice = Make(QoroSnowplow::ObjectID_meetings_DeviceEntity);
  ISnowplowObject* product = Make(QoroSnowplow::ObjectID_aco_v2_ProductEntity);
  ISnowplowObject* other = Make(QoroSnowplow::ObjectID_aco_PromptEntity);
  item.SetObjectList(kLogPropertyContexts, {user, plainDevice, meetingsDevice, product, other});

  ASSERT_TRUE(composer_.ComposeEvent(&item, kNoRequiredIds));

  EXPECT_EQ(Field(user, "user_id"), "user-1");
  EXPECT_EQ(Field(user, "account_id"), "host-account");

  Json::Value basic = DataOf(plainDevice);
  EXPECT_EQ(basic["device_id"].asString(), "device-42");
  EXPECT_EQ(basic["device_model"].asString(), "MacBookPro18,3");
  EXPECT_EQ(basic["os_name"].asString(), "mac");
  EXPECT_EQ(basic["os_version"].asString(), "14.2");
  EXPECT_FALSE(basic.isMember("gpu_model"));

  Json::Value full = DataOf(meetingsDevice);
  EXPECT_EQ(full["device_id"].asString(), "device-42");
  EXPECT_EQ(full["device_manufacturer"].asString(), "apple");
  EXPECT_EQ(full["app_version"].asString(), "5.17.3");
  EXPECT_EQ(full["gpu_model"].asString(), "gpu-x");
  EXPECT_EQ(full["cpu_type"].asString(), "cpu-y");
  EXPECT_EQ(full["device_country"].asString(), "DE");
  EXPECT_EQ(full["language_setting"].asString(), "de-DE");
  EXPECT_EQ(full["network_type"].asString(), "wifi");
  EXPECT_EQ(full["resolution"].asString(), "2560x1600");
  EXPECT_EQ(full["total_ram_gb"].asInt64(), 16);

  // The product comes after a device in the list, so the client version is known.
  EXPECT_EQ(Field(product, "client_type"), "vdi");
  EXPECT_EQ(Field(product, "client_version"), "5.17.3");
  EXPECT_EQ(Field(product, "cluster_db_name"), "cl9");
  EXPECT_EQ(provider_.clusterFlags, std::vector<bool>{false});  // main process: flag false

  EXPECT_EQ(DataOf(other), DataOf(std::unique_ptr<ISnowplowObject>(Make(QoroSnowplow::ObjectID_aco_PromptEntity)).get()));
}

// The meetings device's app version is the client version of the moment; the product keeps the
// version cached with the device facts.
TEST_F(ComposerTest, AppVersionIsReadAfreshEachTime) {
  TestItem first;
  first.SetObjectList(kLogPropertyContexts, {Make(QoroSnowplow::ObjectID_meetings_DeviceEntity)});
  ASSERT_TRUE(composer_.ComposeEvent(&first, kNoRequiredIds));

  Hmx::SetCurrentVersion("5.18.0");
  TestItem second;
  ISnowplowObject* device = Make(QoroSnowplow::ObjectID_meetings_DeviceEntity);
  ISnowplowObject* product = Make(QoroSnowplow::ObjectID_aco_v2_ProductEntity);
  second.SetObjectList(kLogPropertyContexts, {device, product});
  ASSERT_TRUE(composer_.ComposeEvent(&second, kNoRequiredIds));
  EXPECT_EQ(DataOf(device)["app_version"].asString(), "5.18.0");
  EXPECT_EQ(Field(product, "client_version"), "5.17.3");
}

// A machine without a GPU model, country or resolution and with RAM 0 gets JSON nulls in the
// meetings device entity.
TEST_F(ComposerTest, MeetingsDeviceGetsNullsForUnknownFacts) {
  Hmx::SetSysInfoOverride(Hmx::SysInfoField::kGPUModel, "");
  Hmx::SetSysInfoOverride(Hmx::SysInfoField::kCPUType, "");
  Hmx::SetSysInfoOverride(Hmx::SysInfoField::kRegionName, "");
  Hmx::SetSysInfoOverride(Hmx::SysInfoField::kResolution, "");
  Hmx::SetSysInfoOverride(Hmx::SysInfoField::kTotalRAMGB, "0");
  Hmx::SetSysInfoOverride(Hmx::SysInfoField::kProductName, "");
  TestItem item;
  ISnowplowObject* device = Make(QoroSnowplow::ObjectID_meetings_DeviceEntity);
  item.SetObjectList(kLogPropertyContexts, {device});
  composer_.ComposeEvent(&item, kNoRequiredIds);

  Json::Value data = DataOf(device);
  for (const char* key : {"gpu_model", "cpu_type", "device_country", "resolution", "total_ram_gb"}) {
    ASSERT_TRUE(data.isMember(key)) << key;
    EXPECT_TRUE(data[key].isNull()) << key;
  }
  EXPECT_EQ(data["device_model"].asString(), "unknown");
}

// Without a provider the user fields stay as the host left them, there is no device id, and the
// cluster name falls back to "aw1"; the product before any device has no client version yet.
TEST_F(ComposerTest, WithoutProviderNothingUnknownIsWritten) {
  Helper().SetProvider(nullptr);
  TestItem item;
  ISnowplowObject* user = Make(QoroSnowplow::ObjectID_aco_v2_UserEntity);
  ISnowplowObject* product = Make(QoroSnowplow::ObjectID_aco_v2_ProductEntity);
  ISnowplowObject* device = Make(QoroSnowplow::ObjectID_aco_DeviceEntity);
  item.SetObjectList(kLogPropertyContexts, {user, product, device});
  composer_.ComposeEvent(&item, kNoRequiredIds);

  EXPECT_EQ(Field(user, "user_id"), "<unset>");
  EXPECT_EQ(Field(user, "account_id"), "<unset>");
  EXPECT_EQ(Field(product, "client_version"), "<unset>");
  EXPECT_EQ(Field(product, "cluster_db_name"), "aw1");
  EXPECT_EQ(Field(device, "device_id"), "<unset>");
  EXPECT_EQ(Field(device, "os_name"), "mac");
}

// The singleton loads the device facts once a provider gives a device id, and keeps them.
TEST_F(ComposerTest, DeviceCacheIsLoadedOnceWithADeviceId) {
  TelemetryDeviceInfo info;
  ASSERT_TRUE(Helper().GetDeviceInfo(info));
  EXPECT_EQ(info.device_id, "device-42");
  EXPECT_EQ(info.os_name, "mac");
  Hmx::SetSysInfoOverride(Hmx::SysInfoField::kOSVersion, "15.0");
  ASSERT_TRUE(Helper().GetDeviceInfo(info));
  EXPECT_EQ(info.os_version, "14.2");
  EXPECT_EQ(provider_.deviceFills, 1);

  TelemetryBaseInfo base;
  ASSERT_TRUE(Helper().GetBaseInfo(base));
  EXPECT_EQ(base.user_id, "user-1");
  EXPECT_EQ(base.account_id, "account-1");
  EXPECT_EQ(base.client_type, "client");
  EXPECT_EQ(base.client_version, "5.17.3");
  EXPECT_EQ(base.cluster_name, "cl9");
  EXPECT_EQ(base.device_model, "MacBookPro18,3");
}

// Outside the main process the provider is asked for the cluster with the flag set; an empty
// cluster name is derived from the provider's web domain.
TEST_F(ComposerTest, ProductClusterComesFromTheWebDomainWhenTheProviderHasNone) {
  Hmx::SetProcessType(2);
  provider_.cluster = "";
  provider_.webDomain = "https://us07web.qoro.example";
  TestItem item;
  ISnowplowObject* product = Make(QoroSnowplow::ObjectID_aco_v2_ProductEntity);
  item.SetObjectList(kLogPropertyContexts, {product});
  composer_.ComposeEvent(&item, kNoRequiredIds);
  EXPECT_EQ(Field(product, "cluster_db_name"), "us07web");
  EXPECT_EQ(provider_.clusterFlags, std::vector<bool>{true});
}

TEST_F(ComposerTest, ClusterNameFromWebDomainUrl) {
  struct Case {
    const char *url, *cluster;
  } cases[] = {
      {"http://us02web.qoro.example", "aw1"},        // no "https://"
      {"https://127.0.0.1:8443/portal", "dev"},      // development environment
      {"https://localhost", "dev"},
      {"https://us05web.qoro.example", "us05web"},
      {"https://a.b.qoro-eu.example", "a.b"},         // a later suffix
      {"https://x.qorogov.example", "x"},
      {"https://x.qoro.example/home", "aw1"},         // a path after the host
      {"https://.qoro.example", "aw1"},               // nothing before the suffix
      {"https://qoro.example", "aw1"},
      {"", "aw1"},
      {"see https://eu1.qoro-us.example", "eu1"},     // the first "https://" counts
  };
  for (const Case& c : cases) {
    Hmx::CStringT<char> cluster("unchanged");
    Helper().ClusterNameFromWebDomain(c.url, cluster);
    EXPECT_EQ(cluster, c.cluster) << c.url;
  }

  Helper().SetProductionDomainSuffixes({".corp.invalid"});
  Hmx::CStringT<char> cluster;
  Helper().ClusterNameFromWebDomain("https://zone3.corp.invalid", cluster);
  EXPECT_EQ(cluster, "zone3");
  Helper().ClusterNameFromWebDomain("https://us05web.qoro.example", cluster);
  EXPECT_EQ(cluster, "aw1");
}

// Which registered delegates run for an item, by its schema area and the required object ids.
TEST_F(ComposerTest, DelegatesMatchTheSchemaArea) {
  std::vector<std::string> calls;
  RecordingDelegate aco("aco", &calls), acoV2("aco_v2", &calls), chat("chat", &calls);
  composer_.RegisterDelegate(&aco);
  composer_.RegisterDelegate(&acoV2);
  composer_.RegisterDelegate(&chat);

  struct Case {
    QoroSnowplow::ObjectID event;  // 0: no event record (empty area)
    bool required;
    std::vector<std::string> calls;
  } cases[] = {
      {QoroSnowplow::ObjectID_aco_v2_Interaction, false, {"aco:plain", "aco_v2:plain"}},
      {QoroSnowplow::ObjectID_aco_v2_Interaction, true, {"aco_v2:required"}},
      {QoroSnowplow::ObjectID_aco_AcoInteract, true, {"aco:required"}},
      {QoroSnowplow::ObjectID_calendar_v2_Interaction, false, {}},
  };
  for (const Case& c : cases) {
    calls.clear();
    TestItem item;
    item.SetObject(kLogPropertyEventRecord, Make(c.event));
    std::unordered_set<QoroSnowplow::ObjectID> ids;
    if (c.required) ids.insert(QoroSnowplow::ObjectID_aco_v2_UserEntity);
    ASSERT_TRUE(composer_.ComposeEvent(&item, ids));
    EXPECT_EQ(calls, c.calls) << item.GetSchemaName() << " required " << c.required;
  }
}

// Items of the "appliaction_performance" area reach every delegate, matching or not.
TEST_F(ComposerTest, PerformanceAreaReachesEveryDelegate) {
  std::vector<std::string> calls;
  RecordingDelegate x("x_source", &calls), y("y_source", &calls);
  composer_.RegisterDelegate(&x);
  composer_.RegisterDelegate(&y);
  TestItem item;
  item.area = "appliaction_performance";
  composer_.ComposeEvent(&item, kNoRequiredIds);
  EXPECT_EQ(calls, (std::vector<std::string>{"x_source:plain", "y_source:plain"}));

  calls.clear();
  item.area = "application_performance";  // the correctly spelt area is matched by name only
  composer_.ComposeEvent(&item, kNoRequiredIds);
  EXPECT_TRUE(calls.empty());
}

// One delegate per source name: a second one with the same name is not added, and removing by
// any object with that name removes the registered one; the rest keep their order.
TEST_F(ComposerTest, RegistrationIsBySourceName) {
  std::vector<std::string> calls;
  RecordingDelegate first("chat", &calls), twin("chat", &calls), other("meetings", &calls), last("aco", &calls);
  composer_.RegisterDelegate(&first);
  composer_.RegisterDelegate(&twin);
  composer_.RegisterDelegate(&other);
  composer_.RegisterDelegate(&last);
  composer_.RegisterDelegate(nullptr);
  EXPECT_EQ(composer_.Delegates(), (std::vector<IQoroTelemetryBizDelegate*>{&first, &other, &last}));
  composer_.UnRegisterDelegate(&twin);
  EXPECT_EQ(composer_.Delegates(), (std::vector<IQoroTelemetryBizDelegate*>{&other, &last}));
  composer_.UnRegisterDelegate(nullptr);
  EXPECT_EQ(composer_.Delegates().size(), 2u);
}

TEST_F(ComposerTest, NullItemAndBasicDelegateAnswers) {
  EXPECT_FALSE(composer_.ComposeEvent(nullptr, kNoRequiredIds));
  TelemetryBasicEntityDelegate& basic = composer_.BasicDelegate();
  EXPECT_EQ(basic.GetDelegateSource(), "basic_delegate");
  EXPECT_EQ(&basic.GetDelegateSource(), &BasicDelegateSource());
  EXPECT_FALSE(basic.ComposeEntities(nullptr));
  TestItem item;
  EXPECT_FALSE(basic.ComposeEntities(&item, {QoroSnowplow::ObjectID_aco_v2_UserEntity}));
  EXPECT_FALSE(basic.ReservedQuery1());
  EXPECT_FALSE(basic.ReservedQuery2());
  EXPECT_EQ(basic.ReservedValue1(), 1000);
  EXPECT_EQ(basic.ReservedValue2(), 1000);
}

// One real item composed end to end: the payload carries the filled parameters and entities, and
// the event id the host set is the one that goes out.
TEST_F(ComposerTest, ComposedItemPayload) {
  Hmx::ScopedManualClock clock(1700000000000LL);
  MonitorLogItem item;
  ISnowplowObject* event = Make(QoroSnowplow::ObjectID_aco_AcoInteract);
  ASSERT_TRUE(event->setPropertyValue("event_name", ZLogValue(std::string("prepare"))));
  item.SetObject(kLogPropertyEventRecord, event);
  item.SetObjectList(kLogPropertyContexts, {Make(QoroSnowplow::ObjectID_aco_v2_UserEntity),
                                            Make(QoroSnowplow::ObjectID_meetings_DeviceEntity),
                                            Make(QoroSnowplow::ObjectID_aco_v2_ProductEntity)});
  item.SetStringProperty(kLogPropertyEventId, "host-eid");
  ASSERT_TRUE(composer_.ComposeEvent(&item, kNoRequiredIds));

  Json::Value payload;
  ASSERT_TRUE(json::Parse(item.GetPayloadJson().str(), payload)) << item.GetPayloadJson();
  const Json::Value& data = payload["data"][0];
  EXPECT_EQ(data["eid"].asString(), "host-eid");
  EXPECT_EQ(data["e"].asString(), "ue");
  EXPECT_EQ(data["p"].asString(), "app");
  EXPECT_EQ(data["tv"].asString(), "cpp-0.2.0");
  EXPECT_EQ(data["aid"].asString(), "interaction");
  EXPECT_EQ(data["dtm"].asString(), "1700000000000");

  Json::Value contexts;
  ASSERT_TRUE(json::Parse(data["co"].asString(), contexts));
  ASSERT_EQ(contexts["data"].size(), 3u);
  EXPECT_EQ(contexts["data"][0]["data"]["user_id"].asString(), "user-1");
  EXPECT_EQ(contexts["data"][1]["data"]["device_id"].asString(), "device-42");
  EXPECT_EQ(contexts["data"][2]["data"]["client_version"].asString(), "5.17.3");
  EXPECT_EQ(contexts["data"][2]["data"]["cluster_db_name"].asString(), "cl9");
}

}  // namespace
