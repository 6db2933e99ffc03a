/*
 * Reports facts about the machine, such as system, processor, graphics, network, locale and time
 * zone, for callers that want short strings or numbers. A getter first looks for an override set
 * by the program and otherwise reads the value afresh from system files, the environment or system
 * calls, or uses a fixed default. File paths pass through a configurable root, so a prepared
 * directory tree can take the place of the real one. Overrides and root share one mutex, which is
 * released before any reader runs.
 */
#include "Hmx/HmxSysInfo.h"

#include <dirent.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "Hmx/HmxTime.h"

namespace Hmx {
namespace {

std::mutex g_mu;
// This map and the root string below must be used with g_mu held. Both are allocated once and not
// deleted, so they outlive other static objects.
std::map<SysInfoField, std::string>& Overrides() {
  static auto* m = new std::map<SysInfoField, std::string>();
  return *m;
}
std::string& Root() {
  static auto* r = new std::string();
  return *r;
}

bool GetOverride(SysInfoField f, std::string& out) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = Overrides().find(f);
  if (it == Overrides().end()) return false;
  out = it->second;
  return true;
}

std::string SysPath(const std::string& abs) {
  std::lock_guard<std::mutex> lock(g_mu);
  return Root().empty() ? abs : Root() + abs;
}

// Lets callers skip uname under a substitute root, since it would describe the real machine and
// not the prepared tree.
bool UsingRealRoot() {
  std::lock_guard<std::mutex> lock(g_mu);
  return Root().empty();
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// First line of a small file, trimmed; "" when unreadable.
std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::string();
  return Trim(line);
}

std::vector<std::string> ReadLines(const std::string& path, size_t maxLines = 20000) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (in && out.size() < maxLines && std::getline(in, line)) out.push_back(line);
  return out;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> out;
  DIR* d = ::opendir(path.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  ::closedir(d);
  // readdir gives no fixed order, and several readers take the first match, so sorting keeps their
  // answers stable. The order is by text: "card10" comes before "card2".
  std::sort(out.begin(), out.end());
  return out;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string Unquote(std::string v) {
  v = Trim(v);
  // The length check keeps a lone quote from being treated as both opening and closing mark.
  // "\"22.04\"" becomes 22.04.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return v;
}

std::string OsReleaseValue(const std::string& key) {
  for (const char* f : {"/etc/os-release", "/usr/lib/os-release"}) {
    auto lines = ReadLines(SysPath(f));
    // The first file with any lines decides. If it lacks the key the result is empty, and the
    // second file is not consulted.
    if (lines.empty()) continue;
    for (const auto& l : lines) {
      // Comparing with the '=' included keeps "VERSION" from matching a "VERSION_ID=" line.
      if (l.compare(0, key.size() + 1, key + "=") == 0) return Unquote(l.substr(key.size() + 1));
    }
    return std::string();
  }
  return std::string();
}

std::string Uname(int which) {
  struct utsname u;
  if (::uname(&u) != 0) return std::string();
  return which == 0 ? u.release : u.machine;
}

// The locale name in force for messages, e.g. "en_US.UTF-8".
std::string LocaleName() {
  // This is the order in which POSIX ranks the variables for messages. An empty variable counts as
  // unset.
  for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* s = std::getenv(v);
    if (s && *s) return s;
  }
  return "C";
}

// "en_US.UTF-8@euro" -> language "en", territory "US".
void SplitLocale(const std::string& name, std::string& lang, std::string& territory) {
  std::string n = name;
  auto cut = n.find_first_of(".@");
  // Encoding and modifier go first, so "C.UTF-8" shrinks to "C" and is then treated as having
  // neither language nor territory.
  if (cut != std::string::npos) n.resize(cut);
  lang.clear();
  territory.clear();
  if (n.empty() || n == "C" || n == "POSIX") return;
  auto us = n.find('_');
  // Without an underscore, substr takes the whole name as the language and the territory stays
  // empty.
  lang = n.substr(0, us);
  if (us != std::string::npos) territory = n.substr(us + 1);
  for (auto& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : territory) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

std::string GpuVendorName(const std::string& hex) {
  static const std::map<std::string, std::string> names = {
      {"0x10de", "NVIDIA"}, {"0x8086", "Intel"},  {"0x1002", "AMD"},    {"0x1af4", "Virtio"},
      {"0x15ad", "VMware"}, {"0x1234", "QEMU"},   {"0x1414", "Microsoft"}, {"0x5143", "Qualcomm"},
  };
  auto it = names.find(hex);
  // An unlisted vendor keeps its hex id, so the caller still gets something to tell cards apart.
  return it == names.end() ? hex : it->second;
}

std::string ReadGpu() {
  // The proprietary NVIDIA driver names the model itself.
  std::string nv = SysPath("/proc/driver/nvidia/gpus");
  for (const auto& g : ListDir(nv)) {
    for (const auto& l : ReadLines(nv + "/" + g + "/information")) {
      if (l.compare(0, 6, "Model:") == 0) return Trim(l.substr(6));
    }
  }
  std::string drm = SysPath("/sys/class/drm");
  for (const auto& c : ListDir(drm)) {
    // Entries with a dash are connectors of a card, not cards. The first card that gives a vendor
    // wins.
    if (c.compare(0, 4, "card") != 0 || c.find('-') != std::string::npos) continue;
    std::string vendor = ReadFirstLine(drm + "/" + c + "/device/vendor");
    std::string device = ReadFirstLine(drm + "/" + c + "/device/device");
    if (vendor.empty()) continue;
    std::string name = GpuVendorName(vendor);
    // The device stays a hex id: vendor 0x8086 with device 0x3e92 gives "Intel 0x3e92".
    return device.empty() ? name : name + " " + device;
  }
  return std::string();
}

std::string ReadResolution() {
  std::string drm = SysPath("/sys/class/drm");
  for (const auto& c : ListDir(drm)) {
    if (c.find('-') == std::string::npos) continue;  // connectors are cardN-NAME
    if (ReadFirstLine(drm + "/" + c + "/status") != "connected") continue;
    // Takes the first line of the mode list, from the first connected connector that has one.
    std::string mode = ReadFirstLine(drm + "/" + c + "/modes");
    if (!mode.empty()) return mode;
  }
  return std::string();
}

std::string ReadNetworkType() {
  std::string net = SysPath("/sys/class/net");
  bool wifi = false, ether = false;
  for (const auto& i : ListDir(net)) {
    if (i == "lo") continue;
    std::string base = net + "/" + i;
    std::string state = ReadFirstLine(base + "/operstate");
    if (state != "up") continue;
    // Wireless has to be tested first, because such interfaces usually report type 1 as well and
    // would pass for ethernet.
    if (Exists(base + "/wireless") || Exists(base + "/phy80211"))
      wifi = true;
    else if (ReadFirstLine(base + "/type") == "1")
      ether = true;
  }
  // A wired link wins when both kinds are up.
  if (ether) return "ethernet";
  if (wifi) return "wifi";
  return "unknown";
}

std::string ReadCpu() {
  std::string hardware;
  for (const auto& l : ReadLines(SysPath("/proc/cpuinfo"))) {
    auto colon = l.find(':');
    if (colon == std::string::npos) continue;
    std::string k = Trim(l.substr(0, colon));
    if (k == "model name") return Trim(l.substr(colon + 1));
    // Remembered as a second choice, because a "model name" line may still follow.
    if (k == "Hardware" && hardware.empty()) hardware = Trim(l.substr(colon + 1));
  }
  if (!hardware.empty()) return hardware;
  return UsingRealRoot() ? Uname(1) : std::string();
}

uint32_t ReadRamGB() {
  for (const auto& l : ReadLines(SysPath("/proc/meminfo"), 64)) {
    if (l.compare(0, 9, "MemTotal:") != 0) continue;
    std::istringstream is(l.substr(9));
    unsigned long long kb = 0;
    is >> kb;
    // The file gives kilobytes, and the result is rounded to the nearest whole number: 7864320 kB
    // is 7.5 and becomes 8. Less than half a gigabyte gives 0, the same as an unreadable file.
    return static_cast<uint32_t>(std::llround(static_cast<double>(kb) / (1024.0 * 1024.0)));
  }
  return 0;
}

std::string ReadTimeZoneName() {
  const char* tz = std::getenv("TZ");
  if (tz && *tz) {
    std::string t = tz;
    // TZ may start with a colon and may hold a path. ":/usr/share/zoneinfo/Europe/Paris" loses the
    // colon, then everything through "zoneinfo/", which is 9 characters, leaving "Europe/Paris".
    if (t[0] == ':') t = t.substr(1);
    auto pos = t.find("zoneinfo/");
    if (pos != std::string::npos) t = t.substr(pos + 9);
    if (!t.empty()) return t;
  }
  std::string f = ReadFirstLine(SysPath("/etc/timezone"));
  if (!f.empty()) return f;
  char buf[512];
  std::string lt = SysPath("/etc/localtime");
  // readlink adds no terminating zero, so the string is built from the returned length. If the
  // path is not a symbolic link the call fails and the next source is tried.
  ssize_t n = ::readlink(lt.c_str(), buf, sizeof(buf) - 1);
  if (n > 0) {
    std::string link(buf, static_cast<size_t>(n));
    auto pos = link.find("zoneinfo/");
    if (pos != std::string::npos) return link.substr(pos + 9);
  }
  std::time_t now = static_cast<std::time_t>(Time::Now().ToTimeT());
  std::tm tmv{};
  // The last resort is the zone's abbreviation, such as "CET", which comes from the running system
  // and not from the configured root.
  if (::localtime_r(&now, &tmv) && tmv.tm_zone && *tmv.tm_zone) return tmv.tm_zone;
  return "UTC";
}

int ReadTimeZoneOffsetMinutes() {
  ::tzset();  // pick up a changed TZ
  std::time_t now = static_cast<std::time_t>(Time::Now().ToTimeT());
  std::tm tmv{};
  if (!::localtime_r(&now, &tmv)) return 0;
  // tm_gmtoff is in seconds east of UTC and includes daylight saving time in force now: 19800
  // gives 330.
  return static_cast<int>(tmv.tm_gmtoff / 60);
}

CStringT<char> Str(SysInfoField f, std::string (*reader)()) {
  std::string v;
  // GetOverride has released g_mu by the time the reader runs. Readers lock it again in SysPath,
  // so calling one with the mutex held would deadlock.
  if (GetOverride(f, v)) return CStringT<char>(v);
  return CStringT<char>(reader());
}

// The number text starts with; fallback when it does not start with one.
long long ParseNumber(const std::string& text, long long fallback) {
  char* end = nullptr;
  long long n = std::strtoll(text.c_str(), &end, 10);
  // Text after the digits is ignored: "12abc" gives 12, while "abc" gives the fallback.
  return (end && end != text.c_str()) ? n : fallback;
}

long long Num(SysInfoField f, long long fallback) {
  std::string v;
  return GetOverride(f, v) ? ParseNumber(v, fallback) : fallback;
}

}  // namespace

int GetProcessType() { return static_cast<int>(Num(SysInfoField::kProcessType, kProcessTypeMain)); }
CStringT<char> GetCurrentVersion() { return Str(SysInfoField::kClientVersion, [] { return std::string("1.0.0"); }); }
CStringT<char> GetOSName() { return Str(SysInfoField::kOSName, [] { return std::string("linux"); }); }
CStringT<char> GetOSVersion() {
  return Str(SysInfoField::kOSVersion, [] {
    // Tries the short version number, then the full name, then the kernel release, the last just
    // for the real root.
    std::string v = OsReleaseValue("VERSION_ID");
    if (v.empty()) v = OsReleaseValue("PRETTY_NAME");
    if (v.empty() && UsingRealRoot()) v = Uname(0);
    return v;
  });
}
CStringT<char> GetCPUType() { return Str(SysInfoField::kCPUType, ReadCpu); }
CStringT<char> GetGPUModel() { return Str(SysInfoField::kGPUModel, ReadGpu); }
uint32_t GetTotalRAMGB() {
  std::string v;
  // An override that does not start with a number yields 0 and does not fall back to the measured
  // size.
  if (GetOverride(SysInfoField::kTotalRAMGB, v)) return static_cast<uint32_t>(ParseNumber(v, 0));
  return ReadRamGB();
}
CStringT<char> GetResolution() { return Str(SysInfoField::kResolution, ReadResolution); }
CStringT<char> GetRegionName() {
  return Str(SysInfoField::kRegionName, [] {
    std::string l, t;
    SplitLocale(LocaleName(), l, t);
    return t;
  });
}
CStringT<char> GetLanguageSetting() {
  return Str(SysInfoField::kLanguage, [] {
    std::string l, t;
    SplitLocale(LocaleName(), l, t);
    // A locale such as "C" names no language, so English is assumed. "en_US.UTF-8" gives "en-US",
    // and "de" stays "de".
    if (l.empty()) return std::string("en");
    return t.empty() ? l : l + "-" + t;
  });
}
CStringT<char> GetNetworkType() { return Str(SysInfoField::kNetworkType, ReadNetworkType); }
CStringT<char> GetManufacturer() {
  return Str(SysInfoField::kManufacturer, [] { return ReadFirstLine(SysPath("/sys/class/dmi/id/sys_vendor")); });
}
CStringT<char> GetSystemProductName() {
  return Str(SysInfoField::kProductName, [] { return ReadFirstLine(SysPath("/sys/class/dmi/id/product_name")); });
}
CStringT<char> GetCurrentTimeZone_DisplayName() { return Str(SysInfoField::kTimeZoneName, ReadTimeZoneName); }
int GetTimeZoneOffsetMinutes() {
  std::string v;
  if (GetOverride(SysInfoField::kTimeZoneOffsetMinutes, v))
    return static_cast<int>(ParseNumber(v, 0));
  return ReadTimeZoneOffsetMinutes();
}

void SetSysInfoOverride(SysInfoField field, const std::string& value) {
  std::lock_guard<std::mutex> lock(g_mu);
  // An empty value is still an override, and the getter then returns it instead of reading the
  // system. Clearing the field brings the real value back.
  Overrides()[field] = value;
}
void ClearSysInfoOverride(SysInfoField field) {
  std::lock_guard<std::mutex> lock(g_mu);
  Overrides().erase(field);
}
void ClearSysInfoOverrides() {
  std::lock_guard<std::mutex> lock(g_mu);
  Overrides().clear();
}
void SetSysInfoRootForTesting(const std::string& root) {
  std::lock_guard<std::mutex> lock(g_mu);
  // Paths appended to the root begin with a slash, so trailing ones are removed: "/tmp/r//"
  // becomes "/tmp/r". A lone "/" turns into the empty string, which stands for the real root.
  Root() = root;
  while (Root().size() > 1 && Root().back() == '/') Root().pop_back();
  if (Root() == "/") Root().clear();
}

}  // namespace Hmx
