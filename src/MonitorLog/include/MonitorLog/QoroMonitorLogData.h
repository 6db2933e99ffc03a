#pragma once

// Monitor-log payloads kept in the host's app-data store between runs, and the small reflection
// layer that maps their named fields to JSON members in both directions.
//
// Stored text (no indentation, members in ascending key order):
//   {"monitorLogItemDataList":[{"category":4,"collectionUrl":"...","is_login":1,"payload":"...",
//                               "run_id":"..."}]}
// "run_id" names the run of the monitor-log service that stored the record; readers of the
// records ignore it. The readers of the stored text (ReadPersistedLogItems,
// ReadPersistedLogItemsText, and the read half of ReplacePersistedLogItems and
// RemoveLoadedPersistedLogItems) skip an element of the list that holds no readable record (not
// an object, or a member they cannot take), with a log line naming its index and kind, and read
// on; a rewrite of the list leaves it out. Only a text that is no list at all is unreadable.

#include <json/value.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Hmx/CStringT.h"
#include "common/JsonCompat.h"

namespace ns_qoro_telemetry {

namespace json_auto_detail {
// Json::writeString with a StreamWriterBuilder whose "indentation" is "".
std::string WriteCompact(const Json::Value& value);
}  // namespace json_auto_detail

// A record that converts itself to and from a JSON object. Keeps the last document it wrote
// or read.
class IJsonAutoConverter {
 public:
  virtual ~IJsonAutoConverter() = default;

  // Every field written into a fresh value (null when there is none).
  virtual Json::Value ToJsonValue() = 0;
  // Compact text of ToJsonValue(); empty when that value is empty.
  virtual std::string ToJsonString() = 0;
  // Runs the reader of every field present in `doc`; true when all that ran succeeded.
  virtual bool FromJsonValue(const Json::Value& doc) = 0;
  // False for an empty or malformed text, else FromJsonValue of the parsed document.
  virtual bool FromJsonString(const std::string& text) = 0;
  // Writes every field into `doc`.
  virtual void AppendToJsonValue(Json::Value& doc) = 0;

  const Json::Value& LastDocument() const { return last_document_; }

 protected:
  Json::Value last_document_;
};

// Field tables of a converter whose most derived class is T. A class registers each field once
// with a writer (the member's JSON value) and a reader (takes the member's JSON value, false
// when it cannot be used). A second registration under the same name changes nothing.
template <typename T>
class IJsonAutoConverterImpl : public IJsonAutoConverter {
 public:
  using Writer = Json::Value (T::*)();
  using Reader = bool (T::*)(const Json::Value&);

  Json::Value ToJsonValue() override {
    Json::Value doc;
    T* self = Self();
    if (self == nullptr) return doc;
    WriteFields(*self, doc);
    last_document_ = doc;
    return doc;
  }

  std::string ToJsonString() override {
    Json::Value doc = ToJsonValue();
    if (doc.empty()) return std::string();
    return json_auto_detail::WriteCompact(doc);
  }

  bool FromJsonValue(const Json::Value& doc) override {
    T* self = Self();
    if (self == nullptr) return false;
    bool ok = true;
    for (const auto& field : readers_) {
      const ReaderEntry& entry = field.second;
      if (entry.whole_document) {
        ok = (self->*entry.reader)(doc) && ok;
      } else if (json::IsMemberWithValidFormat(doc, field.first.c_str())) {
        ok = (self->*entry.reader)(doc[field.first]) && ok;
      }
    }
    last_document_ = doc;
    return ok;
  }

  bool FromJsonString(const std::string& text) override {
    if (text.empty()) return false;
    Json::Value doc;
    if (!json::Parse(text, doc, json::Reader::kBuilder)) return false;
    return FromJsonValue(doc);
  }

  void AppendToJsonValue(Json::Value& doc) override {
    T* self = Self();
    if (self == nullptr) return;
    WriteFields(*self, doc);
    last_document_ = doc;
  }

