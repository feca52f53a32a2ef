// Writes the benchmark's synthetic device-report table as CSV, for bench/table_pandas.py.
// Usage: table_bench_data PATH [ROWS] [SEED]
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bench/table_data.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH [ROWS] [SEED]\n", argv[0]);
    return 2;
  }
  const size_t rows = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 300'000;
  const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261217;
  try {
    veltora::bench::writeCsv(veltora::bench::makeDeviceTable(rows, seed), argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
