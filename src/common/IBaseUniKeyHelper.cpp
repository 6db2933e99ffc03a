#include "common/IBaseUniKeyHelper.h"

#include <cstring>

#include "Hmx/HmxGUID.h"

namespace ns_qoro_telemetry {

std::string NewUniqueKeyGuidText() {
  return Hmx::HmxGUID().GetStr(Hmx::HmxGUID::kBraced).str();
}

namespace {

// What the compiler puts in front of a repository-relative path in __FILE__: the absolute source
// folder, "../" when ccache hands it paths relative to the build folder, or nothing. Every file
// of a build is compiled alike, so this file's own name tells.
constexpr char kThisFile[] = __FILE__;
constexpr char kThisFileFromRoot[] = "src/common/IBaseUniKeyHelper.cpp";

size_t SourcePrefixLength() {
  const size_t whole = sizeof(kThisFile) - 1;
  const size_t tail = sizeof(kThisFileFromRoot) - 1;
  if (whole < tail || std::strcmp(kThisFile + whole - tail, kThisFileFromRoot) != 0) return 0;
  return whole - tail;
}

}  // namespace

std::string SourcePathFromRoot(const char* file) {
  std::string path = file ? file : "";
  const size_t prefix = SourcePrefixLength();
  if (prefix > 0 && path.compare(0, prefix, kThisFile, prefix) == 0) path.erase(0, prefix);
  return path;
}

QoroTask::TaskAttr MakeTaskAttr(const char* file, int line, uint64_t key, int64_t numericAttr) {
  std::string name = SourcePathFromRoot(file);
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
