#include "EventDataManager/ZEventDataBase.h"

#include <unistd.h>

#include <cstdio>
#include <unordered_map>

#include "Hmx/HmxTime.h"
#include "QMDB/Database.h"
#include "QMDB/Statement.h"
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

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

const char EventDataBase::kIndexName[] = "eventindex";
// Separators: [ ] space LF CR { } ' " ( ) : , .  (the apostrophe doubled inside the quotes).
const char EventDataBase::kIndexTokenizer[] = "unicode61 remove_diacritics 0 separators '[] \n\r{}''\"\"():,.'";
static_assert(sizeof(EventDataBase::kIndexTokenizer) == 60, "the tokenizer text is 59 bytes");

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
      HMX_LOG(4) << "EventDataBase::Init db open failed, but new db created " << file_path_.value();
    } else {
      HMX_LOG(4) << "EventDataBase::Init db open failed : " << file_path_.value();
    }
  }
  return ok;
}

bool EventDataBase::OpenOnce(bool* fileOpenFailed) {
  if (!db_ || file_path_.empty()) return false;
  if (db_->is_open()) db_->Close();
  if (!db_->Open(file_path_)) {
    // Open reports the failure itself, after any recovery it leads to.
    if (fileOpenFailed) {
      *fileOpenFailed = true;
    } else {
      HMX_LOG(4) << "EventDataBase::Init db open failed : " << file_path_.value();
    }
    return false;
  }
  item_table_.Init(db_);
  payload_table_.Init(db_);
  fts_table_.Init(db_, kIndexName);

  if (!meta_table_.Init(db_, current_version_, compatible_version_) || !pending_recovery_.empty()) {
    HMX_LOG(4) << "Unable to init the meta table.";
    db_->Close();
    return false;
  }
  const int storedCompatible = meta_table_.GetCompatibleVersionNumber();
  if (storedCompatible > current_version_) {
    HMX_LOG(4) << "database is too new, current version: " << current_version_
               << " compatible version:" << storedCompatible;
    db_->Close();
    return false;
  }
  if (!db_->DoesTableExist("eventitem")) {
    // eventtype comes only together with eventitem.
    const bool created = db_->ExecuteWithTimeout(kCreateItemTable, kSchemaTimeout) &&
                         db_->ExecuteWithTimeout(kCreateTypeTable, kSchemaTimeout);
    if (!created || !db_->is_open() || !pending_recovery_.empty()) {
      HMX_LOG(4) << "create item table failed";
      db_->Close();
      return false;
    }
  }
  if (!db_->DoesTableExist("eventpayload")) {
    if (!db_->ExecuteWithTimeout(kCreatePayloadTable, kSchemaTimeout) || !db_->is_open() ||
        !pending_recovery_.empty()) {
      HMX_LOG(4) << "create item table failed";
      db_->Close();
      return false;
    }
  }
  if (!db_->ExecuteWithTimeout(kCreatePayloadIdIndex, kSchemaTimeout)) {
    HMX_LOG(3) << "EventDataBase::Open payload id index not created: " << file_path_.value();
  }
  fts_table_.CreateTable("eventpayload", "payload", "erowid", kIndexTokenizer, QMDB::kFtsCreateIfNotExists);
  meta_table_.GetVersionNumber();
  if (!pending_recovery_.empty()) {
    // The file failed while being prepared: it is set aside by the caller.
    db_->Close();
    return false;
  }
  return db_->is_open();
}

