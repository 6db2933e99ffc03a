// The app-data store while another process of the client holds its write lock (a child process
// whose update of the same file keeps its transaction open), or while the disk is full: the
// shut-down notice, a start's load and clear and the sampling settings' save do not wait for a
// lock on the main runner (the first open of a file of the earlier table form, which rebuilds it
// under that lock, included), and what they could not store then is stored once the lock is gone
// or there is room again, from the heartbeat or at the module's end. A load that could not read
// the store leaves everything stored for a later start. Nothing answered true is lost, and nothing
// the host loaded is handed back twice.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MonitorLog/QoroMonitorLogData.h"
#include "MonitorLog/QoroMonitorLogSampling.h"
#include "MonitorLog/QoroMonitorLogService.h"
#include "MonitorLog/QoroMonitorLogUploadData.h"
#include "QoroAPM/qoro_metrics_counts_service.h"
#include "QoroTelemetry/QoroTelemetry.h"
#include "child_process.h"
#include "file_size_limit.h"
#include "sqlite_query.h"
#include "common/QoroPolicyAppData.h"
#include "qoro_telemetry/IApplicationMetricsService.h"
#include "qoro_telemetry/IMonitorLogService.h"
#include "telemetry_service_test_support.h"
#include "upload_test_support.h"

namespace {

using test_support::Touch;
using test_support::WaitForFile;

using namespace ns_qoro_telemetry;

constexpr char kLockerVariable[] = "QORO_STORE_LOCKER";
constexpr char kHolderVariable[] = "QORO_STORE_HOLDER";
constexpr char kFullDiskVariable[] = "QORO_STORE_FULL_DISK";
constexpr ZMonitorLogCategory kCategory = 3;
constexpr int kItems = 200;
constexpr auto kCounter = e_MetricsField_field_name_system_cpu_usage;

void CollectTags(const std::string& text, std::map<std::string, int>& tags) {
  static const std::regex name(R"(join_([A-Za-z0-9_]+)\\")");
  for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) ++tags[(*it)[1]];
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }


// The marks a locking child and the test leave for each other: the child has the lock; the test
// tells it to let go; the child is letting go (written before it lets go, so that once the store
// holds what waited for the lock the mark is there, however slow the machine); the child is done.
struct LockMarks {
  std::string ready, let_go, letting_go, released;
};
std::istream& operator>>(std::istream& in, LockMarks& marks) {
  return in >> marks.ready >> marks.let_go >> marks.letting_go >> marks.released;
}

// Holds the lock taken until told to let go (at most two minutes), saying so before and after.
// True when it was told.
bool HoldUntilToldToLetGo(const LockMarks& marks) {
  Touch(marks.ready);
  const bool told = WaitForFile(marks.let_go, std::chrono::seconds(120));
  Touch(marks.letting_go);
  return told;
}

// The child's part: opens the store's file through the store, takes its write lock with an update
// of a key of its own, and keeps the transaction open until told to let go.
int RunLocker(const std::string& argument) {
  std::istringstream in(argument);
  std::string store;
  LockMarks marks;
  in >> store >> marks;
  if (in.fail()) return 2;
  Hmx::SetAppPropDataPath(store);
  Hmx::IQoroAppPropDataApi* api = Hmx::GetQoroAppPropDataApi(Hmx::kAppPropDataApplication);
  if (api == nullptr) return 3;
  bool told = false;
  const bool committed =
      api->UpdateString("locker", "QoroChat", [&](Hmx::CStringT<char>*, Hmx::CStringT<char>& next) {
        told = HoldUntilToldToLetGo(marks);
        next = "held";
        return Hmx::IQoroAppPropDataApi::Update::kWrite;
      });
  Hmx::CloseAppPropData();
  Touch(marks.released);
  return !committed ? 4 : told ? 0 : 5;
}

// The child's part: takes the file's write lock with SQLite itself, as another process of the
// client that writes does (a transaction begun IMMEDIATE, without opening the file through the
// store, so that a file of the earlier table form stays as it is), and holds it until told to let
// go.
int RunHolder(const std::string& argument) {
  std::istringstream in(argument);
  std::string store;
  LockMarks marks;
  in >> store >> marks;
  if (in.fail()) return 2;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 3;
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return 4;
  const bool told = HoldUntilToldToLetGo(marks);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  Touch(marks.released);
  return told ? 0 : 5;
}

// Gives the store's file the earlier form of its table (keyed by the values' own b-tree), every
// row kept.
void MakeEarlierTableForm(const std::string& store) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db,
                         "BEGIN IMMEDIATE;"
                         "CREATE TABLE appdata_earlier (application TEXT NOT NULL, key TEXT NOT NULL,"
                         " kind INTEGER NOT NULL, value, PRIMARY KEY (application, key)) WITHOUT ROWID;"
                         "INSERT INTO appdata_earlier SELECT application, key, kind, value FROM appdata;"
                         "DROP TABLE appdata;"
                         "ALTER TABLE appdata_earlier RENAME TO appdata;"
                         "COMMIT;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The table's definition and its number of rows, as another process sees them.
std::string TableDefinition(const std::string& store, int* rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return "";
  const std::string sql = test_support::QueryText(db, "SELECT sql FROM sqlite_master WHERE name = 'appdata'");
  *rows = std::atoi(test_support::QueryText(db, "SELECT count(*) FROM appdata").c_str());
  sqlite3_close(db);
  return sql;
}

