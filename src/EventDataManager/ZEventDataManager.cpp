#include "EventDataManager/ZEventDataManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <unordered_map>
#include <utility>

#include "Hmx/FilePath.h"
#include "Hmx/HmxGUID.h"
#include "Hmx/HmxTime.h"
#include "QMDB/Database.h"
#include "QMDB/Transaction.h"
#include "QoroTask/QoroTask.h"
#include "common/IBaseUniKeyHelper.h"
#include "common/QoroPolicyAppData.h"
#include "common/ThreadChecks.h"
#include "logging/logging.h"
#include "qoro_telemetry/IMonitorLogItem.h"

namespace ns_qoro_telemetry {

namespace {

const char kDatabaseFileName[] = "eventdata.db";

Hmx::CStringT<char> NewRequestId() { return Hmx::HmxGUID().GetStr(Hmx::HmxGUID::kBraced); }

// A batch item's payload text; empty when the item gave none.
const Hmx::CStringT<char>& PayloadText(const std::shared_ptr<const Hmx::CStringT<char>>& payload) {
  static const Hmx::CStringT<char> empty;
  return payload ? *payload : empty;
}

// Writes all of data; false on a write error.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Closes and removes an export file that is not complete.
void DiscardExportFile(int fd, const std::string& path) {
  if (fd >= 0) ::close(fd);
  ::unlink(path.c_str());
}

}  // namespace

EventDataManager::EventDataManager() { cancelled_exports_.max_load_factor(1.0f); }

EventDataManager::~EventDataManager() {
  StopWaiting();
  if (QoroTask::IQMTManager* manager = QoroTask::GetQMTManager()) {
    // The first drop discards the queued tasks and waits for a running one; that one may have
    // queued its reply meanwhile, which the second drop discards.
    manager->DropKey(kTaskKey, false);
    manager->DropKey(kTaskKey, false);
  }
  if (IEventDataListener* listener = listener_.exchange(nullptr)) listener->OnEventDataManagerDestroyed();
  {
    QoroAutoLock lock(cancelled_mutex_);
    cancelled_exports_.clear();
  }
  QoroAutoLock lock(db_mutex_);
  event_db_.Close();
}

const std::vector<Hmx::CStringT<char>>& EventDataManager::BuiltInEventTypes() {
  static const std::vector<Hmx::CStringT<char>> types = {
      "meeting", "calendar", "client",  "clips",           "webinar",    "apps",
      "phone",   "chat",     "huddles", "client_settings", "whiteboard", "qoro_room"};
  return types;
}

std::string EventDataManager::ExportFilePath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  const bool separated = directory.back() == '/' || (!name.empty() && name.front() == '/');
  return directory + (separated ? "" : "/") + name;
}

