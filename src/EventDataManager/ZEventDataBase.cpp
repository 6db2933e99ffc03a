#include "EventDataManager/ZEventDataBase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "Hmx/HmxTime.h"
#include "QMDB/Database.h"
#include "QMDB/Statement.h"
#include "QMDB/Transaction.h"
#include "logging/logging.h"

namespace ns_qoro_telemetry {

namespace {

const char kCreateItemTable[] =
    "CREATE TABLE eventitem (id TEXT NOT NULL, name TEXT,type TEXT, time INTEGER64, erowid INTEGER PRIMARY KEY "
    "AUTOINCREMENT)";
const char kCreateTypeTable[] = "CREATE TABLE eventtype (type TEXT NOT NULL)";
const char kCreatePayloadTable[] = "CREATE TABLE eventpayload (id TEXT NOT NULL, payload TEXT, erowid INTEGER PRIMARY KEY)";
// Content and export look payloads up by item id; without this index each lookup reads the
// whole payload table.
const char kCreatePayloadIdIndex[] = "CREATE INDEX IF NOT EXISTS eventpayload_id ON eventpayload (id)";

// Schema statements wait at most this long for a lock held elsewhere.
const Hmx::TimeDelta kSchemaTimeout = Hmx::TimeDelta::FromMicroseconds(1000000);

bool InWindow(int64_t time, int64_t start, int64_t end) {
  // A side below 1 is open.
  return (start < 1 || time >= start) && (end < 1 || time < end);
}

// A NUL separates words like white space: it would end the query text inside the index.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\0';
}

// The code point of the UTF-8 sequence at text[i] (advancing i), or -1 for a stray byte.
int32_t NextCodePoint(const std::string& text, size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (extra == 0) return -1;
  int32_t cp = lead & (0x3F >> extra);
  for (; extra > 0; --extra) {
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  return cp;
}

// Whether the index's tokenizer keeps cp inside a token: ASCII letters and digits, the letters
// and numbers of Latin-1, and, beyond those, everything but the general punctuation block
// (spaces, dashes, quotation marks). A word made only of other characters yields no token, and
// a quoted phrase without a token would match nothing.
bool IsWordCodePoint(int32_t cp) {
  if (cp < 0) return false;
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  if (cp < 0xC0) return cp == 0xAA || cp == 0xB2 || cp == 0xB3 || cp == 0xB5 || cp == 0xB9 || cp == 0xBA || (cp >= 0xBC && cp <= 0xBE);
  if (cp == 0xD7 || cp == 0xF7) return false;
  return cp < 0x2000 || cp > 0x206F;
}

bool HasWordCharacter(const std::string& token) {
  for (size_t i = 0; i < token.size();)
    if (IsWordCodePoint(NextCodePoint(token, i))) return true;
  return false;
}

}  // namespace

const char EventDataBase::kIndexName[] = "eventindex";
// Separators: [ ] space LF CR { } ' " ( ) : , .  (the apostrophe doubled inside the quotes).
const char EventDataBase::kIndexTokenizer[] = "unicode61 remove_diacritics 0 separators '[] \n\r{}''\"\"():,.'";
static_assert(sizeof(EventDataBase::kIndexTokenizer) == 60, "the tokenizer text is 59 bytes");
const char EventDataBase::kIndexPrefixes[] = "1";

EventDataBase::~EventDataBase() {
  // The callback points at this object; the connection may outlive it.
  if (db_) db_->reset_error_callback();
}

bool EventDataBase::IsOpen() const { return db_ && db_->is_open(); }

void EventDataBase::Close() {
  if (db_) db_->Close();
}

bool EventDataBase::Init(const Hmx::CStringT<char>& path, const Hmx::CStringT<char>& userId, int /*flag*/) {
  file_path_ = Hmx::FilePath(path);
  if (!db_) return false;
  if (db_->is_open()) db_->Close();
  const Hmx::CStringT<char> callbackPath = path;
  db_->set_error_callback([this, callbackPath](int error, QMDB::Statement*) { OnDatabaseError(error, callbackPath); });
  return Open(userId);
}

bool EventDataBase::Open(const Hmx::CStringT<char>& /*userId*/) {
  bool fileOpenFailed = false;
  bool ok = OpenOnce(&fileOpenFailed);
  bool recovered = false;
  if (!recovering_ && !pending_recovery_.empty() && RecoverIfNeeded()) {
    ok = reopened_ != 0;
    recovered = true;
  }
  // The file itself would not open: one line says whether a fresh file took its place.
  if (fileOpenFailed) {
    if (recovered && ok) {
      HMX_LOG(logging::LOG_FAILURE) << "EventDataBase::Init db open failed, but new db created " << file_path_.value();
    } else {
      HMX_LOG(logging::LOG_FAILURE) << "EventDataBase::Init db open failed : " << file_path_.value();
    }
  }
  return ok;
}

bool EventDataBase::OpenOnce(bool* fileOpenFailed) {
  if (!db_ || file_path_.empty()) return false;
  if (db_->is_open()) db_->Close();
  struct stat before {};
  const bool existed = ::stat(file_path_.value().c_str(), &before) == 0;
  // The file is recognised before anything is written to it: the open switches its journal.
  bool refused = false;
  const bool opened = db_->Open(file_path_, [this, &refused](QMDB::Database&) {
    refused = !RecogniseFile();
    return !refused;
  });
  if (!opened) {
    // A refused file opened well; what became of it is logged already.
    if (refused) return false;
    // Open reports the failure itself, after any recovery it leads to.
    if (fileOpenFailed) {
      *fileOpenFailed = true;
    } else {
      HMX_LOG(logging::LOG_FAILURE) << "EventDataBase::Init db open failed : " << file_path_.value();
    }
    return false;
  }
  item_table_.Init(db_);
  payload_table_.Init(db_);
  fts_table_.Init(db_, kIndexName);

  // Creates the version table of a new file; an existing one is only read.
  if (!meta_table_.Init(db_, current_version_, compatible_version_) || !pending_recovery_.empty()) {
    HMX_LOG(logging::LOG_FAILURE) << "Unable to init the meta table.";
    db_->Close();
    return false;
  }
  if (!db_->DoesTableExist("eventitem")) {
    // eventtype comes only together with eventitem.
    const bool created = db_->ExecuteWithTimeout(kCreateItemTable, kSchemaTimeout) &&
                         db_->ExecuteWithTimeout(kCreateTypeTable, kSchemaTimeout);
    if (!created || !db_->is_open() || !pending_recovery_.empty()) {
      HMX_LOG(logging::LOG_FAILURE) << "create item table failed";
      db_->Close();
      return false;
    }
  }
  if (!db_->DoesTableExist("eventpayload")) {
    if (!db_->ExecuteWithTimeout(kCreatePayloadTable, kSchemaTimeout) || !db_->is_open() ||
        !pending_recovery_.empty()) {
      HMX_LOG(logging::LOG_FAILURE) << "create item table failed";
      db_->Close();
      return false;
    }
  }
  if (!db_->ExecuteWithTimeout(kCreatePayloadIdIndex, kSchemaTimeout)) {
    HMX_LOG(logging::LOG_WARNING) << "EventDataBase::Open payload id index not created: " << file_path_.value();
  }
  fts_table_.CreateTable("eventpayload", "payload", "erowid", kIndexTokenizer, QMDB::kFtsCreateIfNotExists,
                         kIndexPrefixes);
  AddPrefixIndexIfMissing();
  meta_table_.GetVersionNumber();
  if (!pending_recovery_.empty()) {
    // The file failed while being prepared: it is set aside by the caller.
    db_->Close();
    return false;
  }
  if (!db_->is_open()) return false;
  NoteOpenFile(existed ? &before : nullptr);
  ++open_generation_;
  return true;
}

bool EventDataBase::RecogniseFile() {
  // A file without a version table is new or empty (no table at all: the store's to make), or
  // another program's.
  if (!QMDB::MetaTable::DoesTableExist(db_)) {
    if (HasAnyTable()) return RefuseForeignFile("no version table");
    return pending_recovery_.empty();
  }
  // The table is there: Init only reads it.
  if (!meta_table_.Init(db_, current_version_, compatible_version_) || !pending_recovery_.empty()) {
    HMX_LOG(logging::LOG_FAILURE) << "Unable to init the meta table.";
    return false;
  }
  const int storedCompatible = meta_table_.GetCompatibleVersionNumber();
  if (storedCompatible > current_version_) {
    // Left as it is: a newer build reads it again.
    HMX_LOG(logging::LOG_FAILURE) << "database is too new, current version: " << current_version_
               << " compatible version:" << storedCompatible;
    return false;
  }
  // Versions from 1 on are the store's (a newer one that declares itself compatible is read as
  // it is); a version table without a valid version is not the store's.
  if (meta_table_.GetVersionNumber() < 1) return RefuseForeignFile("no valid version");
  if (!HasStoreColumns()) return RefuseForeignFile("other columns");
  return pending_recovery_.empty();
}

EventDataBase::FileId EventDataBase::FileIdAt(const std::string& path) {
  FileId id;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return id;
  id.known = true;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  return id;
}

void EventDataBase::NoteOpenFile(const struct stat* before) {
  const std::string& path = file_path_.value();
  open_file_ = FileIdAt(path);
  // A file that changed at the path while it was being opened may not be the open one: it is
  // left unknown, and the next check opens the file at the path again.
  if (before && open_file_.known &&
      !(static_cast<uint64_t>(before->st_dev) == open_file_.device &&
        static_cast<uint64_t>(before->st_ino) == open_file_.inode))
    open_file_.known = false;
  // The preparation has read the file, so its write-ahead log and index are there by now.
  open_wal_ = FileIdAt(path + "-wal");
  open_shm_ = FileIdAt(path + "-shm");
}

bool EventDataBase::IsOpenFileAtPath() const {
  if (!IsOpen() || !open_file_.known) return false;
  return open_file_.SameAs(FileIdAt(file_path_.value()));
}

void EventDataBase::CloseMovedFile() {
  Close();
  // The connection of a file that was moved away leaves its write-ahead log and index at the
  // path (it does not checkpoint a moved file); applied to the file now at the path they would
  // bring the old items back into it. Side files of another file (the replacement's own) stay.
  const std::string& path = file_path_.value();
  const struct {
    const char* suffix;
    const FileId& noted;
  } sides[] = {{"-wal", open_wal_}, {"-shm", open_shm_}};
  for (const auto& side : sides) {
    const std::string sidePath = path + side.suffix;
    if (side.noted.known && side.noted.SameAs(FileIdAt(sidePath)) && Hmx::IsSafePath(sidePath))
      ::unlink(sidePath.c_str());
  }
  open_file_ = open_wal_ = open_shm_ = FileId();
}

void EventDataBase::AddPrefixIndexIfMissing() {
  const std::string definition = fts_table_.Definition();
  if (definition.empty() || definition.find(std::string("prefix='") + kIndexPrefixes + "'") != std::string::npos)
    return;
  // A file made before the prefix index: the index is made again once, from the payloads. A
  // failure (a full disk) rolls back and leaves the old index, which answers the same, slower.
  QMDB::Transaction transaction(db_);
  if (!transaction.Begin()) return;
  if (fts_table_.DropTable() &&
      fts_table_.CreateTable("eventpayload", "payload", "erowid", kIndexTokenizer, 0, kIndexPrefixes) &&
      fts_table_.RebuildIndex() && transaction.Commit()) {
    HMX_LOG(logging::LOG_PROGRESS) << "EventDataBase::Open index made again with prefixes " << kIndexPrefixes << ": "
               << file_path_.value();
  }
}

bool EventDataBase::HasAnyTable() {
  QMDB::Statement s = db_->GetUniqueStatement("SELECT 1 FROM sqlite_master WHERE type = 'table' LIMIT 1");
  return s.Step();
}

bool EventDataBase::HasStoreColumns() {
  struct Table {
    const char* name;
    std::vector<const char*> columns;
  };
  static const Table kTables[] = {{"eventitem", {"id", "name", "type", "time", "erowid"}},
                                  {"eventtype", {"type"}},
                                  {"eventpayload", {"id", "payload", "erowid"}},
                                  {kIndexName, {"payload"}}};
  const bool hasItems = db_->DoesTableExist("eventitem");
  for (const Table& table : kTables) {
    if (!db_->DoesTableExist(table.name)) {
      // eventtype is made together with eventitem: one without the other is not a store file.
      if (hasItems && std::string(table.name) == "eventtype") return false;
      continue;
    }
    for (const char* column : table.columns)
      if (!db_->DoesColumnExist(table.name, column)) return false;
  }
  return true;
}

bool EventDataBase::RefuseForeignFile(const char* why) {
  HMX_LOG(logging::LOG_FAILURE) << "EventDataBase::Open not a store file (" << why << "), db path:" << file_path_.value();
  if (recovery_count_ < kMaxRecoveries && pending_recovery_.empty()) pending_recovery_ = ".malformed";
  return false;
}

void EventDataBase::OnDatabaseError(int error, const Hmx::CStringT<char>& path) {
  std::string suffix;
  if (error == QMDB::kErrorKeyRejected) {
    HMX_LOG(logging::LOG_FAILURE) << "EventDataBase error_callback, db keylost db path:" << path;
    suffix = ".decfail";
  } else if (!QMDB::IsErrorCatastrophic(error)) {
    if (error == QMDB::kErrorBusy) {
      HMX_LOG(logging::LOG_FAILURE) << "EventDataBase error_callback: DBBusy db path:" << path;
    } else {
      HMX_LOG(logging::LOG_FAILURE) << "EventDataBase error_callback: " << error << " db path:" << path;
    }
    return;
  } else {
    HMX_LOG(logging::LOG_FAILURE) << "EventDataBase error_callback, db corrupt err:" << error << " db path:" << path;
    suffix = ".malformed";
  }
  // The failing call is still on the stack: only note what is to be done. With every recovery
  // used up, the error is only logged.
  if (recovery_count_ < kMaxRecoveries && pending_recovery_.empty()) pending_recovery_ = suffix;
}

bool EventDataBase::RecoverIfNeeded() {
  if (recovering_) return false;
  recovering_ = true;
  bool ran = false;
  while (!pending_recovery_.empty()) {
    std::string suffix;
    suffix.swap(pending_recovery_);
    if (recovery_count_ >= kMaxRecoveries) break;
    SetFileAside(suffix);
    ++recovery_count_;
    // Errors of the fresh file queue another round (within the limit).
    reopened_ = OpenOnce() ? 1 : 0;
    ran = true;
  }
  pending_recovery_.clear();
  recovering_ = false;
  return ran;
}

void EventDataBase::SetFileAside(const std::string& suffix) {
  if (db_) db_->Close();
  const std::string path = file_path_.value();
  if (path.empty()) return;
  if (::rename(path.c_str(), (path + suffix).c_str()) != 0 && Hmx::IsSafePath(path)) ::unlink(path.c_str());
  // Side files of the old file must not be applied to the fresh one.
  for (const char* side : {"-journal", "-wal", "-shm"}) {
    const std::string sidePath = path + side;
    if (Hmx::IsSafePath(sidePath)) ::unlink(sidePath.c_str());
  }
}

EventDataBase::KeywordKind EventDataBase::BuildKeywordPattern(const std::string& keyword, std::string& pattern) {
  pattern.clear();
  // A longer keyword is refused before it is read: its query would cost the io runner for
  // nothing a person types.
  if (keyword.size() > kMaxKeywordBytes) return KeywordKind::kNothing;
  std::vector<std::string> words;
  bool anyToken = false;
  size_t i = 0;
  while (i < keyword.size()) {
    while (i < keyword.size() && IsBlank(keyword[i])) ++i;
    size_t begin = i;
    while (i < keyword.size() && !IsBlank(keyword[i])) ++i;
    if (i == begin) continue;
    anyToken = true;
    std::string token = keyword.substr(begin, i - begin);
    // Punctuation alone is no word: quoted, it would be an empty phrase, and as the last
    // word it would take the prefix match away from the real last word.
    if (HasWordCharacter(token)) words.push_back(std::move(token));
  }
  if (!anyToken) return KeywordKind::kNone;
  if (words.empty() || words.size() > kMaxKeywordWords) return KeywordKind::kNothing;
  for (size_t t = 0; t < words.size(); ++t) {
    if (t) pattern += ' ';
    pattern += '"';
    for (char c : words[t]) {
      if (c == '"') pattern += '"';
      pattern += c;
    }
    pattern += '"';
  }
  pattern += '*';
  return KeywordKind::kMatch;
}

bool EventDataBase::CollectPages(int count, const Hmx::CStringT<char>* type, int64_t& cursor, int64_t start,
                                 int64_t end, std::vector<ZEventItem_s>& out) {
  if (count <= 0) return true;
  std::vector<ZEventItem_s> page;
  for (int round = 0; round < kMaxSearchRounds && out.size() < static_cast<size_t>(count); ++round) {
    page.clear();
    const bool ok = type ? item_table_.ItemsPageOfType(count, *type, cursor, page)
                         : item_table_.ItemsPage(count, cursor, page);
    if (!ok) return false;
    if (page.empty()) break;
    for (ZEventItem_s& item : page) {
      cursor = item.erowid;
      if (InWindow(item.time, start, end)) out.push_back(std::move(item));
      if (out.size() >= static_cast<size_t>(count)) break;
    }
  }
  return true;
}

bool EventDataBase::KeywordSearch(int count, const Hmx::CStringT<char>* type, int64_t& cursor, int64_t start,
                                  int64_t end, const std::string& pattern, std::vector<ZEventItem_s>& out) {
  if (count <= 0) return true;
  // One round: the item table filters the index's hits in the same statement.
  const size_t before = out.size();
  if (!item_table_.ItemsByKeyword(pattern, type, cursor, start, end, count, out)) return false;
  if (out.size() > before) cursor = out.back().erowid;
  return true;
}

bool EventDataBase::Search(int count, const Hmx::CStringT<char>* type, int64_t& cursor, int64_t start, int64_t end,
                           const Hmx::CStringT<char>& keyword, std::vector<ZEventItem_s>& out) {
  std::string pattern;
  switch (BuildKeywordPattern(keyword.str(), pattern)) {
    case KeywordKind::kMatch:
      return KeywordSearch(count, type, cursor, start, end, pattern, out);
    case KeywordKind::kNothing:
      HMX_LOG(logging::LOG_WARNING) << "EventDataBase keyword without a word or over the bound (" << keyword.GetLength()
                 << " bytes): nothing found";
      return IsOpen();
    case KeywordKind::kNone:
      break;
  }
  // A keyword of white space only has no token and filters nothing.
  return CollectPages(count, type, cursor, start, end, out);
}

bool EventDataBase::ItemsViaTimeAndKeyword(int count, int64_t& cursor, int64_t start, int64_t end,
                                           const Hmx::CStringT<char>& keyword, std::vector<ZEventItem_s>& out) {
  return Search(count, nullptr, cursor, start, end, keyword, out);
}

bool EventDataBase::ItemsViaEventTypeAndTimeAndKeyword(int count, const Hmx::CStringT<char>& type, int64_t& cursor,
                                                       int64_t start, int64_t end, const Hmx::CStringT<char>& keyword,
                                                       std::vector<ZEventItem_s>& out) {
  return Search(count, &type, cursor, start, end, keyword, out);
}

bool EventDataBase::NeedsHalfCleanup(int64_t fileSize, int64_t itemCount) {
  return fileSize > kCleanupFileSize && itemCount >= kCleanupItemCount;
}

bool EventDataBase::HalfCleanup() {
  // A file that failed since the last recovery is left alone until it has been set aside.
  if (!pending_recovery_.empty()) return false;
  const int64_t size = IsOpen() ? db_->FileSize() : 0;
  int64_t count = IsOpen() ? item_table_.Count() : 0;
  if (!NeedsHalfCleanup(size, count)) return false;
  HMX_LOG(logging::LOG_PROGRESS) << "HalfCleanup" << "lenFile=" << size << ", item_count=" << count;
  // Both deletes and the index rebuild are one transaction: a process killed part way leaves
  // the file as it was, never payloads without items or an index of rows that are gone.
  QMDB::Transaction transaction(db_);
  if (!transaction.Begin()) return true;
  if (item_table_.IsOpen() && payload_table_.IsOpen()) {
    const int64_t median = count >= 2 ? item_table_.RowIdAtOffset(count / 2) : 0;
    if (median >= 1 && !(item_table_.DeleteBelow(median) && payload_table_.DeleteBelow(median))) return true;
  }
  if (fts_table_.RebuildIndex()) transaction.Commit();
  return true;
}

}  // namespace ns_qoro_telemetry
