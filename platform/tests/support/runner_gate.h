#pragma once
// Holds a worker runner of the task manager until released (or destroyed), so that a test can
// see what was posted behind it still queued and not done. What the gate's task waits on lives
// in the task itself, so the gate may go out of scope while its task is still waking up.

#include <future>
#include <memory>
#include <string>

#include "QoroTask/QoroTask.h"

namespace test_support {

class RunnerGate {
 public:
  explicit RunnerGate(const std::string& runner) {
    std::shared_future<void> open = open_.get_future().share();
    auto running = std::make_shared<std::promise<void>>();
    running_ = running->get_future();
    auto task = QoroTask::CreateQoroTask(QoroTask::TaskAttr("gate", 0), [open, running] {
      running->set_value();
      open.wait();
    });
    posted_ = QoroTask::GetQMTManager()->PostTask(runner, task);
  }
  ~RunnerGate() { Release(); }
  RunnerGate(const RunnerGate&) = delete;
  RunnerGate& operator=(const RunnerGate&) = delete;

  bool posted() const { return posted_; }
  // Returns once the gate's task holds the runner (not only queued behind other work).
  void WaitUntilRunning() {
    if (posted_ && running_.valid()) running_.wait();
  }
  void Release() {
    if (!released_) open_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> open_;
  std::future<void> running_;
  bool posted_ = false;
  bool released_ = false;
};

}  // namespace test_support
