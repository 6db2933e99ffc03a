#include <gtest/gtest.h>
#include <sqlite3.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Hmx/FilePath.h"
#include "Hmx/HmxAppPropData.h"
#include "file_size_limit.h"
#include "sqlite_query.h"

namespace {

using CStr = Hmx::CStringT<char>;
using test_support::QueryText;

class AppDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hmx_appdata_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    path_ = root_ + "/store/sub/appdata.db";
    Hmx::SetAppPropDataPath(path_);
    api_ = Hmx::GetQoroAppPropDataApi(0);
    ASSERT_NE(api_, nullptr);
  }
  void TearDown() override {
    Hmx::SetAppPropDataPath("");
    std::system(("rm -rf '" + root_ + "'").c_str());
  }

  // The store's file made anew (closed first) with the earlier table form, keyed by its values'
  // own b-tree, holding the string "text" = "stored before" and the integer "number" = 42 of
  // "QoroChat" and the rows `moreRows` inserts: a connection to it, or null.
  sqlite3* EarlierFormFile(const std::string& moreRows = "") {
    Hmx::CloseAppPropData();
    Hmx::CreateDirectoryPrivate(root_ + "/store/sub");
    sqlite3* db = nullptr;
    if (sqlite3_open(path_.c_str(), &db) != SQLITE_OK) return nullptr;
    const std::string sql =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE appdata (application TEXT NOT NULL, key TEXT NOT NULL, kind INTEGER NOT NULL,"
        " value, PRIMARY KEY (application, key)) WITHOUT ROWID;"
        "INSERT INTO appdata VALUES ('QoroChat', 'text', 1, CAST('stored before' AS BLOB));"
        "INSERT INTO appdata VALUES ('QoroChat', 'number', 2, 42);" +
        moreRows;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return nullptr;
    }
    return db;
  }

  std::string root_, path_;
  Hmx::IQoroAppPropDataApi* api_ = nullptr;
};

// An updater that writes "after", counting its calls.
Hmx::IQoroAppPropDataApi::StringUpdater CountingWrite(int& called) {
  return [&called](CStr*, CStr& next) {
    ++called;
    next = "after";
    return Hmx::IQoroAppPropDataApi::Update::kWrite;
  };
}
// The waits the bounded calls are tried with against a held lock: none, and a short one.
constexpr int64_t kBoundedWaits[] = {0, 100};

// The exit code of a forked child once it has ended, or -1 when it did not exit (a signal).
int ExitCodeOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Another process holding the file's write lock: a forked child that begins a transaction
// IMMEDIATE with SQLite itself (the file is left as it is, of whatever table form) and holds it
// until Release(), or at most two minutes. No connection of this process may be open across the
// fork: the store is closed, and a test's own connections too, before Start().
class LockHolder {
 public:
  LockHolder() = default;
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() { Release(); }

  // True once the child holds the lock.
  bool Start(const std::string& path) {
    int ready[2], release[2];
    if (pipe(ready) != 0) return false;
    if (pipe(release) != 0) {
      close(ready[0]);
      close(ready[1]);
      return false;
    }
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      sqlite3* db = nullptr;
      const bool held = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
      const char answer = held ? 'y' : 'n';
      if (write(ready[1], &answer, 1) != 1 || !held) _exit(3);
      // Told by a byte, or by the parent's end closing the pipe.
      struct pollfd told {release[0], POLLIN, 0};
      poll(&told, 1, 120000);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char answer = 0;
    const bool held = read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
    return held;
  }

