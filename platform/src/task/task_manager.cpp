/*
 * Runs tasks on named runners: one pumped by hand on the main thread, the others each served by a
 * worker thread. Posting resolves where the reply goes, then queues an entry under the manager's
 * lock; a runner takes entries from the front and runs them one at a time with the lock released,
 * and a finished task may queue its reply on another runner. Thread-local pointers record the
 * running task and the worker's runner, which lets new tasks inherit keys and replies find their
 * way back. Keys group tasks so that an owner can drop them and wait for the running ones before
 * it goes away.
 */
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Hmx/HmxThread.h"
#include "QoroTask/QoroTask.h"
#include "logging/logging.h"

namespace QoroTask {

const char* const kMainThreadRunner = "main.thread.runner";
const char* const kIoThreadRunner = "io.thread.runner";
const char* const kScenarioKeyValueRunner = "scenario_key_value_persistence_runner";

namespace {

struct Task;
// Set by Execute while a body runs. Besides feeding the GetCurrent functions, it stops the main
// runner from being pumped recursively and lets Enqueue accept posts from running tasks while the
// manager is stopping.
thread_local Task* tls_current_task = nullptr;
// Name of the worker runner served by this thread ("" on other threads).
thread_local const std::string* tls_worker_runner = nullptr;
// Manager whose worker this thread is.
thread_local const void* tls_worker_owner = nullptr;

struct Task final : public IQoroTask {
  Task(TaskAttr&& a, std::function<void()>&& b) : attr(std::move(a)), body(std::move(b)) {}

  const TaskAttr& GetAttr() const override { return attr; }
  void SetContext(std::shared_ptr<AnyValue> c) override {
    std::lock_guard<std::mutex> lock(mu);
    context = std::move(c);
  }
  std::shared_ptr<AnyValue> GetContext() const override {
    std::lock_guard<std::mutex> lock(mu);
    return context;
  }
  void SetReply(std::function<void()> r) override {
    std::lock_guard<std::mutex> lock(mu);
    reply = std::move(r);
  }
  void SetReplyRunner(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mu);
    reply_runner = name;
  }

  TaskAttr attr;
  std::function<void()> body;
  // Guards context, reply and reply_runner, which can be set while another thread runs the task.
  // attr and body are read without it. It is released before the manager's lock is taken, so the
  // two are not held together.
  mutable std::mutex mu;
  std::shared_ptr<AnyValue> context;
  std::function<void()> reply;
  std::string reply_runner;
};

struct Entry {
  std::shared_ptr<Task> task;
  std::string reply_runner;  // resolved when posted
  // Position in one numbering shared by all runners of a manager, assigned at posting.
  uint64_t seq = 0;
};

// ---- key registry (process-wide, outlives managers) ----
std::mutex g_key_mu;
// Callers hold g_key_mu. The map is allocated once and not destroyed at exit, so it stays usable
// during static destruction.
std::unordered_map<uint64_t, std::string>& KeyTexts() {
  static auto* m = new std::unordered_map<uint64_t, std::string>();
  return *m;
}
std::atomic<uint64_t> g_next_key{kFirstGeneratedKey};

// CPU time of the calling thread.
std::chrono::nanoseconds ThreadCpuTime() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

class TaskManager final : public IQMTManager {
 public:
  TaskManager() {
    // No lock is needed yet because no other thread exists. The workers below start while mu_ is
    // held, so their loops block on it until both are registered.
    AddRunnerLocked(kMainThreadRunner, /*threaded=*/false);
    std::lock_guard<std::mutex> lock(mu_);
    StartWorkerLocked(kIoThreadRunner);
    StartWorkerLocked(kScenarioKeyValueRunner);
  }
  ~TaskManager() override { Shutdown(StopMode::kDrop); }

