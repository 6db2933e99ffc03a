#pragma once
// A write transaction on a QMDB::Database. One transaction at a time per
// database. A transaction that is neither committed nor rolled back is rolled
// back when the object ends; after the database was closed (or reopened) the
// object does nothing.

#include <cstdint>

namespace QMDB {

class Database;

class Transaction {
 public:
  explicit Transaction(Database* db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // False when the database is missing or closed, a transaction is already
  // open on it, or BEGIN fails.
  bool Begin();
  // False when not open or COMMIT fails (the transaction is then rolled back).
  bool Commit();
  void Rollback();
  // True between a successful Begin and Commit/Rollback, on the same connection.
  bool is_open() const;

 private:
  Database* db_;
  bool open_ = false;
  uint64_t generation_ = 0;
};

}  // namespace QMDB
