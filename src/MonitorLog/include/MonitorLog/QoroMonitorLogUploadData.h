#pragma once

// Upload policy and batching of one monitor-log service: the policy that says, per priority, how
// often a batch may go out, how soon a failed batch is retried and how many pending items force
// an upload; the item cache with its in-flight batch; and the upload data that decides on each
// heartbeat whether a batch is due, cuts it from the head of the cache into one upload job and
// settles the job when its response has been seen.
//
// Everything here runs on "main.thread.runner" and takes no lock.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "Hmx/CStringT.h"
#include "Hmx/HmxTime.h"
#include "qoro_telemetry/IMonitorLogItem.h"
#include "qoro_telemetry/QoroMonitorLogTypes.h"

namespace ns_qoro_telemetry {

class IEventDataPersister;
class IQoroMonitorLogStream;

// The built-in policy, used when the app-data store holds none (or one that cannot be applied).
extern const char kDefaultMonitorLogPolicy[];

// One priority section of the policy. Only priority, interval, retry and max drive the batching;
// limit and items are kept as parsed.
struct MonitorLogPolicyItem {
  uint32_t priority = 0;
  int32_t interval = 0;  // seconds between uploads
  int32_t retry = 0;     // seconds before a failed batch is retried
  uint32_t max = 0;      // pending items that force an upload (collector categories)
  uint32_t limit = 0;
  std::set<Hmx::CStringT<char>> items;
};

class MonitorLogPolicy {
 public:
  MonitorLogPolicy() = default;
  ~MonitorLogPolicy() = default;
  MonitorLogPolicy(const MonitorLogPolicy&) = delete;
  MonitorLogPolicy& operator=(const MonitorLogPolicy&) = delete;

  // Applies a policy when none is applied yet: the one stored under "monitor.log.policy.json" of
  // application "db.section.minitor.log", else the built-in default. A stored document that
  // cannot be applied is replaced by the built-in default (with a failure log line), so that a
  // bad document never stops every upload. A read that gave up (another process held the store
  // past the main runner's wait, a failed store) has the built-in default stand in: the stored
  // policy is read again by the calls that follow, at most every kRereadGapMs, until it is read,
  // and then applied whatever its version, unless another policy was applied meanwhile.
  void EnsureLoaded();
  // Applies a policy document. True when it was applied; false (and nothing changes) for empty
  // or malformed text, the version applied already, missing sections or no usable low section.
  bool Parse(const Hmx::CStringT<char>& text);
  // Deletes every section; the policy counts as not applied again.
  void Clear();

  bool IsApplied() const { return default_item_ != nullptr; }
  // The section of a priority, or null.
  const MonitorLogPolicyItem* GetItem(LogPriority priority) const;
  // The low section (null until a policy is applied).
  const MonitorLogPolicyItem* DefaultItem() const { return default_item_; }
  const Hmx::CStringT<char>& Version() const { return version_; }
  uint32_t DataInterval() const { return data_interval_; }    // seconds between two uploads
  uint32_t CheckInterval() const { return check_interval_; }  // seconds between two due-checks
  // The least time between two reads of a stored policy that could not be read (real time, as
  // the heartbeat's retries).
  static constexpr int64_t kRereadGapMs = 500;

 private:
  Hmx::CStringT<char> version_;
  // The built-in default stands in for a stored policy that could not be read yet; since when
  // the last read gave up.
  bool stands_in_ = false;
  Hmx::TimeTicks last_unread_;
  std::map<LogPriority, std::unique_ptr<MonitorLogPolicyItem>> items_;
  const MonitorLogPolicyItem* default_item_ = nullptr;
  uint32_t data_interval_ = 30;
  uint32_t check_interval_ = 3;
};

// The item cache: owned items in admission order, the head `_syncing_to_web_position` of which
// form the batch in flight (0: none). Keeps the running byte total for the admission limit and a
// hash of each item's properties so that the duplicate check does not walk the whole cache.
class CQoroMonitorLogItems {
 public:
  // Byte budget of one batch (item payload lengths plus 2 per item).
  static constexpr uint32_t kBatchByteBudget = 1000000;

  CQoroMonitorLogItems() = default;
  ~CQoroMonitorLogItems();
  CQoroMonitorLogItems(const CQoroMonitorLogItems&) = delete;
  CQoroMonitorLogItems& operator=(const CQoroMonitorLogItems&) = delete;

