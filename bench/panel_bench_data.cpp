// Writes the prepared device table of bench/panel_bench.cpp as CSV, for bench/panel_pandas.py.
// Usage: panel_bench_data PATH
#include <cstdio>
#include <exception>

#include "bench/panel_data.h"
#include "tests/support/export_generator.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PATH\n", argv[0]);
    return 2;
  }
  try {
    using namespace veltora::testing;
    writeExport(argv[1], generatePrepared(ExportKind::Device, veltora::bench::kPanelRows, veltora::bench::kPanelSeed),
                ExportFormat::Csv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  return 0;
}
