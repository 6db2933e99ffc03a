// A start killed while the answers to what it sent come in after its shut-down notice: the start
// (a child process: this test program started again) resends the events an earlier run persisted
// (as many per category) to a loopback collector that holds every request, and sends a batch of
// new items per category, takes its notice, and is killed at a moment after the collector lets
// the answers go: mixed ("ok", 500, and two never), or a flood of "ok" at once. The next start
// finds in the store every event that was not delivered, and of those the killed start had
// settled as delivered at most about half (and a sixteenth of each category's share): the share
// is stored again as the answers settle, each time once as much was delivered since the last
// store as before it, and a store that falls due runs before the answers queued behind it.
//
// The bound is on what the child settled, not on what the collector answered: on a busy machine
// many answers are still on their way into the child when it is killed, and no design can take
// out of the store what it never read. The child writes the count it settled after every task
// of its main runner.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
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
#include "MonitorLog/QoroMonitorLogService.h"
#include "QoroTelemetry/QoroTelemetry.h"
#include "child_process.h"
#include "telemetry_service_test_support.h"
#include "upload_test_support.h"

namespace {

using test_support::Touch;
using test_support::WaitForFile;

using namespace ns_qoro_telemetry;
using upload_test::Answer;

constexpr char kChildVariable[] = "QORO_KILLED_START";
constexpr ZMonitorLogCategory kCategories[] = {3, 4};
// The settled count is written after each task: a kill inside the task that settles one more
// answer (and may store it) leaves that one uncounted.
constexpr size_t kUncounted = 1;

void CollectTags(const std::string& text, std::set<std::string>& tags) {
  static const std::regex name(R"(join_([A-Za-z0-9_]+)\\")");
  for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) tags.insert((*it)[1]);
}

std::string PersistedTag(ZMonitorLogCategory category, int i) {
  return "c" + std::to_string(category) + "_" + std::to_string(i);
}
std::string BatchTag(ZMonitorLogCategory category, int i) {
  return "b" + std::to_string(category) + "_" + std::to_string(i);
}

// Mixed answers, by the index of the held request: most "ok", every tenth 500, two never.
Answer MixedAnswer(size_t index) {
  if (index == 101 || index == 402) return Answer::kHold;
  return index % 10 == 3 ? Answer::kStatus500 : Answer::kOk;
}

struct WindowCase {
  const char* name;
  // Events an earlier run persisted, per category: the start resends each with a send of its own.
  int persisted;
  // New items per category, cached and sent as one batch before the notice.
  int batch;
  // Mixed answers, or every request answered "ok" at once.
  bool mixed;
  int kill_after_ms;
};

class KilledInWindowTest : public upload_test::UploadFixture, public ::testing::WithParamInterface<WindowCase> {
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
  zMonitorLogService* Service(ZMonitorLogCategory category) {
    return dynamic_cast<zMonitorLogService*>(service_->GetMonitorLogService(category));
  }

  // The child: the start that resends and sends its batches, takes its notice and runs its main
  // loop in real time until it is killed, writing after every task how many entries of the
  // share it has settled as delivered.
  void RunKilledStart(const std::string& argument) {
    std::istringstream in(argument);
    std::string state, endpoint;
    int persisted = 0, batch = 0;
    in >> state >> endpoint >> persisted >> batch;
    ASSERT_FALSE(in.fail());
    Hmx::Clock::UseRealTime();
    Hmx::SetAppPropDataPath(state + "/appdata.db");
    Start(endpoint);
    std::vector<uint32_t> categories;
    const std::vector<Hmx::CStringT<char>> payloads = Load(categories);
    ASSERT_EQ(payloads.size(), 2u * persisted);
    for (size_t i = 0; i < payloads.size(); ++i) service_->SendLog(payloads[i], categories[i]);
    service_->ClearPersistedLogItems(PersistedLogItemsKey(service_test::kTestUserId));
    std::vector<zMonitorLogService*> services;
    for (ZMonitorLogCategory category : kCategories) {
      zMonitorLogService* service = Service(category);
      ASSERT_NE(service, nullptr);
      services.push_back(service);
      if (batch == 0) continue;
      service->EnableManualSend();
      for (int i = 0; i < batch; ++i)
        ASSERT_TRUE(service_->AddLogItem(service_test::MakeItem(BatchTag(category, i)), category, 2, {}));
      service->SendManualLogItem();
      ASSERT_EQ(service->UploadData().JobsInFlight(), 1u);
    }
    const int settled_fd = open((state + "/settled").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(settled_fd, 0);
    ASSERT_TRUE(WaitForFile(state + "/notice"));
    service_->NotifyBeforeTerm();
    auto entries = [&services] {
      size_t n = 0;
      for (zMonitorLogService* service : services) n += service->ShareEntries();
      return n;
    };
    const size_t at_notice = entries();
    Touch(state + "/noticed");
    size_t written = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      manager_->RunOne(std::chrono::milliseconds(5));
      service_->HeartBeat();
      const size_t settled = at_notice - std::min(at_notice, entries());
      if (settled == written) continue;
      // One write of a fixed width at the start of the file: whole in the file when the kill
      // comes, whatever the moment.
      char text[24];
      const int n = snprintf(text, sizeof(text), "%20zu\n", settled);
      ASSERT_EQ(pwrite(settled_fd, text, static_cast<size_t>(n), 0), n);
      written = settled;
    }
    FAIL() << "not killed";
  }

