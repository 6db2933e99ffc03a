/*
 * Sends telemetry payloads to a collector over HTTP and reports the outcome to their owners.
 * Submit is the common path: it asks the host delegate for the endpoint, fills a handler and a
 * request, lets ConstructHttp move the payload into the body and hands the request to the network
 * module; the answer returns through OnResponse. Sends with a job wait in completed_jobs_ until
 * GetCompletedJobs collects them, while sends without one are tracked in direct_sends_ if a
 * callback wants the answer. Init must come first, and sending and answering expect the main
 * runner.
 */
#include "MonitorLog/QoroMonitorLogJobEngine.h"

#include <utility>

#include "Hmx/HmxMessageQueue.h"
#include "MonitorLog/QoroMonitorLogUploadData.h"
#include "common/ThreadChecks.h"
#include "logging/logging.h"
#include "logging/memory_log.h"
#include "qNet/IQNetAPI.h"

namespace ns_qoro_telemetry {

namespace {

constexpr int kMemoryLogModule = 1001;
const char* const kMemoryLogLabel = "7d2e91a4";

// Prefix of the engine's class-tagged log lines.
std::string EnginePrefix(const char* operation) {
  return std::string("[") + "QoroMonitorLogJobEngine" + "::" + operation + "] ";
}

qNet::IQNetAPI* LookUpNetworkApi() {
  Hmx::IHmxMQService* service = Hmx::HmxMQ_GetService();
  if (service == nullptr) return nullptr;
  Hmx::IHmxMessageQueueClient* module = service->GetModule(qNet::kQNetModuleId);
  if (module == nullptr) return nullptr;
  return static_cast<qNet::IQNetAPI*>(module->QueryInterface(qNet::kQNetClassId));
}

}  // namespace

zMonitorLogJobEngine::zMonitorLogJobEngine() = default;

zMonitorLogJobEngine::~zMonitorLogJobEngine() { Clear(); }

void zMonitorLogJobEngine::Init(qNet::IQNetAPI* networkApi, IQoroTelemetryHostDelegate* hostDelegate,
                                ZMonitorLogCategory category) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  network_api_ = networkApi;
  host_delegate_ = hostDelegate;
  // Category 0 leaves the category set before in place.
  if (category != 0) category_ = category;
  // The lookup can also end in null; Submit then refuses payloads.
  if (network_api_ == nullptr) network_api_ = LookUpNetworkApi();
}

// Drops the tracked sends and both callbacks without calling them, and the job pointers without
// deleting the jobs. Submit refuses work until Init supplies a network module again, and an answer
// that still arrives for a dropped direct send finds no entry in OnResponse.
void zMonitorLogJobEngine::Clear() {
  network_api_ = nullptr;
  completed_jobs_.clear();
  direct_sends_.clear();
  direct_send_answered_ = nullptr;
  job_answered_ = nullptr;
}

std::vector<Hmx::CStringT<char>> zMonitorLogJobEngine::DirectSendsInFlight() const {
  std::vector<Hmx::CStringT<char>> out;
  out.reserve(direct_sends_.size());
  // Entries with a callback of their own are left out: Submit stores no payload for them.
  for (const auto& entry : direct_sends_)
    if (!entry.second.answered) out.push_back(entry.second.payload);
  return out;
}

// Looks only at jobs that GetCompletedJobs has not collected yet.
bool zMonitorLogJobEngine::HasCompletedSuccess() const {
  for (const QoroDataJob* job : completed_jobs_) {
    if (job != nullptr && job->success != 0) return true;
  }
  return false;
}

bool zMonitorLogJobEngine::SendLog(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category,
                                   QoroDataJob* job) {
  return SendLog(Hmx::CStringT<char>(payload), category, job);
}

bool zMonitorLogJobEngine::SendLog(Hmx::CStringT<char>&& payload, ZMonitorLogCategory category,
                                   QoroDataJob* job) {
  return Submit(std::move(payload), category, job, nullptr);
}

bool zMonitorLogJobEngine::SendLogWithAnswer(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category,
                                             SendAnswered answered) {
  return Submit(Hmx::CStringT<char>(payload), category, nullptr, std::move(answered));
}

bool zMonitorLogJobEngine::Submit(Hmx::CStringT<char>&& payload, ZMonitorLogCategory category, QoroDataJob* job,
                                  SendAnswered answered) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (payload.IsEmpty() || network_api_ == nullptr || host_delegate_ == nullptr) {
    HMX_LOG(logging::LOG_FAILURE) << "SendLog" << " qNet module has not init or processor is null!!!";
    return false;
  }
  CollectorInfo info;
  host_delegate_->GetCollectorInfo(category, info);
  if (info.endpoint.IsEmpty()) {
    HMX_LOG(logging::LOG_FAILURE) << EnginePrefix("SendLog") << " has no collector endpoint.";
    obk::WriteMemoryLog(kMemoryLogModule, 4, kMemoryLogLabel, " has no collector endpoint.");
    return false;
  }

  // Both objects start with the creator's reference; the RefPtrs release it on every path, the
  // network module keeps its own while the request is out.
  auto handler = OB_webservice::RefPtr<zWriteTelemetryEventsHandler>::Adopt(new zWriteTelemetryEventsHandler());
  handler->collector_url = ApplyHttpsRule(info.endpoint, info.scheme_flag);
  // A send without a job keeps its own callback, or else its payload for the engine's handler,
  // until the answer is in.
  const bool keepPayload = job == nullptr && !answered && direct_send_answered_;
  const bool remember = job == nullptr && (answered || keepPayload);
  Hmx::CStringT<char> kept;
  // Must come before the move below, which empties the source.
  if (keepPayload) kept = payload;
  handler->payload = std::move(payload);
  handler->job = job;
  handler->category = category_;
  handler->scheme_flag = info.scheme_flag;
  // OnResponse takes only 0 as success, so a response that never sets a result counts as failed.
  handler->result = -1;
  handler->SetCallback([this](zWriteTelemetryEventsRequestHandler* h) { OnResponse(h); });

  auto request = OB_webservice::RefPtr<zWriteTelemetryEventsRequest>::Adopt(
      new zWriteTelemetryEventsRequest(&protocol_, &zWriteTelemetryEventsProtocol::ParseResponse));
  request->SetHandler(handler.get());
  if (!ConstructHttp(*request, *handler)) return false;

  if (network_api_->SubmitRequest(request.get()) == 0) {
    HMX_LOG(logging::LOG_FAILURE) << "SendLog" << " Failed to emit request";
    return false;
  }
  handler->request_id = request->request_id;
  // Recorded only after the module took the request: a refused send is reported by the false
  // return and calls no callback. The answer runs as a later task on the main runner, so it cannot
  // look for the entry before it is added here.
  if (remember) {
    handler->direct_send = ++last_direct_send_;
    direct_sends_.emplace(handler->direct_send, DirectSend{std::move(kept), std::move(answered)});
  }
  return true;
}

