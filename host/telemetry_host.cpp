// The reference host: a small client built on the platform layer that loads the telemetry module
// the way the real client does (dlopen, InitModule, messages, interfaces by class id), drives a
// realistic session of events through it from the main runner and from worker threads, runs the
// heartbeats until the uploads are done, stops the module and reports what travelled where.
//
// By default the events go to an embedded Snowplow collector on 127.0.0.1 (plain HTTP on an
// ephemeral port) that answers "ok" and saves every body it receives in the state directory.
// With --collector URL they go to that collector instead; the host then follows the requests
// through the network API it hands the module (the event ids of every request answered "ok")
// until each accepted event has been answered, within a limit derived from the upload policy
// and the network timeout. The host records the module's answer to every add, on the main
// runner and on worker threads: it expects exactly the accepted events and reports the refused
// ones. Each run appends the ids of the events it accepted to "accepted-events.txt" in the state
// directory, so that a collector's log can be checked against it, and lists those refused in
// "refused-events.txt". Every user, account and device the host reports is a made-up test
// identity.
//
// Exit code: 0 when every accepted event arrived (was answered "ok") and no refused one did, 1
// otherwise, 2 for a usage error.

#include <dlfcn.h>
#include <pthread.h>
#include <httplib.h>
#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "Hmx/FilePath.h"
#include "Hmx/HmxAppPropData.h"
#include "Hmx/HmxArchive.h"
#include "Hmx/HmxMessageQueue.h"
#include "Hmx/HmxSysInfo.h"
#include "Hmx/HmxThread.h"
#include "Hmx/HmxTime.h"
#include "QoroSnowplowObjectID.h"
#include "QoroTask/QoroTask.h"
#include "core/ISnowplowObject.h"
#include "core/ZLogValue.h"
#include "logging/logging.h"
#include "qNet/IQNetAPI.h"
#include "qoro_telemetry/IEventDataManager.h"
#include "qoro_telemetry/IMonitorLogItem.h"
#include "qoro_telemetry/IQoroMonitorLogSampling.h"
#include "qoro_telemetry/IQoroTelemetryAPI.h"
#include "qoro_telemetry/ITelemetryBaseInfoProvider.h"
#include "qoro_telemetry/QoroMonitorLogTypes.h"
#include "zpref/zpref.h"

namespace {

using namespace ns_qoro_telemetry;

// ---- made-up identities ----
const char kUserId[] = "test-user-0001";
const char kAccountId[] = "test-account-0001";
const char kDeviceId[] = "test-device-0001";

// Category the host has no collection for: its events are dropped by the collection toggle.
constexpr ZMonitorLogCategory kUncollectedCategory = 101;
// Items added right before shut-down: they are persisted and sent by the next run.
constexpr int kSessionEndEvents = 5;

// Upload policy of this host: short intervals so that a session settles in seconds (and a
// failing or slow collector within a minute or two).
const char kHostUploadPolicy[] =
    "{\"ver\":2,\"data\":{\"interval\":1,"
    "\"realtime\":{\"interval\":1,\"retry\":2,\"max\":30,\"limit\":60,\"items\":\"\"},"
    "\"mid\":{\"interval\":2,\"retry\":2,\"max\":50,\"limit\":100,\"items\":\"\"},"
    "\"low\":{\"interval\":5,\"retry\":5,\"max\":100,\"limit\":200}}}";

struct Options {
  std::string collector;  // empty: the embedded collector
  std::string state;
  std::string module = QORO_HOST_DEFAULT_MODULE;
  int events = 300;
  int burst = 0;
};

void Usage() {
  std::cerr << "usage: telemetry-host [--events N] [--burst N] [--state DIR] [--collector URL] [--module PATH]\n"
               "  --events N       events of the session (default 300)\n"
               "  --burst N        after the session, N events at once from the main runner, then N at once\n"
               "                   from the worker threads (default 0)\n"
               "  --state DIR      state directory (default: $XDG_DATA_HOME/qoro/telemetry-host)\n"
               "  --collector URL  send to this collector instead of the embedded one (used as given)\n"
               "  --module PATH    the module's shared library\n";
}

std::string DefaultStateDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.local/share";
  }
  return base + "/qoro/telemetry-host";
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    auto count = [&](long low, int& out) {
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (!end || *end || n < low || n > 1000000) return false;
      out = static_cast<int>(n);
      return true;
    };
    if (a == "--events" && value(v)) {
      if (!count(1, o.events)) return false;
    } else if (a == "--burst" && value(v)) {
      if (!count(0, o.burst)) return false;
    } else if (a == "--state" && value(v)) {
      o.state = v;
    } else if (a == "--collector" && value(v)) {
      o.collector = v;
    } else if (a == "--module" && value(v)) {
      o.module = v;
    } else {
      return false;
    }
  }
  if (o.state.empty()) o.state = DefaultStateDir();
  return true;
}

std::string RandomHex(size_t bytes) {
  static std::mutex mu;
  static std::mt19937_64 rng(std::random_device{}());
  std::lock_guard<std::mutex> lock(mu);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    const unsigned b = static_cast<unsigned>(rng() & 0xff);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// An event id in the tracker's form (8-4-4-4-12 hex).
std::string NewEventId() {
  const std::string h = RandomHex(16);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

// The event ids of a payload_data body ("" entries skipped); false when it is not one.
bool EventIdsOf(const std::string& body, std::vector<std::string>& out) {
  Json::Value doc;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(body.data(), body.data() + body.size(), &doc, &errors) || !doc.isObject()) return false;
  const Json::Value& data = doc["data"];
  if (!data.isArray()) return false;
  for (const Json::Value& params : data) {
    if (params.isObject() && params["eid"].isString()) out.push_back(params["eid"].asString());
  }
  return true;
}

// ---- measurements ----

// Durations of one kind of call, for the report's percentiles.
class Durations {
 public:
  void Add(std::chrono::nanoseconds d) { ns_.push_back(d.count()); }
  void Reserve(size_t n) { ns_.reserve(n); }
  void Append(const Durations& other) { ns_.insert(ns_.end(), other.ns_.begin(), other.ns_.end()); }
  size_t Count() const { return ns_.size(); }
  // The q-quantile by nearest rank (0 < q <= 1); 0 when there is none.
  std::chrono::nanoseconds Quantile(double q) const {
    if (ns_.empty()) return std::chrono::nanoseconds(0);
    std::vector<int64_t> sorted = ns_;
    const size_t rank = std::min(sorted.size() - 1, static_cast<size_t>(std::ceil(q * sorted.size())) - 1);
    std::nth_element(sorted.begin(), sorted.begin() + rank, sorted.end());
    return std::chrono::nanoseconds(sorted[rank]);
  }
  std::chrono::nanoseconds Max() const {
    return std::chrono::nanoseconds(ns_.empty() ? 0 : *std::max_element(ns_.begin(), ns_.end()));
  }

 private:
  std::vector<int64_t> ns_;
};

std::string Ms(std::chrono::nanoseconds d) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f ms", d.count() / 1e6);
  return text;
}

