#include "QoroAPM/CMetricsHistogramService.h"

#include <algorithm>

#include "QoroAPM/MetricsRecordUtils.h"
#include "application_performance_v2/application_performance_v2_MetricsHistogram.h"
#include "logging/logging.h"

namespace ns_qoro_telemetry {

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
  last_send_ms_ = apm::NowMs();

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
  if (closed_) return false;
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

void CMetricsHistogramService::SendHistogramEvent() {
  if (!telemetry_) return;
  // The samples are taken out under their lock; adds made meanwhile start the next send's. The
  // buffer put in their place is allocated beforehand, so that no add has to grow it under the
  // lock right after a send.
  std::vector<int64_t> samples;
  samples.reserve(SampleCount());
  {
    QoroAutoLock lock(samples_mutex_);
    if (samples_.empty()) return;
    samples.swap(samples_);
  }

  apm::OwnedItem<IQoroTelemetryAPI> item(telemetry_, telemetry_->CreateLogItem());
  apm::OwnedRecord event(telemetry_, QoroSnowplow::ObjectID_application_performance_v2_MetricsHistogram);
  auto* histogram = apm::View<QoroSnowplow::IQS_MetricsHistogram>(event.get());
  if (!item || !histogram) return;  // the samples are discarded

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
    // counts[i]: samples not above bounds[i]; the last entry is the total.
    std::vector<int64_t> counts(bounds_.size() + 1, 0);
    for (int64_t sample : samples) {
      auto it = std::lower_bound(bounds_.begin(), bounds_.end(), sample);
      if (it != bounds_.end()) ++counts[static_cast<size_t>(it - bounds_.begin())];
    }
    for (size_t i = 0; i + 1 < counts.size(); ++i) counts[i + 1] += counts[i];
    counts.back() = static_cast<int64_t>(samples.size());
    for (int64_t count : counts) histogram->append_histogram_hit_field(static_cast<long long>(count));
  }

  for (uint64_t p : percentiles_) histogram->append_percentile_field(static_cast<long long>(p));
  std::sort(samples.begin(), samples.end());
  const uint64_t last = static_cast<uint64_t>(samples.size()) - 1;
  for (uint64_t p : percentiles_) {
    // A percentile above 100 reports the largest sample.
    const uint64_t index = p >= 100 ? last : (last * p) / 100;
    histogram->append_percentile_value(static_cast<long long>(samples[index]));
  }

  telemetry_->AddLogItem(item.release(), kMonitorLogCategoryMainProcess, 0, RequiredObjectIds());
  last_send_ms_ = apm::NowMs();
}

void CMetricsHistogramService::ResetForShutdown() {
  Close();
  apm::ReleaseRecords(telemetry_, entities_);
  // Assignment would keep the list of the old kind: the shared records are let go explicitly.
  entities_value_.list.clear();
  entities_value_.kind = ZLogValue::kEmpty;
  bounds_.clear();
  telemetry_ = nullptr;
  last_send_ms_ = 0;
}

}  // namespace ns_qoro_telemetry
