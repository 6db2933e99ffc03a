#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "Hmx/HmxSysInfo.h"
#include "Hmx/HmxTime.h"

namespace {

class SysInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hmx_sys_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    SaveEnv("TZ");
    SaveEnv("LC_ALL");
    SaveEnv("LC_MESSAGES");
    SaveEnv("LANG");
  }
  void TearDown() override {
    Hmx::SetSysInfoRootForTesting("");
    Hmx::ClearSysInfoOverrides();
    for (auto& kv : saved_) {
      if (kv.second.first)
        setenv(kv.first.c_str(), kv.second.second.c_str(), 1);
      else
        unsetenv(kv.first.c_str());
    }
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  void SaveEnv(const char* name) {
    const char* v = getenv(name);
    saved_[name] = {v != nullptr, v ? v : ""};
  }
  void Write(const std::string& rel, const std::string& content) {
    std::string path = root_ + rel;
    std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
    std::ofstream(path) << content;
  }

  std::string root_;
  std::map<std::string, std::pair<bool, std::string>> saved_;
};

TEST_F(SysInfoTest, ReadsLinuxSources) {
  Write("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  Write("/proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n");
  Write("/proc/meminfo", "MemTotal:       24522788 kB\nMemFree:        1000 kB\n");
  Write("/sys/class/drm/card0/device/vendor", "0x8086\n");
  Write("/sys/class/drm/card0/device/device", "0x3e92\n");
  Write("/sys/class/drm/card0-HDMI-A-1/status", "disconnected\n");
  Write("/sys/class/drm/card0-eDP-1/status", "connected\n");
  Write("/sys/class/drm/card0-eDP-1/modes", "2560x1600\n1920x1080\n");
  Write("/sys/class/net/lo/operstate", "unknown\n");
  Write("/sys/class/net/wlan0/operstate", "up\n");
  Write("/sys/class/net/wlan0/wireless/.keep", "");
  Write("/sys/class/net/eth0/operstate", "down\n");
  Write("/sys/class/net/eth0/type", "1\n");
  Write("/sys/class/dmi/id/sys_vendor", "LENOVO\n");
  Write("/sys/class/dmi/id/product_name", "ThinkPad X1\n");
  Write("/etc/timezone", "Europe/Berlin\n");
  Hmx::SetSysInfoRootForTesting(root_);
  unsetenv("TZ");

  EXPECT_EQ(Hmx::GetOSVersion(), "12");
  EXPECT_EQ(Hmx::GetCPUType(), "Intel(R) Xeon(R) CPU @ 2.20GHz");
  EXPECT_EQ(Hmx::GetTotalRAMGB(), 23u);  // 23.4 GiB rounds to 23
  EXPECT_EQ(Hmx::GetGPUModel(), "Intel 0x3e92");
  EXPECT_EQ(Hmx::GetResolution(), "2560x1600");
  EXPECT_EQ(Hmx::GetNetworkType(), "wifi");
  EXPECT_EQ(Hmx::GetManufacturer(), "LENOVO");
  EXPECT_EQ(Hmx::GetSystemProductName(), "ThinkPad X1");
  EXPECT_EQ(Hmx::GetCurrentTimeZone_DisplayName(), "Europe/Berlin");

  // A wired link that is up wins over wifi; nothing up is "unknown".
  Write("/sys/class/net/eth0/operstate", "up\n");
  EXPECT_EQ(Hmx::GetNetworkType(), "ethernet");
  Write("/sys/class/net/eth0/operstate", "down\n");
  Write("/sys/class/net/wlan0/operstate", "down\n");
  EXPECT_EQ(Hmx::GetNetworkType(), "unknown");
}

TEST_F(SysInfoTest, MissingSourcesGiveEmptyValues) {
  Hmx::SetSysInfoRootForTesting(root_);  // an empty tree
  EXPECT_EQ(Hmx::GetOSVersion(), "");
  EXPECT_EQ(Hmx::GetCPUType(), "");
  EXPECT_EQ(Hmx::GetTotalRAMGB(), 0u);
  EXPECT_EQ(Hmx::GetGPUModel(), "");
  EXPECT_EQ(Hmx::GetResolution(), "");
  EXPECT_EQ(Hmx::GetSystemProductName(), "");
  EXPECT_EQ(Hmx::GetNetworkType(), "unknown");
  // Defaults the host provides itself.
  EXPECT_EQ(Hmx::GetProcessType(), 1);
  EXPECT_EQ(Hmx::GetCurrentVersion(), "1.0.0");
  EXPECT_EQ(Hmx::GetOSName(), "linux");
}

TEST_F(SysInfoTest, LocaleGivesRegionAndLanguage) {
  struct Case {
    const char* lang;
    const char* region;
    const char* language;
  } cases[] = {
      {"en_US.UTF-8", "US", "en-US"},
      {"de_DE@euro", "DE", "de-DE"},
      {"fr", "", "fr"},
      {"C", "", "en"},
      {"POSIX", "", "en"},
  };
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  for (const auto& c : cases) {
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(Hmx::GetRegionName(), c.region) << c.lang;
    EXPECT_EQ(Hmx::GetLanguageSetting(), c.language) << c.lang;
  }
  setenv("LC_ALL", "ja_JP.UTF-8", 1);  // LC_ALL wins over LANG
  EXPECT_EQ(Hmx::GetLanguageSetting(), "ja-JP");
}

TEST_F(SysInfoTest, TimeZoneNameAndOffsetFollowTzAndTheClock) {
  setenv("TZ", "UTC", 1);
  EXPECT_EQ(Hmx::GetCurrentTimeZone_DisplayName(), "UTC");
  EXPECT_EQ(Hmx::GetTimeZoneOffsetMinutes(), 0);
  struct stat st;
  if (stat("/usr/share/zoneinfo/Europe/Berlin", &st) != 0) GTEST_SKIP() << "no tzdata";
  setenv("TZ", ":Europe/Berlin", 1);
  EXPECT_EQ(Hmx::GetCurrentTimeZone_DisplayName(), "Europe/Berlin");
  Hmx::ScopedManualClock clock(1'704'067'200'000);  // 2024-01-01, winter
  EXPECT_EQ(Hmx::GetTimeZoneOffsetMinutes(), 60);
  clock.Set(1'719'792'000'000);  // 2024-07-01, summer
  EXPECT_EQ(Hmx::GetTimeZoneOffsetMinutes(), 120);
  setenv("TZ", "Asia/Kolkata", 1);
  EXPECT_EQ(Hmx::GetTimeZoneOffsetMinutes(), 330);
}

TEST_F(SysInfoTest, OverridesWinOverTheSystem) {
  using F = Hmx::SysInfoField;
  Hmx::SetProcessType(2);
  Hmx::SetCurrentVersion("6.1.0.1234");
  Hmx::SetSysInfoOverride(F::kGPUModel, "");
  Hmx::SetSysInfoOverride(F::kTotalRAMGB, "0");
  Hmx::SetSysInfoOverride(F::kResolution, "1440x900");
  Hmx::SetSysInfoOverride(F::kTimeZoneName, "Pacific Standard Time");
  Hmx::SetSysInfoOverride(F::kTimeZoneOffsetMinutes, "-480");
  Hmx::SetSysInfoOverride(F::kRegionName, "CA");
  EXPECT_EQ(Hmx::GetProcessType(), 2);
  EXPECT_EQ(Hmx::GetCurrentVersion(), "6.1.0.1234");
  EXPECT_EQ(Hmx::GetGPUModel(), "");
  EXPECT_EQ(Hmx::GetTotalRAMGB(), 0u);
  EXPECT_EQ(Hmx::GetResolution(), "1440x900");
  EXPECT_EQ(Hmx::GetCurrentTimeZone_DisplayName(), "Pacific Standard Time");
  EXPECT_EQ(Hmx::GetTimeZoneOffsetMinutes(), -480);
  EXPECT_EQ(Hmx::GetRegionName(), "CA");
  Hmx::ClearSysInfoOverride(F::kProcessType);
  EXPECT_EQ(Hmx::GetProcessType(), 1);
}

}  // namespace
