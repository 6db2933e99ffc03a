#pragma once

// Shared pieces of the upload tests: a loopback collector that records what it receives and
// answers as told, a host telemetry delegate with settable collector facts, typical log items,
// and a fixture that owns the manual clock, the policies, the app-data file and a network module.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Hmx/HmxAppPropData.h"
#include "Hmx/HmxTime.h"
#include "MonitorLog/QoroMonitorLogItem.h"
#include "QoroTask/QoroTask.h"
#include "core/QoroSnowplowUtils.h"
#include "host_fixture.h"
#include "iglu_validation.h"
#include "interaction_item.h"
#include "logging/logging.h"
#include "qNet/IQNetAPI.h"
#include "qoro_telemetry/QoroMonitorLogTypes.h"
#include "request/zWriteTelemetryEventsProtocol.h"
#include "zpref/zpref.h"

namespace upload_test {

using ns_qoro_telemetry::CollectorInfo;
using ns_qoro_telemetry::MonitorLogItem;
using ns_qoro_telemetry::ZMonitorLogCategory;

// How the collector answers.
enum class Answer { kOk, kUpperOk, kOkWithLineFeed, kEmpty, kStatus500, kHold };

struct ReceivedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;
  std::string body;
  // How it was answered; kHold while it is still held.
  Answer answer = Answer::kHold;
  std::string Header(const std::string& name) const {
    for (const auto& h : headers) {
      if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
    }
    return std::string();
  }
};

// A loopback HTTP collector on an ephemeral port. Records every request; kHold keeps requests
// waiting until Release() (or the server stops), then answers as Release() says.
class LoopbackCollector {
 public:
  // `noDelay`: answers leave at once (TCP_NODELAY), not after the client's delayed
  // acknowledgement of the header part (about 40 ms a request per connection): a flood of
  // answers as fast as loopback carries them.
  explicit LoopbackCollector(bool noDelay = false) {
    server_.set_tcp_nodelay(noDelay);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      Answer answer;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ReceivedRequest r;
        r.method = req.method;
        r.path = req.path;
        for (const auto& h : req.headers) r.headers.emplace(h.first, h.second);
        r.body = req.body;
        requests_.push_back(std::move(r));
        const size_t index = requests_.size() - 1;
        cv_.notify_all();
        if (answer_for_) {
          answer = answer_for_(req.body);
        } else {
          answer = released_ && per_request_ ? per_request_(index) : answer_;
        }
        if (answer == Answer::kHold) {
          // A request the release answers with kHold stays held until the server stops.
          cv_.wait(lock, [this, index] { return stopping_ || (released_ && HeldAnswer(index) != Answer::kHold); });
          answer = HeldAnswer(index);
          if (answer == Answer::kHold) answer = Answer::kOk;
        }
        requests_[index].answer = answer;
      }
      switch (answer) {
        case Answer::kUpperOk: res.set_content("OK", "text/plain"); break;
        case Answer::kOkWithLineFeed: res.set_content("ok\n", "text/plain"); break;
        case Answer::kEmpty: res.status = 200; break;
        case Answer::kStatus500:
          res.status = 500;
          res.set_content("ok", "text/plain");
          break;
        default: res.set_content("ok", "text/plain"); break;
      }
    };
    server_.Post(".*", handler);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackCollector() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      cv_.notify_all();
    }
    server_.stop();
    thread_.join();
  }

  // Host and port without a scheme, as a collector endpoint.
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Endpoint() const { return "http://" + HostPort(); }

  void SetAnswer(Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = answer;
    released_ = false;
  }
  // Each request is answered as `choose` says for its body (called one request at a time);
  // an empty function goes back to SetAnswer's answer.
  void SetAnswerFor(std::function<Answer(const std::string& body)> choose) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_for_ = std::move(choose);
  }
  // Lets the held requests go with `answer`; later requests get it too.
  void Release(Answer answer = Answer::kOk) {
    std::lock_guard<std::mutex> lock(mutex_);
    per_request_ = nullptr;
    after_hold_ = answer;
    answer_ = answer;
    released_ = true;
    cv_.notify_all();
  }
  // Lets the held requests go and answers every later one too, each by `answer` of its index
  // among all requests received (kHold: never, until the server stops).
  void ReleaseEach(std::function<Answer(size_t index)> answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    per_request_ = std::move(answer);
    released_ = true;
    cv_.notify_all();
  }
  bool WaitForRequests(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return requests_.size() >= n; });
  }
  std::vector<ReceivedRequest> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  size_t RequestCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
  }

 private:
  Answer HeldAnswer(size_t index) const { return per_request_ ? per_request_(index) : after_hold_; }

  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<ReceivedRequest> requests_;
  Answer answer_ = Answer::kOk;
  std::function<Answer(const std::string& body)> answer_for_;
  Answer after_hold_ = Answer::kOk;
  bool released_ = false;
  bool stopping_ = false;
  std::function<Answer(size_t)> per_request_;
};

