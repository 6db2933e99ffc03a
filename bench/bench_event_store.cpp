// The local event store under load: store throughput through the event data manager next to a
// bare insert of the same payloads (one table plus a full-text index, one transaction per
// item), and, on a database of 20,000 items of about 5 KB (about 100 MiB), one page of 20,
// keyword pages (the worst ones with a type filter that rejects every hit), a content lookup,
// a full JSON export and a clean-up.
//
// Size: QORO_BENCH_EVENT_ITEMS (default 20000) items of QORO_BENCH_EVENT_PAYLOAD (default 5000)
// bytes. The large database is built once per run, in one transaction.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "EventDataManager/ZEventDataManager.h"
#include "Hmx/FilePath.h"
#include "Hmx/HmxAppPropData.h"
#include "QMDB/QMDB.h"
#include "QoroTask/QoroTask.h"
#include "logging/logging.h"
#include "zpref/zpref.h"

#include "event_store_test_item.h"

namespace {

using Hmx::CStringT;
using ns_qoro_telemetry::EventDataBase;
using ns_qoro_telemetry::EventDataManager;
using ns_qoro_telemetry::EventFilterInfo_s;
using ns_qoro_telemetry::ZEventItem_s;

int64_t EnvInt(const char* name, int64_t fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  const long long parsed = std::atoll(value);
  return parsed > 0 ? parsed : fallback;
}

int64_t ItemCount() { return EnvInt("QORO_BENCH_EVENT_ITEMS", 20000); }
size_t PayloadSize() { return static_cast<size_t>(EnvInt("QORO_BENCH_EVENT_PAYLOAD", 5000)); }

const char* const kNames[] = {"join_meeting", "leave_meeting", "chat_send", "share_screen", "phone_call",
                              "open_settings", "calendar_view", "whiteboard_draw"};
const char* const kTypes[] = {"meeting", "meeting", "chat", "meeting", "phone", "client_settings", "calendar",
                              "whiteboard"};
const char* const kWords[] = {"audio", "video", "network", "latency", "camera", "speaker", "gallery", "layout",
                              "device", "region", "bandwidth", "jitter", "codec", "render", "window", "session"};

// A payload_data-like document of about `size` bytes with varied words and numbers.
std::string MakePayload(int64_t n, const char* name, size_t size) {
  std::string payload = "{\"schema\":\"iglu:com.snowplowanalytics.snowplow/payload_data/jsonschema/1-0-4\","
                        "\"data\":[{\"e\":\"ue\",\"eid\":\"" +
                        std::to_string(n) + "\",\"event\":\"" + name + "\",\"ue_pr\":\"";
  uint64_t x = static_cast<uint64_t>(n) * 2654435761u + 1;
  while (payload.size() + 4 < size) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    payload += kWords[(x >> 33) % 16];
    payload += ' ';
    payload += std::to_string((x >> 20) % 100000);
    payload += ' ';
  }
  payload.resize(size > 4 ? size - 4 : payload.size());
  return payload + "\"}]}";
}

std::string MakeTempDir() {
  char tmpl[] = "/tmp/bench_event_store_XXXXXX";
  const char* made = mkdtemp(tmpl);
  return made ? made : "";
}

void RemoveTree(const std::string& path) {
  if (path.empty()) return;
  const std::string cmd = "rm -rf '" + path + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
}

int64_t ReadStatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, std::string(key).size(), key) == 0) return std::atoll(line.c_str() + std::string(key).size());
  return 0;
}

// Forgets the peak resident size so far (Linux), so that the next peak is the next operation's.
void ResetPeakRss() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

// Lets the io runner finish, then runs the replies on the main runner.
void Settle() {
  QoroTask::IQMTManager* manager = QoroTask::GetQMTManager();
  manager->WaitForIdle(QoroTask::kIoThreadRunner, std::chrono::minutes(10));
  manager->RunUntilIdle();
}

class CountingListener final : public ns_qoro_telemetry::IEventDataListener {
 public:
  void OnEventStored() override { ++stored; }
  void OnEventContent(const CStringT<char>&, ns_qoro_telemetry::EventItemResult_s* r) override {
    last_payload_size = r->item.payload.GetLength();
  }
  void OnEventList(ns_qoro_telemetry::EventPageResult_s* r) override { last_page_size = r->items.size(); }
  void OnEventExported(ns_qoro_telemetry::EventExportResult_s* r) override {
    last_export_result = r->result;
    last_export_path = r->filePath.str();
  }
  void OnEventDataManagerDestroyed() override {}
  int64_t stored = 0;
  size_t last_page_size = 0;
  size_t last_payload_size = 0;
  int last_export_result = 1;
  std::string last_export_path;
};