bool zMonitorLogJobEngine::ConstructHttp(zWriteTelemetryEventsRequest& request,
                                         zWriteTelemetryEventsRequestHandler& handler) {
  HMX_LOG(logging::LOG_PROGRESS) << "ConstructHttp" << " in.";
  if (handler.collector_url.IsEmpty()) {
    HMX_LOG(logging::LOG_FAILURE) << "ConstructHttp" << " null pointer error.";
    return false;
  }
  // The handler's URL has had the "https://" rule applied already.
  request.url = handler.collector_url + kTrackerPostPath;
  request.method = OB_webservice::HttpMethod::kPost;
  // A source header that the request already carries is kept.
  if (request.headers.find(kSourceHeaderName) == request.headers.end()) {
    request.headers[kSourceHeaderName] = kSourceHeaderValue;
  }
  // Moved, not copied: a batch body is about a megabyte. The handler keeps no copy.
  if (!handler.payload.IsEmpty()) {
    request.SetBody(std::move(handler.payload.str()));
    handler.payload.Empty();
  }
  // The response comes back as a task under this engine's key: dropped once the engine is gone.
  request.owner_key = GetUniqueKeyId();
  return true;
}

bool zMonitorLogJobEngine::ProcessLogJob(QoroDataJob* job) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (job == nullptr) return false;
  Hmx::CStringT<char> payload = job->TakePayload();
  bool result = false;
  if (payload.IsEmpty()) {
    HMX_LOG(logging::LOG_FAILURE) << "ProcessWriteSnowplowJob" << " Parameter or environment incorrect.";
  } else {
    result = SendLog(std::move(payload), category_, job);
    // Raised only for a request that went out; OnResponse lowers it again. A job that fails here
    // never reaches completed_jobs_, so the caller has to act on the false return.
    if (result) ++_processing_job_count;
  }
  HMX_LOG(logging::LOG_PROGRESS) << "ProcessLogJob" << " Success:" << result << " Processing Job Count:" << _processing_job_count;
  return result;
}

void zMonitorLogJobEngine::GetCompletedJobs(std::vector<QoroDataJob*>& out) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  // Replaces what the caller's vector held, and a second call without new answers gives an empty
  // one.
  out = completed_jobs_;
  completed_jobs_.clear();
}

void zMonitorLogJobEngine::OnResponse(zWriteTelemetryEventsRequestHandler* handler) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (handler == nullptr) {
    HMX_LOG(logging::LOG_FAILURE) << "operator()" << " handler nullpointer.";
    return;
  }
  if (handler->return_code != 0) {
    HMX_LOG(logging::LOG_FAILURE) << "operator()" << " send request fail. returnCode:" << handler->return_code;
  }
  QoroDataJob* job = handler->job;
  // Both the transport and the collector's parsed answer must report 0.
  const bool success = handler->return_code == 0 && handler->result == 0;
  if (job == nullptr) {
    // A send without a job changes no count; its owner learns how it went.
    auto it = direct_sends_.find(handler->direct_send);
    if (it == direct_sends_.end()) return;
    // Taken out of the map before the callback runs, so that a callback which sends again or calls
    // Clear cannot invalidate the iterator or the callback being executed.
    DirectSend send = std::move(it->second);
    direct_sends_.erase(it);
    if (send.answered) {
      send.answered(success);
    } else if (direct_send_answered_) {
      direct_send_answered_(send.payload, success);
    }
    return;
  }
  job->success = success ? 1 : 0;
  // Only sends with a job count here: two failures followed by a success give 1, 2 and then 0.
  if (success) {
    consecutive_failures_ = 0;
  } else {
    ++consecutive_failures_;
  }
  completed_jobs_.push_back(job);
  // A job passed straight to SendLog was never counted by ProcessLogJob, so the test keeps the
  // count from dropping below zero.
  if (_processing_job_count > 0) --_processing_job_count;
  HMX_LOG(logging::LOG_PROGRESS) << EnginePrefix("OnJobIsDone") << " Success:" << success
             << " Processing Job Count:" << _processing_job_count;
  obk::WriteMemoryLog(kMemoryLogModule, 2, kMemoryLogLabel,
                      std::string(" Success:") + (success ? "1" : "0") +
                          " Processing Job Count:" + std::to_string(_processing_job_count));
  // Called last, when the job is already in completed_jobs_ and the count is lowered, so the
  // callback can collect it with GetCompletedJobs at once.
  if (job_answered_) job_answered_();
}

}  // namespace ns_qoro_telemetry
