// The event data manager end to end: initialisation on policy 97, stores from log items,
// paging with the cursor on the io runner, filters, content, the type list, JSON export with
// cancellation and failures, the periodic clean-up, recovery, and shut-down.

#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EventDataManager/ZEventDataManager.h"
#include "Hmx/FilePath.h"
#include "Hmx/HmxGUID.h"
#include "Hmx/HmxAppPropData.h"
#include "Hmx/HmxTime.h"
#include "QMDB/Database.h"
#include "QMDB/Statement.h"
#include "QoroTask/QoroTask.h"
#include "common/JsonCompat.h"
#include "event_store_test_util.h"
#include "logging/logging.h"
#include "zpref/zpref.h"

namespace {

using eventstore_test::BulkInsert;
using eventstore_test::FileExists;
using eventstore_test::IoGate;
using eventstore_test::MakePayload;
using eventstore_test::ReadFile;
using eventstore_test::RecordingListener;
using eventstore_test::Settle;
using eventstore_test::TempDir;
using eventstore_test::TestItem;
using eventstore_test::WriteFile;
using Hmx::CStringT;
using ns_qoro_telemetry::EventDataBase;
using ns_qoro_telemetry::EventDataManager;
using ns_qoro_telemetry::EventExportResult_s;
using ns_qoro_telemetry::EventFilterInfo_s;
using ns_qoro_telemetry::EventPageResult_s;
using ns_qoro_telemetry::ZEventItem_s;

std::vector<std::string> Names(const EventPageResult_s& page) {
  std::vector<std::string> names;
  for (const auto& item : page.items) names.push_back(item.name.str());
  return names;
}

std::vector<std::string> NameRange(int from, int downTo) {
  std::vector<std::string> names;
  for (int i = from; i >= downTo; --i) names.push_back("event_" + std::to_string(i));
  return names;
}

class EventDataManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, dir_.File("data"));
    Hmx::SetAppPropDataPath(dir_.File("appdata.db"));
    Hmx::SetCurrentUserId("user-1");
    zpref::SetPolicyBool(EventDataManager::kViewerPolicyId, true);
    logging::ClearRecentLogLines();
    manager_ = std::make_unique<EventDataManager>();
    manager_->SetEventDataListener(&listener_);
  }
  void TearDown() override {
    manager_.reset();
    Settle();
    QMDB::Database::SetKeyRejectionHookForTesting(nullptr);
    zpref::ResetPoliciesForTesting();
    Hmx::CloseAppPropData();
    Hmx::SetAppPropDataPath("");
    Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, "");
  }

  std::string DbPath() const { return dir_.File("data/eventdata.db"); }

  // Runs the initialisation as the service posts it.
  void Initialize() {
    EventDataManager* manager = manager_.get();
    auto task = QoroTask::CreateQoroTask(QoroTask::TaskAttr("test:init", EventDataManager::kTaskKey, 1000),
                                         [manager] { manager->Initialize(); });
    ASSERT_TRUE(QoroTask::GetQMTManager()->PostTask(QoroTask::kIoThreadRunner, task));
    Settle();
  }

  void Store(const std::string& name, const std::string& type, const std::string& payload = "") {
    TestItem item(name, type, payload.empty() ? MakePayload(name, 0) : payload);
    manager_->StoreMonitorLogItem(&item);
  }

  // Stores at the given time: the store reads the clock when its task runs.
  void StoreAt(int64_t time, const std::string& name, const std::string& type, const std::string& payload = "") {
    Hmx::Clock::SetManual(time);
    Store(name, type, payload);
    Settle();
  }

  // Stores event_0 .. event_{n-1}, one millisecond apart from `firstTime` on.
  void StoreNumbered(int n, int64_t firstTime, const std::string& type = "meeting") {
    for (int i = 0; i < n; ++i) StoreAt(firstTime + i, "event_" + std::to_string(i), type);
  }

  const EventPageResult_s& LastPage() { return listener_.pages.back(); }

  // Items named names[i] with the payload MakePayload(names[i], i), kept until the fixture ends.
  std::vector<ns_qoro_telemetry::IMonitorLogItem*> MakeBatch(const std::vector<std::string>& names) {
    std::vector<ns_qoro_telemetry::IMonitorLogItem*> batch;
    for (size_t i = 0; i < names.size(); ++i) {
      batch_items_.push_back(std::make_unique<TestItem>(names[i], "meeting", MakePayload(names[i], i)));
      batch.push_back(batch_items_.back().get());
    }
    return batch;
  }

  // A store just over the clean-up's bounds: 20,480 items and a file above 100 MiB.
  void FillToCleanupBounds() {
    manager_->WithDatabaseForTesting([&](EventDataBase& db) {
      ASSERT_TRUE(BulkInsert(db, 20480, {"join_meeting"}, {"meeting"}, 1000));
      ASSERT_TRUE(db.database()->Execute("CREATE TABLE pad (b BLOB); INSERT INTO pad VALUES (zeroblob(106000000));"
                                         "PRAGMA wal_checkpoint(TRUNCATE);"));
    });
  }

  int64_t ItemCount() {
    int64_t count = 0;
    manager_->WithDatabaseForTesting([&](EventDataBase& db) { count = db.item_table().Count(); });
    return count;
  }

  // The stored items in the order they were stored (erowid ascending), with their payloads.
  std::vector<ZEventItem_s> StoredInOrder() {
    std::vector<ZEventItem_s> rows;
    manager_->WithDatabaseForTesting([&](EventDataBase& db) {
      EXPECT_TRUE(db.item_table().ItemsPage(INT_MAX, 0, rows));
      for (ZEventItem_s& row : rows) db.payload_table().PayloadById(row.id, row.payload);
    });
    std::reverse(rows.begin(), rows.end());
    return rows;
  }

  TempDir dir_;
  RecordingListener listener_;
  std::unique_ptr<EventDataManager> manager_;
  Hmx::ScopedManualClock clock_{1700000000000};
  std::vector<std::unique_ptr<TestItem>> batch_items_;
};