// A manager with its database in `dir` (special directory 5), initialised as the service does.
std::unique_ptr<EventDataManager> OpenManager(const std::string& dir, CountingListener* listener) {
  logging::SetMinLogLevel(logging::LOG_WARNING);
  Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, dir);
  Hmx::SetAppPropDataPath(dir + "/appdata.db");
  zpref::SetPolicyBool(EventDataManager::kViewerPolicyId, true);
  auto manager = std::make_unique<EventDataManager>();
  manager->SetEventDataListener(listener);
  EventDataManager* raw = manager.get();
  auto task = QoroTask::CreateQoroTask(QoroTask::TaskAttr("bench:init", EventDataManager::kTaskKey, 1000),
                                       [raw] { raw->Initialize(); });
  QoroTask::GetQMTManager()->PostTask(QoroTask::kIoThreadRunner, task);
  Settle();
  return manager;
}

// Adds `count` items in one transaction through the store's tables; with `rebuild` the index is
// built once at the end instead of item by item (quicker for a large fixture).
bool BulkFill(EventDataBase& db, int64_t first, int64_t count, size_t payloadSize, bool rebuild = false) {
  QMDB::Transaction tx(db.database());
  if (!tx.Begin()) return false;
  for (int64_t i = first; i < first + count; ++i) {
    ZEventItem_s item;
    item.id = "{bench-" + std::to_string(i) + "}";
    item.name = kNames[i % 8];
    item.type = kTypes[i % 8];
    item.time = 1700000000000 + i;
    item.payload = MakePayload(i, kNames[i % 8], payloadSize);
    if (!db.item_table().Insert(item)) return false;
    item.erowid = db.item_table().LastInsertRowId();
    db.item_table().InsertTypeIfAbsent(item.type);
    if (!db.payload_table().Insert(item.erowid, item.id, item.payload)) return false;
    if (!rebuild && !db.fts_table().AddRowIndex(item.erowid, item.payload.str())) return false;
  }
  if (rebuild && !db.fts_table().RebuildIndex()) return false;
  return tx.Commit();
}

// ---- store throughput ----

constexpr int kStoreBatch = 500;

std::vector<std::string> StorePayloads() {
  std::vector<std::string> payloads;
  for (int i = 0; i < kStoreBatch; ++i) payloads.push_back(MakePayload(i, kNames[i % 8], PayloadSize()));
  return payloads;
}

// The floor: the same payloads into one table and its full-text index (the store's index
// definition), one transaction each.
void BM_BareInsertWithIndex(benchmark::State& state) {
  const std::string dir = MakeTempDir();
  const std::vector<std::string> payloads = StorePayloads();
  {
    QMDB::Database db;
    QMDB::FtsVTable fts;
    if (!db.Open(dir + "/bare.db") ||
        !db.Execute("CREATE TABLE eventpayload (id TEXT NOT NULL, payload TEXT, erowid INTEGER PRIMARY KEY)") ||
        !fts.Init(&db, "eventindex") ||
        !fts.CreateTable("eventpayload", "payload", "erowid", EventDataBase::kIndexTokenizer, 1,
                         EventDataBase::kIndexPrefixes)) {
      state.SkipWithError("set-up failed");
      return;
    }
    int64_t n = 0;
    for (auto _ : state) {
      for (const std::string& payload : payloads) {
        ++n;
        QMDB::Transaction tx(&db);
        QMDB::Statement s =
            db.GetCachedStatement(QMDB_FROM_HERE, "INSERT INTO eventpayload (id, payload) VALUES (?, ?)");
        const bool ok = tx.Begin() && s.BindString(0, "id-" + std::to_string(n)) && s.BindString(1, payload) &&
                        s.Run() && fts.AddRowIndex(db.GetLastInsertRowId(), payload) && tx.Commit();
        if (!ok) {
          state.SkipWithError("insert failed");
          break;
        }
      }
    }
    state.SetItemsProcessed(state.iterations() * kStoreBatch);
  }
  RemoveTree(dir);
}
BENCHMARK(BM_BareInsertWithIndex)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

