// Upload policy and batching: policy loading, the due rules per priority, the batch budget and
// settling of finished jobs, driven by the manual clock without a network.

#include <gtest/gtest.h>

#include "MonitorLog/QoroMonitorLogOutputStream.h"
#include "MonitorLog/QoroMonitorLogUploadData.h"
#include "common/QoroPolicyAppData.h"
#include "hostile_json.h"
#include "qoro_telemetry/IEventDataManager.h"
#include "upload_test_support.h"

namespace {

using namespace ns_qoro_telemetry;
using upload_test::MakeStringItem;

// Records what the batching hands over: `stored` every item in order, `batches` the size of
// each batch hand-over; `singles` counts the items handed over one by one.
class RecordingPersister final : public IEventDataPersister {
 public:
  void StoreMonitorLogItem(IMonitorLogItem* item) override {
    stored.push_back(item);
    ++singles;
  }
  void StoreMonitorLogItems(const std::vector<IMonitorLogItem*>& items) override {
    stored.insert(stored.end(), items.begin(), items.end());
    batches.push_back(items.size());
  }
  std::vector<IMonitorLogItem*> stored;
  std::vector<size_t> batches;
  int singles = 0;
};

class BatchingTest : public upload_test::UploadFixture {
 protected:
  void SetUp() override {
    UploadFixture::SetUp();
    MakeData(101);
  }
  void MakeData(ZMonitorLogCategory category) {
    data_ = std::make_unique<zMonitorLogData>();
    policy_ = std::make_unique<MonitorLogPolicy>();
    data_->SetPolicy(policy_.get());
    data_->SetCategory(category);
    data_->SetCountTrigger(IsCollectorCategory(category));
    data_->SetLastWrite(Now());
  }
  void Add(LogPriority priority, int count, size_t padding = 0) {
    for (int i = 0; i < count; ++i) data_->AddItem(std::unique_ptr<MonitorLogItem>(MakeStringItem(std::to_string(next_++), padding)), priority);
  }
  // One due-check now; the job made, or null. The test owns nothing: jobs stay in flight.
  QoroDataJob* Check() {
    std::vector<QoroDataJob*> jobs;
    data_->CheckIfNeedWriteNet(Now(), jobs);
    EXPECT_LE(jobs.size(), 1u);
    return jobs.empty() ? nullptr : jobs.front();
  }
  // The viewer policy on, `persister` taking the hand-overs, `count` items of priority 1 and the
  // due-check that cuts them.
  QoroDataJob* CutWithViewer(RecordingPersister& persister, int count) {
    zpref::SetPolicyBool(kPolicyEnableDiagDataViewer, true);
    data_->SetPersister(&persister);
    Add(1, count);
    AdvanceSeconds(30);
    return Check();
  }
  static void StorePolicy(const std::string& text) {
    ASSERT_TRUE(AppDataWriteString(kMonitorLogPolicyKey, text, kMonitorLogPolicyApplication));
  }