std::string Us(std::chrono::nanoseconds d) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f us", d.count() / 1e3);
  return text;
}

// Posts a task to the main runner every millisecond from a thread of its own and records how
// long each waited between its post and its start: what any task of the client would have
// waited at that moment. It also records how much of each wait the main thread spent on the
// CPU: on a machine that takes the CPU away from the process (a busy host of virtual machines),
// the rest of a long wait is time the main runner was not running at all.
class MainRunnerProbe {
 public:
  ~MainRunnerProbe() { StopPosting(); }

  // Main thread.
  void Start(QoroTask::IQMTManager* tasks) {
    tasks_ = tasks;
    if (pthread_getcpuclockid(pthread_self(), &main_cpu_clock_) != 0) main_cpu_clock_ = CLOCK_THREAD_CPUTIME_ID;
    // Room for several minutes of probes: a probe's own task allocates nothing.
    waits_.Reserve(1 << 19);
    cpu_waits_.Reserve(1 << 19);
    recording_ = true;
    posting_ = true;
    thread_ = std::thread([this] { Post(); });
  }
  // Main thread: stops posting, runs what is queued on the main runner (the last probes among
  // it) and stops recording.
  void Stop() {
    StopPosting();
    tasks_->RunPending();
    recording_ = false;
  }
  // Main thread, after Stop.
  const Durations& Waits() const { return waits_; }
  // The main thread's CPU time during each wait.
  const Durations& CpuWaits() const { return cpu_waits_; }

 private:
  void StopPosting() {
    posting_ = false;
    if (thread_.joinable()) thread_.join();
  }
  void Post() {
    auto next = std::chrono::steady_clock::now();
    while (posting_) {
      const auto posted = std::chrono::steady_clock::now();
      const std::chrono::nanoseconds postedCpu = CpuTime(main_cpu_clock_);
      tasks_->PostTask(QoroTask::kMainThreadRunner,
                       QoroTask::CreateQoroTask(QoroTask::TaskAttr("telemetry-host probe", QoroTask::kNoKey),
                                                [this, posted, postedCpu] {
                                                  if (!recording_) return;
                                                  waits_.Add(std::chrono::steady_clock::now() - posted);
                                                  cpu_waits_.Add(CpuTime(CLOCK_THREAD_CPUTIME_ID) - postedCpu);
                                                }));
      next = std::max(next + std::chrono::milliseconds(1), std::chrono::steady_clock::now());
      std::this_thread::sleep_until(next);
    }
  }

  static std::chrono::nanoseconds CpuTime(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  }

  QoroTask::IQMTManager* tasks_ = nullptr;
  clockid_t main_cpu_clock_ = CLOCK_THREAD_CPUTIME_ID;  // set before the posting thread starts
  std::atomic<bool> posting_{false};
  std::thread thread_;
  bool recording_ = false;  // main thread
  Durations waits_;         // main thread
  Durations cpu_waits_;     // main thread
};

// ---- the embedded collector ----

class EmbeddedCollector {
 public:
  explicit EmbeddedCollector(const std::string& bodyDir) : dir_(bodyDir) {}
  ~EmbeddedCollector() { Stop(); }

  bool Start() {
    server_.Post("/com.snowplowanalytics.snowplow/tp2", [this](const httplib::Request& req, httplib::Response& res) {
      // The body is read and saved outside the lock, which only guards the arrivals.
      std::vector<std::string> eids;
      const bool parsed = EventIdsOf(req.body, eids);
      const size_t number = bodies_.fetch_add(1) + 1;
      char name[64];
      std::snprintf(name, sizeof(name), "/body-%04zu.json", number);
      std::ofstream(dir_ + name, std::ios::binary) << req.body;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (!parsed) ++malformed_;
        arrivals_.insert(arrivals_.end(), std::make_move_iterator(eids.begin()), std::make_move_iterator(eids.end()));
      }
      generation_.fetch_add(1, std::memory_order_release);
      res.set_content("ok", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 2000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server_.is_running();
  }
  void Stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  size_t Batches() const { return bodies_.load(); }
  size_t Malformed() {
    std::lock_guard<std::mutex> lock(mu_);
    return malformed_;
  }
  // Changes after each body whose event ids are in: a reader that sees the same value again has
  // nothing new to take.
  uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }
  // Appends the event ids received since `cursor` (a position in the order of arrival, every
  // id as often as it arrived) to `out` and moves the cursor past them.
  void TakeArrivals(size_t& cursor, std::vector<std::string>& out) {
    std::lock_guard<std::mutex> lock(mu_);
    if (cursor >= arrivals_.size()) return;
    out.insert(out.end(), arrivals_.begin() + cursor, arrivals_.end());
    cursor = arrivals_.size();
  }

 private:
  std::string dir_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  std::atomic<size_t> bodies_{0};
  std::atomic<uint64_t> generation_{0};
  std::mutex mu_;
  size_t malformed_ = 0;
  std::vector<std::string> arrivals_;
};

// ---- the host's network API ----

// What the module sees as its network API: every request goes unchanged to the platform's
// network module. The watch keeps a reference to each request it passed on; once the network
// module and the module have both let go of it, its response has been delivered (or dropped
// with its owner), and the watch reads from the request how the collector answered. The network
// module borrows the body while the request is out and hands it back with the response, so the
// event ids of a request body are read only then, on a thread of the watch's own, off the main
// runner.
// SubmitRequest and Settle run on the main thread (the module sends from the main runner).
class NetworkWatch final : public qNet::IQNetAPI {
 public:
  explicit NetworkWatch(qNet::IQNetAPI* net) : net_(net), reader_([this] { Read(); }) {}
  ~NetworkWatch() override { Stop(); }

