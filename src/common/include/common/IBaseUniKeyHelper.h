#pragma once

// The unique key of an object that posts tasks, and the helpers every cross-thread hop uses: the
// task attributes, posting with a context value, reading the typed context back inside the body,
// and a hand-over handle for objects whose ownership travels with a task.

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "QoroTask/QoroTask.h"

namespace ns_qoro_telemetry {

// Registers a key text with the host task manager and gives the object a key id that its tasks
// carry. When the object is destroyed the key is handed back, so that its queued tasks are
// discarded and never run on a dead object. Derive from it first, so that the key exists before
// any task can be posted and is dropped only after the rest of the object is gone.
template <typename T>
class IBaseUniKeyHelper {
 public:
  IBaseUniKeyHelper() {
    std::ostringstream address;
    address << static_cast<const void*>(this);
    key_text_ = MakeGuidText() + "_" + TypeNameOf() + "_" + address.str();
    key_id_ = QoroTask::GenerateUniqueKey(key_text_);
  }

  virtual ~IBaseUniKeyHelper() {
    if (QoroTask::IQMTManager* manager = QoroTask::GetQMTManager()) manager->DropKey(key_id_, drop_flag_);
  }

  IBaseUniKeyHelper(const IBaseUniKeyHelper&) = delete;
  IBaseUniKeyHelper& operator=(const IBaseUniKeyHelper&) = delete;

  uint64_t GetUniqueKeyId() const { return key_id_; }
  const std::string& GetUniqueKeyText() const { return key_text_; }

 private:
  static std::string TypeNameOf() {
    const char* name = typeid(T).name();
    return (name && *name) ? std::string(name) : std::string("unknown_type");
  }
  static std::string MakeGuidText();

  uint64_t key_id_ = 0;
  bool drop_flag_ = true;
  std::string key_text_;
};

// The GUID part of a key text: a fresh GUID in the host's braced string form.
std::string NewUniqueKeyGuidText();

template <typename T>
std::string IBaseUniKeyHelper<T>::MakeGuidText() {
  return NewUniqueKeyGuidText();
}

// Hands an owned object over with a task. Copies share one slot; the object is deleted when the
// last copy goes away unless it was taken out first. A task that is dropped (its owner died, the
// key was dropped, posting failed) therefore releases what it carried instead of leaking it.
template <typename U>
class TaskOwnedPtr {
 public:
  TaskOwnedPtr() = default;
  explicit TaskOwnedPtr(U* object) : slot_(object ? std::make_shared<Slot>(object) : nullptr) {}

  U* get() const { return slot_ ? slot_->object : nullptr; }
  // Ownership goes to the caller; later copies see null.
  U* Take() {
    if (!slot_) return nullptr;
    U* object = slot_->object;
    slot_->object = nullptr;
    return object;
  }

 private:
  struct Slot {
    explicit Slot(U* o) : object(o) {}
    ~Slot() { delete object; }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    U* object;
  };
  std::shared_ptr<Slot> slot_;
};

// A source file name as __FILE__ gives it, spelled from the repository root
// ("src/QoroTelemetry/QoroTelemetry.cpp") whatever folder the module was built in.
std::string SourcePathFromRoot(const char* file);

// Task attributes for one post: named after the posting source location (from the repository
// root) and its line, carrying `key`
// (0 none, 2 the keys of the running task, anything else itself) and the numeric attribute.
QoroTask::TaskAttr MakeTaskAttr(const char* file, int line, uint64_t key, int64_t numericAttr = 0);

// Makes a task from the attributes and body, stores `context` as its context value and posts it
// to `runner`. False when no task could be made or there is no task manager or it refused the
// task; the context is then dropped, which releases what it carries.
bool PostTaskWithContext(const std::string& runner, QoroTask::TaskAttr&& attr, std::function<void()>&& body,
                         std::shared_ptr<QoroTask::AnyValue> context);

// Wraps a heap copy of `args` in an AnyValue and posts the task (see PostTaskWithContext).
template <typename Args>
bool PostTaskWithArgs(const std::string& runner, QoroTask::TaskAttr&& attr, std::function<void()>&& body,
                      Args&& args) {
  return PostTaskWithContext(runner, std::move(attr), std::move(body),
                             QoroTask::AnyValue::Make(std::forward<Args>(args)));
}

// Inside a task body: the context value as Args, or null when the task has no context, holds no
// value or holds another type (compared by the stored type name).
template <typename Args>
Args* CurrentTaskArgs() {
  std::shared_ptr<QoroTask::AnyValue> context = QoroTask::GetCurrentTaskContext();
  if (!context || !context->HasValue()) return nullptr;
  return context->GetAs<Args>();
}

// Posts `args` with a task (see PostTaskWithArgs) whose body takes them back out of its own
// context and hands them to `run`; a task whose value is missing or of another type does
// nothing.
template <typename Args>
bool PostTaskUsingArgs(const std::string& runner, QoroTask::TaskAttr&& attr, Args&& args,
                       std::function<void(std::decay_t<Args>&)> run) {
  using Value = std::decay_t<Args>;
  std::function<void()> body = [run = std::move(run)] {
    if (Value* value = CurrentTaskArgs<Value>()) run(*value);
  };
  return PostTaskWithArgs(runner, std::move(attr), std::move(body), std::forward<Args>(args));
}

}  // namespace ns_qoro_telemetry
