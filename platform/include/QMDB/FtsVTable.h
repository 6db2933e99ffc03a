#pragma once
// An FTS5 full-text index over one text column of a content table
// ("external content": the index keeps no copy of the text).

#include <cstdint>
#include <string>
#include <vector>

namespace QMDB {

class Database;

// CreateTable options (bits).
constexpr int kFtsCreateIfNotExists = 1;

// SearchWith orders.
constexpr int kFtsOrderAscending = 0;   // row ids above the cursor, lowest first
constexpr int kFtsOrderDescending = 1;  // row ids below the cursor (any when < 1), highest first

class FtsVTable {
 public:
  FtsVTable() = default;
  FtsVTable(const FtsVTable&) = delete;
  FtsVTable& operator=(const FtsVTable&) = delete;

  // Names the index; false for a name that is not a plain identifier
  // (letters, digits, underscore).
  bool Init(Database* db, const std::string& name);
  void Reset() { db_ = nullptr; }
  const std::string& name() const { return name_; }

  // Creates the index over content_table.column with row ids from rowid_column.
  // tokenizer is the FTS5 tokenizer text, for example
  //   unicode61 remove_diacritics 0 separators '.,'
  // Identifiers must be plain identifiers; the tokenizer text is quoted here.
  // prefixes lists prefix lengths that get an index of their own ("1", "1 2"; digits and
  // spaces only): a prefix query of such a length then reads one list instead of merging the
  // lists of every token that starts with it.
  bool CreateTable(const std::string& content_table, const std::string& column,
                   const std::string& rowid_column, const std::string& tokenizer, int options,
                   const std::string& prefixes = std::string());
  // The statement the index was created with, as the database keeps it ("" when it has none).
  std::string Definition();
  bool DropTable();

  // Indexes text under row_id.
  bool AddRowIndex(int64_t row_id, const std::string& text);
  // Rebuilds the whole index from the content table.
  bool RebuildIndex();

  // Row ids whose text matches pattern (FTS5 query syntax; "word*" matches
  // every token starting with word), at most limit of them, continuing after
  // cursor in the given order. A malformed pattern fails (false).
  bool SearchWith(const std::string& pattern, std::vector<int64_t>& row_ids, int64_t cursor,
                  int limit, int order);

 private:
  bool Usable() const;
  // The indexed column, read from the table when it was not created here.
  bool ResolveColumn();
  Database* db_ = nullptr;
  std::string name_;
  std::string column_;
};

}  // namespace QMDB