  // Lets the lock go and waits for the child to end: true when it ended well.
  bool Release() {
    if (pid_ <= 0) return false;
    if (release_ >= 0) {
      const char go = 'g';
      (void)!write(release_, &go, 1);
      close(release_);
      release_ = -1;
    }
    const bool ended = ExitCodeOf(pid_) == 0;
    pid_ = -1;
    return ended;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

TEST_F(AppDataTest, StringsIntegersAndDeleteByKeyAndApplication) {
  CStr s;
  int32_t n = 0;
  EXPECT_FALSE(api_->ReadString("sys.qoro.data.telemetry.sampling.version", s, "QoroChat", 0, 0));
  ASSERT_TRUE(api_->WriteString("sys.qoro.data.telemetry.sampling.version", "v7", "QoroChat", 0));
  ASSERT_TRUE(api_->WriteInt("sys.qoro.data.telemetry.sampling.account.type", -3, "QoroChat", 0));
  EXPECT_TRUE(api_->ReadString("sys.qoro.data.telemetry.sampling.version", s, "QoroChat", 0, 0));
  EXPECT_EQ(s, "v7");
  EXPECT_TRUE(api_->ReadInt("sys.qoro.data.telemetry.sampling.account.type", n, "QoroChat", 0, 0));
  EXPECT_EQ(n, -3);
  // Applications are separate namespaces.
  EXPECT_FALSE(api_->ReadString("sys.qoro.data.telemetry.sampling.version", s, "db.section.minitor.log", 0, 0));
  // Upsert; a key holds one kind: the other kind reads as not found.
  ASSERT_TRUE(api_->WriteString("sys.qoro.data.telemetry.sampling.version", "v8", "QoroChat", 0));
  EXPECT_TRUE(api_->ReadString("sys.qoro.data.telemetry.sampling.version", s, "QoroChat", 0, 0));
  EXPECT_EQ(s, "v8");
  n = 99;
  EXPECT_FALSE(api_->ReadInt("sys.qoro.data.telemetry.sampling.version", n, "QoroChat", 0, 0));
  EXPECT_EQ(n, 99);
  // Delete; deleting a missing key is not an error.
  EXPECT_TRUE(api_->Delete("sys.qoro.data.telemetry.sampling.version", "QoroChat", 0));
  EXPECT_FALSE(api_->ReadString("sys.qoro.data.telemetry.sampling.version", s, "QoroChat", 0, 0));
  EXPECT_TRUE(api_->Delete("never.written", "QoroChat", 0));
  // Values are kept byte for byte (large JSON, quotes, NUL).
  std::string big = "{\"monitorLogItemDataList\":[" + std::string(300000, 'x') + "]}";
  big += std::string("\0tail'\"", 7);
  ASSERT_TRUE(api_->WriteString("user-1", CStr(big), "QoroChat", 0));
  EXPECT_TRUE(api_->ReadString("user-1", s, "QoroChat", 0, 0));
  EXPECT_EQ(s.str(), big);
  // A large value replaced by a short one, and by an integer: the key holds the last write only.
  ASSERT_TRUE(api_->WriteString("user-1", "short", "QoroChat", 0));
  EXPECT_TRUE(api_->ReadString("user-1", s, "QoroChat", 0, 0));
  EXPECT_EQ(s, "short");
  ASSERT_TRUE(api_->WriteInt("user-1", 5, "QoroChat", 0));
  EXPECT_FALSE(api_->ReadString("user-1", s, "QoroChat", 0, 0));
  EXPECT_TRUE(api_->ReadInt("user-1", n, "QoroChat", 0, 0));
  EXPECT_EQ(n, 5);
}

TEST_F(AppDataTest, KeysThatLookLikeSqlAreStoredLiterally) {
  const char* evil_key = "k'); DROP TABLE appdata; --";
  const char* evil_app = "QoroChat' OR '1'='1";
  ASSERT_TRUE(api_->WriteString(evil_key, "v", evil_app, 0));
  ASSERT_TRUE(api_->WriteString("other", "w", "QoroChat", 0));
  CStr s;
  EXPECT_TRUE(api_->ReadString(evil_key, s, evil_app, 0, 0));
  EXPECT_EQ(s, "v");
  EXPECT_FALSE(api_->ReadString("other", s, evil_app, 0, 0));  // no OR-injection match
  EXPECT_TRUE(api_->ReadString("other", s, "QoroChat", 0, 0));
}

TEST_F(AppDataTest, PersistsAcrossReopenAndAcrossProcesses) {
  ASSERT_TRUE(api_->WriteString("monitor.log.policy.json", "{\"ver\": 3}", "db.section.minitor.log", 0));
  ASSERT_TRUE(api_->WriteInt("count", 12, "QoroChat", 0));
  Hmx::CloseAppPropData();
  CStr s;
  int32_t n = 0;
  EXPECT_TRUE(api_->ReadString("monitor.log.policy.json", s, "db.section.minitor.log", 0, 0));
  EXPECT_EQ(s, "{\"ver\": 3}");
  EXPECT_TRUE(api_->ReadInt("count", n, "QoroChat", 0, 0));
  EXPECT_EQ(n, 12);

  // Another process writes; this one reads what it wrote.
  Hmx::CloseAppPropData();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Hmx::SetAppPropDataPath(path_);
    bool ok = Hmx::GetQoroAppPropDataApi(0)->WriteString("from.child", "hello", "QoroChat", 0);
    Hmx::CloseAppPropData();
    _exit(ok ? 0 : 1);
  }
  ASSERT_EQ(ExitCodeOf(pid), 0);
  EXPECT_TRUE(api_->ReadString("from.child", s, "QoroChat", 0, 0));
  EXPECT_EQ(s, "hello");
}

// An update sees what is stored (no string for an absent key or one of the integer kind) and
// keeps, writes or deletes it.
TEST_F(AppDataTest, AnUpdateKeepsWritesOrDeletesWhatItRead) {
  using Update = Hmx::IQoroAppPropDataApi::Update;
  std::vector<std::string> seen;
  auto update = [&](const char* key, Update what, const char* next) {
    return api_->UpdateString(key, "QoroChat", [&](CStr* current, CStr& out) {
      seen.push_back(current ? current->str() : "<none>");
      out = next;
      return what;
    });
  };
  ASSERT_TRUE(update("k", Update::kKeep, "x"));
  CStr s;
  EXPECT_FALSE(api_->ReadString("k", s, "QoroChat", 0, 0)) << "kept: nothing written";
  ASSERT_TRUE(update("k", Update::kWrite, "one"));
  ASSERT_TRUE(update("k", Update::kWrite, "two"));
  ASSERT_TRUE(api_->ReadString("k", s, "QoroChat", 0, 0));
  EXPECT_EQ(s, "two");
  ASSERT_TRUE(update("k", Update::kDelete, ""));
  EXPECT_FALSE(api_->ReadString("k", s, "QoroChat", 0, 0));
  ASSERT_TRUE(api_->WriteInt("n", 7, "QoroChat", 0));
  ASSERT_TRUE(update("n", Update::kWrite, "text"));
  EXPECT_EQ(seen, (std::vector<std::string>{"<none>", "<none>", "one", "two", "<none>"}));
  int32_t n = 0;
  EXPECT_FALSE(api_->ReadInt("n", n, "QoroChat", 0, 0)) << "the string replaced the integer";
  ASSERT_TRUE(api_->ReadString("n", s, "QoroChat", 0, 0));
  EXPECT_EQ(s, "text");
}

// Read and write are one step against other processes: children that each append their mark to
// one key a hundred times, all at once, lose none of the others' marks.
TEST_F(AppDataTest, UpdatesOfOneKeyFromSeveralProcessesLoseNothing) {
  using Update = Hmx::IQoroAppPropDataApi::Update;
  ASSERT_TRUE(api_->WriteString("marks", "", "QoroChat", 0));
  Hmx::CloseAppPropData();
  constexpr int kChildren = 4;
  constexpr int kUpdates = 100;
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Hmx::SetAppPropDataPath(path_);
      bool ok = true;
      for (int i = 0; i < kUpdates && ok; ++i) {
        ok = Hmx::GetQoroAppPropDataApi(0)->UpdateString("marks", "QoroChat", [c](CStr* current, CStr& next) {
          next = (current ? current->str() : std::string()) + static_cast<char>('a' + c);
          return Update::kWrite;
        });
      }
      Hmx::CloseAppPropData();
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    EXPECT_EQ(ExitCodeOf(pid), 0);
  }
  CStr marks;
  ASSERT_TRUE(api_->ReadString("marks", marks, "QoroChat", 0, 0));
  for (int c = 0; c < kChildren; ++c) {
    EXPECT_EQ(std::count(marks.str().begin(), marks.str().end(), static_cast<char>('a' + c)), kUpdates) << c;
  }
}

