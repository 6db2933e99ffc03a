#include "MonitorLog/QoroMonitorLogData.h"

#include <json/reader.h>
#include <json/writer.h>

#include <limits>
#include <memory>

#include "common/QoroPolicyAppData.h"
#include "logging/logging.h"

namespace ns_qoro_telemetry {

const char kPersistedLogItemsApplication[] = "QoroChat";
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

bool MonitorLogItemDataList::ReadItems(const Json::Value& value) {
  if (value.empty()) return true;  // null, [] or {}: nothing stored
  if (!value.isArray()) return false;
  for (const Json::Value& element : value) {
    // An element that is not an object holds no record; reading it would invent an empty one.
    if (!element.isObject()) return false;
    MonitorLogItemData item;
    if (!item.FromJsonValue(element)) return false;
    items.push_back(item);
  }
  return true;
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

bool ReadPersistedLogItems(const Hmx::CStringT<char>& key, MonitorLogItemDataList& out) {
  Hmx::CStringT<char> text;
  if (!AppDataReadString(key, text, kPersistedLogItemsApplication)) return false;
  MonitorLogItemDataList read;
  if (!read.FromJsonString(text.str())) return false;
  out.items.insert(out.items.end(), read.items.begin(), read.items.end());
  return true;
}

bool ReplacePersistedLogItems(const Hmx::CStringT<char>& key, int32_t category, const MonitorLogItemDataList& share) {
  if (AppDataStore() == nullptr) return false;

  // The other services' shares stay as stored, in their order; a text that cannot be read as a
  // list holds nothing that could be kept.
  Hmx::CStringT<char> text;
  const bool stored = AppDataReadString(key, text, kPersistedLogItemsApplication) && !text.IsEmpty();
  MonitorLogItemDataList merged;
  if (stored) {
    MonitorLogItemDataList read;
    if (read.FromJsonString(text.str())) {
      for (const MonitorLogItemData& item : read.items) {
        if (item.category != category) merged.items.push_back(item);
      }
    }
  } else if (share.items.empty()) {
    return true;  // nothing stored and nothing to store
  }
  merged.items.insert(merged.items.end(), share.items.begin(), share.items.end());

  if (!AppDataWriteString(key, Hmx::CStringT<char>(merged.ToJsonString()), kPersistedLogItemsApplication)) {
    HMX_LOG(logging::LOG_WARNING) << "ReplacePersistedLogItems" << " failed to store " << share.items.size() << " items";
    return false;
  }
  return true;
}

}  // namespace ns_qoro_telemetry
