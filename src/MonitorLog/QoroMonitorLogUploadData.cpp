#include "MonitorLog/QoroMonitorLogUploadData.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>

#include "MonitorLog/QoroMonitorLogItem.h"
#include "MonitorLog/QoroMonitorLogOutputStream.h"
#include "common/JsonCompat.h"
#include "common/QoroPolicyAppData.h"
#include "logging/logging.h"
#include "qoro_telemetry/IEventDataManager.h"
#include "qoro_telemetry/IMonitorLogItem.h"

namespace ns_qoro_telemetry {

const char kDefaultMonitorLogPolicy[] =
    "{\"ver\": 1,\"data\":{\"interval\":30,"
    "\"realtime\":{\"interval\":30,\"retry\":30,\"max\":30,\"limit\":60,\"items\":\"\"},"
    "\"mid\":{\"interval\":120,\"retry\":120,\"max\":120,\"limit\":200,\"items\":\"\"},"
    "\"low\":{\"interval\":1800,\"retry\":1800,\"max\":1800,\"limit\":500}}}";

namespace {

// Integer members of a section; a missing or non-integer value counts as 0.
int64_t IntMember(const Json::Value& section, const char* name) {
  const Json::Value& value = section[name];
  return value.isInt64() ? value.asInt64() : 0;
}

std::unique_ptr<MonitorLogPolicyItem> BuildPolicyItem(const Json::Value& section, uint32_t priority) {
  auto item = std::make_unique<MonitorLogPolicyItem>();
  item->priority = priority;
  item->interval = static_cast<int32_t>(IntMember(section, "interval"));
  item->retry = static_cast<int32_t>(IntMember(section, "retry"));
  item->max = static_cast<uint32_t>(IntMember(section, "max"));
  item->limit = static_cast<uint32_t>(IntMember(section, "limit"));
  if (item->interval < 1 || item->retry < 1) return nullptr;
  const Json::Value& names = section["items"];
  if (names.isString()) {
    const std::string text = names.asString();
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find(';', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) item->items.insert(Hmx::CStringT<char>(text.substr(start, end - start)));
      start = end + 1;
    }
  }
  return item;
}

// The properties of an item that can be a duplicate at all, hashed. An item holding a list or an
// empty value never compares equal to another (those values are equal to nothing), and items of
// another implementation expose no property table; both are left unhashed.
bool HashProperties(IMonitorLogItem* item, size_t& hash) {
  auto* concrete = dynamic_cast<MonitorLogItem*>(item);
  if (concrete == nullptr) return false;
  size_t h = concrete->Properties().size();
  auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  for (const auto& property : concrete->Properties()) {
    const ZLogValue& value = property.second;
    mix(std::hash<int>()(property.first));
    mix(static_cast<size_t>(value.kind));
    switch (value.kind) {
      case ZLogValue::kBool: mix(value.scalar.b ? 1 : 0); break;
      case ZLogValue::kDouble: mix(std::hash<double>()(value.scalar.d)); break;
      case ZLogValue::kInt32: mix(std::hash<int32_t>()(value.scalar.i32)); break;
      case ZLogValue::kInt64: mix(std::hash<int64_t>()(value.scalar.i64)); break;
      case ZLogValue::kString: mix(std::hash<std::string>()(value.str)); break;
      case ZLogValue::kObject: mix(std::hash<const void*>()(value.object.get())); break;
      default: return false;
    }
  }
  hash = h;
  return true;
}

// Same number of properties and every property of `item` held by `cached` with an equal value.
bool IsDuplicateOf(MonitorLogItem* item, MonitorLogItem* cached) {
  const auto& mine = item->Properties();
  const auto& theirs = cached->Properties();
  if (mine.size() != theirs.size()) return false;
  for (const auto& property : mine) {
    auto it = theirs.find(property.first);
    if (it == theirs.end() || !(it->second == property.second)) return false;
  }
  return true;
}

// The C library's allocator puts small freed blocks aside and merges them only inside its next
// request for a large block, which then pays for every block freed since. One such request,
// right after a slice of items was deleted, has it merge what that slice freed now, instead of
// what many slices freed inside some later request of the main runner (the next batch's cut).
// With an allocator that merges at once it costs one small allocation.
void MergeFreedBlocks() {
  constexpr size_t kLargeRequest = 2048;  // above the allocator's range of small blocks
  void* volatile block = std::malloc(kLargeRequest);
  std::free(block);
}

// 0 when `then` is null (never); the monotonic clock does not go back, so never negative.
int64_t WholeSecondsSince(const Hmx::TimeTicks& now, const Hmx::TimeTicks& then) {
  if (then.is_null()) return 0;
  return std::max<int64_t>(0, (now - then).InSeconds());
}

}  // namespace

