// The event database on real files: schema and version check, recovery from damaged and
// undecryptable files, paging, keyword search and the size-bounded clean-up.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "EventDataManager/ZEventDataBase.h"
#include "QMDB/Database.h"
#include "QMDB/MetaTable.h"
#include "QMDB/Statement.h"
#include "event_store_test_util.h"
#include "logging/logging.h"

namespace {

using eventstore_test::BulkInsert;
using eventstore_test::CountLogLines;
using eventstore_test::FileExists;
using eventstore_test::ReadFile;
using eventstore_test::TempDir;
using eventstore_test::WriteFile;
using Hmx::CStringT;
using ns_qoro_telemetry::EventDataBase;
using ns_qoro_telemetry::ZEventItem_s;

std::set<std::string> Names(const std::vector<ZEventItem_s>& items) {
  std::set<std::string> names;
  for (const auto& item : items) names.insert(item.name.str());
  return names;
}

class EventDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    path_ = dir_.File("eventdata.db");
    store_.SetDatabase(&db_);
    logging::ClearRecentLogLines();
  }
  void TearDown() override { QMDB::Database::SetKeyRejectionHookForTesting(nullptr); }

  bool Init() { return store_.Init(CStringT<char>(path_), CStringT<char>("user"), 0); }

  // Everything of the item table, newest first.
  std::vector<ZEventItem_s> AllItems() {
    std::vector<ZEventItem_s> out;
    store_.item_table().ItemsPage(1 << 30, 0, out);
    return out;
  }

  TempDir dir_;
  std::string path_;
  QMDB::Database db_;
  EventDataBase store_;
};

// A fresh file gets the tables, the index over the payloads, the meta table and the id index;
// it is private to its owner; reopening keeps what is stored.
TEST_F(EventDatabaseTest, FreshFileGetsSchemaAndReopenKeepsData) {
  path_ = dir_.File("nested/folder/eventdata.db");
  ASSERT_TRUE(Init());
  for (const char* table : {"eventitem", "eventtype", "eventpayload", "eventindex", "meta"})
    EXPECT_TRUE(db_.DoesTableExist(table)) << table;
  {
    QMDB::Statement index = db_.GetUniqueStatement(
        "SELECT sql FROM sqlite_master WHERE name = 'eventindex'");
    ASSERT_TRUE(index.Step());
    EXPECT_NE(index.ColumnString(0).find("fts5"), std::string::npos);
    EXPECT_NE(index.ColumnString(0).find("separators ''[] \n\r{}''''\"\"():,.''"), std::string::npos)
        << index.ColumnString(0);
    EXPECT_NE(index.ColumnString(0).find("prefix='1'"), std::string::npos) << index.ColumnString(0);
    QMDB::Statement idIndex =
        db_.GetUniqueStatement("SELECT 1 FROM sqlite_master WHERE type = 'index' AND tbl_name = 'eventpayload'");
    EXPECT_TRUE(idIndex.Step());
  }
  QMDB::MetaTable meta;
  ASSERT_TRUE(meta.Init(&db_, 1, 1));
  EXPECT_EQ(meta.GetVersionNumber(), 1);
  EXPECT_EQ(meta.GetCompatibleVersionNumber(), 1);

  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir_.File("nested/folder").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_TRUE(BulkInsert(store_, 3, {"join_meeting"}, {"meeting"}, 1000));
  store_.Close();
  // A file made before the payload id index existed gets it on its next open.
  {
    QMDB::Database other;
    ASSERT_TRUE(other.Open(path_));
    ASSERT_TRUE(other.Execute("DROP INDEX eventpayload_id"));
  }
  ASSERT_TRUE(Init());
  EXPECT_EQ(store_.item_table().Count(), 3);
  QMDB::Statement again =
      db_.GetUniqueStatement("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'eventpayload_id'");
  EXPECT_TRUE(again.Step());
  std::vector<ZEventItem_s> found;
  int64_t cursor = 0;
  ASSERT_TRUE(store_.ItemsViaTimeAndKeyword(10, cursor, 0, 0, "join", found));
  EXPECT_EQ(found.size(), 3u);
  EXPECT_EQ(store_.recovery_count(), 0);
}

// A file whose index was made without the one-character prefix index gets it on its next
// open, made again from the payloads; searches answer as before.
TEST_F(EventDatabaseTest, IndexWithoutPrefixesIsMadeAgain) {
  ASSERT_TRUE(Init());
  ASSERT_TRUE(BulkInsert(store_, 40, {"join_meeting", "chat_send"}, {"meeting", "chat"}, 1000));
  ASSERT_TRUE(store_.fts_table().DropTable());
  ASSERT_TRUE(store_.fts_table().CreateTable("eventpayload", "payload", "erowid", EventDataBase::kIndexTokenizer, 0));
  ASSERT_TRUE(store_.fts_table().RebuildIndex());
  ASSERT_EQ(store_.fts_table().Definition().find("prefix="), std::string::npos);
  store_.Close();

  ASSERT_TRUE(Init());
  EXPECT_NE(store_.fts_table().Definition().find("prefix='1'"), std::string::npos);
  EXPECT_TRUE(logging::RecentLogContains("index made again with prefixes 1"));
  EXPECT_TRUE(db_.Execute("INSERT INTO eventindex(eventindex, rank) VALUES('integrity-check', 1)"));
  const std::pair<const char*, size_t> searches[] = {{"c", 40}, {"cha", 20}, {"join", 20}};
  for (const auto& search : searches) {
    std::vector<ZEventItem_s> found;
    int64_t cursor = 0;
    ASSERT_TRUE(store_.ItemsViaTimeAndKeyword(100, cursor, 0, 0, search.first, found));
    EXPECT_EQ(found.size(), search.second) << search.first;
  }
  // Once made, it is kept.
  store_.Close();
  logging::ClearRecentLogLines();
  ASSERT_TRUE(Init());
  EXPECT_FALSE(logging::RecentLogContains("index made again"));
}

