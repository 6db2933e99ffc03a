// The module entry points and the host message client: construction without side effects, the
// class-id table, the five host messages with well-formed and malformed archives, and a
// TermModule that leaves no queued task pointing into the destroyed module.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Hmx/HmxArchive.h"
#include "QoroAPM/CApplicationMetricsServiceMgr.h"
#include "QoroTelemetryModuleClient/QoroTelemetryMessages.h"
#include "QoroTelemetryModuleClient/QoroTelemetryModuleClient.h"
#include "common/QoroPolicyAppData.h"
#include "telemetry_service_test_support.h"

namespace {

using namespace ns_qoro_telemetry;
using service_test::CountingItem;
using service_test::CountLogLines;
using service_test::MakeItem;

// A host message buffer holding an archive with the given string and uint32 fields.
Hmx::HmxMQ_Msg Archive(const std::string& name, const std::vector<std::pair<std::string, std::string>>& strings,
                       const std::vector<std::pair<std::string, uint32_t>>& numbers) {
  Hmx::CHmxArchiveObjHelper ar(name);
  for (const auto& f : strings) EXPECT_TRUE(ar.WriteString(f.first.c_str(), f.second));
  for (const auto& f : numbers) EXPECT_TRUE(ar.WriteUInt32(f.first.c_str(), f.second));
  Hmx::HmxMQ_Msg msg;
  EXPECT_TRUE(Hmx::CHmxMessageHelper::FlatternToMsg(ar, msg));
  return msg;
}

class ModuleClientTest : public service_test::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    client_ = InitModule();
    ASSERT_NE(client_, nullptr);
    module_ = dynamic_cast<COBQoroTelemetryModuleClient*>(client_);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    if (client_) {
      EXPECT_EQ(TermModule(client_), 0);
    }
    ServiceFixture::TearDown();
  }
  uint32_t Send(const char* id, Hmx::HmxMQ_Msg* msg = nullptr) { return client_->SyncMessageReceived(id, 0, msg); }
  IQoroTelemetryAPI* Api() {
    return static_cast<IQoroTelemetryAPI*>(client_->QueryInterface("qorous.class.iQorotelemetryAPI"));
  }

  Hmx::IHmxMessageQueueClient* client_ = nullptr;
  COBQoroTelemetryModuleClient* module_ = nullptr;
};

// InitModule only constructs: no task, observer or service; TermModule of null is refused.
TEST_F(ModuleClientTest, EntryPoints) {
  EXPECT_EQ(static_cast<uint32_t>(TermModule(nullptr)), 0xFFFFFFFFu);
  EXPECT_STREQ(client_->GetModuleName(), "sys.Ombrell.module.QoroTelemetry");
  EXPECT_EQ(manager_->PendingCount(QoroTask::kIoThreadRunner), 0u);
  EXPECT_EQ(manager_->PendingCount(QoroTask::kMainThreadRunner), 0u);
  EXPECT_FALSE(module_->IsObservingPolicies());
  EXPECT_FALSE(module_->MetricsManager().IsInitialized());
  EXPECT_EQ(module_->MonitorLogServiceCount(), 0u);
  EXPECT_TRUE(logging::RecentLogContains("[COBQoroTelemetryModuleClient::COBQoroTelemetryModuleClient]", 2));
  EXPECT_EQ(client_->Reserved1() + client_->Reserved2() + client_->Reserved3(), 0u);
  client_->AsyncMessageReceived(nullptr);
  EXPECT_TRUE(logging::RecentLogContains("[COBQoroTelemetryModuleClient::AsyncMessageReceived] id: NULL", 2));
}