// Items handed to the store and written on the io runner (the listener's notifications
// included), 500 per iteration: state.range(0) = 1 hands them over as one batch (one io task,
// one transaction), 0 one by one.
void BM_StoreThroughput(benchmark::State& state) {
  const bool asBatch = state.range(0) != 0;
  const std::string dir = MakeTempDir();
  const std::vector<std::string> payloads = StorePayloads();
  {
    CountingListener listener;
    std::unique_ptr<EventDataManager> manager = OpenManager(dir, &listener);
    if (!manager->IsInitialized()) {
      state.SkipWithError("the store did not open");
      return;
    }
    for (auto _ : state) {
      std::vector<std::unique_ptr<eventstore_test::TestItem>> items;
      std::vector<ns_qoro_telemetry::IMonitorLogItem*> batch;
      for (int i = 0; i < kStoreBatch; ++i) {
        items.push_back(std::make_unique<eventstore_test::TestItem>(kNames[i % 8], kTypes[i % 8], payloads[i]));
        batch.push_back(items.back().get());
        if (!asBatch) manager->StoreMonitorLogItem(batch.back());
      }
      if (asBatch) manager->StoreMonitorLogItems(batch);
      Settle();
    }
    state.SetItemsProcessed(state.iterations() * kStoreBatch);
    if (listener.stored != static_cast<int64_t>(state.iterations()) * kStoreBatch) state.SkipWithError("stores lost");
  }
  RemoveTree(dir);
}
BENCHMARK(BM_StoreThroughput)->ArgName("batch")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

// ---- the large database ----

struct LargeStore {
  std::string dir;
  CountingListener listener;
  std::unique_ptr<EventDataManager> manager;
  int64_t fileBytes = 0;
  bool ok = false;
};

