#include "Hmx/HmxTime.h"

#include <atomic>
#include <chrono>

namespace Hmx {
namespace {

std::atomic<bool> g_manual{false};
std::atomic<int64_t> g_manual_ms{0};

int64_t RealNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int64_t Clock::NowMilliseconds() {
  if (g_manual.load(std::memory_order_acquire)) return g_manual_ms.load(std::memory_order_acquire);
  return RealNowMs();
}

void Clock::SetManual(int64_t ms) {
  g_manual_ms.store(ms, std::memory_order_release);
  g_manual.store(true, std::memory_order_release);
}

void Clock::Advance(TimeDelta delta) {
  if (!g_manual.load(std::memory_order_acquire)) SetManual(RealNowMs());
  g_manual_ms.fetch_add(delta.InMilliseconds(), std::memory_order_acq_rel);
}

void Clock::UseRealTime() { g_manual.store(false, std::memory_order_release); }

bool Clock::IsManual() { return g_manual.load(std::memory_order_acquire); }

Time Time::Now() { return Time::FromMilliseconds(Clock::NowMilliseconds()); }

}  // namespace Hmx
