// The host's memory log: a bounded in-memory ring of short diagnostic entries
// (module id, level, filter label, text) that the host can dump on demand.
// Entries are kept whatever the minimum log level is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace obk {

struct MemoryLogEntry {
  int64_t time_ms = 0;  // Hmx::Time::Now() when written
  int module_id = 0;    // e.g. 1001 for the telemetry module
  int level = 0;        // same scale as logging severities
  std::string label;    // opaque filter label of the writer
  std::string text;
};

// Appends an entry; the oldest entry is dropped when the ring is full.
void WriteMemoryLog(int moduleId, int level, const std::string& label, const std::string& text);

// Oldest first. Optionally only entries of one module (moduleId >= 0).
std::vector<MemoryLogEntry> MemoryLogSnapshot(int moduleId = -1);
void ClearMemoryLog();
size_t MemoryLogCapacity();
void SetMemoryLogCapacity(size_t capacity);

}  // namespace obk
