#pragma once
// The item and type tables of the event database: one row per stored item (id, name, type,
// store time, row id) and each distinct type once. Statements are prepared once and reused.

#include <cstdint>
#include <string>
#include <vector>

#include "Hmx/CStringT.h"
#include "qoro_telemetry/IEventDataManager.h"

namespace QMDB {
class Database;
}

namespace ns_qoro_telemetry {

class ZEventItemTable {
 public:
  ZEventItemTable() = default;
  ZEventItemTable(const ZEventItemTable&) = delete;
  ZEventItemTable& operator=(const ZEventItemTable&) = delete;

  void Init(QMDB::Database* db) { db_ = db; }
  bool IsOpen() const;

  // Appends one item row; the new row id is then LastInsertRowId().
  bool Insert(const ZEventItem_s& item);
  // "SELECT last_insert_rowid();"; 0 when unknown.
  int64_t LastInsertRowId();
  // Records the type unless it is there already.
  bool InsertTypeIfAbsent(const Hmx::CStringT<char>& type);
  // Every stored type, in table order (appended to out).
  bool ReadTypes(std::vector<Hmx::CStringT<char>>& out);

  // Newest first, below cursor (any when cursor < 1), at most limit rows, appended to out.
  // False when the database is missing or closed, or reading failed.
  bool ItemsPage(int limit, int64_t cursor, std::vector<ZEventItem_s>& out);
  bool ItemsPageOfType(int limit, const Hmx::CStringT<char>& type, int64_t cursor,
                       std::vector<ZEventItem_s>& out);
  // Items whose payload matches the full-text query `pattern`, newest first, below cursor (any
  // when cursor < 1), of the given type (any when null), stored in [start, end) (a side below
  // 1 is open), at most limit of them, appended to out. False when the database is missing or
  // closed or the query failed.
  bool ItemsByKeyword(const std::string& pattern, const Hmx::CStringT<char>* type, int64_t cursor, int64_t start,
                      int64_t end, int limit, std::vector<ZEventItem_s>& out);

  // Rows in the item table; 0 when closed.
  int64_t Count();
  // Row id at the given position in row-id order; 0 when there is none.
  int64_t RowIdAtOffset(int64_t offset);
  // Removes every row whose row id is below erowid.
  bool DeleteBelow(int64_t erowid);

 private:
  QMDB::Database* db_ = nullptr;
};

}  // namespace ns_qoro_telemetry
