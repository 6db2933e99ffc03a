#include "logging/memory_log.h"

#include <deque>
#include <mutex>

#include "Hmx/HmxTime.h"

namespace obk {
namespace {

struct MemoryLogState {
  std::mutex mu;
  std::deque<MemoryLogEntry> ring;
  size_t capacity = 2048;
};

MemoryLogState& State() {
  static MemoryLogState* s = new MemoryLogState();
  return *s;
}

}  // namespace

void WriteMemoryLog(int moduleId, int level, const std::string& label, const std::string& text) {
  MemoryLogEntry e;
  e.time_ms = Hmx::Clock::NowMilliseconds();
  e.module_id = moduleId;
  e.level = level;
  e.label = label;
  e.text = text;
  MemoryLogState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  if (st.capacity == 0) return;
  while (st.ring.size() >= st.capacity) st.ring.pop_front();
  st.ring.push_back(std::move(e));
}

std::vector<MemoryLogEntry> MemoryLogSnapshot(int moduleId) {
  MemoryLogState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  std::vector<MemoryLogEntry> out;
  for (const auto& e : st.ring)
    if (moduleId < 0 || e.module_id == moduleId) out.push_back(e);
  return out;
}

void ClearMemoryLog() {
  std::lock_guard<std::mutex> lock(State().mu);
  State().ring.clear();
}

size_t MemoryLogCapacity() {
  std::lock_guard<std::mutex> lock(State().mu);
  return State().capacity;
}

void SetMemoryLogCapacity(size_t capacity) {
  MemoryLogState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  st.capacity = capacity;
  while (st.ring.size() > capacity) st.ring.pop_front();
}

}  // namespace obk
