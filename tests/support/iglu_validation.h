#pragma once

// Runs one of the tests' Python validators (tests/<area>/<script>.py IGLU_DIR FILE) on a document,
// which checks it against the public Snowplow schemas.

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace test_support {

enum class IgluResult { kValid, kInvalid, kSkipped };

// Writes `document` to a temporary file and runs QORO_TEST_SOURCE_DIR/`script` on it with
// QORO_IGLU_DIR. `report` receives what the validator printed. The validator exits 77 when the
// schema folder is absent (kSkipped).
inline IgluResult RunIgluValidator(const std::string& script, const std::string& document, std::string* report) {
  char path[] = "/tmp/qoro_iglu_doc_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    *report = "cannot create a temporary file";
    return IgluResult::kInvalid;
  }
  ::close(fd);
  { std::ofstream(path, std::ios::binary) << document; }
  const std::string out_path = std::string(path) + ".out";
  const std::string cmd = std::string(QORO_TEST_PYTHON) + " " + QORO_TEST_SOURCE_DIR + "/" + script + " " +
                          QORO_IGLU_DIR + " " + path + " > " + out_path + " 2>&1";
  const int status = std::system(cmd.c_str());
  std::ifstream in(out_path);
  report->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::remove(path);
  std::remove(out_path.c_str());
  if (!WIFEXITED(status)) return IgluResult::kInvalid;
  if (WEXITSTATUS(status) == 77) return IgluResult::kSkipped;
  return WEXITSTATUS(status) == 0 ? IgluResult::kValid : IgluResult::kInvalid;
}

}  // namespace test_support