  int SubmitRequest(OB_webservice::HttpRequestEntity* entity) override {
    const int accepted = net_->SubmitRequest(entity);
    if (accepted == 0) return 0;
    auto exchange = std::make_unique<Exchange>();
    exchange->request = OB_webservice::RefPtr<OB_webservice::HttpRequestEntity>(entity);
    in_flight_.push_back(std::move(exchange));
    ++requests_;
    return accepted;
  }
  size_t PendingRequestCount() const override { return net_->PendingRequestCount(); }

  // Settles the requests whose responses were delivered: the event ids of those answered "ok"
  // are appended to `okIds`.
  void Settle(std::vector<std::string>& okIds) {
    for (auto it = in_flight_.begin(); it != in_flight_.end();) {
      Exchange& x = **it;
      if (!x.queued) {
        if (x.request->GetRefCount() == 1) {
          // Delivered: nobody else touches the request any more, its body is back.
          x.queued = true;
          {
            std::lock_guard<std::mutex> lock(mu_);
            to_read_.push_back(&x);
          }
          cv_.notify_one();
        }
        ++it;
        continue;
      }
      if (!x.read.load(std::memory_order_acquire)) {
        ++it;
        continue;
      }
      // The module's own rule: a complete 2xx response whose body is exactly "ok".
      const OB_webservice::HttpRequestEntity& r = *x.request;
      if (r.transport_success != 0 && r.return_code == 0 && r.GetResponseBody() == "ok") {
        ++answered_ok_;
        okIds.insert(okIds.end(), std::make_move_iterator(x.eids.begin()), std::make_move_iterator(x.eids.end()));
      } else {
        ++failed_;
      }
      // The request goes on the reader's thread: its megabyte of body and the allocator's work
      // that freeing it sets off would otherwise hold the main runner.
      {
        std::lock_guard<std::mutex> lock(mu_);
        to_free_.push_back(std::move(*it));
      }
      cv_.notify_one();
      it = in_flight_.erase(it);
    }
  }
  size_t InFlight() const { return in_flight_.size(); }
  size_t Requests() const { return requests_; }
  size_t AnsweredOk() const { return answered_ok_; }
  size_t Failed() const { return failed_; }
  // Request bodies that were not a payload_data document (their events cannot be followed).
  size_t Unreadable() const { return unreadable_.load(); }

  // Ends the reader and forgets what is still out.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
    }
    cv_.notify_one();
    if (reader_.joinable()) reader_.join();
    to_read_.clear();
    to_free_.clear();
    in_flight_.clear();
  }

 private:
  struct Exchange {
    OB_webservice::RefPtr<OB_webservice::HttpRequestEntity> request;
    bool queued = false;             // handed to the reader (main thread)
    std::vector<std::string> eids;  // written by the reader before `read`
    std::atomic<bool> read{false};
  };

  void Read() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return stopping_ || !to_read_.empty() || !to_free_.empty(); });
      if (stopping_) return;
      if (!to_free_.empty()) {
        std::vector<std::unique_ptr<Exchange>> settled;
        settled.swap(to_free_);
        lock.unlock();
        settled.clear();
        lock.lock();
        continue;
      }
      Exchange* x = to_read_.front();
      to_read_.pop_front();
      lock.unlock();
      // A delivered request does not change any more: its body is read here as it went out.
      if (!EventIdsOf(x->request->GetBody(), x->eids)) unreadable_.fetch_add(1);
      x->read.store(true, std::memory_order_release);
      lock.lock();
    }
  }

  qNet::IQNetAPI* net_;
  std::vector<std::unique_ptr<Exchange>> in_flight_;  // main thread
  size_t requests_ = 0, answered_ok_ = 0, failed_ = 0;
  std::atomic<size_t> unreadable_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Exchange*> to_read_;
  std::vector<std::unique_ptr<Exchange>> to_free_;  // settled, deleted by the reader
  bool stopping_ = false;
  std::thread reader_;
};

// ---- the host's delegates ----

class HostDelegate final : public IQoroTelemetryHostDelegate {
 public:
  explicit HostDelegate(std::string endpoint) : endpoint_(std::move(endpoint)) {}
  void GetCollectorInfo(ZMonitorLogCategory category, CollectorInfo& info) override {
    info.endpoint = endpoint_;
    info.collection_toggle = category == kUncollectedCategory ? 0 : 1;
    info.scheme_flag = 1;  // the URL is used as given (plain HTTP to the local collector)
  }
  void OnHostNotify(ZMonitorLogCategory, void*) override {}

 private:
  std::string endpoint_;
};

// The host keeps no sampling settings of its own; the module's defaults (everything sent) apply.
class HostSamplingDelegate final : public IQoroSamplingDelegate {
 public:
  std::string Encode(const SamplingCollectionInfo&) override { return std::string(); }
  bool Decode(const std::string&, SamplingCollectionInfo&, bool) override { return false; }
};

class HostBaseInfo final : public ITelemetryBaseInfoProvider {
 public:
  void FillDeviceInfo(TelemetryDeviceCache& cache) override { cache.device_id = kDeviceId; }
  Hmx::CStringT<char> GetClusterName(bool) override { return "test"; }
  Hmx::CStringT<char> GetWebDomain(bool, int) override { return "https://test.qoro.example"; }
  void GetUserInfo(TelemetryUserInfo& out) override {
    out.user_id = kUserId;
    out.account_id = kAccountId;
  }
};

// Collects the event store's answers on the main runner.
class StoreListener final : public IEventDataListener {
 public:
  void OnEventStored() override { ++stored; }
  void OnEventContent(const Hmx::CStringT<char>&, EventItemResult_s*) override {}
  void OnEventList(EventPageResult_s* result) override {
    if (result) pages[result->requestId.str()] = result->items.size();
  }
  void OnEventExported(EventExportResult_s*) override {}
  void OnEventDataManagerDestroyed() override {}
  size_t stored = 0;
  std::map<std::string, size_t> pages;
};

