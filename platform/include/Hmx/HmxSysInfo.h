// Host system information, read from Linux (/etc/os-release, /proc/cpuinfo,
// /proc/meminfo, /sys, uname, the locale and the time zone). Every value can
// be overridden (host configuration, tests); an override wins over what the
// system says. Values are read afresh on each call; nothing throws.
#pragma once

#include <cstdint>
#include <string>

#include "Hmx/CStringT.h"

namespace Hmx {

// Host process kinds. 1 is the main client process.
enum HmxProcessType : int {
  kProcessTypeUnknown = 0,
  kProcessTypeMain = 1,
};

int GetProcessType();                        // default 1 (the reference host is the main process)
CStringT<char> GetCurrentVersion();          // client version, default "1.0.0"
CStringT<char> GetOSName();                  // "linux"
CStringT<char> GetOSVersion();               // os-release VERSION_ID, else PRETTY_NAME, else kernel release
CStringT<char> GetCPUType();                 // cpuinfo "model name" (or "Hardware"), else the machine name
CStringT<char> GetGPUModel();                // first DRM card: vendor name and device id, "" when none
uint32_t GetTotalRAMGB();                    // MemTotal rounded to whole GiB, 0 when unknown
CStringT<char> GetResolution();              // first connected display mode, e.g. "1920x1080"; "" when none
CStringT<char> GetRegionName();              // territory of the locale, e.g. "US"; "" when none
CStringT<char> GetLanguageSetting();         // e.g. "en-US" (from LC_ALL / LC_MESSAGES / LANG)
CStringT<char> GetNetworkType();             // "ethernet", "wifi" or "unknown"
CStringT<char> GetManufacturer();            // DMI sys_vendor, "" when unknown
CStringT<char> GetSystemProductName();       // DMI product_name, "" when unknown
CStringT<char> GetCurrentTimeZone_DisplayName();  // IANA name (TZ, /etc/timezone, /etc/localtime), else abbreviation
int GetTimeZoneOffsetMinutes();              // offset from UTC now (per Hmx::Time::Now), east positive

enum class SysInfoField : int {
  kProcessType,
  kClientVersion,
  kOSName,
  kOSVersion,
  kCPUType,
  kGPUModel,
  kTotalRAMGB,
  kResolution,
  kRegionName,
  kLanguage,
  kNetworkType,
  kManufacturer,
  kProductName,
  kTimeZoneName,
  kTimeZoneOffsetMinutes,
};

// Numeric fields take decimal text. An override may be the empty string.
void SetSysInfoOverride(SysInfoField field, const std::string& value);
void ClearSysInfoOverride(SysInfoField field);
void ClearSysInfoOverrides();
// Convenience for the host.
inline void SetProcessType(int type) { SetSysInfoOverride(SysInfoField::kProcessType, std::to_string(type)); }
inline void SetCurrentVersion(const std::string& v) { SetSysInfoOverride(SysInfoField::kClientVersion, v); }

// Tests: read /etc, /proc and /sys below this directory instead of "/" ("" = "/").
void SetSysInfoRootForTesting(const std::string& root);

}  // namespace Hmx