void EventDataBase::OnDatabaseError(int error, const Hmx::CStringT<char>& path) {
  std::string suffix;
  if (error == QMDB::kErrorKeyRejected) {
    HMX_LOG(4) << "EventDataBase error_callback, db keylost db path:" << path;
    suffix = ".decfail";
  } else if (!QMDB::IsErrorCatastrophic(error)) {
    if (error == QMDB::kErrorBusy) {
      HMX_LOG(4) << "EventDataBase error_callback: DBBusy db path:" << path;
    } else {
      HMX_LOG(4) << "EventDataBase error_callback: " << error << " db path:" << path;
    }
    return;
  } else {
    HMX_LOG(4) << "EventDataBase error_callback, db corrupt err:" << error << " db path:" << path;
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

std::string EventDataBase::BuildKeywordPattern(const std::string& keyword) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < keyword.size()) {
    while (i < keyword.size() && IsBlank(keyword[i])) ++i;
    size_t begin = i;
    while (i < keyword.size() && !IsBlank(keyword[i])) ++i;
    if (i > begin) tokens.push_back(keyword.substr(begin, i - begin));
  }
  std::string pattern;
  for (size_t t = 0; t < tokens.size(); ++t) {
    if (t) pattern += ' ';
    pattern += '"';
    for (char c : tokens[t]) {
      if (c == '"') pattern += '"';
      pattern += c;
    }
    pattern += '"';
  }
  if (!pattern.empty()) pattern += '*';
  return pattern;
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
  // Each index query of a prefix reads the whole match list, and each round reads its rows with
  // one statement: when the filters reject most hits, the rounds grow (up to kKeywordBatch row
  // ids) so that the walk does not cost one query per page of hits.
  const int maxBatch = count > kKeywordBatch ? count : kKeywordBatch;
  int batch = count;
  std::vector<int64_t> ids;
  std::unordered_map<int64_t, ZEventItem_s> rows;
  for (int round = 0; round < kMaxSearchRounds && out.size() < static_cast<size_t>(count); ++round) {
    if (!fts_table_.SearchWith(pattern, ids, cursor, batch, QMDB::kFtsOrderDescending)) return false;
    if (ids.empty()) break;
    rows.clear();
    if (!item_table_.ItemsByRowIds(ids, rows)) return false;
    for (int64_t id : ids) {
      cursor = id;
      auto row = rows.find(id);
      // An index entry whose item is gone is passed over.
      if (row == rows.end()) continue;
      if (InWindow(row->second.time, start, end) && (!type || row->second.type == *type))
        out.push_back(std::move(row->second));
      if (out.size() >= static_cast<size_t>(count)) break;
    }
    batch = batch > maxBatch / 2 ? maxBatch : batch * 2;
  }
  return true;
}

bool EventDataBase::ItemsViaTimeAndKeyword(int count, int64_t& cursor, int64_t start, int64_t end,
                                           const Hmx::CStringT<char>& keyword, std::vector<ZEventItem_s>& out) {
  // A keyword of white space only has no token and filters nothing.
  const std::string pattern = BuildKeywordPattern(keyword.str());
  if (!pattern.empty()) return KeywordSearch(count, nullptr, cursor, start, end, pattern, out);
  return CollectPages(count, nullptr, cursor, start, end, out);
}

bool EventDataBase::ItemsViaEventTypeAndTimeAndKeyword(int count, const Hmx::CStringT<char>& type, int64_t& cursor,
                                                       int64_t start, int64_t end, const Hmx::CStringT<char>& keyword,
                                                       std::vector<ZEventItem_s>& out) {
  const std::string pattern = BuildKeywordPattern(keyword.str());
  if (!pattern.empty()) return KeywordSearch(count, &type, cursor, start, end, pattern, out);
  return CollectPages(count, &type, cursor, start, end, out);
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
  HMX_LOG(2) << "HalfCleanup" << "lenFile=" << size << ", item_count=" << count;
  if (item_table_.IsOpen() && payload_table_.IsOpen()) {
    const int64_t median = count >= 2 ? item_table_.RowIdAtOffset(count / 2) : 0;
    if (median >= 1 && item_table_.DeleteBelow(median)) payload_table_.DeleteBelow(median);
  }
  fts_table_.RebuildIndex();
  return true;
}

}  // namespace ns_qoro_telemetry
