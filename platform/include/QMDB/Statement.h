#pragma once
// A prepared SQL statement of a QMDB::Database.
//
// Bind positions and column indices are 0-based. A statement stays usable only
// while its database stays open: once the database is closed (or reopened) the
// statement is invalid and every call on it fails quietly (false, 0 or empty)
// without touching the new connection.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QMDB {

class Database;

namespace internal {
struct StatementRef;
}

enum class ColumnType { kInteger = 1, kFloat = 2, kText = 3, kBlob = 4, kNull = 5 };

class Statement {
 public:
  // An invalid statement: every operation fails.
  Statement();
  ~Statement();
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // True while the statement is prepared on an open database.
  bool is_valid() const;

  // Runs a statement that returns no rows; true when it ran to completion.
  bool Run();
  // Advances to the next row; true while a row is available.
  bool Step();
  // Rewinds the statement; optionally forgets the bound values.
  void Reset(bool clear_bound_vars);
  // True when the last Run/Step did not fail.
  bool Succeeded() const;

  bool BindNull(int col);
  bool BindBool(int col, bool value);
  bool BindInt(int col, int value);
  bool BindInt64(int col, int64_t value);
  bool BindDouble(int col, double value);
  // A null pointer binds SQL NULL.
  bool BindCString(int col, const char* value);
  bool BindString(int col, const std::string& value);
  bool BindBlob(int col, const void* data, int length);

  // Column access reads the current row; without a row (or out of range) the
  // result is 0 / empty.
  int ColumnCount() const;
  ColumnType GetColumnType(int col) const;
  bool ColumnBool(int col) const;
  int ColumnInt(int col) const;
  int64_t ColumnInt64(int col) const;
  double ColumnDouble(int col) const;
  std::string ColumnString(int col) const;
  std::vector<uint8_t> ColumnBlob(int col) const;

  // The SQL text the statement was prepared from (empty when invalid).
  std::string GetSQLStatement() const;

 private:
  friend class Database;
  explicit Statement(std::shared_ptr<internal::StatementRef> ref);

  bool CheckBind(int rc);
  // Rewinds a cached statement when this handle lets go of it.
  void ReleaseCached();

  std::shared_ptr<internal::StatementRef> ref_;
  bool succeeded_ = false;
  bool has_row_ = false;
};

}  // namespace QMDB