// A file whose compatible version is 2 is refused, left closed and left as it was.
TEST_F(EventDatabaseTest, NewerFileIsRefusedAndUntouched) {
  {
    QMDB::Database other;
    ASSERT_TRUE(other.Open(path_));
    QMDB::MetaTable meta;
    ASSERT_TRUE(meta.Init(&other, 2, 2));
    ASSERT_TRUE(other.Execute("CREATE TABLE keep (v TEXT); INSERT INTO keep VALUES ('data')"));
  }
  const std::string before = ReadFile(path_);
  ASSERT_FALSE(before.empty());

  EXPECT_FALSE(Init());
  EXPECT_FALSE(store_.IsOpen());
  EXPECT_TRUE(logging::RecentLogContains("database is too new, current version: 1 compatible version:2"));
  EXPECT_EQ(ReadFile(path_), before);
  EXPECT_FALSE(FileExists(path_ + ".malformed"));
  EXPECT_EQ(store_.recovery_count(), 0);

  QMDB::Database check;
  ASSERT_TRUE(check.Open(path_));
  EXPECT_FALSE(check.DoesTableExist("eventitem"));
  EXPECT_TRUE(check.DoesTableExist("keep"));
}

// A file that is not a database is set aside as ".malformed" during the open; the open reports
// the fresh file, which works.
TEST_F(EventDatabaseTest, GarbageFileIsSetAsideAndFreshFileWorks) {
  std::string garbage;
  while (garbage.size() < 64 * 1024) garbage += "this is not a database file; ";
  WriteFile(path_, garbage);

  ASSERT_TRUE(Init());
  EXPECT_TRUE(store_.IsOpen());
  EXPECT_EQ(store_.recovery_count(), 1);
  EXPECT_EQ(ReadFile(path_ + ".malformed"), garbage);
  EXPECT_TRUE(logging::RecentLogContains("EventDataBase error_callback, db corrupt err:26"));

  ASSERT_TRUE(BulkInsert(store_, 2, {"chat_send"}, {"chat"}, 5));
  EXPECT_EQ(AllItems().size(), 2u);
}

// A file cut short fails on the first read of a missing page (while it is opened or queried);
// once that call is over, the file is set aside and a fresh one takes its place.
TEST_F(EventDatabaseTest, TruncatedFileIsSetAsideAndStoreKeepsWorking) {
  ASSERT_TRUE(Init());
  ASSERT_TRUE(BulkInsert(store_, 3000, {"join_meeting"}, {"meeting"}, 1, 600));
  store_.Close();
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  ASSERT_EQ(truncate(path_.c_str(), st.st_size / 2), 0);

  Init();
  std::vector<ZEventItem_s> page;
  store_.item_table().ItemsPage(20, 0, page);
  std::vector<ZEventItem_s> found;
  int64_t cursor = 0;
  store_.ItemsViaTimeAndKeyword(20, cursor, 0, 0, "join", found);
  store_.RecoverIfNeeded();
  EXPECT_TRUE(logging::RecentLogContains("EventDataBase error_callback, db corrupt err:11"));
  EXPECT_TRUE(FileExists(path_ + ".malformed"));
  EXPECT_EQ(store_.recovery_count(), 1);
  ASSERT_TRUE(store_.IsOpen());
  EXPECT_EQ(store_.item_table().Count(), 0);
  ASSERT_TRUE(BulkInsert(store_, 1, {"chat_send"}, {"chat"}, 7));
  EXPECT_EQ(AllItems().size(), 1u);
}

// A file the library cannot unlock is set aside as ".decfail"; the next open gets a fresh file.
TEST_F(EventDatabaseTest, RejectedKeySetsFileAsideAsDecfail) {
  ASSERT_TRUE(Init());
  ASSERT_TRUE(BulkInsert(store_, 2, {"join_meeting"}, {"meeting"}, 1));
  store_.Close();
  int asked = 0;
  QMDB::Database::SetKeyRejectionHookForTesting([&asked](const std::string&, const std::string&) {
    return ++asked == 1;
  });
  ASSERT_TRUE(Init());
  EXPECT_TRUE(logging::RecentLogContains("EventDataBase error_callback, db keylost db path:" + path_));
  EXPECT_TRUE(logging::RecentLogContains("EventDataBase::Init db open failed, but new db created " + path_));
  EXPECT_FALSE(logging::RecentLogContains("EventDataBase::Init db open failed : "))
      << "a failed open that a fresh file replaced is reported once, as replaced";
  EXPECT_TRUE(FileExists(path_ + ".decfail"));
  EXPECT_EQ(store_.recovery_count(), 1);
  EXPECT_TRUE(store_.reopened());
  EXPECT_EQ(store_.item_table().Count(), 0);
}

