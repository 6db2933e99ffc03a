#include "MonitorLog/QoroMonitorLogData.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>

#include "common/QoroPolicyAppData.h"
#include "core/JsonText.h"
#include "logging/logging.h"

namespace ns_qoro_telemetry {

const char kPersistedLogItemsApplication[] = "QoroChat";
const char kPersistedLateLogItemsApplication[] = "QoroChat.AfterShutDown";
const char kPersistedLogItemsNoUserKey[] = "MonitorLog_NoUserID";

namespace json_auto_detail {

std::string WriteCompact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

}  // namespace json_auto_detail

namespace {

// A text member: strings, numbers, booleans and null read as their text; arrays and objects
// have none.
bool ReadText(const Json::Value& value, Hmx::CStringT<char>& out) {
  if (value.isArray() || value.isObject()) return false;
  out = Hmx::CStringT<char>(value.asString());
  return true;
}

// An integer member, read as a 64-bit value and kept as 32 bits. Texts, arrays, objects and
// numbers outside the 64-bit range have no integer value.
bool ReadInt32(const Json::Value& value, int32_t& out) {
  if (value.isNull() || value.isBool() || value.isInt64()) {
    out = static_cast<int32_t>(value.asInt64());
    return true;
  }
  if (value.isDouble()) {
    const double d = value.asDouble();
    if (!(d >= static_cast<double>(std::numeric_limits<int64_t>::min()) &&
          d < static_cast<double>(std::numeric_limits<int64_t>::max()))) {
      return false;
    }
    out = static_cast<int32_t>(static_cast<int64_t>(d));
    return true;
  }
  return false;
}

// What the list reader does at an element that holds no readable record.
enum class AtUnreadable {
  kStop,  // the reading fails there (the records before it have been taken)
  kSkip,  // the element is passed over with a log line; the reading goes on
};

// A JSON value's kind, as the log names it.
const char* KindOf(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return "null";
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      return "a number";
    case Json::stringValue:
      return "a string";
    case Json::booleanValue:
      return "a boolean";
    case Json::arrayValue:
      return "an array";
    case Json::objectValue:
      return "an object";
  }
  return "a value";
}

// What makes `element` unreadable, by kinds and member names only: the values can hold user
// data. Each member is tried alone with the record's own readers; only registered members can
// fail, so the names are the record's own and the text stays short.
std::string DescribeUnreadable(const Json::Value& element);

// At most this many unreadable elements of one list are named in the log, one line each; a last
// line counts them all.
constexpr size_t kNamedUnreadableElements = 3;

// The list member: null, [] or {} holds nothing; otherwise an array whose elements are read in
// order into records handed to `take` (with the element they were read from). An element that is
// not a readable record stops the reading with failure or is skipped, as `at_unreadable` says.
// False when the value is not a list, or at a stop.
template <typename Take>
bool ReadStoredList(const Json::Value& value, AtUnreadable at_unreadable, Take take) {
  if (value.empty()) return true;  // null, [] or {}: nothing stored
  if (!value.isArray()) return false;
  size_t index = 0;
  size_t skipped = 0;
  for (auto it = value.begin(); it != value.end(); ++it, ++index) {
    const Json::Value& element = *it;
    MonitorLogItemData item;
    // An element that is not an object holds no record; reading it would invent an empty one.
    if (element.isObject() && item.FromJsonValue(element)) {
      take(item, element);
      continue;
    }
    if (at_unreadable == AtUnreadable::kStop) return false;
    if (++skipped <= kNamedUnreadableElements) {
      HMX_LOG(logging::LOG_WARNING) << "ReadStoredList skipped an unreadable element at index " << index << ": "
                                    << DescribeUnreadable(element);
    }
  }
  if (skipped > kNamedUnreadableElements) {
    HMX_LOG(logging::LOG_WARNING) << "ReadStoredList skipped " << skipped << " unreadable elements of " << index;
  }
  return true;
}

std::string DescribeUnreadable(const Json::Value& element) {
  if (!element.isObject()) return std::string(KindOf(element)) + ", not a record";
  std::string out;
  for (const std::string& name : element.getMemberNames()) {
    Json::Value alone(Json::objectValue);
    alone[name] = element[name];
    MonitorLogItemData probe;
    if (probe.FromJsonValue(alone)) continue;
    const Json::Value& member = element[name];
    out += out.empty() ? "a record whose \"" : ", \"";
    // The text readers take every number: a number fails only as an integer beyond 64 bits.
    out += name + "\" is " + (member.isNumeric() ? "a number out of range" : KindOf(member));
  }
  return out.empty() ? std::string("a record that cannot be read") : out;
}

}  // namespace

