#pragma once

// Sampling: the collector can ask clients to upload only a share of their events, by a user rate
// and by exceptions per event (optionally narrowed to events whose fields hold given values).
// QoroMonitorLogSampling holds these settings, answers per event record whether it is uploaded,
// keeps the settings in the app-data store (main process) and shares them with the client's
// other processes through the user setting of the sampling policy.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/ISnowplowObject.h"
#include "core/ZLogValue.h"
#include "zpref/zpref.h"

namespace qNet {
class IQNetCryptoUtil;
}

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

class QoroMonitorLogSampling : public QoroMonitorLogSamplingUtil,
                               public IQoroMonitorLogSampling,
                               public zpref::IPolicyUpdateObserver {
 public:
  QoroMonitorLogSampling();
  ~QoroMonitorLogSampling() override;
  QoroMonitorLogSampling(const QoroMonitorLogSampling&) = delete;
  QoroMonitorLogSampling& operator=(const QoroMonitorLogSampling&) = delete;

  // Stores the host's delegate (null detaches it) and notes whether this is the main process.
  void Init(IQoroSamplingDelegate* samplingDelegate);

  bool SamplingDecision(QoroSnowplow::ISnowplowObject* record) override;

  int UpdateCollectionSampling(const SamplingCollectionInfo& info, bool save, bool force) override;
  int UpdateLocalSamplingB64(const std::string& text, bool save, bool force) override;
  int parseExceptionInfoFromLocal() override;
  int localAccountType(uint32_t& out) override;
  int localSamplingVersion(std::string& out) override;
  SamplingCollectionInfo GetSamplingInfo() override { return info_; }

  void OnPolicyReady() override;
  void OnPolicyUpdated(const zpref::PolicyIdSet& policyIds) override;
  void OnPolicyReady(int scope) override;
  void OnPolicyUpdated(int scope, const zpref::PolicyIdSet& policyIds) override;

  bool IsMainProcess() const { return main_process_; }
  bool IsSaved() const { return saved_; }

  // The settings JSON of the settings in force (the app-data config value).
  static std::string SettingsToJson(const SamplingCollectionInfo& info);
  // Reads a settings JSON into `info`: the scalars present with the right type, and the exception
  // map rebuilt from "exceptions". False (and `info` unchanged) when the text is not a JSON object.
  static bool SettingsFromJson(const std::string& text, SamplingCollectionInfo& info);

 private:
  int UpdateLocalSampling_Internal(const SamplingCollectionInfo& info, bool save, bool force);
  // Publishes the settings in force as the user setting of the sampling policy.
  void PublishToPolicy(const char* logPrefix);

  SamplingCollectionInfo info_;
  bool saved_ = false;
  bool main_process_ = false;
  qNet::IQNetCryptoUtil* crypto_ = nullptr;
  IQoroSamplingDelegate* delegate_ = nullptr;
};

}  // namespace ns_qoro_telemetry
