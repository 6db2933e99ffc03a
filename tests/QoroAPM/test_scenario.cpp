// Scenarios and the scenario store: begin and end, step costs, odd step counts, bound keys,
// expiry, the manual send that always ends, and persisted scenarios kept apart, compared by
// content and reloaded after a restart.

#include <sys/stat.h>

#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

#include "Hmx/HmxSysInfo.h"
#include "child_process.h"
#include "file_size_limit.h"
#include "QMDB/KeyValueStorage.h"
#include "hostile_json.h"
#include "metrics_test_util.h"
#include "runner_gate.h"
#include "qm_service_hub/ServiceHub.h"
#include "zpref/zpref.h"

using namespace metrics_test;
using ns_qoro_telemetry::CMetricsScenarioDataBase;
using ns_qoro_telemetry::CMetricsScenarioService;
using ns_qoro_telemetry::ScenarioStepParams_t;

namespace {

// Another process sharing the store: its own storage object on the same file.
class OtherWriter {
 public:
  OtherWriter() {
    QMDB::KeyValueStorageConfig config;
    config.name = "scenario_shm";
    storage_.SetPreferenceMode(QMDB::kKvModeMultiProcess);
    EXPECT_EQ(0, storage_.Initialize(config));
  }
  ~OtherWriter() { storage_.Term(); }
  std::string Read(const Hmx::CStringT<char>& id) {
    std::string value;
    EXPECT_TRUE(storage_.GetStr("SCENARIO" + id.str(), "SCENARIO_SECTION", value));
    return value;
  }
  void Write(const Hmx::CStringT<char>& id, const std::string& value) {
    EXPECT_TRUE(storage_.UpdateStr("SCENARIO" + id.str(), "SCENARIO_SECTION", value));
  }
  Json::Value ReadJson(const Hmx::CStringT<char>& id) {
    Json::Value v;
    ns_qoro_telemetry::json::Parse(Read(id), v);
    return v;
  }