// Large writes leave the write-ahead log long; the store copies it back into the database file
// on its own (not only when it is closed), so the log does not grow for as long as the process
// writes, and what was copied back reads as written.
TEST_F(AppDataTest, ALongWriteAheadLogIsCopiedBackWhileTheStoreIsOpen) {
  const std::string value(2 * 1024 * 1024, 'v');
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(api_->WriteString("big" + std::to_string(i), (value + std::to_string(i)).c_str(), "QoroChat", 0));
  }
  auto file_size = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : int64_t{-1};
  };
  // Nothing but the log holds the values until they are copied back.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (file_size(path_) < static_cast<int64_t>(2 * value.size()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(file_size(path_), static_cast<int64_t>(2 * value.size())) << "the log was not copied back";
  CStr read;
  ASSERT_TRUE(api_->ReadString("big2", read, "QoroChat", 0, 0));
  EXPECT_EQ(read.str(), value + "2");
}

TEST_F(AppDataTest, FileIsPrivateInAPrivateDirectoryAndUsesWal) {
  ASSERT_TRUE(api_->WriteString("k", "v", "QoroChat", 0));
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((root_ + "/store/sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((root_ + "/store").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  if (stat((path_ + "-wal").c_str(), &st) == 0) {
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &q, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), "wal");
  sqlite3_finalize(q);
  sqlite3_close(db);
}