// An endpoint where nobody listens: a port bound once and closed again.
inline std::string RefusingEndpoint() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

class FakeHostDelegate final : public ns_qoro_telemetry::IQoroTelemetryHostDelegate {
 public:
  void GetCollectorInfo(ZMonitorLogCategory category, CollectorInfo& info) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++queries;
    info.endpoint = endpoint;
    info.collection_toggle = toggle;
    info.scheme_flag = scheme_flag;
  }
  void OnHostNotify(ZMonitorLogCategory, void*) override { ++notifies; }

  std::string endpoint;
  int32_t toggle = 1;
  uint32_t scheme_flag = 1;
  int queries = 0;
  int notifies = 0;

 private:
  std::mutex mutex_;
};

// A typical item: an interaction event with user, device and product entities, and the tracker
// parameters every collector payload needs. `tag` goes into "eid" and the event name.
inline MonitorLogItem* MakeTypicalItem(const std::string& tag) {
  auto* item = new MonitorLogItem();
  test_support::SetInteraction(item, tag);
  item->SetStringProperty(ns_qoro_telemetry::kLogPropertyPlatform, "pc");
  item->SetStringProperty(ns_qoro_telemetry::kLogPropertyEvent, "ue");
  item->SetStringProperty(ns_qoro_telemetry::kLogPropertyTrackerVersion, "cpp-1.0");
  item->SetStringProperty(ns_qoro_telemetry::kLogPropertyEventId, "eid-" + tag);
  return item;
}

// An item of string properties only (duplicates are possible), with an optional padding
// parameter of `padding` bytes.
inline MonitorLogItem* MakeStringItem(const std::string& tag, size_t padding = 0) {
  auto* item = new MonitorLogItem();
  item->SetStringProperty(ns_qoro_telemetry::kLogPropertyPlatform, "pc");
  item->SetStringProperty(ns_qoro_telemetry::kLogPropertyEvent, "se");
  item->SetStringProperty(ns_qoro_telemetry::kLogPropertyTrackerVersion, "cpp-1.0");
  item->SetStringProperty(ns_qoro_telemetry::kLogPropertyEventId, "eid-" + tag);
  if (padding > 0) item->SetStringProperty(ns_qoro_telemetry::kLogPropertyAppId, std::string(padding, 'x'));
  return item;
}

// Errors of a payload_data body against the public Snowplow schemas, "" when it is valid;
// "SKIP" when the schema folder is absent.
inline std::string ValidatePayloadBody(const std::string& body) {
  if (access(QORO_IGLU_DIR, F_OK) != 0) return "SKIP";
  std::string report;
  switch (test_support::RunIgluValidator("python/validate_payload.py", body, &report)) {
    case test_support::IgluResult::kSkipped: return "SKIP";
    case test_support::IgluResult::kValid: return "";
    default: return report.empty() ? "validator failed" : report;
  }
}

// Manual clock, fresh policies and task manager, an app-data file of its own, a network module.
class UploadFixture : public test_support::HostFixture {
 protected:
  UploadFixture() : HostFixture("qoro_upload") {}

  void SetUp() override {
    HostFixture::SetUp();
    if (HasFatalFailure()) return;
    qNet::QNetConfig config;
    config.connect_timeout_ms = 30000;
    config.timeout_ms = 30000;
    net_ = qNet::CreateQNetAPI(config);
    logging::ClearRecentLogLines();
  }
  void TearDown() override {
    net_.reset();
    HostFixture::TearDown();
  }

  // Pumps the main runner until `pred` holds (real time, for real network answers).
  bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      manager_->RunOne(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Waits until the network module has delivered every answer.
  bool PumpUntilAnswered() {
    return PumpUntil([this] { return net_->PendingRequestCount() == 0; });
  }
  // The monotonic clock, which every upload interval reads.
  static Hmx::TimeTicks Now() { return Hmx::TimeTicks::Now(); }
  static void AdvanceSeconds(int64_t s) { Hmx::Clock::Advance(Hmx::TimeDelta::FromSeconds(s)); }

  std::unique_ptr<qNet::IQNetAPI> net_;
};

}  // namespace upload_test
