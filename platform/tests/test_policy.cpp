#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "Hmx/HmxPolicy.h"
#include "Hmx/HmxThread.h"
#include "QoroTask/QoroTask.h"
#include "zpref/zpref.h"

namespace {

using CStr = Hmx::CStringT<char>;

class RecordingObserver : public zpref::IPolicyUpdateObserver {
 public:
  void OnPolicyReady() override {
    ++ready;
    on_main = on_main && Hmx::HmxIsMainThread();
  }
  void OnPolicyUpdated(const zpref::PolicyIdSet& ids) override {
    updates.push_back(ids);
    on_main = on_main && Hmx::HmxIsMainThread();
  }
  int ready = 0;
  std::vector<zpref::PolicyIdSet> updates;
  bool on_main = true;
};

class PolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QoroTask::ResetQMTManagerForTesting();
    zpref::ResetPoliciesForTesting();
    provider_ = zpref::GetPolicyProvider();
    ASSERT_NE(provider_, nullptr);
  }
  void TearDown() override {
    zpref::ResetPoliciesForTesting();
    QoroTask::ResetQMTManagerForTesting();
  }
  void Pump() { GetQMTManager()->RunUntilIdle(); }

  zpref::IPolicyProvider* provider_ = nullptr;
};

TEST_F(PolicyTest, ValuesFromJsonAreReadByKind) {
  std::string err;
  ASSERT_TRUE(zpref::LoadPoliciesFromJsonText(
      R"({"policies": {"97": true, "103": false, "100": 2, "87": "cfg"}, "user_settings": {"5": "mine"}})", &err))
      << err;
  int b = -1;
  EXPECT_TRUE(Hmx::QueryBooleanPolicyValueFromMemory(97, b, nullptr, nullptr, nullptr));
  EXPECT_EQ(b, 1);
  EXPECT_TRUE(Hmx::QueryBooleanPolicyValueFromMemory(103, b, nullptr, nullptr, nullptr));
  EXPECT_EQ(b, 0);
  int32_t i = -1;
  EXPECT_TRUE(Hmx::QueryInt32PolicyValueFromMemory(100, i));
  EXPECT_EQ(i, 2);
  EXPECT_TRUE(Hmx::QueryInt32PolicyValueFromMemory(97, i));  // a boolean reads as 1
  EXPECT_EQ(i, 1);
  CStr s;
  int source = -1, locked = -1;
  EXPECT_TRUE(Hmx::QueryStringPolicyValueFromMemory(87, s, &source, &locked));
  EXPECT_EQ(s, "cfg");
  EXPECT_EQ(source, Hmx::kPolicySourceAdmin);
  EXPECT_EQ(locked, 1);
  EXPECT_TRUE(Hmx::QueryStringPolicyValueFromMemory(5, s, &source, &locked));
  EXPECT_EQ(s, "mine");
  EXPECT_EQ(source, Hmx::kPolicySourceUser);
  EXPECT_EQ(locked, 0);
  // Kind mismatches and unknown ids fail and leave the output alone.
  s = "keep";
  EXPECT_FALSE(Hmx::QueryStringPolicyValueFromMemory(97, s));
  EXPECT_FALSE(Hmx::QueryBooleanPolicyValueFromMemory(87, b));
  EXPECT_FALSE(Hmx::QueryInt32PolicyValueFromMemory(12345, i));
  EXPECT_EQ(s, "keep");
  // "Configured": administrator values, and user settings when asked.
  EXPECT_TRUE(Hmx::IsPolicyConfigured(103, true));
  EXPECT_TRUE(Hmx::IsPolicyConfigured(5, true));
  EXPECT_FALSE(Hmx::IsPolicyConfigured(5, false));
  EXPECT_FALSE(Hmx::IsPolicyConfigured(104, true));
}

TEST_F(PolicyTest, MalformedPolicyDocumentsChangeNothing) {
  zpref::SetPolicyBool(97, true);
  const char* bad[] = {
      "not json",
      "[1, 2]",
      R"({"policies": {"abc": true}})",
      R"({"policies": {"97": 1.5}})",
      R"({"policies": {"97": [true]}})",
      R"({"policies": {"99999999999": true}})",
      R"({"policies": "x"})",
  };
  for (const char* text : bad) {
    std::string err;
    EXPECT_FALSE(zpref::LoadPoliciesFromJsonText(text, &err)) << text;
    EXPECT_FALSE(err.empty());
  }
  int v = 0;
  EXPECT_TRUE(Hmx::QueryBooleanPolicyValueFromMemory(97, v));
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(zpref::LoadPoliciesFromJsonFile("/nonexistent/policies.json"));
}

TEST_F(PolicyTest, PolicyFileReplacesAdministratorValues) {
  char path[] = "/tmp/hmx_policy_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  zpref::SetPolicyBool(103, true);
  std::ofstream(path) << R"({"policies": {"97": true}})";
  ASSERT_TRUE(zpref::LoadPoliciesFromJsonFile(path));
  unlink(path);
  EXPECT_FALSE(Hmx::IsPolicyConfigured(103, true));
  EXPECT_TRUE(Hmx::IsPolicyConfigured(97, false));
}

