#include "EventDataManager/ZEventItemTable.h"

#include <string>

#include "QMDB/Database.h"
#include "QMDB/Statement.h"

namespace ns_qoro_telemetry {

namespace {

// Rows of "SELECT erowid, * FROM eventitem ...": erowid, id, name, type, time, erowid.
void AppendPageRows(QMDB::Statement& s, std::vector<ZEventItem_s>& out) {
  while (s.Step()) {
    ZEventItem_s item;
    item.erowid = s.ColumnInt64(0);
    item.id = s.ColumnString(1);
    item.name = s.ColumnString(2);
    item.type = s.ColumnString(3);
    item.time = s.ColumnInt64(4);
    out.push_back(std::move(item));
  }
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
    if (s.BindInt(0, limit)) AppendPageRows(s, out);
  } else {
    QMDB::Statement s = db_->GetCachedStatement(
        QMDB_FROM_HERE, "SELECT erowid, * FROM eventitem WHERE erowid < ? ORDER BY erowid DESC LIMIT ?;");
    if (s.BindInt64(0, cursor) && s.BindInt(1, limit)) AppendPageRows(s, out);
  }
  return true;
}

bool ZEventItemTable::ItemsPageOfType(int limit, const Hmx::CStringT<char>& type, int64_t cursor,
                                      std::vector<ZEventItem_s>& out) {
  if (!IsOpen()) return false;
  if (cursor < 1) {
    QMDB::Statement s = db_->GetCachedStatement(
        QMDB_FROM_HERE, "SELECT erowid, * FROM eventitem WHERE type = ? ORDER BY erowid DESC LIMIT ?;");
    if (s.BindString(0, type.str()) && s.BindInt(1, limit)) AppendPageRows(s, out);
  } else {
    QMDB::Statement s = db_->GetCachedStatement(
        QMDB_FROM_HERE,
        "SELECT erowid, * FROM eventitem WHERE type = ? AND erowid < ? ORDER BY erowid DESC LIMIT ?;");
    if (s.BindString(0, type.str()) && s.BindInt64(1, cursor) && s.BindInt(2, limit)) AppendPageRows(s, out);
  }
  return true;
}

bool ZEventItemTable::ItemsByRowIds(const std::vector<int64_t>& erowids,
                                    std::unordered_map<int64_t, ZEventItem_s>& out) {
  if (!IsOpen()) return false;
  if (erowids.empty()) return true;
  std::string sql = "SELECT * FROM eventitem WHERE erowid IN (";
  for (size_t i = 0; i < erowids.size(); ++i) sql += i ? ",?" : "?";
  sql += ")";
  QMDB::Statement s = db_->GetUniqueStatement(sql.c_str());
  for (size_t i = 0; i < erowids.size(); ++i)
    if (!s.BindInt64(static_cast<int>(i), erowids[i])) return false;
  // Columns: id, name, type, time, erowid.
  while (s.Step()) {
    ZEventItem_s item;
    item.id = s.ColumnString(0);
    item.name = s.ColumnString(1);
    item.type = s.ColumnString(2);
    item.time = s.ColumnInt64(3);
    item.erowid = s.ColumnInt64(4);
    out[item.erowid] = std::move(item);
  }
  return s.Succeeded();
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