// Three errors in a row set the file aside three times; the fourth is only logged. Afterwards
// the store can still be initialised again.
TEST_F(EventDatabaseTest, RecoveryStopsAfterThreeAndStoreCanBeInitialisedLater) {
  WriteFile(path_, "not a database at all, but long enough to be read as a header .........");
  QMDB::Database::SetKeyRejectionHookForTesting([](const std::string&, const std::string&) { return true; });
  EXPECT_FALSE(Init());
  EXPECT_FALSE(store_.IsOpen());
  EXPECT_EQ(store_.recovery_count(), 3);
  EXPECT_EQ(CountLogLines("db keylost"), 4);
  EXPECT_GE(CountLogLines("EventDataBase::Init db open failed : " + path_), 1);
  EXPECT_EQ(CountLogLines("but new db created"), 0);
  EXPECT_TRUE(FileExists(path_ + ".decfail"));

  QMDB::Database::SetKeyRejectionHookForTesting(nullptr);
  ASSERT_TRUE(Init());
  EXPECT_TRUE(store_.IsOpen());

  // Recoveries are used up: a damaged file is now only logged, not set aside.
  store_.Close();
  WriteFile(path_, std::string(8192, 'g'));
  EXPECT_FALSE(Init());
  EXPECT_EQ(store_.recovery_count(), 3);
  EXPECT_FALSE(FileExists(path_ + ".malformed"));
}