// A file whose table was keyed by its values' own b-tree (an earlier form, in which a search for a
// small key read a long value whole) gets the indexed table once, with every row as it was.
TEST_F(AppDataTest, AFileOfTheEarlierTableFormKeepsItsRows) {
  sqlite3* db = EarlierFormFile(
      "INSERT INTO appdata VALUES ('other', 'text', 1, CAST('another application' AS BLOB));");
  ASSERT_NE(db, nullptr);
  sqlite3_close(db);

  CStr text;
  ASSERT_TRUE(api_->ReadString("text", text, "QoroChat", 0, 0));
  EXPECT_EQ(text, CStr("stored before"));
  int32_t number = 0;
  ASSERT_TRUE(api_->ReadInt("number", number, "QoroChat", 0, 0));
  EXPECT_EQ(number, 42);
  ASSERT_TRUE(api_->ReadString("text", text, "other", 0, 0));
  EXPECT_EQ(text, CStr("another application"));
  ASSERT_TRUE(api_->WriteString("text", "written after", "QoroChat", 0));
  ASSERT_TRUE(api_->ReadString("text", text, "QoroChat", 0, 0));
  EXPECT_EQ(text, CStr("written after"));

  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  const std::string table = QueryText(db, "SELECT sql FROM sqlite_master WHERE name = 'appdata'");
  ASSERT_NE(table.find("CREATE TABLE appdata"), std::string::npos) << table;
  EXPECT_EQ(table.find("WITHOUT ROWID"), std::string::npos);
  EXPECT_EQ(QueryText(db, "SELECT count(*) FROM appdata"), "3");
  sqlite3_close(db);
}

// An update (or a bounded write) told to wait a bounded time for another connection's write lock
// gives up within it, without calling its updater, says it was busy, and commits once the lock is
// gone.
TEST_F(AppDataTest, AnUpdateWithinABoundGivesUpOnAHeldLockAndSaysSo) {
  using Status = Hmx::IQoroAppPropDataApi::UpdateStatus;
  ASSERT_TRUE(api_->WriteString("k", "before", "QoroChat", 0));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  int called = 0;
  const auto write = CountingWrite(called);
  for (int64_t wait : kBoundedWaits) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(api_->UpdateStringWithin("k", "QoroChat", write, wait), Status::kBusy) << wait;
    EXPECT_EQ(api_->WriteStringWithin("k", "written", "QoroChat", wait), Status::kBusy) << wait;
    EXPECT_EQ(api_->WriteIntWithin("n", 1, "QoroChat", wait), Status::kBusy) << wait;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << wait;
  }
  EXPECT_EQ(called, 0);
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  CStr value;
  ASSERT_TRUE(api_->ReadString("k", value, "QoroChat", 0, 0));
  EXPECT_EQ(value, CStr("before"));
  EXPECT_EQ(api_->WriteIntWithin("n", 1, "QoroChat", 0), Status::kCommitted);
  EXPECT_EQ(api_->UpdateStringWithin("k", "QoroChat", write, 0), Status::kCommitted);
  ASSERT_TRUE(api_->ReadString("k", value, "QoroChat", 0, 0));
  EXPECT_EQ(value, CStr("after"));
}