// The store opens its file only while policy 97 is on; turning it off stops stores and
// queries but keeps the file open.
TEST_F(EventDataManagerTest, InitialisationFollowsViewerPolicy) {
  zpref::SetPolicyBool(EventDataManager::kViewerPolicyId, false);
  Initialize();
  EXPECT_FALSE(manager_->IsEnabled());
  EXPECT_FALSE(FileExists(DbPath()));
  EXPECT_EQ(manager_->getEventList(1, 20, ""), "");
  Store("join_meeting", "meeting");
  Settle();
  EXPECT_EQ(listener_.stored, 0);

  zpref::SetPolicyBool(EventDataManager::kViewerPolicyId, true);
  Initialize();
  EXPECT_TRUE(manager_->IsEnabled());
  EXPECT_TRUE(manager_->IsInitialized());
  ASSERT_TRUE(FileExists(DbPath()));
  struct stat st {};
  ASSERT_EQ(stat(DbPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(logging::RecentLogContains("DoInitialize uid size: 6 db_path: " + DbPath()));

  zpref::SetPolicyBool(EventDataManager::kViewerPolicyId, false);
  Initialize();
  EXPECT_FALSE(manager_->IsEnabled());
  EXPECT_EQ(manager_->exportEventList(EventFilterInfo_s(), dir_.path()), "");
  EXPECT_EQ(manager_->getEventContent("x"), "");
  bool open = false;
  manager_->WithDatabaseForTesting([&](EventDataBase& db) { open = db.IsOpen(); });
  EXPECT_TRUE(open);
}

// Pages come newest first without overlap; page 1 restarts; the starting point of each request
// is decided on the io runner in posting order, so page 1 asked twice gives the newest twice.
TEST_F(EventDataManagerTest, PagesNewestFirstAndPageOneRestarts) {
  Initialize();
  StoreNumbered(45, 1000);
  EXPECT_EQ(listener_.stored, 45);

  const CStringT<char> first = manager_->getEventList(1, 20, "");
  const CStringT<char> second = manager_->getEventList(2, 20, "");
  const CStringT<char> third = manager_->getEventList(3, 20, "");
  manager_->getEventList(1, 20, "");
  manager_->getEventList(1, 20, "");
  Settle();
  ASSERT_EQ(listener_.pages.size(), 5u);
  EXPECT_FALSE(first.IsEmpty());
  EXPECT_NE(first, second);
  EXPECT_EQ(listener_.pages[0].requestId, first);
  EXPECT_EQ(listener_.pages[1].requestId, second);
  EXPECT_EQ(listener_.pages[2].requestId, third);
  EXPECT_EQ(Names(listener_.pages[0]), NameRange(44, 25));
  EXPECT_EQ(Names(listener_.pages[1]), NameRange(24, 5));
  EXPECT_EQ(Names(listener_.pages[2]), NameRange(4, 0));
  EXPECT_EQ(Names(listener_.pages[3]), NameRange(44, 25));
  EXPECT_EQ(Names(listener_.pages[4]), NameRange(44, 25));
  EXPECT_EQ(listener_.pages[1].page, 2u);
  EXPECT_EQ(listener_.pages[1].count, 20u);
  const ZEventItem_s& newest = listener_.pages[0].items.front();
  EXPECT_EQ(newest.time, 1044);
  EXPECT_EQ(newest.type, "meeting");
  EXPECT_FALSE(newest.id.IsEmpty());
  EXPECT_TRUE(newest.payload.IsEmpty());
}

// An empty product type is stored as "client"; an item without an event name, or no item, is
// not stored; a count above the int range is clamped rather than wrapped.
TEST_F(EventDataManagerTest, StoreRulesAndClampedCount) {
  Initialize();
  Store("join_meeting", "");
  Store("", "meeting");
  manager_->StoreMonitorLogItem(nullptr);
  Settle();
  EXPECT_EQ(listener_.stored, 1);
  manager_->getEventList(1, UINT_MAX, "");
  EventFilterInfo_s filter;
  filter.page = 1;
  filter.count = UINT_MAX;
  filter.keyword = "join";
  manager_->getEventList(filter);
  Settle();
  ASSERT_EQ(listener_.pages.size(), 2u);
  ASSERT_EQ(listener_.pages[0].items.size(), 1u);
  EXPECT_EQ(listener_.pages[0].items[0].type, "client");
  EXPECT_EQ(listener_.pages[0].count, UINT_MAX);
  EXPECT_EQ(listener_.pages[1].items.size(), 1u);
  EXPECT_EQ(EventDataManager::ClampCount(uint64_t(INT_MAX) + 1), INT_MAX);
}

// A batch is one io task that stores every item in batch order under an id of its own, with the
// payload text it was given (held, not copied, until it is written), and one main-runner task,
// not waiting for the store, that notifies once per item. An item without an event name is left
// out.
TEST_F(EventDataManagerTest, BatchIsStoredInOrderByOneTaskAndNotifiedByAnother) {
  Initialize();
  const std::vector<std::string> names = {"join_meeting", "chat_send", "", "share_screen", "leave_meeting"};
  std::vector<ns_qoro_telemetry::IMonitorLogItem*> batch = MakeBatch(names);
  QoroTask::IQMTManager* tasks = QoroTask::GetQMTManager();
  {
    IoGate gate;
    manager_->StoreMonitorLogItems(batch);
    EXPECT_EQ(tasks->PendingCount(QoroTask::kIoThreadRunner), 1u);
    EXPECT_EQ(tasks->PendingCount(QoroTask::kMainThreadRunner), 1u);
    // The item, the store's record and the copy asked for here.
    EXPECT_EQ(batch[0]->GetSharedPayloadJson().use_count(), 3);
    EXPECT_EQ(tasks->RunUntilIdle(), 1u);
    EXPECT_EQ(listener_.stored, 4);
  }
  Settle();
  EXPECT_EQ(listener_.stored, 4);
  EXPECT_EQ(batch[0]->GetSharedPayloadJson().use_count(), 2) << "the store lets go of the text once written";

  const std::vector<ZEventItem_s> rows = StoredInOrder();
  const std::vector<size_t> kept = {0, 1, 3, 4};
  ASSERT_EQ(rows.size(), kept.size());
  std::set<std::string> ids;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].name, names[kept[i]]);
    EXPECT_EQ(rows[i].payload, batch[kept[i]]->GetPayloadJson());
    if (i > 0) EXPECT_GT(rows[i].erowid, rows[i - 1].erowid);
    Hmx::HmxGUID id = Hmx::HmxGUID::Null();
    EXPECT_EQ(rows[i].id.GetLength(), 38u);
    EXPECT_TRUE(Hmx::HmxGUID::FromString(rows[i].id, id)) << rows[i].id;
    ids.insert(rows[i].id.str());
  }
  EXPECT_EQ(ids.size(), rows.size());
  EXPECT_EQ(manager_->getEventTypeList(), std::vector<CStringT<char>>{"meeting"});
}