// ---- MonitorLogPolicy ----

void MonitorLogPolicy::EnsureLoaded() {
  if (default_item_ != nullptr) {
    if (!stands_in_) return;
    const Hmx::TimeTicks now = Hmx::TimeTicks::Now();
    if ((now - last_unread_).InMilliseconds() < kRereadGapMs) return;
  }
  using ReadStatus = Hmx::IQoroAppPropDataApi::ReadStatus;
  Hmx::CStringT<char> stored;
  const ReadStatus read = AppDataRead(kMonitorLogPolicyKey, stored, kMonitorLogPolicyApplication);
  if (read == ReadStatus::kBusy || read == ReadStatus::kFailed) {
    // Not an absent policy: the built-in one stands in until the stored one is read.
    last_unread_ = Hmx::TimeTicks::Now();
    if (default_item_ != nullptr) return;
    HMX_LOG(logging::LOG_WARNING) << "[MonitorLogPolicy::EnsureLoaded] Stored policy could not be read yet, the built-in default stands in.";
    stands_in_ = Parse(kDefaultMonitorLogPolicy);
    return;
  }
  const bool stood_in = stands_in_;
  stands_in_ = false;
  if (read == ReadStatus::kFound && !stored.IsEmpty()) {
    // The version of a policy standing in is no stored policy's: a stored one of the same
    // version is applied all the same, as it would have been at the first read.
    const Hmx::CStringT<char> standing_version = version_;
    if (stood_in) version_ = Hmx::CStringT<char>();
    if (Parse(stored)) return;
    if (stood_in) version_ = standing_version;
    HMX_LOG(logging::LOG_FAILURE) << "[MonitorLogPolicy::EnsureLoaded] Stored policy could not be applied, using the built-in default.";
  }
  if (!stood_in) Parse(kDefaultMonitorLogPolicy);
}

bool MonitorLogPolicy::Parse(const Hmx::CStringT<char>& text) {
  if (text.IsEmpty()) return false;
  Json::Value doc;
  if (!json::Parse(text.str(), doc) || doc.empty() || !doc.isObject()) return false;
  const Json::Value& ver = doc["ver"];
  Hmx::CStringT<char> version;
  if (ver.isInt64()) {
    version = std::to_string(ver.asInt64());
    if (version == version_) return false;
  }
  const Json::Value& data = doc["data"];
  if (data.empty() || !data.isObject()) return false;
  const Json::Value& realtime = data["realtime"];
  const Json::Value& mid = data["mid"];
  const Json::Value& low = data["low"];
  if (realtime.empty() || mid.empty() || low.empty()) return false;
  if (!realtime.isObject() || !mid.isObject() || !low.isObject()) return false;

  std::unique_ptr<MonitorLogPolicyItem> realtimeItem = BuildPolicyItem(realtime, kLogPriorityRealtime);
  std::unique_ptr<MonitorLogPolicyItem> midItem = BuildPolicyItem(mid, kLogPriorityMid);
  std::unique_ptr<MonitorLogPolicyItem> lowItem = BuildPolicyItem(low, kLogPriorityLow);
  if (!lowItem) return false;

  Clear();
  // A count of seconds, 0 to 4,294,967,295, is stored as given (a large one asks for rare
  // uploads). Anything else, a negative or larger number or no integer at all, keeps the data
  // interval it had: a wrapped value would hold uploads back for decades.
  const Json::Value& interval = data["interval"];
  if (interval.isInt64() && interval.asInt64() >= 0 && interval.asInt64() <= std::numeric_limits<uint32_t>::max()) {
    data_interval_ = static_cast<uint32_t>(interval.asInt64());
  } else if (!interval.isNull()) {
    HMX_LOG(logging::LOG_WARNING) << "[MonitorLogPolicy::Parse] Data interval is not a count of seconds, kept "
                                  << data_interval_ << ": " << json::WriteEx(interval);
  }
  default_item_ = lowItem.get();
  items_[kLogPriorityLow] = std::move(lowItem);
  if (realtimeItem) items_[kLogPriorityRealtime] = std::move(realtimeItem);
  if (midItem) items_[kLogPriorityMid] = std::move(midItem);
  version_ = version;
  // A policy applied now is newer than a stored one whose read gave up.
  stands_in_ = false;
  return true;
}

