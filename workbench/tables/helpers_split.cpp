/*
 * Reshapes columns whose cells hold several values joined by a separator, returning a new table
 * and leaving the input unchanged. CLEAN_expand_rows spreads the parts over rows,
 * CLEAN_expand_rows_REVERT joins the rows of one key again, and CLEAN_expand_cols adds a 0/1
 * column for each distinct part. The first two set up work for the table library, while the last
 * does its own counting in two passes.
 */
#include "workbench/tables/helpers_split.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/io/result_limits.h"
#include "core/platform/error.h"
#include "core/table/aggregate.h"
#include "core/table/ops.h"
#include "core/text/split.h"

namespace veltora::workbench {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;

table::Table CLEAN_expand_rows(const Table& df, std::string_view sep, const std::vector<std::string>& cols) {
  const text::Separator separator(sep);
  return table::explodeText(df, cols, [&separator](std::string_view cell, std::vector<std::string_view>& parts) {
    separator.split(cell, parts);
  });
}

table::Table CLEAN_expand_rows_REVERT(const Table& df, std::string_view delimiter,
                                      const std::vector<std::string>& merge_columns,
                                      const std::string& groupby_column) {
  if (merge_columns.empty()) throw Error("merge_columns不能为空");
  for (const std::string& name : merge_columns)
    if (!df.has(name)) throw Error("merge_columns中的某些列不在df中");
  if (!df.has(groupby_column)) throw Error("groupby_column '" + groupby_column + "' 不在df中");

  std::vector<table::AggSpec> aggregations;
  for (size_t p = 0; p < df.columnCount(); ++p) {
    const std::string& name = df.name(p);
    if (name == groupby_column) continue;
    // Merged columns are left to the Join loop below; without this skip they would be aggregated
    // twice. The others keep one value per key, so differing values within a group are lost.
    if (std::find(merge_columns.begin(), merge_columns.end(), name) != merge_columns.end()) continue;
    aggregations.emplace_back(name, table::Agg::First, name);
  }
  for (const std::string& name : merge_columns)
    aggregations.emplace_back(name, table::Agg::Join, name, std::string(delimiter));
  return table::groupBy(df, {groupby_column}, aggregations);
}

table::Table CLEAN_expand_cols(const Table& dfs, std::string_view delimiter, const std::string& col) {
  const Column& source = dfs.column(col);
  const bool textual = source.type() == ColumnType::Text || source.type() == ColumnType::Object;
  if (!textual) {
    for (size_t row = 0; row < source.size(); ++row)
      if (!source.isNa(row)) throw Error("扩展多列失败：列 '" + col + "' 不含文本");
  }
  const text::Separator separator(delimiter);
  // The parts of every row, as texts (a missing cell is the empty text, other values their text form).
  std::vector<std::vector<std::string>> rowParts(source.size());
  // The set removes repeats and sorts by bytes, which fixes the order of the new columns.
  std::set<std::string> values;
  std::vector<std::string_view> parts;
  for (size_t row = 0; row < source.size(); ++row) {
    const std::string cellText = source.isNa(row) ? std::string() : source.text(row);
    // `parts` views into `cellText`, which ends with this row, so the parts are copied into
    // `rowParts` and `values`.
    separator.split(cellText, parts);
    for (std::string_view part : parts) {
      if (part.empty()) continue;
      rowParts[row].emplace_back(part);
      values.emplace(part);
    }
  }
  // Checked before the flags are allocated: 100,000 rows with 1,000 distinct values would need 800
  // MB of int64_t.
  if (const auto excess = io::tableSizeExcess(dfs.rowCount(), dfs.columnCount() + values.size())) {
    throw Error("扩展多列失败：列 '" + col + "' 拆出 " + std::to_string(values.size()) + " 个不同的值，" + *excess);
  }
  // One pass over the parts sets the flags of every value.
  std::map<std::string_view, std::vector<int64_t>> flags;
  for (const std::string& value : values) flags.emplace(value, std::vector<int64_t>(source.size(), 0));
  for (size_t row = 0; row < source.size(); ++row)
    for (const std::string& part : rowParts[row]) flags.find(part)->second[row] = 1;
  Table out = dfs;
  // Column "c" with cells "a;b" and "b" split at ";" gains c_a = 1, 0 and c_b = 1, 1. A part
  // repeated within a cell still gives 1.
  for (auto& [value, column] : flags) out.append(col + "_" + std::string(value), Column::int64s(std::move(column)));
  return out;
}

}  // namespace veltora::workbench