// An item whose rows cannot be written, its item row or its payload row, takes no other item of
// its batch with it and leaves nothing of itself behind.
TEST_F(EventDataManagerTest, FailingItemLeavesTheRestOfItsBatchStored) {
  Initialize();
  const char* const refusals[] = {
      "CREATE TRIGGER refuse BEFORE INSERT ON eventitem WHEN NEW.name = 'refused' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
      "CREATE TRIGGER refuse BEFORE INSERT ON eventpayload WHEN NEW.payload LIKE '%\"refused\"%' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
  };
  size_t expected = 0;
  for (const char* refusal : refusals) {
    SCOPED_TRACE(refusal);
    manager_->WithDatabaseForTesting([&](EventDataBase& db) { ASSERT_TRUE(db.database()->Execute(refusal)); });
    std::vector<ns_qoro_telemetry::IMonitorLogItem*> batch = MakeBatch({"before", "refused", "after"});
    manager_->StoreMonitorLogItems(batch);
    Settle();
    manager_->WithDatabaseForTesting(
        [&](EventDataBase& db) { ASSERT_TRUE(db.database()->Execute("DROP TRIGGER refuse;")); });
    expected += 2;
    const std::vector<ZEventItem_s> rows = StoredInOrder();
    ASSERT_EQ(rows.size(), expected);
    EXPECT_EQ(rows[expected - 2].name, "before");
    EXPECT_EQ(rows[expected - 2].payload, batch[0]->GetPayloadJson());
    EXPECT_EQ(rows[expected - 1].name, "after");
    EXPECT_EQ(rows[expected - 1].payload, batch[2]->GetPayloadJson());
    int64_t payloads = -1;
    manager_->WithDatabaseForTesting([&](EventDataBase& db) {
      QMDB::Statement count = db.database()->GetUniqueStatement("SELECT count(*) FROM eventpayload");
      ASSERT_TRUE(count.Step());
      payloads = count.ColumnInt64(0);
    });
    EXPECT_EQ(payloads, static_cast<int64_t>(expected)) << "no row of the refused item stays";
  }
  // Nothing of the failure lingers: the next batch goes in whole.
  manager_->StoreMonitorLogItems(MakeBatch({"later"}));
  Settle();
  EXPECT_EQ(StoredInOrder().size(), expected + 1);
}

