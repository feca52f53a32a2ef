// Writes the signal benchmark's synthetic report table as CSV, for bench/signals_pandas.py.
// Usage: signals_bench_data PATH [ROWS] [SEED]
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bench/signals_data.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH [ROWS] [SEED]\n", argv[0]);
    return 2;
  }
  const size_t rows = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 300'000;
  const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261217;
  try {
    veltora::bench::writeSignalCsv(veltora::bench::makeSignalTable(rows, seed), argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