void MonitorLogPolicy::Clear() {
  items_.clear();
  default_item_ = nullptr;
  stands_in_ = false;
}

const MonitorLogPolicyItem* MonitorLogPolicy::GetItem(LogPriority priority) const {
  auto it = items_.find(priority);
  return it == items_.end() ? nullptr : it->second.get();
}

// ---- CQoroMonitorLogItems ----

CQoroMonitorLogItems::~CQoroMonitorLogItems() { DeleteAll(); }

void CQoroMonitorLogItems::Append(std::unique_ptr<IMonitorLogItem> item, LogPriority counted) {
  Entry entry;
  entry.counted = counted;
  entry.bytes = static_cast<uint32_t>(item->GetPayloadJson().GetLength() + 2);
  entry.hashed = HashProperties(item.get(), entry.hash);
  if (entry.hashed) by_hash_.emplace(entry.hash, item.get());
  entry.item = std::move(item);
  total_bytes_ += entry.bytes;
  entries_.push_back(std::move(entry));
}

IMonitorLogItem* CQoroMonitorLogItems::FindDuplicate(IMonitorLogItem* item) const {
  size_t hash = 0;
  if (by_hash_.empty() || !HashProperties(item, hash)) return nullptr;
  auto* concrete = static_cast<MonitorLogItem*>(item);  // HashProperties checked the type
  auto range = by_hash_.equal_range(hash);
  // Among several matches the answer is the same (the new item is dropped), so the first found
  // serves as well as the first in cache order.
  for (auto it = range.first; it != range.second; ++it) {
    if (IsDuplicateOf(concrete, static_cast<MonitorLogItem*>(it->second))) return it->second;
  }
  return nullptr;
}

size_t CQoroMonitorLogItems::ByteCount(uint64_t budget) const {
  uint64_t total = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    total += entries_[i].bytes;
    if (total > budget) return i;
  }
  return entries_.size();
}

void CQoroMonitorLogItems::GetToWriteNetItems(std::vector<IMonitorLogItem*>& out, bool peek) {
  out.clear();
  if (_syncing_to_web_position != 0 || entries_.empty()) return;
  size_t n = std::min(ByteCount(kBatchByteBudget), entries_.size());
  // One item above the budget still goes out, alone, so it cannot stall the cache for good.
  if (n == 0) n = 1;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(entries_[i].item.get());
  if (peek) return;
  _syncing_to_web_position = static_cast<uint32_t>(n);
  HMX_LOG(logging::LOG_PROGRESS) << "[CQoroMonitorLogItems::GetToWriteNetItems] _syncing_to_web_position:" << _syncing_to_web_position
             << " Size:" << n;
}

void CQoroMonitorLogItems::Forget(const Entry& entry) {
  if (entry.hashed) {
    auto range = by_hash_.equal_range(entry.hash);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == entry.item.get()) {
        by_hash_.erase(it);
        break;
      }
    }
  }
  total_bytes_ -= entry.bytes;
}

std::vector<std::unique_ptr<IMonitorLogItem>> CQoroMonitorLogItems::TakeHead(size_t count) {
  count = std::min(count, entries_.size());
  std::vector<std::unique_ptr<IMonitorLogItem>> taken;
  taken.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    Forget(entries_[i]);
    taken.push_back(std::move(entries_[i].item));
  }
  entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(count));
  return taken;
}

void CQoroMonitorLogItems::DeleteTail(size_t count) {
  count = std::min(count, entries_.size());
  for (size_t i = entries_.size() - count; i < entries_.size(); ++i) Forget(entries_[i]);
  entries_.resize(entries_.size() - count);
  _syncing_to_web_position = std::min<uint32_t>(_syncing_to_web_position, static_cast<uint32_t>(entries_.size()));
}

void CQoroMonitorLogItems::DeleteAll() {
  entries_.clear();
  by_hash_.clear();
  total_bytes_ = 0;
  _syncing_to_web_position = 0;
}

// ---- QoroDataJob ----

QoroDataJob::QoroDataJob() = default;
QoroDataJob::~QoroDataJob() = default;

const Hmx::CStringT<char>& QoroDataJob::GetPayload() const { return stream ? stream->GetPayload() : payload; }

Hmx::CStringT<char> QoroDataJob::TakePayload() {
  if (stream) return stream->TakePayload();
  Hmx::CStringT<char> taken(std::move(payload));
  payload.Empty();
  return taken;
}

