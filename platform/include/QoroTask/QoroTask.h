// Host task manager: named FIFO runners, tasks with attributes, context values,
// replies and unique keys.
//
// Runners
//   "main.thread.runner"  - pumped: its tasks run on the thread that pumps it
//                           (RunUntilIdle / RunPending / RunOne / Run). Only the
//                           host's main thread (Hmx::HmxIsMainThread) may pump it.
//   "io.thread.runner", "scenario_key_value_persistence_runner"
//                         - each served by one worker thread of its own.
// Every runner is a FIFO: tasks posted to one runner run in posting order, one
// at a time. Posting is allowed from any thread.
//
// Keys
//   Every task carries a set of unique-key ids (TaskAttr::keys). DropKey(id)
//   discards every queued task that carries the id, and waits for a task with
//   that id which is running on another thread to finish, so that once DropKey
//   returns no task of the key runs again (unless the key is posted anew and
//   was not released). DropKey(id, true) also releases the key: later posts of
//   a task that carries a released key are refused. Ids handed out by
//   GenerateUniqueKey are never reused and are always >= kFirstGeneratedKey, so
//   the small fixed ids (0 = none, 2 = "the keys of the running task", 16 =
//   the event store) never collide with them.
//
// Replies
//   A task may have a reply function. After the body has run, the reply runs as
//   a task of its own, with the same context value and the same keys, on the
//   reply runner: the one named by SetReplyRunner, else the runner of the thread
//   that posted the task (when that thread is a runner thread, the main thread
//   included), else the runner the task ran on.
//
// Task statistics
//   Off by default. Once switched on for a runner (SetTaskStats), the manager
//   counts the tasks the runner runs and keeps the longest one's time and
//   attributes' name (where it was posted from), so that a host can see which
//   task held its main runner.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "QoroTask/AnyValue.h"

namespace QoroTask {

extern const char* const kMainThreadRunner;         // "main.thread.runner"
extern const char* const kIoThreadRunner;           // "io.thread.runner"
extern const char* const kScenarioKeyValueRunner;   // "scenario_key_value_persistence_runner"

// Key argument of TaskAttr: 0 adds no key, kCurrentTaskKeys adds every key of
// the task that is running now; any other value is added itself.
constexpr uint64_t kNoKey = 0;
constexpr uint64_t kCurrentTaskKeys = 2;
constexpr uint64_t kFirstGeneratedKey = 1024;

using KeySet = std::set<uint64_t>;

// Task attributes. Only `keys` (and `droppable`) change how the manager treats
// the task; the other fields are kept with the task for diagnostics.
struct TaskAttr {
  std::string name;        // posting source location, e.g. "src/x/y.cpp:204"
  int64_t attr = 0;        // opaque numeric tag (e.g. 1000 for a set-up task)
  int32_t flags = 0;       // opaque
  int32_t reserved = 0;    // opaque
  int32_t droppable = 1;   // 1: DropKey discards the queued task; 0: it still runs
  KeySet keys;             // unique-key ids the task belongs to
  std::string keys_text;   // `keys` in ascending order joined by "-"

  TaskAttr() = default;
  // extraKeys are merged in first; then `key` is applied as described above.
  TaskAttr(std::string name, uint64_t key, int64_t attr = 0, int32_t flags = 0, int32_t reserved = 0,
           int32_t droppable = 1, const KeySet& extraKeys = KeySet());

  // Recomputes keys_text from keys.
  void UpdateKeysText();
};

// What a runner's tasks took since their statistics were switched on. A task's
// time runs from its start to the release of its body's captures (real time);
// its reply, if any, is a task of its own.
struct TaskStats {
  uint64_t tasks = 0;
  std::chrono::nanoseconds total{0};
  std::chrono::nanoseconds longest{0};
  std::string longest_name;  // attributes' name of the longest task
  // The longest task's time on the CPU (its thread's CPU time): far below
  // `longest` when the task waited (a lock, the disk) or its thread was not
  // scheduled.
  std::chrono::nanoseconds longest_cpu{0};
};

class IQoroTask {
 public:
  virtual ~IQoroTask() = default;
  virtual const TaskAttr& GetAttr() const = 0;
  // Context value, readable by the body through GetCurrentTaskContext().
  virtual void SetContext(std::shared_ptr<AnyValue> context) = 0;
  virtual std::shared_ptr<AnyValue> GetContext() const = 0;
  // Reply run after the body (see the file comment).
  virtual void SetReply(std::function<void()> reply) = 0;
  virtual void SetReplyRunner(const std::string& runnerName) = 0;
};

enum class StopMode {
  kDrain,  // worker runners run what is queued, then stop; the main runner is
           // drained when Shutdown is called on the main thread, else dropped
  kDrop,   // every queued task is discarded
};

class IQMTManager {
 public:
  virtual ~IQMTManager() = default;

