#pragma once
// A look into an SQLite file as another process sees it, for tests that check what the store
// wrote (its table's definition, its rows) without going through the store.

#include <sqlite3.h>

#include <string>

namespace test_support {

// The first column of the first row `sql` gives, as text; "<no row>" or "<failed>" otherwise.
inline std::string QueryText(sqlite3* db, const char* sql) {
  sqlite3_stmt* q = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) != SQLITE_OK) return "<failed>";
  std::string text = "<no row>";
  if (sqlite3_step(q) == SQLITE_ROW) {
    const unsigned char* value = sqlite3_column_text(q, 0);
    text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
  }
  sqlite3_finalize(q);
  return text;
}

}  // namespace test_support