// Filters by type, time window and keyword; each filtered page continues below the last one.
TEST_F(EventDataManagerTest, FilterByTypeTimeAndKeyword) {
  Initialize();
  for (int i = 0; i < 30; ++i) {
    const bool meeting = i % 2 == 0;
    StoreAt(1000 + i, meeting ? "join_meeting_" + std::to_string(i) : "chat_send_" + std::to_string(i),
            meeting ? "meeting" : "chat", MakePayload(meeting ? "join_meeting" : "chat_send", i));
  }
  struct Case {
    const char* type;
    int64_t start, end;
    const char* keyword;
    std::vector<std::string> firstPage;
    std::vector<std::string> secondPage;
  } cases[] = {
      {"chat", 0, 0, "", {"chat_send_29", "chat_send_27", "chat_send_25"}, {"chat_send_23", "chat_send_21", "chat_send_19"}},
      {"", 1010, 1015, "", {"join_meeting_14", "chat_send_13", "join_meeting_12"}, {"chat_send_11", "join_meeting_10"}},
      {"", 0, 0, "MEET", {"join_meeting_28", "join_meeting_26", "join_meeting_24"}, {"join_meeting_22", "join_meeting_20", "join_meeting_18"}},
      {"chat", 1020, -1, "send", {"chat_send_29", "chat_send_27", "chat_send_25"}, {"chat_send_23", "chat_send_21"}},
      {"meeting", 0, 1005, "join (meet", {"join_meeting_4", "join_meeting_2", "join_meeting_0"}, {}},
  };
  for (const Case& c : cases) {
    listener_.pages.clear();
    EventFilterInfo_s filter;
    filter.count = 3;
    filter.type = c.type;
    filter.startTime = c.start;
    filter.endTime = c.end;
    filter.keyword = c.keyword;
    filter.page = 1;
    manager_->getEventList(filter);
    filter.page = 2;
    manager_->getEventList(filter);
    Settle();
    ASSERT_EQ(listener_.pages.size(), 2u);
    EXPECT_EQ(Names(listener_.pages[0]), c.firstPage) << c.type << " " << c.keyword;
    EXPECT_EQ(Names(listener_.pages[1]), c.secondPage) << c.type << " " << c.keyword;
  }
}

// Content of a stored item by its id; an unknown id gives an empty payload with result 0.
TEST_F(EventDataManagerTest, ContentById) {
  Initialize();
  Store("join_meeting", "meeting", MakePayload("join_meeting", 7));
  Settle();
  manager_->getEventList(1, 1, "");
  Settle();
  ASSERT_EQ(LastPage().items.size(), 1u);
  const CStringT<char> id = LastPage().items[0].id;
  const CStringT<char> request = manager_->getEventContent(id);
  const CStringT<char> unknown = manager_->getEventContent("{no-such-id}");
  Settle();
  ASSERT_EQ(listener_.contents.size(), 2u);
  EXPECT_EQ(listener_.content_ids[0], request);
  EXPECT_EQ(listener_.contents[0].item.id, id);
  EXPECT_EQ(listener_.contents[0].item.payload, MakePayload("join_meeting", 7));
  EXPECT_EQ(listener_.content_ids[1], unknown);
  EXPECT_EQ(listener_.contents[1].item.id, "{no-such-id}");
  EXPECT_TRUE(listener_.contents[1].item.payload.IsEmpty());
  EXPECT_EQ(listener_.contents[1].result, 0);
}

// The type list is the stored types, else the twelve built-in ones, never both.
TEST_F(EventDataManagerTest, TypeListIsStoredTypesElseBuiltIns) {
  const std::vector<CStringT<char>> builtIns = {"meeting", "calendar", "client",  "clips",           "webinar",    "apps",
                                                "phone",   "chat",     "huddles", "client_settings", "whiteboard", "qoro_room"};
  EXPECT_EQ(manager_->getEventTypeList(), builtIns);
  Initialize();
  EXPECT_EQ(manager_->getEventTypeList(), builtIns);
  Store("send", "chat");
  Store("send_again", "chat");
  Settle();
  EXPECT_EQ(manager_->getEventTypeList(), std::vector<CStringT<char>>{"chat"});
  Store("join", "meeting");
  Settle();
  EXPECT_EQ(manager_->getEventTypeList(), (std::vector<CStringT<char>>{"chat", "meeting"}));
}

class EventDataManagerExportTest : public EventDataManagerTest {
 protected:
  void SetUp() override {
    EventDataManagerTest::SetUp();
    Initialize();
    // 1,500 items of about 1 KB: more than one chunk of ids and more than one write buffer.
    manager_->WithDatabaseForTesting([&](EventDataBase& db) {
      ASSERT_TRUE(BulkInsert(db, 1500, {"join_meeting", "chat_send"}, {"meeting", "chat"}, 1000, 1000, &stored_));
    });
  }

  EventExportResult_s Export(const EventFilterInfo_s& filter, const std::string& directory) {
    listener_.exports.clear();
    const CStringT<char> request = manager_->exportEventList(filter, directory);
    EXPECT_FALSE(request.IsEmpty());
    Settle();
    EXPECT_EQ(listener_.exports.size(), 1u);
    if (listener_.exports.empty()) return EventExportResult_s();
    EXPECT_EQ(listener_.exports[0].requestId, request);
    return listener_.exports[0];
  }

  std::vector<ZEventItem_s> stored_;
};

// A full export writes every payload, newest first, as one JSON array.
TEST_F(EventDataManagerExportTest, WritesEveryPayloadAsJsonArray) {
  const EventExportResult_s result = Export(EventFilterInfo_s(), dir_.path() + "/");
  ASSERT_EQ(result.result, 0);
  EXPECT_EQ(result.filePath, dir_.File(result.requestId.str() + ".json"));
  const std::string text = ReadFile(result.filePath.str());
  EXPECT_GT(text.size(), 1500u * 1000u);
  Json::Value doc;
  ASSERT_TRUE(ns_qoro_telemetry::json::Parse(text, doc));
  ASSERT_TRUE(doc.isArray());
  ASSERT_EQ(doc.size(), 1500u);
  EXPECT_EQ(doc[0u]["data"][0u]["eid"].asString(), "eid-1499");
  EXPECT_EQ(doc[1499u]["data"][0u]["eid"].asString(), "eid-0");
  EXPECT_TRUE(logging::RecentLogContains("exportEventList search success count = 1500"));
  EXPECT_TRUE(logging::RecentLogContains("exportEventList write file success."));
}

