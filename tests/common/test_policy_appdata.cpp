// Host policies and the app-data store as the module reads and writes them, on the real platform.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Hmx/HmxAppPropData.h"
#include "common/QoroPolicyAppData.h"
#include "QoroTask/QoroTask.h"
#include "zpref/zpref.h"
#include "temp_dir.h"

using namespace ns_qoro_telemetry;

namespace {

// Keeps the id set of each update as its own entry, in order of arrival, so a test can tell one
// notification with two ids from two notifications with one id each.
class RecordingObserver final : public zpref::IPolicyUpdateObserver {
 public:
  int ready = 0;
  std::vector<zpref::PolicyIdSet> updates;
  void OnPolicyReady() override { ++ready; }
  void OnPolicyUpdated(const zpref::PolicyIdSet& ids) override { updates.push_back(ids); }
};

// The store path, the policies and both availability switches are process-wide, so each test
// starts with a store file in its own temporary directory and with reset policies.
class PolicyAppDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    Hmx::SetAppPropDataPath(dir_.File("appdata.db"));
    zpref::ResetPoliciesForTesting();
  }
  void TearDown() override {
    // The switches are turned back on here as well as in the tests, because a failed ASSERT leaves
    // the test body before its own restoring line runs.
    Hmx::SetAppPropDataAvailableForTesting(true);
    zpref::SetPolicyProviderAvailableForTesting(true);
    zpref::ResetPoliciesForTesting();
    // The store is closed while dir_ still exists: fixture members are destroyed only after
    // TearDown returns.
    Hmx::CloseAppPropData();
    Hmx::SetAppPropDataPath("");
  }
  test_support::TempDir dir_{"qoro_appdata"};
};

// These strings are lookup keys, so the exact text matters: with one letter changed, values stored
// under the old text would no longer be found.
TEST_F(PolicyAppDataTest, KeysAndApplications) {
  EXPECT_STREQ(kAppDataApplication, "QoroChat");
  EXPECT_STREQ(kMonitorLogPolicyApplication, "db.section.minitor.log");
  EXPECT_STREQ(kMonitorLogPolicyKey, "monitor.log.policy.json");
  EXPECT_STREQ(kSamplingVersionKey, "sys.qoro.data.telemetry.sampling.version");
  EXPECT_STREQ(kSamplingConfigKey, "sys.qoro.data.telemetry.sampling.config");
  EXPECT_STREQ(kSamplingAccountTypeKey, "sys.qoro.data.telemetry.sampling.account.type");
}

// Strings and integers by key and application: kept apart per application, survive closing the
// file, and are gone after a delete.
TEST_F(PolicyAppDataTest, AppDataReadWriteDelete) {
  ASSERT_TRUE(AppDataWriteString("k", "chat value"));
  // Same key, other application: if the application were ignored, this write would replace "chat
  // value" and the first read below would fail.
  ASSERT_TRUE(AppDataWriteString("k", "policy value", kMonitorLogPolicyApplication));
  ASSERT_TRUE(AppDataWriteInt("n", -12));
  // The reads below need no explicit reopening; after the close they have to get the values from
  // the file.
  Hmx::CloseAppPropData();

  Hmx::CStringT<char> text;
  int32_t number = 0;
  ASSERT_TRUE(AppDataReadString("k", text));
  EXPECT_EQ(text, "chat value");
  ASSERT_TRUE(AppDataReadString("k", text, kMonitorLogPolicyApplication));
  EXPECT_EQ(text, "policy value");
  ASSERT_TRUE(AppDataReadInt("n", number));
  EXPECT_EQ(number, -12);

  // No application is named, so only the default one loses "k"; the last read shows that the other
  // copy stays.
  ASSERT_TRUE(AppDataDelete("k"));
  // text still holds "policy value" here; a fresh marker makes any write by the failing read
  // visible.
  text = "untouched";
  EXPECT_FALSE(AppDataReadString("k", text));
  EXPECT_EQ(text, "untouched");
  EXPECT_TRUE(AppDataReadString("k", text, kMonitorLogPolicyApplication));
}