// How long the uploads of a session may take at most: the first upload waits for the module's
// default data interval (the policy is read at the first due-check), then every batch may need
// all its tries (the fourth failure in a row gives it up), each waiting for the longest interval
// or retry of the policy, the due-check gate and the full network timeout.
std::chrono::seconds UploadLimit(const std::string& policyText, int32_t timeoutMs, size_t events) {
  Json::Value policy;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  int64_t wait = 30;  // the module's default intervals, when the policy cannot be read
  int64_t dataInterval = 30;
  if (reader->parse(policyText.data(), policyText.data() + policyText.size(), &policy, nullptr) &&
      policy["data"].isObject()) {
    const Json::Value& data = policy["data"];
    wait = 0;
    if (data["interval"].isInt()) dataInterval = data["interval"].asInt();
    for (const char* section : {"realtime", "mid", "low"}) {
      for (const char* field : {"interval", "retry"}) {
        if (data[section][field].isInt()) wait = std::max<int64_t>(wait, data[section][field].asInt());
      }
    }
  }
  constexpr int64_t kFirstUpload = 30;
  constexpr int64_t kTries = 4;
  constexpr int64_t kCheckGate = 3;
  constexpr int64_t kSlack = 10;
  // A batch carries at most 1,000,000 bytes: a few hundred events of this host's size.
  const int64_t batches = 1 + static_cast<int64_t>(events / 200);
  const int64_t perTry = std::max(wait, dataInterval) + kCheckGate + (timeoutMs + 999) / 1000;
  return std::chrono::seconds(kFirstUpload + batches * kTries * perTry + kSlack);
}

// ---- the session's events ----

struct EventKind {
  const char* event_type;
  const char* feature_name;
  const char* event_name;
  const char* event_location;
  const char* event_source;
};

const EventKind kKinds[] = {
    {"clicked", "page_view", "add_section", "add_section_button", "meeting_summary"},
    {"screen_displayed", "edit_meeting_summary", "edit_section", "section_item", "meeting_summary"},
    {"keyboard_shortcut", "expert_assist", "delete_section", "section_item", "knowledge"},
    {"clicked", "expert_assist", "add_section", "na", "custom_dictionary"},
};

struct AreaIds {
  QoroSnowplow::ObjectID event, user, device, product;
};
const AreaIds kAreas[] = {
    {QoroSnowplow::ObjectID_aco_v2_Interaction, QoroSnowplow::ObjectID_aco_v2_UserEntity,
     QoroSnowplow::ObjectID_aco_v2_DeviceEntity, QoroSnowplow::ObjectID_aco_v2_ProductEntity},
    {QoroSnowplow::ObjectID_ai_studio_v2_Interaction, QoroSnowplow::ObjectID_ai_studio_v2_UserEntity,
     QoroSnowplow::ObjectID_ai_studio_v2_DeviceEntity, QoroSnowplow::ObjectID_ai_studio_v2_ProductEntity},
};

// A host component's event: an interaction with its user, device and product entities. The
// component names the event id itself so that the host can follow it to the collector.
IMonitorLogItem* MakeEvent(IQoroTelemetryAPI* api, int n, const std::string& eventId) {
  const EventKind& k = kKinds[n % 4];
  const AreaIds& a = kAreas[(n / 4) % 2];
  QoroSnowplow::ISnowplowObject* event = api->createSpObject(a.event);
  if (!event) return nullptr;
  event->setPropertyValue("event_type", ZLogValue(std::string(k.event_type)));
  event->setPropertyValue("feature_name", ZLogValue(std::string(k.feature_name)));
  event->setPropertyValue("event_name", ZLogValue(std::string(k.event_name)));
  event->setPropertyValue("event_location", ZLogValue(std::string(k.event_location)));
  event->setPropertyValue("event_source", ZLogValue(std::string(k.event_source)));
  std::vector<QoroSnowplow::ISnowplowObject*> entities;
  for (QoroSnowplow::ObjectID id : {a.user, a.device, a.product})
    if (QoroSnowplow::ISnowplowObject* e = api->createSpObject(id)) entities.push_back(e);
  IMonitorLogItem* item = api->CreateLogItem();
  if (!item) {
    api->ReleaseObject(event);
    for (QoroSnowplow::ISnowplowObject* e : entities) api->ReleaseObject(e);
    return nullptr;
  }
  item->SetObject(kLogPropertyEventRecord, event);
  item->SetObjectList(kLogPropertyContexts, entities);
  item->SetStringProperties({{kLogPropertyEventId, eventId}});
  return item;
}

// ---- module loading ----

using InitModuleFn = Hmx::IHmxMessageQueueClient* (*)();
using TermModuleFn = int32_t (*)(Hmx::IHmxMessageQueueClient*);

struct LoadedModule {
  void* handle = nullptr;
  InitModuleFn init = nullptr;
  TermModuleFn term = nullptr;
};

bool LoadModule(const std::string& path, LoadedModule& m) {
  m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m.handle) {
    std::cerr << "telemetry-host: cannot load " << path << ": " << dlerror() << "\n";
    return false;
  }
  m.init = reinterpret_cast<InitModuleFn>(dlsym(m.handle, "InitModule"));
  m.term = reinterpret_cast<TermModuleFn>(dlsym(m.handle, "TermModule"));
  if (!m.init || !m.term) {
    std::cerr << "telemetry-host: " << path << " has no InitModule/TermModule\n";
    return false;
  }
  return true;
}

Hmx::HmxMQ_Msg ReasonMessage(const char* name, const char* reason) {
  Hmx::CHmxArchiveObjHelper ar(name);
  ar.WriteString("Reason", reason);
  Hmx::HmxMQ_Msg msg;
  Hmx::CHmxMessageHelper::FlatternToMsg(ar, msg);
  return msg;
}

// ---- the run ----

// How often the host looks whether its wait is over: often enough to end a wait within a few
// milliseconds, seldom enough that looking costs the main runner nothing.
constexpr std::chrono::milliseconds kDoneCheckInterval{5};

// The answers of one thread's adds, and how long each call took.
struct AddRecord {
  Durations times;
  std::vector<std::string> accepted;  // event ids the module took
  std::vector<std::string> refused;   // event ids it answered false for
  int made = 0;                       // items handed to AddLogItem
  int uncollected_dropped = 0;        // category 101, dropped as it should be
  int uncollected_kept = 0;           // category 101, answered true: a fault
};