  upload_test::LoopbackCollector collector_{/*noDelay=*/true};
  upload_test::FakeHostDelegate host_;
  service_test::FakeBaseInfoProvider provider_;
  std::unique_ptr<COBQoroTelemetry> service_;
};

TEST_P(KilledInWindowTest, NothingIsLostAndAtMostAboutHalfOfWhatWasSettledGoesAgain) {
  const WindowCase& c = GetParam();
  if (const char* argument = std::getenv(kChildVariable)) return RunKilledStart(argument);

  // What an earlier run persisted, and the batches the start sends.
  std::set<std::string> all;
  Start("http://127.0.0.1:9");
  for (ZMonitorLogCategory category : kCategories) {
    std::vector<Hmx::CStringT<char>> payloads;
    for (int i = 0; i < c.persisted; ++i) {
      all.insert(PersistedTag(category, i));
      std::unique_ptr<MonitorLogItem> item(service_test::MakeItem(PersistedTag(category, i)));
      ASSERT_TRUE(service_->ComposeEntities(item.get()));
      payloads.push_back(item->GetPayloadJson());
    }
    for (int i = 0; i < c.batch; ++i) all.insert(BatchTag(category, i));
    std::vector<const Hmx::CStringT<char>*> views;
    for (const Hmx::CStringT<char>& payload : payloads) views.push_back(&payload);
    ASSERT_TRUE(ReplacePersistedLogItems(PersistedLogItemsKey(service_test::kTestUserId), static_cast<int32_t>(category),
                                         views, service_test::kTestUserId, "http://127.0.0.1:9", "earlier-run"));
  }
  service_.reset();

  collector_.SetAnswer(Answer::kHold);
  const std::string state = dir_.path();
  const pid_t child = test_support::SpawnThisTest(
      kChildVariable,
      state + " " + collector_.Endpoint() + " " + std::to_string(c.persisted) + " " + std::to_string(c.batch));
  ASSERT_GT(child, 0);
  // The network module holds a few connections to the collector: the first requests wait there,
  // the others behind them in the module.
  ASSERT_TRUE(collector_.WaitForRequests(1));
  Touch(state + "/notice");
  ASSERT_TRUE(WaitForFile(state + "/noticed"));
  if (c.mixed) {
    collector_.ReleaseEach(MixedAnswer);
  } else {
    collector_.Release(Answer::kOk);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(c.kill_after_ms));
  kill(child, SIGKILL);
  ASSERT_EQ(test_support::WaitForChild(child), 128 + SIGKILL);

  size_t settled = 0;
  {
    std::ifstream in(state + "/settled");
    in >> settled;
  }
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
  RecordProperty("delivered", static_cast<int>(delivered.size()));
  RecordProperty("settled", static_cast<int>(settled));
  RecordProperty("again", static_cast<int>(again));
  // What the collector delivered and the child never settled is still kept: the child could not
  // know it was delivered. (The count may miss the answer of the task the kill came in.)
  ASSERT_LE(settled, delivered.size());
  settled = std::min(delivered.size(), settled + kUncounted);
  const size_t unread = delivered.size() - settled;
  ASSERT_GE(again, unread) << "a delivered event the child never settled was taken out of the store";
  // Of what the child settled, at most half goes again, and what a category's floor lets settle
  // before its first store (a sixteenth of its share).
  size_t floor = 0;
  for (size_t i = 0; i < std::size(kCategories); ++i)
    floor += std::max<size_t>(zMonitorLogService::kSettledShareMinEntries,
                              static_cast<size_t>(c.persisted + c.batch) / zMonitorLogService::kSettledShareMinPart);
  const size_t settled_again = again - unread;
  EXPECT_LE(settled_again, settled / 2 + floor)
      << settled_again << " of " << settled << " settled kept again (" << delivered.size() << " delivered)";
}

// The mixed answers trickle in over a few connections and held requests; the flood answers a
// thousand sends per category and a batch each at once, faster than one store of the share runs.
INSTANTIATE_TEST_SUITE_P(, KilledInWindowTest,
                         ::testing::Values(WindowCase{"MixedKilledAfter0ms", 300, 0, true, 0},
                                           WindowCase{"MixedKilledAfter100ms", 300, 0, true, 100},
                                           WindowCase{"MixedKilledAfter300ms", 300, 0, true, 300},
                                           WindowCase{"MixedKilledAfter600ms", 300, 0, true, 600},
                                           WindowCase{"MixedKilledAfter1000ms", 300, 0, true, 1000},
                                           WindowCase{"MixedKilledAfter1500ms", 300, 0, true, 1500},
                                           WindowCase{"MixedKilledAfter2500ms", 300, 0, true, 2500},
                                           WindowCase{"FloodKilledAfter150ms", 1000, 50, false, 150},
                                           WindowCase{"FloodKilledAfter200ms", 1000, 50, false, 200},
                                           WindowCase{"FloodKilledAfter250ms", 1000, 50, false, 250},
                                           WindowCase{"FloodKilledAfter400ms", 1000, 50, false, 400},
                                           WindowCase{"FloodKilledAfter1000ms", 1000, 50, false, 1000}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

}  // namespace
