// The synthetic device-report table of the table benchmarks: seeded, so every run (and the pandas
// comparison, which reads the CSV written from it) sees the same data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::bench {

// `rows` rows, 40 text columns: 报告编码 (some reports span several rows), 产品名称 and 注册证编号
// (Zipf-skewed), 报告日期 ("YYYY-MM-DD"), 年份, 伤害表现 (one to four terms joined by ";", some
// missing) and 34 filler columns 字段01…字段34 of varied cardinality with some missing cells.
table::Table makeDeviceTable(size_t rows, uint64_t seed);

// A table tab's worth of values that a view must show whole, `rows` rows: 计数 (whole numbers up to
// 199999), 一般 (seven-digit counts made decimal by a missing count in every seventh row), 构成比 (500
// distinct decimals), 比值 (distinct decimals of 16 and 17 digits), 严重 (seven-digit counts mixed
// with "-" and "不详"), 报告日期 (date-times over four years), 报告编码 (16-digit texts),
// 注册证编号 (registration numbers), 产品批号 (lot numbers) and 描述 (free text). Deterministic.
table::Table makeValueTab(size_t rows);
// Ten columns of distinct decimals of different sizes (shares, ratios, small probabilities), with a
// missing cell now and then. Deterministic.
table::Table makeDecimalTab(size_t rows);

// Writes the table as UTF-8 CSV with a header line; missing cells are empty fields.
void writeCsv(const table::Table& table, const std::string& path);

}  // namespace veltora::bench
