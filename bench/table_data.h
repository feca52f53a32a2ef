// The synthetic device-report table of the table benchmarks: seeded, so every run (and the pandas
// comparison, which reads the CSV written from it) sees the same data.
#pragma once

#include <cstdint>
#include <string>

#include "core/table/table.h"

namespace veltora::bench {

// `rows` rows, 40 text columns: 报告编码 (some reports span several rows), 产品名称 and 注册证编号
// (Zipf-skewed), 报告日期 ("YYYY-MM-DD"), 年份, 伤害表现 (one to four terms joined by ";", some
// missing) and 34 filler columns 字段01…字段34 of varied cardinality with some missing cells.
table::Table makeDeviceTable(size_t rows, uint64_t seed);

// Writes the table as UTF-8 CSV with a header line; missing cells are empty fields.
void writeCsv(const table::Table& table, const std::string& path);

}  // namespace veltora::bench