  std::unique_ptr<MonitorLogPolicy> policy_;
  std::unique_ptr<zMonitorLogData> data_;
  int next_ = 0;
};

// Without a stored policy the built-in default applies, section by section.
TEST_F(BatchingTest, BuiltInDefaultPolicyApplies) {
  MonitorLogPolicy policy;
  policy.EnsureLoaded();
  ASSERT_TRUE(policy.IsApplied());
  EXPECT_EQ(policy.Version(), "1");
  EXPECT_EQ(policy.DataInterval(), 30u);
  struct Expect {
    LogPriority priority;
    int32_t interval, retry;
    uint32_t max, limit;
  } expected[] = {{1, 30, 30, 30, 60}, {2, 120, 120, 120, 200}, {3, 1800, 1800, 1800, 500}};
  for (const Expect& e : expected) {
    const MonitorLogPolicyItem* item = policy.GetItem(e.priority);
    ASSERT_NE(item, nullptr) << e.priority;
    EXPECT_EQ(item->priority, static_cast<uint32_t>(e.priority));
    EXPECT_EQ(item->interval, e.interval);
    EXPECT_EQ(item->retry, e.retry);
    EXPECT_EQ(item->max, e.max);
    EXPECT_EQ(item->limit, e.limit);
    EXPECT_TRUE(item->items.empty());
  }
  EXPECT_EQ(policy.DefaultItem(), policy.GetItem(3));
}

// A stored policy is read from the app-data store; a same-version document is ignored later.
TEST_F(BatchingTest, StoredPolicyIsAppliedAndItsVersionIsNotReapplied) {
  StorePolicy(
      "{\"ver\":7,\"data\":{\"interval\":10,"
      "\"realtime\":{\"interval\":5,\"retry\":6,\"max\":7,\"limit\":8,\"items\":\"a;;b;\"},"
      "\"mid\":{\"interval\":0,\"retry\":1,\"max\":1},"  // unusable: no mid section
      "\"low\":{\"interval\":60,\"retry\":61,\"max\":\"9\"}}}");
  MonitorLogPolicy policy;
  policy.EnsureLoaded();
  ASSERT_TRUE(policy.IsApplied());
  EXPECT_EQ(policy.Version(), "7");
  EXPECT_EQ(policy.DataInterval(), 10u);
  ASSERT_NE(policy.GetItem(1), nullptr);
  EXPECT_EQ(policy.GetItem(1)->retry, 6);
  EXPECT_EQ(policy.GetItem(1)->items, (std::set<Hmx::CStringT<char>>{"a", "b"}));
  EXPECT_EQ(policy.GetItem(2), nullptr);
  EXPECT_EQ(policy.GetItem(3)->max, 0u) << "a non-integer value counts as 0";

  EXPECT_FALSE(policy.Parse(
      "{\"ver\":7,\"data\":{\"realtime\":{\"interval\":1,\"retry\":1},\"mid\":{\"interval\":1,\"retry\":1},"
      "\"low\":{\"interval\":1,\"retry\":1}}}"));
  EXPECT_EQ(policy.GetItem(3)->interval, 60);
}

// A stored document that cannot be applied, damaged texts among them, falls back to the built-in
// default, with a log line.
TEST_F(BatchingTest, UnusableStoredPolicyFallsBackToTheDefault) {
  const char* cases[] = {
      "{not json",
      "{\"ver\":2,\"data\":{\"realtime\":{\"interval\":1,\"retry\":1},\"mid\":{\"interval\":1,\"retry\":1},"
      "\"low\":{\"interval\":0,\"retry\":1}}}",
      "{\"ver\":2,\"data\":{\"realtime\":{\"interval\":1,\"retry\":1},\"low\":{\"interval\":1,\"retry\":1}}}",
  };
  std::vector<std::string> texts(std::begin(cases), std::end(cases));
  for (const test_support::HostileText& c : test_support::HostileStoredTexts("data")) texts.push_back(c.text);
  for (const std::string& text : texts) {
    logging::ClearRecentLogLines();
    StorePolicy(text);
    MonitorLogPolicy policy;
    EXPECT_NO_THROW(policy.EnsureLoaded()) << text.substr(0, 80);
    ASSERT_TRUE(policy.IsApplied()) << text.substr(0, 80);
    EXPECT_EQ(policy.Version(), "1") << text.substr(0, 80);
    EXPECT_EQ(policy.GetItem(2)->interval, 120) << text.substr(0, 80);
    EXPECT_TRUE(logging::RecentLogContains("Stored policy could not be applied", 4)) << text.substr(0, 80);
  }
}

// The data interval of a stored policy, as a server may send it. A count of seconds is stored as
// given; a negative or larger number, or no integer at all, keeps the interval it had (30 s, the
// default's), with a warning naming the value, instead of wrapping into decades. Either way,
// with items arriving after a first upload, the next batch goes out within a day, and never
// two within the 3 s check gate.
TEST_F(BatchingTest, TheDataIntervalIsACountOfSecondsOrKeptAsItWas) {
  struct Case {
    const char* value;  // the "interval" of "data", as JSON
    uint32_t stored;    // the data interval applied
    bool warned;
  } cases[] = {
      {"1", 1, false},           {"0", 0, false},           {"-1", 30, true},
      {"-30", 30, true},         {"-2147483648", 30, true}, {"4294967296", 30, true},
      {"\"60\"", 30, true},      {"1.5", 30, true},         {"4294967295", 4294967295u, false},
  };
  constexpr int64_t kDay = 24 * 3600;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    logging::ClearRecentLogLines();
    MakeData(101);
    StorePolicy(std::string("{\"ver\":3,\"data\":{\"interval\":") + c.value +
                ",\"realtime\":{\"interval\":1,\"retry\":1,\"max\":100},\"mid\":{\"interval\":1,\"retry\":1},"
                "\"low\":{\"interval\":1,\"retry\":1}}}");
    // A first upload, answered at once.
    Add(1, 2);
    QoroDataJob* first = nullptr;
    for (int64_t s = 0; s < 60 && first == nullptr; ++s) {
      AdvanceSeconds(1);
      first = Check();
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(policy_->DataInterval(), c.stored);
    EXPECT_EQ(logging::RecentLogContains(std::string("Data interval is not a count of seconds, kept 30: ") + c.value, 3),
              c.warned);
    first->success = 1;
    data_->OnJobIsDone(first, 0);

    // Items arrive; the next batch comes after the data interval (the check gate at least),
    // and for a large interval not within the day.
    Add(1, 2);
    const int64_t expected = std::max<int64_t>(c.stored, 3);
    int64_t waited = 0;
    QoroDataJob* next = nullptr;
    while (next == nullptr && waited < kDay) {
      AdvanceSeconds(1);
      ++waited;
      next = Check();
    }
    if (c.stored > kDay) {
      EXPECT_EQ(next, nullptr) << "a server asking for rare uploads gets them";
      continue;
    }
    ASSERT_NE(next, nullptr) << "the next batch within a day";
    EXPECT_GE(waited, expected);
    EXPECT_LE(waited, expected + 3);
    next->success = 1;
    data_->OnJobIsDone(next, 0);
  }
}

// Each priority's interval, and the count trigger of collector categories.
TEST_F(BatchingTest, EachPriorityIsDueByItsIntervalOrItsMaximum) {
  struct Case {
    const char* name;
    ZMonitorLogCategory category;
    LogPriority priority;
    int count;
    int64_t seconds;
    bool due;
  } cases[] = {
      {"realtime before its interval", 101, 1, 1, 29, false},
      {"realtime at its interval", 101, 1, 1, 30, true},
      {"mid before its interval", 101, 2, 119, 119, false},
      {"mid at its interval", 101, 2, 1, 120, true},
      {"mid at its maximum, data interval passed", 101, 2, 120, 40, true},
      {"mid at its maximum, data interval not passed", 101, 2, 120, 29, false},
      {"low before its interval", 101, 3, 5, 1799, false},
      {"low at its interval", 101, 3, 5, 1800, true},
      {"no count trigger outside collector categories", 7, 2, 120, 40, false},
      {"priority 0 counts as low", 101, 0, 1, 1800, true},
  };
  for (const Case& c : cases) {
    MakeData(c.category);
    Add(c.priority, c.count);
    AdvanceSeconds(c.seconds);
    QoroDataJob* job = Check();
    EXPECT_EQ(job != nullptr, c.due) << c.name;
  }
}

// One batch carries the head of the cache; the counts move into the batch in priority order.
TEST_F(BatchingTest, RealtimeAndMidItemsShareOneBatch) {
  Add(2, 5);
  Add(1, 1);
  AdvanceSeconds(30);
  QoroDataJob* job = Check();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->GetItemCount(), 6u);
  EXPECT_EQ(data_->Counters().at(1).in_batch, 1u);
  EXPECT_EQ(data_->Counters().at(2).in_batch, 5u);
  EXPECT_EQ(data_->Counters().at(2).pending, 0u);
  EXPECT_EQ(data_->Items().SyncingPosition(), 6u);
  // While it is in flight no further batch is cut.
  Add(1, 1);
  AdvanceSeconds(60);
  EXPECT_EQ(Check(), nullptr);
}

