// QMDB::Database, Statement, Transaction, MetaTable and FtsVTable against real
// SQLite files in a private temporary folder.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "QMDB/QMDB.h"

namespace {

// The tokenizer the event store uses: splits on brackets, white space, braces,
// quotes, parentheses, colon, comma and full stop.
const std::string kTokenizer =
    "unicode61 remove_diacritics 0 separators '[] \n\r{}''\"\"():,.'";

// Gives each test its own new directory and removes it afterwards, so no database, WAL file or
// leftover of one test can be seen by another.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/qmdb_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/test.db";
  }
  void TearDown() override {
    // The hook is set through the class, not through one Database, so it would outlast a test that
    // stopped at a failed assertion and keep references to that test's locals.
    QMDB::Database::SetKeyRejectionHookForTesting(nullptr);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // Replaces any earlier content. The stream is flushed and closed on return, so the next open
  // sees every byte.
  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  // Returns the permission bits alone: a regular file's 0100600 masked with 0777 gives 0600. A
  // path that cannot be read gives -1, which equals no real mode.
  static int Mode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return st.st_mode & 0777;
  }

  // path_ is only a name inside dir_; no file exists there until a test creates one.
  std::string dir_;
  std::string path_;
};

TEST_F(DatabaseTest, NewFileIsPrivateAndUsesWal) {
  QMDB::Database db;
  // Neither a nor b exists yet, so Open has to create both parents, and the mode checks below
  // cover them as well as the file.
  const std::string nested = dir_ + "/a/b/events.db";
  ASSERT_TRUE(db.Open(nested));
  EXPECT_TRUE(db.is_open());
  EXPECT_EQ(Mode(nested), 0600);
  EXPECT_EQ(Mode(dir_ + "/a"), 0700);
  EXPECT_EQ(Mode(dir_ + "/a/b"), 0700);

  // The settings are read back through the connection itself, which shows what SQLite really
  // applied.
  QMDB::Statement journal = db.GetUniqueStatement("PRAGMA journal_mode");
  ASSERT_TRUE(journal.Step());
  EXPECT_EQ(journal.ColumnString(0), "wal");
  QMDB::Statement sync = db.GetUniqueStatement("PRAGMA synchronous");
  ASSERT_TRUE(sync.Step());
  EXPECT_EQ(sync.ColumnInt(0), 1);  // NORMAL

  ASSERT_TRUE(db.Execute("CREATE TABLE t (a INTEGER)"));
  EXPECT_TRUE(db.DoesTableExist("t"));
  EXPECT_FALSE(db.DoesTableExist("missing"));
  EXPECT_GT(db.FileSize(), 0);
  // The WAL file inherits the database file's mode.
  EXPECT_EQ(Mode(nested + "-wal"), 0600);

  EXPECT_FALSE(db.Open(nested)) << "a second Open on an open database is refused";
  // After Close the same object must still answer every call with a plain false or 0 instead of
  // using the closed connection.
  db.Close();
  EXPECT_FALSE(db.is_open());
  EXPECT_EQ(db.FileSize(), 0);
  EXPECT_FALSE(db.DoesTableExist("t"));
  EXPECT_FALSE(db.Execute("SELECT 1"));
}

// The open's check reads the file as it was: a refused file is closed again byte for byte in
// rollback-journal mode, without an error; an accepted one is switched to write-ahead logging.
TEST_F(DatabaseTest, FileCheckSeesTheFileBeforeAnythingIsWritten) {
  {
    QMDB::Database db;
    ASSERT_TRUE(db.Open(path_));
    // Open has already switched the new file to write-ahead logging, and that mode is stored in
    // the file, so it is set back here. The block then closes the connection before the bytes are
    // read.
    ASSERT_TRUE(db.Execute("PRAGMA journal_mode=DELETE; CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('x')"));
  }
  auto read = [&] {
    std::ifstream in(path_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string before = read();
  // Offsets 18 and 19 of the SQLite header hold the write and read format versions: 1 for a
  // rollback journal, 2 for write-ahead logging. The explicit length 2 compares exactly those two
  // bytes.
  ASSERT_EQ(before.substr(18, 2), std::string("\x01\x01", 2));

  // The refused pass must come first. The accepted pass switches the file to write-ahead logging,
  // after which neither the byte comparison nor the expected "delete" would hold.
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "accepted" : "refused");
    QMDB::Database db;
    int errors = 0;
    // Set before Open, so an error raised during the open itself is counted too.
    db.set_error_callback([&errors](int, QMDB::Statement*) { ++errors; });
    std::string journalSeen;
    bool sawTable = false;
    // The check gets the already open connection and can query it. Its return value decides
    // whether Open goes on, and the statement made here is gone before that happens.
    const bool opened = db.Open(path_, [&](QMDB::Database& checked) {
      QMDB::Statement journal = checked.GetUniqueStatement("PRAGMA journal_mode");
      if (journal.Step()) journalSeen = journal.ColumnString(0);
      sawTable = checked.DoesTableExist("notes");
      return accept;
    });
    EXPECT_EQ(opened, accept);
    EXPECT_EQ(db.is_open(), accept);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(journalSeen, "delete");
    EXPECT_TRUE(sawTable);
    if (!accept) {
      // Comparing to a bool keeps a mismatch from printing the whole binary file into the test
      // output.
      EXPECT_TRUE(read() == before) << "a refused file is left as it was";
      continue;
    }
    QMDB::Statement journal = db.GetUniqueStatement("PRAGMA journal_mode");
    ASSERT_TRUE(journal.Step());
    EXPECT_EQ(journal.ColumnString(0), "wal");
  }
}