uint32_t QoroDataJob::GetItemCount() const { return stream ? stream->GetItemCount() : 0; }

// ---- zMonitorLogData ----

zMonitorLogData::zMonitorLogData() {
  counters_[kLogPriorityRealtime];
  counters_[kLogPriorityMid];
  counters_[kLogPriorityLow];
}

zMonitorLogData::~zMonitorLogData() {
  DeleteAllJobs();
  DeleteAllItems();
}

void zMonitorLogData::DeleteAllJobs() {
  jobs_.clear();
}

void zMonitorLogData::DeleteAllItems() {
  HandCutToStore();
  items_.DeleteAll();
}

void zMonitorLogData::HandCutToStore() {
  if (to_store_.empty()) return;
  if (persister_ != nullptr) persister_->StoreMonitorLogItems(to_store_);
  to_store_.clear();
}

size_t zMonitorLogData::ReleaseSettledSlice() {
  const size_t end = std::min(released_.size(), released_from_ + kReleasedPerSlice);
  const size_t count = end - released_from_;
  for (; released_from_ < end; ++released_from_) released_[released_from_].reset();
  if (count > 0) MergeFreedBlocks();
  if (released_from_ == released_.size()) {
    released_.clear();
    released_from_ = 0;
  }
  return count;
}

void zMonitorLogData::AddItem(std::unique_ptr<IMonitorLogItem> item, LogPriority priority) {
  if (priority == 0) priority = kLogPriorityLow;
  auto it = counters_.find(priority);
  const bool counted = it != counters_.end();
  items_.Append(std::move(item), counted ? priority : 0);
  if (counted) ++it->second.pending;
}

uint32_t zMonitorLogData::Pending(LogPriority priority) const {
  auto it = counters_.find(priority);
  return it == counters_.end() ? 0 : it->second.pending;
}

bool zMonitorLogData::IsDue(const MonitorLogPolicyItem* item, int64_t secondsSinceFailure,
                            int64_t secondsSinceWrite) const {
  if (item == nullptr) {
    HMX_LOG(logging::LOG_FAILURE) << "[zMonitorLogData::CheckIfNeedWriteNet] Fail to find policy item.";
    return false;
  }
  if (secondsSinceFailure != 0) return item->retry <= secondsSinceFailure;
  if (secondsSinceWrite == 0) return false;
  return item->interval <= secondsSinceWrite;
}

void zMonitorLogData::CheckIfNeedWriteNet(const Hmx::TimeTicks& now, std::vector<QoroDataJob*>& jobs) {
  const uint32_t checkInterval = policy_ ? policy_->CheckInterval() : 3;
  if (!last_check_.is_null() && WholeSecondsSince(now, last_check_) < checkInterval && !manual_) return;
  last_check_ = Hmx::TimeTicks::Now();

  // The batch in flight stays marked until its own job is settled: cutting the head again would
  // send the same items twice, and the counts it moved into the batch belong to that job.
  if (items_.SyncingPosition() != 0) return;

  if (!last_write_.is_null()) {
    const uint32_t dataInterval = policy_ ? policy_->DataInterval() : 30;
    if (WholeSecondsSince(now, last_write_) < dataInterval && !manual_) return;
  } else if (policy_ == nullptr) {
    HMX_LOG(logging::LOG_FAILURE) << "[zMonitorLogData::CheckIfNeedWriteNet] Need init policy first!!!";
    if (!manual_) return;
  }

  if (policy_ != nullptr) {
    const int64_t sinceFailure = WholeSecondsSince(now, last_failure_);
    const int64_t sinceWrite = WholeSecondsSince(now, last_write_);
    bool due = false;
    for (auto& entry : counters_) {
      if (entry.second.pending == 0) continue;
      policy_->EnsureLoaded();
      const MonitorLogPolicyItem* item = policy_->GetItem(entry.first);
      due = IsDue(item, sinceFailure, sinceWrite);
      if (!due && count_trigger_) {
        if (item == nullptr) {
          HMX_LOG(logging::LOG_FAILURE) << "[zMonitorLogData::CheckIfNeedWriteNet] Fail to find policy item.";
        } else {
          due = item->max <= entry.second.pending;
        }
      }
      if (due) break;
    }
    if (!due) {
      policy_->EnsureLoaded();
      if (!IsDue(policy_->DefaultItem(), sinceFailure, sinceWrite) && !manual_) return;
    }
  }
  PrepareToWriteWeb(now, jobs);
}