// A due-check while the batch is in flight cuts nothing and leaves the mark and the counts; the
// job then settles exactly the items it carried, on success and on failure.
TEST_F(BatchingTest, JobInFlightSettlesOnlyItsOwnItems) {
  for (bool success : {true, false}) {
    SCOPED_TRACE(success ? "success" : "failure");
    MakeData(101);
    Add(1, 2);
    AdvanceSeconds(30);
    QoroDataJob* job = Check();
    ASSERT_NE(job, nullptr);
    Add(1, 1);
    for (int beat = 0; beat < 2; ++beat) {
      AdvanceSeconds(60);
      EXPECT_EQ(Check(), nullptr);
    }
    EXPECT_EQ(data_->JobsInFlight(), 1u);
    EXPECT_EQ(data_->Items().SyncingPosition(), 2u);
    EXPECT_EQ(data_->Counters().at(1).in_batch, 2u);
    EXPECT_EQ(data_->Pending(1), 1u);

    job->success = success ? 1 : 0;
    data_->OnJobIsDone(job, success ? 0 : 1);
    EXPECT_EQ(data_->Items().size(), success ? 1u : 3u);
    EXPECT_EQ(data_->Pending(1), success ? 1u : 3u);
    EXPECT_EQ(data_->Counters().at(1).in_batch, 0u);
    AdvanceSeconds(30);
    job = Check();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->GetItemCount(), success ? 1u : 3u);
  }
}

