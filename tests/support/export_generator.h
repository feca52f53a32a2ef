// Synthetic national report exports (device, drug, cosmetic) for tests and benchmarks: the column
// layouts of the three exports with invented, realistic Chinese values, multi-value cells joined by
// ";", missing cells, long digit report codes stored as text, and report codes repeated on several
// rows. Deterministic: the same kind, row count and seed give the same table on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::testing {

enum class ExportKind { Device, Drug, Cosmetic };
enum class ExportFormat { Xlsx, Xls, Csv };

// The header row of an export, in order. The device export repeats 伤害, 报告编码 and 事件原因分析.
std::vector<std::string> exportHeader(ExportKind kind);

// An export of `rows` rows. Report codes (报告编码, 报告表编码, 报告表编号) are Text columns of
// 16 to 18 digits; dates are DateTime columns; ages and doses are Float64 columns with missing
// cells; everything else is Text. Drug reports span one to three rows that share a report code;
// about one device or cosmetic row in thirty repeats the code of the row before it.
table::Table generateExport(ExportKind kind, std::size_t rows, uint64_t seed = 1);

// Writes an export through core/io: one sheet named "Sheet1" for the workbooks.
void writeExport(const std::filesystem::path& file, const table::Table& table, ExportFormat format);

}  // namespace veltora::testing
