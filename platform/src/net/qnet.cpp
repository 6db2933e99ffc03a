#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Hmx/HmxGUID.h"
#include "Hmx/HmxMessageQueue.h"
#include "OB_webservice/HttpRequestEntity.h"
#include "QoroTask/QoroTask.h"
#include "logging/logging.h"
#include "qNet/IQNetAPI.h"

namespace OB_webservice {

bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

}  // namespace OB_webservice

namespace qNet {

namespace {

using OB_webservice::CallbackableEntity;
using OB_webservice::HttpMethod;
using OB_webservice::HttpRequestEntity;
using OB_webservice::RefPtr;

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  for (std::size_t i = 0; prefix[i]; ++i) {
    if (i >= s.size() ||
        std::tolower(static_cast<unsigned char>(s[i])) != static_cast<unsigned char>(prefix[i]))
      return false;
  }
  return true;
}

bool IsAcceptableUrl(const std::string& url) {
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

// Header text goes to the wire as "Name: value": CR, LF and NUL would let a
// value start a header (or a request) of its own.
bool IsAcceptableHeader(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c <= 0x20 || c == ':' || c == 0x7f) return false;
  for (unsigned char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

int32_t MapCurlError(CURLcode code, bool too_large) {
  switch (code) {
    case CURLE_OK:
      return kNetOk;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kNetErrorResolve;
    case CURLE_COULDNT_CONNECT:
      return kNetErrorConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return kNetErrorTimeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return kNetErrorTls;
    case CURLE_FILESIZE_EXCEEDED:
      return kNetErrorResponseTooLarge;
    case CURLE_WRITE_ERROR:
      return too_large ? kNetErrorResponseTooLarge : kNetErrorFailed;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return kNetErrorInvalidRequest;
    default:
      return kNetErrorFailed;
  }
}

// What the delivery task writes into the entity.
struct Outcome {
  int32_t transport_success = 0;
  int32_t http_status = 0;
  int32_t return_code = kNetErrorFailed;
  std::string body;
};

// Counts a request as pending for as long as it lives; shared with the
// delivery task, which may outlive the network module.
struct PendingCount {
  std::atomic<size_t> value{0};
};

class PendingToken {
 public:
  explicit PendingToken(std::shared_ptr<PendingCount> count) : count_(std::move(count)) {
    count_->value.fetch_add(1, std::memory_order_relaxed);
  }
  ~PendingToken() { count_->value.fetch_sub(1, std::memory_order_acq_rel); }
  PendingToken(const PendingToken&) = delete;
  PendingToken& operator=(const PendingToken&) = delete;

 private:
  std::shared_ptr<PendingCount> count_;
};

// One request on its way. The worker owns it; the entity is only referenced
// (never read or written) off the response runner.
struct Job {
  RefPtr<HttpRequestEntity> entity;
  std::unique_ptr<PendingToken> token;
  std::string request_id;
  std::string url;
  HttpMethod method = HttpMethod::kPost;
  std::vector<std::string> header_lines;
  std::string body;
  long connect_timeout_ms = 0;
  long timeout_ms = 0;
  int64_t max_response_bytes = 0;
  uint64_t owner_key = 0;

  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string response;
  bool too_large = false;
  char error[CURL_ERROR_SIZE] = {0};

  ~Job() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

// The response hand-over, held by the delivery task.
struct Delivery {
  RefPtr<HttpRequestEntity> entity;
  std::unique_ptr<PendingToken> token;
  Outcome outcome;
  std::string request_body;  // handed back to the entity with the response
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  Job* job = static_cast<Job*>(user);
  const size_t n = size * count;
  if (static_cast<int64_t>(job->response.size() + n) > job->max_response_bytes) {
    job->too_large = true;
    return 0;  // makes the transfer fail
  }
  job->response.append(data, n);
  return n;
}

class QNetImpl final : public IQNetAPI {
 public:
  explicit QNetImpl(const QNetConfig& config)
      : config_(config), pending_(std::make_shared<PendingCount>()) {
    InitCurlOnce();
    multi_ = curl_multi_init();
    if (multi_) {
      // A burst of requests to one collector is queued by the multi handle and
      // goes out over a few reused connections.
      if (config_.max_host_connections > 0)
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(config_.max_host_connections));
      if (config_.max_total_connections > 0)
        curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(config_.max_total_connections));
    }
    if (multi_) worker_ = std::thread([this] { Run(); });
  }

  ~QNetImpl() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    if (multi_) curl_multi_wakeup(multi_);
    if (worker_.joinable()) worker_.join();
    incoming_.clear();
    if (multi_) curl_multi_cleanup(multi_);
  }

  int SubmitRequest(HttpRequestEntity* entity) override {
    if (!entity || !multi_) return 0;
    auto job = std::make_unique<Job>();
    job->url = entity->url.str();
    if (!IsAcceptableUrl(job->url)) {
      LogRefused("unsupported URL");
      return 0;
    }
    job->method = entity->method;
    bool has_content_type = false;
    for (const auto& header : entity->headers) {
      if (!IsAcceptableHeader(header.first, header.second)) {
        LogRefused("malformed header");
        return 0;
      }
      if (StartsWithNoCase(header.first, "content-type") && header.first.size() == 12)
        has_content_type = true;
      job->header_lines.push_back(header.first + ": " + header.second);
    }
    const bool sends_body = job->method == HttpMethod::kPost || job->method == HttpMethod::kPut;
    // The collector reads POST bodies as JSON only when told so.
    if (sends_body && !has_content_type) job->header_lines.push_back("Content-Type: application/json");
    // No "100-continue" round trip before the body.
    job->header_lines.push_back("Expect:");
    // The body is taken, not copied: an upload body is about a megabyte.
    job->body = entity->TakeBody();
    job->connect_timeout_ms =
        entity->connect_timeout_ms > 0 ? entity->connect_timeout_ms : config_.connect_timeout_ms;
    job->timeout_ms = entity->timeout_ms > 0 ? entity->timeout_ms : config_.timeout_ms;
    job->max_response_bytes =
        entity->max_response_bytes > 0 ? entity->max_response_bytes : config_.max_response_bytes;
    job->owner_key = entity->owner_key;
    job->request_id = Hmx::HmxGUID().GetStr(Hmx::HmxGUID::kPlain).str();

    entity->request_id = job->request_id;
    job->entity = RefPtr<HttpRequestEntity>(entity);
    job->token = std::make_unique<PendingToken>(pending_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) {
        // Refused after all: the caller keeps its body.
        entity->SetBody(std::move(job->body));
        return 0;
      }
      incoming_.push_back(std::move(job));
    }
    curl_multi_wakeup(multi_);
    return 1;
  }

