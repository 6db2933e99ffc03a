#pragma once

// Helpers of the metrics tests: a telemetry service and monitor-log services that capture the
// items handed to them, an advanced API that records direct sends, and a fixture that gives each
// test a manual clock, a fresh task manager, app-data and key-value files in a temporary folder
// and the capturing service published under the host's service lookup.

#include <gtest/gtest.h>
#include <json/value.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Hmx/FilePath.h"
#include "Hmx/HmxAppPropData.h"
#include "Hmx/HmxMessageQueue.h"
#include "Hmx/HmxTime.h"
#include "MonitorLog/QoroMonitorLogItem.h"
#include "MonitorLog/QoroMonitorLogService.h"
#include "QoroAPM/CApplicationMetricsServiceMgr.h"
#include "QoroTask/QoroTask.h"
#include "common/JsonCompat.h"
#include "common/QoroTelemetryConstants.h"
#include "core/QoroSnowplowUtils.h"
#include "iglu_validation.h"
#include "logging/logging.h"
#include "qoro_telemetry/IQoroTelemetryAPI.h"
#include "temp_dir.h"

namespace metrics_test {

// The parameters of one step of a join-meeting scenario of category 101.
inline ns_qoro_telemetry::ScenarioStepParams_t Step(uint32_t step_name, uint32_t sub_step, uint32_t step_type,
                                                   bool persist = false) {
  ns_qoro_telemetry::ScenarioStepParams_t p;
  p.need_persist = persist ? 1 : 0;
  p.scenario_name = 3;  // join_meeting
  p.scenario_location = 2;
  p.service_name = 1;   // meetings
  p.log_category = 101;
  p.module_name = 3;
  p.step_name = step_name;
  p.sub_step = sub_step;
  p.step_type = step_type;
  return p;
}

using ns_qoro_telemetry::IMonitorLogItem;
using ns_qoro_telemetry::MonitorLogItem;
using QoroSnowplow::ISnowplowObject;

// One item handed over, with where it was sent.
struct Captured {
  std::unique_ptr<MonitorLogItem> item;
  uint32_t category = 0;
  int32_t priority = 0;
};

// The JSON of a record through its serialisation view.
inline Json::Value RecordJson(ISnowplowObject* record) {
  Json::Value out;
  if (record) QoroSnowplow::QoroSnowplowUtils::queryJsonSerialObject(record)->getJson(out);
  return out;
}

inline ISnowplowObject* EventOf(IMonitorLogItem* item) {
  return item->GetProperty(ns_qoro_telemetry::kLogPropertyEventRecord).object.get();
}

// The event's own "data" (inside the unstructured-event envelope).
inline Json::Value EventData(IMonitorLogItem* item) { return RecordJson(EventOf(item))["data"]["data"]; }

inline std::vector<ISnowplowObject*> ContextsOf(IMonitorLogItem* item) {
  std::vector<ISnowplowObject*> out;
  const ZLogValue& list = item->GetProperty(ns_qoro_telemetry::kLogPropertyContexts);
  for (const ZLogValue& v : list.list) out.push_back(v.object.get());
  return out;
}

// The JSON of each context entity of an item, in order.
inline std::vector<Json::Value> ContextsJson(IMonitorLogItem* item) {
  std::vector<Json::Value> out;
  for (ISnowplowObject* r : ContextsOf(item)) out.push_back(RecordJson(r));
  return out;
}

inline std::vector<std::string> ContextKeys(IMonitorLogItem* item) {
  std::vector<std::string> out;
  for (ISnowplowObject* r : ContextsOf(item)) out.push_back(r->getSchemaKey());
  return out;
}

// The "data" of the context entities with that schema key ending.
inline std::vector<Json::Value> ContextData(IMonitorLogItem* item, const std::string& keyEnding) {
  std::vector<Json::Value> out;
  for (ISnowplowObject* r : ContextsOf(item)) {
    const std::string key = r->getSchemaKey();
    if (key.size() >= keyEnding.size() && key.compare(key.size() - keyEnding.size(), keyEnding.size(), keyEnding) == 0)
      out.push_back(RecordJson(r)["data"]);
  }
  return out;
}

// A monitor-log service that queues items and records the manual-send calls in order.
class CapturingMonitorLogService : public ns_qoro_telemetry::IMonitorLogService {
 public:
  IMonitorLogItem* CreateLogItem() override {
    if (fail_create_after >= 0 && created >= fail_create_after) return nullptr;
    ++created;
    return new MonitorLogItem;
  }
  void ReleaseLogItem(IMonitorLogItem* item) override {
    ++released;
    delete item;
  }
  ISnowplowObject* createObject(QoroSnowplow::ObjectID id) override {
    return QoroSnowplow::QoroSnowplowUtils::createObject(id);
  }
  ISnowplowObject* createSpObject(QoroSnowplow::ObjectID id) override {
    return QoroSnowplow::QoroSnowplowUtils::createSpObject(id);
  }
  void ReleaseObject(ISnowplowObject* record) override { delete record; }
  bool AddLogItem(IMonitorLogItem* item, ns_qoro_telemetry::LogPriority priority,
                  const std::unordered_set<QoroSnowplow::ObjectID>&) override {
    Captured c;
    c.item.reset(static_cast<MonitorLogItem*>(item));
    c.priority = priority;
    queued.push_back(std::move(c));
    calls.push_back("add");
    return true;
  }
  bool SendLog(const Hmx::CStringT<char>&, ns_qoro_telemetry::ZMonitorLogCategory) override { return true; }
  void EnableManualSend() override {
    manual = true;
    calls.push_back("enable");
  }
  bool SendManualLogItem() override {
    manual = false;
    calls.push_back("send");
    for (auto& c : queued) sent.push_back(std::move(c));
    queued.clear();
    return true;
  }
  void ReservedServiceSlot() override {}
  bool QueryCollectorInfo(ns_qoro_telemetry::ZMonitorLogCategory, ns_qoro_telemetry::CollectorInfo&) override {
    return false;
  }
  bool ForwardHostNotify(ns_qoro_telemetry::ZMonitorLogCategory, void*) override { return false; }
  void SendCachedLogItems() override {}
  bool ClearCachedLogItems() override { return true; }
  void PersistCachedLogItems() override {}

