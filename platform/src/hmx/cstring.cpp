#include "Hmx/CStringT.h"

#include <cstdio>
#include <vector>

namespace Hmx {
namespace detail {

void VAppendFormat(std::string& out, const char* fmt, va_list ap) {
  if (!fmt) return;
  char buf[512];
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(buf, sizeof(buf), fmt, ap);
  if (n >= 0) {
    if (static_cast<size_t>(n) < sizeof(buf)) {
      out.append(buf, static_cast<size_t>(n));
    } else {
      std::vector<char> big(static_cast<size_t>(n) + 1);
      std::vsnprintf(big.data(), big.size(), fmt, ap2);
      out.append(big.data(), static_cast<size_t>(n));
    }
  }
  va_end(ap2);
}

}  // namespace detail
}  // namespace Hmx