// A failed realtime item rides in a batch cut on mid's maximum: after that batch succeeds no
// priority keeps a count for items that are gone, so a new mid item waits for the mid interval
// instead of going out on the realtime one.
TEST_F(BatchingTest, PendingCountsFollowTheItemsOfAMixedBatch) {
  Add(1, 1);
  AdvanceSeconds(30);
  QoroDataJob* job = Check();
  ASSERT_NE(job, nullptr);
  AdvanceSeconds(10);
  data_->OnJobIsDone(job, 1);  // answered as failed 10 s after the cut
  ASSERT_EQ(data_->Pending(1), 1u);
  Add(2, 120);
  AdvanceSeconds(20);  // the data interval has passed, the realtime retry has not
  job = Check();
  ASSERT_NE(job, nullptr) << "mid's maximum is reached";
  EXPECT_EQ(job->GetItemCount(), 121u);
  EXPECT_EQ(data_->Counters().at(1).in_batch, 1u);
  EXPECT_EQ(data_->Counters().at(2).in_batch, 120u);
  job->success = 1;
  data_->OnJobIsDone(job, 0);
  for (const auto& counter : data_->Counters()) {
    EXPECT_EQ(counter.second.pending, 0u) << counter.first;
    EXPECT_EQ(counter.second.in_batch, 0u) << counter.first;
  }
  Add(2, 1);
  AdvanceSeconds(60);
  EXPECT_EQ(Check(), nullptr);
  AdvanceSeconds(60);
  EXPECT_NE(Check(), nullptr);
}

// Check gate and the data interval between two uploads; an empty cache never makes a job.
TEST_F(BatchingTest, ChecksAreGatedAndAnEmptyCacheMakesNoJob) {
  AdvanceSeconds(4000);
  EXPECT_EQ(Check(), nullptr) << "nothing cached";
  EXPECT_EQ(data_->LastCheck(), Now());
  Add(1, 1);
  AdvanceSeconds(2);
  EXPECT_EQ(Check(), nullptr) << "within the 3-second check gate";
  AdvanceSeconds(1);
  QoroDataJob* job = Check();
  ASSERT_NE(job, nullptr);
  job->success = 1;
  data_->OnJobIsDone(job, 0);
  Add(1, 40);  // above the realtime maximum
  AdvanceSeconds(27);
  EXPECT_EQ(Check(), nullptr) << "within the data interval of the last upload";
  AdvanceSeconds(3);
  EXPECT_NE(Check(), nullptr) << "30 seconds after the last upload";
}

