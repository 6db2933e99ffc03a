#pragma once
// Holds a worker runner of the task manager until released (or destroyed), so that a test can
// see what was posted behind it still queued and not done.

#include <future>
#include <string>

#include "QoroTask/QoroTask.h"

namespace test_support {

class RunnerGate {
 public:
  explicit RunnerGate(const std::string& runner) {
    std::shared_future<void> open = open_.get_future().share();
    auto task = QoroTask::CreateQoroTask(QoroTask::TaskAttr("gate", 0), [open] { open.wait(); });
    posted_ = QoroTask::GetQMTManager()->PostTask(runner, task);
  }
  ~RunnerGate() { Release(); }
  RunnerGate(const RunnerGate&) = delete;
  RunnerGate& operator=(const RunnerGate&) = delete;

  bool posted() const { return posted_; }
  void Release() {
    if (!released_) open_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> open_;
  bool posted_ = false;
  bool released_ = false;
};

}  // namespace test_support
