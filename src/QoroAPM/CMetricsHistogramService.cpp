#include "QoroAPM/CMetricsHistogramService.h"

#include <algorithm>

#include "QoroAPM/MetricsRecordUtils.h"
#include "application_performance_v2/application_performance_v2_MetricsHistogram.h"
#include "logging/logging.h"

namespace ns_qoro_telemetry {

namespace {

// Parts of at most this many samples are selected from directly.
constexpr size_t kDirectSelectSamples = 4096;
// A narrowing pass counts the samples in 2^11 value ranges of equal width.
constexpr int kRangeBits = 11;

// values[i] = the sample of rank ranks[i] in the ascending order of `samples`, for `count` ranks
// that ascend strictly and are below the number of samples. `samples` is reordered.
//
// Only the wanted ranks are put in order. A large part is first narrowed: one pass counts its
// samples per value range, which tells the range and the rank within it of every wanted rank,
// and a second pass keeps only the samples of those ranges, each range being selected from in
// turn. A range is at most 2^-10 of the part's span wide, and the part's smallest and largest
// samples never share one, so every narrowing leaves fewer samples and a narrower span; a span
// of fewer than 2^11 values leaves equal samples only. Small parts are selected from by
// std::nth_element, the ranks from the lowest up, each in the part above the previous one,
// which holds exactly the larger samples once the previous rank is in place.
void SelectRanks(std::vector<int64_t>& samples, const uint64_t* ranks, int64_t* values, size_t count) {
  if (count == 0) return;
  if (samples.size() <= kDirectSelectSamples) {
    auto from = samples.begin();
    for (size_t i = 0; i < count; ++i) {
      const auto nth = samples.begin() + static_cast<std::ptrdiff_t>(ranks[i]);
      std::nth_element(from, nth, samples.end());
      values[i] = *nth;
      from = nth + 1;
    }
    return;
  }

  const auto extremes = std::minmax_element(samples.begin(), samples.end());
  const int64_t lowest = *extremes.first;
  if (lowest == *extremes.second) {
    std::fill(values, values + count, lowest);
    return;
  }
  // Unsigned distances from the smallest sample cover every span of int64 values.
  const uint64_t base = static_cast<uint64_t>(lowest);
  const uint64_t span = static_cast<uint64_t>(*extremes.second) - base;
  int bits = 0;
  while (bits < 64 && (span >> bits) != 0) ++bits;
  const int shift = bits > kRangeBits ? bits - kRangeBits : 0;
  auto range_of = [base, shift](int64_t sample) {
    return static_cast<size_t>((static_cast<uint64_t>(sample) - base) >> shift);
  };

  std::vector<size_t> counts(static_cast<size_t>(span >> shift) + 1, 0);
  for (int64_t sample : samples) ++counts[range_of(sample)];

  // The ranges that hold wanted ranks, in ascending order, with their ranks in them.
  struct Kept {
    size_t first_rank;  // index into ranks/values
    std::vector<uint64_t> ranks;
    std::vector<int64_t> samples;
  };
  std::vector<Kept> kept;
  std::vector<int32_t> kept_of(counts.size(), -1);
  size_t range = 0;
  uint64_t below = 0;  // samples in the ranges before `range`
  for (size_t i = 0; i < count; ++i) {
    while (below + counts[range] <= ranks[i]) below += counts[range++];
    if (kept_of[range] < 0) {
      kept_of[range] = static_cast<int32_t>(kept.size());
      kept.push_back(Kept{i, {}, {}});
      kept.back().samples.reserve(counts[range]);
    }
    kept.back().ranks.push_back(ranks[i] - below);
  }
  for (int64_t sample : samples) {
    const int32_t k = kept_of[range_of(sample)];
    if (k >= 0) kept[static_cast<size_t>(k)].samples.push_back(sample);
  }
  for (Kept& part : kept) SelectRanks(part.samples, part.ranks.data(), values + part.first_rank, part.ranks.size());
}

// The value of each percentile p: the sample of rank ((number of samples - 1) * p) / 100 in
// ascending order (a percentile of 100 or more: the largest sample). `samples` is non-empty and
// is reordered.
std::vector<int64_t> SelectPercentiles(std::vector<int64_t>& samples, const std::vector<uint64_t>& percentiles) {
  const uint64_t last = static_cast<uint64_t>(samples.size()) - 1;
  std::vector<uint64_t> ranks;
  ranks.reserve(percentiles.size());
  for (uint64_t p : percentiles) ranks.push_back(p >= 100 ? last : (last * p) / 100);

  std::vector<uint64_t> wanted = ranks;
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  std::vector<int64_t> selected(wanted.size());
  SelectRanks(samples, wanted.data(), selected.data(), wanted.size());

  std::vector<int64_t> values;
  values.reserve(ranks.size());
  for (uint64_t rank : ranks) {
    const auto at = std::lower_bound(wanted.begin(), wanted.end(), rank);
    values.push_back(selected[static_cast<size_t>(at - wanted.begin())]);
  }
  return values;
}

// The index of the first of the ascending, non-empty `bounds` that is not below `sample`, as
// std::lower_bound finds it, but without branches: with samples in random order a branching
// search mispredicts at about every step, which costs more than the search itself.
size_t FirstBoundNotBelow(const std::vector<int64_t>& bounds, int64_t sample) {
  const int64_t* first = bounds.data();
  size_t length = bounds.size();
  while (length > 1) {
    const size_t half = length / 2;
    first += first[half] < sample ? half : 0;
    length -= half;
  }
  return static_cast<size_t>(first - bounds.data()) + (*first < sample ? 1 : 0);
}

}  // namespace

CMetricsHistogramService::~CMetricsHistogramService() {
  // Entities never handed to an item are still ours; the telemetry service may be gone.
  apm::ReleaseRecords(nullptr, entities_);
}

bool CMetricsHistogramService::Init(IQoroTelemetryAPI* telemetry, const HistogramTrackingParams_t& params,
                                    std::vector<QoroSnowplow::ISnowplowObject*> entities) {
  HMX_LOG(logging::LOG_PROGRESS) << "Init" << " create histogram service. event type = " << params.histogram_evnet_type;
  if (!telemetry) {
    HMX_LOG(logging::LOG_FAILURE) << "Init" << " log service is NULL!!!";
    apm::ReleaseRecords(nullptr, entities);
    return false;
  }
  telemetry_ = telemetry;
  bounds_ = params.bounds;
  percentiles_ = params.percentiles.empty() ? std::vector<uint64_t>{50, 90, 95} : params.percentiles;
  last_send_ = Hmx::TimeTicks::Now();

  apm::ReleaseRecords(telemetry_, entities_);
  entities_ = std::move(entities);
  const QoroSnowplow::ObjectID basic[] = {QoroSnowplow::ObjectID_application_performance_v2_DeviceEntity,
                                          QoroSnowplow::ObjectID_application_performance_v2_ProductEntity,
                                          QoroSnowplow::ObjectID_application_performance_v2_UserEntity};
  for (QoroSnowplow::ObjectID id : basic) {
    if (QoroSnowplow::ISnowplowObject* entity = telemetry_->createObject(id)) entities_.push_back(entity);
  }

  params_ = params;
  AddValue(params.value);
  return true;
}

bool CMetricsHistogramService::AddValue(int64_t value) {
  QoroAutoLock lock(samples_mutex_);
  if (closed_ || samples_.size() >= kMaxHeldSamples) return false;
  samples_.push_back(value);
  return true;
}

void CMetricsHistogramService::Close() {
  QoroAutoLock lock(samples_mutex_);
  closed_ = true;
}

size_t CMetricsHistogramService::SampleCount() const {
  QoroAutoLock lock(samples_mutex_);
  return samples_.size();
}

bool CMetricsHistogramService::SendHistogramEvent(MetricsItemRoom room) {
  if (!telemetry_) return false;
  // The samples are taken out under their lock; adds made meanwhile start the next send's. The
  // buffer put in their place is allocated beforehand, so that no add has to grow it under the
  // lock right after a send.
  std::vector<int64_t> samples;
  samples.reserve(SampleCount());
  {
    QoroAutoLock lock(samples_mutex_);
    if (samples_.empty()) return true;
    samples.swap(samples_);
  }

  apm::OwnedItem<IQoroTelemetryAPI> item(telemetry_, telemetry_->CreateLogItem());
  apm::OwnedRecord event(telemetry_, QoroSnowplow::ObjectID_application_performance_v2_MetricsHistogram);
  auto* histogram = apm::View<QoroSnowplow::IQS_MetricsHistogram>(event.get());
  if (!item || !histogram) return false;  // the samples are discarded

  histogram->set_service_name(static_cast<e_MetricsHistogram_service_name>(params_.service_name));
  histogram->set_metrics_name(static_cast<e_MetricsHistogram_metrics_name>(params_.metrics_name));
  histogram->set_module_name(static_cast<e_MetricsHistogram_module_name>(params_.module_name));
  histogram->set_histogram_evnet_type(
      static_cast<e_MetricsHistogram_histogram_evnet_type>(params_.histogram_evnet_type));
  item->SetObject(kLogPropertyEventRecord, event.release());

  // Every send of this histogram refers to the same entity records: the first item takes them
  // over and the later ones share them through the kept list value.
  if (entities_value_.kind == ZLogValue::kList) {
    item->SetValueList(kLogPropertyContexts, entities_value_.list);
  } else {
    item->SetObjectList(kLogPropertyContexts, entities_);
    entities_.clear();
    entities_value_ = item->GetProperty(kLogPropertyContexts);
  }

  histogram->set_metrics_time(static_cast<long long>(apm::NowMs()));

  std::sort(bounds_.begin(), bounds_.end());
  if (!bounds_.empty()) {
    for (int64_t bound : bounds_) histogram->append_histogram_field(static_cast<long long>(bound));
    // counts[i]: samples not above bounds[i]; the last entry is the total (a sample above every
    // bound is counted there, and the sum makes it the total either way).
    std::vector<int64_t> counts(bounds_.size() + 1, 0);
    for (int64_t sample : samples) ++counts[FirstBoundNotBelow(bounds_, sample)];
    for (size_t i = 0; i + 1 < counts.size(); ++i) counts[i + 1] += counts[i];
    counts.back() = static_cast<int64_t>(samples.size());
    for (int64_t count : counts) histogram->append_histogram_hit_field(static_cast<long long>(count));
  }

  for (uint64_t p : percentiles_) histogram->append_percentile_field(static_cast<long long>(p));
  // Selected rather than read from the sorted samples: a send runs on the main runner, and a
  // full sort of 100,000 samples held it for several milliseconds.
  for (int64_t value : SelectPercentiles(samples, percentiles_))
    histogram->append_percentile_value(static_cast<long long>(value));

  const bool taken = room ? room->AddLogItem(item.release(), 0)
                          : telemetry_->AddLogItem(item.release(), kMonitorLogCategoryMainProcess, 0, RequiredObjectIds());
  last_send_ = Hmx::TimeTicks::Now();
  return taken;
}

void CMetricsHistogramService::ResetForShutdown() {
  Close();
  apm::ReleaseRecords(telemetry_, entities_);
  // Assignment would keep the list of the old kind: the shared records are let go explicitly.
  entities_value_.list.clear();
  entities_value_.kind = ZLogValue::kEmpty;
  bounds_.clear();
  telemetry_ = nullptr;
  last_send_ = Hmx::TimeTicks();
}

}  // namespace ns_qoro_telemetry
