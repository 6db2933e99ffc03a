#pragma once

// Sends tracker payloads to the collector of a category through the host network module and
// collects the answered upload jobs for the next heartbeat.
//
// Responses are delivered on "main.thread.runner" as tasks carrying this engine's unique key, so a
// response that arrives after the engine is gone is dropped and never reaches freed memory. The
// engine, its completed list and its counters take no lock: everything runs on the main runner,
// which debug builds check (common/ThreadChecks.h).

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Hmx/CStringT.h"
#include "common/IBaseUniKeyHelper.h"
#include "qoro_telemetry/QoroMonitorLogTypes.h"
#include "request/zWriteTelemetryEventsProtocol.h"

namespace qNet {
class IQNetAPI;
}

namespace ns_qoro_telemetry {

class QoroDataJob;

class zMonitorLogJobEngine : public IBaseUniKeyHelper<zMonitorLogJobEngine> {
 public:
  zMonitorLogJobEngine();
  ~zMonitorLogJobEngine() override;
  zMonitorLogJobEngine(const zMonitorLogJobEngine&) = delete;
  zMonitorLogJobEngine& operator=(const zMonitorLogJobEngine&) = delete;

  // Stores both pointers (not owned; they outlive the engine); a non-zero category replaces the
  // stored one. Without a network API the host's network module is looked up.
  void Init(qNet::IQNetAPI* networkApi, IQoroTelemetryHostDelegate* hostDelegate, ZMonitorLogCategory category);

  // Submits one request to the category's collector; `job` (not owned, may be null for a direct
  // send) is marked and queued when its response is in. False when nothing was submitted.
  bool SendLog(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category, QoroDataJob* job = nullptr);
  // The same with a payload that is moved on into the request instead of copied.
  bool SendLog(Hmx::CStringT<char>&& payload, ZMonitorLogCategory category, QoroDataJob* job = nullptr);
  // Called on the main runner with the collector's answer to one send: true for "ok", false for
  // any failure (error, timeout, other body).
  using SendAnswered = std::function<void(bool delivered)>;
  // A send without a job whose answer goes to `answered` (and not to the engine's handler). False
  // when nothing was submitted; `answered` is then never called, nor when the engine goes before
  // the answer comes.
  bool SendLogWithAnswer(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category, SendAnswered answered);
  // Sends a job's payload, moved out of the job into the request (the job's payload is empty
  // afterwards, sent or not); false when it could not be sent.
  bool ProcessLogJob(QoroDataJob* job);
  // Moves the answered jobs out.
  void GetCompletedJobs(std::vector<QoroDataJob*>& out);
  // Forgets the network API and the answered jobs (they belong to the upload data).
  void Clear();

  // Called on the main runner with the payload of each send without a job once its answer is
  // in: `delivered` is true for an "ok" from the collector, false for any failure (error,
  // timeout, other body). While a handler is set the engine keeps the payload of every such send
  // until its answer (DirectSendsInFlight).
  using DirectSendAnswered = std::function<void(const Hmx::CStringT<char>& payload, bool delivered)>;
  void SetDirectSendAnswered(DirectSendAnswered handler) { direct_send_answered_ = std::move(handler); }
  // Payloads of the sends without a job that wait for their answer, in the order they were sent
  // (not those of SendLogWithAnswer, whose callbacks own them).
  std::vector<Hmx::CStringT<char>> DirectSendsInFlight() const;
  // Every send without a job that waits for its answer, SendLogWithAnswer's included.
  size_t DirectSendsInFlightCount() const { return direct_sends_.size(); }
  // Called on the main runner right after a job's answer joined the answered jobs, before any
  // heartbeat has settled it.
  using JobAnswered = std::function<void()>;
  void SetJobAnswered(JobAnswered handler) { job_answered_ = std::move(handler); }

  uint32_t ProcessingJobCount() const { return _processing_job_count; }
  void ResetProcessingJobCount() { _processing_job_count = 0; }
  uint32_t ConsecutiveFailures() const { return consecutive_failures_; }
  // True when an answered job waiting for settling succeeded.
  bool HasCompletedSuccess() const;
  ZMonitorLogCategory Category() const { return category_; }
  qNet::IQNetAPI* NetworkApi() const { return network_api_; }

 private:
  // Fills the request from the handler, moving the handler's payload into the request's body;
  // false when the handler has no collector URL.
  bool ConstructHttp(zWriteTelemetryEventsRequest& request, zWriteTelemetryEventsRequestHandler& handler);
  // The response callback, after the protocol has read the body.
  void OnResponse(zWriteTelemetryEventsRequestHandler* handler);
  // Submits a request; a send without a job is remembered until its answer when it has its own
  // `answered` or the engine has a handler.
  bool Submit(Hmx::CStringT<char>&& payload, ZMonitorLogCategory category, QoroDataJob* job, SendAnswered answered);

  // A send without a job waiting for its answer: its own callback, or its payload for the
  // engine's handler.
  struct DirectSend {
    Hmx::CStringT<char> payload;
    SendAnswered answered;
  };

  uint32_t _processing_job_count = 0;
  std::vector<QoroDataJob*> completed_jobs_;
  ZMonitorLogCategory category_ = 0;
  zWriteTelemetryEventsProtocol protocol_;
  qNet::IQNetAPI* network_api_ = nullptr;
  IQoroTelemetryHostDelegate* host_delegate_ = nullptr;
  uint32_t consecutive_failures_ = 0;
  DirectSendAnswered direct_send_answered_;
  JobAnswered job_answered_;
  uint64_t last_direct_send_ = 0;
  std::map<uint64_t, DirectSend> direct_sends_;  // by number, while unanswered
};

}  // namespace ns_qoro_telemetry