// A bounded read tells a value found from one that is absent (no row, or one of the other kind)
// and from a store that failed: a file that is no database, or one that cannot be opened on a full
// disk (a forked child, as the limit holds for the whole process), which opens once there is room.
TEST_F(AppDataTest, ABoundedReadTellsFoundAbsentAndFailedApart) {
  using Read = Hmx::IQoroAppPropDataApi::ReadStatus;
  ASSERT_TRUE(api_->WriteString("text", "stored", "QoroChat", 0));
  ASSERT_TRUE(api_->WriteInt("number", 42, "QoroChat", 0));
  CStr text("untouched");
  int32_t number = -1;
  EXPECT_EQ(api_->ReadStringWithin("text", "QoroChat", text, 100), Read::kFound);
  EXPECT_EQ(text, CStr("stored"));
  EXPECT_EQ(api_->ReadIntWithin("number", "QoroChat", number, 0), Read::kFound);
  EXPECT_EQ(number, 42);
  text = "untouched";
  number = -1;
  EXPECT_EQ(api_->ReadStringWithin("never.written", "QoroChat", text, 100), Read::kAbsent);
  EXPECT_EQ(api_->ReadStringWithin("number", "QoroChat", text, 100), Read::kAbsent) << "an integer is no string";
  EXPECT_EQ(api_->ReadIntWithin("text", "QoroChat", number, 100), Read::kAbsent) << "a string is no integer";
  EXPECT_EQ(api_->ReadStringWithin("text", "other", text, 100), Read::kAbsent);
  EXPECT_EQ(text, CStr("untouched"));
  EXPECT_EQ(number, -1);

  // A full disk: the closed file cannot be opened again (its shared-memory file cannot grow).
  Hmx::CloseAppPropData();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    test_support::FileSizeLimit full(0);
    if (!full.set()) _exit(2);
    CStr read("untouched");
    const Read whileFull = api_->ReadStringWithin("text", "QoroChat", read, 100);
    full.Lift();
    if (whileFull != Read::kFailed) _exit(10 + static_cast<int>(whileFull));
    if (read != CStr("untouched")) _exit(3);
    if (api_->ReadStringWithin("text", "QoroChat", read, 100) != Read::kFound || read != CStr("stored")) _exit(4);
    Hmx::CloseAppPropData();
    _exit(0);
  }
  EXPECT_EQ(ExitCodeOf(pid), 0) << "10 + the status read while the disk was full, else the step that failed";

  // A file that is no database.
  Hmx::CloseAppPropData();
  const std::string garbage(8192, '\x5a');
  {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << garbage;
  }
  std::remove((path_ + "-wal").c_str());
  std::remove((path_ + "-shm").c_str());
  EXPECT_EQ(api_->ReadStringWithin("text", "QoroChat", text, 100), Read::kFailed);
  EXPECT_EQ(api_->ReadIntWithin("number", "QoroChat", number, 100), Read::kFailed);
  EXPECT_EQ(text, CStr("untouched"));
}

// The first open of a file of the earlier table form rebuilds the table under the file's write
// lock. While another connection holds that lock, every bounded read, update and write gives up
// within its bound and says the store was busy (not failed), changing nothing; once the lock is
// gone the next use opens the file and rebuilds it, every row kept.
TEST_F(AppDataTest, TheFirstOpenOfAnEarlierFormFileWaitsOnlyItsBoundForAHeldLock) {
  using Read = Hmx::IQoroAppPropDataApi::ReadStatus;
  using Status = Hmx::IQoroAppPropDataApi::UpdateStatus;
  sqlite3* other = EarlierFormFile();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  int called = 0;
  const auto write = CountingWrite(called);
  for (int64_t wait : kBoundedWaits) {
    SCOPED_TRACE(wait);
    const auto start = std::chrono::steady_clock::now();
    CStr text("untouched");
    int32_t number = -1;
    EXPECT_EQ(api_->ReadStringWithin("text", "QoroChat", text, wait), Read::kBusy);
    EXPECT_EQ(api_->ReadIntWithin("number", "QoroChat", number, wait), Read::kBusy);
    EXPECT_EQ(api_->UpdateStringWithin("text", "QoroChat", write, wait), Status::kBusy);
    EXPECT_EQ(api_->WriteStringWithin("text", "after", "QoroChat", wait), Status::kBusy);
    EXPECT_EQ(api_->WriteIntWithin("number", 7, "QoroChat", wait), Status::kBusy);
    // Well under the connection's own timeout of 30 s, which each of them would wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(text, CStr("untouched"));
    EXPECT_EQ(number, -1);
  }
  EXPECT_EQ(called, 0);
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);

  CStr text;
  ASSERT_EQ(api_->ReadStringWithin("text", "QoroChat", text, 0), Read::kFound);
  EXPECT_EQ(text, CStr("stored before"));
  EXPECT_EQ(api_->WriteIntWithin("number", 7, "QoroChat", 0), Status::kCommitted);
  int32_t number = 0;
  ASSERT_EQ(api_->ReadIntWithin("number", "QoroChat", number, 0), Read::kFound);
  EXPECT_EQ(number, 7);
  const std::string table = QueryText(other, "SELECT sql FROM sqlite_master WHERE name = 'appdata'");
  ASSERT_NE(table.find("CREATE TABLE appdata"), std::string::npos) << table;
  EXPECT_EQ(table.find("WITHOUT ROWID"), std::string::npos) << "rebuilt once the lock was gone";
  EXPECT_EQ(QueryText(other, "SELECT count(*) FROM appdata"), "2");
  sqlite3_close(other);
}

