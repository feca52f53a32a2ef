// The synthetic data of brenvo's benchmarks: a device-report table of the standard columns with 500
// reporting units, the unit and institution lists, the city list, 50 category rules, a batch-filter
// sheet and the masked columns. Seeded, so the C++ benchmarks and the pandas comparison (which reads
// the CSV files written from it) see the same data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::bench {

struct BrenvoBenchData {
  table::Table reports;       // 报告编码, 报告日期 (date-time), 事件发生月份, 单位名称, 监测机构, 上报单位所属地区,
                              // 上市许可持有人名称, 产品类别, 产品名称, 型号, 注册证编号/曾用注册证编号, 伤害
  table::Table units;         // sheet 报告单位
  table::Table institutions;  // sheet 监测机构
  table::Table cities;        // sheet 地市清单
  table::Table rules;         // 50 active category rules
  table::Table filter;        // batch-filter sheet
  std::vector<std::string> maskedColumns;
};

BrenvoBenchData makeBrenvoBenchData(size_t rows, uint64_t seed);

// Writes every table as CSV into `folder` (reports.csv with dates as "YYYY-MM-DD", units.csv, …).
void writeBrenvoBenchData(const BrenvoBenchData& data, const std::string& folder);

}  // namespace veltora::bench
