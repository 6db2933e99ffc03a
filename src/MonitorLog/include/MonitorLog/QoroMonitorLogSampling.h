#pragma once

// Sampling: the collector can ask clients to upload only a share of their events, by a user rate
// and by exceptions per event (optionally narrowed to events whose fields hold given values).
// QoroMonitorLogSampling holds these settings, answers per event record whether it is uploaded,
// keeps the settings in the app-data store (main process) and shares them with the client's
// other processes through the user setting of the sampling policy.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ISnowplowObject.h"
#include "qoro_telemetry/IQoroMonitorLogSampling.h"
#include "zpref/zpref.h"

namespace qNet {
class IQNetCryptoUtil;
}

namespace ns_qoro_telemetry {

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
  // Stores the settings a save could not store yet (another process held the app-data store past
  // the main runner's wait, a full disk); nothing when none are left. Main runner: from the
  // service's retry of unstored work, at the heartbeat and at the module's end.
  void StorePendingSave();
  // Reads again what a read of the stored settings (parseExceptionInfoFromLocal,
  // localSamplingVersion, localAccountType) could not read (another process held the store past
  // the main runner's wait, a failed store), in the order they were asked for, until each is
  // read; what it finds takes effect as it would have then. Settings that came in meanwhile (from
  // the host or the sampling policy), and a save that waits to be stored, are newer and end the
  // reads. Main runner: from the heartbeat's retries.
  void ReadUnreadSettings();

  // The settings JSON of the settings in force (the app-data config value).
  static std::string SettingsToJson(const SamplingCollectionInfo& info);
  // Reads a settings JSON into `info`: the scalars present with the right type, and the exception
  // map rebuilt from "exceptions". False (and `info` unchanged) when the text is not a JSON object.
  static bool SettingsFromJson(const std::string& text, SamplingCollectionInfo& info);

 private:
  int UpdateLocalSampling_Internal(const SamplingCollectionInfo& info, bool save, bool force);

  // The stored settings' keys, each read on its own.
  enum class StoredRead { kConfig, kVersion, kAccountType };
  // Reads a key and applies what it found: 1 when found (for the config: when it was applied), 0
  // otherwise. A read that gave up is kept to be read again, one that read is not. While a save
  // waits to be stored nothing is read and nothing is kept: the saved settings are in force, and
  // the answer is 1.
  int ReadStored(StoredRead what);
  // Takes the stored settings JSON as the settings in force; 1 when it could be read.
  int ApplyStoredConfig(const std::string& config);
  // Publishes the settings in force as the user setting of the sampling policy.
  void PublishToPolicy(const char* logPrefix);

  // The stored form of saved settings: three keys of application "QoroChat".
  struct StoredSettings {
    std::string version;
    std::string config;
    int32_t account_type = 0;
  };

  SamplingCollectionInfo info_;
  bool saved_ = false;
  // The last save's settings while they are not stored yet.
  std::optional<StoredSettings> unstored_;
  // The reads of stored settings that gave up, in the order they were asked for.
  std::vector<StoredRead> unread_;
  bool main_process_ = false;
  qNet::IQNetCryptoUtil* crypto_ = nullptr;
  IQoroSamplingDelegate* delegate_ = nullptr;
};

}  // namespace ns_qoro_telemetry