// Two connections opening one fresh file at the same moment (another process sharing a store)
// both open it: the one that meets the other's switch to write-ahead logging waits for it.
TEST_F(DatabaseTest, TwoConnectionsOpeningOneFreshFileBothSucceed) {
  // The wait is bounded by the busy timeout: on a busy machine the other connection may be kept
  // off the CPU for a while in the middle of its switch, so the wait gets a generous bound.
  QMDB::DatabaseOptions options;
  options.busy_timeout_ms = 30000;
  // Only the first open of a file makes the switch, so each round needs a new name for the two
  // connections to race at all.
  for (int round = 0; round < 300; ++round) {
    const std::string path = dir_ + "/race" + std::to_string(round) + ".db";
    // Each thread writes only its own element, and both are read after the join, so no lock is
    // needed.
    bool opened[2] = {false, false};
    std::thread other([&] {
      QMDB::Database db(options);
      opened[1] = db.Open(path);
    });
    {
      QMDB::Database db(options);
      opened[0] = db.Open(path);
    }
    // Nothing between starting the thread and this join may return early: destroying a thread that
    // is still joinable ends the whole process.
    other.join();
    ASSERT_TRUE(opened[0] && opened[1]) << "round " << round;
  }
}

TEST(DatabaseErrors, OnlyCorruptAndNotADatabaseAreCatastrophic) {
  // SQLITE_CORRUPT_VTAB is an extended code, 267, whose low byte is SQLITE_CORRUPT, 11. It must
  // count as catastrophic as well, while I/O, lock and disk-full errors must not, since they say
  // nothing about the file's content.
  struct Case {
    int code;
    bool catastrophic;
  } cases[] = {{SQLITE_CORRUPT, true},   {SQLITE_NOTADB, true},      {SQLITE_CORRUPT_VTAB, true},
               {SQLITE_BUSY, false},     {SQLITE_ERROR, false},      {SQLITE_FULL, false},
               {SQLITE_IOERR, false},    {SQLITE_OK, false},         {QMDB::kErrorKeyRejected, false},
               {SQLITE_CANTOPEN, false}, {SQLITE_READONLY, false}};
  for (const Case& c : cases)
    EXPECT_EQ(QMDB::IsErrorCatastrophic(c.code), c.catastrophic) << "code " << c.code;
}

// The event store's recovery: on a catastrophic error the callback closes the
// database, sets the file aside and opens a fresh one, all from inside the
// failing call.
TEST_F(DatabaseTest, GarbageFileReportsNotADatabaseAndCallbackCanReopen) {
  // Without SQLite's header string the content cannot be taken for a database. An empty file would
  // not do here, because SQLite treats one as a new database.
  WriteFile(path_, std::string(8192, 'x'));
  QMDB::Database db;
  std::vector<int> errors;
  db.set_error_callback([&](int error, QMDB::Statement*) {
    errors.push_back(error);
    if (!QMDB::IsErrorCatastrophic(error)) return;
    // Close has to come first, because Open refuses a database that is already open. The rename
    // then frees path_ for the new file.
    db.Close();
    ASSERT_EQ(std::rename(path_.c_str(), (path_ + ".malformed").c_str()), 0);
    EXPECT_TRUE(db.Open(path_));
  });
  // The two results differ on purpose: the return value tells of the first open, is_open() of the
  // state the callback left. A caller that recovers this way must look at is_open().
  EXPECT_FALSE(db.Open(path_)) << "the open of the garbage file itself failed";
  ASSERT_EQ(errors, std::vector<int>({SQLITE_NOTADB}));
  EXPECT_TRUE(db.is_open()) << "the callback's reopen stands";
  EXPECT_TRUE(db.Execute("CREATE TABLE fresh (a)"));
  EXPECT_EQ(access((path_ + ".malformed").c_str(), F_OK), 0);
}