// Each class id yields its view of the module object; ids are compared exactly.
TEST_F(ModuleClientTest, QueryInterfaceTable) {
  struct Case {
    const char* id;
    void* expected;
  } cases[] = {
      {"qorous.class.iQorotelemetryAPI", static_cast<IQoroTelemetryAPI*>(module_)},
      {"qorous.class.iQoroMonitorlogSampling", static_cast<IQoroMonitorLogSampling*>(&module_->Sampling())},
      {"qorous.class.iQoroSamplingUtil", static_cast<QoroMonitorLogSamplingUtil*>(&module_->Sampling())},
      {"qorous.class.iQoroEventDataManager", static_cast<IEventDataAccessor*>(&module_->EventStore())},
      {"qorous.class.CLASS_ID_IOBIdleHandler", static_cast<Hmx::IOBIdleHandler*>(module_)},
      {"qorous.class.AppListener.IQNetAPI", static_cast<IAppStateListener*>(module_)},
      {"qorous.class.iQoroAPMAPI", module_->MetricsServiceInterface()},
      {"qorous.class.iQorotelemetryAdvanceAPI", static_cast<IQoroTelemetryAdvanceAPI*>(&module_->Advance())},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.expected, nullptr) << c.id;
    EXPECT_EQ(client_->QueryInterface(c.id), c.expected) << c.id;
  }
  // The two sampling views are different pointers to one object.
  auto* sampling = static_cast<IQoroMonitorLogSampling*>(client_->QueryInterface("qorous.class.iQoroMonitorlogSampling"));
  auto* util = static_cast<QoroMonitorLogSamplingUtil*>(client_->QueryInterface("qorous.class.iQoroSamplingUtil"));
  EXPECT_NE(static_cast<void*>(sampling), static_cast<void*>(util));
  EXPECT_EQ(dynamic_cast<QoroMonitorLogSampling*>(util), &module_->Sampling());

  for (const char* id : {"QOROUS.CLASS.IQOROTELEMETRYAPI", "qorous.class.iQoroTelemetryAPI", "qorous.class.iQorotelemetryAPI ",
                         "qorous.class.iQorotelemetry", "", "qorous.class.unknown"}) {
    EXPECT_EQ(client_->QueryInterface(id), nullptr) << "'" << id << "'";
  }
  EXPECT_EQ(client_->QueryInterface(nullptr), nullptr);
}

// The three messages with fields: well-formed archives are handled (0), anything else answers 7
// and calls no service operation.
TEST_F(ModuleClientTest, MessagesWithFields) {
  const char* active = "sys.Qoro.app.mainboard.appActive";
  const char* inactive = "sys.Qoro.app.mainboard.appInActive";
  const char* network = "sys.Qoro.app.mainboard.networkState";
  Hmx::HmxMQ_Msg garbage(std::vector<uint8_t>{'H', 'M', 'X', 'A', 1, 0, 0});
  Hmx::HmxMQ_Msg empty;
  struct Case {
    const char* id;
    Hmx::HmxMQ_Msg msg;
    bool nullBuffer;
    uint32_t result;
    const char* serviceLine;  // the service operation's log line, when it must run
  } cases[] = {
      {active, Archive(active, {{"Reason", "user-switch"}}, {}), false, 0, "NotifyAppActive"},
      {inactive, Archive(inactive, {{"Reason", "screen-lock"}}, {}), false, 0, "NotifyAppInActive"},
      {network, Archive(network, {}, {{"State", 3}, {"Flag", 1}}), false, 0, nullptr},
      {active, Archive(active, {}, {{"Reason", 5}}), false, 7, nullptr},
      {active, Archive(active, {{"Cause", "x"}}, {}), false, 7, nullptr},
      {inactive, garbage, false, 7, nullptr},
      {inactive, empty, false, 7, nullptr},
      {active, Hmx::HmxMQ_Msg(), true, 7, nullptr},
      {network, Archive(network, {}, {{"State", 3}}), false, 7, nullptr},
      {network, Archive(network, {{"State", "3"}}, {{"Flag", 1}}), false, 7, nullptr},
      {network, garbage, false, 7, nullptr},
      {network, Hmx::HmxMQ_Msg(), true, 7, nullptr},
  };
  for (Case& c : cases) {
    logging::ClearRecentLogLines();
    EXPECT_EQ(Send(c.id, c.nullBuffer ? nullptr : &c.msg), c.result) << c.id << " case result " << c.result;
    const size_t activeCalls = CountLogLines("NotifyAppActive") + CountLogLines("NotifyAppInActive");
    EXPECT_EQ(activeCalls, c.serviceLine ? 1u : 0u) << c.id;
    if (c.serviceLine) {
      EXPECT_EQ(CountLogLines(c.serviceLine), 1u) << c.id;
    }
    EXPECT_EQ(CountLogLines("NotifyNetworkState"), 0u) << "the network message is only logged";
    if (c.result == 7) {
      EXPECT_TRUE(logging::RecentLogContains("Error! fail to parse COBMBMessage_", 4)) << c.id;
    }
  }
  logging::ClearRecentLogLines();
  Hmx::HmxMQ_Msg ok = Archive(network, {}, {{"State", 3}, {"Flag", 1}});
  Send(network, &ok);
  EXPECT_TRUE(logging::RecentLogContains(
      "[COBQoroTelemetryModuleClient::SyncMessageReceived] Received COBMBMessage_NotifyNetworkStateChanged for "
      "State: 3 flag:1",
      2));
  Hmx::HmxMQ_Msg reason = Archive(active, {{"Reason", "user-switch"}}, {});
  Send(active, &reason);
  EXPECT_TRUE(logging::RecentLogContains(
      "[COBQoroTelemetryModuleClient::SyncMessageReceived] Received COBMBMessage_NotifyAppActive for Reason: "
      "user-switch",
      2));
}