 protected:
  IJsonAutoConverterImpl() = default;
  // A copy re-derives its own typed view instead of keeping the source's.
  IJsonAutoConverterImpl(const IJsonAutoConverterImpl& other)
      : IJsonAutoConverter(other), writers_(other.writers_), readers_(other.readers_) {}
  IJsonAutoConverterImpl& operator=(const IJsonAutoConverterImpl& other) {
    IJsonAutoConverter::operator=(other);
    writers_ = other.writers_;
    readers_ = other.readers_;
    return *this;
  }

  // `whole_document`: the reader gets the whole document instead of the member (and runs
  // whether or not the member is present).
  void RegisterField(const std::string& name, Writer writer, Reader reader, bool whole_document = false) {
    if (writers_.count(name) != 0 || readers_.count(name) != 0) return;
    writers_.emplace(name, writer);
    readers_.emplace(name, ReaderEntry{whole_document, reader});
  }

 private:
  struct ReaderEntry {
    bool whole_document;
    Reader reader;
  };

  T* Self() {
    if (!self_checked_) {
      self_ = dynamic_cast<T*>(this);
      self_checked_ = true;
    }
    return self_;
  }

  void WriteFields(T& self, Json::Value& doc) {
    for (const auto& field : writers_) doc[field.first] = (self.*field.second)();
  }

  std::map<std::string, Writer> writers_;
  std::map<std::string, ReaderEntry> readers_;
  T* self_ = nullptr;
  bool self_checked_ = false;
};

// One persisted payload.
class MonitorLogItemData : public IJsonAutoConverterImpl<MonitorLogItemData> {
 public:
  MonitorLogItemData();
  MonitorLogItemData(const Hmx::CStringT<char>& payload, int32_t category, int32_t is_login,
                     const Hmx::CStringT<char>& collection_url);
  MonitorLogItemData(const MonitorLogItemData& other);
  MonitorLogItemData& operator=(const MonitorLogItemData& other);
  ~MonitorLogItemData() override;

  Hmx::CStringT<char> payload;         // "payload"
  int32_t category = 0;                // "category"
  int32_t is_login = 0;                // "is_login": 1 when stored for a signed-in user
  Hmx::CStringT<char> collection_url;  // "collectionUrl": the collector endpoint of the category

 private:
  void RegisterFields();
  Json::Value WritePayload();
  Json::Value WriteCategory();
  Json::Value WriteIsLogin();
  Json::Value WriteCollectionUrl();
  bool ReadPayload(const Json::Value& value);
  bool ReadCategory(const Json::Value& value);
  bool ReadIsLogin(const Json::Value& value);
  bool ReadCollectionUrl(const Json::Value& value);
};

// The stored list of persisted payloads.
class MonitorLogItemDataList : public IJsonAutoConverterImpl<MonitorLogItemDataList> {
 public:
  MonitorLogItemDataList();
  MonitorLogItemDataList(const MonitorLogItemDataList& other);
  MonitorLogItemDataList& operator=(const MonitorLogItemDataList& other);
  ~MonitorLogItemDataList() override;

  // Reading appends to this list; it does not empty it first. FromJsonValue/FromJsonString stop
  // at the first element that is not a readable record, with failure (the records before it stay
  // appended); the store's readers below skip such an element instead.
  std::vector<MonitorLogItemData> items;  // "monitorLogItemDataList"