// A file of 400 rows of 500 bytes (about 50 pages), checkpointed into the
// main file.
void MakeMultiPageDatabase(const std::string& path) {
  // A failed ASSERT here leaves only this helper and the calling test goes on, so its own checks
  // then run on an incomplete file.
  QMDB::Database db;
  ASSERT_TRUE(db.Open(path));
  ASSERT_TRUE(db.Execute("CREATE TABLE t (a TEXT)"));
  QMDB::Transaction tx(&db);
  ASSERT_TRUE(tx.Begin());
  for (int i = 0; i < 400; ++i) {
    // The handle ends with each pass of the loop, which resets the cached statement, so the next
    // pass can bind and run the same one again.
    QMDB::Statement s = db.GetCachedStatement(QMDB_FROM_HERE, "INSERT INTO t VALUES (?)");
    ASSERT_TRUE(s.BindString(0, std::string(500, static_cast<char>('a' + i % 26))));
    ASSERT_TRUE(s.Run());
  }
  ASSERT_TRUE(tx.Commit());
  // SQLite prefers a page found in the WAL to the one in the main file, so pages left there could
  // hide the damage that the callers do to the main file.
  ASSERT_TRUE(db.Execute("PRAGMA wal_checkpoint(TRUNCATE)"));
}

TEST_F(DatabaseTest, TruncatedFileIsReportedCorruptAtOpen) {
  MakeMultiPageDatabase(path_);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // About 16 of some 50 pages remain. The first page survives and still records the full page
  // count, so the file is recognised as a database but found too short, which gives SQLITE_CORRUPT
  // and not SQLITE_NOTADB.
  ASSERT_EQ(truncate(path_.c_str(), st.st_size / 3), 0);

  QMDB::Database db;
  std::vector<int> errors;
  db.set_error_callback([&](int error, QMDB::Statement*) { errors.push_back(error); });
  // Here the callback only records the error, so unlike the garbage file case the database stays
  // closed.
  EXPECT_FALSE(db.Open(path_));
  EXPECT_FALSE(db.is_open());
  ASSERT_EQ(errors, std::vector<int>({SQLITE_CORRUPT}));
  EXPECT_TRUE(QMDB::IsErrorCatastrophic(errors[0]));
}

