#pragma once

#include <cstdint>
#include <vector>

#include "Hmx/CStringT.h"
#include "MonitorLog/QoroMonitorLogItem.h"
#include "qoro_telemetry/QoroMonitorLogTypes.h"

namespace ns_qoro_telemetry {

// Turns a batch of log items into the payload of one upload.
class IQoroMonitorLogStream {
 public:
  virtual ~IQoroMonitorLogStream() = default;
  virtual bool Write(const std::vector<IMonitorLogItem*>& items) { (void)items; return false; }
  // The written payload text; empty until a write produced one.
  virtual const Hmx::CStringT<char>& GetPayload() const;
  // Moves the payload text out (for the upload request), leaving it empty.
  virtual Hmx::CStringT<char> TakePayload() { return Hmx::CStringT<char>(); }
  // Number of item pointers in the last written batch, null pointers included.
  virtual uint32_t GetItemCount() const { return 0; }
};

// One upload's payload_data document: one parameter object per item of the batch, in batch
// order, each exactly as the item renders itself. Created per job and deleted with it.
class QoroMonitorLogOutputStream : public IQoroMonitorLogStream {
 public:
  explicit QoroMonitorLogOutputStream(ZMonitorLogCategory category = 0);
  ~QoroMonitorLogOutputStream() override;
  QoroMonitorLogOutputStream(const QoroMonitorLogOutputStream&) = delete;
  QoroMonitorLogOutputStream& operator=(const QoroMonitorLogOutputStream&) = delete;

  // Always true. Outside the collector categories, or with no item to render, the payload is
  // left as it was (empty on a fresh stream).
  bool Write(const std::vector<IMonitorLogItem*>& items) override;
  const Hmx::CStringT<char>& GetPayload() const override { return payload_; }
  Hmx::CStringT<char> TakePayload() override;
  uint32_t GetItemCount() const override { return item_count_; }

  ZMonitorLogCategory category() const { return category_; }
  void set_category(ZMonitorLogCategory category) { category_ = category; }

 private:
  Hmx::CStringT<char> payload_;
  uint32_t item_count_ = 0;
  ZMonitorLogCategory category_;
};

}  // namespace ns_qoro_telemetry