// ---- MonitorLogItemData ----

MonitorLogItemData::MonitorLogItemData() { RegisterFields(); }

MonitorLogItemData::MonitorLogItemData(const Hmx::CStringT<char>& payload_text, int32_t category_value,
                                       int32_t is_login_value, const Hmx::CStringT<char>& url)
    : payload(payload_text), category(category_value), is_login(is_login_value), collection_url(url) {
  RegisterFields();
}

MonitorLogItemData::MonitorLogItemData(const MonitorLogItemData& other) = default;
MonitorLogItemData& MonitorLogItemData::operator=(const MonitorLogItemData& other) = default;
MonitorLogItemData::~MonitorLogItemData() = default;

void MonitorLogItemData::RegisterFields() {
  RegisterField("payload", &MonitorLogItemData::WritePayload, &MonitorLogItemData::ReadPayload);
  RegisterField("category", &MonitorLogItemData::WriteCategory, &MonitorLogItemData::ReadCategory);
  RegisterField("is_login", &MonitorLogItemData::WriteIsLogin, &MonitorLogItemData::ReadIsLogin);
  RegisterField("collectionUrl", &MonitorLogItemData::WriteCollectionUrl, &MonitorLogItemData::ReadCollectionUrl);
}

Json::Value MonitorLogItemData::WritePayload() { return Json::Value(payload.str()); }
Json::Value MonitorLogItemData::WriteCategory() { return Json::Value(category); }
// An integer, not a JSON boolean.
Json::Value MonitorLogItemData::WriteIsLogin() { return Json::Value(is_login); }
Json::Value MonitorLogItemData::WriteCollectionUrl() { return Json::Value(collection_url.str()); }

bool MonitorLogItemData::ReadPayload(const Json::Value& value) { return ReadText(value, payload); }
bool MonitorLogItemData::ReadCategory(const Json::Value& value) { return ReadInt32(value, category); }
bool MonitorLogItemData::ReadIsLogin(const Json::Value& value) { return ReadInt32(value, is_login); }
bool MonitorLogItemData::ReadCollectionUrl(const Json::Value& value) { return ReadText(value, collection_url); }

// ---- MonitorLogItemDataList ----

MonitorLogItemDataList::MonitorLogItemDataList() { RegisterFields(); }
MonitorLogItemDataList::MonitorLogItemDataList(const MonitorLogItemDataList& other) = default;
MonitorLogItemDataList& MonitorLogItemDataList::operator=(const MonitorLogItemDataList& other) = default;
MonitorLogItemDataList::~MonitorLogItemDataList() = default;

void MonitorLogItemDataList::RegisterFields() {
  RegisterField("monitorLogItemDataList", &MonitorLogItemDataList::WriteItems, &MonitorLogItemDataList::ReadItems);
}

Json::Value MonitorLogItemDataList::WriteItems() {
  Json::Value list(Json::arrayValue);
  for (MonitorLogItemData& item : items) list.append(item.ToJsonValue());
  return list;
}

// The records' own reader stops at the first unreadable element; the readers of the stored text
// (below) skip it.
bool MonitorLogItemDataList::ReadItems(const Json::Value& value) {
  return ReadStoredList(value, AtUnreadable::kStop,
                        [this](MonitorLogItemData& item, const Json::Value&) { items.push_back(item); });
}

// ---- storage ----

Hmx::CStringT<char> PersistedLogItemsKey(const Hmx::CStringT<char>& user_id) {
  return user_id.IsEmpty() ? Hmx::CStringT<char>(kPersistedLogItemsNoUserKey) : user_id;
}

MonitorLogItemData MakePersistedLogItem(const Hmx::CStringT<char>& payload, int32_t category,
                                        const Hmx::CStringT<char>& user_id,
                                        const Hmx::CStringT<char>& collection_url) {
  return MonitorLogItemData(payload, category, user_id.IsEmpty() ? 0 : 1, collection_url);
}

