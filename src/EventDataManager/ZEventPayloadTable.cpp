/*
 * Keeps the payload text of event items, one row per item under the erowid its item row received.
 * Inserts run inside the caller's transaction, and exports fetch payloads a chunk at a time by id.
 */
#include "EventDataManager/ZEventPayloadTable.h"

#include <string>

#include "QMDB/Database.h"
#include "QMDB/Statement.h"

namespace ns_qoro_telemetry {

bool ZEventPayloadTable::IsOpen() const { return db_ && db_->is_open(); }

// A false return makes the caller drop its transaction, so the item row goes too.
bool ZEventPayloadTable::Insert(int64_t erowid, const Hmx::CStringT<char>& id, const Hmx::CStringT<char>& payload) {
  if (!IsOpen()) return false;
  QMDB::Statement s =
      db_->GetCachedStatement(QMDB_FROM_HERE, "INSERT INTO eventpayload (erowid, id, payload) VALUES (?, ?, ?)");
  return s.BindInt64(0, erowid) && s.BindString(1, id.str()) && s.BindString(2, payload.str()) && s.Run();
}

bool ZEventPayloadTable::PayloadById(const Hmx::CStringT<char>& id, Hmx::CStringT<char>& payload) {
  if (!IsOpen()) return false;
  QMDB::Statement s = db_->GetCachedStatement(QMDB_FROM_HERE, "SELECT payload FROM eventpayload WHERE id = ?");
  if (!s.BindString(0, id.str())) return false;
  // False means either no row or a failed read; if several rows match, the last one read wins.
  bool found = false;
  while (s.Step()) {
    payload = s.ColumnString(0);
    found = true;
  }
  return found;
}

bool ZEventPayloadTable::PayloadsByIds(const std::vector<Hmx::CStringT<char>>& ids,
                                       std::unordered_map<Hmx::CStringT<char>, Hmx::CStringT<char>>& out) {
  if (!IsOpen()) return false;
  if (ids.empty()) return true;
  std::string sql = "SELECT id, payload FROM eventpayload WHERE id IN (";
  // Three ids give "IN (?,?,?)", so the SQL text varies with the count.
  for (size_t i = 0; i < ids.size(); ++i) sql += i ? ",?" : "?";
  sql += ")";
  QMDB::Statement s = db_->GetUniqueStatement(sql.c_str());
  for (size_t i = 0; i < ids.size(); ++i)
    if (!s.BindString(static_cast<int>(i), ids[i].str())) return false;
  while (s.Step()) out[Hmx::CStringT<char>(s.ColumnString(0))] = Hmx::CStringT<char>(s.ColumnString(1));
  // True even when some ids have no row; those are simply absent from out.
  return s.Succeeded();
}

// The bound is exclusive: with 100, row 99 goes and row 100 stays.
bool ZEventPayloadTable::DeleteBelow(int64_t erowid) {
  if (!IsOpen()) return false;
  QMDB::Statement s = db_->GetCachedStatement(QMDB_FROM_HERE, "DELETE FROM eventpayload WHERE rowid < ?");
  return s.BindInt64(0, erowid) && s.Run();
}

}  // namespace ns_qoro_telemetry