// Where the lock is held, and when it goes.
enum class Held {
  // Across the shut-down notice; released while the host's main loop still runs.
  kAcrossTheNoticeReleasedInTheLoop,
  // Across the notice and into the module's end, which waits for it.
  kAcrossTheNoticeReleasedDuringTheEnd,
  // Across the next start's load and clear.
  kAcrossTheNextStartsClear,
  // No lock: the disk is full at the notice (no file of the process may grow), and has room
  // again later. Run in a child process, as the limit holds for the whole process.
  kDiskFullAtTheNotice,
  // No lock: the disk is full when the next start's load first opens the file (it cannot be
  // opened: nothing is read), and at its clear; it has room again later.
  kDiskFullAtTheNextStartsLoad,
};

struct Case {
  const char* name;
  Held held;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StoreUnderLockFixture : public upload_test::UploadFixture {
 protected:
  static bool InALockingChild() {
    return std::getenv(kLockerVariable) != nullptr || std::getenv(kHolderVariable) != nullptr;
  }
  void SetUp() override {
    if (InALockingChild()) return;
    UploadFixture::SetUp();
    if (HasFatalFailure()) return;
    Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, dir_.File("data"));
    host_.endpoint = collector_.Endpoint();
  }
  void TearDown() override {
    if (InALockingChild()) return;
    if (holder_ > 0) {
      Touch(marks_.let_go);
      test_support::WaitForChild(holder_);
    }
    service_.reset();
    UploadFixture::TearDown();
    Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, "");
  }
  std::string StorePath() { return dir_.File("appdata.db"); }

  void Start() {
    service_ = std::make_unique<COBQoroTelemetry>();
    service_->Init(&host_, nullptr, &provider_, net_.get());
    service_->NotifyAfterInit();
    service_->MetricsServiceInterface()->NotifyWebLoginOK();
  }

  // The full-disk cases run in a child process, as the file-size limit holds for the whole
  // process: true in the parent, once the child has run the case (its failures fail this test),
  // false in the child, which runs it.
  bool RanInAFullDiskChild() {
    if (std::getenv(kFullDiskVariable) != nullptr) return false;
    const pid_t child = test_support::SpawnThisTest(kFullDiskVariable, "1");
    EXPECT_GT(child, 0);
    if (child > 0) {
      EXPECT_EQ(test_support::WaitForChild(child), 0) << "the run with a full disk failed (its output is above)";
    }
    return true;
  }

  void TakeTheLock(const char* variable) {
    marks_ = LockMarks{dir_.File("locked"), dir_.File("let-go"), dir_.File("letting-go"), dir_.File("released")};
    for (const std::string* mark : {&marks_.ready, &marks_.let_go, &marks_.letting_go, &marks_.released})
      std::remove(mark->c_str());
    std::ostringstream argument;
    argument << StorePath() << ' ' << marks_.ready << ' ' << marks_.let_go << ' ' << marks_.letting_go << ' '
             << marks_.released;
    holder_ = test_support::SpawnThisTest(variable, argument.str());
    ASSERT_GT(holder_, 0);
    ASSERT_TRUE(WaitForFile(marks_.ready));
  }
  // A child process takes the store's write lock through the store (Lock) or with SQLite itself
  // (Hold), and holds it until LetGo or LetGoDuring.
  void Lock() { TakeTheLock(kLockerVariable); }
  void Hold() { TakeTheLock(kHolderVariable); }
  void LetGo() {
    Touch(marks_.let_go);
    ASSERT_EQ(test_support::WaitForChild(holder_), 0) << "the child holding the lock failed";
    holder_ = -1;
  }
  // Runs `call` while the child lets go of the lock a moment after the call began: what `call`
  // stored had to wait for the lock.
  template <typename Call>
  void LetGoDuring(Call call) {
    std::thread letting_go([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      Touch(marks_.let_go);
    });
    call();
    letting_go.join();
    // The child says it lets go before it does: a store that waited for the lock and held can
    // only have committed after the mark was written.
    EXPECT_TRUE(Exists(marks_.letting_go)) << "returned before the other process let go of its lock";
    ASSERT_NO_FATAL_FAILURE(LetGo());
  }

  // Sampling settings of a version and account type, with one exception.
  static SamplingCollectionInfo SamplingSettings(const std::string& version, int32_t account, float user_rate = 0.5f) {
    SamplingCollectionInfo info;
    info._sampling_version = version;
    info._user_rate = user_rate;
    info._rate_hash = 20;
    info._account_type = account;
    info._all_exception["vnd.qoro.chat.chatinteract"] = {SamplingExceptionDetail{"", {}, 0.25f}};
    return info;
  }
  // Whether the store holds the settings of the version and account type in all three keys.
  static bool SamplingSettingsStored(const std::string& version, int32_t account) {
    Hmx::CStringT<char> text, config;
    int32_t type = -1;
    const bool read = AppDataReadString(kSamplingVersionKey, text) && AppDataReadString(kSamplingConfigKey, config) &&
                      AppDataReadInt(kSamplingAccountTypeKey, type);
    return read && text == Hmx::CStringT<char>(version) && type == account &&
           config.str().find("\"version\":\"" + version + "\"") != std::string::npos;
  }
  // Gives the store the earlier table form and has another process hold its write lock: the next
  // use of the store (its first open) meets the lock.
  void HoldAnEarlierFormFile() {
    service_.reset();
    Hmx::CloseAppPropData();
    ASSERT_NO_FATAL_FAILURE(MakeEarlierTableForm(StorePath()));
    ASSERT_NO_FATAL_FAILURE(Hold());
  }

  // The host's reads of the stored sampling settings at a start, while the store is held: none
  // of them reads anything.
  void ReadTheStoredSamplingSettingsUnderTheLock() {
    QoroMonitorLogSampling& sampling = service_->Sampling();
    uint32_t account = 0;
    std::string version;
    EXPECT_EQ(sampling.parseExceptionInfoFromLocal(), 0);
    EXPECT_EQ(sampling.localSamplingVersion(version), 0);
    EXPECT_EQ(sampling.localAccountType(account), 0);
  }

  // A start whose event store is set up on the io runner (the diagnostic viewer's policy on): the
  // set-up reads the user from the store, with the store's own long wait for another process's
  // lock, and is given a moment to be inside that read before the main runner's calls.
  void StartBesideTheIoRunnersRead() {
    zpref::SetPolicyBool(kPolicyEnableDiagDataViewer, true);
    Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // Runs `call` and checks that it did not wait for the held lock: well under the store's own
  // timeout of 30 s, however slow the machine.
  template <typename Call>
  void WithoutWaiting(const char* what, Call call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 10000) << what << " waited for the lock (ms)";
  }

  // The host's main loop for a while: heartbeats past the retry interval, the tasks they post.
  void Loop(int beats) {
    for (int i = 0; i < beats; ++i) {
      Hmx::Clock::AdvanceMilliseconds(600);
      for (int s = 0; s < 4; ++s) service_->HeartBeat();
      manager_->RunUntilIdle();
    }
  }

  // A run of the client: its items and a counter, answered true, then the shut-down notice.
  void RunUntilTheNotice(bool locked) {
    Start();
    for (int i = 0; i < kItems; ++i) {
      ASSERT_TRUE(service_->AddLogItem(service_test::MakeItem("i" + std::to_string(i)), kCategory, kLogPriorityMid, {}));
    }
    ASSERT_TRUE(service_->MetricsServiceInterface()->TrackingCountsMetricsEvents(kCounter, 1, kCategory));
    if (locked) Lock();
    if (HasFatalFailure()) return;
    WithoutWaiting("the notice", [this] { service_->NotifyBeforeTerm(); });
  }

  // What the store holds for the next start: the events of a stored list (the persisted shares,
  // or what was given after the notice) and the kept counters.
  std::map<std::string, int> StoredTags(const char* application = kPersistedLogItemsApplication) {
    std::map<std::string, int> tags;
    Hmx::CStringT<char> text;
    if (!AppDataReadString(PersistedLogItemsKey(service_test::kTestUserId), text, application)) return tags;
    MonitorLogItemDataList list;
    std::vector<uint64_t> marks;
    EXPECT_TRUE(ReadPersistedLogItemsText(text.str(), list, marks));
    for (const MonitorLogItemData& item : list.items) CollectTags(item.payload.str(), tags);
    return tags;
  }
  bool CounterStored() {
    Hmx::CStringT<char> text;
    const Hmx::CStringT<char> key =
        Hmx::CStringT<char>(qoro_metrics_counts_service::kStoreKeyPrefix) + Hmx::CStringT<char>(service_test::kTestUserId);
    return AppDataReadString(key, text, qoro_metrics_counts_service::kStoreSection) &&
           text.str().find("system_cpu_usage") != std::string::npos;
  }
  static std::map<std::string, int> AllItems() {
    std::map<std::string, int> all;
    for (int i = 0; i < kItems; ++i) all["i" + std::to_string(i)] = 1;
    return all;
  }
  // A send without a job after the notice: kept for the next start, or refused.
  bool LateSend(const std::string& tag) {
    std::unique_ptr<MonitorLogItem> item(service_test::MakeItem(tag));
    EXPECT_TRUE(service_->ComposeEntities(item.get()));
    return service_->GetMonitorLogService(kCategory)->SendLog(item->GetPayloadJson(), kCategory);
  }

  void LateSendThroughTheApi(const std::string& tag) {
    std::unique_ptr<MonitorLogItem> item(service_test::MakeItem(tag));
    EXPECT_TRUE(service_->ComposeEntities(item.get()));
    static_cast<IQoroTelemetryAPI&>(*service_).SendLog(item->GetPayloadJson(), kCategory);
  }
  static std::map<std::string, int> LateTags(std::initializer_list<const char*> tags) {
    std::map<std::string, int> late;
    for (const char* tag : tags) late[tag] = 1;
    return late;
  }

  // The next start's load: the tags it handed back.
  std::map<std::string, int> Load() {
    std::vector<Hmx::CStringT<char>> payloads;
    std::vector<uint32_t> categories;
    std::map<std::string, int> loaded;
    if (service_->LoadPersistedLogItems(PersistedLogItemsKey(service_test::kTestUserId), payloads, categories) != 0) {
      for (const Hmx::CStringT<char>& payload : payloads) CollectTags(payload.str(), loaded);
    }
    return loaded;
  }

  upload_test::LoopbackCollector collector_;
  upload_test::FakeHostDelegate host_;
  service_test::FakeBaseInfoProvider provider_;
  std::unique_ptr<COBQoroTelemetry> service_;
  pid_t holder_ = -1;
  LockMarks marks_;
};