namespace {

// One record of the stored list as the writer reads it; the texts stay where they are.
struct StoredEntryView {
  const std::string* payload;
  int32_t category;
  int32_t is_login;
  const std::string* collection_url;
  const std::string* run;  // empty: stored without a run (by an earlier version)
};

// A record kept from the stored text (another run's or another category's), its texts taken
// from the reader.
struct KeptEntry {
  Hmx::CStringT<char> payload;
  int32_t category;
  int32_t is_login;
  Hmx::CStringT<char> collection_url;
  std::string run;
};

constexpr char kStoredListOpen[] = "{\"monitorLogItemDataList\":[";
constexpr char kStoredListClose[] = "]}";
// The member naming the run that stored a record. The loaders read only the four members of a
// record, so a text with it loads as before, and a record without it is an earlier run's.
constexpr char kRunMember[] = "run_id";
// Room the text writer may ask for beyond the bytes it writes (a key's separator and escapes).
constexpr size_t kWriterSlack = 16;

// A record's object as MonitorLogItemData::ToJsonValue and JsonCpp's compact writer give it:
// members in ascending key order, is_login an integer; the run, when there is one, last.
void WriteStoredEntry(QoroSnowplow::JsonText& text, const StoredEntryView& entry) {
  QoroSnowplow::JsonMembers members(text);
  members.Key("category").Int(entry.category);
  members.Key("collectionUrl").String(entry.collection_url->data(), entry.collection_url->size());
  members.Key("is_login").Int(entry.is_login);
  members.Key("payload").String(entry.payload->data(), entry.payload->size());
  if (!entry.run->empty()) members.Key(kRunMember).String(entry.run->data(), entry.run->size());
  members.End();
}

// {"monitorLogItemDataList":[<record>,...]}. The length is measured first (each record written
// into a scratch text as long as the longest record), so that the text is one allocation of its
// final size: no tree of the list, no doubling buffer and no copy of the text.
std::string WriteStoredList(const std::vector<StoredEntryView>& entries) {
  size_t length = sizeof(kStoredListOpen) - 1 + sizeof(kStoredListClose) - 1;
  if (!entries.empty()) length += entries.size() - 1;  // the commas
  {
    std::string scratch;
    for (const StoredEntryView& entry : entries) {
      scratch.clear();
      QoroSnowplow::JsonText text(scratch);
      WriteStoredEntry(text, entry);
      text.Finish();
      length += scratch.size();
    }
  }
  std::string out;
  out.reserve(length + kWriterSlack);
  {
    QoroSnowplow::JsonText text(out);
    text.Raw(kStoredListOpen);
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) text.Char(',');
      WriteStoredEntry(text, entries[i]);
    }
    text.Raw(kStoredListClose);
  }
  return out;
}

// The run a stored record names (empty for one stored without a run).
std::string StoredRun(const Json::Value& element) {
  const Json::Value& stored_run = element[kRunMember];
  return stored_run.isString() ? stored_run.asString() : std::string();
}

// Reads the stored list in `text` as MonitorLogItemDataList::FromJsonString parses it, without the
// list's copy of the document, handing each record with its run to `take`. An element that holds
// no readable record loses only itself: it is skipped (with a log line naming its index and kind)
// and the reading goes on, so that no reader of the store (a load, a store, a removal) gives up the
// readable records around it. False when the text is not a readable list (not JSON, or the member
// is not an array); nothing has been taken then. The reader's documents are gone when this returns.
template <typename Take>
bool ReadStoredText(const std::string& text, Take take) {
  Json::Value doc;
  if (!json::Parse(text, doc, json::Reader::kBuilder)) return false;
  const char* const list = "monitorLogItemDataList";
  if (!json::IsMemberWithValidFormat(doc, list)) return true;
  return ReadStoredList(doc[list], AtUnreadable::kSkip, [&take](MonitorLogItemData& item, const Json::Value& element) {
    take(item, StoredRun(element));
  });
}

// The records of `text` for which `drop(item, run)` answers false, in their order (none when the
// text is not a readable list); false when it is not.
template <typename Drop>
bool ReadKeptEntries(const std::string& text, Drop drop, std::vector<KeptEntry>& kept) {
  const bool readable = ReadStoredText(text, [&kept, &drop](MonitorLogItemData& item, std::string run) {
    if (drop(item, run)) return;
    kept.push_back(
        KeptEntry{std::move(item.payload), item.category, item.is_login, std::move(item.collection_url), std::move(run)});
  });
  if (!readable) kept.clear();
  return readable;
}

