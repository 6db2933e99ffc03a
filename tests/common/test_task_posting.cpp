// Task posting: unique keys, the hop onto the main runner with a typed context value, and what
// happens to an object handed over with a task that never runs.

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <unordered_set>
#include <sstream>
#include <typeinfo>

#include "Hmx/HmxThread.h"
#include "common/IBaseUniKeyHelper.h"
#include "common/QoroTelemetryConstants.h"
#include "QoroAPM/CMetricsScenarioDataBase.h"

using namespace ns_qoro_telemetry;

namespace {

// Counts live instances, so a leak or a double release shows.
struct Payload {
  static std::atomic<int> alive;
  explicit Payload(int v) : value(v) { ++alive; }
  ~Payload() { --alive; }
  int value;
};
std::atomic<int> Payload::alive{0};

struct HopArgs_s {
  TaskOwnedPtr<Payload> payload;
  int extra = 0;
};
struct OtherArgs_s {
  TaskOwnedPtr<Payload> payload;
};

// Takes payloads over; off the main thread it re-posts itself to the main runner.
class Receiver : public IBaseUniKeyHelper<Receiver> {
 public:
  std::vector<int> received;

  bool Accept(Payload* payload, int extra) {
    if (Hmx::HmxIsMainThread()) return AcceptHere(payload, extra);
    HopArgs_s args{TaskOwnedPtr<Payload>(payload), extra};
    return PostTaskWithArgs(QoroTask::kMainThreadRunner, MakeTaskAttr(__FILE__, __LINE__, GetUniqueKeyId()),
                            [this] { OnHop(); }, std::move(args));
  }
  // Posts a task whose context holds another argument type than the body expects.
  bool PostMismatched(Payload* payload) {
    return PostTaskWithArgs(QoroTask::kMainThreadRunner, MakeTaskAttr(__FILE__, __LINE__, GetUniqueKeyId()),
                            [this] { OnHop(); }, OtherArgs_s{TaskOwnedPtr<Payload>(payload)});
  }

 private:
  void OnHop() {
    HopArgs_s* args = CurrentTaskArgs<HopArgs_s>();
    if (!args) return;
    AcceptHere(args->payload.Take(), args->extra);
  }
  bool AcceptHere(Payload* payload, int extra) {
    received.push_back(payload->value + extra);
    delete payload;
    return true;
  }
};

class TaskPostingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QoroTask::ResetQMTManagerForTesting();
    QoroTask::SetQMTManagerAvailableForTesting(true);
    Payload::alive = 0;
  }
  void TearDown() override {
    QoroTask::SetQMTManagerAvailableForTesting(true);
    QoroTask::ResetQMTManagerForTesting();
  }
  static size_t Pump() { return QoroTask::GetQMTManager()->RunUntilIdle(); }
  template <typename F>
  static void OnWorker(F f) {
    std::thread t(f);
    t.join();
  }
};

// Each object gets its own key text (braced GUID, mangled type name, address) and key id.
TEST_F(TaskPostingTest, UniqueKeysDifferPerObject) {
  Receiver a, b;
  const std::string text = a.GetUniqueKeyText();
  std::ostringstream address;
  address << static_cast<const void*>(static_cast<IBaseUniKeyHelper<Receiver>*>(&a));
  const std::string tail = std::string("_") + typeid(Receiver).name() + "_" + address.str();
  ASSERT_EQ(text.size(), 38 + tail.size()) << text;
  EXPECT_TRUE(std::regex_match(text.substr(0, 38), std::regex(R"(\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\})")))
      << text;
  EXPECT_EQ(text.substr(38), tail);
  EXPECT_EQ(address.str().substr(0, 2), "0x");
  EXPECT_NE(a.GetUniqueKeyText(), b.GetUniqueKeyText());
  EXPECT_NE(a.GetUniqueKeyId(), b.GetUniqueKeyId());
  EXPECT_EQ(QoroTask::GetUniqueKeyText(a.GetUniqueKeyId()), a.GetUniqueKeyText());
}

// A call from a worker thread returns at once and the work happens on the main runner; on the
// main thread the work is done directly.
TEST_F(TaskPostingTest, WorkerCallHopsToTheMainRunner) {
  Receiver receiver;
  bool posted = false;
  OnWorker([&] { posted = receiver.Accept(new Payload(40), 2); });
  EXPECT_TRUE(posted);
  EXPECT_TRUE(receiver.received.empty());
  EXPECT_EQ(Pump(), 1u);
  EXPECT_EQ(receiver.received, std::vector<int>{42});
  EXPECT_TRUE(receiver.Accept(new Payload(1), 1));
  EXPECT_EQ(receiver.received, (std::vector<int>{42, 2}));
  EXPECT_EQ(Payload::alive, 0);
}

// A queued task of an object that is destroyed never runs, and what it carried is released.
TEST_F(TaskPostingTest, TaskOfADestroyedOwnerNeverRuns) {
  uint64_t deadKey = 0;
  {
    Receiver receiver;
    deadKey = receiver.GetUniqueKeyId();
    OnWorker([&] { receiver.Accept(new Payload(5), 0); });
    EXPECT_EQ(Payload::alive, 1);
  }
  EXPECT_EQ(Payload::alive, 0);
  EXPECT_EQ(Pump(), 0u);
  EXPECT_EQ(QoroTask::GetUniqueKeyText(deadKey), "");
  // Objects that live on are not affected.
  Receiver other;
  OnWorker([&] { other.Accept(new Payload(6), 0); });
  EXPECT_EQ(Pump(), 1u);
  EXPECT_EQ(other.received, std::vector<int>{6});
}

