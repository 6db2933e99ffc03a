// The histogram operations of the metrics manager. Begin and end hop to "main.thread.runner";
// AddHistogramValue runs on the caller's thread. The manager's mutex guards the map only (finds,
// inserts, erasures); each histogram's samples have a lock of their own, and sends run outside
// the map's lock.

#include "Hmx/HmxGUID.h"
#include "Hmx/HmxThread.h"
#include "QoroAPM/CApplicationMetricsServiceMgr.h"
#include "QoroTask/QoroTask.h"
#include "common/ThreadChecks.h"
#include "logging/logging.h"

namespace ns_qoro_telemetry {

bool CApplicationMetricsServiceMgr::TrackingHistogramBeginEvents(std::string& trackingId,
                                                                 const HistogramTrackingParams_t& params,
                                                                 SnowplowObjectList entities,
                                                                 ZMonitorLogCategory /*category*/) {
  if (!initialised_) {
    apm::ReleaseRecords(telemetry_.load(), entities);
    return false;
  }
  trackingId = Hmx::HmxGUID().GetStr().str();
  if (Hmx::HmxIsMainThread())
    return BeginHistogramOnMain(trackingId, params, std::move(entities), "TrackingHistogramBeginEvents");

  auto args = std::make_shared<EventItems_s>();
  args->tracking_id = trackingId;
  args->params = params;
  args->entities = apm::EntityHandOver(std::move(entities));
  return PostCall(
      [this, args] { BeginHistogramOnMain(args->tracking_id, args->params, args->entities.Take(), "operator()"); },
      __LINE__);
}

bool CApplicationMetricsServiceMgr::BeginHistogramOnMain(const std::string& trackingId,
                                                         const HistogramTrackingParams_t& params,
                                                         std::vector<QoroSnowplow::ISnowplowObject*> entities,
                                                         const char* logName) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  auto service = std::make_shared<CMetricsHistogramService>();
  if (!service->Init(telemetry_.load(), params, std::move(entities))) return false;
  std::shared_ptr<CMetricsHistogramService> replaced;
  {
    QoroRecursiveAutoLock lock(mutex_);
    std::shared_ptr<CMetricsHistogramService>& slot = histograms_[trackingId];
    replaced = std::move(slot);
    slot = std::move(service);
  }
  if (replaced) replaced->Close();
  HMX_LOG(logging::LOG_PROGRESS) << logName << " begin histogram service. tracking id = " << trackingId;
  return true;
}

namespace {

// The histogram this thread added to last. Repeated adds to one histogram (the common case: a
// recording thread feeding its own histogram) then touch no state shared with other threads
// but the histogram's own lock. A histogram that left the map is closed and refuses the add,
// which sends the thread back to the map.
struct LastHistogram {
  uint64_t manager = 0;
  std::string tracking_id;
  std::weak_ptr<CMetricsHistogramService> service;
};

std::atomic<uint64_t> g_next_manager_serial{1};

}  // namespace

uint64_t CApplicationMetricsServiceMgr::NextSerial() { return g_next_manager_serial.fetch_add(1); }

int CApplicationMetricsServiceMgr::AddHistogramValue(const std::string& trackingId, long long value) {
  if (!initialised_ || trackingId.empty()) return 1;
  thread_local LastHistogram last;
  if (last.manager == serial_ && last.tracking_id == trackingId) {
    if (std::shared_ptr<CMetricsHistogramService> service = last.service.lock()) {
      if (service->AddValue(value)) return 0;
    }
  }
  std::shared_ptr<CMetricsHistogramService> service;
  {
    QoroRecursiveAutoLock lock(mutex_);
    auto it = histograms_.find(trackingId);
    if (it == histograms_.end() || !it->second) return 1;
    service = it->second;
  }
  last.manager = serial_;
  last.tracking_id = trackingId;
  last.service = service;
  return service->AddValue(value) ? 0 : 1;
}

CApplicationMetricsServiceMgr::EndResult CApplicationMetricsServiceMgr::EndHistogramOnMain(
    const std::string& trackingId, const char* logName, MetricsItemRoom& room) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  std::shared_ptr<CMetricsHistogramService> service;
  {
    QoroRecursiveAutoLock lock(mutex_);
    auto it = histograms_.find(trackingId);
    if (it == histograms_.end()) return EndResult::kUnknown;
    service = std::move(it->second);
    histograms_.erase(it);
  }
  HMX_LOG(logging::LOG_PROGRESS) << logName << " send histogram event. tracking id = " << trackingId;
  if (!service) return EndResult::kSent;
  // Closed first: every add that got in is part of this last send.
  service->Close();
  return service->SendHistogramEvent(std::move(room)) ? EndResult::kSent : EndResult::kRefused;
}

int CApplicationMetricsServiceMgr::TrackingHistogramEndEvents(const std::string& trackingId) {
  if (!initialised_ || trackingId.empty()) return 1;
  // The event's room in the cache is reserved first: an end answered 0 is then sent, at once or
  // when its queued call runs (also at the shut-down), and is not refused at the cache's limits.
  // With no room the end is refused and the histogram stays as it was, running.
  MetricsItemRoom room;
  if (IMetricsItemRooms* rooms = rooms_.load()) {
    room = rooms->ReserveItemRoom(kMonitorLogCategoryMainProcess);
    if (!room) return 1;
  }
  // On the main runner the answer is the send's. An unknown id may still have its begin queued:
  // the end is queued behind it, with its room.
  if (Hmx::HmxIsMainThread()) {
    const EndResult ended = EndHistogramOnMain(trackingId, "TrackingHistogramEndEvents", room);
    if (ended != EndResult::kUnknown) return ended == EndResult::kSent ? 0 : 1;
  }
  auto reserved = std::make_shared<MetricsItemRoom>(std::move(room));
  return PostCall([this, trackingId, reserved] { EndHistogramOnMain(trackingId, "operator()", *reserved); }, __LINE__)
             ? 0
             : 1;
}

std::shared_ptr<CMetricsHistogramService> CApplicationMetricsServiceMgr::FindHistogram(const std::string& trackingId) {
  QoroRecursiveAutoLock lock(mutex_);
  auto it = histograms_.find(trackingId);
  return it == histograms_.end() ? nullptr : it->second;
}

size_t CApplicationMetricsServiceMgr::HistogramCount() {
  QoroRecursiveAutoLock lock(mutex_);
  return histograms_.size();
}

}  // namespace ns_qoro_telemetry