// The views of the kept records, with room for `more`.
std::vector<StoredEntryView> KeptViews(const std::vector<KeptEntry>& kept, size_t more) {
  std::vector<StoredEntryView> entries;
  entries.reserve(kept.size() + more);
  for (const KeptEntry& entry : kept) {
    entries.push_back(
        StoredEntryView{&entry.payload.str(), entry.category, entry.is_login, &entry.collection_url.str(), &entry.run});
  }
  return entries;
}

// What tells a stored record from another: all its members, hashed (FNV-1a over each member with
// its length, so that no two different records share a text to hash).
uint64_t RecordMark(const MonitorLogItemData& item, const std::string& run) {
  uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
      hash ^= bytes[i];
      hash *= 1099511628211ull;
    }
  };
  auto field = [&mix](const std::string& text) {
    const uint64_t size = text.size();
    mix(&size, sizeof(size));
    mix(text.data(), text.size());
  };
  mix(&item.category, sizeof(item.category));
  mix(&item.is_login, sizeof(item.is_login));
  field(item.collection_url.str());
  field(run);
  field(item.payload.str());
  return hash;
}

// Stores the kept records followed by the shares (`append_share` appends the views of the shares'
// records to `entries`), read and written in one step of the store; [first, last) names the
// (category, run) of each share, whose stored entries are replaced.
template <typename Share, typename AppendShare>
bool ReplaceShares(const Hmx::CStringT<char>& key, const Share* first, const Share* last, size_t share_size,
                   const char* application, AppendShare append_share) {
  if (AppDataStore() == nullptr) return false;
  using Update = Hmx::IQoroAppPropDataApi::Update;
  // One transaction: another process's persist of the same key comes wholly before or after
  // this one, so neither replaces what the other has just stored.
  const bool stored = AppDataUpdateString(
      key,
      [&](Hmx::CStringT<char>* current, Hmx::CStringT<char>& next) {
        // Every other run's entries, and this run's of other categories, stay as stored, in
        // their order; a text that cannot be read as a list holds nothing that could be kept. An
        // element that holds no record is not written again: no start could ever load it.
        std::vector<KeptEntry> kept;
        if (current == nullptr || current->IsEmpty()) {
          if (share_size == 0) return Update::kKeep;  // nothing stored, nothing to store
        } else {
          ReadKeptEntries(
              current->str(),
              [first, last](const MonitorLogItemData& item, const std::string& item_run) {
                for (const Share* share = first; share != last; ++share) {
                  if (item.category == share->first && item_run == *share->second) return true;
                }
                return false;
              },
              kept);
          // The kept entries hold their texts: the stored text goes before the new one is made.
          std::string().swap(current->str());
        }
        std::vector<StoredEntryView> entries = KeptViews(kept, share_size);
        append_share(entries);
        next = Hmx::CStringT<char>(WriteStoredList(entries));
        return Update::kWrite;
      },
      application);
  if (!stored) {
    HMX_LOG(logging::LOG_WARNING) << "ReplacePersistedLogItems" << " failed to store " << share_size << " items";
  }
  return stored;
}

template <typename AppendShare>
bool ReplaceShare(const Hmx::CStringT<char>& key, int32_t category, const std::string& run, size_t share_size,
                  const char* application, AppendShare append_share) {
  const std::pair<int32_t, const std::string*> replaced(category, &run);
  return ReplaceShares(key, &replaced, &replaced + 1, share_size, application, append_share);
}

}  // namespace

bool ReplacePersistedLogItems(const Hmx::CStringT<char>& key, int32_t category, const MonitorLogItemDataList& share,
                              const std::string& run) {
  return ReplaceShare(key, category, run, share.items.size(), kPersistedLogItemsApplication,
                      [&](std::vector<StoredEntryView>& entries) {
    for (const MonitorLogItemData& item : share.items) {
      entries.push_back(
          StoredEntryView{&item.payload.str(), item.category, item.is_login, &item.collection_url.str(), &run});
    }
  });
}

