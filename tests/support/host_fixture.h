#pragma once

// The host state most service tests start from: a manual clock, a fresh task manager and fresh
// policies, and an app-data file in a folder of the test's own.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "Hmx/HmxAppPropData.h"
#include "Hmx/HmxTime.h"
#include "QoroTask/QoroTask.h"
#include "temp_dir.h"
#include "zpref/zpref.h"

namespace test_support {

class HostFixture : public ::testing::Test {
 protected:
  static constexpr int64_t kStartMs = 1700000000000;

  // The test's folder is /tmp/<dirPrefix>_XXXXXX.
  explicit HostFixture(const std::string& dirPrefix) : dir_(dirPrefix) {}

  void SetUp() override {
    Hmx::Clock::SetManual(kStartMs);
    QoroTask::ResetQMTManagerForTesting();
    manager_ = QoroTask::GetQMTManager();
    zpref::ResetPoliciesForTesting();
    ASSERT_FALSE(dir_.path().empty());
    Hmx::SetAppPropDataPath(dir_.File("appdata.db"));
  }
  // Runs what is still queued on the main runner, then closes and forgets the app-data file and
  // puts the policies and the clock back.
  void TearDown() override {
    if (manager_) manager_->RunUntilIdle();
    Hmx::CloseAppPropData();
    Hmx::SetAppPropDataPath("");
    zpref::ResetPoliciesForTesting();
    Hmx::Clock::UseRealTime();
  }

  QoroTask::IQMTManager* manager_ = nullptr;
  TempDir dir_;
};

}  // namespace test_support
