// Hmx::CStringT<char>: the host's byte string (UTF-8 text), a small class
// around std::basic_string.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

namespace Hmx {

namespace detail {
// Appends printf-style output to `out`.
void VAppendFormat(std::string& out, const char* fmt, va_list ap);
}  // namespace detail

template <typename CharT>
class CStringT {
 public:
  using string_type = std::basic_string<CharT>;
  using size_type = typename string_type::size_type;
  static constexpr size_type npos = string_type::npos;

  CStringT() = default;
  CStringT(const CharT* s) : s_(s ? s : string_type()) {}  // null gives ""
  CStringT(const CharT* s, size_type n) : s_(s ? string_type(s, n) : string_type()) {}
  CStringT(const string_type& s) : s_(s) {}
  CStringT(string_type&& s) : s_(std::move(s)) {}
  CStringT(size_type n, CharT c) : s_(n, c) {}

  // ---- access ----
  const CharT* c_str() const { return s_.c_str(); }
  const CharT* GetString() const { return s_.c_str(); }
  const CharT* data() const { return s_.data(); }
  const string_type& str() const { return s_; }
  string_type& str() { return s_; }
  operator const string_type&() const { return s_; }
  size_type GetLength() const { return s_.size(); }
  size_type length() const { return s_.size(); }
  size_type size() const { return s_.size(); }
  bool IsEmpty() const { return s_.empty(); }
  bool empty() const { return s_.empty(); }
  CharT GetAt(size_type i) const { return s_.at(i); }
  CharT operator[](size_type i) const { return s_[i]; }

  // ---- change ----
  void Empty() { s_.clear(); }
  void clear() { s_.clear(); }
  CStringT& Append(const CStringT& o) { s_ += o.s_; return *this; }
  CStringT& Append(const CharT* p, size_type n) { if (p) s_.append(p, n); return *this; }
  CStringT& AppendChar(CharT c) { s_.push_back(c); return *this; }
  CStringT& operator+=(const CStringT& o) { s_ += o.s_; return *this; }
  CStringT& operator+=(const CharT* p) { if (p) s_ += p; return *this; }
  CStringT& operator+=(const string_type& o) { s_ += o; return *this; }
  CStringT& operator+=(CharT c) { s_.push_back(c); return *this; }

  // printf-style formatting (char only); replaces / appends the content.
  CStringT& Format(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    std::string out;
    va_list ap;
    va_start(ap, fmt);
    detail::VAppendFormat(out, fmt, ap);
    va_end(ap);
    s_ = std::move(out);
    return *this;
  }
  CStringT& AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    detail::VAppendFormat(s_, fmt, ap);
    va_end(ap);
    return *this;
  }

  // ---- search and pieces ----
  // Position of the first match at or after `start`, or -1.
  int Find(const CStringT& what, int start = 0) const { return ToIndex(s_.find(what.s_, Clamp(start))); }
  int Find(CharT c, int start = 0) const { return ToIndex(s_.find(c, Clamp(start))); }
  int ReverseFind(CharT c) const { return ToIndex(s_.rfind(c)); }
  CStringT Mid(int first) const { return first >= static_cast<int>(s_.size()) ? CStringT() : CStringT(s_.substr(Clamp(first))); }
  CStringT Mid(int first, int count) const {
    if (first >= static_cast<int>(s_.size()) || count <= 0) return CStringT();
    return CStringT(s_.substr(Clamp(first), static_cast<size_type>(count)));
  }
  CStringT Left(int count) const { return count <= 0 ? CStringT() : CStringT(s_.substr(0, static_cast<size_type>(count))); }
  CStringT Right(int count) const {
    if (count <= 0) return CStringT();
    size_type n = static_cast<size_type>(count);
    return n >= s_.size() ? *this : CStringT(s_.substr(s_.size() - n));
  }
  bool StartsWith(const CStringT& p) const { return s_.compare(0, p.s_.size(), p.s_) == 0; }
  bool EndsWith(const CStringT& p) const {
    return p.s_.size() <= s_.size() && s_.compare(s_.size() - p.s_.size(), p.s_.size(), p.s_) == 0;
  }
  // ASCII case change.
  CStringT& MakeLower() { for (auto& c : s_) if (c >= 'A' && c <= 'Z') c = static_cast<CharT>(c - 'A' + 'a'); return *this; }
  CStringT& MakeUpper() { for (auto& c : s_) if (c >= 'a' && c <= 'z') c = static_cast<CharT>(c - 'a' + 'A'); return *this; }
  CStringT& Trim() {
    size_type b = 0, e = s_.size();
    while (b < e && IsSpace(s_[b])) ++b;
    while (e > b && IsSpace(s_[e - 1])) --e;
    s_ = s_.substr(b, e - b);
    return *this;
  }
  // Number of replacements.
  int Replace(const CStringT& from, const CStringT& to) {
    if (from.s_.empty()) return 0;
    int n = 0;
    size_type pos = 0;
    while ((pos = s_.find(from.s_, pos)) != npos) {
      s_.replace(pos, from.s_.size(), to.s_);
      pos += to.s_.size();
      ++n;
    }
    return n;
  }
  int Compare(const CStringT& o) const { return s_.compare(o.s_); }
  // ASCII case-insensitive comparison.
  int CompareNoCase(const CStringT& o) const {
    size_type n = s_.size() < o.s_.size() ? s_.size() : o.s_.size();
    for (size_type i = 0; i < n; ++i) {
      CharT a = Lower(s_[i]), b = Lower(o.s_[i]);
      if (a != b) return a < b ? -1 : 1;
    }
    return s_.size() == o.s_.size() ? 0 : (s_.size() < o.s_.size() ? -1 : 1);
  }

