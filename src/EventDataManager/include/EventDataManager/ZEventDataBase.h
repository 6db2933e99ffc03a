#pragma once
// The event database "eventdata.db": items, their types and payloads, a full-text index over the
// payloads, a version check, paged and keyword queries, the size-bounded clean-up, and the
// recovery that sets a damaged or undecryptable file aside and starts a fresh one.
//
// Used from one thread at a time (the io runner); the database has no lock of its own.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EventDataManager/ZEventItemTable.h"
#include "EventDataManager/ZEventPayloadTable.h"
#include "Hmx/CStringT.h"
#include "Hmx/FilePath.h"
#include "QMDB/FtsVTable.h"
#include "QMDB/MetaTable.h"
#include "qoro_telemetry/IEventDataManager.h"

namespace QMDB {
class Database;
}

namespace ns_qoro_telemetry {

class EventDataBase {
 public:
  static constexpr int kCurrentVersion = 1;
  static constexpr int kCompatibleVersion = 1;
  // How many times per process a damaged file is set aside before errors are only logged.
  static constexpr int kMaxRecoveries = 3;
  // Paging gives up after this many rounds (a keyword search is one query).
  static constexpr int kMaxSearchRounds = 2048;
  // The keyword's bounds: a longer keyword, or one of more words, finds nothing.
  static constexpr size_t kMaxKeywordBytes = 1024;
  static constexpr size_t kMaxKeywordWords = 16;
  // The clean-up runs only above this file size and from this many items on.
  static constexpr int64_t kCleanupFileSize = 104857600;
  static constexpr int64_t kCleanupItemCount = 20480;

  static const char kIndexName[];      // "eventindex"
  static const char kIndexTokenizer[];  // the index's tokenizer text
  // Prefix lengths with an index of their own: without it a one-character prefix merges the
  // lists of thousands of tokens on every search (a quarter second at 100 MiB).
  static const char kIndexPrefixes[];  // "1"

  EventDataBase() = default;
  ~EventDataBase();
  EventDataBase(const EventDataBase&) = delete;
  EventDataBase& operator=(const EventDataBase&) = delete;

  // The connection to use (owned by the caller, who keeps it alive while this object lives).
  void SetDatabase(QMDB::Database* db) { db_ = db; }
  QMDB::Database* database() const { return db_; }

  // Keeps the path, installs the error handling and opens the file. The user id and the flag
  // are not read: the connection's own options carry the user.
  bool Init(const Hmx::CStringT<char>& path, const Hmx::CStringT<char>& userId, int flag);
  // Opens and prepares the file: version check, tables, index. When opening meets a damaged or
  // undecryptable file, that file is set aside and the result is that of the fresh file.
  bool Open(const Hmx::CStringT<char>& userId);
  bool IsOpen() const;
  // Closes the connection (the file stays).
  void Close();
  // Whether the file at the path is still the file the connection has open: one stat() of the
  // path against the device and inode noted when it was opened. False when closed, when the file
  // was removed, or when another file took its place.
  bool IsOpenFileAtPath() const;
  // Closes a file that is no longer at the path (IsOpenFileAtPath is false) and removes the
  // side files it left there (its write-ahead log and index, as noted at the open), so that the
  // next open finds only what belongs to the file now at the path.
  void CloseMovedFile();

  // Sets a damaged or undecryptable file aside when an error since the last call asked for it,
  // and opens a fresh one. Called after the failing work has ended (its statements and its
  // transaction are gone), never underneath it. True when a recovery ran.
  bool RecoverIfNeeded();

  // Items newest first below cursor, in the window [start, end) (0 = open side), matching the
  // keyword when one is given, at most count of them; cursor moves past what was examined.
  bool ItemsViaTimeAndKeyword(int count, int64_t& cursor, int64_t start, int64_t end,
                              const Hmx::CStringT<char>& keyword, std::vector<ZEventItem_s>& out);
  bool ItemsViaEventTypeAndTimeAndKeyword(int count, const Hmx::CStringT<char>& type, int64_t& cursor,
                                          int64_t start, int64_t end, const Hmx::CStringT<char>& keyword,
                                          std::vector<ZEventItem_s>& out);

