#pragma once

// A telemetry service of its own for each test, on the host state of ServiceFixture, with the
// host's fake delegates ready for Init.

#include <memory>

#include "MonitorLog/QoroMonitorLogData.h"
#include "MonitorLog/QoroMonitorLogService.h"
#include "QoroTelemetry/QoroTelemetry.h"
#include "telemetry_service_test_support.h"

namespace service_test {

class TelemetryServiceFixture : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    service_ = std::make_unique<ns_qoro_telemetry::COBQoroTelemetry>();
  }
  void TearDown() override {
    service_.reset();
    ServiceFixture::TearDown();
  }
  void InitService() { service_->Init(&host_, nullptr, &provider_, &net_); }
  ns_qoro_telemetry::zMonitorLogService* Service(ZMonitorLogCategory category) {
    return static_cast<ns_qoro_telemetry::zMonitorLogService*>(service_->GetMonitorLogService(category));
  }
  size_t Cached(ZMonitorLogCategory category) { return Service(category)->UploadData().Items().size(); }
  // The app-data key the test user's persisted items are stored under.
  Hmx::CStringT<char> UserKey() { return ns_qoro_telemetry::PersistedLogItemsKey(kTestUserId); }

  std::unique_ptr<ns_qoro_telemetry::COBQoroTelemetry> service_;
};

}  // namespace service_test
