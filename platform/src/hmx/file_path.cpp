#include "Hmx/FilePath.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

namespace Hmx {

FilePath FilePath::Append(const std::string& component) const {
  if (component.empty()) return *this;
  if (path_.empty()) return FilePath(component);
  std::string out = path_;
  size_t start = 0;
  while (start < component.size() && component[start] == '/') ++start;
  if (out.back() != '/') out += '/';
  out.append(component, start, std::string::npos);
  return FilePath(out);
}

FilePath FilePath::StripTrailingSeparators() const {
  std::string p = path_;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return FilePath(p);
}

FilePath FilePath::DirName() const {
  std::string p = StripTrailingSeparators().value();
  auto pos = p.find_last_of('/');
  if (pos == std::string::npos) return FilePath(".");
  if (pos == 0) return FilePath("/");
  p.resize(pos);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return FilePath(p);
}

FilePath FilePath::BaseName() const {
  std::string p = StripTrailingSeparators().value();
  if (p == "/") return FilePath("/");
  auto pos = p.find_last_of('/');
  return FilePath(pos == std::string::npos ? p : p.substr(pos + 1));
}

std::string FilePath::Extension() const {
  std::string b = BaseName().value();
  auto pos = b.find_last_of('.');
  if (pos == std::string::npos || pos == 0 || b == "..") return std::string();
  return b.substr(pos);
}

FilePath FilePath::AddExtension(const std::string& ext) const {
  if (ext.empty()) return *this;
  return FilePath(path_ + (ext[0] == '.' ? ext : "." + ext));
}

namespace {

std::mutex g_dir_mu;
std::map<int, std::string>& Overrides() {
  static auto* m = new std::map<int, std::string>();
  return *m;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : std::string();
}

// The client's own folder under an XDG base directory. The variable is used
// only when it is an absolute path; otherwise the base is fallbackUnderHome.
std::string QoroDirUnderXdg(const char* var, const char* fallbackUnderHome) {
  std::string base = Env(var);
  if (base.empty() || base[0] != '/') {
    const std::string home = Env("HOME");
    if (home.empty()) return std::string();
    base = FilePath(home).Append(fallbackUnderHome).value();
  }
  return FilePath(base).Append("qoro").value();
}

std::string Resolve(int id) {
  {
    std::lock_guard<std::mutex> lock(g_dir_mu);
    auto it = Overrides().find(id);
    if (it != Overrides().end()) return it->second;
  }
  switch (id) {
    case kSpecialDirHome: return Env("HOME");
    case kSpecialDirTemp: {
      std::string t = Env("TMPDIR");
      return (!t.empty() && t[0] == '/') ? t : std::string("/tmp");
    }
    case kSpecialDirConfig: return QoroDirUnderXdg("XDG_CONFIG_HOME", ".config");
    case kSpecialDirCache: return QoroDirUnderXdg("XDG_CACHE_HOME", ".cache");
    case kSpecialDirState: return QoroDirUnderXdg("XDG_STATE_HOME", ".local/state");
    case kSpecialDirAppData: return QoroDirUnderXdg("XDG_DATA_HOME", ".local/share");
    case kSpecialDirLogs: {
      std::string s = Resolve(kSpecialDirState);
      return s.empty() ? s : FilePath(s).Append("logs").value();
    }
    default: return std::string();
  }
}

}  // namespace

bool CreateDirectoryPrivate(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = FilePath(path).DirName().value();
  if (parent != path && parent != "." && parent != "/") {
    if (!CreateDirectoryPrivate(parent)) return false;
  }
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

CStringT<char> CFileName::GetSpecialDirectory(int id, int create) {
  std::string dir = FilePath(Resolve(id)).StripTrailingSeparators().value();
  if (dir.empty()) return CStringT<char>();
  if (create && !CreateDirectoryPrivate(dir)) return CStringT<char>();
  return CStringT<char>(dir);
}

void CFileName::SetSpecialDirectory(int id, const std::string& path) {
  std::lock_guard<std::mutex> lock(g_dir_mu);
  if (path.empty())
    Overrides().erase(id);
  else
    Overrides()[id] = path;
}

bool IsSafePath(const CStringT<char>& path) {
  const std::string& p = path.str();
  if (p.empty() || p.size() >= PATH_MAX) return false;
  for (unsigned char c : p)
    if (c < 0x20 || c == 0x7f) return false;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    std::string comp = p.substr(start, end - start);
    if (comp == "." || comp == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace Hmx
