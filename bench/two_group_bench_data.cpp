// Writes the events of bench/two_group_bench.cpp and the tests' results for bench/two_group_scipy.py:
// EVENTS.csv with 事件, A频次, B频次 and RESULTS.csv with the result columns in full precision.
// Usage: two_group_bench_data EVENTS.csv RESULTS.csv
#include <cstdio>
#include <exception>
#include <fstream>

#include "bench/two_group_data.h"
#include "core/io/write.h"
#include "workbench/stattests/two_group.h"

int main(int argc, char** argv) {
  using namespace veltora;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s EVENTS.csv RESULTS.csv\n", argv[0]);
    return 2;
  }
  try {
    const table::Table events = bench::makeEventTable();
    io::writeCsv(argv[1], events);
    const table::Table result = workbench::TOOLS_drug_reaction_CH2(events, "A频次", "B频次", table::Cell::integer(bench::kBaseA),
                                                                   table::Cell::integer(bench::kBaseB));
    std::ofstream out(argv[2]);
    const char* columns[] = {"chi2", "chi2_p", "Fix_chi2", "Fix_p", "fisher_oddsratio", "fisher_p_value", "min_expected_count"};
    for (std::size_t k = 0; k < std::size(columns); ++k) out << (k ? "," : "") << columns[k];
    out << '\n';
    char buffer[64];
    for (std::size_t row = 0; row < result.rowCount(); ++row) {
      for (std::size_t k = 0; k < std::size(columns); ++k) {
        std::snprintf(buffer, sizeof buffer, "%.17g", result.at(row, columns[k]).asFloat());
        out << (k ? "," : "") << buffer;
      }
      out << '\n';
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  return 0;
}