  std::vector<Captured> queued;  // added while manual mode holds them back
  std::vector<Captured> sent;    // flushed by SendManualLogItem
  std::vector<std::string> calls;
  bool manual = false;
  int created = 0;
  int released = 0;
  int fail_create_after = -1;  // >= 0: CreateLogItem fails once that many items were made
};

// A telemetry service that captures what AddLogItem receives.
class CapturingTelemetry : public ns_qoro_telemetry::IQoroTelemetryAPI {
 public:
  ~CapturingTelemetry() override = default;

  void Init(ns_qoro_telemetry::IQoroTelemetryHostDelegate*, ns_qoro_telemetry::IQoroSamplingDelegate*,
            ns_qoro_telemetry::ITelemetryBaseInfoProvider*, qNet::IQNetAPI*) override {}
  void Uninit() override {}
  // The category's service, made on first use (the one operation that promises a service).
  ns_qoro_telemetry::IMonitorLogService* MakeMonitorlogService(ns_qoro_telemetry::ZMonitorLogCategory c) override {
    if (no_log_services) return nullptr;
    auto& s = services[c];
    if (!s) s.reset(new CapturingMonitorLogService);
    return s.get();
  }
  void Reserved() override {}
  bool GetBaseInfo(ns_qoro_telemetry::TelemetryBaseInfo&) override { return false; }
  // A look-up only: null for a category whose service has not been made.
  ns_qoro_telemetry::IMonitorLogService* GetMonitorLogService(ns_qoro_telemetry::ZMonitorLogCategory c) override {
    auto it = services.find(c);
    return no_log_services || it == services.end() ? nullptr : it->second.get();
  }
  void RegisterDelegate(ns_qoro_telemetry::IQoroTelemetryBizDelegate*) override {}
  void UnRegisterDelegate(ns_qoro_telemetry::IQoroTelemetryBizDelegate*) override {}
  IMonitorLogItem* CreateLogItem() override {
    if (fail_items) return nullptr;
    ++items_created;
    return new MonitorLogItem;
  }
  // Stands in for the composer: tracker parameters, and the user entity's ids by name.
  bool ComposeEntities(IMonitorLogItem* item) override {
    auto* it = static_cast<MonitorLogItem*>(item);
    it->SetStringProperties({{ns_qoro_telemetry::kLogPropertyEvent, "ue"},
                             {ns_qoro_telemetry::kLogPropertyAppId, "qoro_desktop"}});
    for (ISnowplowObject* r : ContextsOf(item)) {
      const std::string key = r->getSchemaKey();
      if (key.size() > 13 && key.compare(key.size() - 13, 13, "entities.User") == 0) {
        ZLogValue probe;
        if (!r->queryPropertyValue("user_id", probe)) r->setPropertyValue("user_id", ZLogValue(compose_user_id));
        if (!r->queryPropertyValue("account_id", probe))
          r->setPropertyValue("account_id", ZLogValue(compose_account_id));
      }
    }
    ++composed;
    return true;
  }
  void ReleaseLogItem(IMonitorLogItem* item) override {
    ++items_released;
    delete item;
  }
  ISnowplowObject* createObject(QoroSnowplow::ObjectID id) override {
    if (fail_ids.count(id)) return nullptr;
    ++objects_created;
    return QoroSnowplow::QoroSnowplowUtils::createObject(id);
  }
  ISnowplowObject* createSpObject(QoroSnowplow::ObjectID id) override {
    return QoroSnowplow::QoroSnowplowUtils::createSpObject(id);
  }
  void ReleaseObject(ISnowplowObject* record) override {
    ++objects_released;
    delete record;
  }
  bool AddLogItem(IMonitorLogItem* item, ns_qoro_telemetry::ZMonitorLogCategory category,
                  ns_qoro_telemetry::LogPriority priority, const ns_qoro_telemetry::RequiredObjectIds&) override {
    if (on_add_log_item) on_add_log_item();
    Captured c;
    c.item.reset(static_cast<MonitorLogItem*>(item));
    c.category = category;
    c.priority = priority;
    items.push_back(std::move(c));
    return add_result;
  }
  void SendLog(const Hmx::CStringT<char>&, ns_qoro_telemetry::ZMonitorLogCategory) override {}
  void SendCachedLogItems(ns_qoro_telemetry::ZMonitorLogCategory) override {}
  void ClearCachedLogItems(ns_qoro_telemetry::ZMonitorLogCategory) override {}
  void PersistCachedLogItems(ns_qoro_telemetry::ZMonitorLogCategory) override {}
  uint32_t LoadPersistedLogItems(const Hmx::CStringT<char>&, std::vector<Hmx::CStringT<char>>&,
                                 std::vector<uint32_t>&) override {
    return 0;
  }
  void ClearPersistedLogItems(const Hmx::CStringT<char>&) override {}

