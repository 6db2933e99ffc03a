#pragma once
// The host network module: HTTP(S) requests on a worker thread, responses
// delivered as tasks on a task runner ("main.thread.runner" by default).
//
// Found by the module through the host registry:
//   Hmx::HmxMQ_GetService()->GetModule(qNet::kQNetModuleId)
//                          ->QueryInterface(qNet::kQNetClassId)  -> qNet::IQNetAPI*
// once the host has called qNet::RegisterQNetModule().
//
// TLS peer and host-name verification are always on. Only http and https URLs
// are accepted; redirects are not followed; loopback hosts never go through a
// proxy.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "OB_webservice/HttpRequestEntity.h"

namespace qNet {

constexpr char kQNetModuleId[] = "sys.qoro.module.qNet";
constexpr char kQNetClassId[] = "qorous.class.IQNetAPI";

// Negative return codes of a request (OB_webservice::CallbackableEntity::return_code).
enum NetError : int32_t {
  kNetOk = 0,
  kNetErrorFailed = -1,            // other transport failure
  kNetErrorInvalidRequest = -2,    // never sent: bad URL or header
  kNetErrorResolve = -3,           // host name not found
  kNetErrorConnect = -4,           // connection refused or unreachable
  kNetErrorTimeout = -5,           // connect or total timeout
  kNetErrorTls = -6,               // TLS handshake or certificate verification
  kNetErrorResponseTooLarge = -7,  // body above the size cap
};

struct QNetConfig {
  // PEM file of trusted CAs, used in place of the system CA bundle (the
  // system CA folder stays trusted); empty: the system's CAs only.
  std::string ca_file;
  int32_t connect_timeout_ms = 10000;
  int32_t timeout_ms = 30000;
  int64_t max_response_bytes = 4 * 1024 * 1024;
  // Connections open at once to one host, and in all. Requests beyond them
  // wait for a free connection instead of opening one each; the time they
  // wait counts towards their timeout_ms.
  int32_t max_host_connections = 4;
  int32_t max_total_connections = 16;
  // Runner the responses are delivered on.
  std::string response_runner = "main.thread.runner";
  std::string user_agent = "qoro-qnet/1.0";
};

class IQNetAPI {
 public:
  virtual ~IQNetAPI() = default;

  // Accepts a request for sending. Non-zero when accepted: entity->request_id
  // is then set, and the module holds a reference to the entity (and through
  // it to its handler) until the response is delivered or dropped. 0 when
  // refused (null entity, bad URL or header, module stopped); nothing is then
  // delivered.
  //
  // On completion a task carrying entity->owner_key is posted to the response
  // runner. It fills transport_success, http_status, the response body and
  // return_code on the entity, calls entity->HandleResponse(), then sets the
  // handler's return_code and calls handler->HandleCallback().
  virtual int SubmitRequest(OB_webservice::HttpRequestEntity* entity) = 0;

  // Requests accepted and not yet delivered (or dropped).
  virtual size_t PendingRequestCount() const = 0;
};

// A network module of its own (tests, hosts with other settings). Destroying it
// stops its worker; responses not yet posted are dropped.
std::unique_ptr<IQNetAPI> CreateQNetAPI(const QNetConfig& config);

// Creates the process's network module and publishes it in the host registry
// under kQNetModuleId / kQNetClassId. False when there is no registry or it is
// registered already.
bool RegisterQNetModule(const QNetConfig& config = QNetConfig());
// Withdraws it from the registry and destroys it.
void UnregisterQNetModule();

}  // namespace qNet