// A null id answers 4; an unknown id (names compare case-sensitively) answers 0 and does nothing.
TEST_F(ModuleClientTest, NullAndUnknownIds) {
  EXPECT_EQ(Send(nullptr), 4u);
  EXPECT_TRUE(logging::RecentLogContains("[COBQoroTelemetryModuleClient::SyncMessageReceived] id: NULL", 2));
  for (const char* id : {"sys.Qoro.app.mainboard.NotifyAfterInit", "sys.qoro.app.mainboard.notifyAfterInit",
                         "sys.Qoro.app.mainboard.unknown", ""}) {
    logging::ClearRecentLogLines();
    EXPECT_EQ(Send(id), 0u) << id;
    EXPECT_EQ(CountLogLines("NotifyAfterInit"), 0u) << id;
  }
  EXPECT_FALSE(module_->IsObservingPolicies());
  EXPECT_EQ(manager_->PendingCount(QoroTask::kIoThreadRunner), 0u);
}

// A message kind registers its schema once per process, with the fields as essential nodes.
TEST_F(ModuleClientTest, SchemaRegisteredOnce) {
  const char* active = "sys.Qoro.app.mainboard.appActive";
  Hmx::HmxMQ_Msg msg = Archive(active, {{"Reason", "a"}}, {});
  EXPECT_EQ(Send(active, &msg), 0u);
  EXPECT_EQ(Send(active, &msg), 0u);
  auto* archive = Hmx::Archive::CHmxArchiveServiceImp::GetImp();
  EXPECT_EQ(archive->CountPackageTrees(active), 1u);
  std::lock_guard<std::mutex> lock(archive->GetLock());
  for (Hmx::Archive::CHmxArchivePackageTree* tree : archive->GetPackageTreeList()) {
    if (tree->GetName() != active) continue;
    EXPECT_EQ(tree->GetPackageTreeVersion(), 10000u);
    ASSERT_EQ(tree->GetRoot()->GetChildren().size(), 1u);
    const Hmx::Archive::CHmxArchiveTreeNode* node = tree->GetRoot()->GetChildren()[0];
    EXPECT_EQ(node->GetName(), "Reason");
    EXPECT_EQ(node->IsEssential(), 1);
    EXPECT_EQ(node->IsContainer(), 0);
    EXPECT_EQ(node->GetValueType(), Hmx::Archive::CHmxArchiveTreeNode::kValueString);
    EXPECT_TRUE(tree->Matches(Hmx::CHmxArchiveObjHelper(msg.GetData(), msg.GetDataLen())));
  }
}

