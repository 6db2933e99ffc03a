#include "core/JsonText.h"

#include <json/value.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace QoroSnowplow {

namespace {

constexpr unsigned kReplacementCharacter = 0xFFFD;

// The code point of the UTF-8 sequence at `c`, read as JsonCpp reads it: the lead byte alone
// decides the length, continuation bytes are taken without a check, a sequence cut short by the
// end, an overlong form or a surrogate gives U+FFFD. `c` is left on the last byte read.
unsigned ReadCodePoint(const char*& c, const char* end) {
  const unsigned first = static_cast<unsigned char>(*c);
  if (first < 0x80) return first;
  if (first < 0xE0) {
    if (end - c < 2) return kReplacementCharacter;
    const unsigned code = ((first & 0x1F) << 6) | (static_cast<unsigned char>(c[1]) & 0x3F);
    c += 1;
    return code < 0x80 ? kReplacementCharacter : code;
  }
  if (first < 0xF0) {
    if (end - c < 3) return kReplacementCharacter;
    const unsigned code = ((first & 0x0F) << 12) | ((static_cast<unsigned char>(c[1]) & 0x3F) << 6) |
                          (static_cast<unsigned char>(c[2]) & 0x3F);
    c += 2;
    if (code >= 0xD800 && code <= 0xDFFF) return kReplacementCharacter;
    return code < 0x800 ? kReplacementCharacter : code;
  }
  if (first < 0xF8) {
    if (end - c < 4) return kReplacementCharacter;
    const unsigned code = ((first & 0x07) << 18) | ((static_cast<unsigned char>(c[1]) & 0x3F) << 12) |
                          ((static_cast<unsigned char>(c[2]) & 0x3F) << 6) | (static_cast<unsigned char>(c[3]) & 0x3F);
    c += 3;
    return code < 0x10000 ? kReplacementCharacter : code;
  }
  return kReplacementCharacter;
}

// Bytes that are not written as they are: control characters, '"', '\\' and every byte of a
// non-ASCII sequence.
struct EscapeTable {
  EscapeTable() {
    for (int b = 0; b < 256; ++b) needs[b] = b < 0x20 || b >= 0x80 || b == '"' || b == '\\';
  }
  bool needs[256];
};
const EscapeTable kEscape;

inline bool NeedsEscape(unsigned char b) { return kEscape.needs[b]; }

}  // namespace

void JsonText::Grow(size_t n) {
  // Doubling, and at least the room the string has already reserved: resizing within the
  // capacity costs no allocation.
  out_.resize(std::max({size_ + n, 2 * out_.size(), out_.capacity(), static_cast<size_t>(256)}));
}

void JsonText::BeginNested() {
  Quote();
  nested_ = true;
}

void JsonText::EndNested() {
  nested_ = false;
  Quote();
}

void JsonText::Key(const char* name, size_t n, char separator) {
  if (separator != 0) Char(separator);
  Quote();
  Raw(name, n);
  Quote();
  Char(':');
}

void JsonText::LineFeed() {
  if (nested_) {
    Raw("\\n", 2);
  } else {
    Char('\n');
  }
}

void JsonText::Escape(char c) {
  if (nested_) {
    Raw("\\\\", 2);
    if (c == '"' || c == '\\') Char('\\');
  } else {
    Char('\\');
  }
  Char(c);
}

void JsonText::Hex4(unsigned code) {
  static const char kDigits[] = "0123456789abcdef";
  Escape('u');
  const char hex[4] = {kDigits[(code >> 12) & 0xF], kDigits[(code >> 8) & 0xF], kDigits[(code >> 4) & 0xF],
                       kDigits[code & 0xF]};
  Raw(hex, 4);
}

void JsonText::String(const char* s, size_t n) {
  const char* const end = s + n;
  const char* clean = s;
  while (clean != end && !NeedsEscape(static_cast<unsigned char>(*clean))) ++clean;
  if (clean == end) {
    // Nothing to escape, the usual case: the quoted text in one go.
    Quote();
    Raw(s, n);
    Quote();
    return;
  }
  Quote();
  const char* run = s;  // start of the bytes not yet copied that need no escape
  for (const char* c = s; c != end; ++c) {
    if (!NeedsEscape(static_cast<unsigned char>(*c))) continue;
    Raw(run, static_cast<size_t>(c - run));
    switch (*c) {
      case '"': Escape('"'); break;
      case '\\': Escape('\\'); break;
      case '\b': Escape('b'); break;
      case '\f': Escape('f'); break;
      case '\n': Escape('n'); break;
      case '\r': Escape('r'); break;
      case '\t': Escape('t'); break;
      default: {
        unsigned code = ReadCodePoint(c, end);
        if (code < 0x10000) {
          Hex4(code);
        } else {
          code -= 0x10000;
          Hex4(0xD800 + ((code >> 10) & 0x3FF));
          Hex4(0xDC00 + (code & 0x3FF));
        }
        break;
      }
    }
    run = c + 1;
  }
  Raw(run, static_cast<size_t>(end - run));
  Quote();
}

void JsonText::Int(int64_t v) {
  char digits[24];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof(digits), v);
  Raw(digits, static_cast<size_t>(r.ptr - digits));
}

void JsonText::UInt(uint64_t v) {
  char digits[24];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof(digits), v);
  Raw(digits, static_cast<size_t>(r.ptr - digits));
}

void JsonText::Real(double v) {
  if (std::isnan(v)) {
    Null();
    return;
  }
  if (std::isinf(v)) {
    if (v < 0) {
      Raw("-1e+9999");
    } else {
      Raw("1e+9999");
    }
    return;
  }
  // A whole number below 10^15 has all its digits in "%.17g" and no exponent: the integer
  // and ".0" (the sign of -0.0 kept).
  if (v > -1e15 && v < 1e15) {
    const int64_t whole = static_cast<int64_t>(v);
    if (static_cast<double>(whole) == v) {
      if (whole == 0 && std::signbit(v)) Char('-');
      Int(whole);
      Raw(".0");
      return;
    }
  }
  // "%.17g" without the locale's decimal separator, as JsonCpp writes it after mending a ','.
  char digits[40];
  const std::to_chars_result r =
      std::to_chars(digits, digits + sizeof(digits), v, std::chars_format::general, 17);
  const size_t n = static_cast<size_t>(r.ptr - digits);
  Raw(digits, n);
  if (std::memchr(digits, '.', n) == nullptr && std::memchr(digits, 'e', n) == nullptr) Raw(".0");
}

void JsonText::Value(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      Null();
      break;
    case Json::intValue:
      Int(value.asLargestInt());
      break;
    case Json::uintValue:
      UInt(value.asLargestUInt());
      break;
    case Json::realValue:
      Real(value.asDouble());
      break;
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      if (value.getString(&begin, &end)) String(begin, static_cast<size_t>(end - begin));
      break;
    }
    case Json::booleanValue:
      Bool(value.asBool());
      break;
    case Json::arrayValue: {
      Char('[');
      const Json::ArrayIndex size = value.size();
      for (Json::ArrayIndex i = 0; i < size; ++i) {
        if (i > 0) Char(',');
        Value(value[i]);
      }
      Char(']');
      break;
    }
    case Json::objectValue: {
      Char('{');
      bool first = true;
      for (const std::string& name : value.getMemberNames()) {
        if (!first) Char(',');
        first = false;
        String(name.data(), name.size());
        Char(':');
        Value(value[name]);
      }
      Char('}');
      break;
    }
  }
}

}  // namespace QoroSnowplow
