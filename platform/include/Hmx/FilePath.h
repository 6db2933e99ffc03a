// File paths, the host's special directories and the safe-path check.
#pragma once

#include <string>

#include "Hmx/CStringT.h"

namespace Hmx {

// A file system path (UTF-8 bytes, '/' separated).
class FilePath {
 public:
  FilePath() = default;
  explicit FilePath(const std::string& path) : path_(path) {}
  explicit FilePath(const char* path) : path_(path ? path : "") {}
  explicit FilePath(const CStringT<char>& path) : path_(path.str()) {}

  const std::string& value() const { return path_; }
  const char* c_str() const { return path_.c_str(); }
  bool empty() const { return path_.empty(); }
  bool IsAbsolute() const { return !path_.empty() && path_[0] == '/'; }

  // This path + "/" + component (no doubled separator).
  FilePath Append(const std::string& component) const;
  FilePath Append(const FilePath& component) const { return Append(component.value()); }
  // Everything before the last separator ("." when there is none, "/" for a root child).
  FilePath DirName() const;
  // The last component.
  FilePath BaseName() const;
  // Extension of the base name including the dot ("" when none).
  std::string Extension() const;
  // This path with `ext` appended (a leading dot is added when missing).
  FilePath AddExtension(const std::string& ext) const;
  FilePath StripTrailingSeparators() const;

  bool operator==(const FilePath& o) const { return path_ == o.path_; }
  bool operator!=(const FilePath& o) const { return path_ != o.path_; }
  bool operator<(const FilePath& o) const { return path_ < o.path_; }

 private:
  std::string path_;
};

// Special directories (XDG base directories, each with a "qoro" folder):
enum SpecialDirectory : int {
  kSpecialDirHome = 0,     // $HOME
  kSpecialDirTemp = 1,     // $TMPDIR or /tmp
  kSpecialDirConfig = 2,   // $XDG_CONFIG_HOME/qoro  (default ~/.config/qoro)
  kSpecialDirCache = 3,    // $XDG_CACHE_HOME/qoro   (default ~/.cache/qoro)
  kSpecialDirState = 4,    // $XDG_STATE_HOME/qoro   (default ~/.local/state/qoro)
  kSpecialDirAppData = 5,  // $XDG_DATA_HOME/qoro    (default ~/.local/share/qoro): the host's data directory
  kSpecialDirLogs = 6,     // <state>/logs
};

class CFileName {
 public:
  // The directory as an absolute path without trailing separator, "" when it
  // cannot be determined. create != 0: the directory (and missing parents) is
  // created with mode 0700; "" when that fails.
  static CStringT<char> GetSpecialDirectory(int id, int create);
  // Host/test override of one directory (an empty path removes the override).
  static void SetSpecialDirectory(int id, const std::string& path);
};

// Creates the directory and its missing parents with mode 0700.
bool CreateDirectoryPrivate(const std::string& path);

// True when `path` is safe to hand to unlink/rename/open as given: non-empty,
// shorter than PATH_MAX, no NUL or control characters, and no "." or ".."
// component (so it cannot climb out of the directory it names).
bool IsSafePath(const CStringT<char>& path);
inline bool IsSafePath(const std::string& path) { return IsSafePath(CStringT<char>(path)); }
inline bool IsSafePath(const FilePath& path) { return IsSafePath(CStringT<char>(path.value())); }

}  // namespace Hmx
