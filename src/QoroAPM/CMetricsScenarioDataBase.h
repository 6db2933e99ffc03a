#pragma once

// The scenario store: the one key-value storage that the scenario sessions write their records
// to. It is built unopened; the scenario code opens it and the stop sequence closes it.

#include "QMDB/KeyValueStorage.h"

namespace ns_qoro_telemetry {

class CMetricsScenarioDataBase {
 public:
  CMetricsScenarioDataBase() = default;
  ~CMetricsScenarioDataBase() = default;
  CMetricsScenarioDataBase(const CMetricsScenarioDataBase&) = delete;
  CMetricsScenarioDataBase& operator=(const CMetricsScenarioDataBase&) = delete;

  QMDB::KeyValueStorage& Storage() { return storage_; }

 private:
  QMDB::KeyValueStorage storage_;
};

}  // namespace ns_qoro_telemetry