  friend bool operator==(const CStringT& a, const CStringT& b) { return a.s_ == b.s_; }
  friend bool operator!=(const CStringT& a, const CStringT& b) { return a.s_ != b.s_; }
  friend bool operator<(const CStringT& a, const CStringT& b) { return a.s_ < b.s_; }
  friend bool operator>(const CStringT& a, const CStringT& b) { return a.s_ > b.s_; }
  friend bool operator<=(const CStringT& a, const CStringT& b) { return a.s_ <= b.s_; }
  friend bool operator>=(const CStringT& a, const CStringT& b) { return a.s_ >= b.s_; }
  friend bool operator==(const CStringT& a, const CharT* b) { return a.s_ == (b ? b : ""); }
  friend bool operator==(const CharT* a, const CStringT& b) { return b == a; }
  friend bool operator!=(const CStringT& a, const CharT* b) { return !(a == b); }
  friend bool operator!=(const CharT* a, const CStringT& b) { return !(b == a); }
  friend bool operator==(const CStringT& a, const string_type& b) { return a.s_ == b; }
  friend bool operator==(const string_type& a, const CStringT& b) { return a == b.s_; }
  friend bool operator!=(const CStringT& a, const string_type& b) { return a.s_ != b; }
  friend bool operator!=(const string_type& a, const CStringT& b) { return a != b.s_; }

  friend CStringT operator+(const CStringT& a, const CStringT& b) { return CStringT(a.s_ + b.s_); }
  friend CStringT operator+(const CStringT& a, const CharT* b) { CStringT r(a); r += b; return r; }
  friend CStringT operator+(const CharT* a, const CStringT& b) { CStringT r(a); r += b; return r; }
  friend CStringT operator+(const CStringT& a, const string_type& b) { return CStringT(a.s_ + b); }
  friend CStringT operator+(const string_type& a, const CStringT& b) { return CStringT(a + b.s_); }
  friend CStringT operator+(const CStringT& a, CharT c) { CStringT r(a); r += c; return r; }

  friend std::basic_ostream<CharT>& operator<<(std::basic_ostream<CharT>& os, const CStringT& s) { return os << s.s_; }

 private:
  static size_type Clamp(int i) { return i < 0 ? 0 : static_cast<size_type>(i); }
  static int ToIndex(size_type p) { return p == npos ? -1 : static_cast<int>(p); }
  static bool IsSpace(CharT c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
  static CharT Lower(CharT c) { return (c >= 'A' && c <= 'Z') ? static_cast<CharT>(c - 'A' + 'a') : c; }

  string_type s_;
};

using CStringA = CStringT<char>;

}  // namespace Hmx

namespace std {
template <typename CharT>
struct hash<Hmx::CStringT<CharT>> {
  size_t operator()(const Hmx::CStringT<CharT>& s) const noexcept { return hash<basic_string<CharT>>()(s.str()); }
};
}  // namespace std
