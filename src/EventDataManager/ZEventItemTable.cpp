#include "EventDataManager/ZEventItemTable.h"

#include <cstdint>
#include <limits>
#include <string>

#include "QMDB/Database.h"
#include "QMDB/Statement.h"

namespace ns_qoro_telemetry {

namespace {

// Rows of "SELECT erowid, * FROM eventitem ...": erowid, id, name, type, time, erowid. False
// when reading failed part way.
bool AppendPageRows(QMDB::Statement& s, std::vector<ZEventItem_s>& out) {
  while (s.Step()) {
    ZEventItem_s item;
    item.erowid = s.ColumnInt64(0);
    item.id = s.ColumnString(1);
    item.name = s.ColumnString(2);
    item.type = s.ColumnString(3);
    item.time = s.ColumnInt64(4);
    out.push_back(std::move(item));
  }
  return s.Succeeded();
}

// Column 0 of the first row, 0 without one. The statement is rewound at once, so that a cached
// statement does not keep a read open on the file.
int64_t SingleInt64(QMDB::Statement& s) {
  int64_t value = s.Step() ? s.ColumnInt64(0) : 0;
  s.Reset(true);
  return value;
}

}  // namespace

bool ZEventItemTable::IsOpen() const { return db_ && db_->is_open(); }

bool ZEventItemTable::Insert(const ZEventItem_s& item) {
  if (!IsOpen()) return false;
  QMDB::Statement s =
      db_->GetCachedStatement(QMDB_FROM_HERE, "INSERT INTO eventitem (id, name, type, time) VALUES (?, ?, ?, ?)");
  return s.BindString(0, item.id.str()) && s.BindString(1, item.name.str()) && s.BindString(2, item.type.str()) &&
         s.BindInt64(3, item.time) && s.Run();
}

int64_t ZEventItemTable::LastInsertRowId() {
  if (!IsOpen()) return 0;
  QMDB::Statement s = db_->GetCachedStatement(QMDB_FROM_HERE, "SELECT last_insert_rowid();");
  return SingleInt64(s);
}

bool ZEventItemTable::InsertTypeIfAbsent(const Hmx::CStringT<char>& type) {
  if (!IsOpen()) return false;
  QMDB::Statement s = db_->GetCachedStatement(
      QMDB_FROM_HERE,
      "INSERT INTO eventtype (type) SELECT ? WHERE NOT EXISTS (SELECT 1 FROM eventtype WHERE type = ?)");
  return s.BindString(0, type.str()) && s.BindString(1, type.str()) && s.Run();
}

bool ZEventItemTable::ReadTypes(std::vector<Hmx::CStringT<char>>& out) {
  if (!IsOpen()) return false;
  QMDB::Statement s = db_->GetCachedStatement(QMDB_FROM_HERE, "SELECT * FROM eventtype;");
  while (s.Step()) out.push_back(Hmx::CStringT<char>(s.ColumnString(0)));
  return s.Succeeded();
}

bool ZEventItemTable::ItemsPage(int limit, int64_t cursor, std::vector<ZEventItem_s>& out) {
  if (!IsOpen()) return false;
  if (cursor < 1) {
    QMDB::Statement s =
        db_->GetCachedStatement(QMDB_FROM_HERE, "SELECT erowid, * FROM eventitem ORDER BY erowid DESC LIMIT ?;");
    return s.BindInt(0, limit) && AppendPageRows(s, out);
  }
  QMDB::Statement s = db_->GetCachedStatement(
      QMDB_FROM_HERE, "SELECT erowid, * FROM eventitem WHERE erowid < ? ORDER BY erowid DESC LIMIT ?;");
  return s.BindInt64(0, cursor) && s.BindInt(1, limit) && AppendPageRows(s, out);
}

bool ZEventItemTable::ItemsPageOfType(int limit, const Hmx::CStringT<char>& type, int64_t cursor,
                                      std::vector<ZEventItem_s>& out) {
  if (!IsOpen()) return false;
  if (cursor < 1) {
    QMDB::Statement s = db_->GetCachedStatement(
        QMDB_FROM_HERE, "SELECT erowid, * FROM eventitem WHERE type = ? ORDER BY erowid DESC LIMIT ?;");
    return s.BindString(0, type.str()) && s.BindInt(1, limit) && AppendPageRows(s, out);
  }
  QMDB::Statement s = db_->GetCachedStatement(
      QMDB_FROM_HERE, "SELECT erowid, * FROM eventitem WHERE type = ? AND erowid < ? ORDER BY erowid DESC LIMIT ?;");
  return s.BindString(0, type.str()) && s.BindInt64(1, cursor) && s.BindInt(2, limit) && AppendPageRows(s, out);
}

bool ZEventItemTable::ItemsByKeyword(const std::string& pattern, const Hmx::CStringT<char>* type, int64_t cursor,
                                     int64_t start, int64_t end, int limit, std::vector<ZEventItem_s>& out) {
  if (!IsOpen()) return false;
  if (limit <= 0) return true;
  // One statement walks the index newest first and filters in the same step: the index query
  // (for a short prefix, a merge of many token lists) runs once per call, not once per page of
  // hits. CROSS JOIN keeps the index as the outer loop, so rows come in index order and LIMIT
  // ends the walk. Index entries whose item is gone find no row and are passed over.
  QMDB::Statement s = db_->GetCachedStatement(
      QMDB_FROM_HERE,
      "SELECT eventitem.erowid, eventitem.id, eventitem.name, eventitem.type, eventitem.time "
      "FROM eventindex CROSS JOIN eventitem ON eventitem.erowid = eventindex.rowid "
      "WHERE eventindex MATCH ?1 AND eventindex.rowid < ?2 AND (?3 IS NULL OR eventitem.type = ?3) "
      "AND (?4 < 1 OR eventitem.time >= ?4) AND (?5 < 1 OR eventitem.time < ?5) "
      "ORDER BY eventindex.rowid DESC LIMIT ?6");
  const int64_t below = cursor < 1 ? std::numeric_limits<int64_t>::max() : cursor;
  return s.BindString(0, pattern) && s.BindInt64(1, below) &&
         (type ? s.BindString(2, type->str()) : s.BindNull(2)) && s.BindInt64(3, start) && s.BindInt64(4, end) &&
         s.BindInt(5, limit) && AppendPageRows(s, out);
}

int64_t ZEventItemTable::Count() {
  if (!IsOpen()) return 0;
  QMDB::Statement s = db_->GetCachedStatement(QMDB_FROM_HERE, "SELECT COUNT(*) FROM eventitem;");
  return SingleInt64(s);
}

int64_t ZEventItemTable::RowIdAtOffset(int64_t offset) {
  if (!IsOpen()) return 0;
  QMDB::Statement s =
      db_->GetCachedStatement(QMDB_FROM_HERE, "SELECT erowid FROM eventitem ORDER BY erowid LIMIT 1 OFFSET ?;");
  if (!s.BindInt64(0, offset)) return 0;
  return SingleInt64(s);
}

bool ZEventItemTable::DeleteBelow(int64_t erowid) {
  if (!IsOpen()) return false;
  QMDB::Statement s = db_->GetCachedStatement(QMDB_FROM_HERE, "DELETE FROM eventitem WHERE erowid < ?");
  return s.BindInt64(0, erowid) && s.Run();
}

}  // namespace ns_qoro_telemetry
