#include "common/IBaseUniKeyHelper.h"

#include "Hmx/HmxGUID.h"

namespace ns_qoro_telemetry {

std::string NewUniqueKeyGuidText() {
  return Hmx::HmxGUID().GetStr(Hmx::HmxGUID::kBraced).str();
}

QoroTask::TaskAttr MakeTaskAttr(const char* file, int line, uint64_t key, int64_t numericAttr) {
  std::string name = file ? file : "";
  name += ":";
  name += std::to_string(line);
  return QoroTask::TaskAttr(std::move(name), key, numericAttr, 0, 0, 1, QoroTask::KeySet());
}

bool PostTaskWithContext(const std::string& runner, QoroTask::TaskAttr&& attr, std::function<void()>&& body,
                         std::shared_ptr<QoroTask::AnyValue> context) {
  std::shared_ptr<QoroTask::IQoroTask> task = QoroTask::CreateQoroTask(std::move(attr), std::move(body));
  if (!task) return false;
  task->SetContext(std::move(context));
  QoroTask::IQMTManager* manager = QoroTask::GetQMTManager();
  if (!manager) return false;
  return manager->PostTask(runner, task);
}

}  // namespace ns_qoro_telemetry