// A valid database file that is not the store's is set aside like a damaged one and a fresh
// file takes its place; a newer file that declares itself compatible is read as it is.
TEST_F(EventDatabaseTest, FileOfAnotherSchemaIsSetAside) {
  struct Case {
    const char* what;
    int version, compatible;  // 0: no version table
    const char* sql;
    bool setAside;
  } cases[] = {
      {"another program's tables", 0, 0, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('x')", true},
      {"no valid version", -1, 1, "CREATE TABLE notes (body TEXT)", true},
      {"items of other columns", 1, 1, "CREATE TABLE eventitem (x INTEGER); CREATE TABLE eventtype (type TEXT)", true},
      {"items without types", 1, 1,
       "CREATE TABLE eventitem (id TEXT NOT NULL, name TEXT,type TEXT, time INTEGER64, erowid INTEGER PRIMARY KEY "
       "AUTOINCREMENT)",
       true},
      {"payloads of other columns", 1, 1, "CREATE TABLE eventpayload (blob BLOB)", true},
      {"a newer compatible store", 2, 1, "CREATE TABLE keep (v TEXT)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* suffix : {"", ".malformed", "-wal", "-shm"}) unlink((path_ + suffix).c_str());
    {
      QMDB::Database other;
      ASSERT_TRUE(other.Open(path_));
      if (c.version != 0) {
        QMDB::MetaTable meta;
        ASSERT_TRUE(meta.Init(&other, c.version, c.compatible));
        if (c.version < 0) {
          ASSERT_TRUE(meta.DeleteKey("version"));
        }
      }
      ASSERT_TRUE(other.Execute(c.sql)) << other.GetErrorMessage();
    }
    const std::string before = ReadFile(path_);

    // A store of its own per case: recoveries are limited per store.
    QMDB::Database db;
    EventDataBase store;
    store.SetDatabase(&db);
    ASSERT_TRUE(store.Init(CStringT<char>(path_), CStringT<char>("user"), 0));
    EXPECT_EQ(FileExists(path_ + ".malformed"), c.setAside);
    EXPECT_EQ(store.recovery_count(), c.setAside ? 1 : 0);
    if (c.setAside) {
      EXPECT_EQ(ReadFile(path_ + ".malformed"), before) << "set aside untouched";
      EXPECT_TRUE(logging::RecentLogContains("EventDataBase::Open not a store file"));
    } else {
      EXPECT_TRUE(db.DoesTableExist("keep"));
    }
    // Collection goes on.
    ASSERT_TRUE(BulkInsert(store, 2, {"chat_send"}, {"chat"}, 5));
    std::vector<ZEventItem_s> items;
    ASSERT_TRUE(store.item_table().ItemsPage(10, 0, items));
    EXPECT_EQ(items.size(), 2u);
  }
}

// A file in rollback-journal mode is recognised before anything is written to it (the open
// switches the journal to write-ahead logging, which rewrites the header): another program's
// database is set aside byte for byte and a fresh store takes its place, a store too new for
// this build is refused and left as it was; a store of an earlier build that never switched its
// journal, and an empty file, are the store's.
TEST_F(EventDatabaseTest, RollbackJournalFilesAreRecognisedBeforeAnyWrite) {
  enum class Outcome { kSetAside, kRefused, kStoreFile };
  struct Case {
    const char* what;
    Outcome outcome;
    size_t items;  // the store's items once open
  } cases[] = {
      {"another program's database", Outcome::kSetAside, 0},
      {"a store too new for this build", Outcome::kRefused, 0},
      {"a store of an earlier build", Outcome::kStoreFile, 2},
      {"an empty file", Outcome::kStoreFile, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* suffix : {"", ".malformed", "-wal", "-shm", "-journal"}) unlink((path_ + suffix).c_str());
    const std::string what = c.what;
    if (what == "an empty file") {
      WriteFile(path_, "");
    } else {
      QMDB::Database other;
      ASSERT_TRUE(other.Open(path_));
      if (what == "another program's database") {
        ASSERT_TRUE(other.Execute("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('kept by its program')"));
      } else if (what == "a store too new for this build") {
        QMDB::MetaTable meta;
        ASSERT_TRUE(meta.Init(&other, 2, 2));
        ASSERT_TRUE(other.Execute("CREATE TABLE keep (v TEXT); INSERT INTO keep VALUES ('data')"));
      } else {
        EventDataBase earlier;
        earlier.SetDatabase(&other);
        ASSERT_TRUE(earlier.Init(CStringT<char>(path_), CStringT<char>("user"), 0));
        ASSERT_TRUE(BulkInsert(earlier, 2, {"join_meeting"}, {"meeting"}, 1));
      }
      ASSERT_TRUE(other.Execute("PRAGMA journal_mode=DELETE"));
    }
    const std::string before = ReadFile(path_);
    if (!before.empty()) {
      ASSERT_GE(before.size(), 100u);
      ASSERT_EQ(before.substr(18, 2), std::string("\x01\x01", 2)) << "the file is in rollback-journal mode";
    }

    QMDB::Database db;
    EventDataBase store;
    store.SetDatabase(&db);
    const bool opened = store.Init(CStringT<char>(path_), CStringT<char>("user"), 0);
    EXPECT_EQ(opened, c.outcome != Outcome::kRefused);
    EXPECT_EQ(FileExists(path_ + ".malformed"), c.outcome == Outcome::kSetAside);
    switch (c.outcome) {
      case Outcome::kSetAside:
        EXPECT_TRUE(ReadFile(path_ + ".malformed") == before) << "set aside byte for byte";
        EXPECT_EQ(store.recovery_count(), 1);
        break;
      case Outcome::kRefused:
        EXPECT_FALSE(store.IsOpen());
        EXPECT_TRUE(ReadFile(path_) == before) << "left byte for byte";
        EXPECT_TRUE(logging::RecentLogContains("database is too new, current version: 1 compatible version:2"));
        break;
      case Outcome::kStoreFile:
        EXPECT_EQ(store.recovery_count(), 0);
        break;
    }
    if (c.outcome == Outcome::kRefused) continue;
    // The store's file, in write-ahead mode, collecting.
    std::vector<ZEventItem_s> items;
    ASSERT_TRUE(store.item_table().ItemsPage(10, 0, items));
    EXPECT_EQ(items.size(), c.items);
    ASSERT_TRUE(BulkInsert(store, 1, {"chat_send"}, {"chat"}, 5));
    store.Close();
    EXPECT_EQ(ReadFile(path_).substr(18, 2), std::string("\x02\x02", 2));
    ASSERT_TRUE(store.Open(CStringT<char>("user")));
    items.clear();
    ASSERT_TRUE(store.item_table().ItemsPage(10, 0, items));
    EXPECT_EQ(items.size(), c.items + 1);
  }
}

class EventDatabaseDataTest : public EventDatabaseTest {
 protected:
  void SetUp() override {
    EventDatabaseTest::SetUp();
    ASSERT_TRUE(Init());
  }
};

// Pages come newest first, each below the last one, without overlap, optionally of one type.
TEST_F(EventDatabaseDataTest, PagesNewestFirstWithoutOverlap) {
  ASSERT_TRUE(BulkInsert(store_, 50, {"join_meeting", "chat_send"}, {"meeting", "chat"}, 1000));
  std::vector<int64_t> seen;
  int64_t cursor = 0;
  for (int round = 0; round < 4; ++round) {
    std::vector<ZEventItem_s> page;
    ASSERT_TRUE(store_.item_table().ItemsPage(20, cursor, page));
    if (page.empty()) break;
    for (size_t i = 1; i < page.size(); ++i) EXPECT_GT(page[i - 1].erowid, page[i].erowid);
    if (!seen.empty()) {
      EXPECT_LT(page.front().erowid, seen.back());
    }
    for (const auto& item : page) seen.push_back(item.erowid);
    cursor = page.back().erowid;
  }
  ASSERT_EQ(seen.size(), 50u);
  EXPECT_EQ(seen.front(), 50);
  EXPECT_EQ(seen.back(), 1);

  std::vector<ZEventItem_s> chats;
  ASSERT_TRUE(store_.item_table().ItemsPageOfType(10, "chat", 0, chats));
  ASSERT_EQ(chats.size(), 10u);
  for (const auto& item : chats) {
    EXPECT_EQ(item.type, "chat");
    EXPECT_EQ(item.name, "chat_send");
  }
  EXPECT_EQ(chats.front().erowid, 50);
  EXPECT_EQ(chats.front().time, 1049);
  EXPECT_EQ(chats.front().id, "id-1000-49");

  // A closed database is the only failure.
  store_.Close();
  std::vector<ZEventItem_s> none;
  EXPECT_FALSE(store_.item_table().ItemsPage(20, 0, none));
}

// The time window keeps [start, end); sides below 1 are open; pages continue from the cursor.
TEST_F(EventDatabaseDataTest, TimeWindowPagesContinueFromCursor) {
  ASSERT_TRUE(BulkInsert(store_, 100, {"join_meeting"}, {"meeting", "chat"}, 1000));
  struct Case {
    int64_t start, end;
    size_t expected;
    int64_t newest;
  } cases[] = {{0, 0, 100, 1099}, {1020, 1040, 20, 1039}, {1090, 0, 10, 1099}, {0, 1005, 5, 1004}, {-5, -1, 100, 1099}};
  for (const Case& c : cases) {
    std::vector<ZEventItem_s> all;
    int64_t cursor = 0;
    for (int round = 0; round < 50; ++round) {
      std::vector<ZEventItem_s> page;
      ASSERT_TRUE(store_.ItemsViaTimeAndKeyword(7, cursor, c.start, c.end, "", page));
      if (page.empty()) break;
      EXPECT_LE(page.size(), 7u);
      all.insert(all.end(), page.begin(), page.end());
    }
    ASSERT_EQ(all.size(), c.expected) << c.start << ".." << c.end;
    EXPECT_EQ(all.front().time, c.newest);
    for (size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i - 1].time, all[i].time + 1);
  }
  std::vector<ZEventItem_s> typed;
  int64_t cursor = 0;
  ASSERT_TRUE(store_.ItemsViaEventTypeAndTimeAndKeyword(100, "chat", cursor, 1000, 1010, "", typed));
  ASSERT_EQ(typed.size(), 5u);
  for (const auto& item : typed) EXPECT_EQ(item.type, "chat");
}

// The keyword matches token prefixes case-insensitively; several words all have to match.
TEST_F(EventDatabaseDataTest, KeywordMatchesPrefixesAndFoldsCase) {
  ASSERT_TRUE(BulkInsert(store_, 30, {"join_meeting", "chat_send", "leave_meeting"}, {"meeting", "chat", "meeting"},
                         1000));
  struct Case {
    const char* keyword;
    std::set<std::string> names;
    size_t count;
  } cases[] = {
      {"meet", {"join_meeting", "leave_meeting"}, 20},
      {"MEET", {"join_meeting", "leave_meeting"}, 20},
      {"Meeting", {"join_meeting", "leave_meeting"}, 20},
      {"join meet", {"join_meeting"}, 10},
      {"  join   meet  ", {"join_meeting"}, 10},
      {"chat", {"chat_send"}, 10},
      {"send chat", {"chat_send"}, 10},
      {"nomatch", {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<ZEventItem_s> found;
    int64_t cursor = 0;
    ASSERT_TRUE(store_.ItemsViaTimeAndKeyword(100, cursor, 0, 0, c.keyword, found)) << c.keyword;
    EXPECT_EQ(found.size(), c.count) << c.keyword;
    EXPECT_EQ(Names(found), c.names) << c.keyword;
  }
  std::vector<ZEventItem_s> typed;
  int64_t cursor = 0;
  ASSERT_TRUE(store_.ItemsViaEventTypeAndTimeAndKeyword(100, "chat", cursor, 1000, 1015, "chat", typed));
  EXPECT_EQ(typed.size(), 5u);
}

// The keyword is data: query syntax in it neither fails nor turns into operators, and an error
// of the index query is never taken for a damaged file.
TEST_F(EventDatabaseDataTest, HostileKeywordsAreData) {
  ASSERT_TRUE(BulkInsert(store_, 12, {"join_meeting", "chat_send"}, {"meeting", "chat"}, 1000));
  const std::set<std::string> meetings = {"join_meeting"};
  struct Case {
    const char* keyword;
    bool matchesMeetings;
  } cases[] = {
      {"meet\"", true},   {"\"meet", true},   {"(meet)", true}, {"meet:", true},     {"-meet", true},
      {"{meet}", true},   {"'meet'", true},   {"\"", false},    {"(", false},        {")", false},
      {":", false},       {"-", false},       {"*", false},     {"AND", false},      {"OR", false},
      {"NEAR", false},    {"NOT meet", false}, {"meet OR chat", false}, {"NEAR(meet chat)", false},
      {"payload:meet", false}, {"^meet", true}, {"meet*", true}, {"\"\"\"", false}, {"meet AND", false},
  };
  for (const Case& c : cases) {
    std::vector<ZEventItem_s> found;
    int64_t cursor = 0;
    EXPECT_TRUE(store_.ItemsViaTimeAndKeyword(20, cursor, 0, 0, c.keyword, found)) << c.keyword;
    if (c.matchesMeetings) {
      EXPECT_EQ(Names(found), meetings) << c.keyword;
      EXPECT_EQ(found.size(), 6u) << c.keyword;
    } else {
      EXPECT_TRUE(found.empty()) << c.keyword;
    }
  }
  EXPECT_FALSE(logging::RecentLogContains("error_callback"));
  EXPECT_EQ(store_.RecoverIfNeeded(), false);
  EXPECT_EQ(store_.recovery_count(), 0);
  EXPECT_TRUE(store_.IsOpen());

  using Kind = EventDataBase::KeywordKind;
  struct PatternCase {
    std::string keyword;
    Kind kind;
    std::string pattern;
  } patterns[] = {
      {"join meet", Kind::kMatch, "\"join\" \"meet\"*"},
      {"a\"b", Kind::kMatch, "\"a\"\"b\"*"},
      {"join meet - (", Kind::kMatch, "\"join\" \"meet\"*"},
      {std::string("join\0meet", 9), Kind::kMatch, "\"join\" \"meet\"*"},
      {" \t ", Kind::kNone, ""},
      {std::string("\0", 1), Kind::kNone, ""},
      {"- ( :", Kind::kNothing, ""},
  };
  for (const PatternCase& c : patterns) {
    std::string pattern = "stale";
    EXPECT_EQ(EventDataBase::BuildKeywordPattern(c.keyword, pattern), c.kind) << c.keyword;
    EXPECT_EQ(pattern, c.pattern) << c.keyword;
  }
}

// A last word of punctuation, a NUL and the keyword's bounds: the answer is that of the words
// alone, and a keyword over a bound finds nothing (quickly, without an index query).
TEST_F(EventDatabaseDataTest, KeywordPunctuationNulAndBounds) {
  ASSERT_TRUE(BulkInsert(store_, 30, {"join_meeting", "chat_send", "leave_meeting"}, {"meeting", "chat", "meeting"},
                         1000));
  const std::set<std::string> meetings = {"join_meeting", "leave_meeting"};
  const std::set<std::string> joins = {"join_meeting"};
  std::string longest = "meet";
  longest.resize(EventDataBase::kMaxKeywordBytes, ' ');
  std::string manyWords;
  for (size_t i = 0; i < EventDataBase::kMaxKeywordWords; ++i) manyWords += i ? " meeting" : "meeting";
  struct Case {
    std::string keyword;
    std::set<std::string> names;
    size_t count;
  } cases[] = {
      {"meet -", meetings, 20},
      {"meet (", meetings, 20},
      {"meet :", meetings, 20},
      {"meet .", meetings, 20},
      {"meet \"", meetings, 20},
      {"meet \xe2\x80\x94", meetings, 20},  // an em dash
      {"join - meet", joins, 10},
      {"join ( meet ]", joins, 10},
      {std::string("meet\0", 5), meetings, 20},
      {std::string("join\0meet", 9), joins, 10},
      {std::string("\0join", 5), joins, 10},
      {std::string("\0", 1), {"join_meeting", "chat_send", "leave_meeting"}, 30},  // no word: no filter
      {"- ( :", {}, 0},
      {longest, meetings, 20},
      {longest + " ", {}, 0},
      {manyWords, meetings, 20},
      {manyWords + " meeting", {}, 0},
      {std::string(300 * 1024, 'm'), {}, 0},
  };
  for (const Case& c : cases) {
    const std::string shown = c.keyword.size() > 40 ? c.keyword.substr(0, 40) + "..." : c.keyword;
    std::vector<ZEventItem_s> found;
    int64_t cursor = 0;
    ASSERT_TRUE(store_.ItemsViaTimeAndKeyword(100, cursor, 0, 0, c.keyword, found)) << shown;
    EXPECT_EQ(found.size(), c.count) << shown;
    EXPECT_EQ(Names(found), c.names) << shown;
    std::vector<ZEventItem_s> typed;
    cursor = 0;
    ASSERT_TRUE(store_.ItemsViaEventTypeAndTimeAndKeyword(100, "meeting", cursor, 0, 0, c.keyword, typed)) << shown;
    for (const auto& item : typed) EXPECT_EQ(item.type, "meeting") << shown;
  }
  EXPECT_FALSE(logging::RecentLogContains("error_callback"));
}

// More hits than a page: each call gives the next newest hits below the cursor.
TEST_F(EventDatabaseDataTest, KeywordPagesWithMoreHitsThanAPage) {
  ASSERT_TRUE(BulkInsert(store_, 100, {"join_meeting", "chat_send"}, {"meeting", "chat"}, 1000));
  std::vector<int64_t> seen;
  int64_t cursor = 0;
  std::vector<size_t> sizes;
  for (int round = 0; round < 5; ++round) {
    std::vector<ZEventItem_s> page;
    ASSERT_TRUE(store_.ItemsViaTimeAndKeyword(20, cursor, 0, 0, "meet", page));
    sizes.push_back(page.size());
    for (const auto& item : page) {
      EXPECT_EQ(item.name, "join_meeting");
      if (!seen.empty()) {
        EXPECT_LT(item.erowid, seen.back());
      }
      seen.push_back(item.erowid);
    }
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{20, 20, 10, 0, 0}));
  EXPECT_EQ(seen.front(), 99);
  EXPECT_EQ(seen.back(), 1);
}

// The clean-up decision: strictly above 100 MiB and at least 20,480 items.
TEST(EventDatabaseCleanupRule, SizeAndCountBounds) {
  struct Case {
    int64_t size, count;
    bool clean;
  } cases[] = {
      {104857600, 20480, false}, {104857601, 20480, true}, {104857601, 20479, false},
      {0, 0, false},             {int64_t(1) << 40, int64_t(1) << 40, true}, {104857600, 1000000, false},
  };
  for (const Case& c : cases) EXPECT_EQ(EventDataBase::NeedsHalfCleanup(c.size, c.count), c.clean) << c.size << "/" << c.count;
}

// Above both bounds the older half goes (row ids beyond 32 bits included) and the index
// follows; with one item fewer nothing is removed.
TEST_F(EventDatabaseDataTest, HalfCleanupRemovesOlderHalf) {
  const int64_t firstRowId = 5000000000LL;
  ASSERT_TRUE(db_.Execute(
      "INSERT INTO eventitem (id, name, type, time, erowid) VALUES ('seed', 'seed', 'client', 1, 4999999999);"
      "DELETE FROM eventitem;"));
  std::vector<ZEventItem_s> stored;
  ASSERT_TRUE(BulkInsert(store_, 20479, {"join_meeting", "chat_send"}, {"meeting", "chat"}, 1000, 0, &stored));
  ASSERT_EQ(stored.front().erowid, firstRowId);
  ASSERT_TRUE(db_.Execute("CREATE TABLE pad (b BLOB); INSERT INTO pad VALUES (zeroblob(106000000));"
                          "PRAGMA wal_checkpoint(TRUNCATE);")) << db_.GetErrorMessage();
  ASSERT_GT(db_.FileSize(), EventDataBase::kCleanupFileSize);

  EXPECT_FALSE(store_.HalfCleanup());
  EXPECT_EQ(store_.item_table().Count(), 20479);

  ASSERT_TRUE(BulkInsert(store_, 1, {"join_meeting"}, {"meeting"}, 50000, 0, &stored));
  ASSERT_TRUE(store_.HalfCleanup());
  EXPECT_TRUE(logging::RecentLogContains("HalfCleanuplenFile="));
  EXPECT_EQ(store_.item_table().Count(), 10240);
  const int64_t median = firstRowId + 10240;
  EXPECT_EQ(store_.item_table().RowIdAtOffset(0), median);
  QMDB::Statement payloads = db_.GetUniqueStatement("SELECT COUNT(*), MIN(erowid) FROM eventpayload");
  ASSERT_TRUE(payloads.Step());
  EXPECT_EQ(payloads.ColumnInt64(0), 10240);
  EXPECT_EQ(payloads.ColumnInt64(1), median);

  // The rebuilt index finds only what is left, and paging works on 64-bit row ids.
  std::vector<ZEventItem_s> all;
  int64_t cursor = 0;
  ASSERT_TRUE(store_.ItemsViaTimeAndKeyword(1 << 20, cursor, 0, 0, "chat", all));
  EXPECT_EQ(all.size(), 5119u);
  EXPECT_GE(all.back().erowid, median);
  std::vector<ZEventItem_s> page;
  ASSERT_TRUE(store_.item_table().ItemsPage(5, stored.back().erowid, page));
  ASSERT_EQ(page.size(), 5u);
  EXPECT_EQ(page.front().erowid, stored.back().erowid - 1);

  // Not again while the count is below the bound, even though the file stays large.
  EXPECT_FALSE(store_.HalfCleanup());
}

// ---- the clean-up killed part way ----

struct StoreCounts {
  int64_t items = -1, payloads = -1, orphanPayloads = -1;
};

// Opens the file as the next start would, and checks it: SQLite's integrity check and the
// index's own, which with rank 1 compares the index with its content table.
StoreCounts CheckFile(const std::string& path) {
  StoreCounts counts;
  QMDB::Database db;
  EXPECT_TRUE(db.Open(path));
  QMDB::Statement integrity = db.GetUniqueStatement("PRAGMA integrity_check");
  EXPECT_TRUE(integrity.Step());
  EXPECT_EQ(integrity.ColumnString(0), "ok");
  EXPECT_TRUE(db.Execute("INSERT INTO eventindex(eventindex, rank) VALUES('integrity-check', 1)"))
      << db.GetErrorMessage();
  QMDB::Statement count = db.GetUniqueStatement(
      "SELECT (SELECT COUNT(*) FROM eventitem), (SELECT COUNT(*) FROM eventpayload), "
      "(SELECT COUNT(*) FROM eventpayload WHERE erowid NOT IN (SELECT erowid FROM eventitem))");
  if (count.Step()) {
    counts.items = count.ColumnInt64(0);
    counts.payloads = count.ColumnInt64(1);
    counts.orphanPayloads = count.ColumnInt64(2);
  }
  return counts;
}

// Run in the child of the killed clean-up: once the clean-up has begun, the commit hook of its
// connection (installed on every connection as an automatic extension) tells the parent through
// g_commitFd when the clean-up's g_holdAtCommit-th commit is about to be made, every change before
// it made and none of it committed, and waits there to be killed.
int g_commitFd = -1;
int g_holdAtCommit = 0;
int g_commits = -1;  // counted once the clean-up has begun

int HoldAtCommit(void*) {
  if (g_commits < 0 || ++g_commits < g_holdAtCommit) return 0;
  if (write(g_commitFd, "c", 1) != 1) return 0;
  for (;;) pause();
}

int InstallHoldAtCommit(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_commit_hook(db, HoldAtCommit, nullptr);
  return SQLITE_OK;
}

// The clean-up is one transaction: a process killed at any moment of it leaves the file as
// before or as after, consistent either way. Killed at its commit, the file is as before; a
// second commit, if the clean-up made one, would be a moment like any other.
TEST(EventDatabaseKilledCleanup, LeavesTheFileAsBeforeOrAsAfter) {
  if (const char* child = eventstore_test::ChildArgument()) {
    // The child: "<signal fd> <commit to hold at, 0 for none> <path>". Tells the parent when the
    // clean-up starts and ends (or reaches that commit).
    std::istringstream arg(child);
    int fd = -1;
    std::string path;
    ASSERT_TRUE(arg >> fd >> g_holdAtCommit >> path);
    if (g_holdAtCommit > 0) {
      g_commitFd = fd;
      sqlite3_auto_extension(reinterpret_cast<void (*)()>(InstallHoldAtCommit));
    }
    QMDB::Database db;
    EventDataBase store;
    store.SetDatabase(&db);
    ASSERT_TRUE(store.Init(CStringT<char>(path), CStringT<char>("user"), 0));
    ASSERT_EQ(write(fd, "s", 1), 1);
    g_commits = 0;
    ASSERT_TRUE(store.HalfCleanup());
    ASSERT_EQ(write(fd, "d", 1), 1);
    return;
  }
  TempDir dir;
  const std::string fixture = dir.File("fixture.db");
  {
    QMDB::Database db;
    EventDataBase store;
    store.SetDatabase(&db);
    ASSERT_TRUE(store.Init(CStringT<char>(fixture), CStringT<char>("user"), 0));
    ASSERT_TRUE(BulkInsert(store, static_cast<int>(EventDataBase::kCleanupItemCount),
                           {"join_meeting", "chat_send"}, {"meeting", "chat"}, 1000, 1000));
    ASSERT_TRUE(db.Execute("CREATE TABLE pad (b BLOB); INSERT INTO pad VALUES (zeroblob(90000000));"
                           "PRAGMA wal_checkpoint(TRUNCATE);"));
    ASSERT_GT(db.FileSize(), EventDataBase::kCleanupFileSize);
  }
  const int64_t before = EventDataBase::kCleanupItemCount;
  const int64_t after = before - before / 2;
  struct Kill {
    const char* name;
    int atCommit;  // the clean-up's commit it is killed at, 0 for none
    int afterMs;   // milliseconds after the clean-up began (on a busy machine maybe after its
                   // commit), -1 for none
  } kills[] = {
      {"at its commit", 1, -1},        {"at a second commit", 2, -1}, {"at once", 0, 0},
      {"after 15 ms", 0, 15},          {"after 60 ms", 0, 60},        {"after 150 ms", 0, 150},
      {"after 400 ms", 0, 400},        {"never: let finish", 0, -1},
  };
  for (const Kill& k : kills) {
    SCOPED_TRACE(std::string("killed ") + k.name);
    const std::string path = dir.File("eventdata.db");
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());
    WriteFile(path, ReadFile(fixture));
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = eventstore_test::SpawnSelf(
        std::to_string(fds[1]) + " " + std::to_string(k.atCommit) + " " + path, fds[1]);
    close(fds[1]);
    ASSERT_GT(pid, 0);
    char started = 0;
    const bool signalled = read(fds[0], &started, 1) == 1;
    bool heldAtCommit = false;
    if (signalled && k.atCommit > 0) {
      // 'c' at that commit; 'd' when the clean-up ended with fewer commits.
      char next = 0;
      heldAtCommit = read(fds[0], &next, 1) == 1 && next == 'c';
      if (heldAtCommit) kill(pid, SIGKILL);
    } else if (signalled && k.afterMs >= 0) {
      if (k.afterMs > 0) usleep(k.afterMs * 1000);
      kill(pid, SIGKILL);
    }
    const int status = eventstore_test::WaitForChild(pid);
    close(fds[0]);
    ASSERT_TRUE(signalled) << "the child did not get to the clean-up";

    const StoreCounts counts = CheckFile(path);
    EXPECT_TRUE(counts.items == before || counts.items == after) << counts.items;
    EXPECT_EQ(counts.payloads, counts.items);
    EXPECT_EQ(counts.orphanPayloads, 0);
    if (k.atCommit == 1) {
      ASSERT_TRUE(heldAtCommit) << "the child did not get to the commit";
      EXPECT_EQ(counts.items, before) << "nothing of a transaction killed before its commit is in the file";
    }
    if (k.atCommit == 0 && k.afterMs < 0) {
      ASSERT_EQ(status, 0);
      EXPECT_EQ(counts.items, after) << "the clean-up that was let finish removed the older half";
    }
  }
}

}  // namespace
