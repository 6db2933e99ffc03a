/*
 * Connects the telemetry service to the host's message queue: it creates and destroys the module
 * object, dispatches synchronous messages and looks up interfaces by class id. Messages are
 * matched by the text of their id; those with fields are parsed first, and a failed parse returns
 * before the service is notified. QueryInterface hands out plain pointers to the module object or
 * its parts, so they must not be used once TermModule has deleted it.
 */
#include "QoroTelemetryModuleClient/QoroTelemetryModuleClient.h"

#include <cstring>

#include "QoroTelemetryModuleClient/QoroTelemetryMessages.h"
#include "logging/logging.h"

namespace ns_qoro_telemetry {

const char kQoroTelemetryModuleId[] = "sys.Ombrell.module.QoroTelemetry";

const char kClassIdTelemetryApi[] = "qorous.class.iQorotelemetryAPI";
const char kClassIdMonitorLogSampling[] = "qorous.class.iQoroMonitorlogSampling";
const char kClassIdSamplingUtil[] = "qorous.class.iQoroSamplingUtil";
const char kClassIdEventDataManager[] = "qorous.class.iQoroEventDataManager";
const char kClassIdIdleHandler[] = "qorous.class.CLASS_ID_IOBIdleHandler";
const char kClassIdAppStateListener[] = "qorous.class.AppListener.IQNetAPI";
const char kClassIdApm[] = "qorous.class.iQoroAPMAPI";
const char kClassIdTelemetryAdvanceApi[] = "qorous.class.iQorotelemetryAdvanceAPI";

namespace {

const char* IdOrNull(const char* id) { return id ? id : "NULL"; }

// Compares text, not addresses, so ids from other modules match too. Neither argument may be null;
// both callers check theirs first.
bool Is(const char* id, const char* name) { return std::strcmp(id, name) == 0; }

const char kSyncPrefix[] = "[COBQoroTelemetryModuleClient::SyncMessageReceived]";

// Registers the message's schema and parses the host's buffer; a missing buffer does not parse.
template <typename Message>
bool ParseHostMessage(Message& message, const Hmx::HmxMQ_Msg* buffer) {
  // Registration comes before the buffer check, so a message that arrives without a buffer still
  // registers its schema.
  message.RegisterSchema();
  if (buffer == nullptr) return false;
  return message.Parse(*buffer, false) != 0;
}

}  // namespace

COBQoroTelemetryModuleClient::COBQoroTelemetryModuleClient() {
  HMX_LOG(logging::LOG_PROGRESS) << "[COBQoroTelemetryModuleClient::COBQoroTelemetryModuleClient]";
}

COBQoroTelemetryModuleClient::~COBQoroTelemetryModuleClient() {
  HMX_LOG(logging::LOG_PROGRESS) << "[COBQoroTelemetryModuleClient::~COBQoroTelemetryModuleClient]";
}

void COBQoroTelemetryModuleClient::AsyncMessageReceived(const char* id) {
  HMX_LOG(logging::LOG_PROGRESS) << "[COBQoroTelemetryModuleClient::AsyncMessageReceived] id: " << IdOrNull(id);
}

uint32_t COBQoroTelemetryModuleClient::SyncMessageReceived(const char* id, uint32_t, Hmx::HmxMQ_Msg* message) {
  HMX_LOG(logging::LOG_PROGRESS) << kSyncPrefix << " id: " << IdOrNull(id);
  // This must stay ahead of the comparisons below, which read the id as a string.
  if (id == nullptr) return kModuleMessageNullId;

  // The two lifecycle notices use nothing from the buffer, so a null one is fine here.
  if (Is(id, kMessageNotifyAfterInit)) {
    NotifyAfterInit();
  } else if (Is(id, kMessageNotifyBeforeTerm)) {
    NotifyBeforeTerm();
  } else if (Is(id, kMessageNetworkState)) {
    COBMBMessage_NotifyNetworkStateChanged parsed;
    if (!ParseHostMessage(parsed, message)) {
      HMX_LOG(logging::LOG_FAILURE) << kSyncPrefix << " Error! fail to parse COBMBMessage_NotifyNetworkStateChanged message";
      return kModuleMessageMalformed;
    }
    // Only logged: the service hears of network changes through its app-state listener.
    HMX_LOG(logging::LOG_PROGRESS) << kSyncPrefix << " Received COBMBMessage_NotifyNetworkStateChanged for State: " << parsed.State()
               << " flag:" << parsed.Flag();
  } else if (Is(id, kMessageAppActive)) {
    // The reason is only logged, yet it must parse: with a missing or unreadable buffer the
    // service is not told that the app became active.
    COBMBMessage_NotifyAppActive parsed;
    if (!ParseHostMessage(parsed, message)) {
      HMX_LOG(logging::LOG_FAILURE) << kSyncPrefix << " Error! fail to parse COBMBMessage_NotifyAppActive message";
      return kModuleMessageMalformed;
    }
    HMX_LOG(logging::LOG_PROGRESS) << kSyncPrefix << " Received COBMBMessage_NotifyAppActive for Reason: " << parsed.Reason().str();
    NotifyAppActive();
  } else if (Is(id, kMessageAppInActive)) {
    COBMBMessage_NotifyAppInActive parsed;
    if (!ParseHostMessage(parsed, message)) {
      HMX_LOG(logging::LOG_FAILURE) << kSyncPrefix << " Error! fail to parse COBMBMessage_NotifyAppInActive message";
      return kModuleMessageMalformed;
    }
    HMX_LOG(logging::LOG_PROGRESS) << kSyncPrefix << " Received COBMBMessage_NotifyAppInActive for Reason: " << parsed.Reason().str();
    NotifyAppInActive();
  }
  // Ids that match no branch end here as well, so an unknown message is reported as handled.
  return kModuleMessageHandled;
}

const char* COBQoroTelemetryModuleClient::GetModuleName() { return kQoroTelemetryModuleId; }

// The result is untyped, so the caller must cast it back to exactly the interface its class id
// names. The object has several base classes, which can lie at different addresses; each cast
// selects the right one, where a bare `this` could point to the wrong base. An unknown or null id
// gives null.
void* COBQoroTelemetryModuleClient::QueryInterface(const char* classId) {
  if (classId == nullptr) return nullptr;
  if (Is(classId, kClassIdTelemetryApi)) return static_cast<IQoroTelemetryAPI*>(this);
  if (Is(classId, kClassIdMonitorLogSampling)) return static_cast<IQoroMonitorLogSampling*>(&Sampling());
  // The same sampling object as for the id above, reached through its other base, so both
  // interfaces work on shared state.
  if (Is(classId, kClassIdSamplingUtil)) return static_cast<QoroMonitorLogSamplingUtil*>(&Sampling());
  if (Is(classId, kClassIdEventDataManager)) return static_cast<IEventDataAccessor*>(&EventStore());
  if (Is(classId, kClassIdIdleHandler)) return static_cast<Hmx::IOBIdleHandler*>(this);
  if (Is(classId, kClassIdAppStateListener)) return static_cast<IAppStateListener*>(this);
  if (Is(classId, kClassIdApm)) return MetricsServiceInterface();
  if (Is(classId, kClassIdTelemetryAdvanceApi)) return static_cast<IQoroTelemetryAdvanceAPI*>(&Advance());
  return nullptr;
}

}  // namespace ns_qoro_telemetry

// The caller receives the object as its message-queue base and holds it until it passes that same
// pointer to TermModule.
Hmx::IHmxMessageQueueClient* InitModule() {
  return static_cast<Hmx::IHmxMessageQueueClient*>(new ns_qoro_telemetry::COBQoroTelemetryModuleClient());
}

// Returns -1 for null and 0 after deleting. The pointer must come from InitModule and be passed
// once only, since a second call would delete it again.
int32_t TermModule(Hmx::IHmxMessageQueueClient* client) {
  if (client == nullptr) return -1;
  delete client;
  return 0;
}
