#pragma once

// A folder of its own for a test, under /tmp.

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace test_support {

// A fresh folder /tmp/<prefix>_XXXXXX, removed with everything in it when this goes away. The
// path is empty when the folder could not be made.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "qoro_test") {
    std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
    const char* made = mkdtemp(&tmpl[0]);
    path_ = made ? made : "";
  }
  ~TempDir() {
    if (!path_.empty()) Remove(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  static void Remove(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string child = path + "/" + name;
        struct stat st {};
        if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
          Remove(child);
        else
          unlink(child.c_str());
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  }

  std::string path_;
};

}  // namespace test_support
