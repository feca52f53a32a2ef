// Writes the signal benchmark's synthetic report table as CSV, for bench/signals_pandas.py, and
// optionally the signal table the engine computes from it (no criteria), for the script to compare
// with its own, value by value.
// Usage: signals_bench_data PATH [SIGNAL_TABLE_PATH]
#include <cstdio>
#include <exception>
#include <fstream>
#include <iomanip>
#include <stdexcept>
#include <string>

#include "bench/signals_data.h"
#include "workbench/signals/signal_table.h"

namespace {

// Decimals with 17 significant digits (read back exactly), other cells in their text form.
void writeTable(const veltora::table::Table& t, const char* path) {
  using veltora::table::Cell;
  std::ofstream out(path, std::ios::binary);
  out << std::setprecision(17);
  for (size_t c = 0; c < t.columnCount(); ++c) out << (c ? "," : "") << t.name(c);
  out << "\n";
  for (size_t r = 0; r < t.rowCount(); ++r) {
    for (size_t c = 0; c < t.columnCount(); ++c) {
      if (c) out << ",";
      const Cell cell = t.at(r, c);
      if (cell.kind() == Cell::Kind::Float) {
        out << cell.asFloat();
      } else if (t.name(c) != "报表类型") {  // the tag holds commas
        out << t.text(r, c);
      }
    }
    out << "\n";
  }
  if (!out) throw std::runtime_error(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH [SIGNAL_TABLE_PATH]\n", argv[0]);
    return 2;
  }
  try {
    const veltora::table::Table reports = veltora::bench::makeSignalTable(300'000, 20261217);
    veltora::bench::writeSignalCsv(reports, argv[1]);
    if (argc > 2)
      writeTable(veltora::workbench::TOOLS_ROR_from_df(reports, "产品名称", "PT", "SOC", "报告编码", {}, "详细表",
                                                       "nunique")
                     .table,
                 argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
