// The reference host: a small client built on the platform layer that loads the telemetry module
// the way the real client does (dlopen, InitModule, messages, interfaces by class id), drives a
// realistic session of events through it from the main runner and from worker threads, runs the
// heartbeats until the uploads are done, stops the module and reports what travelled where.
//
// By default the events go to an embedded Snowplow collector on 127.0.0.1 (plain HTTP on an
// ephemeral port) that answers "ok" and saves every body it receives in the state directory.
// With --collector URL they go to that collector instead; the host then follows the module's
// answers (the events of every settled upload) until each accepted event has been answered,
// within a limit derived from the upload policy and the network timeout. Each run appends the
// ids of the events it accepted to "accepted-events.txt" in the state directory, so that a
// collector's log can be checked against it. Every user, account and device the host reports is
// a made-up test identity.
//
// Exit code: 0 when everything that should have arrived did, 1 otherwise, 2 for a usage error.

#include <dlfcn.h>
#include <httplib.h>
#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
};

void Usage() {
  std::cerr << "usage: telemetry-host [--events N] [--state DIR] [--collector URL] [--module PATH]\n"
               "  --events N       events of the session (default 300)\n"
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
    if (a == "--events" && value(v)) {
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (!end || *end || n < 1 || n > 1000000) return false;
      o.events = static_cast<int>(n);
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

// ---- the embedded collector ----

class EmbeddedCollector {
 public:
  explicit EmbeddedCollector(const std::string& bodyDir) : dir_(bodyDir) {}
  ~EmbeddedCollector() { Stop(); }

  bool Start() {
    server_.Post("/com.snowplowanalytics.snowplow/tp2", [this](const httplib::Request& req, httplib::Response& res) {
      std::vector<std::string> eids;
      const bool parsed = EventIdsOf(req.body, eids);
      {
        std::lock_guard<std::mutex> lock(mu_);
        ++batches_;
        char name[64];
        std::snprintf(name, sizeof(name), "/body-%04zu.json", batches_);
        std::ofstream(dir_ + name, std::ios::binary) << req.body;
        if (!parsed) ++malformed_;
        for (const std::string& e : eids) {
          ++events_;
          eids_.insert(e);
        }
      }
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

  size_t Batches() {
    std::lock_guard<std::mutex> lock(mu_);
    return batches_;
  }
  size_t Events() {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }
  size_t Malformed() {
    std::lock_guard<std::mutex> lock(mu_);
    return malformed_;
  }
  // How many of the ids arrived.
  size_t CountReceived(const std::set<std::string>& ids) {
    std::lock_guard<std::mutex> lock(mu_);
    size_t n = 0;
    for (const std::string& id : ids) n += eids_.count(id);
    return n;
  }

 private:
  std::string dir_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  std::mutex mu_;
  size_t batches_ = 0, events_ = 0, malformed_ = 0;
  std::set<std::string> eids_;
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

// Counts upload outcomes from the module's log lines (for an external collector, the host sees
// nothing else): batches made, answers, and the events of the uploads that were delivered.
struct UploadWatch {
  std::atomic<size_t> jobs{0}, settled{0}, ok{0}, failed{0}, ok_events{0};

  void OnLogLine(const std::string& text) {
    if (text.find("Added a write net job") != std::string::npos) ++jobs;
    if (text.find("[QoroMonitorLogJobEngine::OnJobIsDone]  Success:1") != std::string::npos) ++ok;
    if (text.find("[QoroMonitorLogJobEngine::OnJobIsDone]  Success:0") != std::string::npos) ++failed;
    // A settled batch, and the answer to a send without a job: "...count:N Success:S".
    static const char* const kCounted[] = {"[zMonitorLogData::OnJobIsDone] Items count:",
                                           "[zMonitorLogService::SendLog] Answered, events count:"};
    for (const char* marker : kCounted) {
      const size_t at = text.find(marker);
      if (at == std::string::npos) continue;
      const size_t n = std::strtoul(text.c_str() + at + std::strlen(marker), nullptr, 10);
      const bool job = marker == kCounted[0];
      if (job) ++settled;
      if (text.find(" Success:1", at) != std::string::npos) ok_events += n;
    }
  }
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
  // Pumps the main runner with the idle handler until `done` holds or the time is up.
  bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit);
  void SendSession();
  // Heartbeats until the uploads are done (or the limit is up), then a little longer.
  bool WaitForUploads();
  void ReportEventStore();
  // The last events, the accepted-events list and the shut-down notices; the module is
  // terminated and the platform stopped. Returns the items persisted for the next run.
  size_t ShutDown();
  // Prints the report; true when every check holds.
  bool Report(bool arrived, size_t left) const;

  Options opt_;
  std::string bodies_;  // the collector folder of the state directory
  std::string endpoint_;
  int log_sink_ = 0;
  qNet::QNetConfig net_config_;
  Hmx::IHmxMQService* registry_ = nullptr;
  qNet::IQNetAPI* net_ = nullptr;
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
  UploadWatch watch_;

  // The session's accounting (main runner, except the worker counters).
  std::set<std::string> expected_;  // event ids that must reach the collector
  std::set<std::string> reloaded_;  // those of them loaded from the previous run
  std::mutex expected_mu_;
  int added_main_ = 0;
  std::atomic<int> added_worker_{0};
  int dropped_uncollected_ = 0;
  int dropped_other_ = 0;
  size_t persisted_loaded_ = 0;
  size_t persisted_events_ = 0;
  size_t store_items_ = 0, store_matches_ = 0;
  bool store_answered_ = false;
  std::string keyword_ = "delete_section";
};

bool Host::Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    tasks_->RunOne(std::chrono::milliseconds(5));
    idle_->OnIdle();
  }
  return true;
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
  std::atomic<int> sent{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([this, &queues, &sent, w] {
      for (int n : queues[w]) {
        const std::string eid = NewEventId();
        // Counted as handled even when it could not be made, so that the main runner's wait ends.
        ++sent;
        IMonitorLogItem* item = MakeEvent(api_, n, eid);
        if (!item) continue;
        {
          std::lock_guard<std::mutex> lock(expected_mu_);
          expected_.insert(eid);
        }
        // Re-posted to the main runner by the module; always accepted here.
        api_->AddLogItem(item, n % 2 ? 3 : 4, static_cast<LogPriority>(1 + n % 3), RequiredObjectIds());
        ++added_worker_;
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
      const int n = onMain[next];
      const std::string eid = NewEventId();
      ++sent;
      IMonitorLogItem* item = MakeEvent(api_, n, eid);
      if (!item) continue;
      ++added_main_;
      // Every 50th event goes to a category the host does not collect: dropped on purpose.
      if (n % 50 == 25) {
        if (!api_->AddLogItem(item, kUncollectedCategory, kLogPriorityMid, RequiredObjectIds()))
          ++dropped_uncollected_;
        else
          ++dropped_other_;  // kept although collection is off: counted as a fault
      } else {
        {
          std::lock_guard<std::mutex> lock(expected_mu_);
          expected_.insert(eid);
        }
        if (!api_->AddLogItem(item, n % 2 ? 3 : 4, static_cast<LogPriority>(1 + n % 3), RequiredObjectIds()))
          ++dropped_other_;
      }
    }
    tasks_->RunOne(std::chrono::milliseconds(2));
    idle_->OnIdle();
    progress();
  }
  while (sent.load() < total) {
    tasks_->RunOne(std::chrono::milliseconds(5));
    idle_->OnIdle();
    progress();
  }
  for (std::thread& t : workers) t.join();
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
  SendPreviousRun();
  SendSession();
  const bool arrived = WaitForUploads();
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
  log_sink_ = logging::AddLogSink([this](const logging::LogRecord& r) { watch_.OnLogLine(r.text); });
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
  api_->Init(host_delegate_.get(), &sampling_, &base_info_, net_);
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
  bool arrived = true;
  if (collector_) {
    arrived = Pump(
        [&] { return collector_->CountReceived(expected_) == expected_.size() && net_->PendingRequestCount() == 0; },
        limit);
  } else {
    // An external collector: wait until the delivered uploads carried every accepted event and
    // nothing is out any more.
    arrived = Pump(
        [&] {
          return watch_.ok_events >= expected_.size() && watch_.settled >= watch_.jobs &&
                 net_->PendingRequestCount() == 0;
        },
        limit);
  }
  // A little longer, so that the last answers are settled and leave the caches.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
  Pump([&] { return std::chrono::steady_clock::now() > settle; }, std::chrono::seconds(2));
  return arrived;
}

size_t Host::ShutDown() {
  // The last events are persisted for the next run.
  std::vector<std::string> shutDownIds;
  for (int i = 0; i < kSessionEndEvents; ++i) {
    const std::string eid = NewEventId();
    IMonitorLogItem* item = MakeEvent(api_, i, eid);
    if (item && api_->AddLogItem(item, 3, kLogPriorityLow, RequiredObjectIds())) shutDownIds.push_back(eid);
  }
  {
    // What a collector must see exactly once: this session's events now, the shut-down events
    // with the next run (the events loaded from the previous run were listed by that run).
    std::ofstream accepted(opt_.state + "/accepted-events.txt", std::ios::app);
    for (const std::string& id : expected_)
      if (!reloaded_.count(id)) accepted << id << "\n";
    for (const std::string& id : shutDownIds) accepted << id << " shutdown\n";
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
  qNet::UnregisterQNetModule();
  if (collector_) collector_->Stop();
  logging::RemoveLogSink(log_sink_);
  return left.size();
}

bool Host::Report(bool arrived, size_t left) const {
  const int added = added_main_ + added_worker_.load();
  const int dropped = dropped_uncollected_ + dropped_other_;
  const size_t received = collector_ ? collector_->CountReceived(expected_) : 0;
  const bool ok = arrived && dropped_other_ == 0 && (!collector_ || collector_->Malformed() == 0) &&
                  store_answered_ && store_items_ > 0 && left == static_cast<size_t>(kSessionEndEvents);

  std::cout << "\nTelemetry host report\n";
  std::cout << "  items added:       " << added << " (" << added_main_ << " on the main runner, " << added_worker_
            << " on worker threads)\n";
  std::cout << "  accepted:          " << (added - dropped) << "\n";
  std::cout << "  dropped:           " << dropped << " (collection off for category " << kUncollectedCategory << ": "
            << dropped_uncollected_ << ", unexpected: " << dropped_other_ << ")\n";
  std::cout << "  previous run:      " << persisted_loaded_ << " persisted items (" << persisted_events_
              << " events) loaded, sent and cleared\n";
  if (collector_) {
    std::cout << "  collector:         " << collector_->Batches() << " batches, " << collector_->Events()
              << " events received: " << received << " of the " << expected_.size()
              << " expected arrived, " << (collector_->Events() - received) << " others (the module's own metrics)\n";
    std::cout << "  collector bodies:  " << bodies_ << "\n";
  } else {
    std::cout << "  collector:         " << endpoint_ << ": " << watch_.jobs << " batches, " << watch_.ok
              << " answered ok, " << watch_.failed << " failed; " << watch_.ok_events
              << " events answered ok (" << expected_.size() << " accepted)\n";
  }
  std::cout << "  event store:       " << store_items_ << " items; keyword \"" << keyword_ << "\": " << store_matches_
            << " items\n";
  std::cout << "  left for next run: " << left << " items persisted at shut-down\n";
  std::cout << "  state directory:   " << opt_.state << "\n";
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
