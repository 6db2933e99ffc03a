// A start killed while the answers to what it sent come in after its shut-down notice: the start
// (a child process: this test program started again) resends 600 events an earlier run persisted
// (300 per category) to a loopback collector that holds every request, takes its notice, and is
// killed at a moment after the collector lets the answers go ("ok", 500, and two never). The next
// start finds in the store every event that was not delivered, and of those delivered at most
// about half: the share is stored again as the answers settle, each time once as much was
// delivered since the last store as before it.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MonitorLog/QoroMonitorLogData.h"
#include "QoroTelemetry/QoroTelemetry.h"
#include "child_process.h"
#include "sanitizer_scale.h"
#include "telemetry_service_test_support.h"
#include "upload_test_support.h"

namespace {

using test_support::Touch;
using test_support::WaitForFile;

using namespace ns_qoro_telemetry;
using upload_test::Answer;

constexpr char kChildVariable[] = "QORO_KILLED_START";
constexpr int kPerCategory = 300;
// What may settle while one store of the share runs, beyond half of what was delivered. Under
// ThreadSanitizer the child settles each answer many times slower: more of what the collector
// answered is still on its way into the child when it is killed.
constexpr size_t kStoreSlack = 16 * test_support::kThreadSanitizerScale;

void CollectTags(const std::string& text, std::set<std::string>& tags) {
  static const std::regex name(R"(join_([A-Za-z0-9_]+)\\")");
  for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) tags.insert((*it)[1]);
}



// How the collector answers the held request of this index: most "ok", every tenth 500, two
// never.
Answer AnswerOf(size_t index) {
  if (index == 101 || index == 402) return Answer::kHold;
  return index % 10 == 3 ? Answer::kStatus500 : Answer::kOk;
}

class KilledInWindowTest : public upload_test::UploadFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    UploadFixture::SetUp();
    if (HasFatalFailure()) return;
    Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, dir_.File("data"));
  }
  void TearDown() override {
    service_.reset();
    UploadFixture::TearDown();
    Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, "");
  }

  void Start(const std::string& endpoint) {
    host_.endpoint = endpoint;
    service_ = std::make_unique<COBQoroTelemetry>();
    service_->Init(&host_, nullptr, &provider_, net_.get());
  }
  std::vector<Hmx::CStringT<char>> Load(std::vector<uint32_t>& categories) {
    std::vector<Hmx::CStringT<char>> payloads;
    service_->LoadPersistedLogItems(PersistedLogItemsKey(service_test::kTestUserId), payloads, categories);
    return payloads;
  }

  // The child: the start that resends, takes its notice and runs its main loop in real time
  // until it is killed.
  void RunKilledStart(const std::string& argument) {
    std::istringstream in(argument);
    std::string state, endpoint;
    in >> state >> endpoint;
    ASSERT_FALSE(in.fail());
    Hmx::Clock::UseRealTime();
    Hmx::SetAppPropDataPath(state + "/appdata.db");
    Start(endpoint);
    std::vector<uint32_t> categories;
    const std::vector<Hmx::CStringT<char>> payloads = Load(categories);
    ASSERT_EQ(payloads.size(), 2u * kPerCategory);
    for (size_t i = 0; i < payloads.size(); ++i) service_->SendLog(payloads[i], categories[i]);
    service_->ClearPersistedLogItems(PersistedLogItemsKey(service_test::kTestUserId));
    ASSERT_TRUE(WaitForFile(state + "/notice"));
    service_->NotifyBeforeTerm();
    Touch(state + "/noticed");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      manager_->RunOne(std::chrono::milliseconds(5));
      service_->HeartBeat();
    }
    FAIL() << "not killed";
  }

  upload_test::LoopbackCollector collector_;
  upload_test::FakeHostDelegate host_;
  service_test::FakeBaseInfoProvider provider_;
  std::unique_ptr<COBQoroTelemetry> service_;
};

TEST_P(KilledInWindowTest, NothingIsLostAndAtMostAboutHalfOfWhatWasDeliveredGoesAgain) {
  if (const char* argument = std::getenv(kChildVariable)) return RunKilledStart(argument);
  const int kill_after_ms = GetParam();

  // What an earlier run persisted: 300 events of each category.
  std::set<std::string> all;
  Start("http://127.0.0.1:9");
  for (ZMonitorLogCategory category : {3u, 4u}) {
    std::vector<Hmx::CStringT<char>> payloads;
    for (int i = 0; i < kPerCategory; ++i) {
      const std::string tag = "c" + std::to_string(category) + "_" + std::to_string(i);
      all.insert(tag);
      std::unique_ptr<MonitorLogItem> item(service_test::MakeItem(tag));
      ASSERT_TRUE(service_->ComposeEntities(item.get()));
      payloads.push_back(item->GetPayloadJson());
    }
    std::vector<const Hmx::CStringT<char>*> views;
    for (const Hmx::CStringT<char>& payload : payloads) views.push_back(&payload);
    ASSERT_TRUE(ReplacePersistedLogItems(PersistedLogItemsKey(service_test::kTestUserId), static_cast<int32_t>(category),
                                         views, service_test::kTestUserId, "http://127.0.0.1:9", "earlier-run"));
  }
  service_.reset();

  collector_.SetAnswer(Answer::kHold);
  const std::string state = dir_.path();
  const pid_t child = test_support::SpawnThisTest(kChildVariable, state + " " + collector_.Endpoint());
  ASSERT_GT(child, 0);
  // The network module holds a few connections to the collector: the first requests wait there,
  // the others behind them in the module.
  ASSERT_TRUE(collector_.WaitForRequests(1));
  Touch(state + "/notice");
  ASSERT_TRUE(WaitForFile(state + "/noticed"));
  collector_.ReleaseEach(AnswerOf);
  std::this_thread::sleep_for(std::chrono::milliseconds(kill_after_ms));
  kill(child, SIGKILL);
  ASSERT_EQ(test_support::WaitForChild(child), 128 + SIGKILL);

  std::set<std::string> delivered;
  for (const upload_test::ReceivedRequest& r : collector_.Requests()) {
    if (r.answer == Answer::kOk) CollectTags(r.body, delivered);
  }
  Start(collector_.Endpoint());
  std::vector<uint32_t> categories;
  std::set<std::string> loaded;
  for (const Hmx::CStringT<char>& payload : Load(categories)) CollectTags(payload.str(), loaded);

  std::vector<std::string> lost;
  size_t again = 0;
  for (const std::string& tag : all) {
    const bool out = delivered.count(tag) != 0;
    const bool kept = loaded.count(tag) != 0;
    if (!out && !kept) lost.push_back(tag);
    if (out && kept) ++again;
  }
  EXPECT_EQ(lost, std::vector<std::string>()) << "events neither delivered nor kept";
  // At most half of what was delivered, and what one store of the share lets settle meanwhile:
  // the answers that came while the last store ran are stored with the next one.
  RecordProperty("delivered", static_cast<int>(delivered.size()));
  RecordProperty("again", static_cast<int>(again));
  EXPECT_LE(again, delivered.size() / 2 + kStoreSlack) << again << " of " << delivered.size() << " delivered kept again";
}

INSTANTIATE_TEST_SUITE_P(, KilledInWindowTest, ::testing::Values(0, 100, 300, 600, 1000, 1500, 2500),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "KilledAfter" + std::to_string(info.param) + "ms";
                         });

}  // namespace