// A filtered export keeps only the selection; a selection of nothing is -2 without a file.
TEST_F(EventDataManagerExportTest, FilteredAndEmptySelections) {
  EventFilterInfo_s filter;
  filter.type = "chat";
  filter.startTime = 1100;
  filter.endTime = 1200;
  filter.keyword = "send";
  EventExportResult_s result = Export(filter, dir_.path());
  ASSERT_EQ(result.result, 0);
  Json::Value doc;
  ASSERT_TRUE(ns_qoro_telemetry::json::Parse(ReadFile(result.filePath.str()), doc));
  ASSERT_EQ(doc.size(), 50u);
  EXPECT_EQ(doc[0u]["data"][0u]["eid"].asString(), "eid-199");

  filter.keyword = "nothing_matches_this";
  result = Export(filter, dir_.path());
  EXPECT_EQ(result.result, -2);
  EXPECT_TRUE(result.filePath.IsEmpty());
  EXPECT_FALSE(FileExists(dir_.File(result.requestId.str() + ".json")));
}

// A directory that cannot hold the file gives -3 with the path.
TEST_F(EventDataManagerExportTest, UncreatableFileIsMinusThree) {
  WriteFile(dir_.File("plainfile"), "x");
  const EventExportResult_s result = Export(EventFilterInfo_s(), dir_.File("plainfile/sub"));
  EXPECT_EQ(result.result, -3);
  EXPECT_EQ(result.filePath, dir_.File("plainfile/sub/" + result.requestId.str() + ".json"));
  EXPECT_TRUE(logging::RecentLogContains("exportEventList create log file failed:"));
}

// Cancelling an export before its task runs leaves a file holding only "[" and -1; the id is
// forgotten once used; cancelling an unknown id harms nothing.
TEST_F(EventDataManagerExportTest, CancelledBeforeItRuns) {
  manager_->cancelExportEventList("{not-an-export}");
  CStringT<char> request;
  {
    IoGate gate;
    request = manager_->exportEventList(EventFilterInfo_s(), dir_.path());
    manager_->cancelExportEventList(request);
    manager_->cancelExportEventList(request);
  }
  Settle();
  ASSERT_EQ(listener_.exports.size(), 1u);
  EXPECT_EQ(listener_.exports[0].result, -1);
  EXPECT_EQ(ReadFile(listener_.exports[0].filePath.str()), "[");

  // Other exports are not affected.
  const EventExportResult_s result = Export(EventFilterInfo_s(), dir_.path());
  EXPECT_EQ(result.result, 0);
}

// An export that cannot read what it selected fails (-3, no file left) and the damaged file
// goes to recovery; an item whose payload row is simply absent is still only left out.
TEST_F(EventDataManagerExportTest, ReadFailureFailsTheExport) {
  manager_->WithDatabaseForTesting([&](EventDataBase& db) {
    ASSERT_TRUE(db.database()->Execute("DELETE FROM eventpayload WHERE id = 'id-1000-7'"));
  });
  EventExportResult_s result = Export(EventFilterInfo_s(), dir_.path());
  ASSERT_EQ(result.result, 0);
  Json::Value doc;
  ASSERT_TRUE(ns_qoro_telemetry::json::Parse(ReadFile(result.filePath.str()), doc));
  EXPECT_EQ(doc.size(), 1499u);

  // Garbage over a payload page, with nothing of the file cached.
  manager_->WithDatabaseForTesting([&](EventDataBase& db) {
    db.Close();
    const std::vector<int64_t> pages = eventstore_test::LeafPagesOf(DbPath(), "eventpayload");
    ASSERT_GT(pages.size(), 20u);
    ASSERT_TRUE(eventstore_test::DamagePage(DbPath(), pages[20]));
    ASSERT_TRUE(db.Open("user-1"));
  });
  logging::ClearRecentLogLines();
  result = Export(EventFilterInfo_s(), dir_.path());
  EXPECT_EQ(result.result, -3);
  EXPECT_FALSE(FileExists(dir_.File(result.requestId.str() + ".json")));
  EXPECT_TRUE(logging::RecentLogContains("exportEventList read failed:"));
  EXPECT_FALSE(logging::RecentLogContains("exportEventList write file success."));
  EXPECT_TRUE(FileExists(DbPath() + ".malformed"));

  // The fresh file collects.
  Store("join_meeting", "meeting");
  manager_->getEventList(1, 5, "");
  Settle();
  EXPECT_EQ(LastPage().items.size(), 1u);
}