  std::vector<Captured> items;
  // Runs inside AddLogItem, before the item is kept (a sender's stand-in that takes its time).
  std::function<void()> on_add_log_item;
  std::map<uint32_t, std::unique_ptr<CapturingMonitorLogService>> services;
  std::set<int32_t> fail_ids;
  bool fail_items = false;
  bool no_log_services = false;
  bool add_result = true;
  std::string compose_user_id = "user-4711";
  std::string compose_account_id = "acct-99";
  int items_created = 0, items_released = 0, objects_created = 0, objects_released = 0, composed = 0;
};

class CapturingAdvance : public ns_qoro_telemetry::IQoroTelemetryAdvanceAPI {
 public:
  void SetHostDelegate(ns_qoro_telemetry::IQoroTelemetryHostDelegate*) override {}
  bool SendLog(const Hmx::CStringT<char>& payload, ns_qoro_telemetry::ZMonitorLogCategory category) override {
    sent.emplace_back(category, payload.str());
    return result;
  }
  // Records the send like SendLog; the answer waits for Answer.
  bool SendLogWithAnswer(const Hmx::CStringT<char>& payload, ns_qoro_telemetry::ZMonitorLogCategory category,
                         SendAnswered answered) override {
    if (!SendLog(payload, category)) return false;
    unanswered.emplace_back(sent.size() - 1, std::move(answered));
    return true;
  }
  // Answers the send sent[index] (once).
  void Answer(size_t index, bool delivered) {
    for (auto it = unanswered.begin(); it != unanswered.end(); ++it) {
      if (it->first != index) continue;
      SendAnswered answered = std::move(it->second);
      unanswered.erase(it);
      answered(delivered);
      return;
    }
    ADD_FAILURE() << "send " << index << " is not waiting for an answer";
  }
  std::vector<std::pair<uint32_t, std::string>> sent;
  // Index into `sent` and the answer callback of the sends waiting for their answer.
  std::vector<std::pair<size_t, SendAnswered>> unanswered;
  bool result = true;
};

// Manual clock, fresh task manager, temporary data folder, capturing service published for the
// host's service lookup, and a manager that is started with it.
class MetricsFixture : public ::testing::Test {
 protected:
  static constexpr int64_t kStartMs = 1718000000000;

