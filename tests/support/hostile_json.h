#pragma once

// Damaged and odd texts for the tests of every value the module reads back from a store: no
// reader may throw on any of them.

#include <string>
#include <vector>

namespace test_support {

struct HostileText {
  std::string name;
  std::string text;
  bool object;  // the text parses, and into a JSON object
};

// `levels` arrays opened and closed, the innermost empty.
inline std::string NestedArrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Nesting past the JsonCpp readers' limit of 1,000 levels (they throw there), as the whole text
// and under `member`; a truncated document; documents that are not objects; numbers beyond
// the integer and floating-point ranges (those beyond the double range do not parse).
inline std::vector<HostileText> HostileStoredTexts(const std::string& member) {
  std::string objects;
  for (int i = 0; i < 1001; ++i) objects += "{\"a\":";
  objects += "1" + std::string(1001, '}');
  const std::string key = "\"" + member + "\"";
  return {
      {"1001 nested arrays", NestedArrays(1001), false},
      {"100000 nested arrays", NestedArrays(100000), false},
      {"1001 nested objects", objects, false},
      {"1001 nested arrays under the member", "{" + key + ":" + NestedArrays(1001) + "}", false},
      {"100000 nested arrays under the member", "{" + key + ":" + NestedArrays(100000) + "}", false},
      {"truncated", "{" + key + ":[{\"a\":\"b", false},
      {"a text", "\"text\"", false},
      {"a number", "5", false},
      {"an array", "[1,[2],\"x\"]", false},
      {"null", "null", false},
      {"number beyond the double range in the member", "{" + key + ":1e400}", false},
      {"negative number beyond the double range in the member", "{" + key + ":-1e400}", false},
      {"largest doubles in the member", "{" + key + ":[1.7e308,-1.7e308]}", true},
      {"integer beyond 64 bits in the member", "{" + key + ":184467440737095516160}", true},
      {"unsigned integer beyond int64 in the member", "{" + key + ":9223372036854775808}", true},
  };
}

}  // namespace test_support