// A thread whose call may wait long for another process's lock (the user-id read waits 30 s, here
// in the first open's rebuild of an earlier-form file) does not make a bounded call of another
// thread wait longer than its own bound: both wait in short steps and let each other in between.
// Once the lock goes, the long call gets it within its own bound and the rebuild keeps every row.
TEST_F(AppDataTest, ABoundedCallWaitsOnlyItsBoundWhileAnotherThreadWaitsLong) {
  using Read = Hmx::IQoroAppPropDataApi::ReadStatus;
  using Status = Hmx::IQoroAppPropDataApi::UpdateStatus;
  sqlite3* db = EarlierFormFile("INSERT INTO appdata VALUES ('hmx.host.user', 'user_id', 1, CAST('u-1' AS BLOB));");
  ASSERT_NE(db, nullptr);
  sqlite3_close(db);
  LockHolder holder;
  ASSERT_TRUE(holder.Start(path_));

  Hmx::IQoroAppPropDataApi* user = Hmx::GetQoroAppPropDataApi(Hmx::kAppPropDataUserId);
  ASSERT_NE(user, nullptr);
  CStr id;
  bool idFound = false;
  std::thread io([&] { idFound = user->ReadString(id, 0); });
  // Time for the thread to be inside its wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const auto start = std::chrono::steady_clock::now();
  CStr text("untouched");
  EXPECT_EQ(api_->ReadStringWithin("text", "QoroChat", text, 250), Read::kBusy);
  EXPECT_EQ(api_->WriteStringWithin("text", "after", "QoroChat", 250), Status::kBusy);
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // The thread's call waits 30 s: a bounded call queued behind it would wait as long.
  EXPECT_LT(tookMs, 5000);
  EXPECT_EQ(text, CStr("untouched"));

  EXPECT_TRUE(holder.Release());
  io.join();
  EXPECT_TRUE(idFound) << "the thread's call got the lock once it was let go";
  EXPECT_EQ(id, CStr("u-1"));
  ASSERT_EQ(api_->ReadStringWithin("text", "QoroChat", text, 0), Read::kFound);
  EXPECT_EQ(text, CStr("stored before"));

  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(QueryText(db, "SELECT sql FROM sqlite_master WHERE name = 'appdata'").find("WITHOUT ROWID"),
            std::string::npos);
  EXPECT_EQ(QueryText(db, "SELECT count(*) FROM appdata"), "3");
  EXPECT_EQ(QueryText(db, "SELECT value FROM appdata WHERE application = 'QoroChat' AND key = 'number'"), "42");
  sqlite3_close(db);
}

// The three related keys of a save (a version, a config, a count) written in one call.
std::vector<Hmx::IQoroAppPropDataApi::KeyValue> SaveOf(const std::string& version, const std::string& config,
                                                      int32_t count) {
  std::vector<Hmx::IQoroAppPropDataApi::KeyValue> values(3);
  values[0].key = "save.version";
  values[0].text = CStr(version);
  values[1].key = "save.config";
  values[1].text = CStr(config);
  values[2].key = "save.count";
  values[2].is_int = true;
  values[2].number = count;
  return values;
}

