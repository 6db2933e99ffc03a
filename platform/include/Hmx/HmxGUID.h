// GUIDs (random, version 4).
#pragma once

#include <array>
#include <cstdint>

#include "Hmx/CStringT.h"

namespace Hmx {

class HmxGUID {
 public:
  enum StrFormat : int {
    kBraced = 0,   // "{8-4-4-4-12 upper-case hex}", 38 characters
    kPlain = 1,    // the same without the braces, 36 characters
  };

  // A fresh random GUID.
  HmxGUID();
  static HmxGUID Null();
  // Parses either string form (case-insensitive); false on malformed text.
  static bool FromString(const CStringT<char>& text, HmxGUID& out);

  CStringT<char> GetStr(int format = kBraced) const;
  bool IsNull() const;
  const std::array<uint8_t, 16>& bytes() const { return bytes_; }

  bool operator==(const HmxGUID& o) const { return bytes_ == o.bytes_; }
  bool operator!=(const HmxGUID& o) const { return bytes_ != o.bytes_; }

 private:
  struct NullTag {};
  explicit HmxGUID(NullTag) : bytes_{} {}
  std::array<uint8_t, 16> bytes_;
};

}  // namespace Hmx