TEST_F(PolicyTest, ObserversAreToldOnTheMainRunnerAboutTheirIdsOnly) {
  RecordingObserver obs97, obs87, all;
  ASSERT_TRUE(provider_->AddObserver(&obs97, {97}, 0, 0));
  ASSERT_TRUE(provider_->AddObserver(&obs87, {87}, 0, 0));
  ASSERT_TRUE(provider_->AddObserver(&all, {}, 0, 0));
  EXPECT_FALSE(provider_->AddObserver(nullptr, {1}, 0, 0));

  // Ready: only once the host says so, and delivered by the main runner.
  Pump();
  EXPECT_EQ(obs97.ready, 0);
  zpref::MarkPoliciesReady();
  EXPECT_EQ(obs97.ready, 0);
  Pump();
  EXPECT_EQ(obs97.ready, 1);
  EXPECT_EQ(all.ready, 1);

  // A change from another thread is delivered on the main runner.
  std::thread setter([] {
    zpref::LoadPoliciesFromJsonText(R"({"policies": {"97": true, "103": true}})");
  });
  setter.join();
  EXPECT_TRUE(obs97.updates.empty());
  Pump();
  ASSERT_EQ(obs97.updates.size(), 1u);
  EXPECT_EQ(obs97.updates[0], zpref::PolicyIdSet{97});
  EXPECT_TRUE(obs87.updates.empty());
  ASSERT_EQ(all.updates.size(), 1u);
  EXPECT_EQ(all.updates[0], (zpref::PolicyIdSet{97, 103}));

  // Setting the same value again is no change.
  zpref::SetPolicyBool(97, true);
  Pump();
  EXPECT_EQ(obs97.updates.size(), 1u);

  // A user setting under an administrator value changes nothing effective.
  Hmx::UpdateUserSettingAsString(103, "x", 1, nullptr);
  Pump();
  EXPECT_EQ(all.updates.size(), 1u);

  // The writer of a user setting is not told of its own change.
  Hmx::UpdateUserSettingAsString(87, "b64text", 1, &obs87);
  Pump();
  EXPECT_TRUE(obs87.updates.empty());
  ASSERT_EQ(all.updates.size(), 2u);
  EXPECT_EQ(all.updates[1], zpref::PolicyIdSet{87});
  CStr s;
  EXPECT_TRUE(Hmx::QueryStringPolicyValueFromMemory(87, s));
  EXPECT_EQ(s, "b64text");

  EXPECT_TRUE(obs97.on_main && obs87.on_main && all.on_main);
  provider_->RemoveObserver(&obs97);
  provider_->RemoveObserver(&obs87);
  provider_->RemoveObserver(&all);
}

TEST_F(PolicyTest, ObserverAddedWhenReadyGetsReadyOnce) {
  zpref::MarkPoliciesReady();
  RecordingObserver obs;
  provider_->AddObserver(&obs, {87}, 0, 0);
  provider_->AddObserver(&obs, {87, 97}, 0, 0);  // again: replaces the ids
  Pump();
  EXPECT_EQ(obs.ready, 1);
  zpref::SetPolicyBool(97, false);
  Pump();
  ASSERT_EQ(obs.updates.size(), 1u);
  provider_->RemoveObserver(&obs);
}

TEST_F(PolicyTest, QueuedNotificationsNeverReachARemovedObserver) {
  zpref::MarkPoliciesReady();
  auto* obs = new RecordingObserver();
  provider_->AddObserver(obs, {97}, 0, 0);
  zpref::SetPolicyBool(97, true);
  provider_->RemoveObserver(obs);
  delete obs;  // the queued ready and update calls must not touch it
  EXPECT_GT(GetQMTManager()->PendingCount(QoroTask::kMainThreadRunner), 0u);
  Pump();
  // Re-adding the same object later does not revive old notifications.
  RecordingObserver again;
  provider_->AddObserver(&again, {97}, 0, 0);
  zpref::SetPolicyBool(97, false);
  provider_->RemoveObserver(&again);
  provider_->AddObserver(&again, {97}, 0, 0);
  Pump();
  EXPECT_EQ(again.ready, 1);  // only the second registration's
  EXPECT_TRUE(again.updates.empty());
  provider_->RemoveObserver(&again);
}

TEST_F(PolicyTest, WithoutTaskManagerObserversAreCalledAtOnce) {
  QoroTask::SetQMTManagerAvailableForTesting(false);
  RecordingObserver obs;
  provider_->AddObserver(&obs, {97}, 0, 0);
  zpref::SetPolicyBool(97, true);
  EXPECT_EQ(obs.updates.size(), 1u);
  provider_->RemoveObserver(&obs);
  QoroTask::SetQMTManagerAvailableForTesting(true);
}

TEST_F(PolicyTest, ProviderCanBeMissing) {
  zpref::SetPolicyProviderAvailableForTesting(false);
  EXPECT_EQ(zpref::GetPolicyProvider(), nullptr);
  zpref::SetPolicyProviderAvailableForTesting(true);
  EXPECT_NE(zpref::GetPolicyProvider(), nullptr);
}

}  // namespace