  // The cast rejects null and any IQoroTask that is not a Task. The reply goes to the runner set
  // on the task, else to the poster's own runner, else to the target runner. Posting from the main
  // thread to the io runner therefore brings the reply back to the main runner.
  bool PostTask(const std::string& runnerName, const std::shared_ptr<IQoroTask>& itask) override {
    auto task = std::dynamic_pointer_cast<Task>(itask);
    if (!task) return false;
    std::string reply_runner;
    {
      std::lock_guard<std::mutex> l(task->mu);
      reply_runner = task->reply_runner;
    }
    if (reply_runner.empty()) reply_runner = CurrentRunnerName();
    if (reply_runner.empty()) reply_runner = runnerName;
    return Enqueue(runnerName, std::move(task), std::move(reply_runner));
  }

  // Removes the queued droppable tasks that carry the key, then blocks until no other thread runs
  // a task with it. Tasks that are not droppable stay queued and still run later.
  void DropKey(uint64_t key, bool release) override {
    std::vector<Entry> discarded;
    {
      std::unique_lock<std::mutex> lock(mu_);
      // Inserted under the same lock as the sweep, so Enqueue cannot let in a task of this key
      // after the queues were searched. That also refuses the reply of a task still running.
      if (release) released_.insert(key);
      for (auto& kv : runners_) {
        auto& q = kv.second->queue;
        for (auto it = q.begin(); it != q.end();) {
          if (it->task->attr.droppable && it->task->attr.keys.count(key)) {
            discarded.push_back(std::move(*it));
            it = q.erase(it);
          } else {
            ++it;
          }
        }
      }
      // A task of this key running on another thread may still touch its
      // owner: wait until it is done.
      const auto self = std::this_thread::get_id();
      // A runner busy on the calling thread is skipped: a task that drops its own key would
      // otherwise wait for itself forever.
      idle_cv_.wait(lock, [&] {
        for (auto& kv : runners_) {
          const Runner& r = *kv.second;
          if (r.busy && r.busy_thread != self && r.busy_keys.count(key)) return false;
        }
        return true;
      });
    }
    if (release) {
      std::lock_guard<std::mutex> l(g_key_mu);
      KeyTexts().erase(key);
    }
    // Discarded tasks (and what their bodies hold) are destroyed here, outside
    // the lock, so destructors may post or drop.
    discarded.clear();
  }

  // Also runs tasks that are posted while it pumps, so it returns only once the queue is found
  // empty. The result is the number of tasks run, 0 when pumping is not allowed here.
  size_t RunUntilIdle() override {
    if (!CanPumpMain()) return 0;
    size_t n = 0;
    while (RunMainOnce(UINT64_MAX)) ++n;
    return n;
  }

  size_t RunPending() override {
    if (!CanPumpMain()) return 0;
    uint64_t limit;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Tasks posted from now on get this number or a higher one. With next_seq_ at 5 and tasks 2
      // and 4 queued, both run; if 4 posts another, it becomes 5, is not below the limit and stays
      // for the next call.
      limit = next_seq_;
    }
    size_t n = 0;
    while (RunMainOnce(limit)) ++n;
    return n;
  }

  bool RunOne(std::chrono::milliseconds wait) override {
    if (!CanPumpMain()) return false;
    {
      std::unique_lock<std::mutex> lock(mu_);
      Runner* r = main_;
      r->cv.wait_for(lock, wait, [&] { return !r->queue.empty() || quit_; });
    }
    // The lock was released after the wait, so the queue is checked again here; the result is
    // false if it is empty by now, as after a timeout.
    return RunMainOnce(UINT64_MAX);
  }

