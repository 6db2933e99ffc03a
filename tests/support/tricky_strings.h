#pragma once

// Strings for the tests of JSON text: one of every kind the compact writer treats apart.

#include <string>
#include <vector>

namespace qoro_test {

// Strings that exercise every escape rule: quotes, backslashes, control characters, NUL (the
// records keep the text before it), DEL, valid UTF-8 of every length, and invalid forms
// (truncated, overlong, surrogates, above U+10FFFF, bare continuation bytes, 0xF8 and up).
inline std::vector<std::string> TrickyStrings() {
  using namespace std::string_literals;
  return {
      ""s,
      "plain"s,
      "say \"hi\""s,
      "back\\slash\\"s,
      "\b\f\n\r\t"s,
      "\x01\x02\x1f\x7f"s,
      "before\0after"s,
      "\0"s,
      "caf\xc3\xa9"s,
      "\xe6\x97\xa5\xe6\x9c\xac"s,
      "\xf0\x9f\x98\x80"s,
      "\xf4\x8f\xbf\xbf"s,
      "\xf4\x90\x80\x80"s,
      "\xf7\xbf\xbf\xbf"s,
      "\xc3"s,
      "x\xe6\x97"s,
      "\xf0\x9f\x98"s,
      "\xc0\xaf"s,
      "\xe0\x80\xaf"s,
      "\xf0\x80\x80\xaf"s,
      "\xed\xa0\x80\xed\xb0\x80"s,
      "\x80\xbf"s,
      "\xc3("s,
      "\xf8\x88\x80\x80\x80"s,
      "\xfe\xff"s,
      "</script>"s,
      "{\"json\":[1,2]}"s,
  };
}

}  // namespace qoro_test
