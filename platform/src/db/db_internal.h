#pragma once
// Shared between the QMDB sources; not part of the public headers.

#include <sqlite3.h>

#include <string>

namespace QMDB {
class Database;
namespace internal {

// One prepared sqlite3_stmt. The Database keeps a raw pointer to every live
// ref so that closing it finalises the statements and cuts the link.
struct StatementRef {
  StatementRef(Database* database, sqlite3_stmt* statement, bool is_cached)
      : db(database), stmt(statement), cached(is_cached) {}
  ~StatementRef();
  StatementRef(const StatementRef&) = delete;
  StatementRef& operator=(const StatementRef&) = delete;

  // Finalises the statement and forgets the database (called on close).
  void Invalidate() {
    if (stmt) sqlite3_finalize(stmt);
    stmt = nullptr;
    db = nullptr;
  }

  Database* db;
  sqlite3_stmt* stmt;
  bool cached;
};

// The primary result code of an (extended) SQLite code.
inline int PrimaryCode(int rc) { return rc & 0xff; }

// True when name is a non-empty plain SQL identifier ([A-Za-z_][A-Za-z0-9_]*),
// safe to place in SQL text where binding is impossible (table names).
bool IsPlainIdentifier(const std::string& name);

// name as a double-quoted SQL identifier.
std::string QuoteIdentifier(const std::string& name);

// text as a single-quoted SQL string literal (apostrophes doubled).
std::string QuoteLiteral(const std::string& text);

// Creates the missing folders of path's parent with mode 0700 and, when the
// file does not exist, creates it empty with mode 0600. False on failure.
bool PrepareDatabaseFile(const std::string& path);

}  // namespace internal
}  // namespace QMDB
