#pragma once

// Small helpers the metrics services share: the current time, typed views of records created
// by ObjectID, and ownership of records and items until they are handed to a log item.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Hmx/HmxTime.h"
#include "MonitorLog/IMonitorLogItem.h"
#include "QoroTelemetry/IQoroTelemetryAPI.h"
#include "core/ISnowplowObject.h"

namespace ns_qoro_telemetry {
namespace apm {

inline int64_t NowMs() { return Hmx::Time::Now().ToMilliseconds(); }

// The record's view of interface IQS (by its interface id), or null.
template <typename IQS>
IQS* View(QoroSnowplow::ISnowplowObject* record) {
  return record ? static_cast<IQS*>(record->query_interface(IQS::kInterfaceId)) : nullptr;
}

// A record owned until it is handed over; released through the telemetry service (or deleted
// when there is none) otherwise.
class OwnedRecord {
 public:
  OwnedRecord() = default;
  OwnedRecord(IQoroTelemetryAPI* api, QoroSnowplow::ISnowplowObject* record) : api_(api), record_(record) {}
  OwnedRecord(IQoroTelemetryAPI* api, QoroSnowplow::ObjectID id)
      : api_(api), record_(api ? api->createObject(id) : nullptr) {}
  ~OwnedRecord() { reset(); }
  OwnedRecord(const OwnedRecord&) = delete;
  OwnedRecord& operator=(const OwnedRecord&) = delete;
  OwnedRecord(OwnedRecord&& o) noexcept : api_(o.api_), record_(o.release()) {}

  QoroSnowplow::ISnowplowObject* get() const { return record_; }
  explicit operator bool() const { return record_ != nullptr; }
  QoroSnowplow::ISnowplowObject* release() {
    QoroSnowplow::ISnowplowObject* r = record_;
    record_ = nullptr;
    return r;
  }
  void reset() {
    if (!record_) return;
    if (api_)
      api_->ReleaseObject(record_);
    else
      delete record_;
    record_ = nullptr;
  }

 private:
  IQoroTelemetryAPI* api_ = nullptr;
  QoroSnowplow::ISnowplowObject* record_ = nullptr;
};

// Releases every record of the list (through the service when given) and empties it.
inline void ReleaseRecords(IQoroTelemetryAPI* api, std::vector<QoroSnowplow::ISnowplowObject*>& records) {
  for (QoroSnowplow::ISnowplowObject* r : records) {
    if (!r) continue;
    if (api)
      api->ReleaseObject(r);
    else
      delete r;
  }
  records.clear();
}

// A log item owned until it is handed to AddLogItem; released through its creator otherwise.
template <typename Owner>
class OwnedItem {
 public:
  OwnedItem(Owner* owner, IMonitorLogItem* item) : owner_(owner), item_(item) {}
  ~OwnedItem() {
    if (item_ && owner_) owner_->ReleaseLogItem(item_);
  }
  OwnedItem(const OwnedItem&) = delete;
  OwnedItem& operator=(const OwnedItem&) = delete;
  IMonitorLogItem* get() const { return item_; }
  IMonitorLogItem* operator->() const { return item_; }
  explicit operator bool() const { return item_ != nullptr; }
  IMonitorLogItem* release() {
    IMonitorLogItem* i = item_;
    item_ = nullptr;
    return i;
  }

 private:
  Owner* owner_;
  IMonitorLogItem* item_;
};

// Entities travelling with a posted task: released with the task unless taken out, so that a
// dropped or refused task leaks nothing.
class EntityHandOver {
 public:
  EntityHandOver() = default;
  explicit EntityHandOver(std::vector<QoroSnowplow::ISnowplowObject*> records)
      : slot_(std::make_shared<Slot>(std::move(records))) {}
  std::vector<QoroSnowplow::ISnowplowObject*> Take() {
    std::vector<QoroSnowplow::ISnowplowObject*> out;
    if (slot_) out.swap(slot_->records);
    return out;
  }

 private:
  struct Slot {
    explicit Slot(std::vector<QoroSnowplow::ISnowplowObject*> r) : records(std::move(r)) {}
    ~Slot() { ReleaseRecords(nullptr, records); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    std::vector<QoroSnowplow::ISnowplowObject*> records;
  };
  std::shared_ptr<Slot> slot_;
};

// Calls a function when the scope is left, however it is left.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() { f_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

// A short, stable stand-in for personal data in log lines (FNV-1a, 8 hex digits, with a '#').
inline std::string ShortHash(const std::string& text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out = "#";
  for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(h >> shift) & 0xF];
  return out;
}

// `text` with every occurrence of each non-empty secret replaced by its short hash.
inline std::string Redact(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    const std::string hash = ShortHash(secret);
    for (size_t pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + hash.size()))
      text.replace(pos, secret.size(), hash);
  }
  return text;
}

}  // namespace apm
}  // namespace ns_qoro_telemetry
