// What the platform logger costs the module's callers: AddLogItem of a typical item (as in
// bench_upload.cpp) with logging off, and with the output the reference host sets up (its
// minimum level, stderr off, a log file in its state directory; and with a sink that looks at
// every line), all in one run; then one progress line alone, from one and from several threads, to
// show what the shared step of a line (its place in the recent-lines ring and the queue) costs
// when threads log at once.
//
// The reference is the add with logging off: the logger that wrote every line with its own
// write(2) under one process-wide lock, sinks called under it, is gone (it cost an add about
// three times the add with logging off). The target: with the host's log file an add costs at
// most 1.5 times the add with logging off, medians of repetitions of one run, e.g.
//   bench_logger --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//                --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_set>

#include "Hmx/HmxTime.h"
#include "MonitorLog/QoroMonitorLogItem.h"
#include "MonitorLog/QoroMonitorLogService.h"
#include "bench_typical_item.h"
#include "logging/logging.h"

using namespace ns_qoro_telemetry;

namespace {

// A typical item; `tag` varies the event name (100 rate-limit keys in turn, never above a key's
// limit with the clock moving 100 ms per item) and the event id.
MonitorLogItem* TypicalItem(int tag) {
  return bench_items::FillTypicalItem(new MonitorLogItem(), "join_" + std::to_string(tag % 100),
                                      "6f1c2a7e-0b3d-4c55-9e1a-" + std::to_string(100000000000 + tag));
}

const std::unordered_set<QoroSnowplow::ObjectID> kNoIds;

// Where the lines of a benchmark go.
enum LogOutput : int {
  kLoggingOff = 0,  // no severity is on: the reference
  kRingOnly = 1,    // the host's minimum level, no file: the lines reach the recent-lines ring only
  kHostFile = 2,    // the host's minimum level and its log file
  kHostFileAndSink = 3,  // as kHostFile, with a sink that looks at every line
};

// Sets up the output of `mode` for one benchmark and tears it down again; the log file lives in
// a fresh temporary directory and is removed afterwards.
class ScopedLogOutput {
 public:
  explicit ScopedLogOutput(int mode) {
    char dir[] = "/tmp/bench_logger_XXXXXX";
    if (::mkdtemp(dir)) dir_ = dir;
    logging::SetLogToStderr(false);
    logging::SetMinLogLevel(mode == kLoggingOff ? logging::LOG_FAILURE + 1 : logging::LOG_PROGRESS);
    if (mode >= kHostFile && !dir_.empty()) {
      path_ = dir_ + "/telemetry-host.log";
      logging::SetLogFile(path_);
    }
    if (mode == kHostFileAndSink) {
      // A component watching the log for upload outcomes.
      sink_ = logging::AddLogSink([this](const logging::LogRecord& r) {
        if (r.text.find("Added a write net job") != std::string::npos) ++marked_;
        if (r.text.find("[zMonitorLogData::OnJobIsDone] Items count:") != std::string::npos) ++marked_;
      });
    }
  }
  ~ScopedLogOutput() {
    if (sink_ != 0) logging::RemoveLogSink(sink_);
    logging::SetLogFile("");
    logging::SetMinLogLevel(logging::LOG_PROGRESS);
    if (!path_.empty()) ::unlink(path_.c_str());
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }
  ScopedLogOutput(const ScopedLogOutput&) = delete;
  ScopedLogOutput& operator=(const ScopedLogOutput&) = delete;

  // The bytes written to the log file so far (after the lines waiting are written).
  double FileBytes() const {
    struct stat st;
    return !path_.empty() && ::stat(path_.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0.0;
  }

 private:
  std::string dir_;
  std::string path_;
  int sink_ = 0;
  std::atomic<size_t> marked_{0};
};

// Admission of one typical item into a collector category's cache of 500 items, with the log
// output of state.range(0) (the add writes two progress lines).
void BM_AddLogItemWithLogOutput(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const size_t cached = 500;
  Hmx::Clock::SetManual(1700000000000);
  bench_items::BenchHostDelegate host;
  zMonitorLogService service;
  service.Init(nullptr, &host, nullptr, nullptr, nullptr, 4);
  int tag = 0;
  for (size_t i = 0; i < cached; ++i) {
    service.AddLogItem(TypicalItem(tag++), 2, kNoIds);
    Hmx::Clock::AdvanceMilliseconds(100);
  }
  CQoroMonitorLogItems& cache = service.MutableUploadDataForTesting().Items();
  double bytes = 0;
  {
    ScopedLogOutput output(mode);
    // Only the call is timed (pausing the benchmark's own timers costs more than the call).
    for (auto _ : state) {
      MonitorLogItem* item = TypicalItem(tag++);
      Hmx::Clock::AdvanceMilliseconds(100);
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(service.AddLogItem(item, 2, kNoIds));
      const auto end = std::chrono::steady_clock::now();
      state.SetIterationTime(std::chrono::duration<double>(end - start).count());
      if (cache.size() > cached) cache.DeleteTail(cache.size() - cached);
    }
    logging::SetLogFile("");  // every line written before the size is taken
    bytes = output.FileBytes();
  }
  state.counters["log_bytes_per_add"] = bytes / static_cast<double>(state.iterations());
  Hmx::Clock::UseRealTime();
}
BENCHMARK(BM_AddLogItemWithLogOutput)
    ->ArgName("output")
    ->Arg(kLoggingOff)
    ->Arg(kRingOnly)
    ->Arg(kHostFile)
    ->Arg(kHostFileAndSink)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// One progress line of the length an add writes, with the output of state.range(0), from
// state.threads() threads at once.
void BM_ProgressLine(benchmark::State& state) {
  static std::unique_ptr<ScopedLogOutput> output;
  if (state.thread_index() == 0) output = std::make_unique<ScopedLogOutput>(static_cast<int>(state.range(0)));
  const std::string text = "[zMonitorLogService::AddLogItemThreadSafe] category:2 cache size:500 payload bytes:1712";
  for (auto _ : state) HMX_LOG(logging::LOG_PROGRESS) << text << ' ' << state.thread_index();
  if (state.thread_index() == 0) output.reset();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProgressLine)
    ->ArgName("output")
    ->Arg(kRingOnly)
    ->Arg(kHostFile)
    ->ThreadRange(1, 4)
    ->UseRealTime()
    ->Unit(benchmark::kNanosecond);

}  // namespace