// The message classes flatten with their own id and read back what they wrote.
TEST_F(ModuleClientTest, MessageClassesRoundTrip) {
  COBMBMessage_NotifyNetworkStateChanged out;
  out.SetState(7);
  out.SetFlag(9);
  Hmx::HmxMQ_Msg msg;
  ASSERT_TRUE(out.Flatten(msg));
  Hmx::CHmxArchiveObjHelper ar(msg.GetData(), msg.GetDataLen());
  EXPECT_EQ(ar.GetId(), 20009u);
  EXPECT_EQ(ar.GetName(), "sys.Qoro.app.mainboard.networkState");
  COBMBMessage_NotifyNetworkStateChanged in;
  EXPECT_NE(in.Parse(msg), 0);
  EXPECT_EQ(in.State(), 7u);
  EXPECT_EQ(in.Flag(), 9u);
  // The synchronous header is skipped only when asked for.
  Hmx::HmxMQ_Msg wrapped = Hmx::HmxMQ_Msg::WrapWithSyncHeader(msg, 1);
  EXPECT_EQ(in.Parse(wrapped), 0);
  EXPECT_NE(in.Parse(wrapped, true), 0);

  COBMBMessage_NotifyAppInActive reason;
  reason.SetReason("idle");
  ASSERT_TRUE(reason.Flatten(msg, 42));
  EXPECT_EQ(Hmx::CHmxArchiveObjHelper(msg.GetData(), msg.GetDataLen()).GetId(), 42u);
}

// The lifecycle messages reach the service; the idle handler view runs the heartbeat.
TEST_F(ModuleClientTest, LifecycleMessagesAndIdleHandler) {
  Api()->Init(&host_, nullptr, &provider_, &net_);
  EXPECT_EQ(Send("sys.Qoro.app.mainboard.notifyAfterInit"), 0u);
  EXPECT_TRUE(module_->IsObservingPolicies());
  EXPECT_TRUE(module_->MetricsManager().IsInitialized());

  ASSERT_TRUE(Api()->AddLogItem(MakeItem("idle"), 3, kLogPriorityMid, {}));
  Hmx::Clock::Advance(Hmx::TimeDelta::FromSeconds(121));
  static_cast<Hmx::IOBIdleHandler*>(client_->QueryInterface("qorous.class.CLASS_ID_IOBIdleHandler"))->OnIdle();
  EXPECT_EQ(net_.Submitted().size(), 1u);

  EXPECT_EQ(Send("sys.Qoro.app.mainboard.notifyBeforeTerm"), 0u);
  EXPECT_FALSE(module_->IsObservingPolicies());
  EXPECT_FALSE(module_->MetricsManager().IsInitialized());
}

// TermModule with work still queued: re-posted items are released, the event store's set-up and
// upload answers are dropped, and nothing runs on the destroyed module afterwards.
TEST_F(ModuleClientTest, TermModuleWithQueuedWork) {
  zpref::SetPolicyBool(kPolicyEnableDiagDataViewer, true);
  Api()->Init(&host_, nullptr, &provider_, &net_);
  Send("sys.Qoro.app.mainboard.notifyAfterInit");
  ASSERT_TRUE(Api()->AddLogItem(MakeItem("sent"), 3, kLogPriorityMid, {}));
  Hmx::Clock::Advance(Hmx::TimeDelta::FromSeconds(121));
  module_->HeartBeat();
  ASSERT_EQ(net_.Submitted().size(), 1u);
  std::thread([&] {
    for (int i = 0; i < 4; ++i) Api()->AddLogItem(MakeItem("late" + std::to_string(i)), 4, kLogPriorityMid, {});
  }).join();
  const int before = CountingItem::destroyed;
  EXPECT_EQ(TermModule(client_), 0);
  client_ = nullptr;
  EXPECT_EQ(CountingItem::destroyed - before, 5) << "the four queued items and the cached one";
  EXPECT_EQ(manager_->RunUntilIdle(), 0u);
  EXPECT_EQ(net_.PendingRequestCount(), 0u);
  EXPECT_TRUE(logging::RecentLogContains("[COBQoroTelemetryModuleClient::~COBQoroTelemetryModuleClient]", 2));
}

}  // namespace
