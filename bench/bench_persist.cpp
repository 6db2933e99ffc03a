// Persisting a full cache at shut-down: PersistCachedLogItems of a collector category's cache of
// 2,500 typical items (the largest cache the service admits), measured by the rise of the peak
// resident memory (VmHWM, reset through /proc/self/clear_refs) over the resident memory before
// the call, and by the resident memory still held after it. In the same iteration the app-data
// store's own write of one value of the stored text's length is measured the same way: what the
// persist takes beyond it is what the module adds. state.range(1) = 1 starts every persist with
// the key holding the text of an earlier persist of the same cache (a second Flush), which the
// persist reads to keep the other categories' entries.
// The reference path runs in the same binary: the stored list built as MonitorLogItemData
// records, converted to one Json::Value tree and written with JsonCpp's StreamWriterBuilder, as
// the service persisted before it wrote the text entry by entry.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_set>

#include "Hmx/FilePath.h"
#include "Hmx/HmxAppPropData.h"
#include "Hmx/HmxTime.h"
#include "MonitorLog/QoroMonitorLogData.h"
#include "MonitorLog/QoroMonitorLogService.h"
#include "bench_typical_item.h"
#include "common/QoroPolicyAppData.h"
#include "composer/QoroTelemetryComposer.h"
#include "logging/logging.h"

using namespace ns_qoro_telemetry;

namespace {

constexpr int kCachedItems = 2500;
constexpr ZMonitorLogCategory kCategory = 4;
constexpr double kMB = 1024.0 * 1024.0;

// A field of /proc/self/status in kB, 0 when unreadable.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  }
  return 0;
}

// Peak resident memory taken by what runs between Start and RiseBytes. Free heap memory is
// handed back first, so that the rise counts the pages the measured code touches afresh.
class PeakMeter {
 public:
  void Start() {
    malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    base_kb_ = StatusKb("VmRSS");
  }
  double RiseBytes() const { return static_cast<double>(StatusKb("VmHWM") - base_kb_) * 1024.0; }
  // Resident memory still held over the start, before free memory is handed back.
  double HeldBytes() const { return static_cast<double>(StatusKb("VmRSS") - base_kb_) * 1024.0; }

 private:
  long base_kb_ = 0;
};

// The persist as the service did it with the JsonCpp tree: every payload copied into a record
// of the list, the stored list read back to keep the other categories' entries, the merged list
// converted to one Json::Value tree and written with StreamWriterBuilder.
void ReferencePersist(zMonitorLogService& service) {
  TelemetryUserInfo user;
  TelemetryBaseInfoHelper::GetInstance().GetUserInfo(user);
  CollectorInfo info;
  info.endpoint = "collector.invalid";
  MonitorLogItemDataList share;
  const CQoroMonitorLogItems& cache = service.UploadData().Items();
  for (size_t i = 0; i < cache.size(); ++i) {
    share.items.push_back(MakePersistedLogItem(cache.at(i)->GetPayloadJson(), static_cast<int32_t>(kCategory),
                                               user.user_id, info.endpoint));
  }
  const Hmx::CStringT<char> key = PersistedLogItemsKey(user.user_id);
  Hmx::CStringT<char> text;
  const bool stored = AppDataReadString(key, text, kPersistedLogItemsApplication) && !text.IsEmpty();
  MonitorLogItemDataList merged;
  if (stored) {
    MonitorLogItemDataList read;
    if (read.FromJsonString(text.str())) {
      for (const MonitorLogItemData& item : read.items) {
        if (item.category != static_cast<int32_t>(kCategory)) merged.items.push_back(item);
      }
    }
  } else if (share.items.empty()) {
    return;
  }
  const size_t kept = merged.items.size();
  merged.items.insert(merged.items.end(), share.items.begin(), share.items.end());
  // The share's records name the service's run.
  Json::Value doc = merged.ToJsonValue();
  Json::Value& records = doc["monitorLogItemDataList"];
  for (Json::ArrayIndex i = static_cast<Json::ArrayIndex>(kept); i < records.size(); ++i) {
    records[i]["run_id"] = service.RunId();
  }
  AppDataWriteString(key, Hmx::CStringT<char>(json_auto_detail::WriteCompact(doc)), kPersistedLogItemsApplication);
}