 private:
  void RegisterFields();
  Json::Value WriteItems();
  bool ReadItems(const Json::Value& value);
};

// Application of the app-data store that holds the persisted payloads.
extern const char kPersistedLogItemsApplication[];  // "QoroChat"
// Application of the app-data store that holds the payloads a service was given after the
// shut-down notice (SendLog): a list of the same form under the same key, kept apart from the
// share so that storing one costs a write of the few kept there, not of the whole share.
extern const char kPersistedLateLogItemsApplication[];  // "QoroChat.AfterShutDown"
// Storage key used when no user identifier is known.
extern const char kPersistedLogItemsNoUserKey[];     // "MonitorLog_NoUserID"

// The storage key for a user identifier (the identifier itself, or the no-user key).
Hmx::CStringT<char> PersistedLogItemsKey(const Hmx::CStringT<char>& user_id);

// A persisted record for one payload: is_login is 1 exactly when `user_id` is non-empty.
MonitorLogItemData MakePersistedLogItem(const Hmx::CStringT<char>& payload, int32_t category,
                                        const Hmx::CStringT<char>& user_id,
                                        const Hmx::CStringT<char>& collection_url);

// Replaces the share of `category` stored by `run` (its entries) in the list stored under `key`
// in application "QoroChat" with `share`, keeping every other entry as it is stored: other
// categories', and those of other runs (other processes on the store, earlier runs) of this
// category too, so that each monitor-log service's last persist decides exactly what it stored
// itself. The read and the write are one step of the store against any other process's persist.
// The share's records carry `run` (member "run_id"; none when `run` is empty, which stands for the
// entries stored without one). A stored text that cannot be read as a list is replaced; an
// unreadable element of a readable list is left out (every readable entry around it is kept).
// True when the list is stored (or nothing was stored and `share` is empty); false when there is
// no app-data store or the write fails. The text is written entry by entry, with no JSON tree of
// the list: without a run, byte for byte what MonitorLogItemDataList::ToJsonString writes for the
// same records.
bool ReplacePersistedLogItems(const Hmx::CStringT<char>& key, int32_t category, const MonitorLogItemDataList& share,
                              const std::string& run = std::string());

// The same for a share of one record per payload, each with `category`, is_login 1 exactly when
// `user_id` is non-empty, and `collection_url`; the payloads are read where they are, not copied.
// `application`: the list's application in the store (the share's, or the late sends').
bool ReplacePersistedLogItems(const Hmx::CStringT<char>& key, int32_t category,
                              const std::vector<const Hmx::CStringT<char>*>& payloads,
                              const Hmx::CStringT<char>& user_id, const Hmx::CStringT<char>& collection_url,
                              const std::string& run = std::string(),
                              const char* application = kPersistedLogItemsApplication);

// One service's share for ReplacePersistedShares: its category and run, and one record per
// payload with is_login 1 exactly when `user_id` is non-empty and `collection_url`. Every pointer
// is borrowed for the call.
struct PersistedShareView {
  int32_t category = 0;
  const std::string* run = nullptr;
  const Hmx::CStringT<char>* user_id = nullptr;
  const Hmx::CStringT<char>* collection_url = nullptr;
  std::vector<const Hmx::CStringT<char>*> payloads;
};

// ReplacePersistedLogItems for several shares at once, in one step of the store: the stored list
// is read and written once for all of them.
bool ReplacePersistedShares(const Hmx::CStringT<char>& key, const std::vector<PersistedShareView>& shares,
                            const char* application = kPersistedLogItemsApplication);

// Reads the list stored under `key` in application "QoroChat" into `out` (appending), skipping
// unreadable elements as the load does. False when there is no store, nothing is stored, or the
// text is not a readable list; `out` is then left as it was.
bool ReadPersistedLogItems(const Hmx::CStringT<char>& key, MonitorLogItemDataList& out);

// Reads a stored list from `text` into `out` (appending), with one mark per record read (in the
// order of `out`'s new records): what tells that stored record from any other, its run included,
// for RemoveLoadedPersistedLogItems. Unreadable elements are skipped (and get no mark). False when
// the text is not a readable list; `out` and `marks` are then left as they were.
bool ReadPersistedLogItemsText(const std::string& text, MonitorLogItemDataList& out, std::vector<uint64_t>& marks);

// Marks of stored records (ReadPersistedLogItemsText), each to be taken once: of a record stored
// twice and marked once, one is taken.
class PersistedMarks {
 public:
  explicit PersistedMarks(std::vector<uint64_t> marks);
  // True, using the mark up, when `mark` is among those not taken yet.
  bool Take(uint64_t mark);

 private:
  std::vector<uint64_t> marks_;  // sorted
  std::vector<bool> taken_;
};

// Takes the records a load marked (`loaded`, one stored record per mark) out of the list stored
// under `key` and keeps every other readable one, such as those another process stored after the
// load, and leaves out unreadable elements; the key is deleted when nothing is left or the text is
// not a readable list. The read and the write are one step of the store. True when the store
// committed (or nothing was stored).
bool RemoveLoadedPersistedLogItems(const Hmx::CStringT<char>& key, std::vector<uint64_t> loaded,
                                   const char* application = kPersistedLogItemsApplication);

}  // namespace ns_qoro_telemetry