  size_t PendingRequestCount() const override {
    return pending_->value.load(std::memory_order_acquire);
  }

 private:
  static void LogRefused(const char* why) {
    if (logging::IsLogOn(logging::LOG_WARNING))
      logging::WriteLog(__FILE__, __LINE__, logging::LOG_WARNING,
                        std::string("[qNet::SubmitRequest] request refused: ") + why);
  }

  void Run() {
    std::vector<Job*> active;
    for (;;) {
      std::deque<std::unique_ptr<Job>> fresh;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) break;
        fresh.swap(incoming_);
      }
      for (auto& job : fresh) {
        if (Start(job.get())) {
          active.push_back(job.release());
        } else {
          Finish(std::move(job), CURLE_FAILED_INIT);
        }
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Job* job = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&job));
        CURLcode result = msg->data.result;
        curl_multi_remove_handle(multi_, msg->easy_handle);
        for (auto it = active.begin(); it != active.end(); ++it) {
          if (*it == job) {
            active.erase(it);
            break;
          }
        }
        Finish(std::unique_ptr<Job>(job), result);
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    // Stopped: what is still in flight is dropped without a response.
    for (Job* job : active) {
      curl_multi_remove_handle(multi_, job->easy);
      delete job;
    }
  }

  bool Start(Job* job) {
    job->easy = curl_easy_init();
    if (!job->easy) return false;
    CURL* e = job->easy;
    for (const std::string& line : job->header_lines) {
      curl_slist* next = curl_slist_append(job->headers, line.c_str());
      if (!next) return false;
      job->headers = next;
    }
    curl_easy_setopt(e, CURLOPT_URL, job->url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!config_.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, config_.ca_file.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, job->connect_timeout_ms);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, job->timeout_ms);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(job->max_response_bytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, job);
    curl_easy_setopt(e, CURLOPT_PRIVATE, job);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, job->error);
    if (!config_.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, config_.user_agent.c_str());
    switch (job->method) {
      case HttpMethod::kGet:
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        break;
      case HttpMethod::kPut:
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, job->body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job->body.size()));
        break;
      case HttpMethod::kDelete:
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
      case HttpMethod::kPost:
      default:
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, job->body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job->body.size()));
        break;
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, job->headers);
    return curl_multi_add_handle(multi_, e) == CURLM_OK;
  }

  void Finish(std::unique_ptr<Job> job, CURLcode result) {
    auto delivery = std::make_shared<Delivery>();
    Outcome& out = delivery->outcome;
    long status = 0;
    if (job->easy) curl_easy_getinfo(job->easy, CURLINFO_RESPONSE_CODE, &status);
    if (result == CURLE_OK) {
      out.transport_success = 1;
      out.http_status = static_cast<int32_t>(status);
      out.return_code = (status >= 200 && status < 300) ? kNetOk : static_cast<int32_t>(status);
      out.body = std::move(job->response);
    } else {
      out.transport_success = 0;
      out.http_status = static_cast<int32_t>(status);
      out.return_code = MapCurlError(result, job->too_large);
      if (logging::IsLogOn(logging::LOG_WARNING))
        logging::WriteLog(__FILE__, __LINE__, logging::LOG_WARNING,
                          "[qNet::Finish] request " + job->request_id + " failed: " +
                              std::to_string(out.return_code) + " " + curl_easy_strerror(result));
    }
    delivery->entity = std::move(job->entity);
    delivery->token = std::move(job->token);
    delivery->request_body = std::move(job->body);
    const uint64_t owner_key = job->owner_key;
    const std::string name = "qNet:response:" + job->request_id;
    job.reset();
    Post(std::move(delivery), owner_key, name);
  }

  // Posts the response to the response runner under the owner's key. When the
  // post is refused (owner gone, manager stopped) the delivery is simply freed.
  void Post(std::shared_ptr<Delivery> delivery, uint64_t owner_key, const std::string& name) {
    QoroTask::IQMTManager* manager = QoroTask::GetQMTManager();
    if (!manager) return;
    QoroTask::TaskAttr attr(name, QoroTask::kNoKey);
    if (owner_key != 0) {
      attr.keys.insert(owner_key);
      attr.UpdateKeysText();
    }
    auto task = QoroTask::CreateQoroTask(std::move(attr), [delivery]() { Deliver(*delivery); });
    if (!task) return;
    manager->PostTask(config_.response_runner, task);
  }

  static void Deliver(Delivery& d) {
    if (!d.entity) return;
    RefPtr<HttpRequestEntity> entity = std::move(d.entity);
    entity->transport_success = d.outcome.transport_success;
    entity->http_status = d.outcome.http_status;
    entity->return_code = d.outcome.return_code;
    entity->SetResponseBody(std::move(d.outcome.body));
    // The body was only borrowed while the request was out.
    entity->SetBody(std::move(d.request_body));
    entity->HandleResponse();
    if (CallbackableEntity* raw = entity->GetHandler()) {
      RefPtr<CallbackableEntity> handler(raw);
      handler->return_code = d.outcome.return_code;
      handler->HandleCallback();
    }
    d.token.reset();
  }

  const QNetConfig config_;
  std::shared_ptr<PendingCount> pending_;
  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::deque<std::unique_ptr<Job>> incoming_;
  bool stopping_ = false;
  std::thread worker_;
};

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

std::unique_ptr<IQNetAPI>& ProcessApi() {
  static std::unique_ptr<IQNetAPI> api;
  return api;
}

}  // namespace

std::unique_ptr<IQNetAPI> CreateQNetAPI(const QNetConfig& config) {
  return std::make_unique<QNetImpl>(config);
}

bool RegisterQNetModule(const QNetConfig& config) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Hmx::IHmxMQService* service = Hmx::HmxMQ_GetService();
  if (!service || ProcessApi()) return false;
  std::unique_ptr<IQNetAPI> api = CreateQNetAPI(config);
  if (!service->RegisterInterface(kQNetModuleId, kQNetClassId, static_cast<void*>(api.get())))
    return false;
  ProcessApi() = std::move(api);
  return true;
}

void UnregisterQNetModule() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  if (!ProcessApi()) return;
  if (Hmx::IHmxMQService* service = Hmx::HmxMQ_GetService())
    service->RegisterInterface(kQNetModuleId, kQNetClassId, nullptr);
  ProcessApi().reset();
}

}  // namespace qNet