class StoreUnderLockTest : public StoreUnderLockFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(StoreUnderLockTest, NothingIsLostAndNoMainRunnerTaskWaitsForTheLock) {
  if (const char* argument = std::getenv(kLockerVariable)) std::_Exit(RunLocker(argument));
  const Case& c = GetParam();
  switch (c.held) {
    case Held::kAcrossTheNoticeReleasedInTheLoop: {
      RunUntilTheNotice(/*locked=*/true);
      if (HasFatalFailure()) return;
      // While it is held, the heartbeats try again without waiting for it, and sends after the
      // notice are kept to be stored by the same retry, through either interface (the telemetry
      // API's answers nothing).
      WithoutWaiting("the heartbeats and the sends", [this] {
        Loop(2);
        EXPECT_TRUE(LateSend("held")) << "a send after the notice was refused while the store was held";
        LateSendThroughTheApi("held_api");
      });
      ASSERT_NO_FATAL_FAILURE(LetGo());
      Loop(2);
      EXPECT_TRUE(LateSend("late"));
      // Stored by the main loop, before the module ends.
      EXPECT_EQ(StoredTags(), AllItems());
      EXPECT_TRUE(CounterStored());
      EXPECT_EQ(StoredTags(kPersistedLateLogItemsApplication), LateTags({"held", "held_api", "late"}));
      service_.reset();
      break;
    }
    case Held::kAcrossTheNoticeReleasedDuringTheEnd: {
      RunUntilTheNotice(/*locked=*/true);
      if (HasFatalFailure()) return;
      EXPECT_TRUE(LateSend("held"));
      EXPECT_TRUE(StoredTags().empty());
      // The module's end has nothing else to run: it waits for the lock, within its bound.
      LetGoDuring([this] { service_.reset(); });
      EXPECT_EQ(StoredTags(kPersistedLateLogItemsApplication), LateTags({"held"}));
      break;
    }
    case Held::kDiskFullAtTheNotice: {
      if (RanInAFullDiskChild()) return;
      std::string why;
      if (!test_support::FileSizeLimit::Usable(&why)) GTEST_SKIP() << why;
      Start();
      for (int i = 0; i < kItems; ++i) {
        ASSERT_TRUE(
            service_->AddLogItem(service_test::MakeItem("i" + std::to_string(i)), kCategory, kLogPriorityMid, {}));
      }
      ASSERT_TRUE(service_->MetricsServiceInterface()->TrackingCountsMetricsEvents(kCounter, 1, kCategory));
      {
        test_support::FileSizeLimit full(0);
        ASSERT_TRUE(full.set());
        service_->NotifyBeforeTerm();
        Loop(2);
        EXPECT_TRUE(LateSend("full")) << "a send after the notice was refused while the disk was full";
      }
      EXPECT_TRUE(StoredTags().empty()) << "stored although no file could grow";
      // Room again: the main loop stores what the notice and the send could not.
      Loop(2);
      EXPECT_EQ(StoredTags(), AllItems());
      EXPECT_TRUE(CounterStored());
      EXPECT_EQ(StoredTags(kPersistedLateLogItemsApplication), LateTags({"full"}));
      service_.reset();
      break;
    }
    case Held::kDiskFullAtTheNextStartsLoad: {
      if (RanInAFullDiskChild()) return;
      std::string why;
      if (!test_support::FileSizeLimit::Usable(&why)) GTEST_SKIP() << why;
      RunUntilTheNotice(/*locked=*/false);
      EXPECT_TRUE(LateSend("late"));
      service_.reset();
      ASSERT_EQ(StoredTags(), AllItems());
      Start();
      // Closed: the load opens the file again, and cannot while no file of the process may grow.
      Hmx::CloseAppPropData();
      {
        test_support::FileSizeLimit full(0);
        ASSERT_TRUE(full.set());
        EXPECT_TRUE(Load().empty());
        service_->ClearPersistedLogItems(PersistedLogItemsKey(service_test::kTestUserId));
        Loop(2);
      }
      // Room again: the clear after a load that read nothing takes nothing out, then or later.
      Loop(2);
      service_.reset();
      EXPECT_EQ(StoredTags(), AllItems());
      EXPECT_EQ(StoredTags(kPersistedLateLogItemsApplication), (std::map<std::string, int>{{"late", 1}}));
      // The next start hands every one back once, and its clear takes them out.
      Start();
      std::map<std::string, int> all = AllItems();
      all["late"] = 1;
      EXPECT_EQ(Load(), all);
      service_->ClearPersistedLogItems(PersistedLogItemsKey(service_test::kTestUserId));
      service_.reset();
      EXPECT_TRUE(StoredTags().empty());
      EXPECT_TRUE(StoredTags(kPersistedLateLogItemsApplication).empty());
      return;
    }
    case Held::kAcrossTheNextStartsClear: {
      RunUntilTheNotice(/*locked=*/false);
      service_.reset();
      ASSERT_EQ(StoredTags(), AllItems());
      Start();
      Lock();
      if (HasFatalFailure()) return;
      // A read does not wait for a writer: the items are handed back once.
      EXPECT_EQ(Load(), AllItems());
      WithoutWaiting("the clear", [this] {
        service_->ClearPersistedLogItems(PersistedLogItemsKey(service_test::kTestUserId));
      });
      // Not taken out yet: a load meanwhile hands back none of them a second time.
      EXPECT_TRUE(Load().empty());
      service_->ClearPersistedLogItems(PersistedLogItemsKey(service_test::kTestUserId));
      ASSERT_NO_FATAL_FAILURE(LetGo());
      Loop(2);
      service_.reset();
      EXPECT_TRUE(StoredTags().empty()) << "the clear was not stored once the lock was gone";
      return;
    }
  }
  // The next start finds every event and the counter once.
  EXPECT_EQ(StoredTags(), AllItems());
  EXPECT_TRUE(CounterStored());
}