// The batch budget: the head items within 1,000,000 bytes; an oversized head item goes alone.
TEST_F(BatchingTest, BatchBudgetAndOversizedHeadItem) {
  Add(1, 4, 300000);
  const size_t itemBytes = data_->Items().TotalBytes() / 4;
  ASSERT_GT(itemBytes, 300000u);
  EXPECT_EQ(data_->Items().ByteCount(CQoroMonitorLogItems::kBatchByteBudget), 3u);
  EXPECT_EQ(data_->Items().ByteCount(3 * itemBytes), 3u) << "a total equal to the budget fits";
  EXPECT_EQ(data_->Items().ByteCount(3 * itemBytes - 1), 2u);
  AdvanceSeconds(30);
  QoroDataJob* job = Check();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->GetItemCount(), 3u);
  job->success = 1;
  data_->OnJobIsDone(job, 0);
  EXPECT_EQ(data_->Items().size(), 1u);

  MakeData(101);
  Add(1, 1, 1200000);
  Add(1, 2);
  AdvanceSeconds(30);
  job = Check();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->GetItemCount(), 1u) << "the large head item is sent alone";
  EXPECT_GT(job->GetPayload().GetLength(), 1200000u);
  job->success = 1;
  data_->OnJobIsDone(job, 0);
  EXPECT_EQ(data_->Items().size(), 2u);
}

// A failed batch stays at the head and is retried after the retry interval; the fourth
// consecutive failure gives it up without counting its items back.
TEST_F(BatchingTest, FailedBatchIsRetriedThenGivenUp) {
  Add(2, 3);
  AdvanceSeconds(120);
  QoroDataJob* job = Check();
  ASSERT_NE(job, nullptr);
  const std::string firstPayload = job->GetPayload().str();
  data_->OnJobIsDone(job, 1);
  EXPECT_EQ(data_->Items().size(), 3u);
  EXPECT_EQ(data_->Items().SyncingPosition(), 0u);
  EXPECT_EQ(data_->Pending(2), 3u) << "counted back";
  EXPECT_EQ(data_->LastFailure(), Now());

  AdvanceSeconds(117);
  EXPECT_EQ(Check(), nullptr) << "the mid retry interval has not passed";
  AdvanceSeconds(3);
  job = Check();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->GetPayload().str(), firstPayload) << "the same head is sent again";
  EXPECT_TRUE(data_->LastFailure().is_null());

  data_->OnJobIsDone(job, 4);
  EXPECT_EQ(data_->Items().size(), 0u) << "given up";
  EXPECT_EQ(data_->Pending(2), 0u);
  EXPECT_EQ(data_->Counters().at(2).in_batch, 0u);
  EXPECT_EQ(data_->JobsInFlight(), 0u);
}

// A job that is not in flight is only deleted.
TEST_F(BatchingTest, ForeignJobIsDeletedWithoutTouchingTheCache) {
  Add(1, 2);
  AdvanceSeconds(30);
  ASSERT_NE(Check(), nullptr);
  auto* foreign = new QoroDataJob();
  foreign->success = 1;
  data_->OnJobIsDone(foreign, 0);
  EXPECT_TRUE(logging::RecentLogContains("[zMonitorLogData::OnJobIsDone] Error, it's not my job.", 4));
  EXPECT_EQ(data_->Items().size(), 2u);
  EXPECT_EQ(data_->JobsInFlight(), 1u);
}