bool ReplacePersistedLogItems(const Hmx::CStringT<char>& key, int32_t category,
                              const std::vector<const Hmx::CStringT<char>*>& payloads,
                              const Hmx::CStringT<char>& user_id, const Hmx::CStringT<char>& collection_url,
                              const std::string& run, const char* application) {
  std::vector<PersistedShareView> shares(1);
  shares[0].category = category;
  shares[0].run = &run;
  shares[0].user_id = &user_id;
  shares[0].collection_url = &collection_url;
  shares[0].payloads = payloads;
  return ReplacePersistedShares(key, shares, application);
}

bool ReplacePersistedShares(const Hmx::CStringT<char>& key, const std::vector<PersistedShareView>& shares,
                            const char* application) {
  std::vector<std::pair<int32_t, const std::string*>> replaced;
  size_t share_size = 0;
  for (const PersistedShareView& share : shares) {
    replaced.emplace_back(share.category, share.run);
    share_size += share.payloads.size();
  }
  return ReplaceShares(key, replaced.data(), replaced.data() + replaced.size(), share_size, application,
                       [&](std::vector<StoredEntryView>& entries) {
                         for (const PersistedShareView& share : shares) {
                           const int32_t is_login = share.user_id->IsEmpty() ? 0 : 1;
                           for (const Hmx::CStringT<char>* payload : share.payloads) {
                             entries.push_back(StoredEntryView{&payload->str(), share.category, is_login,
                                                               &share.collection_url->str(), share.run});
                           }
                         }
                       });
}

bool ReadPersistedLogItems(const Hmx::CStringT<char>& key, MonitorLogItemDataList& out) {
  Hmx::CStringT<char> text;
  if (!AppDataReadString(key, text, kPersistedLogItemsApplication)) return false;
  MonitorLogItemDataList read;
  auto take = [&read](MonitorLogItemData& item, std::string) { read.items.push_back(std::move(item)); };
  if (!ReadStoredText(text.str(), take)) return false;
  out.items.insert(out.items.end(), std::make_move_iterator(read.items.begin()),
                   std::make_move_iterator(read.items.end()));
  return true;
}

bool ReadPersistedLogItemsText(const std::string& text, MonitorLogItemDataList& out, std::vector<uint64_t>& marks) {
  MonitorLogItemDataList read;
  std::vector<uint64_t> read_marks;
  const bool readable = ReadStoredText(text, [&read, &read_marks](MonitorLogItemData& item, std::string run) {
    read_marks.push_back(RecordMark(item, run));
    read.items.push_back(std::move(item));
  });
  if (!readable) return false;
  out.items.insert(out.items.end(), std::make_move_iterator(read.items.begin()),
                   std::make_move_iterator(read.items.end()));
  marks.insert(marks.end(), read_marks.begin(), read_marks.end());
  return true;
}

PersistedMarks::PersistedMarks(std::vector<uint64_t> marks) : marks_(std::move(marks)), taken_(marks_.size(), false) {
  std::sort(marks_.begin(), marks_.end());
}

bool PersistedMarks::Take(uint64_t mark) {
  for (auto it = std::lower_bound(marks_.begin(), marks_.end(), mark); it != marks_.end() && *it == mark; ++it) {
    const size_t i = static_cast<size_t>(it - marks_.begin());
    if (taken_[i]) continue;
    taken_[i] = true;
    return true;
  }
  return false;
}

bool RemoveLoadedPersistedLogItems(const Hmx::CStringT<char>& key, std::vector<uint64_t> loaded,
                                   const char* application) {
  if (AppDataStore() == nullptr) return false;
  using Update = Hmx::IQoroAppPropDataApi::Update;
  return AppDataUpdateString(
      key,
      [&loaded](Hmx::CStringT<char>* current, Hmx::CStringT<char>& next) {
        if (current == nullptr) return Update::kKeep;
        // One stored record leaves per loaded one: the same record stored twice and loaded once
        // stays once.
        PersistedMarks taken(loaded);
        std::vector<KeptEntry> kept;
        const bool readable = ReadKeptEntries(
            current->str(),
            [&taken](const MonitorLogItemData& item, const std::string& run) { return taken.Take(RecordMark(item, run)); },
            kept);
        // A text that is not a readable list holds nothing any start could load; nor does an
        // element of the list that holds no record, which is not written again.
        if (!readable || kept.empty()) return Update::kDelete;
        std::string().swap(current->str());
        next = Hmx::CStringT<char>(WriteStoredList(KeptViews(kept, 0)));
        return Update::kWrite;
      },
      application);
}

}  // namespace ns_qoro_telemetry
