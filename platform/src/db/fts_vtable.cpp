/*
 * Keeps a full-text index as an FTS5 virtual table whose text lives in a separate content table,
 * and searches it for row ids. Init binds the object to a connection and an index name, and the
 * other operations refuse to work until both are usable. Names go into the SQL text as checked,
 * quoted identifiers, while texts, patterns, ids and limits are bound. The indexed column is
 * remembered by CreateTable or looked up on the first AddRowIndex.
 */
#include "QMDB/FtsVTable.h"

#include "QMDB/Database.h"
#include "QMDB/Statement.h"
#include "db_internal.h"

namespace QMDB {

bool FtsVTable::Usable() const { return db_ && db_->is_open() && !name_.empty(); }

bool FtsVTable::Init(Database* db, const std::string& name) {
  db_ = db;
  column_.clear();
  // A refused name leaves name_ empty, so Usable() stays false and no later call can build SQL
  // with an old name.
  if (!internal::IsPlainIdentifier(name)) {
    name_.clear();
    return false;
  }
  name_ = name;
  return db_ != nullptr;
}

// Asks the schema for the column once and keeps the answer, so an index created by an earlier run
// can be filled without calling CreateTable again.
bool FtsVTable::ResolveColumn() {
  if (!column_.empty()) return true;
  if (!Usable()) return false;
  // The first declared column of the index is the indexed text.
  Statement s = db_->GetUniqueStatement("SELECT name FROM pragma_table_info(?) ORDER BY cid LIMIT 1");
  if (!s.BindString(0, name_) || !s.Step()) return false;
  std::string column = s.ColumnString(0);
  if (!internal::IsPlainIdentifier(column)) return false;
  column_ = column;
  return true;
}

bool FtsVTable::CreateTable(const std::string& content_table, const std::string& column,
                            const std::string& rowid_column, const std::string& tokenizer,
                            int options, const std::string& prefixes) {
  if (!Usable()) return false;
  // Table and column names cannot be bound: only plain identifiers are taken.
  if (!internal::IsPlainIdentifier(content_table) || !internal::IsPlainIdentifier(column) ||
      !internal::IsPlainIdentifier(rowid_column))
    return false;
  // Only digits and spaces pass: "2 3" is accepted, "2,3" is refused, and an empty text leaves the
  // option out.
  if (prefixes.find_first_not_of("0123456789 ") != std::string::npos) return false;
  std::string sql = "CREATE VIRTUAL TABLE ";
  if (options & kFtsCreateIfNotExists) sql += "IF NOT EXISTS ";
  sql += internal::QuoteIdentifier(name_) + " USING fts5(" + internal::QuoteIdentifier(column) +
         ", content=" + internal::QuoteLiteral(content_table) +
         ", content_rowid=" + internal::QuoteLiteral(rowid_column);
  if (!prefixes.empty()) sql += ", prefix=" + internal::QuoteLiteral(prefixes);
  if (!tokenizer.empty()) sql += ", tokenize=" + internal::QuoteLiteral(tokenizer);
  sql += ")";
  if (!db_->Execute(sql.c_str())) return false;
  column_ = column;
  return true;
}

std::string FtsVTable::Definition() {
  if (!Usable()) return std::string();
  Statement s = db_->GetUniqueStatement("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?");
  if (!s.BindString(0, name_) || !s.Step()) return std::string();
  return s.ColumnString(0);
}

bool FtsVTable::DropTable() {
  if (!Usable()) return false;
  // Forgotten before the drop, because a table created later under this name may have another
  // column.
  column_.clear();
  return db_->Execute(("DROP TABLE IF EXISTS " + internal::QuoteIdentifier(name_)).c_str());
}

bool FtsVTable::AddRowIndex(int64_t row_id, const std::string& text) {
  if (!Usable() || !ResolveColumn()) return false;
  std::string sql = "INSERT INTO " + internal::QuoteIdentifier(name_) + "(rowid, " +
                    internal::QuoteIdentifier(column_) + ") VALUES(?, ?)";
  // Prepared once per index and connection: the cache id carries the index name, so that two
  // indexes on one connection do not share (and keep replacing) one entry.
  Statement s = db_->GetCachedStatement(StatementID(("FtsVTable::AddRowIndex:" + name_).c_str(), __LINE__),
                                        sql.c_str());
  return s.BindInt64(0, row_id) && s.BindString(1, text) && s.Run();
}

bool FtsVTable::RebuildIndex() {
  if (!Usable()) return false;
  std::string quoted = internal::QuoteIdentifier(name_);
  // FTS5 takes commands as inserts into a column named like the table itself; this one reads the
  // whole content table again.
  return db_->Execute(("INSERT INTO " + quoted + "(" + quoted + ") VALUES('rebuild')").c_str());
}

bool FtsVTable::SearchWith(const std::string& pattern, std::vector<int64_t>& row_ids,
                           int64_t cursor, int limit, int order) {
  row_ids.clear();
  if (!Usable() || limit <= 0) return false;
  std::string quoted = internal::QuoteIdentifier(name_);
  std::string sql = "SELECT rowid FROM " + quoted + " WHERE " + quoted + " MATCH ?";
  bool descending = order == kFtsOrderDescending;
  // Ascending pages start after the cursor. A descending search with a cursor below 1 has no bound
  // and starts at the highest id: for rows 3, 7 and 9 with limit 2, cursor 0 gives 9 and 7, then
  // cursor 7 gives 3.
  bool bounded = !descending || cursor >= 1;
  if (bounded) sql += descending ? " AND rowid < ?" : " AND rowid > ?";
  sql += descending ? " ORDER BY rowid DESC LIMIT ?" : " ORDER BY rowid ASC LIMIT ?";
  Statement s = db_->GetUniqueStatement(sql.c_str());
  // The cursor parameter exists only in a bounded query, so the limit is bound at index 2 or at
  // index 1.
  int col = 0;
  if (!s.BindString(col++, pattern)) return false;
  if (bounded && !s.BindInt64(col++, cursor)) return false;
  if (!s.BindInt(col, limit)) return false;
  while (s.Step()) row_ids.push_back(s.ColumnInt64(0));
  // No match is a success with an empty list; false here means that stepping failed, and row_ids
  // may then hold the rows read before it.
  return s.Succeeded();
}

}  // namespace QMDB