// On a full disk an export that cannot be written completely leaves no file behind.
TEST_F(EventDataManagerExportTest, FullDiskLeavesNoExportFile) {
  EVENTSTORE_SKIP_WITHOUT_FILE_SIZE_LIMIT();
  if (!eventstore_test::ChildArgument()) return eventstore_test::RunThisTestInChild();
  EventExportResult_s result;
  {
    eventstore_test::FileSizeLimit full(256 * 1024);
    ASSERT_TRUE(full.set());
    result = Export(EventFilterInfo_s(), dir_.path());
  }
  EXPECT_EQ(result.result, -3);
  EXPECT_FALSE(result.filePath.IsEmpty());
  EXPECT_FALSE(FileExists(result.filePath.str()));
  EXPECT_TRUE(logging::RecentLogContains("exportEventList write file failed:"));
  // With room again the same export is written.
  result = Export(EventFilterInfo_s(), dir_.path());
  EXPECT_EQ(result.result, 0);
  EXPECT_TRUE(FileExists(result.filePath.str()));
}

// The type list is a copy: a caller never waits for a running search or store.
TEST_F(EventDataManagerTest, TypeListDoesNotWaitForTheDatabase) {
  Initialize();
  Store("send", "chat");
  Settle();
  std::promise<void> entered, release;
  std::thread busy([&] {
    manager_->WithDatabaseForTesting([&](EventDataBase&) {
      entered.set_value();
      release.get_future().wait();
    });
  });
  entered.get_future().wait();
  auto types = std::async(std::launch::async, [&] { return manager_->getEventTypeList(); });
  const bool answered = types.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  release.set_value();
  busy.join();
  ASSERT_TRUE(answered) << "getEventTypeList waited for the io task";
  EXPECT_EQ(types.get(), std::vector<CStringT<char>>{"chat"});

  // A fresh file (the old one set aside) has no types yet.
  manager_->WithDatabaseForTesting([&](EventDataBase& db) {
    db.Close();
    WriteFile(DbPath(), std::string(16384, 'z'));
    db.Open("user-1");
  });
  EXPECT_EQ(manager_->getEventTypeList(), EventDataManager::BuiltInEventTypes());
}

// Every 1,000th store checks the clean-up; over the bounds it halves the tables.
TEST_F(EventDataManagerTest, ThousandthStoreRunsCleanup) {
  Initialize();
  FillToCleanupBounds();
  StoreNumbered(999, 5000);
  EXPECT_EQ(ItemCount(), 20480 + 999);
  StoreNumbered(1, 9000);
  EXPECT_EQ(ItemCount(), (20480 + 1000) - (20480 + 1000) / 2);
  EXPECT_TRUE(logging::RecentLogContains("HalfCleanuplenFile="));
}

// Every item of a batch counts towards the clean-up: a batch that crosses the 1,000th store runs
// it, after the batch is in.
TEST_F(EventDataManagerTest, BatchCrossingTheThousandthStoreRunsCleanup) {
  Initialize();
  FillToCleanupBounds();
  std::vector<std::string> names;
  for (int i = 0; i < 999; ++i) names.push_back("event_" + std::to_string(i));
  manager_->StoreMonitorLogItems(MakeBatch(names));
  Settle();
  EXPECT_EQ(ItemCount(), 20480 + 999);
  EXPECT_FALSE(logging::RecentLogContains("HalfCleanuplenFile="));
  manager_->StoreMonitorLogItems(MakeBatch({"event_999", "event_1000"}));
  Settle();
  EXPECT_EQ(ItemCount(), (20480 + 1001) - (20480 + 1001) / 2);
  EXPECT_TRUE(logging::RecentLogContains("HalfCleanuplenFile="));
  EXPECT_EQ(listener_.stored, 1001);
}

// A damaged file found at initialisation is set aside and the store keeps collecting; a file
// damaged under a running store is set aside once the failing store is over.
TEST_F(EventDataManagerTest, DamagedFilesDoNotStopCollecting) {
  ASSERT_TRUE(Hmx::CreateDirectoryPrivate(dir_.File("data")));
  WriteFile(DbPath(), std::string(16384, 'z'));
  Initialize();
  EXPECT_TRUE(manager_->IsInitialized());
  EXPECT_TRUE(FileExists(DbPath() + ".malformed"));
  StoreNumbered(1500, 1000);
  manager_->getEventList(1, 5, "");
  Settle();
  EXPECT_EQ(Names(LastPage()), NameRange(1499, 1495));

  // Cut the file short (with nothing of it cached), then keep storing and reading.
  manager_->WithDatabaseForTesting([&](EventDataBase& db) {
    db.Close();
    struct stat st {};
    ASSERT_EQ(stat(DbPath().c_str(), &st), 0);
    ASSERT_EQ(truncate(DbPath().c_str(), st.st_size / 3), 0);
    db.Open("user-1");
  });
  for (int round = 0; round < 3; ++round) {
    StoreNumbered(1, 90000 + round);
    manager_->getEventList(1, 5, "");
    Settle();
  }
  int recoveries = 0;
  manager_->WithDatabaseForTesting([&](EventDataBase& db) { recoveries = db.recovery_count(); });
  EXPECT_EQ(recoveries, 2);
  EXPECT_EQ(Names(LastPage()).front(), "event_0");
  EXPECT_LE(LastPage().items.size(), 3u);
}

// The store holds no read open between tasks, so the write-ahead log is checkpointed and
// reused instead of growing with every item.
TEST_F(EventDataManagerTest, WriteAheadLogStaysBounded) {
  Initialize();
  for (int i = 0; i < 3000; ++i) Store("join_meeting", "meeting", MakePayload("join_meeting", i, 5000));
  Settle();
  EXPECT_EQ(listener_.stored, 3000);
  struct stat st {};
  ASSERT_EQ(stat((DbPath() + "-wal").c_str(), &st), 0);
  EXPECT_LT(st.st_size, 8 * 1024 * 1024);
  ASSERT_EQ(stat(DbPath().c_str(), &st), 0);
  EXPECT_GT(st.st_size, 10 * 1024 * 1024);
}