TEST_F(DatabaseTest, DamagedPageFailsStepWithCorruptAndCallbackMayClose) {
  MakeMultiPageDatabase(path_);
  {
    // Overwrite three data pages in the middle; header and schema stay intact.
    std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
    // With 4096-byte pages the offset 20480 is the start of page 6, and the 12288 bytes of junk
    // cover pages 6 to 8.
    f.seekp(4096 * 5);
    const std::string junk(4096 * 3, '\xff');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  QMDB::Database db;
  std::vector<int> errors;
  db.set_error_callback([&](int error, QMDB::Statement* stmt) {
    errors.push_back(error);
    ASSERT_NE(stmt, nullptr);
    EXPECT_TRUE(stmt->is_valid()) << "the failing statement is still alive in the callback";
    // Closes the database while Step is still running further up the stack, so Step must not use
    // the connection or its prepared statement once the callback returns.
    db.Close();
  });
  ASSERT_TRUE(db.Open(path_));
  // Summing the length of every value makes SQLite read all the table's pages, so the scan is sure
  // to reach the damaged ones. Open and prepare need only the intact ones.
  QMDB::Statement s = db.GetUniqueStatement("SELECT count(*), sum(length(a)) FROM t");
  ASSERT_TRUE(s.is_valid());
  EXPECT_FALSE(s.Step());
  ASSERT_EQ(errors, std::vector<int>({SQLITE_CORRUPT}));
  EXPECT_FALSE(db.is_open());
  EXPECT_FALSE(s.is_valid());
  EXPECT_FALSE(s.Step()) << "quiet after the close";
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(DatabaseTest, StatementsBecomeInvalidOnCloseAndNeverTouchTheNextConnection) {
  // Held by pointer so that the test can destroy the database while statements made from it still
  // exist.
  auto db = std::make_unique<QMDB::Database>();
  ASSERT_TRUE(db->Open(path_));
  ASSERT_TRUE(db->Execute("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2);"));
  int errors = 0;
  db->set_error_callback([&](int, QMDB::Statement*) { ++errors; });

  // The two handles are closed in different states: this one is left on a row, the other has never
  // been stepped.
  QMDB::Statement cached = db->GetCachedStatement(QMDB_FROM_HERE, "SELECT a FROM t ORDER BY a");
  QMDB::Statement unique = db->GetUniqueStatement("INSERT INTO t VALUES (?)");
  ASSERT_TRUE(cached.Step());
  EXPECT_EQ(cached.ColumnInt(0), 1);

  db->Close();
  // On a dead statement actions return false, readers return 0 or an empty string, and Reset does
  // nothing harmful.
  for (QMDB::Statement* s : {&cached, &unique}) {
    EXPECT_FALSE(s->is_valid());
    EXPECT_FALSE(s->BindInt(0, 5));
    EXPECT_FALSE(s->Step());
    EXPECT_FALSE(s->Run());
    EXPECT_FALSE(s->Succeeded());
    EXPECT_EQ(s->ColumnInt(0), 0);
    EXPECT_EQ(s->ColumnString(0), "");
    EXPECT_EQ(s->ColumnCount(), 0);
    s->Reset(true);
  }

  ASSERT_TRUE(db->Open(path_));
  EXPECT_FALSE(unique.Run()) << "an old statement stays dead after a reopen";
  // The table still has its two original rows. A third would mean that one of the old insert's Run
  // calls had reached a connection.
  QMDB::Statement count = db->GetUniqueStatement("SELECT count(*) FROM t");
  ASSERT_TRUE(count.Step());
  EXPECT_EQ(count.ColumnInt(0), 2);
  EXPECT_EQ(errors, 0) << "failing quietly means no error reports";

  // This handle's destructor also runs after the database is gone, so it must not reach back into
  // the database either.
  QMDB::Statement survivor = db->GetCachedStatement(QMDB_FROM_HERE, "SELECT a FROM t");
  db.reset();  // the database goes first; its statements must not dangle
  EXPECT_FALSE(survivor.is_valid());
  EXPECT_FALSE(survivor.Step());
}

TEST_F(DatabaseTest, ValuesAreBoundNeverSpliced) {
  QMDB::Database db;
  ASSERT_TRUE(db.Open(path_));
  ASSERT_TRUE(db.Execute("CREATE TABLE t (id INTEGER, s TEXT, r REAL, n)"));
  // Pasted between quotes in an INSERT, this text would end the literal and drop the table. Bound
  // as a value it is stored and read back unchanged.
  const std::string hostile = "x'); DROP TABLE t; --";
  // The length is needed: built from the literal alone the string would stop at the NUL and be
  // just "a".
  const std::string with_nul("a\0b", 3);
  struct Row {
    // The ids are distinct, so each lookup below finds one row. INT64_MAX would be cut short by
    // any 32-bit step on the way in or out.
    int64_t id;
    std::string text;
  } rows[] = {{1, hostile}, {INT64_MAX, with_nul}, {-5, ""}, {2, "\xc3\xa9t\xc3\xa9"}};
  for (const Row& row : rows) {
    QMDB::Statement s =
        db.GetCachedStatement(QMDB_FROM_HERE, "INSERT INTO t (id, s, r, n) VALUES (?, ?, ?, ?)");
    // Parameter indexes count from 0 here, as column indexes do, whereas SQLite itself numbers
    // parameters from 1.
    ASSERT_TRUE(s.BindInt64(0, row.id));
    ASSERT_TRUE(s.BindString(1, row.text));
    ASSERT_TRUE(s.BindDouble(2, 0.5));
    ASSERT_TRUE(s.BindNull(3));
    ASSERT_TRUE(s.Run());
  }
  EXPECT_TRUE(db.DoesTableExist("t"));
  for (const Row& row : rows) {
    // The columns come back in another order than they were inserted, so the indexes below follow
    // this SELECT: s is 0 and id is 3. Index 7 lies past the end and must read as 0.
    QMDB::Statement s = db.GetCachedStatement(QMDB_FROM_HERE, "SELECT s, r, n, id FROM t WHERE id = ?");
    ASSERT_TRUE(s.BindInt64(0, row.id));
    ASSERT_TRUE(s.Step());
    EXPECT_EQ(s.ColumnString(0), row.text);
    EXPECT_DOUBLE_EQ(s.ColumnDouble(1), 0.5);
    EXPECT_EQ(s.GetColumnType(2), QMDB::ColumnType::kNull);
    EXPECT_EQ(s.ColumnInt64(3), row.id);
    EXPECT_EQ(s.ColumnInt64(7), 0) << "out of range column";
    EXPECT_FALSE(s.Step());
    EXPECT_EQ(s.ColumnString(0), "") << "no row after the last";
  }
  QMDB::Statement by_cstring = db.GetUniqueStatement("SELECT count(*) FROM t WHERE s = ?");
  // A C string ends at its first NUL, so the value used here is one without any. Only the first
  // row holds it, hence the count of 1.
  ASSERT_TRUE(by_cstring.BindCString(0, hostile.c_str()));
  ASSERT_TRUE(by_cstring.Step());
  EXPECT_EQ(by_cstring.ColumnInt(0), 1);
}

TEST_F(DatabaseTest, CachedStatementIsReusedResetAndUnbound) {
  QMDB::Database db;
  ASSERT_TRUE(db.Open(path_));
  ASSERT_TRUE(db.Execute("CREATE TABLE t (a); INSERT INTO t VALUES (1), (2), (3);"));
  const char* sql = "SELECT a FROM t WHERE a >= ? ORDER BY a";
  // An explicit id lets calls at different places in the test ask for the same cache entry.
  const QMDB::StatementID id(__FILE__, 4242);
  {
    QMDB::Statement s = db.GetCachedStatement(id, sql);
    ASSERT_TRUE(s.BindInt(0, 2));
    ASSERT_TRUE(s.Step());
    EXPECT_EQ(s.ColumnInt(0), 2);  // left in the middle of its rows
  }
  // The earlier handle's end must have both rewound the statement and dropped its value. Without
  // the rewind the next Step would give 3; with the rewind but the old binding of 2 it would give
  // 2 again.
  QMDB::Statement again = db.GetCachedStatement(id, sql);
  // Bindings were cleared: NULL matches nothing.
  EXPECT_FALSE(again.Step());
  // Step returns false both at the end of the rows and on an error; Succeeded tells the two apart.
  EXPECT_TRUE(again.Succeeded());
  // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset must
  // come before the BindInt.
  again.Reset(true);
  ASSERT_TRUE(again.BindInt(0, 1));
  int n = 0;
  while (again.Step()) ++n;
  EXPECT_EQ(n, 3);
  // Same id, other SQL: a fresh statement of the other SQL, not the cached one.
  QMDB::Statement other = db.GetCachedStatement(id, "SELECT 7");
  // The handle from the first SQL is still alive here, so giving the id to other SQL must not hand
  // out its statement.
  ASSERT_TRUE(other.Step());
  EXPECT_EQ(other.ColumnInt(0), 7);
}

TEST_F(DatabaseTest, PrepareAndBindErrorsReachTheCallback) {
  QMDB::Database db;
  ASSERT_TRUE(db.Open(path_));
  std::vector<int> errors;
  db.set_error_callback([&](int error, QMDB::Statement*) { errors.push_back(error); });
  EXPECT_FALSE(db.GetUniqueStatement("SELECT * FROM nowhere").is_valid());
  EXPECT_FALSE(db.GetCachedStatement(QMDB_FROM_HERE, "NOT SQL").is_valid());
  QMDB::Statement s = db.GetUniqueStatement("SELECT ?");
  // The statement has one parameter, whose index is 0, so index 3 is out of range.
  EXPECT_FALSE(s.BindInt(3, 1));
  EXPECT_FALSE(db.Execute("INSERT INTO nowhere VALUES (1)"));
  // Comparing the whole list shows that each failure is reported exactly once and in the order of
  // the calls.
  EXPECT_EQ(errors, std::vector<int>({SQLITE_ERROR, SQLITE_ERROR, SQLITE_RANGE, SQLITE_ERROR}));
}

TEST_F(DatabaseTest, ErrorsRaisedInsideTheCallbackArriveAfterItReturns) {
  QMDB::Database db;
  ASSERT_TRUE(db.Open(path_));
  std::vector<int> seen;
  int depth = 0;
  int max_depth = 0;
  // depth is above 1 only if the callback is entered again before it has returned, and max_depth
  // keeps the highest value seen.
  db.set_error_callback([&](int error, QMDB::Statement*) {
    ++depth;
    max_depth = std::max(max_depth, depth);
    seen.push_back(error);
    // Only the first report raises another error; without this condition every report would cause
    // the next one without end.
    if (seen.size() == 1) {
      // The failing call returns false at once; only its report to the callback is put off.
      EXPECT_FALSE(db.GetUniqueStatement("SELECT ?").BindInt(5, 0));
    }
    --depth;
  });
  EXPECT_FALSE(db.Execute("BOGUS"));
  // Both codes are present as soon as Execute returns, so the delayed report is delivered before
  // the outer call ends and not at some later call.
  EXPECT_EQ(seen, std::vector<int>({SQLITE_ERROR, SQLITE_RANGE}));
  EXPECT_EQ(max_depth, 1);
}

TEST_F(DatabaseTest, KeyRejectionHookFailsTheOpenWithMinusOne) {
  QMDB::DatabaseOptions options;
  options.user_id = "user-1";
  QMDB::Database db(options);
  std::vector<int> errors;
  db.set_error_callback([&](int error, QMDB::Statement*) { errors.push_back(error); });
  std::string hook_user;
  // The hook receives the path being opened and the user_id from the options, and returning true
  // rejects the open. It holds references to this test's locals, so it must be removed before they
  // go.
  QMDB::Database::SetKeyRejectionHookForTesting(
      [&](const std::string& path, const std::string& user) {
        hook_user = user;
        return path == path_;
      });
  EXPECT_FALSE(db.Open(path_));
  EXPECT_FALSE(db.is_open());
  EXPECT_EQ(errors, std::vector<int>({QMDB::kErrorKeyRejected}));
  EXPECT_EQ(hook_user, "user-1");
  // A recovery callback that acts on catastrophic errors therefore leaves the file in place when
  // only the key is refused.
  EXPECT_FALSE(QMDB::IsErrorCatastrophic(QMDB::kErrorKeyRejected));

  EXPECT_TRUE(db.Open(dir_ + "/other.db")) << "the hook rejects only what it names";
  db.Close();
  QMDB::Database::SetKeyRejectionHookForTesting(nullptr);
  // The same object and the same file open normally once the hook is gone, so a rejection leaves
  // no lasting state behind.
  EXPECT_TRUE(db.Open(path_));
  EXPECT_EQ(errors.size(), 1u);
}

class TransactionTest : public DatabaseTest {
 protected:
  void SetUp() override {
    // The base part has to run first because it sets path_.
    DatabaseTest::SetUp();
    ASSERT_TRUE(db_.Open(path_));
    ASSERT_TRUE(db_.Execute("CREATE TABLE t (a INTEGER)"));
  }
  // Returns -1 when the query fails, so a failure cannot be mistaken for an empty table. It runs
  // on db_ itself and so would also count rows not yet committed.
  int Count() {
    QMDB::Statement s = db_.GetUniqueStatement("SELECT count(*) FROM t");
    return s.Step() ? s.ColumnInt(0) : -1;
  }
  bool Insert(int v) {
    QMDB::Statement s = db_.GetCachedStatement(QMDB_FROM_HERE, "INSERT INTO t VALUES (?)");
    return s.BindInt(0, v) && s.Run();
  }
  // Members are destroyed after TearDown, so a connection left open outlives the removal of its
  // directory. POSIX allows deleting files that are still open.
  QMDB::Database db_;
};

TEST_F(TransactionTest, CommitKeepsRollbackAndScopeEndUndo) {
  {
    QMDB::Transaction tx(&db_);
    ASSERT_TRUE(tx.Begin());
    EXPECT_TRUE(tx.is_open());
    ASSERT_TRUE(Insert(1));
    ASSERT_TRUE(tx.Commit());
    EXPECT_FALSE(tx.is_open());
    EXPECT_FALSE(tx.Commit());
  }
  {
    QMDB::Transaction tx(&db_);
    ASSERT_TRUE(tx.Begin());
    ASSERT_TRUE(Insert(2));
    tx.Rollback();
    EXPECT_FALSE(tx.is_open());
  }
  {
    QMDB::Transaction tx(&db_);
    ASSERT_TRUE(tx.Begin());
    ASSERT_TRUE(Insert(3));
    QMDB::Transaction second(&db_);
    EXPECT_FALSE(second.Begin()) << "one transaction at a time";
  }  // neither committed nor rolled back
  // Of the values 1, 2 and 3 only the committed 1 remains; explicit rollback and end of scope each
  // undid theirs.
  EXPECT_EQ(Count(), 1);

  QMDB::Transaction tx(&db_);
  ASSERT_TRUE(tx.Begin()) << "the connection is free again";
  tx.Rollback();
  QMDB::Transaction no_db(nullptr);
  EXPECT_FALSE(no_db.Begin());
  EXPECT_FALSE(no_db.Commit());
}

TEST_F(TransactionTest, StaleTransactionIsHarmlessAfterCloseAndReopen) {
  // Held by pointer so that its destructor can be run at a chosen moment, after a newer
  // transaction has begun.
  auto stale = std::make_unique<QMDB::Transaction>(&db_);
  ASSERT_TRUE(stale->Begin());
  ASSERT_TRUE(Insert(1));
  db_.Close();  // the open transaction dies with the connection
  EXPECT_FALSE(stale->is_open());
  EXPECT_FALSE(stale->Commit());

  ASSERT_TRUE(db_.Open(path_));
  // The row inserted before Close was never committed, so it is gone.
  EXPECT_EQ(Count(), 0);
  QMDB::Transaction fresh(&db_);
  ASSERT_TRUE(fresh.Begin());
  ASSERT_TRUE(Insert(2));
  // Both transactions point to the same Database object, so the old one has to notice that the
  // connection beneath it has changed. If it rolled back here, the row 2 would be lost and the
  // final count would be 0.
  stale.reset();  // must not roll back the new connection's transaction
  EXPECT_TRUE(fresh.is_open());
  ASSERT_TRUE(fresh.Commit());
  EXPECT_EQ(Count(), 1);
}

TEST_F(DatabaseTest, ExecuteWithTimeoutGivesUpOnALockHeldElsewhere) {
  QMDB::Database db;
  ASSERT_TRUE(db.Open(path_));
  ASSERT_TRUE(db.Execute("CREATE TABLE t (a)"));
  // A plain SQLite handle plays the other process, apart from the wrapper's own locking and error
  // reports.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once. Write-ahead logging lets readers carry on but
  // allows one writer, so the insert below must wait.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::vector<int> errors;
  db.set_error_callback([&](int error, QMDB::Statement*) { errors.push_back(error); });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(db.ExecuteWithTimeout("INSERT INTO t VALUES (2)", Hmx::TimeDelta::FromMilliseconds(150)));
  auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound sits under the requested 150 ms to leave room for timing differences, yet
  // still proves that the call waited instead of failing at once.
  EXPECT_GE(waited, std::chrono::milliseconds(100));
  EXPECT_LT(waited, std::chrono::seconds(30));  // it gives up: the lock is never let go meanwhile
  EXPECT_EQ(errors, std::vector<int>({SQLITE_BUSY}));
  // The lock must be released before the last insert, which would otherwise wait as well.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_TRUE(db.ExecuteWithTimeout("INSERT INTO t VALUES (3)", 1000000));
}

TEST_F(DatabaseTest, MetaTableKeepsStoredVersions) {
  QMDB::Database db;
  QMDB::MetaTable meta;
  // A failed Init must leave the object reusable: the same one is initialised successfully once
  // the database is open.
  EXPECT_FALSE(meta.Init(&db, 1, 1)) << "closed database";
  EXPECT_EQ(meta.GetVersionNumber(), 0);
  ASSERT_TRUE(db.Open(path_));
  ASSERT_TRUE(meta.Init(&db, 1, 1));
  EXPECT_EQ(meta.GetVersionNumber(), 1);
  EXPECT_EQ(meta.GetCompatibleVersionNumber(), 1);
  // Makes the stored pair 1 and 3, so the two numbers can be told apart after the reopen and
  // neither equals the 2 passed to Init there.
  ASSERT_TRUE(meta.SetCompatibleVersionNumber(3));
  ASSERT_TRUE(meta.SetValue("note", std::string("it's")));
  db.Close();

  ASSERT_TRUE(db.Open(path_));
  QMDB::MetaTable reopened;
  ASSERT_TRUE(reopened.Init(&db, 2, 2)) << "an existing table is opened, not rewritten";
  EXPECT_EQ(reopened.GetVersionNumber(), 1);
  EXPECT_EQ(reopened.GetCompatibleVersionNumber(), 3);
  std::string note;
  ASSERT_TRUE(reopened.GetValue("note", &note));
  EXPECT_EQ(note, "it's");
  EXPECT_FALSE(reopened.GetValue("absent", &note));
}

// Pairs a content table with a full-text index over its payload column. erowid, being INTEGER
// PRIMARY KEY, is the table's rowid and links a payload to its index entry.
class FtsTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    ASSERT_TRUE(db_.Open(path_));
    ASSERT_TRUE(db_.Execute(
        "CREATE TABLE eventpayload (id TEXT NOT NULL, payload TEXT, erowid INTEGER PRIMARY KEY)"));
    // Init ties the object to a database and an index name; CreateTable relies on both, and the
    // content table already exists by then.
    ASSERT_TRUE(fts_.Init(&db_, "eventindex"));
    ASSERT_TRUE(fts_.CreateTable("eventpayload", "payload", "erowid", kTokenizer,
                                 QMDB::kFtsCreateIfNotExists));
  }
  // Adds one payload in two steps, since the insert into the content table does not update the
  // index. Both must use the same rowid, because searches return rowids.
  void Add(int64_t rowid, const std::string& payload) {
    QMDB::Statement s =
        db_.GetCachedStatement(QMDB_FROM_HERE, "INSERT INTO eventpayload (erowid, id, payload) VALUES (?, ?, ?)");
    ASSERT_TRUE(s.BindInt64(0, rowid) && s.BindString(1, "id") && s.BindString(2, payload) && s.Run());
    ASSERT_TRUE(fts_.AddRowIndex(rowid, payload));
  }
  std::vector<int64_t> Search(const std::string& pattern, int64_t cursor = 0, int limit = 100,
                              int order = QMDB::kFtsOrderDescending) {
    // The -99 is a marker that SearchWith has to clear. If results were appended instead, it would
    // show up in every comparison.
    std::vector<int64_t> ids{-99};
    EXPECT_TRUE(fts_.SearchWith(pattern, ids, cursor, limit, order)) << pattern;
    return ids;
  }
  QMDB::Database db_;
  // Declared after db_, to which it keeps a pointer, so it is destroyed first.
  QMDB::FtsVTable fts_;
};