 private:
  QMDB::KeyValueStorage storage_;
};

class ScenarioTest : public MetricsFixture {
 protected:
  void SetUp() override {
    MetricsFixture::SetUp();
    Hmx::SetSysInfoOverride(Hmx::SysInfoField::kTimeZoneName, "Europe/Berlin");
    Hmx::SetSysInfoOverride(Hmx::SysInfoField::kTimeZoneOffsetMinutes, "150");
  }
  void TearDown() override {
    MetricsFixture::TearDown();
    Hmx::ClearSysInfoOverrides();
    qm_service_hub::UnregisterService("qy-service");
    zpref::ClearPolicy(100);
  }
  Hmx::CStringT<char> Start(const ScenarioStepParams_t& p) {
    Hmx::CStringT<char> id;
    EXPECT_TRUE(mgr->StartMetricsScenario(id, p));
    return id;
  }
  CapturingMonitorLogService& Service() { return *static_cast<CapturingMonitorLogService*>(telemetry.MakeMonitorlogService(101)); }
  // Adds the step while the scenario store's write-ahead log cannot grow (a full disk), until
  // the step's write has failed and its answer has come back.
  void AddStepWithFullDisk(const Hmx::CStringT<char>& id, const ScenarioStepParams_t& step) {
    const std::string wal = ns_qoro_telemetry::ScenarioStore().Storage().FilePath() + "-wal";
    struct stat st {};
    ASSERT_EQ(0, stat(wal.c_str(), &st)) << wal;
    test_support::FileSizeLimit full(static_cast<rlim_t>(st.st_size) + 1);
    ASSERT_TRUE(full.set());
    EXPECT_TRUE(mgr->AddStepInfoBySessionID(id, step)) << "a step is answered true whatever its write does";
    Settle();
  }
};

TEST_F(ScenarioTest, InvalidBeginsAreRejected) {
  struct Case {
    const char* what;
    ScenarioStepParams_t params;
    const char* preset_id;
  } cases[] = {
      {"step_type 2", Step(7, 2, 2), ""},
      {"a session id given", Step(7, 2, 1), "already"},
      {"no service name", [] { auto p = Step(7, 2, 1); p.service_name = 0; return p; }(), ""},
      {"no log category", [] { auto p = Step(7, 2, 1); p.log_category = 0; return p; }(), ""},
      {"invalid step", Step(7, 0, 1), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hmx::CStringT<char> id(c.preset_id);
    EXPECT_FALSE(mgr->StartMetricsScenario(id, c.params));
  }
  EXPECT_TRUE(mgr->Scenarios().empty());
  EXPECT_TRUE(logging::RecentLogContains("StartMetricsScenario session_id is not empty", 4));
}

TEST_F(ScenarioTest, BeginAndEndSendTwoEventsTogetherWithStepCostAndSummary) {
  qm_service_hub::RegisterService("qy-service", [](const std::string& request, const std::string&, const std::string&,
                                                   const Json::Value&) {
    qm_service_hub::ServiceReply reply;
    if (request == "is-paired") {
      reply.result = 0;
      reply.json["isPaired"] = true;
    }
    return reply;
  });
  zpref::SetPolicyInt(100, 2);
  auto begin = Step(7, 2, 1);
  begin.meeting_id = "m-1";
  begin.meeting_number = 123456789;
  const Hmx::CStringT<char> id = Start(begin);
  const int64_t t0 = Now();
  Advance(250);
  auto end = Step(7, 3, 2);
  end.meeting_id = "m-2";  // the end step's meeting facts replace the begin's
  EXPECT_TRUE(mgr->EndMetricsScenario(id, end));

  EXPECT_EQ((std::vector<std::string>{"enable", "add", "add", "send"}), Service().calls);
  ASSERT_EQ(2u, Service().sent.size());
  const Json::Value first = EventData(Service().sent[0].item.get());
  const Json::Value second = EventData(Service().sent[1].item.get());
  EXPECT_EQ(1, first["step_sequence"].asInt());
  EXPECT_EQ(2, second["step_sequence"].asInt());
  EXPECT_EQ(id.str(), first["scenario_id"].asString());
  EXPECT_EQ("join_meeting_jt_trigger", first["step_name"].asString());
  EXPECT_FALSE(first.isMember("step_cost"));
  EXPECT_EQ(250, second["step_cost"].asInt64());
  EXPECT_EQ(1, Service().sent[0].priority);

  // The begin step carries the paired-room entity; both carry the meeting entity.
  const auto spaces = ContextData(Service().sent[0].item.get(), ".entities.QoroSpaces");
  ASSERT_EQ(1u, spaces.size());
  EXPECT_TRUE(spaces[0]["is_paired_room"].asBool());
  EXPECT_EQ("join_from_computer_only", spaces[0]["join_method_type"].asString());
  EXPECT_TRUE(ContextData(Service().sent[1].item.get(), ".entities.QoroSpaces").empty());
  const auto meeting = ContextData(Service().sent[0].item.get(), ".entities.Meeting");
  ASSERT_EQ(1u, meeting.size());
  EXPECT_EQ("m-2", meeting[0]["meeting_id"].asString());
  EXPECT_FALSE(meeting[0].isMember("meeting_number"));

  EXPECT_EQ("Europe/Berlin,2,step:jt_trigger;" + std::to_string(t0) + ";" + std::to_string(t0 + 250) + "|",
            mgr->GetMeetingMxrLog().str());
  EXPECT_FALSE(mgr->IsSecondaryKeyBound(id));
  EXPECT_TRUE(mgr->Scenarios().empty());
}

TEST_F(ScenarioTest, ExactScenarioEventJsonIsAValidSnowplowEvent) {
  auto begin = Step(8, 2, 1);
  begin.scenario_name = 6;
  const Hmx::CStringT<char> id = Start(begin);
  Advance(40);
  ASSERT_TRUE(mgr->EndMetricsScenario(id, Step(8, 3, 2)));
  ASSERT_EQ(2u, Service().sent.size());
  IMonitorLogItem* item = Service().sent[1].item.get();
  const Json::Value event = RecordJson(EventOf(item));
  EXPECT_EQ(
      "{\"data\":{\"data\":{\"data_collection_flag\":0,\"is_required_event\":false,\"module_name\":\"jt_app\","
      "\"sampling_config_version\":\"0.1\",\"sampling_rate\":1.0,\"scenario_id\":\"" + id.str() + "\","
      "\"scenario_location\":\"meeting_navigation_bar_item\",\"scenario_name\":\"sign_in\","
      "\"service_name\":\"meetings\",\"step_cost\":40,\"step_name\":\"join_meeting_receive_lcp\","
      "\"step_sequence\":2,\"step_time\":1718000000040,\"step_type\":\"event_end\",\"sub_step\":\"step_end\","
      "\"when_collection_toggle_off_action\":\"disabled\"},"
      "\"schema\":\"iglu:vnd.qoro.application_performance_v2/MetricsScenario/jsonschema/1-0-1\"},"
      "\"schema\":\"iglu:com.snowplowanalytics.snowplow/unstruct_event/jsonschema/1-0-0\"}",
      ns_qoro_telemetry::json::WriteEx(event));
  const std::vector<Json::Value> entities = ContextsJson(item);
  EXPECT_EQ(3u, entities.size());
  std::string report;
  const IgluResult result = ValidateWithIglu(event, entities, &report);
  if (result == IgluResult::kSkipped) GTEST_SKIP() << "no Snowplow schema folder at " << QORO_IGLU_DIR;
  EXPECT_EQ(IgluResult::kValid, result) << report;
}

TEST_F(ScenarioTest, AnOddNumberOfStepsEndsTheScenarioWithoutSending) {
  const Hmx::CStringT<char> id = Start(Step(7, 2, 1));
  EXPECT_TRUE(mgr->AddStepInfoBySessionID(id, Step(8, 2, 3)));
  EXPECT_TRUE(mgr->EndMetricsScenario(id, Step(7, 3, 2)));
  EXPECT_TRUE(telemetry.services.empty() || Service().calls.empty());
  EXPECT_TRUE(logging::RecentLogContains("TriggerToSendScenarioEvents no info to send or invalid step size, size = 3", 4));
  EXPECT_TRUE(mgr->Scenarios().empty());
}

TEST_F(ScenarioTest, StepCostsOfAnEvenScenario) {
  const Hmx::CStringT<char> id = Start(Step(7, 2, 1));
  Advance(10);
  EXPECT_TRUE(mgr->AddStepInfoBySessionID(id, Step(9, 2, 3)));
  Advance(20);
  auto measured = Step(9, 3, 3);
  measured.time_cost = 5;
  EXPECT_TRUE(mgr->AddStepInfoBySessionID(id, measured));
  Advance(30);
  EXPECT_TRUE(mgr->AddStepInfoBySessionID(id, Step(11, 3, 3)));  // no begin of step 11
  Advance(40);
  EXPECT_TRUE(mgr->AddStepInfoBySessionID(id, Step(12, 2, 3)));
  Advance(50);
  EXPECT_TRUE(mgr->EndMetricsScenario(id, Step(7, 3, 5)));
  ASSERT_EQ(6u, Service().sent.size());
  EXPECT_EQ(5, EventData(Service().sent[2].item.get())["step_cost"].asInt64()) << "the caller's own measurement";
  EXPECT_EQ(0, EventData(Service().sent[3].item.get())["step_cost"].asInt64()) << "no begin recorded";
  EXPECT_EQ(150, EventData(Service().sent[5].item.get())["step_cost"].asInt64());
  EXPECT_EQ("exception", EventData(Service().sent[5].item.get())["step_type"].asString());
}

// Each ending sub-step pairs with the most recent earlier begin of its own step that no end has
// taken yet; the scenario's own begin (step 7) and end pair the same way.
TEST_F(ScenarioTest, SubStepEndsPairWithTheirOwnBegins) {
  struct Sub {
    uint32_t step_name;
    uint32_t sub_step;
    int64_t after_ms;  // clock advance before the step
  };
  struct Case {
    const char* what;
    std::vector<Sub> steps;
    std::vector<int64_t> end_costs;  // step_cost of every ending step, in order, the scenario's end last
  } cases[] = {
      {"retried: begun and ended twice", {{9, 2, 0}, {9, 3, 20}, {9, 2, 100}, {9, 3, 40}}, {20, 40, 160}},
      {"nested, same step", {{9, 2, 0}, {9, 2, 10}, {9, 3, 20}, {9, 3, 30}}, {20, 60, 60}},
      {"nested, other steps", {{9, 2, 5}, {10, 2, 10}, {10, 3, 20}, {9, 3, 30}}, {20, 60, 65}},
      {"an end without a begin, a begin without an end", {{9, 3, 5}, {10, 2, 10}}, {0, 15}},
      {"an end before its begin", {{9, 3, 5}, {9, 2, 10}, {9, 3, 7}, {11, 2, 1}}, {0, 7, 23}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    telemetry.services.clear();
    const Hmx::CStringT<char> id = Start(Step(7, 2, 1));
    for (const Sub& sub : c.steps) {
      Advance(sub.after_ms);
      ASSERT_TRUE(mgr->AddStepInfoBySessionID(id, Step(sub.step_name, sub.sub_step, 3)));
    }
    ASSERT_TRUE(mgr->EndMetricsScenario(id, Step(7, 3, 2)));
    std::vector<int64_t> costs;
    for (const Captured& sent : Service().sent) {
      const Json::Value data = EventData(sent.item.get());
      if (data["sub_step"].asString() == "step_end") costs.push_back(data["step_cost"].asInt64());
    }
    EXPECT_EQ(c.end_costs, costs);
  }
}

TEST_F(ScenarioTest, OnlyAnEndedJoinMeetingScenarioSetsTheSummary) {
  const Hmx::CStringT<char> join = Start(Step(7, 2, 1));
  const int64_t t0 = Now();
  Advance(30);
  ASSERT_TRUE(mgr->EndMetricsScenario(join, Step(7, 3, 2)));
  const std::string summary = "Europe/Berlin,2,step:jt_trigger;" + std::to_string(t0) + ";" + std::to_string(t0 + 30) + "|";
  EXPECT_EQ(summary, mgr->GetMeetingMxrLog().str());

  auto sign_in = Step(8, 2, 1);
  sign_in.scenario_name = 6;
  const Hmx::CStringT<char> other = Start(sign_in);
  Advance(10);
  auto sign_in_end = Step(8, 3, 2);
  sign_in_end.scenario_name = 6;
  ASSERT_TRUE(mgr->EndMetricsScenario(other, sign_in_end));
  EXPECT_EQ(summary, mgr->GetMeetingMxrLog().str()) << "a sign-in scenario leaves the join summary";
  EXPECT_TRUE(mgr->Scenarios().empty());
}

TEST_F(ScenarioTest, ABoundKeyReachesTheScenario) {
  const Hmx::CStringT<char> id = Start(Step(7, 2, 1));
  EXPECT_FALSE(mgr->BindSessionIdWithOtherKey(id, ""));
  EXPECT_FALSE(mgr->BindSessionIdWithOtherKey("unknown", "meeting-42"));
  EXPECT_TRUE(mgr->BindSessionIdWithOtherKey(id, "meeting-42"));
  EXPECT_TRUE(mgr->IsSecondaryKeyBound("meeting-42"));
  EXPECT_TRUE(mgr->AddStepInfoBySessionID("meeting-42", Step(8, 2, 3)));
  EXPECT_FALSE(mgr->AddStepInfoBySessionID("nobody", Step(8, 3, 3)));
  EXPECT_TRUE(mgr->AddStepInfoBySessionID("meeting-42", Step(8, 3, 3)));
  EXPECT_TRUE(mgr->EndMetricsScenario("meeting-42", Step(7, 3, 2)));
  EXPECT_EQ(4u, Service().sent.size());
  EXPECT_FALSE(mgr->IsSecondaryKeyBound("meeting-42"));
}

TEST_F(ScenarioTest, AScenarioExpiresSixHundredThousandAndOneMillisecondsAfterItsBegin) {
  const Hmx::CStringT<char> id = Start(Step(7, 2, 1));
  Advance(599999);
  EXPECT_TRUE(mgr->AddStepInfoBySessionID(id, Step(8, 2, 3)));  // does not move the start
  Advance(1);
  HeartBeat();
  ASSERT_EQ(1u, mgr->Scenarios().size());
  EXPECT_TRUE(mgr->IsSecondaryKeyBound(id)) << "600,000 ms: still open";
  Advance(1);
  HeartBeat();
  ASSERT_EQ(1u, mgr->Scenarios().size()) << "reset first";
  EXPECT_EQ(0, mgr->Scenarios()[0]->BasicInfo().scenario_name);
  EXPECT_FALSE(mgr->IsSecondaryKeyBound(id));
  HeartBeat();
  EXPECT_TRUE(mgr->Scenarios().empty()) << "erased by the next heartbeat";
  EXPECT_TRUE(telemetry.services.empty()) << "expired steps are dropped unsent";
}

TEST_F(ScenarioTest, TheManualSendEndsEvenWhenAnItemCannotBeMade) {
  const Hmx::CStringT<char> id = Start(Step(7, 2, 1));
  Service().fail_create_after = 1;
  EXPECT_TRUE(mgr->EndMetricsScenario(id, Step(7, 3, 2)));
  EXPECT_EQ((std::vector<std::string>{"enable", "add", "send"}), Service().calls);
  EXPECT_FALSE(Service().manual);
}

TEST_F(ScenarioTest, WithoutTheTelemetryServiceNothingIsSent) {
  telemetry.no_log_services = true;
  const Hmx::CStringT<char> id = Start(Step(7, 2, 1));
  EXPECT_TRUE(mgr->EndMetricsScenario(id, Step(7, 3, 2)));
  EXPECT_TRUE(logging::RecentLogContains("TriggerToSendScenarioEvents log_service is null", 4));
}

TEST_F(ScenarioTest, ConvertEnumToStringKnowsTheJoinMeetingSteps) {
  EXPECT_EQ("jt_trigger", CMetricsScenarioService::ConvertEnumToString(7).str());
  EXPECT_EQ("connect_mxr", CMetricsScenarioService::ConvertEnumToString(15).str());
  EXPECT_EQ("activity_create", CMetricsScenarioService::ConvertEnumToString(24).str());
  EXPECT_EQ("", CMetricsScenarioService::ConvertEnumToString(25).str());
  EXPECT_TRUE(logging::RecentLogContains("ConvertEnumToString unknoew step", 4));
}

// ---- the scenario store ----

TEST_F(ScenarioTest, AScenarioWithoutPersistenceNeverTouchesTheStore) {
  const Hmx::CStringT<char> id = Start(Step(7, 2, 1));
  EXPECT_TRUE(mgr->AddStepInfoBySessionID(id, Step(8, 2, 3)));
  Settle();
  EXPECT_FALSE(ns_qoro_telemetry::ScenarioStore().IsInitialized());
  EXPECT_EQ("", OtherWriter().Read(id));
}

int CountLogLines(const std::string& text) {
  int n = 0;
  for (const logging::LogRecord& line : logging::RecentLogLines())
    if (line.text.find(text) != std::string::npos) ++n;
  return n;
}

TEST_F(ScenarioTest, PersistedStepsAreWrittenOnTheStoresRunnerOnceForARunOfSteps) {
  Settle();  // the start's pruning is done before the other writer opens the file
  OtherWriter store;
  Hmx::CStringT<char> id;
  {
    test_support::RunnerGate gate(QoroTask::kScenarioKeyValueRunner);
    ASSERT_TRUE(gate.posted());
    id = Start(Step(7, 2, 1, true));
    for (uint32_t step = 8; step < 13; ++step) EXPECT_TRUE(mgr->AddStepInfoBySessionID(id, Step(step, 2, 3)));
    // The main runner only queued the work: nothing is in the file, nothing has come back.
    EXPECT_EQ("", store.Read(id));
    EXPECT_GE(QoroTask::GetQMTManager()->PendingCount(QoroTask::kScenarioKeyValueRunner), 2u);
    EXPECT_FALSE(ns_qoro_telemetry::ScenarioStore().IsInitialized());
    EXPECT_EQ("", mgr->FindScenario(id)->LastRecord());
  }
  Settle();
  const Json::Value record = store.ReadJson(id);
  ASSERT_EQ(6u, record["step_details"].size());
  EXPECT_EQ(6, record["step_details"][5]["sequence"].asInt());
  EXPECT_EQ(store.Read(id), mgr->FindScenario(id)->LastRecord());
  EXPECT_EQ(1, CountLogLines("RecordSteps write events, key = SCENARIO" + id.str()))
      << "the six writes queued behind each other were written once";

  EXPECT_TRUE(mgr->AddStepInfoBySessionID(id, Step(13, 2, 3)));
  Settle();
  EXPECT_EQ(7u, store.ReadJson(id)["step_details"].size());
  EXPECT_EQ(2, CountLogLines("RecordSteps write events, key = SCENARIO" + id.str()));
}

TEST_F(ScenarioTest, TwoPersistedScenariosKeepTheirOwnRecords) {
  const Hmx::CStringT<char> a = Start(Step(7, 2, 1, true));
  auto other = Step(8, 2, 1, true);
  other.scenario_name = 6;
  const Hmx::CStringT<char> b = Start(other);
  Settle();
  OtherWriter store;
  EXPECT_EQ(1u, store.ReadJson(a)["step_details"].size());
  EXPECT_EQ(3, store.ReadJson(a)["scenario_name"].asInt());
  EXPECT_EQ(6, store.ReadJson(b)["scenario_name"].asInt());
  EXPECT_EQ(1, store.ReadJson(b)["step_details"][0]["sequence"].asInt());

  EXPECT_TRUE(mgr->AddStepInfoBySessionID(a, Step(9, 2, 3)));
  EXPECT_TRUE(mgr->AddStepInfoBySessionID(b, Step(9, 2, 3)));
  Settle();
  EXPECT_EQ(2u, store.ReadJson(a)["step_details"].size());
  EXPECT_TRUE(mgr->EndMetricsScenario(b, Step(8, 3, 2)));
  Settle();
  EXPECT_EQ("", store.Read(b)) << "the ended scenario's record is deleted";
  EXPECT_EQ(2u, store.ReadJson(a)["step_details"].size()) << "the other one is untouched";

  EXPECT_TRUE(mgr->AddStepInfoBySessionID(a, Step(9, 3, 3)));
  Settle();
  EXPECT_EQ(3u, mgr->FindScenario(a)->SequenceNumber());
  EXPECT_EQ(3u, store.ReadJson(a)["step_details"].size());
  EXPECT_EQ(3, store.ReadJson(a)["step_details"][2]["sequence"].asInt());
}

TEST_F(ScenarioTest, AChangedStoredRecordIsTakenOverEvenAtTheSameLength) {
  const Hmx::CStringT<char> id = Start(Step(7, 2, 1, true));
  Settle();
  OtherWriter store;
  std::string record = store.Read(id);
  const std::string begin_time = std::to_string(kStartMs);
  const std::string moved_time = std::to_string(kStartMs - 5000);
  ASSERT_EQ(begin_time.size(), moved_time.size());
  record.replace(record.find(begin_time), begin_time.size(), moved_time);
  store.Write(id, record);

  EXPECT_TRUE(mgr->AddStepInfoBySessionID(id, Step(8, 2, 3)));
  Settle();
  auto scenario = mgr->FindScenario(id);
  ASSERT_EQ(2u, scenario->Steps().size());
  EXPECT_EQ(kStartMs - 5000, scenario->Steps()[0].step_time) << "taken over: same length, other content";
  EXPECT_EQ(kStartMs - 5000, scenario->StartTime().ToMilliseconds());
  EXPECT_EQ(kStartMs - 5000, store.ReadJson(id)["step_details"][0]["step_time"].asInt64());
  EXPECT_EQ(8, store.ReadJson(id)["step_details"][1]["step_name"].asInt()) << "the own step follows";

  // Another writer adds two steps: the next step follows their sequence.
  Json::Value doc = store.ReadJson(id);
  Json::Value extra = doc["step_details"][1];
  extra["sequence"] = 3;
  doc["step_details"].append(extra);
  extra["sequence"] = 4;
  doc["step_details"].append(extra);
  store.Write(id, ns_qoro_telemetry::json::WriteEx(doc));
  EXPECT_TRUE(mgr->AddStepInfoBySessionID(id, Step(9, 3, 3)));
  Settle();
  EXPECT_EQ(5u, scenario->SequenceNumber());
  ASSERT_EQ(5u, store.ReadJson(id)["step_details"].size());
  EXPECT_EQ(5, store.ReadJson(id)["step_details"][4]["sequence"].asInt());
  EXPECT_EQ(9, store.ReadJson(id)["step_details"][4]["step_name"].asInt());
  EXPECT_EQ(store.Read(id), scenario->LastRecord());
}

// The step another writer stored, as that process's own AddStepInfoBySessionID would have:
// appended to the stored record, numbered after its last step.
void AppendStoredStep(OtherWriter& store, const Hmx::CStringT<char>& id, int32_t stepName, int32_t subStep,
                      int64_t timeCost, int64_t stepTime) {
  Json::Value doc = store.ReadJson(id);
  Json::Value step(Json::objectValue);
  step["module_name"] = 5;
  step["step_name"] = stepName;
  step["sub_step"] = subStep;
  step["step_type"] = 3;
  step["step_time"] = Json::Int64(stepTime);
  step["sequence"] = Json::Int64(doc["step_details"].size() + 1);
  step["time_cost"] = Json::Int64(timeCost);
  doc["step_details"].append(step);
  store.Write(id, ns_qoro_telemetry::json::WriteEx(doc));
}

// One sent scenario event: step name, sequence, step cost (-1 for none) and step time.
struct SentStep {
  std::string step_name;
  int sequence;
  int64_t cost;
  int64_t time;
  bool operator==(const SentStep& o) const {
    return step_name == o.step_name && sequence == o.sequence && cost == o.cost && time == o.time;
  }
};
std::ostream& operator<<(std::ostream& out, const SentStep& s) {
  return out << "{" << s.step_name << ", " << s.sequence << ", " << s.cost << ", " << s.time << "}";
}
std::vector<SentStep> SentSteps(const CapturingMonitorLogService& service) {
  std::vector<SentStep> out;
  for (const Captured& sent : service.sent) {
    const Json::Value data = EventData(sent.item.get());
    out.push_back({data["step_name"].asString(), data["step_sequence"].asInt(),
                   data.isMember("step_cost") ? data["step_cost"].asInt64() : -1, data["step_time"].asInt64()});
  }
  return out;
}

// Another process continued the scenario after this one's last step: the end reads the stored
// record on the store's runner and sends the other writer's step with this process's steps,
// numbered in order, the end step at the time of the call.
TEST_F(ScenarioTest, AnEndSendsTheStepsAnotherWriterAddedAfterTheLastStep) {
  const std::string begin = "join_meeting_jt_trigger";
  const std::string own = "join_meeting_wait_input_meeting_number";  // 9
  const std::string measured = "join_meeting_confj_request";         // 10
  const int64_t t0 = kStartMs;
  struct Case {
    const char* what;
    bool last_write_done;  // this process's last write ran before the other writer's step
    int32_t other_step, other_sub_step;
    int64_t other_cost;
    std::vector<SentStep> expected;
  } cases[] = {
      // Own sub-step 9 begins at t0+10, the other writer ends it at t0+30, the end is at t0+50.
      {"after the last write", true, 9, 3, 0,
       {{begin, 1, -1, t0}, {own, 2, -1, t0 + 10}, {own, 3, 20, t0 + 30}, {begin, 4, 50, t0 + 50}}},
      // The other writer's step is found by the last step's write, still queued at the end: the
      // stored steps come first, this process's steps since follow them.
      {"before the last write ran", false, 10, 3, 25,
       {{begin, 1, -1, t0}, {measured, 2, 25, t0 + 30}, {own, 3, -1, t0 + 10}, {begin, 4, 50, t0 + 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hmx::Clock::SetManual(t0);
    telemetry.services.clear();
    const Hmx::CStringT<char> id = Start(Step(7, 2, 1, true));
    Settle();
    OtherWriter store;  // opened while this process's store is idle
    test_support::RunnerGate gate(QoroTask::kScenarioKeyValueRunner);
    ASSERT_TRUE(gate.posted());
    Advance(10);
    ASSERT_TRUE(mgr->AddStepInfoBySessionID(id, Step(9, 2, 3)));
    if (c.last_write_done) {
      gate.Release();
      Settle();
    }
    Advance(20);
    AppendStoredStep(store, id, c.other_step, c.other_sub_step, c.other_cost, Now());
    Advance(20);
    test_support::RunnerGate end_gate(QoroTask::kScenarioKeyValueRunner);
    ASSERT_TRUE(mgr->EndMetricsScenario(id, Step(7, 3, 2)));
    // The end waits for the store's answer; the scenario is gone for every later call.
    EXPECT_TRUE(telemetry.services.empty() || Service().sent.empty());
    EXPECT_FALSE(mgr->IsSecondaryKeyBound(id));
    EXPECT_TRUE(mgr->Scenarios().empty());
    Advance(1000);  // the end step keeps the time of the call
    gate.Release();
    end_gate.Release();
    Settle();
    EXPECT_EQ(c.expected, SentSteps(Service()));
    EXPECT_EQ("", store.Read(id)) << "the ended scenario's record is deleted";
  }
}

// ---- a store whose file cannot grow ----

constexpr char kFullDiskChild[] = "QORO_SCENARIO_FULL_DISK_CHILD";

// In the test process: runs the current test again in a child process of its own (a file-size
// limit holds for the whole process) and returns true. In that child: false.
bool RanInChild() {
  if (std::getenv(kFullDiskChild)) return false;
  const pid_t pid = test_support::SpawnThisTest(kFullDiskChild, "1");
  EXPECT_GT(pid, 0);
  if (pid > 0) EXPECT_EQ(0, test_support::WaitForChild(pid)) << "the child run of this test failed (its output is above)";
  return true;
}

// A persisted scenario (a begin, four sub-steps 10 ms apart, the end) whose store file cannot
// grow while one or two of its sub-steps are written: every step was answered true, so every
// step is kept, the next write stores them all (the stored record that a failed write left is
// the scenario's own, not another writer's), and the end sends all six with their costs.
TEST_F(ScenarioTest, StepsWhoseStoreWriteFailedAreKeptStoredByTheNextWriteAndSent) {
  if (RanInChild()) return;
  std::string why;
  if (!test_support::FileSizeLimit::Usable(&why)) GTEST_SKIP() << "no full disk can be made here (" << why << ")";

  const std::string begin = "join_meeting_jt_trigger";
  const std::string nine = "join_meeting_wait_input_meeting_number";
  const std::string ten = "join_meeting_confj_request";
  const ScenarioStepParams_t subs[] = {Step(9, 2, 3), Step(9, 3, 3), Step(10, 2, 3), Step(10, 3, 3)};
  struct Case {
    const char* what;
    std::set<int> failing;  // the sub-steps whose write fails
  } const cases[] = {
      {"the write of sub-step 0 fails", {0}},      {"the write of sub-step 1 fails", {1}},
      {"the write of sub-step 2 fails", {2}},      {"the writes of sub-steps 0 and 2 fail", {0, 2}},
      {"the write of sub-step 3 fails, the end compares with the record before it", {3}},
      {"no write fails", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    telemetry.services.clear();
    logging::ClearRecentLogLines();
    const int64_t t0 = Now();
    const Hmx::CStringT<char> id = Start(Step(7, 2, 1, true));
    Settle();
    for (int i = 0; i < 4; ++i) {
      Advance(10);
      if (c.failing.count(i)) {
        AddStepWithFullDisk(id, subs[i]);
      } else {
        EXPECT_TRUE(mgr->AddStepInfoBySessionID(id, subs[i]));
        Settle();
      }
    }
    const std::string key = "SCENARIO" + id.str();
    ASSERT_EQ(static_cast<int>(c.failing.size()), CountLogLines("RecordSteps write events failed, key = " + key))
        << "the full disk failed the writes";
    auto scenario = mgr->FindScenario(id);
    ASSERT_NE(nullptr, scenario);
    EXPECT_EQ(5u, scenario->Steps().size());
    {
      OtherWriter store;
      const Json::Value stored = store.ReadJson(id)["step_details"];
      EXPECT_EQ(c.failing.count(3) ? 4u : 5u, stored.size()) << "the last write that did not fail stored every step";
      for (Json::ArrayIndex k = 0; k < stored.size(); ++k) EXPECT_EQ(static_cast<int>(k) + 1, stored[k]["sequence"].asInt());
    }
    Advance(10);
    ASSERT_TRUE(mgr->EndMetricsScenario(id, Step(7, 3, 2)));
    Settle();
    EXPECT_EQ((std::vector<SentStep>{{begin, 1, -1, t0},
                                     {nine, 2, -1, t0 + 10},
                                     {nine, 3, 10, t0 + 20},
                                     {ten, 4, -1, t0 + 30},
                                     {ten, 5, 10, t0 + 40},
                                     {begin, 6, 50, t0 + 50}}),
              SentSteps(Service()));
  }
}

// A step whose write failed is still this scenario's own when another writer then changes the
// stored record: the stored steps are taken over, and the failed step follows them with the
// steps added since.
TEST_F(ScenarioTest, AStepWhoseWriteFailedFollowsTheStepsAnotherWriterStoredMeanwhile) {
  if (RanInChild()) return;
  std::string why;
  if (!test_support::FileSizeLimit::Usable(&why)) GTEST_SKIP() << "no full disk can be made here (" << why << ")";

  const int64_t t0 = Now();
  const Hmx::CStringT<char> id = Start(Step(7, 2, 1, true));
  Settle();
  OtherWriter store;  // opened while this process's store is idle
  Advance(10);
  AddStepWithFullDisk(id, Step(9, 2, 3));
  ASSERT_EQ(1, CountLogLines("RecordSteps write events failed, key = SCENARIO" + id.str()));
  // Another process continues the scenario from the record it finds: the begin step only.
  Advance(5);
  AppendStoredStep(store, id, 11, 2, 0, Now());
  AppendStoredStep(store, id, 11, 3, 25, Now());
  Advance(5);
  ASSERT_TRUE(mgr->AddStepInfoBySessionID(id, Step(9, 3, 3)));
  Settle();
  ASSERT_EQ(5u, store.ReadJson(id)["step_details"].size());
  Advance(30);
  ASSERT_TRUE(mgr->EndMetricsScenario(id, Step(7, 3, 2)));
  Settle();
  const std::string begin = "join_meeting_jt_trigger";
  const std::string nine = "join_meeting_wait_input_meeting_number";
  const std::string other = "join_meeting_confrs_request";  // 11
  EXPECT_EQ((std::vector<SentStep>{{begin, 1, -1, t0},
                                   {other, 2, -1, t0 + 15},
                                   {other, 3, 25, t0 + 15},
                                   {nine, 4, -1, t0 + 10},
                                   {nine, 5, 10, t0 + 20},
                                   {begin, 6, 50, t0 + 50}}),
            SentSteps(Service()));
}

// The module stops while an end waits for the store: the stop sequence sends the steps in
// memory before the store closes, and the store's answer, when it comes, runs nothing.
TEST_F(ScenarioTest, AnEndPendingAtTheStopIsSentWithTheStepsInMemory) {
  const Hmx::CStringT<char> id = Start(Step(7, 2, 1, true));
  Settle();
  OtherWriter store;
  AppendStoredStep(store, id, 9, 2, 0, Now() + 5);
  Advance(30);
  {
    test_support::RunnerGate gate(QoroTask::kScenarioKeyValueRunner);
    ASSERT_TRUE(mgr->EndMetricsScenario(id, Step(7, 3, 2)));
    EXPECT_TRUE(telemetry.services.empty());
  }
  mgr->UnInitService();
  EXPECT_TRUE(logging::RecentLogContains("GetRecordJsonData store closing, ending with the steps in memory", 3));
  const std::vector<SentStep> in_memory = {{"join_meeting_jt_trigger", 1, -1, kStartMs},
                                           {"join_meeting_jt_trigger", 2, 30, kStartMs + 30}};
  EXPECT_EQ(in_memory, SentSteps(Service()));
  EXPECT_EQ("", store.Read(id)) << "deleted before the store closed";
  Settle();
  EXPECT_EQ(in_memory, SentSteps(Service())) << "sent once";
}

// The manager goes without its stop sequence while an end waits (the host's services may be
// gone): the end is dropped with a log line, and nothing of it runs afterwards.
TEST_F(ScenarioTest, AnEndPendingWhenTheManagerIsDestroyedRunsNothingAfterwards) {
  const Hmx::CStringT<char> id = Start(Step(7, 2, 1, true));
  Settle();
  {
    test_support::RunnerGate gate(QoroTask::kScenarioKeyValueRunner);
    ASSERT_TRUE(mgr->EndMetricsScenario(id, Step(7, 3, 2)));
    mgr.reset();
  }
  Settle();
  EXPECT_TRUE(telemetry.services.empty());
  EXPECT_TRUE(logging::RecentLogContains("EndMetricsScenario dropped at shutdown, session id = " + id.str(), 4));
}

// While an end waits for the store, the scenario is gone for the manager: the heartbeat does not
// expire it, and a new begin of the same scenario is a scenario of its own, which may end first.
// The summary is that of the later end call.
TEST_F(ScenarioTest, APendingEndKeepsItsStepsWhileTheHeartbeatAndANewBeginGoOn) {
  const Hmx::CStringT<char> waiting = Start(Step(7, 2, 1, true));
  const Hmx::CStringT<char> expiring = Start([] { auto p = Step(8, 2, 1); p.scenario_name = 6; return p; }());
  Settle();
  test_support::RunnerGate gate(QoroTask::kScenarioKeyValueRunner);
  Advance(600000);
  ASSERT_TRUE(mgr->EndMetricsScenario(waiting, Step(7, 3, 2)));
  Advance(1);
  HeartBeat();
  ASSERT_EQ(1u, mgr->Scenarios().size());
  EXPECT_FALSE(mgr->IsSecondaryKeyBound(expiring)) << "the open scenario still expires";

  const Hmx::CStringT<char> again = Start(Step(7, 2, 1));
  EXPECT_NE(waiting, again);
  EXPECT_FALSE(mgr->AddStepInfoBySessionID(waiting, Step(9, 2, 3))) << "the ended scenario takes no step";
  Advance(5);
  ASSERT_TRUE(mgr->EndMetricsScenario(again, Step(7, 3, 2)));
  const std::string later = "Europe/Berlin,2,step:jt_trigger;" + std::to_string(kStartMs + 600001) + ";" +
                            std::to_string(kStartMs + 600006) + "|";
  EXPECT_EQ(later, mgr->GetMeetingMxrLog().str());
  ASSERT_EQ(2u, Service().sent.size());
  EXPECT_EQ(again.str(), EventData(Service().sent[0].item.get())["scenario_id"].asString());

  HeartBeat();
  gate.Release();
  Settle();
  ASSERT_EQ(4u, Service().sent.size());
  const Json::Value end = EventData(Service().sent[3].item.get());
  EXPECT_EQ(waiting.str(), end["scenario_id"].asString());
  EXPECT_EQ(600000, end["step_cost"].asInt64());
  EXPECT_EQ(later, mgr->GetMeetingMxrLog().str()) << "the earlier end leaves the later summary";
  EXPECT_TRUE(mgr->Scenarios().empty()) << "the expired one is erased";
}

// A persisted scenario whose stored record cannot be read still ends, with the steps it has.
TEST_F(ScenarioTest, AnEndWhoseStoredRecordCannotBeReadSendsTheStepsInMemory) {
  ns_qoro_telemetry::ScenarioStore().Close();
  Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, "/proc/no-such-dir/qoro");
  const Hmx::CStringT<char> id = Start(Step(7, 2, 1, true));
  Settle();
  Advance(12);
  ASSERT_TRUE(mgr->EndMetricsScenario(id, Step(7, 3, 2)));
  Settle();
  EXPECT_TRUE(logging::RecentLogContains("GetRecordJsonData read events failed, key = SCENARIO" + id.str(), 4));
  EXPECT_EQ((std::vector<SentStep>{{"join_meeting_jt_trigger", 1, -1, kStartMs},
                                   {"join_meeting_jt_trigger", 2, 12, kStartMs + 12}}),
            SentSteps(Service()));
  Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, dir_.path());
}

TEST_F(ScenarioTest, AStoredScenarioIsReloadedAfterARestart) {
  const Hmx::CStringT<char> id = Start(Step(7, 2, 1, true));
  Advance(100);
  EXPECT_TRUE(mgr->AddStepInfoBySessionID(id, Step(8, 2, 3)));
  // The process ends without its stop sequence: the record stays. A new process opens the
  // store and continues the scenario under the same session id.
  ns_qoro_telemetry::ScenarioStore().Close();

  CMetricsScenarioDataBase restarted;
  CMetricsScenarioService scenario(&restarted);
  restarted.GetAllRecordSteps(scenario, id);
  EXPECT_TRUE(scenario.Steps().empty()) << "taken over once the store has answered";
  Settle();
  EXPECT_EQ(id, scenario.SessionId());
  EXPECT_EQ(3, scenario.BasicInfo().scenario_name);
  EXPECT_EQ(101, scenario.BasicInfo().log_category);
  ASSERT_EQ(2u, scenario.Steps().size());
  EXPECT_EQ(8, scenario.Steps()[1].step_name);
  EXPECT_EQ(2u, scenario.SequenceNumber());
  EXPECT_TRUE(scenario.NeedPersist());
  EXPECT_EQ(kStartMs, scenario.StartTime().ToMilliseconds());
  EXPECT_TRUE(scenario.HasKey(id));

  EXPECT_TRUE(scenario.AddSubStepMetricsEvent(Step(8, 3, 3)));
  Settle();
  EXPECT_EQ(3, OtherWriter().ReadJson(id)["step_details"][2]["sequence"].asInt());
  scenario.Reset();
  Settle();
  EXPECT_EQ("", OtherWriter().Read(id));
  restarted.Close();
}

TEST_F(ScenarioTest, AnUnreadableStoredRecordKeepsTheStepsInMemory) {
  const Hmx::CStringT<char> id = Start(Step(7, 2, 1, true));
  Settle();
  OtherWriter().Write(id, "{not json");
  EXPECT_TRUE(mgr->AddStepInfoBySessionID(id, Step(8, 2, 3)));
  Settle();
  EXPECT_TRUE(logging::RecentLogContains("ParseJsonToStepInfo reader.parse Failed! error = ", 4));
  EXPECT_EQ(2u, mgr->FindScenario(id)->Steps().size());
  EXPECT_EQ(2u, OtherWriter().ReadJson(id)["step_details"].size()) << "the next write repairs it";
}

// A damaged stored record is not taken either, and the scenario goes on with the steps it has;
// a stored object with names or a sequence out of range reads them as 0 (a step time out of
// range makes the record unreadable, see below).
TEST_F(ScenarioTest, DamagedStoredRecordsAreNotTaken) {
  const Hmx::CStringT<char> id = Start(Step(7, 2, 1, true));
  Settle();
  size_t steps = 1;
  for (const test_support::HostileText& c : test_support::HostileStoredTexts("step_details")) {
    OtherWriter().Write(id, c.text);
    bool added = false;
    EXPECT_NO_THROW(added = mgr->AddStepInfoBySessionID(id, Step(8, 2, 3))) << c.name;
    EXPECT_TRUE(added) << c.name;
    EXPECT_NO_THROW(Settle()) << c.name;
    auto scenario = mgr->FindScenario(id);
    ASSERT_NE(nullptr, scenario) << c.name;
    if (!c.object) {
      ++steps;
      EXPECT_EQ(steps, scenario->Steps().size()) << c.name;
    } else {
      steps = scenario->Steps().size();
    }
  }
  OtherWriter().Write(id, "{\"scenario_name\":1e300,\"step_details\":[{\"step_name\":184467440737095516160,"
                          "\"step_time\":1718000000000,\"sequence\":9223372036854775808}]}");
  EXPECT_NO_THROW(mgr->AddStepInfoBySessionID(id, Step(8, 2, 3)));
  EXPECT_NO_THROW(Settle());
  auto scenario = mgr->FindScenario(id);
  ASSERT_NE(nullptr, scenario);
  ASSERT_EQ(2u, scenario->Steps().size());
  EXPECT_EQ(0, scenario->Steps()[0].step_name);
  EXPECT_EQ(0, scenario->Steps()[0].sequence);
  EXPECT_EQ(kStartMs, scenario->Steps()[0].step_time);
  EXPECT_EQ(0, scenario->BasicInfo().scenario_name);
}

TEST_F(ScenarioTest, ElevenFailedInitialisationsStopFurtherAttempts) {
  ns_qoro_telemetry::ScenarioStore().Close();
  Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, "/proc/no-such-dir/qoro");
  const Hmx::CStringT<char> id = Start(Step(7, 2, 1, true));
  Settle();
  for (int i = 0; i < 12; ++i) {
    mgr->AddStepInfoBySessionID(id, Step(8, 2, 3));
    Settle();
  }
  EXPECT_EQ(11, CountLogLines("kv storage initialize failed"));
  EXPECT_EQ(11, CountLogLines("RecordSteps write events failed, key = SCENARIO" + id.str()))
      << "each write behind a failed opening fails";
  EXPECT_TRUE(logging::RecentLogContains(" init data base failed.", 4));
  // Resetting the persisted scenario allows new attempts.
  HeartBeat();
  Advance(600001);
  HeartBeat();
  EXPECT_EQ(0, ns_qoro_telemetry::ScenarioStore().FailedAttempts());
  Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, dir_.path());
}

// A stored record of a scenario with its begin step only, begun at `begin_ms`.
std::string BeginRecord(int64_t begin_ms) {
  return "{\"scenario_name\":3,\"step_details\":[{\"module_name\":3,\"step_name\":7,\"sub_step\":2,"
         "\"step_type\":1,\"step_time\":" + std::to_string(begin_ms) + ",\"sequence\":1,\"time_cost\":0}]}";
}

// What a session that ended without its stop sequence left in the store is deleted at the next
// start once it is as old as a scenario can live in memory; younger records may still belong
// to a running process and stay. So are records dated further ahead of now than a scenario's
// life (written while the clock was ahead): no process can continue them, and a running writer
// whose clock went back by less keeps its record.
TEST_F(ScenarioTest, StoredRecordsOlderOrFurtherAheadThanTheResetAgeAreDeletedAtStart) {
  mgr->UnInitService();
  {
    OtherWriter store;
    store.Write("old", BeginRecord(Now() - 600001));
    store.Write("young", BeginRecord(Now() - 600000));
    store.Write("unreadable", "{not json");
    store.Write("no-steps", "{\"scenario_name\":3}");
    store.Write("a-year-ahead", BeginRecord(Now() + 365 * 86400000LL));
    store.Write("a-day-ahead", BeginRecord(Now() + 86400000));
    store.Write("ahead-beyond-a-life", BeginRecord(Now() + 600001));
    store.Write("ahead-within-a-life", BeginRecord(Now() + 600000));
  }
  mgr->InitService(&telemetry, &advance);
  Settle();
  OtherWriter store;
  EXPECT_EQ("", store.Read("old"));
  EXPECT_EQ("", store.Read("unreadable"));
  EXPECT_EQ("", store.Read("no-steps"));
  EXPECT_EQ("", store.Read("a-year-ahead"));
  EXPECT_EQ("", store.Read("a-day-ahead"));
  EXPECT_EQ("", store.Read("ahead-beyond-a-life"));
  EXPECT_EQ(BeginRecord(Now() - 600000), store.Read("young"));
  EXPECT_EQ(BeginRecord(Now() + 600000), store.Read("ahead-within-a-life"));
  EXPECT_TRUE(logging::RecentLogContains("PruneExpired delete expired scenarios, count = 6", 2));
}

// Records written while the clock was a day or a year ahead, found at a start an hour of real
// time later (the date set right meanwhile) and, for the one still there, 30 days later: each is
// deleted at the first start that finds it further ahead than a scenario's life.
TEST_F(ScenarioTest, RecordsWrittenWhileTheClockWasAheadAreGoneAtALaterStart) {
  struct Case {
    const char* what;
    int64_t ahead_ms;  // how far the clock was ahead when the record was written
  } const cases[] = {{"a day", 86400000}, {"a year", 365 * 86400000LL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mgr->UnInitService();
    OtherWriter().Write("ahead", BeginRecord(Now() + c.ahead_ms));
    for (const int64_t later_ms : {int64_t{3600000}, int64_t{30} * 86400000}) {
      Advance(later_ms);
      mgr->InitService(&telemetry, &advance);
      Settle();
      EXPECT_EQ("", OtherWriter().Read("ahead")) << later_ms << " ms later";
      mgr->UnInitService();
    }
    mgr->InitService(&telemetry, &advance);
  }
}

}  // namespace

// Step times that another writer or a damaged file left at the int64 bounds are never
// subtracted: a record holding one is unreadable. At start it is deleted as old; a running
// scenario does not take it over and goes on with its own steps, expires and ends as usual; a
// restarted process does not reload it. A begin after now (the clock went back since another
// process wrote it) counts as no time passed. Run under UndefinedBehaviorSanitizer, any
// overflowing difference would stop the test.
TEST_F(ScenarioTest, StoredStepTimesOutOfRangeAreUnreadableAndNeverSubtracted) {
  auto record = [](int64_t begin_ms, int64_t sub_ms) {
    return "{\"scenario_name\":3,\"log_category\":101,\"step_details\":["
           "{\"module_name\":3,\"step_name\":7,\"sub_step\":2,\"step_type\":1,\"step_time\":" +
           std::to_string(begin_ms) + ",\"sequence\":1,\"time_cost\":0},"
           "{\"module_name\":3,\"step_name\":9,\"sub_step\":2,\"step_type\":3,\"step_time\":" +
           std::to_string(sub_ms) + ",\"sequence\":2,\"time_cost\":0}]}";
  };
  const int64_t bounds[] = {INT64_MIN, INT64_MAX};

  // At start.
  mgr->UnInitService();
  {
    OtherWriter store;
    store.Write("min", record(INT64_MIN, INT64_MIN));
    store.Write("max", record(INT64_MAX, INT64_MAX));
    store.Write("ahead", record(Now() + 600000, Now() + 600000));
  }
  mgr->InitService(&telemetry, &advance);
  Settle();
  {
    OtherWriter store;
    EXPECT_EQ("", store.Read("min"));
    EXPECT_EQ("", store.Read("max"));
    EXPECT_NE("", store.Read("ahead")) << "a begin after now, within a scenario's life: no time has passed";
  }

  // A running scenario meets them in its record.
  for (int64_t bound : bounds) {
    SCOPED_TRACE(bound);
    telemetry.services.clear();
    const Hmx::CStringT<char> id = Start(Step(7, 2, 1, true));
    ASSERT_TRUE(mgr->AddStepInfoBySessionID(id, Step(9, 2, 3)));
    Settle();
    OtherWriter().Write(id, record(bound, bound));
    Advance(30);
    ASSERT_TRUE(mgr->AddStepInfoBySessionID(id, Step(9, 3, 3)));
    Settle();
    EXPECT_TRUE(logging::RecentLogContains("ParseJsonToStepInfo step_time out of range: " + std::to_string(bound), 4));
    auto scenario = mgr->FindScenario(id);
    ASSERT_NE(nullptr, scenario);
    ASSERT_EQ(3u, scenario->Steps().size()) << "its own steps";
    HeartBeat();
    EXPECT_EQ(3, scenario->BasicInfo().scenario_name) << "not expired";
    Advance(20);
    ASSERT_TRUE(mgr->EndMetricsScenario(id, Step(7, 3, 2)));
    Settle();
    ASSERT_EQ(4u, Service().sent.size());
    EXPECT_EQ(30, EventData(Service().sent[2].item.get())["step_cost"].asInt64());
    EXPECT_EQ(50, EventData(Service().sent[3].item.get())["step_cost"].asInt64());
  }

  // A restarted process does not reload them; one begun ten minutes "from now" by a clock since
  // set back is reloaded and lives 600,000 ms of real time from now.
  for (int64_t bound : bounds) {
    SCOPED_TRACE(bound);
    OtherWriter().Write("restart", record(bound, bound));
    CMetricsScenarioDataBase restarted;
    CMetricsScenarioService scenario(&restarted);
    restarted.GetAllRecordSteps(scenario, "restart");
    Settle();
    EXPECT_TRUE(scenario.Steps().empty());
    restarted.Close();
  }
  CMetricsScenarioDataBase restarted;
  CMetricsScenarioService scenario(&restarted);
  restarted.GetAllRecordSteps(scenario, "ahead");
  Settle();
  ASSERT_EQ(2u, scenario.Steps().size());
  EXPECT_EQ(0, scenario.ElapsedSinceStart(Hmx::TimeTicks::Now()).InMilliseconds());
  EXPECT_TRUE(scenario.AddSubStepMetricsEvent(Step(9, 3, 3)));
  restarted.Close();
}

// Another writer rewrites a running scenario's record with a sub-step begin whose step time is
// no date a clock could have read (missing, not an integer, null, before 1970), or one an hour
// before the scenario's begin. A record without a date is not taken over: the scenario keeps
// its own steps, and its sub-step costs the real time it took. A record with a date is taken
// over, and a cost between stored dates is never beyond a scenario's life; where the dates are
// sound it is their difference.
TEST_F(ScenarioTest, StoredStepTimesThatAreNoDatesAreNotTakenAndNoCostExceedsAScenariosLife) {
  struct Case {
    const char* what;
    std::string step_time;  // the member as the other writer stored it, "" for none
    bool taken;             // the record is taken over
    int64_t sub_cost;       // the sub-step's step_cost
  };
  const int64_t hour = 3600000;
  const Case cases[] = {
      {"missing", "", false, 30},
      {"a string", "\"1718000000000\"", false, 30},
      {"a fraction", "1.5", false, 30},
      {"null", "null", false, 30},
      {"a boolean", "true", false, 30},
      {"before 1970", "-1", false, 30},
      {"an hour before the begin", "begin-" + std::to_string(hour), true, 600000},
      {"a scenario's life before the end", "begin-599970", true, 600000},
      {"after the begin", "begin+10", true, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    telemetry.services.clear();
    logging::ClearRecentLogLines();
    const Hmx::CStringT<char> id = Start(Step(7, 2, 1, true));
    const int64_t begin = Now();
    ASSERT_TRUE(mgr->AddStepInfoBySessionID(id, Step(9, 2, 3)));
    Settle();
    std::string time = c.step_time;
    if (time.compare(0, 5, "begin") == 0) time = std::to_string(begin + std::stoll(time.substr(5)));
    OtherWriter().Write(
        id, "{\"scenario_name\":3,\"log_category\":101,\"step_details\":["
            "{\"module_name\":3,\"step_name\":7,\"sub_step\":2,\"step_type\":1,\"step_time\":" +
                std::to_string(begin) +
                ",\"sequence\":1,\"time_cost\":0},"
                "{\"module_name\":3,\"step_name\":9,\"sub_step\":2,\"step_type\":3," +
                (time.empty() ? std::string() : "\"step_time\":" + time + ",") + "\"sequence\":2,\"time_cost\":0}]}");
    Advance(30);
    ASSERT_TRUE(mgr->AddStepInfoBySessionID(id, Step(9, 3, 3)));
    Settle();
    auto scenario = mgr->FindScenario(id);
    ASSERT_NE(nullptr, scenario);
    ASSERT_EQ(3u, scenario->Steps().size());
    EXPECT_EQ(c.taken, scenario->Steps()[1].ticks.is_null()) << "the sub-step begin is the stored one";
    EXPECT_EQ(!c.taken, logging::RecentLogContains("ParseJsonToStepInfo step_time", 4));
    Advance(20);
    ASSERT_TRUE(mgr->EndMetricsScenario(id, Step(7, 3, 2)));
    Settle();
    ASSERT_EQ(4u, Service().sent.size());
    EXPECT_EQ(c.sub_cost, EventData(Service().sent[2].item.get())["step_cost"].asInt64());
    EXPECT_EQ(50, EventData(Service().sent[3].item.get())["step_cost"].asInt64()) << "the scenario's own begin";
  }
}