INSTANTIATE_TEST_SUITE_P(
    , StoreUnderLockTest,
    ::testing::Values(Case{"AcrossTheNoticeReleasedInTheMainLoop", Held::kAcrossTheNoticeReleasedInTheLoop},
                      Case{"AcrossTheNoticeReleasedDuringTheEnd", Held::kAcrossTheNoticeReleasedDuringTheEnd},
                      Case{"AcrossTheNextStartsClear", Held::kAcrossTheNextStartsClear},
                      Case{"DiskFullAtTheNotice", Held::kDiskFullAtTheNotice},
                      Case{"DiskFullAtTheNextStartsLoad", Held::kDiskFullAtTheNextStartsLoad}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

using StoreHeldTest = StoreUnderLockFixture;

// A file of the earlier table form is rebuilt under its write lock when it is first opened. A
// start that meets it while another process holds that lock does not wait for it on the main
// runner, nor does any read or store after, whatever the io runner's own longer read of the user
// waits meanwhile: each gives up within its bound (the store is busy),
// the load reads nothing and its clear takes nothing out. Once the lock is gone the file is
// rebuilt, every row kept, what that start could not store is stored, and the next start hands
// back every event once.
TEST_F(StoreHeldTest, AnEarlierFormFileFirstOpenedUnderTheLockLosesNothing) {
  if (const char* argument = std::getenv(kHolderVariable)) std::_Exit(RunHolder(argument));
  RunUntilTheNotice(/*locked=*/false);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(LateSend("late"));
  service_.reset();
  ASSERT_EQ(StoredTags(), AllItems());
  Hmx::CloseAppPropData();
  ASSERT_NO_FATAL_FAILURE(MakeEarlierTableForm(StorePath()));
  int rows = 0;
  ASSERT_NE(TableDefinition(StorePath(), &rows).find("WITHOUT ROWID"), std::string::npos);
  const int rows_before = rows;

  ASSERT_NO_FATAL_FAILURE(Hold());
  WithoutWaiting("the start", [this] { StartBesideTheIoRunnersRead(); });
  WithoutWaiting("the load", [this] { EXPECT_TRUE(Load().empty()); });
  EXPECT_TRUE(AppDataStoreFoundBusy());
  WithoutWaiting("the clear", [this] { service_->ClearPersistedLogItems(PersistedLogItemsKey(service_test::kTestUserId)); });
  WithoutWaiting("the sampling settings' reads", [this] { ReadTheStoredSamplingSettingsUnderTheLock(); });
  WithoutWaiting("the adds and the notice", [this] {
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(service_->AddLogItem(service_test::MakeItem("n" + std::to_string(i)), kCategory, kLogPriorityMid, {}));
    }
    service_->NotifyBeforeTerm();
  });
  WithoutWaiting("the heartbeats", [this] { Loop(2); });
  EXPECT_NE(TableDefinition(StorePath(), &rows).find("WITHOUT ROWID"), std::string::npos) << "rebuilt under the lock";

  ASSERT_NO_FATAL_FAILURE(LetGo());
  // The main loop stores what the notice could not, opening (and rebuilding) the file first.
  Loop(2);
  EXPECT_EQ(TableDefinition(StorePath(), &rows).find("WITHOUT ROWID"), std::string::npos);
  EXPECT_GE(rows, rows_before) << "every row kept";
  service_.reset();
  EXPECT_TRUE(CounterStored()) << "the counter stays for the next login";

  Start();
  std::map<std::string, int> all = AllItems();
  all["late"] = 1;
  for (int i = 0; i < 10; ++i) all["n" + std::to_string(i)] = 1;
  EXPECT_EQ(Load(), all) << "every event once";
  service_->ClearPersistedLogItems(PersistedLogItemsKey(service_test::kTestUserId));
  service_.reset();
  EXPECT_TRUE(StoredTags().empty());
  EXPECT_TRUE(StoredTags(kPersistedLateLogItemsApplication).empty());
}

// The sampling settings saved on the main runner while another process holds the store's lock:
// the save does not wait for it, and the settings are stored in their three keys once the lock is
// gone, by the main loop or, when it goes only during the module's end, by the end.
TEST_F(StoreHeldTest, SamplingSettingsSavedUnderTheLockAreStoredOnceItIsGone) {
  if (const char* argument = std::getenv(kHolderVariable)) std::_Exit(RunHolder(argument));
  if (const char* argument = std::getenv(kLockerVariable)) std::_Exit(RunLocker(argument));
  auto settings = [](const std::string& version, int32_t account) { return SamplingSettings(version, account); };
  auto stored = [](const std::string& version, int32_t account) { return SamplingSettingsStored(version, account); };
  Start();
  {
    SCOPED_TRACE("released in the main loop");
    ASSERT_NO_FATAL_FAILURE(Hold());
    WithoutWaiting("the save", [&] { EXPECT_EQ(service_->Sampling().UpdateCollectionSampling(settings("v9", 3), true, true), 1); });
    WithoutWaiting("the heartbeats", [this] { Loop(2); });
    EXPECT_FALSE(stored("v9", 3));
    ASSERT_NO_FATAL_FAILURE(LetGo());
    Loop(2);
    EXPECT_TRUE(stored("v9", 3));
  }
  {
    SCOPED_TRACE("released during the module's end");
    ASSERT_NO_FATAL_FAILURE(Lock());
    WithoutWaiting("the save", [&] { EXPECT_EQ(service_->Sampling().UpdateCollectionSampling(settings("v10", 4), true, true), 1); });
    EXPECT_FALSE(stored("v10", 4));
    LetGoDuring([this] { service_.reset(); });
    EXPECT_TRUE(stored("v10", 4));
  }
}


// A save of the sampling settings whose config does not fit on the disk: the store keeps the
// settings saved before, whole (the version, the config and the account type of one save, never
// a mix of two), and once there is room the retry stores the new ones whole.
TEST_F(StoreHeldTest, SamplingSettingsAreStoredWholeOrNotAtAll) {
  if (RanInAFullDiskChild()) return;
  std::string why;
  if (!test_support::FileSizeLimit::Usable(&why)) GTEST_SKIP() << why;
  Start();
  ASSERT_EQ(service_->Sampling().UpdateCollectionSampling(SamplingSettings("v1", 1, 1.0f), true, true), 1);
  ASSERT_TRUE(SamplingSettingsStored("v1", 1));
  // A config of some 300 KB: an exception for each of many events.
  SamplingCollectionInfo large = SamplingSettings("v2", 2, 0.0f);
  for (int i = 0; i < 4000; ++i) {
    large._all_exception["vnd.qoro.chat.event_" + std::to_string(i)] = {SamplingExceptionDetail{"", {}, 0.0f}};
  }
  ASSERT_GT(QoroMonitorLogSampling::SettingsToJson(large).size(), 250000u);
  {
    // Room for a small value, not for the config: the write-ahead log only grows while the store
    // is open.
    struct stat wal {};
    ASSERT_EQ(stat((StorePath() + "-wal").c_str(), &wal), 0);
    test_support::FileSizeLimit full(static_cast<rlim_t>(wal.st_size) + 100 * 1024);
    ASSERT_TRUE(full.set());
    EXPECT_EQ(service_->Sampling().UpdateCollectionSampling(large, true, true), 1);
    Loop(2);
    EXPECT_TRUE(SamplingSettingsStored("v1", 1)) << "the settings saved before were not kept whole";
  }
  // Room again: the retry stores the new settings, whole.
  Loop(2);
  EXPECT_TRUE(SamplingSettingsStored("v2", 2));
  service_.reset();
  EXPECT_TRUE(SamplingSettingsStored("v2", 2));
}

// The sampling settings' reads at a start that meets another process's lock (the first open of a
// file of the earlier table form) give up within the main runner's bound, and the module runs as
// without stored settings; once the lock is gone the heartbeat reads them again, and they take
// effect as they would have at the start, unless the host handed in settings meanwhile.
TEST_F(StoreHeldTest, SamplingSettingsWhoseReadGaveUpAreReadAgain) {
  if (const char* argument = std::getenv(kHolderVariable)) std::_Exit(RunHolder(argument));
  struct ReadCase {
    const char* name;
    bool host_settings_meanwhile;
    const char* version;
    float user_rate;
    uint32_t account;
  };
  const ReadCase cases[] = {
      {"the stored settings take effect", false, "v1", 0.0f, 5},
      {"the host's settings handed in meanwhile stay", true, "v2", 0.5f, 7},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    ASSERT_EQ(service_->Sampling().UpdateCollectionSampling(SamplingSettings("v1", 5, 0.0f), true, true), 1);
    ASSERT_TRUE(SamplingSettingsStored("v1", 5));
    ASSERT_NO_FATAL_FAILURE(HoldAnEarlierFormFile());
    WithoutWaiting("the start and the sampling reads", [this] {
      StartBesideTheIoRunnersRead();
      ReadTheStoredSamplingSettingsUnderTheLock();
    });
    EXPECT_EQ(service_->Sampling().GetSamplingInfo()._sampling_version, "") << "settings in force unread";
    if (c.host_settings_meanwhile) {
      EXPECT_EQ(service_->Sampling().UpdateCollectionSampling(SamplingSettings("v2", 7), false, false), 1);
    }
    WithoutWaiting("the heartbeats", [this] { Loop(2); });
    ASSERT_NO_FATAL_FAILURE(LetGo());
    // The heartbeats read again until the reads are done (the io runner's read of the user may
    // still hold the store a moment after the lock went).
    EXPECT_TRUE(PumpUntil([this] {
      Loop(1);
      return !service_->Sampling().GetSamplingInfo()._sampling_version.empty();
    }, std::chrono::seconds(20)));
    Loop(1);
    const SamplingCollectionInfo info = service_->Sampling().GetSamplingInfo();
    EXPECT_EQ(info._sampling_version, c.version);
    EXPECT_EQ(info._user_rate, c.user_rate);
    EXPECT_EQ(static_cast<uint32_t>(info._account_type), c.account);
    EXPECT_EQ(info._all_exception.size(), 1u);
    service_.reset();
    Hmx::CloseAppPropData();
    std::remove(StorePath().c_str());
  }
}

// The host saves sampling settings and at once reads back their version and account type, as it
// does before it asks the collector for settings. Whether another process holds the store's lock
// or not, the read-back answers the settings just saved; they stay in force however long their
// save waits to be stored, an older stored value read meanwhile never replaces them, and the
// store holds them once the lock is gone.
TEST_F(StoreHeldTest, SamplingSettingsReadBackAreTheSavedOnes) {
  if (const char* argument = std::getenv(kHolderVariable)) std::_Exit(RunHolder(argument));
  enum class LockAt {
    kNone,
    // The file open, the lock held across the save and the read-back: the store can be read.
    kTheSave,
    // The file's first open busy under the lock: nothing can be read. The lock goes a moment (the
    // file opens) and is taken again before the next heartbeat, so that the save's retry fails
    // while a read could read.
    kTheFirstOpen,
  };
  struct ReadBackCase {
    const char* name;
    LockAt lock;
  };
  const ReadBackCase cases[] = {
      {"no lock", LockAt::kNone},
      {"the lock held across the save and the read-back", LockAt::kTheSave},
      {"the first open busy, the lock taken again before the heartbeat", LockAt::kTheFirstOpen},
  };
  for (const ReadBackCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    ASSERT_EQ(service_->Sampling().UpdateCollectionSampling(SamplingSettings("v1", 1, 0.0f), true, true), 1);
    ASSERT_TRUE(SamplingSettingsStored("v1", 1));
    if (c.lock == LockAt::kTheSave) ASSERT_NO_FATAL_FAILURE(Hold());
    if (c.lock == LockAt::kTheFirstOpen) {
      ASSERT_NO_FATAL_FAILURE(HoldAnEarlierFormFile());
      Start();
    }
    QoroMonitorLogSampling& sampling = service_->Sampling();
    auto read_back = [&sampling](const char* when) {
      SCOPED_TRACE(when);
      std::string version;
      uint32_t account = 0;
      EXPECT_EQ(sampling.localSamplingVersion(version), 1);
      EXPECT_EQ(sampling.localAccountType(account), 1);
      EXPECT_EQ(version, "v2");
      EXPECT_EQ(account, 2u);
    };
    auto in_force = [&sampling](const char* when) {
      SCOPED_TRACE(when);
      const SamplingCollectionInfo info = sampling.GetSamplingInfo();
      EXPECT_EQ(info._sampling_version, "v2");
      EXPECT_EQ(info._account_type, 2);
      EXPECT_EQ(info._user_rate, 0.5f);
    };
    WithoutWaiting("the save and the read-back", [&] {
      EXPECT_EQ(sampling.UpdateCollectionSampling(SamplingSettings("v2", 2), true, true), 1);
      read_back("the read-back after the save");
    });
    in_force("after the read-back");
    if (c.lock == LockAt::kTheFirstOpen) {
      ASSERT_NO_FATAL_FAILURE(LetGo());
      // Another user of the store opens (and rebuilds) the file meanwhile: it still holds v1.
      ASSERT_TRUE(SamplingSettingsStored("v1", 1));
      ASSERT_NO_FATAL_FAILURE(Hold());
    }
    if (c.lock != LockAt::kNone) {
      WithoutWaiting("the heartbeats", [this] { Loop(2); });
      EXPECT_TRUE(SamplingSettingsStored("v1", 1)) << "stored under the lock";
      in_force("while the lock is held");
      WithoutWaiting("a second read-back", [&] { read_back("a read-back while the lock is held"); });
      ASSERT_NO_FATAL_FAILURE(LetGo());
    }
    Loop(2);
    EXPECT_TRUE(SamplingSettingsStored("v2", 2)) << "not stored once the lock was gone";
    in_force("once the lock is gone");
    // Stored: the reads read the store again, and find the same settings.
    read_back("a read-back once stored");
    in_force("after the read-back once stored");
    service_.reset();
    Hmx::CloseAppPropData();
    std::remove(StorePath().c_str());
  }
}

// The stored upload policy's read at a first open that meets another process's lock gives up
// within the main runner's bound, and the built-in policy stands in; once the lock is gone the
// policy is read again (at most every heartbeat interval) and applied, whatever its version,
// unless another policy was applied meanwhile.
TEST_F(StoreHeldTest, AnUploadPolicyWhoseReadGaveUpIsReadAgain) {
  if (const char* argument = std::getenv(kHolderVariable)) std::_Exit(RunHolder(argument));
  auto policy_text = [](int version, int seconds) {
    const std::string section = "{\"interval\":" + std::to_string(seconds) + ",\"retry\":" + std::to_string(seconds) +
                                ",\"max\":500,\"limit\":500}";
    return "{\"ver\":" + std::to_string(version) + ",\"data\":{\"interval\":" + std::to_string(seconds) +
           ",\"realtime\":" + section + ",\"mid\":" + section + ",\"low\":" + section + "}}";
  };
  struct PolicyCase {
    const char* name;
    int stored_version;
    bool applied_meanwhile;
    const char* version;
    uint32_t data_interval;
  };
  const PolicyCase cases[] = {
      {"the stored policy is applied", 7, false, "7", 3600},
      {"one of the built-in policy's version too", 1, false, "1", 3600},
      {"a policy applied meanwhile stays", 7, true, "9", 60},
  };
  for (const PolicyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    ASSERT_TRUE(AppDataWriteString(kMonitorLogPolicyKey, policy_text(c.stored_version, 3600), kMonitorLogPolicyApplication));
    ASSERT_NO_FATAL_FAILURE(HoldAnEarlierFormFile());
    MonitorLogPolicy policy;
    WithoutWaiting("the policy's read", [&policy] { policy.EnsureLoaded(); });
    EXPECT_TRUE(policy.IsApplied());
    EXPECT_EQ(policy.DataInterval(), 30u) << "the built-in policy stands in";
    if (c.applied_meanwhile) {
      EXPECT_TRUE(policy.Parse(policy_text(9, 60)));
    }
    ASSERT_NO_FATAL_FAILURE(LetGo());
    for (int i = 0; i < 2; ++i) {
      Hmx::Clock::AdvanceMilliseconds(600);
      policy.EnsureLoaded();
    }
    EXPECT_EQ(policy.Version(), Hmx::CStringT<char>(c.version));
    EXPECT_EQ(policy.DataInterval(), c.data_interval);
    Hmx::CloseAppPropData();
    std::remove(StorePath().c_str());
  }
}

// After the notice a flood of answers comes in while every store of the share fails (the disk is
// full): each try reads, parses and writes the whole stored list, so the failed store is tried
// again at its pace, from the answers as from the heartbeat, not at every answer. Once there is
// room the share is stored and holds none of the delivered events: each went out once, and none
// is kept to go again.
TEST_F(StoreHeldTest, AFailedStoreOfTheShareIsTriedAgainAtItsPaceThroughAFloodOfAnswers) {
  if (RanInAFullDiskChild()) return;
  std::string why;
  if (!test_support::FileSizeLimit::Usable(&why)) GTEST_SKIP() << why;
  // The pace of the retries is real time.
  Hmx::Clock::UseRealTime();
  upload_test::LoopbackCollector flood(/*noDelay=*/true);
  flood.SetAnswer(upload_test::Answer::kHold);
  host_.endpoint = flood.Endpoint();
  constexpr ZMonitorLogCategory kFlooded[] = {3, 4, 101};
  constexpr int kResent = 300;
  Start();
  std::map<std::string, int> all;
  for (ZMonitorLogCategory category : kFlooded) {
    std::vector<Hmx::CStringT<char>> payloads;
    for (int i = 0; i < kResent; ++i) {
      const std::string tag = "c" + std::to_string(category) + "_" + std::to_string(i);
      all[tag] = 1;
      std::unique_ptr<MonitorLogItem> item(service_test::MakeItem(tag));
      ASSERT_TRUE(service_->ComposeEntities(item.get()));
      payloads.push_back(item->GetPayloadJson());
    }
    std::vector<const Hmx::CStringT<char>*> views;
    for (const Hmx::CStringT<char>& payload : payloads) views.push_back(&payload);
    ASSERT_TRUE(ReplacePersistedLogItems(PersistedLogItemsKey(service_test::kTestUserId), static_cast<int32_t>(category),
                                         views, service_test::kTestUserId, flood.Endpoint(), "earlier-run"));
  }
  std::vector<Hmx::CStringT<char>> payloads;
  std::vector<uint32_t> categories;
  ASSERT_NE(service_->LoadPersistedLogItems(PersistedLogItemsKey(service_test::kTestUserId), payloads, categories), 0);
  ASSERT_EQ(payloads.size(), all.size());
  for (size_t i = 0; i < payloads.size(); ++i) service_->SendLog(payloads[i], categories[i]);
  service_->ClearPersistedLogItems(PersistedLogItemsKey(service_test::kTestUserId));
  service_->NotifyBeforeTerm();
  ASSERT_EQ(StoredTags(), all) << "the sends in flight are the stored share";

  std::atomic<int> failed_stores{0};
  const int sink = logging::AddLogSink([&failed_stores](const logging::LogRecord& record) {
    if (record.text.find("ReplacePersistedLogItems failed to store") != std::string::npos) ++failed_stores;
  });
  {
    test_support::FileSizeLimit full(0);
    ASSERT_TRUE(full.set());
    const auto start = std::chrono::steady_clock::now();
    flood.Release(upload_test::Answer::kOk);
    EXPECT_TRUE(PumpUntil([this] {
      service_->HeartBeat();
      return net_->PendingRequestCount() == 0;
    }, std::chrono::seconds(120))) << "the answers did not all arrive";
    manager_->RunUntilIdle();
    const int64_t took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(failed_stores.load(), 0) << "no store was tried while the disk was full";
    // A first failed store for each category (one fails before the others' first answers),
    // then one for all of them at each gap, and one more at the last answer.
    const int64_t paced = took / zMonitorLogService::kSettledShareGapMs + static_cast<int64_t>(std::size(kFlooded)) + 1;
    EXPECT_LE(failed_stores.load(), paced)
        << "a failed store was tried again at answers, not at its pace, over " << took << " ms";
    EXPECT_EQ(StoredTags(), all) << "stored although no file could grow";
    // Sends after the notice are kept in their own list, which each store writes whole: after a
    // failed store they wait for the retry's pace too.
    const int before_late = failed_stores.load();
    const auto late_start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(LateSend("late" + std::to_string(i)));
    const int64_t late_took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - late_start).count();
    EXPECT_LE(failed_stores.load() - before_late, late_took / zMonitorLogService::kSettledShareGapMs + 1)
        << "a failed store of the late list was tried again at every send, over " << late_took << " ms";
  }
  logging::RemoveLogSink(sink);
  // Room again: the retry stores the share, and it holds nothing that was delivered, and the late
  // list, which holds every send after the notice.
  EXPECT_TRUE(PumpUntil([this] {
    service_->HeartBeat();
    return StoredTags().empty() && StoredTags(kPersistedLateLogItemsApplication).size() == 100u;
  }, std::chrono::seconds(30))) << "the settled share or the late list was not stored once there was room";
  std::map<std::string, int> received;
  for (const upload_test::ReceivedRequest& request : flood.Requests()) CollectTags(request.body, received);
  EXPECT_EQ(received, all) << "every event went out once";
  service_.reset();
  EXPECT_TRUE(StoredTags().empty());
}

}  // namespace