// With the viewer policy on, a collector category hands each item to the event store once, in
// one hand-over per batch in batch order, even when its batch is cut again after a failure. The
// hand-over comes after the cut, and before anything deletes the batch's items.
TEST_F(BatchingTest, EventStoreGetsEachItemOnce) {
  RecordingPersister persister;
  QoroDataJob* job = CutWithViewer(persister, 2);
  ASSERT_NE(job, nullptr);
  EXPECT_TRUE(persister.stored.empty()) << "the cut leaves the hand-over for later";
  ASSERT_TRUE(data_->HasCutToStore());
  data_->HandCutToStore();
  EXPECT_FALSE(data_->HasCutToStore());
  ASSERT_EQ(persister.stored.size(), 2u);
  EXPECT_EQ(persister.stored[0], data_->Items().at(0));
  EXPECT_EQ(persister.stored[1], data_->Items().at(1));
  EXPECT_EQ(persister.batches, std::vector<size_t>{2});
  data_->OnJobIsDone(job, 1);
  Add(1, 1);
  AdvanceSeconds(30);
  job = Check();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->GetItemCount(), 3u);
  data_->HandCutToStore();
  ASSERT_EQ(persister.stored.size(), 3u) << "only the new item is handed over";
  EXPECT_EQ(persister.stored[2], data_->Items().at(2));
  EXPECT_EQ(persister.batches, (std::vector<size_t>{2, 1}));
  EXPECT_EQ(persister.singles, 0);

  // Policy off, or a category outside the collector range: nothing is handed over.
  zpref::SetPolicyBool(kPolicyEnableDiagDataViewer, false);
  job->success = 1;
  data_->OnJobIsDone(job, 0);
  Add(1, 1);
  AdvanceSeconds(30);
  ASSERT_NE(Check(), nullptr);
  EXPECT_FALSE(data_->HasCutToStore());
  EXPECT_EQ(persister.stored.size(), 3u);
}

// A batch settled (or its data destroyed) before its hand-over came hands its items over first:
// none is deleted unseen by the store.
TEST_F(BatchingTest, SettlingOrDestroyingHandsTheCutOverFirst) {
  RecordingPersister persister;
  QoroDataJob* job = CutWithViewer(persister, 2);
  ASSERT_NE(job, nullptr);
  job->success = 1;
  data_->OnJobIsDone(job, 0);
  EXPECT_EQ(persister.stored.size(), 2u);
  EXPECT_EQ(data_->Items().size(), 0u);

  Add(1, 3);
  AdvanceSeconds(30);
  ASSERT_NE(Check(), nullptr);
  data_.reset();
  EXPECT_EQ(persister.stored.size(), 5u);
  EXPECT_EQ(persister.batches, (std::vector<size_t>{2, 3}));
}

}  // namespace

// A settled batch's items leave the cache at once but are deleted a slice at a time; the rest
// of one batch is deleted in full when the next batch is settled, and with the data.
TEST_F(BatchingTest, SettledItemsAreDeletedASliceAtATime) {
  const size_t slice = zMonitorLogData::kReleasedPerSlice;
  const int batch = static_cast<int>(2 * slice + 10);
  auto settle = [this](uint32_t expected) {
    AdvanceSeconds(30);
    QoroDataJob* job = Check();
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(job->GetItemCount(), expected);
    job->success = 1;
    data_->OnJobIsDone(job, 0);
    EXPECT_EQ(data_->Items().size(), 0u);
  };
  Add(1, batch);
  settle(batch);
  ASSERT_EQ(data_->SettledAwaitingRelease(), static_cast<size_t>(batch));
  EXPECT_EQ(data_->ReleaseSettledSlice(), slice);
  EXPECT_EQ(data_->SettledAwaitingRelease(), static_cast<size_t>(batch) - slice);

  Add(1, batch);
  settle(batch);
  EXPECT_EQ(data_->SettledAwaitingRelease(), static_cast<size_t>(batch)) << "the earlier rest went";
  for (size_t expected : {slice, slice, size_t{10}, size_t{0}}) EXPECT_EQ(data_->ReleaseSettledSlice(), expected);
  EXPECT_EQ(data_->SettledAwaitingRelease(), 0u);

  Add(1, 5);
  settle(5);
  EXPECT_EQ(data_->SettledAwaitingRelease(), 5u) << "the data's end deletes what is left";
}