// A body that finds a context value of another type does nothing; the value is still released.
TEST_F(TaskPostingTest, WrongTypeContextIsIgnored) {
  Receiver receiver;
  ASSERT_TRUE(receiver.PostMismatched(new Payload(9)));
  EXPECT_EQ(Pump(), 1u);
  EXPECT_TRUE(receiver.received.empty());
  EXPECT_EQ(Payload::alive, 0);

  // A task without any context value does nothing either.
  ASSERT_TRUE(PostTaskWithContext(QoroTask::kMainThreadRunner, MakeTaskAttr(__FILE__, __LINE__, receiver.GetUniqueKeyId()),
                                  [] { EXPECT_EQ(CurrentTaskArgs<HopArgs_s>(), nullptr); }, nullptr));
  EXPECT_EQ(Pump(), 1u);
}

// With no task manager nothing is posted: the call reports it and releases what it was handed.
TEST_F(TaskPostingTest, WithoutTaskManagerTheHandedOverObjectIsReleased) {
  Receiver receiver;
  QoroTask::SetQMTManagerAvailableForTesting(false);
  bool posted = true;
  OnWorker([&] { posted = receiver.Accept(new Payload(3), 0); });
  EXPECT_FALSE(posted);
  EXPECT_EQ(Payload::alive, 0);
  QoroTask::SetQMTManagerAvailableForTesting(true);
  EXPECT_EQ(Pump(), 0u);
}

// A task that cannot be made (no body) is not posted and its context is released.
TEST_F(TaskPostingTest, TaskThatCannotBeMadeReleasesItsContext) {
  EXPECT_FALSE(PostTaskWithArgs(QoroTask::kMainThreadRunner, MakeTaskAttr(__FILE__, __LINE__, 0), std::function<void()>(),
                                HopArgs_s{TaskOwnedPtr<Payload>(new Payload(1)), 0}));
  EXPECT_EQ(Payload::alive, 0);
}

// Copies of a handed-over pointer share it: taken once, released once.
TEST_F(TaskPostingTest, TaskOwnedPointerCopiesShareOneObject) {
  {
    TaskOwnedPtr<Payload> a(new Payload(1));
    TaskOwnedPtr<Payload> b = a;
    EXPECT_EQ(a.get(), b.get());
  }
  EXPECT_EQ(Payload::alive, 0);
  TaskOwnedPtr<Payload> c(new Payload(2));
  TaskOwnedPtr<Payload> d = c;
  std::unique_ptr<Payload> taken(d.Take());
  EXPECT_EQ(c.get(), nullptr);
  EXPECT_EQ(c.Take(), nullptr);
  taken.reset();
  EXPECT_EQ(Payload::alive, 0);
}

// Task attributes: named after the source location, carrying the given key; key 2 inside a
// running task carries all of that task's keys, key 0 none.
TEST_F(TaskPostingTest, TaskAttributesCarryTheKeys) {
  QoroTask::TaskAttr none = MakeTaskAttr("src/x.cpp", 204, 0);
  EXPECT_EQ(none.name, "src/x.cpp:204");
  // Whatever folder the build ran in, names start at the repository root.
  EXPECT_EQ(MakeTaskAttr(__FILE__, 9, 0).name, "tests/common/test_task_posting.cpp:9");
  EXPECT_EQ(SourcePathFromRoot(nullptr), "");
  EXPECT_TRUE(none.keys.empty());
  QoroTask::TaskAttr setup = MakeTaskAttr("src/x.cpp", 1, 16, 1000);
  EXPECT_EQ(setup.attr, 1000);
  EXPECT_EQ(setup.keys, QoroTask::KeySet{16});

  QoroTask::TaskAttr outer = MakeTaskAttr(__FILE__, __LINE__, 7);
  outer.keys.insert(16);
  outer.UpdateKeysText();
  EXPECT_EQ(outer.keys_text, "7-16");
  QoroTask::KeySet inner;
  ASSERT_TRUE(PostTaskWithContext(QoroTask::kMainThreadRunner, std::move(outer),
                                  [&] { inner = MakeTaskAttr(__FILE__, __LINE__, QoroTask::kCurrentTaskKeys).keys; },
                                  nullptr));
  Pump();
  EXPECT_EQ(inner, (QoroTask::KeySet{7, 16}));
}

// The shared constants and the one scenario store.
TEST_F(TaskPostingTest, ModuleConstants) {
  EXPECT_EQ(RateLimitPopupDelegateName(), "popup_delegate");
  EXPECT_EQ(RateLimitApmDelegateName(), "apm_delegate");
  EXPECT_EQ(BasicDelegateSource(), "basic_delegate");
  EXPECT_TRUE(EmptyTelemetryString().IsEmpty());
  EXPECT_EQ(EmptyLogValue().kind, ZLogValue::kEmpty);
  EXPECT_EQ(&ScenarioStore(), &ScenarioStore());
  EXPECT_FALSE(ScenarioStore().Storage().IsInitialized());
}

}  // namespace