int EventDataManager::ClampCount(uint64_t count) {
  return count > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

void EventDataManager::SetEventDataListener(IEventDataListener* listener) { listener_.store(listener); }

void EventDataManager::RunOnDatabase(const std::function<void()>& fn) {
  QoroAutoLock lock(db_mutex_);
  OpenFileAtPath();
  fn();
  // fn's statements and transaction are gone by now.
  event_db_.RecoverIfNeeded();
  RefreshTypesIfReopened();
}

void EventDataManager::RunOnDatabaseAsItIs(const std::function<void()>& fn) {
  QoroAutoLock lock(db_mutex_);
  fn();
  event_db_.RecoverIfNeeded();
  RefreshTypesIfReopened();
}

void EventDataManager::OpenFileAtPath() {
  // Nothing before an initialisation has chosen the file.
  if (!database_ || event_db_.file_path().empty()) return;
  if (event_db_.IsOpen()) {
    if (event_db_.IsOpenFileAtPath()) return;
    // Removed or replaced under the store: what is stored from now on goes to the file at the
    // path (a fresh one when there is none), never into a file nobody can reach any more.
    HMX_LOG(logging::LOG_WARNING) << "EventDataBase file removed or replaced, opened again: "
                                  << event_db_.file_path().value();
    event_db_.CloseMovedFile();
  }
  // A store left closed (its first open failed, or its file was set aside while no fresh one
  // could be made) tries once per task: while the reason lasts (a full disk) that is one failed
  // open per store or query, and the first task after it has gone opens the store.
  if (event_db_.Open(user_id_) && event_db_.IsOpen()) initialised_.store(1);
}

void EventDataManager::RefreshTypesIfReopened() {
  const bool open = event_db_.IsOpen();
  const uint64_t generation = open ? event_db_.open_generation() : 0;
  if (generation == types_generation_) return;
  types_generation_ = generation;
  std::vector<Hmx::CStringT<char>> types;
  if (open) event_db_.item_table().ReadTypes(types);
  QoroAutoLock lock(types_mutex_);
  event_types_.swap(types);
}

void EventDataManager::AddKnownType(const Hmx::CStringT<char>& type) {
  QoroAutoLock lock(types_mutex_);
  for (const Hmx::CStringT<char>& known : event_types_)
    if (known == type) return;
  event_types_.push_back(type);
}

void EventDataManager::WithDatabaseForTesting(const std::function<void(EventDataBase&)>& fn) {
  RunOnDatabaseAsItIs([&] {
    db_mutex_.AssertHeld();
    fn(event_db_);
  });
}

bool EventDataManager::PostIoTask(const char* file, int line, std::shared_ptr<QoroTask::AnyValue> context,
                                  std::function<void()> body, std::function<void()> reply) {
  QoroTask::IQMTManager* manager = QoroTask::GetQMTManager();
  if (!manager) return false;
  std::shared_ptr<QoroTask::IQoroTask> task =
      QoroTask::CreateQoroTask(MakeTaskAttr(file, line, kTaskKey), std::move(body));
  if (!task) return false;
  if (context) task->SetContext(std::move(context));
  if (reply) task->SetReply(std::move(reply));
  return manager->PostTask(QoroTask::kIoThreadRunner, task);
}

template <typename Result>
Hmx::CStringT<char> EventDataManager::PostQuery(int line, const Hmx::CStringT<char>& requestId, Result result,
                                                std::function<void(Result&)> fill,
                                                std::function<void(IEventDataListener*, Result*)> deliver) {
  auto body = [this, fill = std::move(fill)] {
    QORO_DCHECK_ON_RUNNER(QoroTask::kIoThreadRunner);
    if (Result* r = CurrentTaskArgs<Result>()) RunOnDatabase([&] { fill(*r); });
  };
  auto reply = [this, deliver = std::move(deliver)] {
    Result* r = CurrentTaskArgs<Result>();
    IEventDataListener* listener = listener_.load();
    if (r && listener) deliver(listener, r);
  };
  if (!PostIoTask(__FILE__, line, QoroTask::AnyValue::Make(std::move(result)), std::move(body), std::move(reply)))
    return Hmx::CStringT<char>();
  return requestId;
}

bool EventDataManager::IsCancelled(const Hmx::CStringT<char>& requestId) {
  QoroAutoLock lock(cancelled_mutex_);
  return cancelled_exports_.count(requestId) != 0;
}

void EventDataManager::ForgetCancelled(const Hmx::CStringT<char>& requestId) {
  QoroAutoLock lock(cancelled_mutex_);
  cancelled_exports_.erase(requestId);
}

// ---- queries ----

Hmx::CStringT<char> EventDataManager::getEventList(unsigned page, unsigned count, const Hmx::CStringT<char>& type) {
  if (!IsEnabled()) return Hmx::CStringT<char>();
  EventPageResult_s result;
  const Hmx::CStringT<char> requestId = NewRequestId();
  result.requestId = requestId;
  return PostQuery<EventPageResult_s>(
      __LINE__, requestId, std::move(result),
      [this, page, count, type](EventPageResult_s& r) {
        db_mutex_.AssertHeld();
        ListPage(page, count, type, r);
      },
      &IEventDataListener::OnEventList);
}

void EventDataManager::ListPage(uint32_t page, uint32_t count, const Hmx::CStringT<char>& type,
                                EventPageResult_s& result) {
  // The starting point is decided here, in posting order.
  if (page == 1) cursor_ = 0;
  result.page = page;
  result.count = count;
  const int limit = ClampCount(count);
  if (!type.IsEmpty())
    event_db_.item_table().ItemsPageOfType(limit, type, cursor_, result.items);
  else
    event_db_.item_table().ItemsPage(limit, cursor_, result.items);
  if (!result.items.empty()) cursor_ = result.items.back().erowid;
}

Hmx::CStringT<char> EventDataManager::getEventList(const EventFilterInfo_s& filter) {
  if (!IsEnabled()) return Hmx::CStringT<char>();
  EventPageResult_s result;
  const Hmx::CStringT<char> requestId = NewRequestId();
  result.requestId = requestId;
  return PostQuery<EventPageResult_s>(
      __LINE__, requestId, std::move(result),
      [this, filter](EventPageResult_s& r) {
        db_mutex_.AssertHeld();
        FilterPage(filter, r);
      },
      &IEventDataListener::OnEventList);
}

void EventDataManager::FilterPage(const EventFilterInfo_s& filter, EventPageResult_s& result) {
  if (filter.page == 1) cursor_ = 0;
  result.page = filter.page;
  result.count = filter.count;
  // The keyword is what the user typed: only its size goes to the log.
  HMX_LOG(logging::LOG_PROGRESS) << "getEventList begin, keyword: " << "(" << filter.keyword.GetLength() << " bytes)";
  const int limit = ClampCount(filter.count);
  const int64_t start = filter.startTime < 1 ? 0 : filter.startTime;
  const int64_t end = filter.endTime < 1 ? 0 : filter.endTime;
  if (start == 0 && end == 0 && filter.keyword.IsEmpty()) {
    if (!filter.type.IsEmpty())
      event_db_.item_table().ItemsPageOfType(limit, filter.type, cursor_, result.items);
    else
      event_db_.item_table().ItemsPage(limit, cursor_, result.items);
  } else {
    int64_t cursor = cursor_;
    if (!filter.type.IsEmpty())
      event_db_.ItemsViaEventTypeAndTimeAndKeyword(limit, filter.type, cursor, start, end, filter.keyword,
                                                   result.items);
    else
      event_db_.ItemsViaTimeAndKeyword(limit, cursor, start, end, filter.keyword, result.items);
  }
  if (!result.items.empty()) cursor_ = result.items.back().erowid;
  HMX_LOG(logging::LOG_PROGRESS) << "getEventList end";
}

Hmx::CStringT<char> EventDataManager::getEventContent(const Hmx::CStringT<char>& id) {
  if (!IsEnabled()) return Hmx::CStringT<char>();
  const Hmx::CStringT<char> requestId = NewRequestId();
  return PostQuery<EventItemResult_s>(
      __LINE__, requestId, EventItemResult_s(),
      [this, id](EventItemResult_s& r) {
        db_mutex_.AssertHeld();
        ReadContent(id, r);
      },
      [requestId](IEventDataListener* listener, EventItemResult_s* r) { listener->OnEventContent(requestId, r); });
}

void EventDataManager::ReadContent(const Hmx::CStringT<char>& id, EventItemResult_s& result) {
  result.item.id = id;
  // Found or not, the result is 0; a missing item has an empty payload.
  event_db_.payload_table().PayloadById(id, result.item.payload);
  result.result = 0;
}

// ---- export ----

Hmx::CStringT<char> EventDataManager::exportEventList(const EventFilterInfo_s& filter,
                                                      const Hmx::CStringT<char>& directory) {
  if (!IsEnabled()) return Hmx::CStringT<char>();
  EventExportResult_s result;
  const Hmx::CStringT<char> requestId = NewRequestId();
  result.requestId = requestId;
  return PostQuery<EventExportResult_s>(
      __LINE__, requestId, std::move(result),
      [this, filter, directory](EventExportResult_s& r) {
        db_mutex_.AssertHeld();
        Export(filter, directory, r);
      },
      &IEventDataListener::OnEventExported);
}

void EventDataManager::cancelExportEventList(const Hmx::CStringT<char>& requestId) {
  QoroAutoLock lock(cancelled_mutex_);
  cancelled_exports_.insert(requestId);
}

bool EventDataManager::SelectForExport(const EventFilterInfo_s& filter, int64_t& cursor,
                                       std::vector<ZEventItem_s>& out) {
  const int64_t start = filter.startTime < 1 ? 0 : filter.startTime;
  const int64_t end = filter.endTime < 1 ? 0 : filter.endTime;
  const bool ok =
      !filter.type.IsEmpty()
          ? event_db_.ItemsViaEventTypeAndTimeAndKeyword(kExportChunk, filter.type, cursor, start, end,
                                                         filter.keyword, out)
          : event_db_.ItemsViaTimeAndKeyword(kExportChunk, cursor, start, end, filter.keyword, out);
  // A closed database has nothing to export; an open one that fails to answer is damaged.
  return ok || !event_db_.IsOpen();
}

void EventDataManager::Export(const EventFilterInfo_s& filter, const Hmx::CStringT<char>& directory,
                              EventExportResult_s& result) {
  const Hmx::CStringT<char> requestId = result.requestId;
  HMX_LOG(logging::LOG_PROGRESS) << "exportEventList search begin";
  // The selection is walked in chunks, once to count it and once to write it, so that memory
  // does not grow with the number of items.
  std::vector<ZEventItem_s> chunk;
  int64_t total = 0;
  int64_t cursor = 0;
  do {
    chunk.clear();
    if (!SelectForExport(filter, cursor, chunk)) {
      // The error has asked for the recovery, which runs once this task is over.
      HMX_LOG(logging::LOG_FAILURE) << "exportEventList search failed";
      result.result = kEventExportFileFailed;
      return;
    }
    total += static_cast<int64_t>(chunk.size());
  } while (!chunk.empty());
  if (total == 0) {
    HMX_LOG(logging::LOG_FAILURE) << "exportEventList search file count is 0, return";
    result.result = kEventExportNothing;
    return;
  }
  HMX_LOG(logging::LOG_PROGRESS) << "exportEventList search success count = " << total;

  const std::string path = ExportFilePath(directory.str(), requestId.str() + ".json");
  result.filePath = path;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
  if (fd < 0) {
    HMX_LOG(logging::LOG_FAILURE) << "exportEventList create log file failed:" << path;
    result.result = kEventExportFileFailed;
    return;
  }
  bool written = WriteAll(fd, "[", 1);
  std::string buffer;
  buffer.reserve(kExportBufferSize);
  bool any = false;
  bool cancelled = false;
  bool readFailed = false;
  std::vector<Hmx::CStringT<char>> ids;
  std::unordered_map<Hmx::CStringT<char>, Hmx::CStringT<char>> payloads;
  cursor = 0;
  while (written) {
    if (IsCancelled(requestId)) {
      cancelled = true;
      break;
    }
    chunk.clear();
    if (!SelectForExport(filter, cursor, chunk)) {
      readFailed = true;
      break;
    }
    if (chunk.empty()) break;
    ids.clear();
    payloads.clear();
    for (const ZEventItem_s& item : chunk) ids.push_back(item.id);
    // Only a payload row that is not there leaves its item out; a failed read fails the export.
    if (!event_db_.payload_table().PayloadsByIds(ids, payloads) && event_db_.IsOpen()) {
      readFailed = true;
      break;
    }
    for (const ZEventItem_s& item : chunk) {
      auto found = payloads.find(item.id);
      // Items without a payload are left out.
      if (found == payloads.end()) continue;
      if (any) buffer += ',';
      buffer += found->second.str();
      any = true;
      if (buffer.size() >= kExportBufferSize) {
        written = WriteAll(fd, buffer.data(), buffer.size());
        buffer.clear();
        if (!written) break;
      }
    }
  }
  if (readFailed) {
    DiscardExportFile(fd, path);
    HMX_LOG(logging::LOG_FAILURE) << "exportEventList read failed:" << path;
    result.result = kEventExportFileFailed;
    return;
  }
  if (cancelled) {
    // The file keeps what was written so far, without the closing bracket.
    ::close(fd);
    ForgetCancelled(requestId);
    result.result = kEventExportCancelled;
    return;
  }
  if (written) {
    buffer += ']';
    written = WriteAll(fd, buffer.data(), buffer.size());
  }
  if (written) {
    written = ::close(fd) == 0;
    fd = -1;
  }
  if (!written) {
    // A file cut short by a full disk is no export: it goes.
    DiscardExportFile(fd, path);
    HMX_LOG(logging::LOG_FAILURE) << "exportEventList write file failed:" << path;
    result.result = kEventExportFileFailed;
    return;
  }
  HMX_LOG(logging::LOG_PROGRESS) << "exportEventList write file success.";
  result.result = kEventExportWritten;
}

// ---- types ----

std::vector<Hmx::CStringT<char>> EventDataManager::getEventTypeList() {
  // The copy kept by the io tasks, under its own lock: the caller never waits for a running
  // search or store.
  std::vector<Hmx::CStringT<char>> types;
  {
    QoroAutoLock lock(types_mutex_);
    types = event_types_;
  }
  if (types.empty()) types = BuiltInEventTypes();
  return types;
}

// ---- store ----

void EventDataManager::StoreMonitorLogItem(IMonitorLogItem* item) {
  if (!item) return;
  StoreMonitorLogItems(std::vector<IMonitorLogItem*>{item});
}

void EventDataManager::StoreMonitorLogItems(const std::vector<IMonitorLogItem*>& items) {
  if (!IsEnabled() || !QoroTask::GetQMTManager()) return;
  std::vector<PendingStore> batch;
  batch.reserve(items.size());
  for (IMonitorLogItem* item : items) {
    if (!item || item->GetEventName().IsEmpty()) continue;
    batch.emplace_back();
    PendingStore& pending = batch.back();
    pending.row.name = item->GetEventName();
    // Admission has read it while the item was warm; an item keeps it, or that it has none.
    const Hmx::CStringT<char>& type = item->GetProductType();
    pending.row.type = type.IsEmpty() ? Hmx::CStringT<char>("client") : type;
    // The item's own text, not a copy: it never changes once rendered.
    pending.payload = item->GetSharedPayloadJson();
  }
  if (batch.empty()) return;
  const size_t count = batch.size();
  auto body = [this] {
    if (std::vector<PendingStore>* b = CurrentTaskArgs<std::vector<PendingStore>>()) RunOnDatabase([&] {
      db_mutex_.AssertHeld();
      StoreItems(*b);
    });
  };
  PostIoTask(__FILE__, __LINE__, QoroTask::AnyValue::Make(std::move(batch)), std::move(body), nullptr);

  // The notifications do not wait for the store: one task for the batch, one call per item.
  QoroTask::IQMTManager* manager = QoroTask::GetQMTManager();
  std::shared_ptr<QoroTask::IQoroTask> notify =
      QoroTask::CreateQoroTask(MakeTaskAttr(__FILE__, __LINE__, kTaskKey), [this, count] {
        for (size_t i = 0; i < count; ++i)
          if (IEventDataListener* listener = listener_.load()) listener->OnEventStored();
      });
  if (manager && notify) manager->PostTask(QoroTask::kMainThreadRunner, notify);
}

void EventDataManager::StoreItems(std::vector<PendingStore>& items) {
  QORO_DCHECK_ON_RUNNER(QoroTask::kIoThreadRunner);
  // Each item's own id, made here rather than on the thread that handed the batch over.
  for (PendingStore& item : items) item.row.id = NewRequestId();
  if (StoreInOneTransaction(items)) {
    for (size_t i = 0; i < items.size(); ++i)
      if (++store_counter_ % kCleanupEveryStores == 0) event_db_.HalfCleanup();
    return;
  }
  // Nothing of the batch was kept. Each item is stored on its own, as a single store would be,
  // so that an item that fails takes no other with it; a file that failed is set aside (and a
  // fresh one opened) before the next item goes in, as between two single stores.
  event_db_.RecoverIfNeeded();
  RefreshTypesIfReopened();
  for (PendingStore& item : items) {
    StoreItem(item.row, PayloadText(item.payload));
    event_db_.RecoverIfNeeded();
    RefreshTypesIfReopened();
  }
}

bool EventDataManager::StoreInOneTransaction(std::vector<PendingStore>& items) {
  // A closed store is left to the single stores, which open it again when they can.
  if (!event_db_.IsOpen()) return false;
  QMDB::Transaction transaction(event_db_.database());
  if (!transaction.Begin() || !event_db_.item_table().IsOpen()) return false;
  std::vector<const Hmx::CStringT<char>*> keptTypes;
  for (PendingStore& item : items) {
    bool typeKept = false;
    // The transaction rolls back as it ends.
    if (!InsertRows(item.row, PayloadText(item.payload), typeKept)) return false;
    if (typeKept) keptTypes.push_back(&item.row.type);
  }
  if (!transaction.Commit()) return false;
  for (const Hmx::CStringT<char>* type : keptTypes) AddKnownType(*type);
  return true;
}

void EventDataManager::StoreItem(ZEventItem_s& item, const Hmx::CStringT<char>& payload) {
  QORO_DCHECK_ON_RUNNER(QoroTask::kIoThreadRunner);
  if (event_db_.IsOpen()) {
    QMDB::Transaction transaction(event_db_.database());
    if (transaction.Begin() && event_db_.item_table().IsOpen()) {
      bool typeKept = false;
      // A failed insert ends here; the transaction rolls back as it ends.
      if (InsertRows(item, payload, typeKept) && transaction.Commit() && typeKept) AddKnownType(item.type);
    }
  }
  if (++store_counter_ % kCleanupEveryStores == 0) event_db_.HalfCleanup();
}

bool EventDataManager::InsertRows(ZEventItem_s& item, const Hmx::CStringT<char>& payload, bool& typeKept) {
  item.erowid = -1;
  item.time = Hmx::Time::Now().ToMilliseconds();
  typeKept = false;
  if (!event_db_.item_table().Insert(item)) return false;
  item.erowid = event_db_.item_table().LastInsertRowId();
  typeKept = event_db_.item_table().InsertTypeIfAbsent(item.type);
  if (item.erowid < 1 || !event_db_.payload_table().IsOpen()) return false;
  if (!event_db_.payload_table().Insert(item.erowid, item.id, payload)) return false;
  event_db_.fts_table().AddRowIndex(item.erowid, payload.str());
  return true;
}

void EventDataManager::HalfCleanup() {
  QORO_DCHECK_ON_RUNNER(QoroTask::kIoThreadRunner);
  RunOnDatabase([this] {
    db_mutex_.AssertHeld();
    event_db_.HalfCleanup();
  });
}

// ---- set-up ----

void EventDataManager::Initialize() {
  QORO_DCHECK_ON_RUNNER(QoroTask::kIoThreadRunner);
  RunOnDatabaseAsItIs([this] {
    db_mutex_.AssertHeld();
    if (!IsBooleanPolicyOn(kViewerPolicyId)) {
      // An open database stays open; stores and queries stop.
      enabled_.store(0);
      return;
    }
    enabled_.store(1);
    HMX_LOG(logging::LOG_PROGRESS) << "Initialize";
    // Set up once; a store left closed (its fresh file could not be made) is opened again.
    if (initialised_.load() && event_db_.IsOpen()) return;

    const Hmx::CStringT<char> directory = Hmx::CFileName::GetSpecialDirectory(Hmx::kSpecialDirAppData, 1);
    const Hmx::CStringT<char> path =
        directory.IsEmpty() ? Hmx::CStringT<char>() : directory + "/" + kDatabaseFileName;
    Hmx::CStringT<char> userId;  // stays empty when the user is unknown
    AppDataReadUserId(userId, &stop_waiting_);
    // Shutting down: a user not read is not an unknown one, and the store is not opened for it.
    if (stop_waiting_.load(std::memory_order_acquire)) return;
    user_id_ = userId;
    if (!database_) {
      QMDB::DatabaseOptions options;
      options.user_id = userId.str();
      database_.reset(new QMDB::Database(options));
      event_db_.SetDatabase(database_.get());
    }
    bool opened = false;
    if (database_ && !path.IsEmpty()) opened = event_db_.Init(path, userId, 0);
    event_db_.HalfCleanup();
    HMX_LOG(logging::LOG_PROGRESS) << "DoInitialize" << " uid size: " << userId.GetLength() << " db_path: " << path;
    // A store whose open failed is opened by the next store or query, or set up again by the
    // next initialisation.
    if (opened && event_db_.IsOpen()) initialised_.store(1);
  });
}

}  // namespace ns_qoro_telemetry