// The save the store holds, as "version|config|count" ("-" for a key that reads as absent; a long
// config by its length).
std::string StoredSave(Hmx::IQoroAppPropDataApi* api) {
  CStr version, config;
  int32_t count = 0;
  const bool hasVersion = api->ReadString("save.version", version, "QoroChat", 0, 0);
  const bool hasConfig = api->ReadString("save.config", config, "QoroChat", 0, 0);
  const bool hasCount = api->ReadInt("save.count", count, "QoroChat", 0, 0);
  const std::string configText = config.str().size() > 100 ? std::to_string(config.str().size()) + " bytes"
                                                            : config.str();
  return (hasVersion ? version.str() : "-") + "|" + (hasConfig ? configText : "-") + "|" +
         (hasCount ? std::to_string(count) : "-");
}

// Several keys written in one call are all stored or none: a disk that fills up after the first
// (small) value answers failed and leaves the earlier save whole, never a mix of the two; with
// room again the same call stores all of them. The disk is full in a forked child, as the limit
// holds for the whole process.
TEST_F(AppDataTest, KeysWrittenTogetherAreAllStoredOrNoneOnAFullDisk) {
  using Status = Hmx::IQoroAppPropDataApi::UpdateStatus;
  ASSERT_EQ(api_->WriteKeyValuesWithin(SaveOf("v1", "config 1", 1), "QoroChat", 1000), Status::kCommitted);
  ASSERT_EQ(StoredSave(api_), "v1|config 1|1");
  const auto next = SaveOf("v2", std::string(300 * 1024, 'c'), 2);

  Hmx::CloseAppPropData();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Opened before the limit: the small first value would fit in what is left, the long second
    // one cannot.
    CStr version;
    if (!api_->ReadString("save.version", version, "QoroChat", 0, 0)) _exit(2);
    auto size = [](const std::string& file) {
      struct stat st {};
      return ::stat(file.c_str(), &st) == 0 ? static_cast<rlim_t>(st.st_size) : rlim_t{0};
    };
    const rlim_t largest = std::max({size(path_), size(path_ + "-wal"), size(path_ + "-shm")});
    test_support::FileSizeLimit full(largest + 64 * 1024);
    if (!full.set()) _exit(3);
    const Status whileFull = api_->WriteKeyValuesWithin(next, "QoroChat", 1000);
    full.Lift();
    if (whileFull != Status::kFailed) _exit(10 + static_cast<int>(whileFull));
    if (StoredSave(api_) != "v1|config 1|1") _exit(4);
    Hmx::CloseAppPropData();
    _exit(0);
  }
  EXPECT_EQ(ExitCodeOf(pid), 0) << "10 + the status written with the disk full, else the step that failed";
  EXPECT_EQ(StoredSave(api_), "v1|config 1|1") << "the file as the child left it";

  EXPECT_EQ(api_->WriteKeyValuesWithin(next, "QoroChat", 1000), Status::kCommitted);
  EXPECT_EQ(StoredSave(api_), "v2|307200 bytes|2");
}

// While another process holds the file's write lock, the call gives up within its bound, says it
// was busy and stores none of the values; once the lock is gone it stores all of them.
TEST_F(AppDataTest, KeysWrittenTogetherWaitOnlyTheirBoundForAHeldLock) {
  using Status = Hmx::IQoroAppPropDataApi::UpdateStatus;
  ASSERT_EQ(api_->WriteKeyValuesWithin(SaveOf("v1", "config 1", 1), "QoroChat", 1000), Status::kCommitted);
  Hmx::CloseAppPropData();
  LockHolder holder;
  ASSERT_TRUE(holder.Start(path_));
  for (int64_t wait : kBoundedWaits) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(api_->WriteKeyValuesWithin(SaveOf("v2", "config 2", 2), "QoroChat", wait), Status::kBusy) << wait;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << wait;
  }
  EXPECT_TRUE(holder.Release());
  EXPECT_EQ(StoredSave(api_), "v1|config 1|1");
  EXPECT_EQ(api_->WriteKeyValuesWithin(SaveOf("v2", "config 2", 2), "QoroChat", 0), Status::kCommitted);
  EXPECT_EQ(StoredSave(api_), "v2|config 2|2");
}