LargeStore& Large() {
  static LargeStore* store = [] {
    const auto began = std::chrono::steady_clock::now();
    auto* s = new LargeStore();
    s->dir = MakeTempDir();
    s->manager = OpenManager(s->dir, &s->listener);
    s->manager->WithDatabaseForTesting([&](EventDataBase& db) {
      s->ok = BulkFill(db, 0, ItemCount(), PayloadSize(), /*rebuild=*/true) &&
              db.database()->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
      s->fileBytes = db.database()->FileSize();
    });
    std::fprintf(stderr, "event store: %lld items, file %.1f MiB, built in %.1f s\n", static_cast<long long>(ItemCount()),
                 s->fileBytes / 1048576.0, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    std::atexit([] { RemoveTree(Large().dir); });
    return s;
  }();
  return *store;
}

void BM_PageOf20(benchmark::State& state) {
  LargeStore& s = Large();
  if (!s.ok) return state.SkipWithError("fixture failed");
  bool deep = true;
  for (auto _ : state) {
    // The newest page and a page two fifths down the list (8,000 items deep by default), in turn.
    deep = !deep;
    if (deep) {
      state.PauseTiming();
      s.manager->getEventList(1, static_cast<unsigned>(ItemCount() * 2 / 5), "");
      Settle();
      state.ResumeTiming();
    }
    s.manager->getEventList(deep ? 2 : 1, 20, "");
    Settle();
    if (s.listener.last_page_size != 20) return state.SkipWithError("short page");
  }
}
BENCHMARK(BM_PageOf20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The worst page: a time window that no item falls in, so the walk reads every row.
void BM_PageWindowWithoutMatch(benchmark::State& state) {
  LargeStore& s = Large();
  if (!s.ok) return state.SkipWithError("fixture failed");
  for (auto _ : state) {
    EventFilterInfo_s filter;
    filter.page = 1;
    filter.count = 20;
    filter.startTime = 1;
    filter.endTime = 2;
    s.manager->getEventList(filter);
    Settle();
    if (s.listener.last_page_size != 0) return state.SkipWithError("unexpected items");
  }
}
BENCHMARK(BM_PageWindowWithoutMatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeywordPage(benchmark::State& state) {
  LargeStore& s = Large();
  if (!s.ok) return state.SkipWithError("fixture failed");
  // From case 4 on, the worst ones: a type that no item has, so the search walks every hit
  // before it gives up: a word in every item; one- and two-character prefixes, which match
  // thousands of distinct tokens in every item; and a keyword at the word bound, every word in
  // every item and the last one a one-character prefix.
  static const std::string bounded = [] {
    std::string words;
    for (size_t i = 0; i + 1 < EventDataBase::kMaxKeywordWords; ++i) words += kWords[i % 16] + std::string(" ");
    return words + "1";
  }();
  static const char* const keywords[] = {"meet", "whiteboard jitter", "Phone", "sess", "audio",
                                         "1",    "12",                bounded.c_str()};
  static const char* const types[] = {"", "", "", "meeting", "apps", "apps", "apps", "apps"};
  const char* keyword = keywords[state.range(0)];
  const char* type = types[state.range(0)];
  const size_t expected = *type && std::string(type) == "apps" ? 0 : 20;
  for (auto _ : state) {
    EventFilterInfo_s filter;
    filter.page = 1;
    filter.count = 20;
    filter.keyword = keyword;
    filter.type = type;
    s.manager->getEventList(filter);
    Settle();
    if (s.listener.last_page_size != expected) return state.SkipWithError("unexpected keyword page");
  }
  const std::string shown =
      state.range(0) == 7 ? std::to_string(EventDataBase::kMaxKeywordWords) + " words" : std::string(keyword);
  state.SetLabel(shown + (*type ? std::string(" type ") + type : std::string()));
}
BENCHMARK(BM_KeywordPage)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ContentLookup(benchmark::State& state) {
  LargeStore& s = Large();
  if (!s.ok) return state.SkipWithError("fixture failed");
  int64_t n = 0;
  for (auto _ : state) {
    n = (n + 7919) % ItemCount();
    s.manager->getEventContent(CStringT<char>("{bench-" + std::to_string(n) + "}"));
    Settle();
    if (s.listener.last_payload_size != PayloadSize()) return state.SkipWithError("payload missing");
  }
}
BENCHMARK(BM_ContentLookup)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The whole store to a JSON file; reports how far the resident size rose above where it was.
void BM_FullExport(benchmark::State& state) {
  LargeStore& s = Large();
  if (!s.ok) return state.SkipWithError("fixture failed");
  const std::string out = s.dir + "/export";
  Hmx::CreateDirectoryPrivate(out);
  int64_t bytes = 0;
  double peakGrowthMiB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int64_t rssBefore = ReadStatusKiB("VmRSS:");
    ResetPeakRss();
    state.ResumeTiming();
    s.manager->exportEventList(EventFilterInfo_s(), out);
    Settle();
    state.PauseTiming();
    const double growth = (ReadStatusKiB("VmHWM:") - rssBefore) / 1024.0;
    if (growth > peakGrowthMiB) peakGrowthMiB = growth;
    if (s.listener.last_export_result != 0) return state.SkipWithError("export failed");
    struct stat st {};
    if (stat(s.listener.last_export_path.c_str(), &st) == 0) bytes = st.st_size;
    unlink(s.listener.last_export_path.c_str());
    state.ResumeTiming();
  }
  state.counters["file_MiB"] = bytes / 1048576.0;
  state.counters["peak_rss_growth_MiB"] = peakGrowthMiB;
  state.counters["items"] = static_cast<double>(ItemCount());
}
BENCHMARK(BM_FullExport)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// One clean-up of a copy of the large database, topped up to the item bound first.
void BM_HalfCleanup(benchmark::State& state) {
  LargeStore& s = Large();
  if (!s.ok) return state.SkipWithError("fixture failed");
  const std::string copyDir = s.dir + "/cleanup";
  for (auto _ : state) {
    state.PauseTiming();
    RemoveTree(copyDir);
    Hmx::CreateDirectoryPrivate(copyDir);
    s.manager->WithDatabaseForTesting([&](EventDataBase& db) {
      db.database()->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
      const std::string cmd = "cp '" + db.file_path().value() + "' '" + copyDir + "/eventdata.db'";
      if (std::system(cmd.c_str()) != 0) state.SkipWithError("copy failed");
    });
    QMDB::Database database;
    EventDataBase copy;
    copy.SetDatabase(&database);
    bool ready = copy.Init(CStringT<char>(copyDir + "/eventdata.db"), "bench", 0);
    const int64_t missing = EventDataBase::kCleanupItemCount - copy.item_table().Count();
    if (ready && missing > 0) ready = BulkFill(copy, ItemCount(), missing, PayloadSize());
    ready = ready && database.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    const int64_t before = copy.item_table().Count();
    state.ResumeTiming();
    const bool cleaned = copy.HalfCleanup();
    state.PauseTiming();
    if (!ready || !cleaned) {
      state.SkipWithError("no clean-up (the file must exceed 100 MiB: raise QORO_BENCH_EVENT_PAYLOAD)");
      break;
    }
    state.counters["items_before"] = static_cast<double>(before);
    state.counters["items_after"] = static_cast<double>(copy.item_table().Count());
    copy.Close();
    state.ResumeTiming();
  }
  RemoveTree(copyDir);
}
BENCHMARK(BM_HalfCleanup)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