// Damage found while no fresh file can be made (a full disk) leaves the store closed; it
// opens again on the next store, or the next initialisation, once the disk has room.
TEST_F(EventDataManagerTest, ClosedStoreOpensAgainOnceTheDiskHasRoom) {
  EVENTSTORE_SKIP_WITHOUT_FILE_SIZE_LIMIT();
  if (!eventstore_test::ChildArgument()) return eventstore_test::RunThisTestInChild();
  Initialize();
  ASSERT_TRUE(manager_->IsInitialized());
  const char* const reopeners[] = {"store", "initialisation"};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(std::string("reopened by the next ") + reopeners[round]);
    manager_->WithDatabaseForTesting([&](EventDataBase& db) {
      ASSERT_TRUE(BulkInsert(db, 3000, {"join_meeting"}, {"meeting"}, 1, 600));
    });
    // Garbage over every item page, with nothing of the file cached; the next read finds it
    // while the disk is full.
    manager_->WithDatabaseForTesting([&](EventDataBase& db) {
      db.Close();
      for (int64_t page : eventstore_test::LeafPagesOf(DbPath(), "eventitem"))
        ASSERT_TRUE(eventstore_test::DamagePage(DbPath(), page));
      ASSERT_TRUE(db.Open("user-1"));
    });
    eventstore_test::FileSizeLimit full(0);
    ASSERT_TRUE(full.set());
    manager_->getEventList(1, 5, "");
    Store("lost_while_full", "meeting");
    Settle();
    bool open = true;
    manager_->WithDatabaseForTesting([&](EventDataBase& db) { open = db.IsOpen(); });
    ASSERT_FALSE(open) << "the fresh file was made although the disk is full";
    EXPECT_TRUE(FileExists(DbPath() + ".malformed"));
    unlink((DbPath() + ".malformed").c_str());

    full.Lift();
    if (round == 1) {
      zpref::SetPolicyBool(EventDataManager::kViewerPolicyId, false);
      Initialize();
      zpref::SetPolicyBool(EventDataManager::kViewerPolicyId, true);
      Initialize();
      manager_->WithDatabaseForTesting([&](EventDataBase& db) { open = db.IsOpen(); });
      EXPECT_TRUE(open);
    }
    StoreNumbered(3, 50000);
    manager_->getEventList(1, 5, "");
    Settle();
    EXPECT_EQ(Names(LastPage()), NameRange(2, 0));
  }
}

// A store whose open failed is initialised again on the next initialisation.
TEST_F(EventDataManagerTest, FailedOpenIsRetriedLater) {
  QMDB::Database::SetKeyRejectionHookForTesting([](const std::string&, const std::string&) { return true; });
  Initialize();
  EXPECT_TRUE(manager_->IsEnabled());
  EXPECT_FALSE(manager_->IsInitialized());
  QMDB::Database::SetKeyRejectionHookForTesting(nullptr);
  Initialize();
  EXPECT_TRUE(manager_->IsInitialized());
  Store("join_meeting", "meeting");
  manager_->getEventList(1, 5, "");
  Settle();
  EXPECT_EQ(LastPage().items.size(), 1u);
}

// A store that could not open at start-up (a full disk) is enabled and closed. While the disk
// stays full every store or query tries one open, no more; the first one after space came back
// opens the store, without a new initialisation, and what is stored from then on is kept.
TEST_F(EventDataManagerTest, FirstOpenOnAFullDiskIsRetriedByTheNextStoreOrQuery) {
  EVENTSTORE_SKIP_WITHOUT_FILE_SIZE_LIMIT();
  if (!eventstore_test::ChildArgument()) return eventstore_test::RunThisTestInChild();
  for (const std::string opener : {"store", "query"}) {
    SCOPED_TRACE("opened by the next " + opener);
    manager_ = std::make_unique<EventDataManager>();
    manager_->SetEventDataListener(&listener_);
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((DbPath() + suffix).c_str());
    eventstore_test::FileSizeLimit full(0);
    ASSERT_TRUE(full.set());
    Initialize();
    EXPECT_TRUE(manager_->IsEnabled());
    ASSERT_FALSE(manager_->IsInitialized());

    logging::ClearRecentLogLines();
    const int tasks = 6;
    for (int i = 0; i < tasks - 1; ++i) Store("lost_while_full", "meeting");
    manager_->getEventList(1, 5, "");
    Settle();
    const int attempts = eventstore_test::CountLogLines("EventDataBase error_callback");
    EXPECT_GE(attempts, 1);
    EXPECT_LE(attempts, tasks) << "more than one open per task while the disk stays full";
    bool open = true;
    manager_->WithDatabaseForTesting([&](EventDataBase& db) { open = db.IsOpen(); });
    EXPECT_FALSE(open);
    EXPECT_FALSE(manager_->IsInitialized());

    full.Lift();
    if (opener == "query") {
      manager_->getEventList(1, 5, "");
      Settle();
      EXPECT_TRUE(manager_->IsInitialized());
      EXPECT_TRUE(LastPage().items.empty());
    }
    StoreNumbered(10, 50000);
    manager_->getEventList(1, 20, "");
    Settle();
    EXPECT_EQ(Names(LastPage()), NameRange(9, 0));
    EXPECT_TRUE(manager_->IsInitialized());
  }
}