// A value of the other kind replaces the key's old kind, as the single writes do; an empty list
// stores nothing and commits; the user-id store has no keys to write.
TEST_F(AppDataTest, KeysWrittenTogetherReplaceTheKindTheKeyHeld) {
  using Status = Hmx::IQoroAppPropDataApi::UpdateStatus;
  struct Case {
    const char* key;
    bool wasInt;
    bool writeInt;
  };
  const Case cases[] = {
      {"string.to.string", false, false},
      {"string.to.int", false, true},
      {"int.to.string", true, false},
      {"int.to.int", true, true},
  };
  std::vector<Hmx::IQoroAppPropDataApi::KeyValue> values;
  for (const Case& c : cases) {
    ASSERT_TRUE(c.wasInt ? api_->WriteInt(c.key, -1, "QoroChat", 0)
                         : api_->WriteString(c.key, "before", "QoroChat", 0));
    Hmx::IQoroAppPropDataApi::KeyValue v;
    v.key = c.key;
    v.is_int = c.writeInt;
    v.text = "after";
    v.number = 7;
    values.push_back(v);
  }
  ASSERT_EQ(api_->WriteKeyValuesWithin(values, "QoroChat", 1000), Status::kCommitted);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    CStr text("untouched");
    int32_t number = 0;
    EXPECT_EQ(api_->ReadString(c.key, text, "QoroChat", 0, 0), !c.writeInt);
    EXPECT_EQ(api_->ReadInt(c.key, number, "QoroChat", 0, 0), c.writeInt);
    EXPECT_EQ(c.writeInt ? std::to_string(number) : text.str(), c.writeInt ? "7" : "after");
  }

  EXPECT_EQ(api_->WriteKeyValuesWithin({}, "QoroChat", 0), Status::kCommitted);
  EXPECT_EQ(Hmx::GetQoroAppPropDataApi(Hmx::kAppPropDataUserId)->WriteKeyValuesWithin(values, "QoroChat", 1000),
            Status::kFailed);
}

TEST_F(AppDataTest, AGarbageFileFailsCleanlyAndIsNotDestroyed) {
  Hmx::CloseAppPropData();
  Hmx::CreateDirectoryPrivate(root_ + "/store/sub");
  const std::string garbage(8192, '\x5a');
  {
    std::ofstream out(path_, std::ios::binary);
    out << garbage;
  }
  CStr s("untouched");
  EXPECT_FALSE(api_->WriteString("k", "v", "QoroChat", 0));
  EXPECT_FALSE(api_->ReadString("k", s, "QoroChat", 0, 0));
  EXPECT_EQ(s, "untouched");
  std::ifstream in(path_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), garbage);
}

TEST_F(AppDataTest, UserIdOfDataTypeElevenAndOtherTypes) {
  Hmx::IQoroAppPropDataApi* user = Hmx::GetQoroAppPropDataApi(11);
  ASSERT_NE(user, nullptr);
  CStr id;
  EXPECT_FALSE(user->ReadString(id, 0));
  ASSERT_TRUE(Hmx::SetCurrentUserId("u-123"));
  EXPECT_TRUE(user->ReadString(id, 0));
  EXPECT_EQ(id, "u-123");
  Hmx::CloseAppPropData();
  EXPECT_TRUE(user->ReadString(id, 0));  // persisted
  EXPECT_EQ(id, "u-123");
  ASSERT_TRUE(Hmx::SetCurrentUserId(""));
  EXPECT_FALSE(user->ReadString(id, 0));
  // The application store has no single value; unknown types have no store.
  EXPECT_FALSE(api_->ReadString(id, 0));
  EXPECT_EQ(Hmx::GetQoroAppPropDataApi(3), nullptr);
  Hmx::SetAppPropDataAvailableForTesting(false);
  EXPECT_EQ(Hmx::GetQoroAppPropDataApi(0), nullptr);
  EXPECT_EQ(Hmx::GetQoroAppPropDataApi(11), nullptr);
  Hmx::SetAppPropDataAvailableForTesting(true);
}

TEST_F(AppDataTest, DefaultPathIsInTheHostDataDirectory) {
  Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, root_ + "/xdgdata/qoro");
  Hmx::SetAppPropDataPath("");
  EXPECT_EQ(Hmx::GetAppPropDataPath(), root_ + "/xdgdata/qoro/hmx_appdata.db");
  EXPECT_TRUE(api_->WriteString("k", "v", "QoroChat", 0));
  struct stat st;
  EXPECT_EQ(stat((root_ + "/xdgdata/qoro/hmx_appdata.db").c_str(), &st), 0);
  Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, "");
}

}  // namespace