  // Halves the tables (oldest half out) and rebuilds the index when the file is too large and
  // holds enough items, all in one transaction. True when it tried (a failure rolls back).
  bool HalfCleanup();
  // The clean-up decision alone.
  static bool NeedsHalfCleanup(int64_t fileSize, int64_t itemCount);

  enum class KeywordKind {
    kNone,     // no word and no punctuation: the keyword filters nothing
    kNothing,  // punctuation only, or over the bounds: nothing matches
    kMatch,    // pattern is the index query
  };
  // The viewer's keyword as an index query: white space (and NUL) separate words, a word without
  // a letter or digit is dropped, each remaining word is quoted as a string and the last one is
  // matched as a prefix ("join meet -" -> "join" "meet"*).
  static KeywordKind BuildKeywordPattern(const std::string& keyword, std::string& pattern);

  ZEventItemTable& item_table() { return item_table_; }
  ZEventPayloadTable& payload_table() { return payload_table_; }
  QMDB::FtsVTable& fts_table() { return fts_table_; }
  const Hmx::FilePath& file_path() const { return file_path_; }
  int recovery_count() const { return recovery_count_; }
  // Changes on every successful open (a recovery's fresh file included).
  uint64_t open_generation() const { return open_generation_; }
  bool reopened() const { return reopened_ != 0; }

 private:
  // One attempt to open and prepare the file. With fileOpenFailed, a file that does not open is
  // reported there instead of being logged.
  bool OpenOnce(bool* fileOpenFailed = nullptr);
  // The error callback: logs, and marks a recovery for catastrophic and key errors.
  void OnDatabaseError(int error, const Hmx::CStringT<char>& path);
  // Sets the file aside under path + suffix and removes its side files.
  void SetFileAside(const std::string& suffix);

  // The open's check of a file not yet written to: true when it is the store's or new. A file
  // that is another program's is marked to be set aside (RefuseForeignFile); one too new for
  // this version is refused and left as it is.
  bool RecogniseFile();
  // Marks a file that is not the store's to be set aside (at the next recovery); false.
  bool RefuseForeignFile(const char* why);
  // A file's device and inode.
  struct FileId {
    bool known = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    bool SameAs(const FileId& other) const {
      return known && other.known && device == other.device && inode == other.inode;
    }
  };
  // The file at path (unknown when there is none).
  static FileId FileIdAt(const std::string& path);
  // Notes the device and inode of the file just opened and of its side files; `before` is the
  // path's stat() from before the open, null when there was no file.
  void NoteOpenFile(const struct stat* before);
  bool HasAnyTable();
  // Makes the index again with kIndexPrefixes when it was created without (one transaction).
  void AddPrefixIndexIfMissing();
  // Every store table that exists has the store's columns, and eventtype comes with eventitem.
  bool HasStoreColumns();

  // The keyword search when the keyword has a word, else the page walk.
  bool Search(int count, const Hmx::CStringT<char>* type, int64_t& cursor, int64_t start, int64_t end,
              const Hmx::CStringT<char>& keyword, std::vector<ZEventItem_s>& out);
  bool CollectPages(int count, const Hmx::CStringT<char>* type, int64_t& cursor, int64_t start, int64_t end,
                    std::vector<ZEventItem_s>& out);
  // `pattern` is the keyword's index query (BuildKeywordPattern), never empty.
  bool KeywordSearch(int count, const Hmx::CStringT<char>* type, int64_t& cursor, int64_t start, int64_t end,
                     const std::string& pattern, std::vector<ZEventItem_s>& out);

  QMDB::FtsVTable fts_table_;
  QMDB::MetaTable meta_table_;
  QMDB::Database* db_ = nullptr;
  ZEventItemTable item_table_;
  ZEventPayloadTable payload_table_;
  Hmx::FilePath file_path_;
  int32_t current_version_ = kCurrentVersion;
  int32_t compatible_version_ = kCompatibleVersion;
  int32_t recovery_count_ = 0;  // never reset
  int32_t reopened_ = 0;        // the last recovery reopened the file
  // Set-aside suffix asked for by an error since the last recovery ("" = none).
  std::string pending_recovery_;
  bool recovering_ = false;
  uint64_t open_generation_ = 0;
  // The open file and its write-ahead log and index as noted at the open (IsOpenFileAtPath).
  FileId open_file_;
  FileId open_wal_;
  FileId open_shm_;
};

}  // namespace ns_qoro_telemetry
