/*
 * Answers two kinds of question for networking code: what host a URL names and what sort of host
 * it is, and how bytes are encoded, hashed or drawn at random. The URL checks all go through one
 * host parser, so they agree on what the host is. An empty host stands for "not an http or https
 * URL", and both the https and the development checks treat it as a no. The two helpers keep no
 * changing state and are handed out as shared instances that callers must not delete.
 */
#include "qNet/QNetUtils.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>

namespace qNet {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class QoroUrlUtils final : public IQoroUrlUtils {
 public:
  Hmx::CStringT<char> GetHost(const Hmx::CStringT<char>& url) const override {
    const std::string text = url.str();
    const std::string lower = Lower(text);
    std::size_t start;
    if (lower.compare(0, 8, "https://") == 0) {
      start = 8;
    } else if (lower.compare(0, 7, "http://") == 0) {
      start = 7;
    } else {
      return Hmx::CStringT<char>();
    }
    std::size_t end = lower.find_first_of("/?#", start);
    std::string authority = lower.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The last '@' ends the user part, so an '@' inside a user name or password does not become
    // part of the host. This must come before the search for ':', because a password is also set
    // off by a colon.
    std::size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    // An IPv6 address contains colons itself, so it has to be handled before the port is cut at
    // the first colon. "[::1]:80" gives "::1"; without a closing bracket the host is empty.
    if (!authority.empty() && authority[0] == '[') {  // [IPv6]:port
      std::size_t close = authority.find(']');
      return Hmx::CStringT<char>(close == std::string::npos ? std::string() : authority.substr(1, close - 1));
    }
    std::size_t colon = authority.find(':');
    if (colon != std::string::npos) authority.erase(colon);
    return Hmx::CStringT<char>(authority);
  }

  bool IsHttpsUrl(const Hmx::CStringT<char>& url) const override {
    return Lower(url.str()).compare(0, 8, "https://") == 0 && !GetHost(url).empty();
  }

  bool IsDevEnvironmentUrl(const Hmx::CStringT<char>& url) const override {
    const std::string host = GetHost(url).str();
    if (host.empty()) return false;
    if (host == "localhost" || host == "::1" || host.compare(0, 4, "127.") == 0) return true;
    // Each suffix starts with a dot, so a match falls on a label boundary. substr(1) drops that
    // dot to accept the bare domain as well.
    for (const std::string& suffix : dev_suffixes_)
      if (EndsWith(host, suffix) || host == suffix.substr(1)) return true;
    return false;
  }

  const std::vector<std::string>& GetProductionDomainSuffixes() const override {
    return production_suffixes_;
  }
  const std::vector<std::string>& GetDevDomainSuffixes() const override { return dev_suffixes_; }

 private:
  // The client's service domains, in order of preference. These stand-ins use the reserved
  // ".example" top-level domain, so they can never reach a real host.
  const std::vector<std::string> production_suffixes_{".qoro-us.example", ".qoro.example", ".qorogov.example",
                                                      ".qoro-eu.example"};
  const std::vector<std::string> dev_suffixes_{".qorodev.example", ".dev.qoro-us.example"};
};

class QNetCryptoUtil final : public IQNetCryptoUtil {
 public:
  std::string Base64Encode(const std::string& bytes) const override {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
      uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                   (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
      out += kAlphabet[(v >> 18) & 63];
      out += kAlphabet[(v >> 12) & 63];
      out += kAlphabet[(v >> 6) & 63];
      out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One or two bytes are left over and padded to a full group. The single byte "M" (77) gives
    // indexes 19 and 16, so "TQ==".
    if (rest) {
      uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
      if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
      out += kAlphabet[(v >> 18) & 63];
      out += kAlphabet[(v >> 12) & 63];
      out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
      out += '=';
    }
    return out;
  }

  bool Base64Decode(const std::string& text, std::string& bytes) const override {
    bytes.clear();
    if (text.size() % 4 != 0) return false;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
      int v[4];
      int pad = 0;
      for (int k = 0; k < 4; ++k) {
        char c = text[i + k];
        if (c == '=') {
          // Padding only in the last group, only at its end.
          if (i + 4 != text.size() || k < 2) return false;
          v[k] = 0;
          ++pad;
          continue;
        }
        // Once padding has begun nothing but '=' may follow, so "TQ=A" is refused.
        if (pad) return false;
        v[k] = Value(c);
        if (v[k] < 0) return false;
      }
      uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
      out += static_cast<char>((n >> 16) & 0xff);
      if (pad < 2) out += static_cast<char>((n >> 8) & 0xff);
      if (pad < 1) out += static_cast<char>(n & 0xff);
    }
    // The output is handed over after the whole text has passed, so a failed decode leaves bytes
    // empty, not half filled.
    bytes = std::move(out);
    return true;
  }

  std::string Sha256Hex(const std::string& bytes) const override {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
      out += kHex[digest[i] >> 4];
      out += kHex[digest[i] & 15];
    }
    return out;
  }

  bool RandomBytes(size_t count, std::string& bytes) const override {
    bytes.assign(count, '\0');
    if (count == 0) return true;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&bytes[0]), static_cast<int>(count)) != 1) {
      // Clears the zero fill, so that a failed call cannot pass it off as random data.
      bytes.clear();
      return false;
    }
    return true;
  }

 private:
  static int Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  }
};

}  // namespace

IQoroUrlUtils* GetQoroUrlUtils() {
  static QoroUrlUtils utils;
  return &utils;
}

IQNetCryptoUtil* GetQNetCryptoUtil() {
  static QNetCryptoUtil util;
  return &util;
}

}  // namespace qNet