  // Takes the item (its payload must be rendered by now: its length is counted once here).
  // `counted` is the priority whose pending count the item is part of (0: none).
  void Append(std::unique_ptr<IMonitorLogItem> item, LogPriority counted = 0);
  // The first cached item that `item` duplicates (same number of properties, every property of
  // `item` present with an equal value), or null.
  IMonitorLogItem* FindDuplicate(IMonitorLogItem* item) const;

  // The number of head items whose payloads fit `budget`: the index of the first item that
  // takes the running total above it, or the number of items.
  size_t ByteCount(uint64_t budget) const;
  // Payload bytes of the whole cache, counted as ByteCount counts them.
  uint64_t TotalBytes() const { return total_bytes_; }

  // The next batch: empty while a batch is in flight; otherwise the head items within the batch
  // budget, and always at least the head item (an item larger than the budget goes alone). Unless
  // peeking, the batch becomes the one in flight.
  void GetToWriteNetItems(std::vector<IMonitorLogItem*>& out, bool peek);

  // Items handed to the event store are marked so that a retried batch does not hand them again.
  bool IsHandedToStore(size_t index) const { return entries_[index].handed_to_store; }
  // The priority whose pending count the item at `index` is part of (0: none).
  LogPriority CountedPriority(size_t index) const { return entries_[index].counted; }
  void MarkHandedToStore(size_t index) { entries_[index].handed_to_store = true; }

  // Takes the first `count` items (the settled batch) out of the cache; the caller deletes them.
  std::vector<std::unique_ptr<IMonitorLogItem>> TakeHead(size_t count);
  // Deletes the last `count` items (benchmarks hold the cache at one size with it; never items of
  // a cut still to be handed to the event store).
  void DeleteTail(size_t count);
  // Deletes every item.
  void DeleteAll();

  uint32_t SyncingPosition() const { return _syncing_to_web_position; }
  void SetSyncingPosition(uint32_t position) { _syncing_to_web_position = position; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  IMonitorLogItem* at(size_t index) const { return entries_[index].item.get(); }

 private:
  struct Entry {
    std::unique_ptr<IMonitorLogItem> item;
    uint32_t bytes = 0;  // payload length + 2
    bool hashed = false;  // false: the item can never be a duplicate (see FindDuplicate)
    size_t hash = 0;
    bool handed_to_store = false;
    LogPriority counted = 0;
  };

  // Forgets the entry's hash and bytes; its item stays in the entry.
  void Forget(const Entry& entry);

  uint32_t _syncing_to_web_position = 0;
  std::vector<Entry> entries_;
  uint64_t total_bytes_ = 0;
  std::unordered_multimap<size_t, IMonitorLogItem*> by_hash_;
};

// One upload: the batch's payload in its output stream (owned), the head items it carries and the
// outcome. Settling a job touches exactly the items and counts it carried.
class QoroDataJob {
 public:
  QoroDataJob();
  ~QoroDataJob();
  QoroDataJob(const QoroDataJob&) = delete;
  QoroDataJob& operator=(const QoroDataJob&) = delete;

  // The stream's payload when there is a stream, else `payload`.
  const Hmx::CStringT<char>& GetPayload() const;
  // Moves that payload out (the job engine hands it to the request), leaving it empty.
  Hmx::CStringT<char> TakePayload();
  // Items written into the stream (0 without a stream).
  uint32_t GetItemCount() const;

  std::unique_ptr<IQoroMonitorLogStream> stream;
  Hmx::CStringT<char> payload;  // used only without a stream
  uint32_t success = 0;         // set by the job engine
  // The head items of the cache this job carries (0: a job without cached items) and how many
  // of them each priority counts.
  uint32_t carried_items = 0;
  std::map<LogPriority, uint32_t> carried_counts;
};

// Pending and in-batch counts of one priority.
struct MonitorLogCounter {
  uint32_t pending = 0;
  uint32_t in_batch = 0;
};

class zMonitorLogData {
 public:
  zMonitorLogData();
  ~zMonitorLogData();
  zMonitorLogData(const zMonitorLogData&) = delete;
  zMonitorLogData& operator=(const zMonitorLogData&) = delete;

