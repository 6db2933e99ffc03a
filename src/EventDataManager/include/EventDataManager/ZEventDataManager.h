#pragma once
// The local event store: stores the uploaded items of the collector categories and serves the
// diagnostic data viewer (pages, keyword and time searches, one item's payload, the type list,
// JSON export). Every database operation runs as a task on "io.thread.runner" under the fixed
// task key of the event store; queries return a request id at once and deliver their result to
// the listener later.
//
// Threads: the public calls may come from any thread; the io tasks check in debug builds that they
// run on the io runner (common/ThreadChecks.h). Every io task holds the database lock
// while it uses the database (its members are QORO_GUARDED_BY that lock, checked by clang's
// thread-safety analysis); the type list for getEventTypeList and the cancelled exports have a
// lock each, never held while waiting for another.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "EventDataManager/ZEventDataBase.h"
#include "Hmx/CStringT.h"
#include "common/QoroPolicyAppData.h"
#include "common/ThreadAnnotations.h"
#include "qoro_telemetry/IEventDataManager.h"

namespace QMDB {
class Database;
}
namespace QoroTask {
class AnyValue;
}

namespace ns_qoro_telemetry {

class EventDataManager : public IEventDataAccessor, public IEventDataPersister {
 public:
  // Every task of the event store carries this key; the service drops them at shut-down.
  static constexpr uint64_t kTaskKey = 16;
  // Policy "EnableDiagDataViewer": the store works only while it reads non-zero.
  static constexpr int kViewerPolicyId = kPolicyEnableDiagDataViewer;
  // Items per export round (selection and payload lookup), and the export's write buffer.
  static constexpr int kExportChunk = 1024;
  static constexpr size_t kExportBufferSize = 1048576;
  // Every this many stores the size-bounded clean-up is checked.
  static constexpr int64_t kCleanupEveryStores = 1000;

  EventDataManager();
  // Drops the store's queued tasks (waiting for a running one), tells the listener, closes the
  // database. No task of the store runs after this returns.
  ~EventDataManager() override;
  // The module's shut-down, before it drops the store's tasks (waiting for a running one): a
  // set-up that waits for another process's lock on the app-data store to read the user gives up,
  // and leaves the store unopened. Any thread.
  void StopWaiting() { stop_waiting_.store(true, std::memory_order_release); }
  EventDataManager(const EventDataManager&) = delete;
  EventDataManager& operator=(const EventDataManager&) = delete;

  // ---- IEventDataAccessor ----
  void SetEventDataListener(IEventDataListener* listener) override;
  Hmx::CStringT<char> getEventList(unsigned page, unsigned count, const Hmx::CStringT<char>& type) override;
  Hmx::CStringT<char> getEventList(const EventFilterInfo_s& filter) override;
  Hmx::CStringT<char> exportEventList(const EventFilterInfo_s& filter, const Hmx::CStringT<char>& directory) override;
  void cancelExportEventList(const Hmx::CStringT<char>& requestId) override;
  Hmx::CStringT<char> getEventContent(const Hmx::CStringT<char>& id) override;
  void ReservedAccessorSlot() override {}
  std::vector<Hmx::CStringT<char>> getEventTypeList() override;

  // ---- IEventDataPersister ----
  // A batch of one.
  void StoreMonitorLogItem(IMonitorLogItem* item) override;
  // Takes each item's names, a fresh id and its shared payload text now (caller's thread); one
  // io task stores the items in order (one transaction for the batch) and one main-runner task
  // calls the listener's OnEventStored once per item, without waiting for the store. Items
  // without an event name are left out.
  void StoreMonitorLogItems(const std::vector<IMonitorLogItem*>& items) override;

  // The initialisation task body (io runner): reads policy 97 and, when it is on, opens the
  // database once. Runs again on every change of the policy; a failed open is tried again then,
  // and by every store or query before it.
  void Initialize() QORO_EXCLUDES(db_mutex_);
  // The size-bounded clean-up of the database (io runner), under the database lock like every
  // io task.
  void HalfCleanup() QORO_EXCLUDES(db_mutex_);

  bool IsEnabled() const { return enabled_.load() != 0; }
  bool IsInitialized() const { return initialised_.load() != 0; }

  // The built-in event types, listed when the database holds none.
  static const std::vector<Hmx::CStringT<char>>& BuiltInEventTypes();
  // directory + "/" + name, without a doubled separator; the name alone for an empty directory.
  static std::string ExportFilePath(const std::string& directory, const std::string& name);
  // A requested count as the int the queries take (larger values are clamped).
  static int ClampCount(uint64_t count);

  // Tests: runs fn with the database while no io task touches it.
  void WithDatabaseForTesting(const std::function<void(EventDataBase&)>& fn) QORO_EXCLUDES(db_mutex_);

