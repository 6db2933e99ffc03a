#pragma once

// Shared pieces of the service and module tests: a network module that answers on the main
// runner like the host's does (without sockets), the host's delegates with made-up test
// identities, a log item that counts its destruction, and a fixture with a manual clock, fresh
// policies and task manager, and an app-data file and data directory of its own.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Hmx/FilePath.h"
#include "Hmx/HmxAppPropData.h"
#include "Hmx/HmxSysInfo.h"
#include "Hmx/HmxTime.h"
#include "MonitorLog/QoroMonitorLogData.h"
#include "MonitorLog/QoroMonitorLogItem.h"
#include "OB_webservice/HttpRequestEntity.h"
#include "QoroTask/QoroTask.h"
#include "composer/QoroTelemetryComposer.h"
#include "core/QoroSnowplowUtils.h"
#include "host_fixture.h"
#include "interaction_item.h"
#include "logging/logging.h"
#include "qNet/IQNetAPI.h"
#include "qoro_telemetry/QoroMonitorLogTypes.h"
#include "zpref/zpref.h"

namespace service_test {

using ns_qoro_telemetry::CollectorInfo;
using ns_qoro_telemetry::ZMonitorLogCategory;

// Made-up identities; nothing here belongs to a real person or machine.
constexpr char kTestUserId[] = "test-user-0001";
constexpr char kTestAccountId[] = "test-account-0001";
constexpr char kTestDeviceId[] = "test-device-0001";

struct SubmittedRequest {
  std::string url;
  std::string body;
};

// Accepts every request and delivers the collector's answer as a task on the main runner under
// the request's owner key, the way the host's network module does. kHold keeps answers back.
class FakeNetwork final : public qNet::IQNetAPI {
 public:
  enum class Mode { kAnswerOk, kAnswerFailure, kHold };

  int SubmitRequest(OB_webservice::HttpRequestEntity* entity) override {
    if (entity == nullptr) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    entity->request_id = "req-" + std::to_string(++next_id_);
    submitted_.push_back(SubmittedRequest{entity->url.str(), entity->GetBody()});
    if (mode_ == Mode::kHold) return 1;
    entity->AddRef();
    ++*pending_;
    const bool ok = mode_ == Mode::kAnswerOk;
    auto task = QoroTask::CreateQoroTask(QoroTask::TaskAttr("fake-network", entity->owner_key), [this, entity, ok] {
      entity->transport_success = ok ? 1 : 0;
      entity->http_status = ok ? 200 : 500;
      entity->SetResponseBody(ok ? "ok" : "");
      entity->return_code = ok ? 0 : qNet::kNetErrorFailed;
      entity->HandleResponse();
      if (OB_webservice::CallbackableEntity* handler = entity->GetHandler()) {
        handler->return_code = entity->return_code;
        handler->HandleCallback();
      }
    });
    // The reference is given back whether the answer ran or was dropped with its owner's key.
    struct Release {
      std::shared_ptr<std::atomic<size_t>> pending;
      OB_webservice::HttpRequestEntity* entity;
      ~Release() {
        entity->Release();
        --*pending;
      }
    };
    task->SetContext(QoroTask::AnyValue::Make(std::shared_ptr<Release>(new Release{pending_, entity})));
    QoroTask::GetQMTManager()->PostTask(QoroTask::kMainThreadRunner, task);
    return 1;
  }
  size_t PendingRequestCount() const override { return pending_->load(); }

  void SetMode(Mode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
  }
  std::vector<SubmittedRequest> Submitted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return submitted_;
  }

 private:
  std::mutex mutex_;
  Mode mode_ = Mode::kAnswerOk;
  int next_id_ = 0;
  std::vector<SubmittedRequest> submitted_;
  // Shared with the answers in flight, which may outlive this object.
  std::shared_ptr<std::atomic<size_t>> pending_ = std::make_shared<std::atomic<size_t>>(0);
};

class FakeHostDelegate final : public ns_qoro_telemetry::IQoroTelemetryHostDelegate {
 public:
  void GetCollectorInfo(ZMonitorLogCategory, CollectorInfo& info) override {
    info.endpoint = endpoint;
    info.collection_toggle = toggle;
    info.scheme_flag = 1;
  }
  void OnHostNotify(ZMonitorLogCategory, void*) override {}

  std::string endpoint = "http://127.0.0.1:9";
  int32_t toggle = 1;
};

class FakeBaseInfoProvider final : public ns_qoro_telemetry::ITelemetryBaseInfoProvider {
 public:
  void FillDeviceInfo(ns_qoro_telemetry::TelemetryDeviceCache& cache) override { cache.device_id = kTestDeviceId; }
  Hmx::CStringT<char> GetClusterName(bool) override { return "test-cluster"; }
  Hmx::CStringT<char> GetWebDomain(bool, int) override { return "https://test.qoro.example"; }
  void GetUserInfo(ns_qoro_telemetry::TelemetryUserInfo& out) override {
    out.user_id = kTestUserId;
    out.account_id = kTestAccountId;
    last_task_name = QoroTask::GetCurrentTaskName();
  }
  std::string last_task_name;  // of the task that asked last ("" outside a task)
};

// A log item that counts how many of its kind were destroyed.
class CountingItem final : public ns_qoro_telemetry::MonitorLogItem {
 public:
  ~CountingItem() override { ++destroyed; }
  static std::atomic<int> destroyed;
};
inline std::atomic<int> CountingItem::destroyed{0};

// An interaction event with user, device and product entities; `tag` makes its name unique.
inline CountingItem* MakeItem(const std::string& tag) {
  auto* item = new CountingItem();
  test_support::SetInteraction(item, tag);
  return item;
}

// True when a recent log line's text is exactly `text`; the number of such lines.
inline size_t CountLogLines(const std::string& text) {
  size_t n = 0;
  for (const logging::LogRecord& r : logging::RecentLogLines())
    if (r.text == text) ++n;
  return n;
}

class ServiceFixture : public test_support::HostFixture {
 protected:
  ServiceFixture() : HostFixture("qoro_service") {}

  void SetUp() override {
    HostFixture::SetUp();
    if (HasFatalFailure()) return;
    Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, dir_.File("data"));
    CountingItem::destroyed = 0;
    logging::SetRecentLogCapacity(20000);
    logging::ClearRecentLogLines();
  }
  void TearDown() override {
    HostFixture::TearDown();
    Hmx::ClearSysInfoOverrides();
    Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, "");
  }

  void WaitForIo() { ASSERT_TRUE(manager_->WaitForIdle(QoroTask::kIoThreadRunner, std::chrono::seconds(30))); }

  FakeNetwork net_;
  FakeHostDelegate host_;
  FakeBaseInfoProvider provider_;
};

}  // namespace service_test