  void Run() override {
    if (!CanPumpMain()) return;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mu_);
        Runner* r = main_;
        r->cv.wait(lock, [&] { return !r->queue.empty() || quit_ || stopped_; });
        // Quit wins over queued work: what is still queued stays there for a later pump. The flag
        // is kept until a Run consumes it, so a Quit made before Run makes that Run return at
        // once.
        if (quit_ || (stopped_ && r->queue.empty())) {
          quit_ = false;
          return;
        }
      }
      RunMainOnce(UINT64_MAX);
    }
  }

  void Quit() override {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
    main_->cv.notify_all();
  }

  bool AddRunner(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_ || runners_.count(name)) return false;
    StartWorkerLocked(name);
    return true;
  }

  bool HasRunner(const std::string& name) const override {
    std::lock_guard<std::mutex> lock(mu_);
    return runners_.count(name) != 0;
  }

  size_t PendingCount(const std::string& name) const override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = runners_.find(name);
    return it == runners_.end() ? 0 : it->second->queue.size();
  }

  // Returns false for an unknown runner or on timeout. A task must not wait for its own runner,
  // which stays busy until that task returns.
  bool WaitForIdle(const std::string& name, std::chrono::milliseconds timeout) override {
    std::unique_lock<std::mutex> lock(mu_);
    auto it = runners_.find(name);
    if (it == runners_.end()) return false;
    // The pointer stays good while the wait releases the lock, because runners are not removed
    // from the map.
    Runner* r = it->second.get();
    // The main runner gets a snapshot instead of a wait: if the caller is the main thread, nothing
    // could empty the queue while it blocks.
    if (!r->threaded) return r->queue.empty() && !r->busy;
    return idle_cv_.wait_for(lock, timeout, [&] { return r->queue.empty() && !r->busy; });
  }

  // Switching in either direction clears the figures collected so far.
  bool SetTaskStats(const std::string& name, bool on) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = runners_.find(name);
    if (it == runners_.end()) return false;
    it->second->timed = on;
    it->second->stats = TaskStats();
    return true;
  }

  bool GetTaskStats(const std::string& name, TaskStats& out) const override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = runners_.find(name);
    if (it == runners_.end() || !it->second->timed) return false;
    out = it->second->stats;
    return true;
  }

  // Stops in stages: refuse outside posts, let the workers end, run the main queue if allowed,
  // then mark the manager stopped and discard the rest. A task that is already running is finished
  // in both modes. Once a stop has begun, further calls return at once without waiting for it.
  void Shutdown(StopMode mode) override {
    std::vector<Entry> discarded;
    std::vector<std::thread> to_join;
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (stopped_ || stopping_) return;
      stopping_ = true;
      if (mode == StopMode::kDrop) {
        for (auto& kv : runners_) DiscardAllLocked(*kv.second, discarded);
      }
      for (auto& kv : runners_) {
        Runner& r = *kv.second;
        if (!r.threaded) continue;
        r.exit = true;
        r.cv.notify_all();
      }
      for (auto& kv : runners_) {
        Runner& r = *kv.second;
        // The threads are moved out so that they can be joined without the lock, which the workers
        // need to finish their loops.
        if (r.threaded && r.thread.joinable()) to_join.push_back(std::move(r.thread));
      }
    }
    // Destroyed without the lock, since destructors of captured objects may call back into the
    // manager.
    discarded.clear();
    // Worker threads finish what is queued (kDrain) or just stop (kDrop).
    for (auto& t : to_join) {
      if (t.get_id() == std::this_thread::get_id())
        t.detach();  // shut down from one of our own workers: it ends by itself
      else
        t.join();
    }
    // Runs after the joins, so replies that the workers sent to the main runner are delivered too.
    // When draining from another thread or from inside a task, the main queue is discarded below
    // instead.
    if (mode == StopMode::kDrain && Hmx::HmxIsMainThread() && tls_current_task == nullptr) {
      while (RunMainOnce(UINT64_MAX)) {
      }
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopped_ = true;
      // Catches what arrived after a runner had ended or was never pumped. Setting stopped_ under
      // the same lock means nothing can be queued behind this sweep.
      for (auto& kv : runners_) DiscardAllLocked(*kv.second, discarded);
      main_->cv.notify_all();
      idle_cv_.notify_all();
    }
    discarded.clear();
  }

  bool IsStopped() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return stopped_;
  }

 private:
  struct Runner {
    std::string name;
    bool threaded = false;
    std::deque<Entry> queue;
    std::condition_variable cv;
    std::thread thread;
    bool exit = false;
    bool busy = false;
    std::thread::id busy_thread;
    KeySet busy_keys;
    bool timed = false;  // task statistics on
    TaskStats stats;
  };

  std::string CurrentRunnerName() const {
    // The owner check matters when a worker of one manager posts to another: its runner name
    // belongs to the first manager and must not become the reply runner in the second.
    if (tls_worker_owner == this && tls_worker_runner) return *tls_worker_runner;
    if (Hmx::HmxIsMainThread()) return kMainThreadRunner;
    return std::string();
  }

  bool CanPumpMain() const {
    // Only the main thread pumps the main runner, and never from inside one
    // of its own tasks (that would break the one-at-a-time order).
    return Hmx::HmxIsMainThread() && tls_current_task == nullptr;
  }

  // The name must be new, as an existing runner would be replaced and destroyed. Runners are held
  // by pointer, so their addresses stay fixed when others are added.
  Runner* AddRunnerLocked(const std::string& name, bool threaded) {
    auto r = std::make_unique<Runner>();
    r->name = name;
    r->threaded = threaded;
    Runner* raw = r.get();
    if (!threaded) main_ = raw;
    runners_[name] = std::move(r);
    return raw;
  }

  void StartWorkerLocked(const std::string& name) {
    Runner* r = AddRunnerLocked(name, /*threaded=*/true);
    r->thread = std::thread([this, r] { WorkerLoop(r); });
  }

  void DiscardAllLocked(Runner& r, std::vector<Entry>& out) {
    for (auto& e : r.queue) out.push_back(std::move(e));
    r.queue.clear();
  }

  bool Enqueue(const std::string& runnerName, std::shared_ptr<Task> task, std::string replyRunner) {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_) return false;
    // While draining, only tasks that are being drained may post more work.
    if (stopping_ && tls_current_task == nullptr) return false;
    auto it = runners_.find(runnerName);
    if (it == runners_.end()) return false;
    Runner& r = *it->second;
    if (r.threaded && r.exit && !stopping_) return false;
    // One released key is enough to refuse the task, even if its other keys are still in use.
    for (uint64_t k : task->attr.keys)
      if (released_.count(k)) return false;
    Entry e;
    e.task = std::move(task);
    e.reply_runner = std::move(replyRunner);
    // Number and queue position are taken under one lock, so each queue is in ascending order and
    // checking the front entry against a limit is enough.
    e.seq = next_seq_++;
    r.queue.push_back(std::move(e));
    r.cv.notify_one();
    return true;
  }

  // Pops and runs the front task of `r` if its sequence number is below
  // `limit`. The lock is held on entry and on return, released while the task
  // runs.
  bool RunFrontLocked(Runner& r, std::unique_lock<std::mutex>& lock, uint64_t limit) {
    if (r.queue.empty() || r.queue.front().seq >= limit) return false;
    Entry e = std::move(r.queue.front());
    r.queue.pop_front();
    r.busy = true;
    r.busy_thread = std::this_thread::get_id();
    // The entry leaves the queue and its keys are marked busy without releasing the lock in
    // between, so DropKey finds a task either queued or running, with no gap.
    r.busy_keys = e.task->attr.keys;
    // Read once, so that the start and end measurements agree even if statistics are switched
    // while the task runs.
    const bool timed = r.timed;
    lock.unlock();

    std::chrono::steady_clock::time_point started;
    std::chrono::nanoseconds startedCpu{0};
    std::string name;
    if (timed) {
      // CPU time is read first here and last at the end, so its span encloses the wall-clock span.
      // A task that computes throughout may show slightly more CPU time than elapsed time.
      startedCpu = ThreadCpuTime();
      started = std::chrono::steady_clock::now();
    }
    Execute(e);
    // The task runs no more: its name is taken, not copied.
    if (timed) name = std::move(e.task->attr.name);
    // Release the task (its body's captures) before marking the runner free,
    // so a DropKey waiting for it sees the captures gone too.
    e.task.reset();
    std::chrono::nanoseconds took{0}, tookCpu{0};
    if (timed) {
      // Taken after the task was released, so the time includes posting the reply and destroying
      // the captures if this was the last reference.
      took = std::chrono::steady_clock::now() - started;
      tookCpu = ThreadCpuTime() - startedCpu;
    }

    lock.lock();
    // Both flags are needed: a task begun with statistics off has no start time, and one that ends
    // with them off is not recorded.
    if (timed && r.timed) {
      ++r.stats.tasks;
      r.stats.total += took;
      // Strictly greater, so of two equally long tasks the first keeps its name. longest_cpu
      // belongs to this same task and is not the highest CPU time seen: after 10 ms with 9 ms CPU
      // and 50 ms with 1 ms CPU it holds 1 ms.
      if (took > r.stats.longest) {
        r.stats.longest = took;
        r.stats.longest_name = std::move(name);
        r.stats.longest_cpu = tookCpu;
      }
    }
    r.busy = false;
    r.busy_keys.clear();
    // Wakes both DropKey and WaitForIdle, which share this condition and each check their own
    // predicate again.
    idle_cv_.notify_all();
    return true;
  }

  // Runs the body, then posts the reply, even when the body threw. Exceptions are logged and end
  // here, so they cannot terminate the worker thread or leave the runner marked busy.
  void Execute(Entry& e) {
    Task* task = e.task.get();
    Task* prev = tls_current_task;
    tls_current_task = task;
    try {
      if (task->body) task->body();
    } catch (const std::exception& ex) {
      logging::WriteLog(__FILE__, __LINE__, logging::LOG_FAILURE,
                        std::string("[TaskManager::Execute] task threw: ") + task->attr.name + " " + ex.what());
    } catch (...) {
      logging::WriteLog(__FILE__, __LINE__, logging::LOG_FAILURE,
                        std::string("[TaskManager::Execute] task threw: ") + task->attr.name);
    }
    tls_current_task = prev;

    std::function<void()> reply;
    std::shared_ptr<AnyValue> ctx;
    {
      std::lock_guard<std::mutex> l(task->mu);
      // Taken out of the task, so posting the same task again does not send the reply twice. The
      // explicit null is needed because a moved-from function has an unspecified value.
      reply = std::move(task->reply);
      task->reply = nullptr;
      ctx = task->context;
    }
    if (reply) {
      // The copy carries the keys and the droppable flag over, so the reply can be dropped or
      // refused just like its task.
      TaskAttr attr = task->attr;
      attr.name += " (reply)";
      auto rt = std::make_shared<Task>(std::move(attr), std::move(reply));
      rt->context = std::move(ctx);
      rt->reply_runner = e.reply_runner;
      // Posted as if from inside the finished task, so a draining stop still
      // delivers it.
      Task* p = tls_current_task;
      tls_current_task = task;
      Enqueue(e.reply_runner, std::move(rt), e.reply_runner);
      tls_current_task = p;
    }
  }

  bool RunMainOnce(uint64_t limit) {
    std::unique_lock<std::mutex> lock(mu_);
    return RunFrontLocked(*main_, lock, limit);
  }

  void WorkerLoop(Runner* r) {
    tls_worker_runner = &r->name;
    tls_worker_owner = this;
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      // An exit request alone does not end the loop while entries are queued; this is what lets a
      // draining stop finish the work.
      r->cv.wait(lock, [&] { return !r->queue.empty() || r->exit; });
      if (r->queue.empty()) break;  // exit requested and nothing left
      RunFrontLocked(*r, lock, UINT64_MAX);
    }
    idle_cv_.notify_all();
  }

  mutable std::mutex mu_;
  std::condition_variable idle_cv_;
  std::map<std::string, std::unique_ptr<Runner>> runners_;
  Runner* main_ = nullptr;
  std::set<uint64_t> released_;
  uint64_t next_seq_ = 1;
  bool quit_ = false;
  bool stopping_ = false;
  bool stopped_ = false;
};

