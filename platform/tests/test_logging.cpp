#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "Hmx/HmxTime.h"
#include "logging/logging.h"
#include "logging/memory_log.h"

namespace {

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logging::SetMinLogLevel(logging::LOG_PROGRESS);
    logging::ClearRecentLogLines();
    obk::ClearMemoryLog();
  }
  void TearDown() override {
    logging::SetMinLogLevel(logging::LOG_PROGRESS);
    logging::SetRecentLogCapacity(4096);
    obk::SetMemoryLogCapacity(2048);
  }
};

int g_evaluations = 0;
int Expensive() {
  ++g_evaluations;
  return 5;
}

TEST_F(LoggingTest, LinesCarryFileLineSeverityAndRespectTheMinimumLevel) {
  Hmx::ScopedManualClock clock(123456);
  logging::SetMinLogLevel(logging::LOG_WARNING);
  HMX_LOG(2) << "InitPolicy" << " progress " << Expensive();
  EXPECT_EQ(g_evaluations, 0);  // the stream is not even built
  HMX_LOG(3) << "MakeMonitorlogService" << " Telemetry not init!!!";
  const int line = __LINE__ + 1;
  { logging::LogMessage("src/x/file.cpp", line, 4).stream() << "AddLogItem" << " log service is NULL"; }
  auto lines = logging::RecentLogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].severity, 3);
  EXPECT_EQ(lines[0].text, "MakeMonitorlogService Telemetry not init!!!");
  EXPECT_NE(lines[0].file.find("test_logging.cpp"), std::string::npos);
  EXPECT_EQ(lines[1].file, "src/x/file.cpp");
  EXPECT_EQ(lines[1].line, line);
  EXPECT_EQ(lines[1].severity, 4);
  EXPECT_EQ(lines[1].time_ms, 123456);
  EXPECT_TRUE(logging::RecentLogContains("log service is NULL", 4));
  EXPECT_FALSE(logging::RecentLogContains("log service is NULL", 2));
  logging::SetMinLogLevel(logging::LOG_PROGRESS);
  HMX_LOG(2) << "now " << Expensive();
  EXPECT_EQ(g_evaluations, 1);
  EXPECT_TRUE(logging::RecentLogContains("now 5"));
}

TEST_F(LoggingTest, RingKeepsTheNewestLines) {
  logging::SetRecentLogCapacity(3);
  for (int i = 0; i < 10; ++i) logging::WriteLog(__FILE__, __LINE__, 2, "line " + std::to_string(i));
  auto lines = logging::RecentLogLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "line 7");
  EXPECT_EQ(lines[2].text, "line 9");
}

TEST_F(LoggingTest, SinksAndFileOutput) {
  std::vector<std::string> got;
  int id = logging::AddLogSink([&](const logging::LogRecord& r) { got.push_back(r.text); });
  char path[] = "/tmp/hmx_log_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  unlink(path);
  ASSERT_TRUE(logging::SetLogFile(path));
  logging::WriteLog("a/b/source.cpp", 42, 4, "failure text");
  logging::RemoveLogSink(id);
  logging::SetLogFile("");
  logging::WriteLog(__FILE__, __LINE__, 4, "after removal");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "failure text");
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(ss.str().find("FAILURE source.cpp:42] failure text"), std::string::npos) << ss.str();
  EXPECT_EQ(ss.str().find("after removal"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(path, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  unlink(path);
}

TEST_F(LoggingTest, MemoryLogIsABoundedRingOfModuleEntries) {
  obk::SetMemoryLogCapacity(4);
  logging::SetMinLogLevel(5);  // the memory log ignores the minimum level
  obk::WriteMemoryLog(1001, 4, "LABEL_A", " has no collector endpoint.");
  obk::WriteMemoryLog(7, 2, "LABEL_B", "other module");
  for (int i = 0; i < 3; ++i) obk::WriteMemoryLog(1001, 2, "LABEL_C", "entry " + std::to_string(i));
  auto all = obk::MemoryLogSnapshot();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].module_id, 7);  // the first entry fell out of the ring
  auto mine = obk::MemoryLogSnapshot(1001);
  ASSERT_EQ(mine.size(), 3u);
  EXPECT_EQ(mine[0].label, "LABEL_C");
  EXPECT_EQ(mine[2].text, "entry 2");
  EXPECT_EQ(mine[2].level, 2);
  obk::ClearMemoryLog();
  EXPECT_TRUE(obk::MemoryLogSnapshot().empty());
}

TEST_F(LoggingTest, ConcurrentWritersLoseNothing) {
  logging::SetRecentLogCapacity(100000);
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([t] {
      for (int i = 0; i < 500; ++i) {
        HMX_LOG(2) << "t" << t << " " << i;
        obk::WriteMemoryLog(1001, 2, "L", "x");
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(logging::RecentLogLines().size(), 2000u);
}

}  // namespace