  void SetUp() override {
    Hmx::Clock::SetManual(kStartMs);
    QoroTask::ResetQMTManagerForTesting();
    ASSERT_FALSE(dir_.path().empty());
    Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, dir_.path());
    Hmx::SetAppPropDataPath(dir_.File("appdata.db"));
    Hmx::HmxMQ_GetService()->RegisterInterface("sys.Ombrell.module.QoroTelemetry", "qorous.class.iQorotelemetryAPI",
                                              static_cast<ns_qoro_telemetry::IQoroTelemetryAPI*>(&telemetry));
    logging::ClearRecentLogLines();
    mgr.reset(new ns_qoro_telemetry::CApplicationMetricsServiceMgr);
    mgr->InitService(&telemetry, &advance);
  }

  void TearDown() override {
    if (mgr) mgr->UnInitService();
    mgr.reset();
    ns_qoro_telemetry::ScenarioStore().Close();
    Hmx::HmxMQ_GetService()->RegisterInterface("sys.Ombrell.module.QoroTelemetry", "qorous.class.iQorotelemetryAPI",
                                              nullptr);
    Hmx::CloseAppPropData();
    Hmx::SetAppPropDataPath(std::string());
    Hmx::Clock::UseRealTime();
  }

  void Advance(int64_t ms) { Hmx::Clock::AdvanceMilliseconds(ms); }
  // The date now (step times, metrics times).
  int64_t Now() const { return Hmx::Time::Now().ToMilliseconds(); }
  // The monotonic clock, which the heartbeat's intervals read.
  static Hmx::TimeTicks Ticks() { return Hmx::TimeTicks::Now(); }
  void HeartBeat() { mgr->HeartBeatDuties(Ticks()); }
  size_t Pump() { return QoroTask::GetQMTManager()->RunUntilIdle(); }
  // Lets the scenario store's runner do its work and the main runner take the results, until
  // neither has anything left.
  void Settle() {
    QoroTask::IQMTManager* tasks = QoroTask::GetQMTManager();
    do {
      ASSERT_TRUE(tasks->WaitForIdle(QoroTask::kScenarioKeyValueRunner, std::chrono::seconds(30)));
    } while (tasks->RunUntilIdle() > 0);
  }

  CapturingTelemetry telemetry;
  CapturingAdvance advance;
  std::unique_ptr<ns_qoro_telemetry::CApplicationMetricsServiceMgr> mgr;
  test_support::TempDir dir_{"metrics_test"};
};

using test_support::IgluResult;

// Validates an event record JSON and its context entities against the public Snowplow schemas.
inline IgluResult ValidateWithIglu(const Json::Value& event, const std::vector<Json::Value>& entities,
                                   std::string* report) {
  Json::Value doc(Json::objectValue);
  doc["event"] = event;
  doc["entities"] = Json::Value(Json::arrayValue);
  for (const Json::Value& e : entities) doc["entities"].append(e);
  return test_support::RunIgluValidator("QoroAPM/validate_event.py", ns_qoro_telemetry::json::FastWrite(doc), report);
}

}  // namespace metrics_test