std::mutex g_mgr_mu;
TaskManager* g_mgr = nullptr;
std::atomic<bool> g_available{true};

TaskManager* EnsureManager() {
  std::lock_guard<std::mutex> lock(g_mgr_mu);
  if (!g_mgr) g_mgr = new TaskManager();  // lives for the whole process
  return g_mgr;
}

}  // namespace

TaskAttr::TaskAttr(std::string n, uint64_t key, int64_t a, int32_t f, int32_t r, int32_t d, const KeySet& extra)
    : name(std::move(n)), attr(a), flags(f), reserved(r), droppable(d), keys(extra) {
  // Work created inside a task takes over all keys of that task, so dropping an owner's key
  // reaches follow-up tasks too. Outside a task this adds nothing.
  if (key == kCurrentTaskKeys) {
    KeySet cur = GetCurrentUniqueKey();
    keys.insert(cur.begin(), cur.end());
  } else if (key != kNoKey) {
    keys.insert(key);
  }
  UpdateKeysText();
}

// Joins the keys with dashes: 5 and then 9 give "5-9", no keys give an empty text. It must be
// called again whenever keys changes, as the text is stored.
void TaskAttr::UpdateKeysText() {
  std::ostringstream os;
  bool first = true;
  for (uint64_t k : keys) {
    if (!first) os << '-';
    os << k;
    first = false;
  }
  keys_text = os.str();
}

