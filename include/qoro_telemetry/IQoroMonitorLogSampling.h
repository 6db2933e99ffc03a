#pragma once

// The sampling settings and the sampling interfaces the host sees: the settings themselves, the
// host's delegate that gives them their policy text, the decision view every monitor-log service
// asks, and the view the host updates the settings through.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/ISnowplowObject.h"
#include "core/ZLogValue.h"

namespace ns_qoro_telemetry {

// One exception rule of an event: a field and the values that select the rate, or (empty field
// name) the rate of the whole event.
struct SamplingExceptionDetail {
  std::string field_name;
  std::vector<ZLogValue> values;
  float rate = 0.0f;
};

// The sampling settings; an empty version means no settings are held.
struct SamplingCollectionInfo {
  std::string _sampling_version;
  std::string _exception_string;  // the settings JSON last read from or written to the store
  int32_t _rate_hash = 0;         // the client's fixed bucket, compared with rate x 100
  int32_t _account_type = 0;
  float _user_rate = 0.0f;        // the share (0..1) for events without a matching exception
  std::map<std::string, std::vector<SamplingExceptionDetail>> _all_exception;
};

// The host's sampling delegate (second argument of the service's Init; not owned): converts the
// settings to and from their text form on the sampling policy.
class IQoroSamplingDelegate {
 public:
  virtual ~IQoroSamplingDelegate() = default;
  // The policy text of the settings; empty when they cannot be encoded.
  virtual std::string Encode(const SamplingCollectionInfo& info) = 0;
  // Fills `out` from a policy text; false when the text is not understood.
  virtual bool Decode(const std::string& text, SamplingCollectionInfo& out, bool force) = 0;
};

// The decision view handed to every monitor-log service (class id "qorous.class.iQoroSamplingUtil").
class QoroMonitorLogSamplingUtil {
 public:
  // True when the record is to be uploaded; stamps the record with the sampling facts.
  virtual bool SamplingDecision(QoroSnowplow::ISnowplowObject* record) = 0;
  virtual ~QoroMonitorLogSamplingUtil() = default;
};

// The host-facing view (class id "qorous.class.iQoroMonitorlogSampling").
class IQoroMonitorLogSampling {
 public:
  // 1 when the settings in force were replaced.
  virtual int UpdateCollectionSampling(const SamplingCollectionInfo& info, bool save, bool force) = 0;
  virtual int UpdateLocalSamplingB64(const std::string& text, bool save, bool force) = 0;
  virtual int parseExceptionInfoFromLocal() = 0;
  virtual int localAccountType(uint32_t& out) = 0;
  virtual int localSamplingVersion(std::string& out) = 0;
  virtual SamplingCollectionInfo GetSamplingInfo() = 0;

 protected:
  virtual ~IQoroMonitorLogSampling() = default;
};

}  // namespace ns_qoro_telemetry