class Host {
 public:
  explicit Host(Options o) : opt_(std::move(o)) {}
  // The whole run, phase by phase; 0 when every check of the report holds.
  int Run();

 private:
  // The platform the module runs on: state directory, log file, app data, policies, task
  // runners and the network module.
  bool SetUpPlatform();
  // The embedded collector, unless an external one was given.
  bool StartCollector();
  // Loads the module, attaches the host's objects and sends the start-up notices.
  bool AttachModule();
  // What the previous run left persisted: loaded, sent and cleared.
  void SendPreviousRun();
  // Pumps the main runner with the idle handler until `done` holds (looked at every
  // kDoneCheckInterval) or the time is up.
  bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit);
  // The idle handler (the module's heartbeat), timed while the host measures.
  void Idle();
  // Makes event n, adds it (to the uncollected category, or to one of the standard ones) and
  // records the answer in `record`.
  void AddEvent(int n, bool uncollected, AddRecord& record);
  void SendSession();
  // The --burst events: first from the main runner, then from the worker threads, each added
  // right after the one before.
  void SendBurst();
  // Takes in what arrived since the last look: the event ids the embedded collector received,
  // or (external collector) those of the uploads answered "ok". Counts at most kArrivalsPerPass
  // of them unless `all`, the rest at the next look.
  void TakeArrivals(bool all = true);
  static constexpr size_t kArrivalsPerPass = 64;
  // Every expected id has arrived and no request is out any more.
  bool UploadsDone();
  // Heartbeats until the uploads are done (or the limit is up), then a little longer; the
  // probe measures the main runner meanwhile.
  bool WaitForUploads();
  void ReportEventStore();
  // The last events, the accepted- and refused-events lists and the shut-down notices; the
  // module is terminated and the platform stopped. Returns the items persisted for the next run.
  size_t ShutDown();
  // Prints the report; true when every check holds.
  bool Report(bool arrived, size_t left) const;

  Options opt_;
  std::string bodies_;  // the collector folder of the state directory
  std::string endpoint_;
  qNet::QNetConfig net_config_;
  Hmx::IHmxMQService* registry_ = nullptr;
  qNet::IQNetAPI* net_ = nullptr;
  std::unique_ptr<NetworkWatch> watch_;  // what the module is given as its network API
  LoadedModule module_;
  Hmx::IHmxMessageQueueClient* client_ = nullptr;
  std::unique_ptr<HostDelegate> host_delegate_;
  HostSamplingDelegate sampling_;
  HostBaseInfo base_info_;
  QoroTask::IQMTManager* tasks_ = nullptr;
  Hmx::IOBIdleHandler* idle_ = nullptr;
  IQoroTelemetryAPI* api_ = nullptr;
  IEventDataAccessor* store_ = nullptr;
  std::unique_ptr<EmbeddedCollector> collector_;

  // The session's accounting (main thread; each worker fills its own record, read after join).
  AddRecord main_adds_;
  std::vector<AddRecord> worker_adds_;
  std::unordered_set<std::string> expected_;  // event ids that must arrive: the accepted ones
  std::set<std::string> reloaded_;  // those of them loaded from the previous run
  std::vector<std::pair<std::string, const char*>> refused_;  // event id, where it was added
  size_t shutdown_accepted_ = 0;
  size_t persisted_loaded_ = 0;
  size_t persisted_events_ = 0;
  size_t store_items_ = 0, store_matches_ = 0;
  bool store_answered_ = false;
  std::string keyword_ = "delete_section";

  // What arrived (main thread).
  std::unordered_set<std::string> arrived_;  // distinct ids received / answered "ok"
  size_t arrivals_ = 0;                      // ids received / answered "ok", repeats included
  size_t ok_events_ = 0;                     // ids in the uploads answered "ok", repeats included
  std::deque<std::string> unsettled_;  // arrived, not yet counted
  size_t arrival_cursor_ = 0;
  uint64_t arrival_generation_ = 0;
  size_t outstanding_ = 0;   // expected ids not arrived yet

  // The main runner's measurements over the session and its uploads.
  bool measuring_ = false;
  std::chrono::nanoseconds longest_idle_{0};
  QoroTask::TaskStats main_stats_;
  bool main_stats_read_ = false;
  MainRunnerProbe probe_;
};

bool Host::Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto nextCheck = std::chrono::steady_clock::now();
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextCheck) {
      if (done()) return true;
      if (now > deadline) return false;
      nextCheck = now + kDoneCheckInterval;
    }
    tasks_->RunOne(std::chrono::milliseconds(5));
    Idle();
  }
}

