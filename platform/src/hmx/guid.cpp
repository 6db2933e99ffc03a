#include "Hmx/HmxGUID.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace Hmx {
namespace {

// Reads n bytes from the kernel's generator.
void FillFromKernel(uint8_t* p, size_t n) {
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

// GUIDs are made in bursts (an upload batch handed to the event store makes hundreds at once):
// each thread keeps a pool of the kernel's random bytes and refills it when it runs out, one
// system call per 256 GUIDs instead of one each. Every byte is used once. A forked child
// starts with a fresh pool, so that it never repeats a GUID of its parent.
constexpr size_t kPoolBytes = 4096;

std::atomic<uint64_t> g_fork_generation{1};

void OnForkChild() { g_fork_generation.fetch_add(1, std::memory_order_relaxed); }

struct RandomPool {
  uint8_t bytes[kPoolBytes];
  size_t used = kPoolBytes;
  uint64_t generation = 0;
};

void FillRandom(uint8_t* p, size_t n) {
  static const bool registered = ::pthread_atfork(nullptr, nullptr, OnForkChild) == 0;
  (void)registered;
  thread_local RandomPool pool;
  const uint64_t generation = g_fork_generation.load(std::memory_order_relaxed);
  if (n > kPoolBytes) {
    FillFromKernel(p, n);
    return;
  }
  if (pool.generation != generation || kPoolBytes - pool.used < n) {
    FillFromKernel(pool.bytes, kPoolBytes);
    pool.used = 0;
    pool.generation = generation;
  }
  std::memcpy(p, pool.bytes + pool.used, n);
  // A byte handed out does not stay behind in the pool.
  std::memset(pool.bytes + pool.used, 0, n);
  pool.used += n;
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
  static const char kHex[] = "0123456789ABCDEF";
  char buf[38];
  size_t n = 0;
  if (format != kPlain) buf[n++] = '{';
  for (size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) buf[n++] = '-';
    buf[n++] = kHex[bytes_[i] >> 4];
    buf[n++] = kHex[bytes_[i] & 0x0f];
  }
  if (format != kPlain) buf[n++] = '}';
  return CStringT<char>(buf, n);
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
