#pragma once

// Small helpers the metrics services share: the current time, typed views of records created
// by ObjectID, and ownership of records and items until they are handed to a log item.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Hmx/HmxTime.h"
#include "common/OwnedHandles.h"
#include "core/ISnowplowObject.h"
#include "qoro_telemetry/IMonitorLogItem.h"
#include "qoro_telemetry/IQoroTelemetryAPI.h"

namespace ns_qoro_telemetry {
namespace apm {

// The date now, for what is sent or stored as a date (metrics_time, step_time).
inline int64_t NowMs() { return Hmx::Time::Now().ToMilliseconds(); }

// The milliseconds from the date `thenMs` to the date `nowMs`, where only dates are known (a
// step read back from the scenario store, written by another process or in another run). A
// clock that went back in between counts as no time passed, so the result is never negative;
// a difference too large for int64 saturates at its maximum instead of overflowing.
inline int64_t ElapsedMs(int64_t nowMs, int64_t thenMs) {
  int64_t elapsed = 0;
  if (__builtin_sub_overflow(nowMs, thenMs, &elapsed)) return thenMs < 0 ? INT64_MAX : 0;
  return elapsed < 0 ? 0 : elapsed;
}

// The record's view of interface IQS (by its interface id), or null.
template <typename IQS>
IQS* View(QoroSnowplow::ISnowplowObject* record) {
  return record ? static_cast<IQS*>(record->query_interface(IQS::kInterfaceId)) : nullptr;
}

// The module's scoped owners (common/OwnedHandles.h), as the metrics services use them: records
// are created and released through the telemetry service.
using OwnedRecord = ::ns_qoro_telemetry::OwnedRecord<IQoroTelemetryAPI>;
using ::ns_qoro_telemetry::OwnedItem;
using ::ns_qoro_telemetry::ScopeExit;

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
