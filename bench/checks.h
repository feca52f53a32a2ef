// What every benchmark program does around its timings: check a result before timing it, and
// report the peak memory of the process.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <stdexcept>
#include <string>

namespace veltora::bench {

// A benchmark that computes a wrong result must not report a time.
inline void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("benchmark result check failed: ") + what);
}

// The peak resident memory so far, as the counter "peak_rss_MB".
inline void recordPeak(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace veltora::bench
