#pragma once

// Scoped ownership of what the service interfaces create and release: a record owned until it is
// handed over, a log item owned until it is handed to AddLogItem, and a function run when a scope
// is left. Records and items are released through the object that created them (its
// ReleaseObject / ReleaseLogItem), so these hold that creator rather than deleting by type.
//
// Plain values with no shared state: used on whichever thread owns the handle.

#include <utility>

#include "QoroSnowplowObjectID.h"
#include "core/ISnowplowObject.h"

namespace ns_qoro_telemetry {

class IMonitorLogItem;

// A record owned until it is handed over; released through its creator `Owner` (anything with
// createObject and ReleaseObject), or deleted when there is none.
template <typename Owner>
class OwnedRecord {
 public:
  OwnedRecord() = default;
  OwnedRecord(Owner* owner, QoroSnowplow::ISnowplowObject* record) : owner_(owner), record_(record) {}
  OwnedRecord(Owner* owner, QoroSnowplow::ObjectID id)
      : owner_(owner), record_(owner ? owner->createObject(id) : nullptr) {}
  ~OwnedRecord() { reset(); }
  OwnedRecord(const OwnedRecord&) = delete;
  OwnedRecord& operator=(const OwnedRecord&) = delete;
  OwnedRecord(OwnedRecord&& o) noexcept : owner_(o.owner_), record_(o.release()) {}

  QoroSnowplow::ISnowplowObject* get() const { return record_; }
  explicit operator bool() const { return record_ != nullptr; }
  QoroSnowplow::ISnowplowObject* release() {
    QoroSnowplow::ISnowplowObject* r = record_;
    record_ = nullptr;
    return r;
  }
  void reset() {
    if (!record_) return;
    if (owner_)
      owner_->ReleaseObject(record_);
    else
      delete record_;
    record_ = nullptr;
  }

 private:
  Owner* owner_ = nullptr;
  QoroSnowplow::ISnowplowObject* record_ = nullptr;
};

// A log item owned until it is handed to AddLogItem; released through its creator `Owner`
// (anything with ReleaseLogItem) otherwise.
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

}  // namespace ns_qoro_telemetry
