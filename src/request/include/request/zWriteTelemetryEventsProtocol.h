#pragma once

// The upload request of tracker payloads: the handler that travels with one request and the
// protocol object that reads the collector's response.

#include <cstdint>
#include <functional>

#include "Hmx/CStringT.h"
#include "OB_webservice/Callbackable.h"
#include "OB_webservice/CallbackableEntity.h"
#include "OB_webservice/HttpRequestEntity.h"
#include "qoro_telemetry/QoroMonitorLogTypes.h"

namespace ns_qoro_telemetry {

class QoroDataJob;

// Path of the tracker's POST endpoint, the source header and its value.
extern const char kTrackerPostPath[];   // "/com.snowplowanalytics.snowplow/tp2"
extern const char kSourceHeaderName[];  // "QM-SRC"
extern const char kSourceHeaderValue[]; // "Client_SnowPlow"

// "https://" + endpoint unless the endpoint is to be used as given (scheme flag nonzero) or
// already starts with "https://".
Hmx::CStringT<char> ApplyHttpsRule(const Hmx::CStringT<char>& endpoint, uint32_t schemeFlag);

// One upload request's own data, called back when the response is in. The framework keeps it
// alive by reference count while the request is out.
class zWriteTelemetryEventsRequestHandler : public OB_webservice::CallbackableEntity {
 public:
  zWriteTelemetryEventsRequestHandler() = default;
  zWriteTelemetryEventsRequestHandler(const zWriteTelemetryEventsRequestHandler&) = default;

  Hmx::CStringT<char> collector_url;  // endpoint after the "https://" rule
  Hmx::CStringT<char> payload;        // the body, until the request takes it
  QoroDataJob* job = nullptr;         // not owned; null for a direct send
  uint32_t category = 0;
  uint32_t scheme_flag = 0;
  int32_t result = -1;                // 0 once the response body was "ok"
  uint64_t direct_send = 0;           // the engine's number of a send without a job; 0: none
};

using zWriteTelemetryEventsHandler = OB_webservice::Callbackable2<zWriteTelemetryEventsRequestHandler>;

// Reads the collector's response into the request's handler. Holds no data.
class zWriteTelemetryEventsProtocol {
 public:
  // Runs first when a response is delivered: copies the transport success into the handler and
  // sets its result to 0 only for a body that is exactly "ok".
  void ParseResponse(OB_webservice::HttpRequestEntity* entity);
};

using zWriteTelemetryEventsRequest = OB_webservice::Callbackable<zWriteTelemetryEventsProtocol,
                                                                  OB_webservice::HttpRequestEntity>;

}  // namespace ns_qoro_telemetry
