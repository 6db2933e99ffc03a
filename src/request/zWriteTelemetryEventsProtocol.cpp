/*
 * Builds the https form of a collector endpoint and turns the collector's reply into a verdict on
 * the handler that travelled with the request.
 */
#include "request/zWriteTelemetryEventsProtocol.h"

#include <cstring>

#include "logging/logging.h"

namespace ns_qoro_telemetry {

const char kTrackerPostPath[] = "/com.snowplowanalytics.snowplow/tp2";
const char kSourceHeaderName[] = "QM-SRC";
const char kSourceHeaderValue[] = "Client_SnowPlow";

Hmx::CStringT<char> ApplyHttpsRule(const Hmx::CStringT<char>& endpoint, uint32_t schemeFlag) {
  static const Hmx::CStringT<char> kHttps("https://");
  if (schemeFlag != 0 || endpoint.StartsWith(kHttps)) return endpoint;
  return kHttps + endpoint;
}

void zWriteTelemetryEventsProtocol::ParseResponse(OB_webservice::HttpRequestEntity* entity) {
  HMX_LOG(logging::LOG_PROGRESS) << "ParseResponse" << "in";
  if (!entity) return;
  // The cast gives null for a handler of another type, which is then left untouched.
  auto* handler = dynamic_cast<zWriteTelemetryEventsRequestHandler*>(entity->GetHandler());
  if (!handler) return;
  // Copied before the checks below, so a failed transfer also reaches the handler, while result
  // keeps its initial -1.
  handler->transport_success = entity->transport_success;
  if (entity->GetResponseData() == nullptr || entity->transport_success == 0) {
    HMX_LOG(logging::LOG_PROGRESS) << "ParseResponse" << " empty data or not success.";
    return;
  }
  // Only the exact body "ok" is a success: no other letter case, no trailing line feed.
  if (entity->GetResponseLength() >= 1 && entity->GetResponseBody() == "ok") handler->result = 0;
}

}  // namespace ns_qoro_telemetry