void zMonitorLogData::CountIntoBatch(QoroDataJob& job, size_t batchSize) {
  job.carried_items = static_cast<uint32_t>(batchSize);
  // Counted per item, so that a priority whose items ride in a batch cut for another priority
  // leaves with them instead of staying pending for items that are gone.
  for (size_t i = 0; i < batchSize; ++i) {
    auto it = counters_.find(items_.CountedPriority(i));
    if (it == counters_.end()) continue;
    MonitorLogCounter& counter = it->second;
    if (counter.pending > 0) --counter.pending;
    ++counter.in_batch;
    ++job.carried_counts[it->first];
  }
}

void zMonitorLogData::PrepareToWriteWeb(const Hmx::TimeTicks& now, std::vector<QoroDataJob*>& jobs) {
  std::vector<IMonitorLogItem*> batch;
  items_.GetToWriteNetItems(batch, /*peek=*/false);
  auto job = std::make_unique<QoroDataJob>();
  bool made = false;
  if (!batch.empty()) {
    auto stream = std::make_unique<QoroMonitorLogOutputStream>(category_);
    if (stream->Write(batch)) {
      job->stream = std::move(stream);
      CountIntoBatch(*job, batch.size());
      HMX_LOG(logging::LOG_PROGRESS) << "[zMonitorLogData::PrepareToWriteWeb] Added a write net job, items count:"
                 << job->GetItemCount();
      last_write_ = now;
      last_failure_ = Hmx::TimeTicks();
      if (persister_ != nullptr && IsCollectorCategory(category_) && IsBooleanPolicyOn(kPolicyEnableDiagDataViewer)) {
        // One hand-over for the batch, in batch order, by HandCutToStore.
        to_store_.reserve(to_store_.size() + batch.size());
        for (size_t i = 0; i < batch.size(); ++i) {
          // A retried batch is cut again from the same head items; the store has them already.
          if (items_.IsHandedToStore(i)) continue;
          to_store_.push_back(batch[i]);
          items_.MarkHandedToStore(i);
        }
      }
      made = true;
    }
  }
  if (!made) {
    // No job carries the cut (nothing cached, or the write failed): the items must not stay
    // marked as in flight. No counts moved.
    items_.SetSyncingPosition(0);
    return;
  }
  jobs.push_back(job.get());
  jobs_.push_back(std::move(job));
}

void zMonitorLogData::OnJobIsDone(QoroDataJob* job, uint32_t consecutiveFailures) {
  if (job == nullptr) return;
  const bool success = job->success != 0;
  HMX_LOG(logging::LOG_PROGRESS) << "[zMonitorLogData::OnJobIsDone] Items count:" << job->GetItemCount() << " Success:" << success;
  auto it = std::find_if(jobs_.begin(), jobs_.end(),
                         [job](const std::unique_ptr<QoroDataJob>& inFlight) { return inFlight.get() == job; });
  if (it == jobs_.end()) {
    HMX_LOG(logging::LOG_FAILURE) << "[zMonitorLogData::OnJobIsDone] Error, it's not my job.";
    // Settling consumes the job: one this data did not make goes all the same.
    std::unique_ptr<QoroDataJob> foreign(job);
    return;
  }
  const std::unique_ptr<QoroDataJob> owned = std::move(*it);
  jobs_.erase(it);
  // The batch's items may go now: the store gets them before that.
  HandCutToStore();

  // A given-up batch's items are gone: their counts go with them.
  const bool keep = !success && consecutiveFailures <= 3;
  if (job->carried_items != 0) {
    // The job's batch is the head of the cache: items join only at the tail and no other batch
    // is cut while it is in flight.
    if (!keep) {
      // The rest of an earlier batch goes now: never more than one batch awaits its release.
      released_ = items_.TakeHead(job->carried_items);
      released_from_ = 0;
    }
    items_.SetSyncingPosition(0);
  }
  for (const auto& carried : job->carried_counts) {
    auto counter = counters_.find(carried.first);
    if (counter == counters_.end()) continue;
    counter->second.in_batch -= std::min(counter->second.in_batch, carried.second);
    if (keep) counter->second.pending += carried.second;
  }
  const Hmx::TimeTicks now = Hmx::TimeTicks::Now();
  if (success) {
    last_write_ = now;
  } else {
    last_failure_ = now;
  }
}

}  // namespace ns_qoro_telemetry