// A file removed or replaced under a running store: the next store or query opens the file at
// the path (a fresh one when there is none, the usual checks when another file is there). The
// viewer, an export and a restart see every item stored after it, and nothing of the file that
// is gone.
TEST_F(EventDataManagerTest, FileRemovedOrReplacedUnderARunningStore) {
  const std::string otherStore = dir_.File("other_store.db");
  const std::string foreign = dir_.File("foreign.db");
  struct Case {
    const char* what;
    const char* replacement;  // moved to the path after the removal; null: none
    std::vector<std::string> kept;  // the items of the replacement, newest first
    bool setAside;
  } cases[] = {
      {"removed with its side files", nullptr, {}, false},
      {"removed, its side files left", nullptr, {}, false},
      {"replaced by another store's file", "store", {"other_2", "other_1", "other_0"}, false},
      {"replaced by another program's database", "foreign", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    manager_.reset();
    for (const char* suffix : {"", "-wal", "-shm", ".malformed"}) unlink((DbPath() + suffix).c_str());
    std::string replacementBytes;
    if (c.replacement && std::string(c.replacement) == "store") {
      QMDB::Database db;
      EventDataBase other;
      other.SetDatabase(&db);
      ASSERT_TRUE(other.Init(CStringT<char>(otherStore), CStringT<char>("user-1"), 0));
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(BulkInsert(other, 1, {"other_" + std::to_string(i)}, {"chat"}, 10 + i));
    } else if (c.replacement) {
      QMDB::Database db;
      ASSERT_TRUE(db.Open(foreign));
      ASSERT_TRUE(db.Execute("PRAGMA journal_mode=DELETE; CREATE TABLE notes (body TEXT); "
                             "INSERT INTO notes VALUES ('kept by its program')"));
    }
    if (c.replacement) replacementBytes = ReadFile(std::string(c.replacement) == "store" ? otherStore : foreign);

    manager_ = std::make_unique<EventDataManager>();
    manager_->SetEventDataListener(&listener_);
    Initialize();
    ASSERT_TRUE(manager_->IsInitialized());
    for (int i = 0; i < 5; ++i) StoreAt(1000 + i, "before_" + std::to_string(i), "meeting");
    ASSERT_TRUE(FileExists(DbPath() + "-wal"));

    ASSERT_EQ(unlink(DbPath().c_str()), 0);
    if (std::string(c.what) == "removed with its side files") {
      unlink((DbPath() + "-wal").c_str());
      unlink((DbPath() + "-shm").c_str());
    }
    if (c.replacement) {
      ASSERT_EQ(rename((std::string(c.replacement) == "store" ? otherStore : foreign).c_str(), DbPath().c_str()), 0);
    }

    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) {
      StoreAt(2000 + i, "after_" + std::to_string(i), "meeting");
      expected.insert(expected.begin(), "after_" + std::to_string(i));
    }
    expected.insert(expected.end(), c.kept.begin(), c.kept.end());

    manager_->getEventList(1, 50, "");
    Settle();
    EXPECT_EQ(Names(LastPage()), expected) << "the viewer";
    listener_.exports.clear();
    manager_->exportEventList(EventFilterInfo_s(), dir_.path());
    Settle();
    ASSERT_EQ(listener_.exports.size(), 1u);
    ASSERT_EQ(listener_.exports[0].result, 0);
    Json::Value exported;
    ASSERT_TRUE(ns_qoro_telemetry::json::Parse(ReadFile(listener_.exports[0].filePath.str()), exported));
    EXPECT_EQ(exported.size(), expected.size()) << "the export";
    unlink(listener_.exports[0].filePath.str().c_str());

    EXPECT_EQ(FileExists(DbPath() + ".malformed"), c.setAside);
    if (c.setAside) {
      EXPECT_TRUE(ReadFile(DbPath() + ".malformed") == replacementBytes) << "set aside untouched";
    }

    // A restart reads the file at the path.
    manager_ = std::make_unique<EventDataManager>();
    manager_->SetEventDataListener(&listener_);
    Initialize();
    manager_->getEventList(1, 50, "");
    Settle();
    EXPECT_EQ(Names(LastPage()), expected) << "after a restart";
  }
}

// Once the manager is gone nothing of it runs: queued io tasks, their replies and the store
// notifications are dropped, and the listener hears only that the store went away.
TEST_F(EventDataManagerTest, NothingRunsAfterDestruction) {
  Initialize();
  {
    IoGate gate;
    Store("join_meeting", "meeting");
    manager_->getEventList(1, 20, "");
    manager_->getEventContent("x");
    manager_->exportEventList(EventFilterInfo_s(), dir_.path());
    manager_.reset();
  }
  Settle();
  EXPECT_EQ(listener_.destroyed, 1);
  EXPECT_EQ(listener_.stored, 0);
  EXPECT_TRUE(listener_.pages.empty());
  EXPECT_TRUE(listener_.contents.empty());
  EXPECT_TRUE(listener_.exports.empty());
  EXPECT_EQ(QoroTask::GetQMTManager()->PendingCount(QoroTask::kIoThreadRunner), 0u);
}

}  // namespace