 private:
  // The io tasks' frame (stores, queries, the clean-up): under the database lock, opens the file
  // at the path first when the store is closed or its file was removed or replaced
  // (OpenFileAtPath), runs fn, then lets a recovery asked for by fn's errors run. fn starts with
  // db_mutex_.AssertHeld(): the analysis does not follow the lock into it.
  void RunOnDatabase(const std::function<void()>& fn) QORO_EXCLUDES(db_mutex_);
  // The same without opening anything first (the initialisation, tests).
  void RunOnDatabaseAsItIs(const std::function<void()>& fn) QORO_EXCLUDES(db_mutex_);
  // Once initialised: a closed store tries one open; an open one whose file is no longer the
  // file at its path closes it and opens the file at the path (the usual checks included).
  void OpenFileAtPath() QORO_REQUIRES(db_mutex_);
  // Reads the type list again when the database was opened or closed since it was read.
  void RefreshTypesIfReopened() QORO_REQUIRES(db_mutex_) QORO_EXCLUDES(types_mutex_);
  void AddKnownType(const Hmx::CStringT<char>& type) QORO_EXCLUDES(types_mutex_);
  // Posts body (and its reply) to the io runner with the store's key and the context value.
  bool PostIoTask(const char* file, int line, std::shared_ptr<QoroTask::AnyValue> context,
                  std::function<void()> body, std::function<void()> reply);
  // Posts a query whose result value `result` is filled by `fill` on the io runner (under the
  // database lock) and handed to the listener by `deliver` on the main runner. Returns requestId,
  // or an empty id when the task could not be posted.
  template <typename Result>
  Hmx::CStringT<char> PostQuery(int line, const Hmx::CStringT<char>& requestId, Result result,
                                std::function<void(Result&)> fill,
                                std::function<void(IEventDataListener*, Result*)> deliver);
  bool IsCancelled(const Hmx::CStringT<char>& requestId) QORO_EXCLUDES(cancelled_mutex_);
  void ForgetCancelled(const Hmx::CStringT<char>& requestId) QORO_EXCLUDES(cancelled_mutex_);

  // One item on its way to the database: its row (the row's own payload stays empty) and the
  // payload text, shared with the log item that rendered it.
  struct PendingStore {
    ZEventItem_s row;
    std::shared_ptr<const Hmx::CStringT<char>> payload;
  };

  // The io tasks' work on the database (io runner, under the database lock).
  void StoreItems(std::vector<PendingStore>& items) QORO_REQUIRES(db_mutex_);
  // The whole batch in one transaction; false (and nothing of it kept) when any part failed.
  bool StoreInOneTransaction(std::vector<PendingStore>& items) QORO_REQUIRES(db_mutex_);
  // One item in a transaction of its own, counted towards the clean-up.
  void StoreItem(ZEventItem_s& item, const Hmx::CStringT<char>& payload) QORO_REQUIRES(db_mutex_);
  // The rows of one item inside the caller's transaction: the item, its type (typeKept: the
  // type is in the type table), the payload and its index entry. False when the item is not
  // wholly there; the caller then rolls back.
  bool InsertRows(ZEventItem_s& item, const Hmx::CStringT<char>& payload, bool& typeKept) QORO_REQUIRES(db_mutex_);
  void ListPage(uint32_t page, uint32_t count, const Hmx::CStringT<char>& type, EventPageResult_s& result)
      QORO_REQUIRES(db_mutex_);
  void FilterPage(const EventFilterInfo_s& filter, EventPageResult_s& result) QORO_REQUIRES(db_mutex_);
  void ReadContent(const Hmx::CStringT<char>& id, EventItemResult_s& result) QORO_REQUIRES(db_mutex_);
  void Export(const EventFilterInfo_s& filter, const Hmx::CStringT<char>& directory, EventExportResult_s& result)
      QORO_REQUIRES(db_mutex_);
  // The next part of an export's selection, below cursor. False when the open database
  // failed to answer.
  bool SelectForExport(const EventFilterInfo_s& filter, int64_t& cursor, std::vector<ZEventItem_s>& out)
      QORO_REQUIRES(db_mutex_);

  std::atomic<IEventDataListener*> listener_{nullptr};
  // The stored types for getEventTypeList, kept by the io tasks under their own lock.
  QoroLock types_mutex_;
  std::vector<Hmx::CStringT<char>> event_types_ QORO_GUARDED_BY(types_mutex_);
  // io runner: the open generation event_types_ was read from
  uint64_t types_generation_ QORO_GUARDED_BY(db_mutex_) = 0;
  std::unique_ptr<QMDB::Database> database_ QORO_GUARDED_BY(db_mutex_);
  EventDataBase event_db_ QORO_GUARDED_BY(db_mutex_);
  // io runner: erowid of the last item a list query returned
  int64_t cursor_ QORO_GUARDED_BY(db_mutex_) = 0;
  std::atomic<uint32_t> initialised_{0};
  int64_t store_counter_ QORO_GUARDED_BY(db_mutex_) = 0;  // io runner
  std::atomic<uint32_t> enabled_{0};
  // Set by StopWaiting: a set-up reading the user gives up its wait for another process's lock.
  std::atomic<bool> stop_waiting_{false};
  // io runner: the user the file was opened for
  Hmx::CStringT<char> user_id_ QORO_GUARDED_BY(db_mutex_);
  QoroLock cancelled_mutex_;
  std::unordered_set<Hmx::CStringT<char>> cancelled_exports_ QORO_GUARDED_BY(cancelled_mutex_);
  // Held by every io task while it uses the database.
  QoroLock db_mutex_;
};

}  // namespace ns_qoro_telemetry
