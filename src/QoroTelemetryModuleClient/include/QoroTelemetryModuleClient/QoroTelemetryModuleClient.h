#pragma once

// The module object the host loads: its message-queue client (host messages and interface lookup
// by class id) on top of the telemetry service, which owns everything the module holds. The host
// makes one with InitModule and destroys it with TermModule.

#include <cstdint>

#include "Hmx/HmxMessageQueue.h"
#include "QoroTelemetry/QoroTelemetry.h"
#include "core/QoroSnowplowExport.h"

namespace ns_qoro_telemetry {

// The module id the host registers the module under.
extern const char kQoroTelemetryModuleId[];  // "sys.Ombrell.module.QoroTelemetry"

// Class ids of the interfaces the module hands out, in lookup order.
extern const char kClassIdTelemetryApi[];         // "qorous.class.iQorotelemetryAPI"
extern const char kClassIdMonitorLogSampling[];   // "qorous.class.iQoroMonitorlogSampling"
extern const char kClassIdSamplingUtil[];         // "qorous.class.iQoroSamplingUtil"
extern const char kClassIdEventDataManager[];     // "qorous.class.iQoroEventDataManager"
extern const char kClassIdIdleHandler[];          // "qorous.class.CLASS_ID_IOBIdleHandler"
extern const char kClassIdAppStateListener[];     // "qorous.class.AppListener.IQNetAPI"
extern const char kClassIdApm[];                  // "qorous.class.iQoroAPMAPI"
extern const char kClassIdTelemetryAdvanceApi[];  // "qorous.class.iQorotelemetryAdvanceAPI"

// Result codes of SyncMessageReceived.
enum ModuleMessageResult : uint32_t {
  kModuleMessageHandled = 0,    // handled, or an id the module does not know
  kModuleMessageNullId = 4,     // no message id
  kModuleMessageMalformed = 7,  // the message's fields could not be read
};

class COBQoroTelemetryModuleClient : public Hmx::IHmxMessageQueueClient, public COBQoroTelemetry {
 public:
  COBQoroTelemetryModuleClient();
  ~COBQoroTelemetryModuleClient() override;
  COBQoroTelemetryModuleClient(const COBQoroTelemetryModuleClient&) = delete;
  COBQoroTelemetryModuleClient& operator=(const COBQoroTelemetryModuleClient&) = delete;

  void AsyncMessageReceived(const char* id) override;
  // Runs on the thread the host delivers on and calls the service there.
  uint32_t SyncMessageReceived(const char* id, uint32_t flags, Hmx::HmxMQ_Msg* message) override;
  const char* GetModuleName() override;
  uint32_t Reserved1() override { return 0; }
  uint32_t Reserved2() override { return 0; }
  // Views into this object by class id (compared exactly); null for a null or unknown id. The
  // host never releases them.
  void* QueryInterface(const char* classId) override;
  uint32_t Reserved3() override { return 0; }
};

}  // namespace ns_qoro_telemetry

extern "C" {
// Creates the module object; it only constructs (no policy, database, network or task starts).
QOROSNOWPLOW_EXPORT Hmx::IHmxMessageQueueClient* InitModule();
// Destroys the module object: -1 for null, else 0.
QOROSNOWPLOW_EXPORT int32_t TermModule(Hmx::IHmxMessageQueueClient* client);
}