void Host::Idle() {
  if (!measuring_) {
    idle_->OnIdle();
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  idle_->OnIdle();
  longest_idle_ = std::max<std::chrono::nanoseconds>(longest_idle_, std::chrono::steady_clock::now() - started);
}

void Host::AddEvent(int n, bool uncollected, AddRecord& record) {
  const std::string eid = NewEventId();
  IMonitorLogItem* item = MakeEvent(api_, n, eid);
  if (!item) return;
  ++record.made;
  const ZMonitorLogCategory category = uncollected ? kUncollectedCategory : (n % 2 ? 3 : 4);
  const LogPriority priority = uncollected ? kLogPriorityMid : static_cast<LogPriority>(1 + n % 3);
  const auto started = std::chrono::steady_clock::now();
  const bool taken = api_->AddLogItem(item, category, priority, RequiredObjectIds());
  record.times.Add(std::chrono::steady_clock::now() - started);
  if (uncollected) {
    ++(taken ? record.uncollected_kept : record.uncollected_dropped);
  } else {
    (taken ? record.accepted : record.refused).push_back(eid);
  }
}

void Host::SendSession() {
  const int total = opt_.events;
  // Three worker threads stand for host components off the main thread (about 3 in 10 events).
  constexpr int kWorkers = 3;
  std::vector<std::deque<int>> queues(kWorkers);
  std::vector<int> onMain;
  for (int n = 0; n < total; ++n) {
    if (n % 10 >= 7)
      queues[n % kWorkers].push_back(n);
    else
      onMain.push_back(n);
  }
  worker_adds_.assign(kWorkers, AddRecord());
  std::atomic<int> sent{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([this, &queues, &sent, w] {
      for (int n : queues[w]) {
        // A worker's add is re-posted to the main runner by the module, or refused at once.
        AddEvent(n, false, worker_adds_[w]);
        ++sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }

  // The main runner's events go in small groups between heartbeats, like a busy client's.
  size_t next = 0;
  int lastProgress = 0;
  auto progress = [&] {
    const int done = sent.load();
    if (done - lastProgress >= std::max(1, total / 5) || done == total) {
      lastProgress = done;
      std::cout << "  events sent: " << done << "/" << total << "\n" << std::flush;
    }
  };
  while (next < onMain.size()) {
    for (int k = 0; k < 7 && next < onMain.size(); ++k, ++next) {
      // Every 50th event goes to a category the host does not collect: dropped on purpose.
      AddEvent(onMain[next], onMain[next] % 50 == 25, main_adds_);
      ++sent;
    }
    tasks_->RunOne(std::chrono::milliseconds(2));
    Idle();
    progress();
  }
  while (sent.load() < total) {
    tasks_->RunOne(std::chrono::milliseconds(5));
    Idle();
    progress();
  }
  for (std::thread& t : workers) t.join();
  SendBurst();

  // Sized once: the arrivals are looked up in both while the uploads run, on the main runner.
  size_t accepted = main_adds_.accepted.size();
  for (const AddRecord& r : worker_adds_) accepted += r.accepted.size();
  expected_.reserve(2 * accepted);
  arrived_.reserve(2 * accepted);
  expected_.insert(main_adds_.accepted.begin(), main_adds_.accepted.end());
  for (const std::string& id : main_adds_.refused) refused_.emplace_back(id, "main");
  for (const AddRecord& r : worker_adds_) {
    expected_.insert(r.accepted.begin(), r.accepted.end());
    for (const std::string& id : r.refused) refused_.emplace_back(id, "worker");
  }
}

void Host::SendBurst() {
  const int count = opt_.burst;
  if (count == 0) return;
  // The session's adds that workers re-posted to the main runner are admitted first: the burst
  // comes after the session.
  tasks_->RunUntilIdle();
  // From the main runner, in one go: with enough of them the caches are full afterwards, and
  // every add of the workers' burst below meets a full cache.
  for (int i = 0; i < count; ++i) AddEvent(opt_.events + i, false, main_adds_);
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (size_t w = 0; w < worker_adds_.size(); ++w) {
    workers.emplace_back([this, &done, count, w] {
      const int stride = static_cast<int>(worker_adds_.size());
      for (int i = static_cast<int>(w); i < count; i += stride) {
        AddEvent(opt_.events + count + i, false, worker_adds_[w]);
        ++done;
      }
    });
  }
  // The main runner goes on meanwhile: it admits what the workers' adds re-posted.
  while (done.load() < count) {
    tasks_->RunOne(std::chrono::milliseconds(2));
    Idle();
  }
  for (std::thread& t : workers) t.join();
  std::cout << "  burst sent: " << count << " from the main runner, " << count << " from worker threads\n"
            << std::flush;
}

void Host::TakeArrivals(bool all) {
  std::vector<std::string> fresh;
  if (collector_) {
    const uint64_t generation = collector_->Generation();
    if (generation != arrival_generation_) {
      arrival_generation_ = generation;
      collector_->TakeArrivals(arrival_cursor_, fresh);
    }
    std::vector<std::string> ok;
    watch_->Settle(ok);
    ok_events_ += ok.size();
  } else {
    watch_->Settle(fresh);
    ok_events_ += fresh.size();
  }
  arrivals_ += fresh.size();
  unsettled_.insert(unsettled_.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  // A pass of the uploads' done-check runs on the main runner: it counts a bounded number of
  // arrivals, the rest at the next pass. The last look counts them all.
  const size_t count = all ? unsettled_.size() : std::min(unsettled_.size(), kArrivalsPerPass);
  for (size_t i = 0; i < count; ++i) {
    std::string& id = unsettled_.front();
    if (outstanding_ > 0 && expected_.count(id) && !arrived_.count(id)) --outstanding_;
    arrived_.insert(std::move(id));
    unsettled_.pop_front();
  }
}

bool Host::UploadsDone() {
  TakeArrivals(/*all=*/false);
  return unsettled_.empty() && outstanding_ == 0 && watch_->InFlight() == 0 && net_->PendingRequestCount() == 0;
}

void Host::ReportEventStore() {
  if (!store_) return;
  StoreListener listener;
  store_->SetEventDataListener(&listener);
  tasks_->WaitForIdle(QoroTask::kIoThreadRunner, std::chrono::seconds(20));
  EventFilterInfo_s all;
  all.page = 1;
  all.count = 1000000;
  const std::string allId = store_->getEventList(all).str();
  EventFilterInfo_s search = all;
  search.keyword = keyword_;
  const std::string searchId = store_->getEventList(search).str();
  if (!allId.empty() && !searchId.empty()) {
    store_answered_ = Pump([&] { return listener.pages.count(allId) && listener.pages.count(searchId); },
                           std::chrono::seconds(20));
    store_items_ = listener.pages[allId];
    store_matches_ = listener.pages[searchId];
  }
  store_->SetEventDataListener(nullptr);
}

int Host::Run() {
  if (!SetUpPlatform() || !StartCollector() || !AttachModule()) return 1;
  // The main runner is measured over the session and its uploads.
  tasks_->SetTaskStats(QoroTask::kMainThreadRunner, true);
  measuring_ = true;
  SendPreviousRun();
  SendSession();
  const bool arrived = WaitForUploads();
  measuring_ = false;
  main_stats_read_ = tasks_->GetTaskStats(QoroTask::kMainThreadRunner, main_stats_);
  tasks_->SetTaskStats(QoroTask::kMainThreadRunner, false);
  ReportEventStore();
  const size_t left = ShutDown();
  return Report(arrived, left) ? 0 : 1;
}

bool Host::SetUpPlatform() {
  // This thread pumps the main runner: it is the host's main thread.
  Hmx::HmxBindMainThread();
  if (!Hmx::CreateDirectoryPrivate(opt_.state)) {
    std::cerr << "telemetry-host: cannot create the state directory " << opt_.state << "\n";
    return false;
  }
  bodies_ = opt_.state + "/collector";
  Hmx::CreateDirectoryPrivate(bodies_);
  // The collector folder holds the bodies of this run only.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(bodies_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, 5, "body-") == 0 && name.size() >= 10 && name.compare(name.size() - 5, 5, ".json") == 0)
      std::filesystem::remove(it->path(), ec);
  }
  logging::SetLogToStderr(false);
  logging::SetLogFile(opt_.state + "/telemetry-host.log");
  Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, opt_.state);
  Hmx::SetAppPropDataPath(opt_.state + "/hmx_appdata.db");
  Hmx::SetCurrentUserId(kUserId);
  Hmx::SetProcessType(Hmx::kProcessTypeMain);
  if (Hmx::IQoroAppPropDataApi* appData = Hmx::GetQoroAppPropDataApi(Hmx::kAppPropDataApplication))
    appData->WriteString("monitor.log.policy.json", kHostUploadPolicy, "db.section.minitor.log");
  zpref::SetPolicyBool(97, true);  // the diagnostic data viewer: collected items go to the event store
  zpref::MarkPoliciesReady();
  tasks_ = QoroTask::GetQMTManager();
  net_config_.connect_timeout_ms = 3000;
  net_config_.timeout_ms = 10000;
  qNet::RegisterQNetModule(net_config_);
  registry_ = Hmx::HmxMQ_GetService();
  net_ = static_cast<qNet::IQNetAPI*>(registry_->GetModule(qNet::kQNetModuleId)->QueryInterface(qNet::kQNetClassId));
  watch_ = std::make_unique<NetworkWatch>(net_);
  return true;
}

bool Host::StartCollector() {
  endpoint_ = opt_.collector;
  if (endpoint_.empty()) {
    collector_ = std::make_unique<EmbeddedCollector>(bodies_);
    if (!collector_->Start()) {
      std::cerr << "telemetry-host: cannot start the embedded collector\n";
      return false;
    }
    endpoint_ = collector_->Url();
  }
  std::cout << "telemetry-host: collector " << endpoint_ << (collector_ ? " (embedded)" : "") << ", state "
            << opt_.state << "\n";
  return true;
}

bool Host::AttachModule() {
  if (!LoadModule(opt_.module, module_)) return false;
  client_ = module_.init();
  registry_->RegisterModule(client_);
  api_ = static_cast<IQoroTelemetryAPI*>(client_->QueryInterface("qorous.class.iQorotelemetryAPI"));
  idle_ = static_cast<Hmx::IOBIdleHandler*>(client_->QueryInterface("qorous.class.CLASS_ID_IOBIdleHandler"));
  store_ = static_cast<IEventDataAccessor*>(client_->QueryInterface("qorous.class.iQoroEventDataManager"));
  if (!api_ || !idle_) {
    std::cerr << "telemetry-host: the module does not hand out its interfaces\n";
    return false;
  }
  host_delegate_ = std::make_unique<HostDelegate>(endpoint_);
  api_->Init(host_delegate_.get(), &sampling_, &base_info_, watch_.get());
  client_->SyncMessageReceived("sys.Qoro.app.mainboard.notifyAfterInit", 0, nullptr);
  Hmx::HmxMQ_Msg active = ReasonMessage("sys.Qoro.app.mainboard.appActive", "launch");
  client_->SyncMessageReceived("sys.Qoro.app.mainboard.appActive", 0, &active);
  return true;
}

void Host::SendPreviousRun() {
  std::vector<Hmx::CStringT<char>> payloads;
  std::vector<uint32_t> categories;
  if (api_->LoadPersistedLogItems(kUserId, payloads, categories) == 0) return;
  for (size_t i = 0; i < payloads.size(); ++i) {
    std::vector<std::string> ids;
    EventIdsOf(payloads[i].str(), ids);
    for (const std::string& id : ids) {
      expected_.insert(id);
      reloaded_.insert(id);
    }
    persisted_events_ += ids.size();
    api_->SendLog(payloads[i], categories[i]);
  }
  persisted_loaded_ = payloads.size();
  api_->ClearPersistedLogItems(kUserId);
  std::cout << "  previous run: " << persisted_loaded_ << " persisted items loaded, sent and cleared\n";
}

bool Host::WaitForUploads() {
  const std::chrono::seconds limit = UploadLimit(kHostUploadPolicy, net_config_.timeout_ms, expected_.size());
  // From here on the expected ids are known: what is still outstanding is counted down as it
  // arrives, so that looking costs only what arrived since the last look.
  TakeArrivals();
  outstanding_ = 0;
  for (const std::string& id : expected_) outstanding_ += arrived_.count(id) ? 0 : 1;
  probe_.Start(tasks_);
  const bool arrived = Pump([&] { return UploadsDone(); }, limit);
  // A little longer, so that the last answers are settled and leave the caches.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
  Pump([&] { return std::chrono::steady_clock::now() > settle; }, std::chrono::seconds(2));
  probe_.Stop();
  TakeArrivals();
  return arrived;
}

size_t Host::ShutDown() {
  // The last events are persisted for the next run.
  std::vector<std::string> shutDownIds;
  for (int i = 0; i < kSessionEndEvents; ++i) {
    const std::string eid = NewEventId();
    IMonitorLogItem* item = MakeEvent(api_, i, eid);
    if (!item) continue;
    if (api_->AddLogItem(item, 3, kLogPriorityLow, RequiredObjectIds()))
      shutDownIds.push_back(eid);
    else
      refused_.emplace_back(eid, "shutdown");
  }
  shutdown_accepted_ = shutDownIds.size();
  {
    // What a collector must see exactly once: this session's events now, the shut-down events
    // with the next run (the events loaded from the previous run were listed by that run).
    std::ofstream accepted(opt_.state + "/accepted-events.txt", std::ios::app);
    std::vector<std::string> sorted(expected_.begin(), expected_.end());
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& id : sorted)
      if (!reloaded_.count(id)) accepted << id << "\n";
    for (const std::string& id : shutDownIds) accepted << id << " shutdown\n";
    // What the module refused in this run, and where it was added: nothing of it may arrive.
    std::ofstream refused(opt_.state + "/refused-events.txt", std::ios::trunc);
    for (const auto& r : refused_) refused << r.first << " " << r.second << "\n";
  }
  Hmx::HmxMQ_Msg inactive = ReasonMessage("sys.Qoro.app.mainboard.appInActive", "quit");
  client_->SyncMessageReceived("sys.Qoro.app.mainboard.appInActive", 0, &inactive);
  client_->SyncMessageReceived("sys.Qoro.app.mainboard.notifyBeforeTerm", 0, nullptr);
  std::vector<Hmx::CStringT<char>> left;
  std::vector<uint32_t> leftCategories;
  api_->LoadPersistedLogItems(kUserId, left, leftCategories);
  registry_->UnregisterModule("sys.Ombrell.module.QoroTelemetry");
  api_ = nullptr;
  idle_ = nullptr;
  store_ = nullptr;
  module_.term(client_);
  client_ = nullptr;
  // What the module's tasks may still hold is gone with their keys; the runners stop last.
  tasks_->Shutdown(QoroTask::StopMode::kDrain);
  TakeArrivals();
  watch_->Stop();
  qNet::UnregisterQNetModule();
  if (collector_) collector_->Stop();
  return left.size();
}

bool Host::Report(bool arrived, size_t left) const {
  AddRecord all = main_adds_;
  size_t acceptedWorkers = 0, refusedWorkers = 0;
  Durations workerTimes;
  for (const AddRecord& r : worker_adds_) {
    all.times.Append(r.times);
    all.made += r.made;
    all.uncollected_dropped += r.uncollected_dropped;
    all.uncollected_kept += r.uncollected_kept;
    acceptedWorkers += r.accepted.size();
    refusedWorkers += r.refused.size();
    workerTimes.Append(r.times);
  }
  const size_t acceptedMain = main_adds_.accepted.size();
  const size_t refusedMain = main_adds_.refused.size();
  const size_t refusedAtShutdown = refused_.size() - refusedMain - refusedWorkers;
  size_t expectedArrived = 0, refusedArrived = 0;
  for (const std::string& id : expected_) expectedArrived += arrived_.count(id);
  for (const auto& r : refused_) refusedArrived += arrived_.count(r.first);
  const size_t others = arrived_.size() - expectedArrived - refusedArrived;
  const bool ok = arrived && expectedArrived == expected_.size() && refusedArrived == 0 &&
                  all.uncollected_kept == 0 && (!collector_ || collector_->Malformed() == 0) && store_answered_ &&
                  store_items_ > 0 && left == shutdown_accepted_ &&
                  // Without a burst the caches have room: every shut-down event must be taken.
                  (opt_.burst > 0 || shutdown_accepted_ == static_cast<size_t>(kSessionEndEvents));
  const std::string state = opt_.state;

  std::cout << "\nTelemetry host report\n";
  std::cout << "  items added:       " << all.made << " (" << main_adds_.made << " on the main runner, "
            << (all.made - main_adds_.made) << " on worker threads)\n";
  std::cout << "  accepted:          " << (acceptedMain + acceptedWorkers) << " (" << acceptedMain
            << " on the main runner, " << acceptedWorkers << " on worker threads)\n";
  std::cout << "  refused:           " << refused_.size() << " (" << refusedMain << " on the main runner, "
            << refusedWorkers << " on worker threads, " << refusedAtShutdown << " at shut-down), listed in "
            << state << "/refused-events.txt\n";
  std::cout << "  dropped:           " << (all.uncollected_dropped + all.uncollected_kept)
            << " (collection off for category " << kUncollectedCategory << ": " << all.uncollected_dropped
            << ", unexpected: " << all.uncollected_kept << ")\n";
  std::cout << "  previous run:      " << persisted_loaded_ << " persisted items (" << persisted_events_
            << " events) loaded, sent and cleared\n";
  if (collector_) {
    std::cout << "  collector:         " << collector_->Batches() << " batches, " << arrivals_
              << " events received: " << expectedArrived << " of the " << expected_.size() << " expected arrived, "
              << refusedArrived << " refused arrived, " << others << " others (the module's own metrics)\n";
    std::cout << "  collector bodies:  " << bodies_ << "\n";
  } else {
    std::cout << "  collector:         " << endpoint_ << ": " << arrivals_ << " events answered \"ok\": "
              << expectedArrived << " of the " << expected_.size() << " expected, " << refusedArrived
              << " refused, " << others << " others (the module's own metrics)\n";
  }
  std::cout << "  uploads:           " << watch_->Requests() << " requests, " << watch_->AnsweredOk()
            << " answered \"ok\", " << watch_->Failed() << " failed or not answered, " << watch_->InFlight()
            << " still out, " << watch_->Unreadable() << " unreadable; " << ok_events_
            << " events in those answered \"ok\"\n";
  std::cout << "  adds:              p50 " << Us(all.times.Quantile(0.5)) << ", p99 " << Us(all.times.Quantile(0.99))
            << ", max " << Ms(all.times.Max()) << " (main runner: p50 " << Us(main_adds_.times.Quantile(0.5))
            << ", p99 " << Us(main_adds_.times.Quantile(0.99)) << "; worker threads: p50 "
            << Us(workerTimes.Quantile(0.5)) << ", p99 " << Us(workerTimes.Quantile(0.99)) << ")\n";
  if (main_stats_read_) {
    std::cout << "  main runner:       longest task " << Ms(main_stats_.longest) << " (" << Ms(main_stats_.longest_cpu)
              << " on the CPU; posted from " << (main_stats_.longest_name.empty() ? "-" : main_stats_.longest_name)
              << ") of " << main_stats_.tasks << " tasks; longest heartbeat " << Ms(longest_idle_) << "\n";
  }
  const Durations& waits = probe_.Waits();
  std::cout << "  probe:             " << waits.Count()
            << " tasks posted to the main runner every 1 ms during the uploads waited at most " << Ms(waits.Max())
            << " (p99 " << Ms(waits.Quantile(0.99)) << "); the main runner's CPU time during a wait at most "
            << Ms(probe_.CpuWaits().Max()) << "\n";
  std::cout << "  event store:       " << store_items_ << " items; keyword \"" << keyword_ << "\": " << store_matches_
            << " items\n";
  std::cout << "  left for next run: " << left << " items persisted at shut-down\n";
  std::cout << "  state directory:   " << state << "\n";
  std::cout << "  result:            " << (ok ? "OK" : "FAILED") << "\n";
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    Usage();
    return 2;
  }
  Host host(options);
  return host.Run();
}