// Returns null while the manager is switched off for a test; otherwise the first call creates it
// and starts its workers.
IQMTManager* GetQMTManager() {
  if (!g_available.load(std::memory_order_acquire)) return nullptr;
  return EnsureManager();
}

std::shared_ptr<IQoroTask> CreateQoroTask(TaskAttr&& attr, std::function<void()>&& body) {
  if (!body) return nullptr;
  return std::make_shared<Task>(std::move(attr), std::move(body));
}

uint64_t GenerateUniqueKey(const std::string& keyText) {
  // Relaxed order is enough, because the atomic increment alone makes each id unique and the text
  // map has its own lock.
  const uint64_t id = g_next_key.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(g_key_mu);
  KeyTexts()[id] = keyText;
  return id;
}

// Gives an empty text for a key that was never generated or has been released.
std::string GetUniqueKeyText(uint64_t key) {
  std::lock_guard<std::mutex> lock(g_key_mu);
  auto it = KeyTexts().find(key);
  return it == KeyTexts().end() ? std::string() : it->second;
}

std::shared_ptr<AnyValue> GetCurrentTaskContext() {
  Task* t = tls_current_task;
  return t ? t->GetContext() : nullptr;
}

KeySet GetCurrentUniqueKey() {
  Task* t = tls_current_task;
  return t ? t->attr.keys : KeySet();
}

