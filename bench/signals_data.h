// The synthetic report table of the signal benchmarks: seeded, so the C++ benchmark, its SQLite
// file and the pandas comparison (which reads the CSV written from it) see the same data.
#pragma once

#include <cstdint>
#include <string>

#include "core/table/table.h"

namespace veltora::bench {

// About `rows` rows of text columns 报告编码 (a report spans one to three rows, one per PT; a few
// reports name two products), 产品名称 (Zipf-skewed over ~2,000 products, a few missing), PT
// (Zipf-skewed over ~3,000 terms) and SOC (27 classes, fixed per PT), plus 关联性 ("PS" or "SS").
table::Table makeSignalTable(size_t rows, uint64_t seed);

// Writes the table as UTF-8 CSV with a header line; missing cells are empty fields.
void writeSignalCsv(const table::Table& table, const std::string& path);

// Writes the table as the table `table1` of a new SQLite file (an existing file is replaced).
void writeSignalDatabase(const table::Table& table, const std::string& path);

}  // namespace veltora::bench