  // Queues the task on the named runner. False (and the task never runs) when
  // the task is null, the runner is unknown, the manager is stopped, or the
  // task carries a released key.
  virtual bool PostTask(const std::string& runnerName, const std::shared_ptr<IQoroTask>& task) = 0;

  // Discards the queued tasks that carry the key and waits for such a task
  // running on another thread to finish. release = true: the key is handed
  // back for good (its later posts are refused).
  virtual void DropKey(uint64_t key, bool release) = 0;

  // ---- pumping the main runner (main thread only; elsewhere they return 0) ----
  // Runs tasks until the main runner's queue is empty, including tasks posted
  // while running. Returns the number of tasks run.
  virtual size_t RunUntilIdle() = 0;
  // Runs only the tasks queued at the moment of the call.
  virtual size_t RunPending() = 0;
  // Runs one task, waiting up to `wait` (real time) for one to arrive.
  virtual bool RunOne(std::chrono::milliseconds wait) = 0;
  // Main loop: runs tasks until Quit() is called (from any thread).
  virtual void Run() = 0;
  virtual void Quit() = 0;

  // Adds a worker runner served by its own thread. False when the name exists.
  virtual bool AddRunner(const std::string& runnerName) = 0;
  virtual bool HasRunner(const std::string& runnerName) const = 0;
  // Number of tasks queued (not running) on a runner.
  virtual size_t PendingCount(const std::string& runnerName) const = 0;
  // Waits (real time) until a worker runner has nothing queued or running.
  virtual bool WaitForIdle(const std::string& runnerName, std::chrono::milliseconds timeout) = 0;

  // Switches a runner's task statistics on (starting them afresh) or off.
  // False when the runner is unknown.
  virtual bool SetTaskStats(const std::string& runnerName, bool on) = 0;
  // The statistics since they were switched on; false when the runner is
  // unknown or they are off.
  virtual bool GetTaskStats(const std::string& runnerName, TaskStats& out) const = 0;

  // Stops the manager: see StopMode. Later posts are refused. Idempotent.
  virtual void Shutdown(StopMode mode) = 0;
  virtual bool IsStopped() const = 0;
};

// The process's task manager, or null when none is available (see
// SetQMTManagerAvailableForTesting). Created on first use with the three
// standard runners.
IQMTManager* GetQMTManager();

// A new task holding the attributes and the body; null for an empty body.
std::shared_ptr<IQoroTask> CreateQoroTask(TaskAttr&& attr, std::function<void()>&& body);

// Registers a key text and returns its id (>= kFirstGeneratedKey, never reused).
uint64_t GenerateUniqueKey(const std::string& keyText);
// The text registered for an id, "" when unknown or released.
std::string GetUniqueKeyText(uint64_t key);

// Context value of the task running on this thread now, or null.
std::shared_ptr<AnyValue> GetCurrentTaskContext();
// Key ids of the task running on this thread now (empty outside a task).
KeySet GetCurrentUniqueKey();
// Attributes' name of the task running now ("" outside a task).
std::string GetCurrentTaskName();
// The runner the calling thread serves: a worker runner's name on that runner's thread,
// kMainThreadRunner on the host's main thread, "" on any other thread.
std::string GetCurrentRunnerName();

// ---- test and host hooks ----
// false: GetQMTManager() returns null (the manager itself keeps existing).
void SetQMTManagerAvailableForTesting(bool available);
// Stops the current manager (kDrop) and replaces it with a fresh one.
void ResetQMTManagerForTesting();

}  // namespace QoroTask

// The host library exports these names unqualified as well.
using QoroTask::AnyValue;
using QoroTask::CreateQoroTask;
using QoroTask::GenerateUniqueKey;
using QoroTask::GetCurrentTaskContext;
using QoroTask::GetCurrentUniqueKey;
using QoroTask::GetQMTManager;
using QoroTask::IQMTManager;
using QoroTask::IQoroTask;
using QoroTask::TaskAttr;
using QoroTask::TaskStats;