// A service of the collector category with a full cache, and an app-data file of its own.
class PersistFixture {
 public:
  PersistFixture() {
    logging::SetMinLogLevel(3);
    char folder[] = "/tmp/bench_persist_XXXXXX";
    if (mkdtemp(folder) != nullptr) {
      folder_ = folder;
      Hmx::SetAppPropDataPath(folder_ + "/appdata.db");
    }
    Hmx::Clock::SetManual(1700000000000);
    service_.Init(nullptr, &host_, nullptr, nullptr, nullptr, kCategory);
    const std::unordered_set<QoroSnowplow::ObjectID> none;
    for (int i = 0; i < kCachedItems; ++i) {
      service_.AddLogItem(bench_items::FillTypicalItem(new MonitorLogItem(), "join_" + std::to_string(i % 100),
                                                       "6f1c2a7e-0b3d-4c55-9e1a-" + std::to_string(100000000000 + i)),
                          2, none);
      Hmx::Clock::AdvanceMilliseconds(100);
    }
    const CQoroMonitorLogItems& cache = service_.UploadData().Items();
    for (size_t i = 0; i < cache.size(); ++i) payload_bytes_ += cache.at(i)->GetPayloadJson().GetLength();
    // The stored text, as both paths write it.
    service_.PersistCachedLogItems();
    AppDataReadString(Key(), stored_text_, kPersistedLogItemsApplication);
  }
  ~PersistFixture() {
    Hmx::CloseAppPropData();
    if (!folder_.empty()) {
      for (const char* name : {"/appdata.db", "/appdata.db-wal", "/appdata.db-shm"}) std::remove((folder_ + name).c_str());
      rmdir(folder_.c_str());
    }
    Hmx::Clock::UseRealTime();
  }

  static Hmx::CStringT<char> Key() { return PersistedLogItemsKey(""); }

  // What the key holds before a measured write: nothing, or the stored text of the cache.
  void PrepareKey(bool stored) {
    if (stored) {
      AppDataWriteString(Key(), stored_text_, kPersistedLogItemsApplication);
    } else {
      AppDataDelete(Key(), kPersistedLogItemsApplication);
    }
  }

  zMonitorLogService& service() { return service_; }
  size_t cached() { return service_.UploadData().Items().size(); }
  double payload_bytes() const { return static_cast<double>(payload_bytes_); }
  const Hmx::CStringT<char>& stored_text() const { return stored_text_; }

 private:
  std::string folder_;
  bench_items::BenchHostDelegate host_;
  zMonitorLogService service_;
  size_t payload_bytes_ = 0;
  Hmx::CStringT<char> stored_text_;
};

// state.range(0): 0 the service's persist, 1 the JsonCpp-tree reference; state.range(1): 1 when
// the key already holds the cache's stored text.
void BM_PersistCachedLogItems(benchmark::State& state) {
  const bool reference = state.range(0) != 0;
  const bool stored = state.range(1) != 0;
  PersistFixture fixture;
  // A value of the stored text's length, for the store's own write.
  const Hmx::CStringT<char> value(std::string(fixture.stored_text().GetLength(), 'v'));
  PeakMeter meter;
  double persist_rise = 0;
  double store_rise = 0;
  double persist_held = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fixture.PrepareKey(stored);
    meter.Start();
    state.ResumeTiming();
    AppDataWriteString(PersistFixture::Key(), value, kPersistedLogItemsApplication);
    state.PauseTiming();
    store_rise += meter.RiseBytes();
    fixture.PrepareKey(stored);
    meter.Start();
    state.ResumeTiming();
    if (reference) {
      ReferencePersist(fixture.service());
    } else {
      fixture.service().PersistCachedLogItems();
    }
    state.PauseTiming();
    persist_rise += meter.RiseBytes();
    persist_held += meter.HeldBytes();
    state.ResumeTiming();
  }
  Hmx::CStringT<char> written;
  AppDataReadString(PersistFixture::Key(), written, kPersistedLogItemsApplication);
  if (written != fixture.stored_text()) state.SkipWithError("the stored text differs from the service's");

  const double n = static_cast<double>(state.iterations());
  state.counters["items"] = static_cast<double>(fixture.cached());
  state.counters["payload_MB"] = fixture.payload_bytes() / kMB;
  state.counters["stored_MB"] = static_cast<double>(fixture.stored_text().GetLength()) / kMB;
  state.counters["peak_rise_MB"] = persist_rise / n / kMB;
  state.counters["held_MB"] = persist_held / n / kMB;
  state.counters["store_write_MB"] = store_rise / n / kMB;
  // The target: at most 2 payloads beyond the store's own write.
  state.counters["beyond_store_per_payload"] = (persist_rise - store_rise) / n / fixture.payload_bytes();
}
BENCHMARK(BM_PersistCachedLogItems)
    ->ArgNames({"reference", "stored"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