  void SetPolicy(MonitorLogPolicy* policy) { policy_ = policy; }
  void SetCategory(ZMonitorLogCategory category) { category_ = category; }
  void SetCountTrigger(bool on) { count_trigger_ = on ? 1 : 0; }
  void SetLastWrite(Hmx::TimeTicks time) { last_write_ = time; }
  void SetPersister(IEventDataPersister* persister) { persister_ = persister; }
  void SetManual(bool manual) { manual_ = manual ? 1 : 0; }

  // Appends an admitted item and counts it under its priority (0 counts as 3; priorities other
  // than 1..3 are not counted).
  void AddItem(std::unique_ptr<IMonitorLogItem> item, LogPriority priority);

  // Appends at most one new job when an upload is due. While a batch is in flight nothing is
  // cut: the in-flight mark and the counts stay as they are until that batch is settled. Every
  // interval (the check gate, the data interval, a priority's interval and retry) is real time
  // on the monotonic clock, so a date that is corrected neither stalls uploads nor lets them
  // all go at once.
  void CheckIfNeedWriteNet(const Hmx::TimeTicks& now, std::vector<QoroDataJob*>& jobs);
  // Settles and deletes a job: success (or a batch given up after more than 3 consecutive
  // failures) deletes the items it carried; any other failure keeps them as the head of the next
  // batch and counts them back as pending. Either way each priority's pending count then equals
  // its cached items not in flight.
  void OnJobIsDone(QoroDataJob* job, uint32_t consecutiveFailures);

  // Deletes the jobs in flight (service destruction).
  void DeleteAllJobs();
  // Deletes every cached item (service destruction), handing the last cut to the store first.
  void DeleteAllItems();

  // With the event store on, a cut leaves its items' hand-over to the store to a later call of
  // HandCutToStore (the service's next beat): cutting and writing a batch and handing it over
  // are then two stretches of the main runner instead of one. Every path that deletes cached
  // items hands them over first, so each cut item still reaches the store once, in batch order.
  bool HasCutToStore() const { return !to_store_.empty(); }
  void HandCutToStore();

  // The items of settled batches are not deleted when their batch is settled but a slice at a
  // time, at most `kReleasedPerSlice` per call: a batch is hundreds of items of many small
  // allocations each, and deleting them in one go, with the allocator's sorting of what they
  // freed at its next large request, would hold the main runner for milliseconds. What is left
  // of an earlier batch is deleted in full when the next one is settled. Returns the number
  // deleted.
  static constexpr size_t kReleasedPerSlice = 64;
  size_t ReleaseSettledSlice();
  size_t SettledAwaitingRelease() const { return released_.size() - released_from_; }

  CQoroMonitorLogItems& Items() { return items_; }
  const CQoroMonitorLogItems& Items() const { return items_; }
  const std::map<LogPriority, MonitorLogCounter>& Counters() const { return counters_; }
  uint32_t Pending(LogPriority priority) const;
  size_t JobsInFlight() const { return jobs_.size(); }
  Hmx::TimeTicks LastWrite() const { return last_write_; }
  Hmx::TimeTicks LastFailure() const { return last_failure_; }
  Hmx::TimeTicks LastCheck() const { return last_check_; }

 private:
  bool IsDue(const MonitorLogPolicyItem* item, int64_t secondsSinceFailure, int64_t secondsSinceWrite) const;
  // Records in `job` the head items of the batch just cut and moves their counts from pending
  // into in-batch.
  void CountIntoBatch(QoroDataJob& job, size_t batchSize);
  void PrepareToWriteWeb(const Hmx::TimeTicks& now, std::vector<QoroDataJob*>& jobs);

  ZMonitorLogCategory category_ = 0;
  MonitorLogPolicy* policy_ = nullptr;
  std::map<LogPriority, MonitorLogCounter> counters_;
  CQoroMonitorLogItems items_;
  uint32_t count_trigger_ = 0;
  Hmx::TimeTicks last_write_;
  Hmx::TimeTicks last_failure_;
  Hmx::TimeTicks last_check_;
  std::vector<std::unique_ptr<QoroDataJob>> jobs_;  // in flight; the job engine holds plain pointers
  IEventDataPersister* persister_ = nullptr;
  uint32_t manual_ = 0;
  // Items of the last cut not yet handed to the event store, in batch order.
  std::vector<IMonitorLogItem*> to_store_;
  // Items of the last settled batch not yet deleted, in cache order (see ReleaseSettledSlice).
  std::vector<std::unique_ptr<IMonitorLogItem>> released_;
  size_t released_from_ = 0;
};

}  // namespace ns_qoro_telemetry
