// String conversion between the host's code pages. On this host the local code
// page (0) and UTF-8 (65001) are both UTF-8, so conversions keep the bytes.
#pragma once

#include <cstddef>

#include "Hmx/CStringT.h"

namespace Hmx {

constexpr int kCodePageLocal = 0;
constexpr int kCodePageUtf8 = 65001;

// Converts text from code page From to code page To. Only 0 and 65001 exist
// here, and both are UTF-8: the bytes are kept as they are.
template <int From, int To>
CStringT<char> A2Hmx(const CStringT<char>& text) {
  static_assert((From == kCodePageLocal || From == kCodePageUtf8) && (To == kCodePageLocal || To == kCodePageUtf8),
                "only the local code page (0) and UTF-8 (65001) exist on this host");
  return text;
}
template <int From, int To>
CStringT<char> A2Hmx(const char* text) {
  return A2Hmx<From, To>(CStringT<char>(text));
}

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(const char* data, size_t len);
inline bool IsValidUtf8(const CStringT<char>& s) { return IsValidUtf8(s.data(), s.size()); }

}  // namespace Hmx
