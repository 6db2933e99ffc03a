#include "Hmx/HmxGUID.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace Hmx {
namespace {

void FillRandom(uint8_t* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::getrandom(p + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<size_t>(r);
  }
  if (got < n) {
    // getrandom unavailable: fall back to the library's nondeterministic source.
    std::random_device rd;
    for (size_t i = got; i < n; ++i) p[i] = static_cast<uint8_t>(rd());
  }
}

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

HmxGUID::HmxGUID() {
  FillRandom(bytes_.data(), bytes_.size());
  bytes_[6] = static_cast<uint8_t>((bytes_[6] & 0x0f) | 0x40);  // version 4
  bytes_[8] = static_cast<uint8_t>((bytes_[8] & 0x3f) | 0x80);  // RFC 4122 variant
}

HmxGUID HmxGUID::Null() { return HmxGUID(NullTag{}); }

bool HmxGUID::IsNull() const {
  for (uint8_t b : bytes_)
    if (b) return false;
  return true;
}

CStringT<char> HmxGUID::GetStr(int format) const {
  char buf[40];
  const uint8_t* b = bytes_.data();
  std::snprintf(buf, sizeof(buf), "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  if (format == kPlain) return CStringT<char>(buf);
  return CStringT<char>(std::string("{") + buf + "}");
}

bool HmxGUID::FromString(const CStringT<char>& text, HmxGUID& out) {
  std::string s = text.str();
  if (s.size() == 38) {
    if (s.front() != '{' || s.back() != '}') return false;
    s = s.substr(1, 36);
  }
  if (s.size() != 36) return false;
  HmxGUID g = Null();
  size_t bi = 0;
  for (size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != '-') return false;
      ++i;
      continue;
    }
    int hi = HexVal(s[i]), lo = HexVal(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    g.bytes_[bi++] = static_cast<uint8_t>(hi * 16 + lo);
    i += 2;
  }
  out = g;
  return true;
}

}  // namespace Hmx