TEST_F(FtsTest, TokenizerSplitsOnJsonPunctuationAndPrefixMatches) {
  // An escape such as \n counts as one character. The fixed length catches an accidental change to
  // the quoting or the separator list before the searches below fail in less obvious ways.
  ASSERT_EQ(kTokenizer.size(), 59u);
  Add(1, "{\"e\":\"ue\",\"name\":\"meeting_join\"}");
  // Splits into the tokens it, s, chat, send and x, which is why five of the patterns below lead
  // to this row.
  Add(2, "[it's(chat.send),x]");
  Add(3, "line\nbreak\rmeetings");
  Add(4, "unrelated words");
  struct Case {
    const char* pattern;
    std::vector<int64_t> ids;
  } cases[] = {
      {"meeting*", {3, 1}},    // prefix over "meeting_join" and "meetings", newest first
      {"meeting_join*", {1}},  // '_' is part of a token
      {"chat*", {2}},          // '(' and '.' split
      {"send*", {2}},
      {"s*", {2}},             // "s" after the apostrophe is a token of its own
      {"it*", {2}},
      {"break*", {3}},
      {"ue*", {1}},            // quotes and colon split
      {"nothing*", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Search(c.pattern), c.ids) << c.pattern;
}

// The index's insert statement is prepared once per connection and reused for every row.
TEST_F(FtsTest, InsertStatementIsPreparedOnce) {
  for (int64_t i = 1; i <= 3; ++i) Add(i, "row " + std::to_string(i));
  // sqlite_stmt lists the prepared statements of this connection, and run counts how often each
  // was started. This query does not find itself, because its own text begins with SELECT.
  QMDB::Statement s = db_.GetUniqueStatement(
      "SELECT run FROM sqlite_stmt WHERE sql LIKE 'INSERT INTO \"eventindex\"(rowid%'");
  ASSERT_TRUE(s.Step()) << "no prepared insert statement is kept";
  EXPECT_EQ(s.ColumnInt(0), 3);
  EXPECT_FALSE(s.Step()) << "one statement, not one per row";
  EXPECT_EQ(Search("row*"), std::vector<int64_t>({3, 2, 1}));
}

// The cursor is an exclusive bound: descending pages hold ids below it, ascending pages ids above
// it, and 0 starts from the beginning. Passing the last id of one page gives the next, so 7, 6, 5
// is followed with cursor 5 by 4, 3, 2.
TEST_F(FtsTest, CursorPagesInBothOrders) {
  for (int64_t i = 1; i <= 7; ++i) Add(i, "alpha " + std::to_string(i));
  EXPECT_EQ(Search("alpha*", 0, 3), std::vector<int64_t>({7, 6, 5}));
  EXPECT_EQ(Search("alpha*", 5, 3), std::vector<int64_t>({4, 3, 2}));
  EXPECT_EQ(Search("alpha*", 2, 3), std::vector<int64_t>({1}));
  EXPECT_EQ(Search("alpha*", 1, 3), std::vector<int64_t>({}));
  EXPECT_EQ(Search("alpha*", 0, 3, QMDB::kFtsOrderAscending), std::vector<int64_t>({1, 2, 3}));
  EXPECT_EQ(Search("alpha*", 3, 10, QMDB::kFtsOrderAscending), std::vector<int64_t>({4, 5, 6, 7}));
  std::vector<int64_t> ids;
  // A limit of 0 is refused as a bad argument, unlike a page past the end, which succeeds with no
  // ids.
  EXPECT_FALSE(fts_.SearchWith("alpha*", ids, 0, 0, QMDB::kFtsOrderDescending)) << "limit 0";
}

TEST_F(FtsTest, RebuildDropsRowsGoneFromTheContentTable) {
  Add(1, "keep me");
  Add(2, "drop me");
  // Deletes the content row only. The index keeps its entry for row 2 until RebuildIndex reads the
  // content table again.
  ASSERT_TRUE(db_.Execute("DELETE FROM eventpayload WHERE erowid = 2"));
  ASSERT_TRUE(fts_.RebuildIndex());
  // Both payloads contained "me", so this shows that the kept row is still indexed as well as that
  // the other is gone.
  EXPECT_EQ(Search("me*"), std::vector<int64_t>({1}));
  EXPECT_EQ(Search("drop*"), std::vector<int64_t>({}));
}

TEST_F(FtsTest, CreateAgainMalformedPatternsAndUnsafeNames) {
  std::vector<int> errors;
  db_.set_error_callback([&](int error, QMDB::Statement*) { errors.push_back(error); });
  EXPECT_TRUE(fts_.CreateTable("eventpayload", "payload", "erowid", kTokenizer,
                               QMDB::kFtsCreateIfNotExists));
  EXPECT_TRUE(errors.empty());
  // Without the flag an existing index is an error, reported once; with it the call above
  // succeeded and reported nothing.
  EXPECT_FALSE(fts_.CreateTable("eventpayload", "payload", "erowid", kTokenizer, 0));
  EXPECT_EQ(errors, std::vector<int>({SQLITE_ERROR}));

  Add(1, "hello");
  std::vector<int64_t> ids;
  // A broken pattern must fail with no ids and a code that is not catastrophic, so that a mistyped
  // search cannot set off the recovery of the database file.
  EXPECT_FALSE(fts_.SearchWith("\"unterminated", ids, 0, 10, QMDB::kFtsOrderDescending));
  EXPECT_TRUE(ids.empty());
  EXPECT_FALSE(QMDB::IsErrorCatastrophic(errors.back()));

  QMDB::FtsVTable bad;
  // Table and column names cannot be bound as parameters and have to stand in the SQL text, so
  // names like these must be refused. After a failed Init, CreateTable fails as well.
  EXPECT_FALSE(bad.Init(&db_, "x; DROP TABLE eventpayload"));
  EXPECT_FALSE(bad.CreateTable("eventpayload", "payload", "erowid", kTokenizer, 1));
  EXPECT_FALSE(fts_.CreateTable("eventpayload", "payload); DROP TABLE eventpayload; --", "erowid",
                                "", 1));
  EXPECT_TRUE(db_.DoesTableExist("eventpayload"));

  // An index opened on a new connection finds its column by itself.
  db_.Close();
  ASSERT_TRUE(db_.Open(path_));
  QMDB::FtsVTable reopened;
  ASSERT_TRUE(reopened.Init(&db_, "eventindex"));
  // Row 9 has no entry in eventpayload, yet the search below finds it: matching and the returned
  // ids come from the index alone.
  ASSERT_TRUE(reopened.AddRowIndex(9, "later text"));
  ASSERT_TRUE(reopened.SearchWith("later*", ids, 0, 10, QMDB::kFtsOrderDescending));
  EXPECT_EQ(ids, std::vector<int64_t>({9}));
}

}  // namespace
