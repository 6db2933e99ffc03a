#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/QoroSnowplowExport.h"

namespace Json {
class Value;
}

namespace QoroSnowplow {

// Compact JSON text written straight into one buffer, byte for byte what JsonCpp 1.9's compact
// writers (Json::FastWriter, and Json::StreamWriterBuilder with "indentation" "") write for the
// same Json::Value:
// - strings: '"', '\\' and \b \f \n \r \t get their short escapes; every other byte below 0x20
//   is \u00XX; printable ASCII (0x7F included) is written as it is; bytes from 0x80 on are read
//   as UTF-8 the way JsonCpp reads them (continuation bytes are not checked, truncated, overlong
//   and surrogate sequences give \ufffd) and written as \uXXXX, above U+FFFF as a surrogate pair;
// - reals: 17 significant digits ("%.17g"), ".0" added when the text has neither '.' nor 'e',
//   so -0.0 is "-0.0" and 1e300 "1.0000000000000001e+300"; NaN is null, the infinities
//   "1e+9999" and "-1e+9999";
// - integers in decimal; true, false, null.
//
// The text is appended to the string given to the constructor; it stands complete there after
// Finish or the writer's destruction (in between the string holds spare room past the text).
//
// The text can be nested once: between BeginNested and EndNested it is the content of a string
// of the enclosing text, so every byte comes out escaped once more. A record's JSON inside a
// tracker parameter is written that way, in one pass, without a text of its own.
class QOROSNOWPLOW_EXPORT JsonText {
 public:
  explicit JsonText(std::string& out) : out_(out), size_(out.size()) {}
  ~JsonText() { Finish(); }
  JsonText(const JsonText&) = delete;
  JsonText& operator=(const JsonText&) = delete;

  // Cuts the string to the text written so far; writing can go on after it.
  void Finish() { out_.resize(size_); }

  // Opens a string value of the enclosing text (its quote) and writes what follows into it.
  void BeginNested();
  // Closes it: the quote of the enclosing text.
  void EndNested();
  bool nested() const { return nested_; }

  // Bytes that need no escaping at any level (no '"', no '\\', no control character).
  void Raw(const char* s, size_t n) {
    std::memcpy(Room(n), s, n);
    size_ += n;
  }
  template <size_t N>
  void Raw(const char (&s)[N]) {
    Raw(s, N - 1);
  }
  void Char(char c) {
    *Room(1) = c;
    ++size_;
  }
  // "name": for a name that needs no escaping (field keys, tracker parameter names), after
  // `separator` when it is not 0.
  void Key(const char* name, size_t n, char separator = 0);
  // The same for a name known when compiling (the records' keys), after `separator`.
  template <size_t N>
  void Key(const char (&name)[N], char separator) {
    char* const start = Room(N - 1 + 6);
    char* p = start;
    *p++ = separator;
    if (nested_) *p++ = '\\';
    *p++ = '"';
    std::memcpy(p, name, N - 1);
    p += N - 1;
    if (nested_) *p++ = '\\';
    *p++ = '"';
    *p++ = ':';
    size_ += static_cast<size_t>(p - start);
  }

  void String(const char* s, size_t n);
  // The text up to its first NUL byte, as JsonCpp keeps a value made from a C string.
  void CString(const char* s, size_t n) {
    const void* nul = std::memchr(s, 0, n);
    String(s, nul ? static_cast<size_t>(static_cast<const char*>(nul) - s) : n);
  }
  void Int(int64_t v);
  void UInt(uint64_t v);
  void Real(double v);
  void Bool(bool v) {
    if (v) {
      Raw("true");
    } else {
      Raw("false");
    }
  }
  void Null() { Raw("null"); }
  // The line feed Json::FastWriter::write puts after a document.
  void LineFeed();
  // Any JsonCpp value, as Json::FastWriter writes it (members in key order).
  void Value(const Json::Value& value);

  // The self-describing frame around a record's data: {"data":<data>,"schema":"<uri>"}.
  void BeginSelfDescribing() { Key("data", '{'); }
  void EndSelfDescribing(const char* uri, size_t n) {
    Key("schema", ',');
    String(uri, n);
    Char('}');
  }

 private:
  void Quote() {
    char* p = Room(2);
    if (nested_) {
      p[0] = '\\';
      p[1] = '"';
      size_ += 2;
    } else {
      p[0] = '"';
      size_ += 1;
    }
  }
  // Where the next `n` bytes go; the string grows (keeping what it has) when they do not fit.
  char* Room(size_t n) {
    if (out_.size() - size_ < n) Grow(n);
    return &out_[0] + size_;
  }
  void Grow(size_t n);
  // The escape sequence '\\' + c, escaped once more when nested.
  void Escape(char c);
  void Hex4(unsigned code);

  std::string& out_;
  size_t size_;  // bytes of `out_` that hold text
  bool nested_ = false;
};

// The members of one JSON object, opened with the first member.
class JsonMembers {
 public:
  explicit JsonMembers(JsonText& text) : text_(text) {}
  JsonMembers(const JsonMembers&) = delete;
  JsonMembers& operator=(const JsonMembers&) = delete;

  // Writes the separator and the key; the caller writes the value.
  JsonText& Key(const char* name, size_t n) {
    text_.Key(name, n, any_ ? ',' : '{');
    any_ = true;
    return text_;
  }
  template <size_t N>
  JsonText& Key(const char (&name)[N]) {
    text_.Key(name, any_ ? ',' : '{');
    any_ = true;
    return text_;
  }
  bool empty() const { return !any_; }
  // For a JsonCpp value that started as null and became an object with its first member: null
  // when no member was written.
  void EndOrNull() {
    if (any_) {
      text_.Char('}');
    } else {
      text_.Null();
    }
  }
  // For an object value: {} when no member was written.
  void End() {
    if (!any_) text_.Char('{');
    text_.Char('}');
  }

 private:
  JsonText& text_;
  bool any_ = false;
};

}  // namespace QoroSnowplow