std::string GetCurrentTaskName() {
  Task* t = tls_current_task;
  return t ? t->attr.name : std::string();
}

// Unlike the manager's own lookup, this does not check which manager the worker belongs to.
std::string GetCurrentRunnerName() {
  // A worker's runner outlives the worker thread, which is joined when its manager stops.
  if (tls_worker_runner) return *tls_worker_runner;
  if (Hmx::HmxIsMainThread()) return kMainThreadRunner;
  return std::string();
}

void SetQMTManagerAvailableForTesting(bool available) { g_available.store(available, std::memory_order_release); }

void ResetQMTManagerForTesting() {
  TaskManager* old;
  {
    std::lock_guard<std::mutex> lock(g_mgr_mu);
    old = g_mgr;
    g_mgr = new TaskManager();
  }
  // The old manager is stopped but kept: pointers handed out earlier stay
  // valid (every call on it then fails or does nothing).
  if (old) {
    // Called without g_mgr_mu: the stop waits for running tasks, and one of them may be asking for
    // the manager, which takes that lock. New callers already get the replacement by then.
    old->Shutdown(StopMode::kDrop);
    std::lock_guard<std::mutex> lock(g_mgr_mu);
    static auto* retired = new std::vector<TaskManager*>();
    retired->push_back(old);
  }
}

}  // namespace QoroTask