// Without the store every call fails and leaves its output alone.
TEST_F(PolicyAppDataTest, MissingStoreFails) {
  // Written while the store is there, so the final read can show that neither the refused write of
  // "w" nor the refused delete touched "v".
  ASSERT_TRUE(AppDataWriteString("k", "v"));
  Hmx::SetAppPropDataAvailableForTesting(false);
  EXPECT_EQ(AppDataStore(), nullptr);
  Hmx::CStringT<char> text("untouched");
  int32_t number = 5;
  EXPECT_FALSE(AppDataReadString("k", text));
  EXPECT_FALSE(AppDataReadInt("n", number));
  EXPECT_FALSE(AppDataWriteString("k", "w"));
  EXPECT_FALSE(AppDataWriteInt("n", 1));
  EXPECT_FALSE(AppDataDelete("k"));
  EXPECT_FALSE(AppDataReadUserId(text));
  EXPECT_EQ(text, "untouched");
  EXPECT_EQ(number, 5);
  Hmx::SetAppPropDataAvailableForTesting(true);
  EXPECT_TRUE(AppDataReadString("k", text));
  EXPECT_EQ(text, "v");
}

TEST_F(PolicyAppDataTest, UserIdFromTheUserStore) {
  Hmx::CStringT<char> id;
  ASSERT_TRUE(Hmx::SetCurrentUserId("user-7"));
  ASSERT_TRUE(AppDataReadUserId(id));
  EXPECT_EQ(id, "user-7");
}

// The three policies as the module reads them: configured or not, and their values.
TEST_F(PolicyAppDataTest, PolicyReads) {
  EXPECT_FALSE(IsPolicyConfigured(kPolicyEnableTelemetry));
  // 9 is neither 0 nor 1, so a failed read that stored either boolean would show.
  int value = 9;
  EXPECT_FALSE(ReadBooleanPolicy(kPolicyEnableTelemetry, value));
  EXPECT_EQ(value, 9);
  EXPECT_FALSE(IsBooleanPolicyOn(kPolicyEnableDiagDataViewer));

  // An explicit false still counts as configured: the read succeeds and changes value from 9 to 0.
  zpref::SetPolicyBool(kPolicyEnableTelemetry, false);
  zpref::SetPolicyBool(kPolicyEnableDiagDataViewer, true);
  EXPECT_TRUE(IsPolicyConfigured(kPolicyEnableTelemetry));
  ASSERT_TRUE(ReadBooleanPolicy(kPolicyEnableTelemetry, value));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(IsBooleanPolicyOn(kPolicyEnableDiagDataViewer));

  Hmx::CStringT<char> text;
  EXPECT_FALSE(ReadStringPolicy(kPolicyCollectionSampling, text));
  ASSERT_TRUE(UpdatePolicyUserSetting(kPolicyCollectionSampling, "settings text"));
  ASSERT_TRUE(ReadStringPolicy(kPolicyCollectionSampling, text));
  EXPECT_EQ(text, "settings text");
  EXPECT_TRUE(IsPolicyConfigured(kPolicyCollectionSampling));  // a user setting counts
}

// An observer hears about its own policies only (told on the main runner), and nothing once
// removed; without a provider nothing is registered.
TEST_F(PolicyAppDataTest, PolicyObservers) {
  RecordingObserver observer;
  // Subscribes to one id only; of the two policy changes below, just the second may arrive, giving
  // one update with one id.
  ASSERT_TRUE(AddPolicyObserver(&observer, {kPolicyEnableDiagDataViewer}));
  zpref::MarkPoliciesReady();
  zpref::SetPolicyBool(kPolicyEnableTelemetry, true);
  zpref::SetPolicyBool(kPolicyEnableDiagDataViewer, true);
  // Notifications wait as tasks on the main runner, so the counts are meaningful only after it has
  // been drained.
  QoroTask::GetQMTManager()->RunUntilIdle();
  EXPECT_EQ(observer.ready, 1);
  ASSERT_EQ(observer.updates.size(), 1u);
  EXPECT_EQ(observer.updates[0], zpref::PolicyIdSet{kPolicyEnableDiagDataViewer});

  ASSERT_TRUE(RemovePolicyObserver(&observer));
  // The value really changes, from true to false, so an observer still registered would be told;
  // draining the runner again gives such a call time to arrive.
  zpref::SetPolicyBool(kPolicyEnableDiagDataViewer, false);
  QoroTask::GetQMTManager()->RunUntilIdle();
  EXPECT_EQ(observer.updates.size(), 1u);

  zpref::SetPolicyProviderAvailableForTesting(false);
  EXPECT_FALSE(AddPolicyObserver(&observer, {kPolicyCollectionSampling}));
  EXPECT_FALSE(RemovePolicyObserver(&observer));
}

}  // namespace
