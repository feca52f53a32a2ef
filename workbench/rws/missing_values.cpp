/*
 * Counts the cells without a value in each column and turns the counts into a table with one row
 * per input column. Five vectors grow in step inside one loop, so the same index in each of them
 * describes the same column; they become the summary's columns only after the loop ends. The tag
 * of each row is built as a one-entry dict and printed as a Python literal.
 */
#include "workbench/rws/missing_values.h"

#include <cmath>
#include <limits>
#include <vector>

#include "core/text/pyliteral.h"

namespace veltora::workbench::rws {

using table::Column;

std::string groupNanTag(const std::string& column) {
  using text::PyValue;
  PyValue::Entries entries;
  entries.push_back({PyValue::str("group_nan"), PyValue::list({PyValue::str(column)})});
  text::PyReprOptions options;
  options.dictColon = ":";
  options.singleQuotedStrs = true;
  return text::pyRepr(PyValue::dict(std::move(entries)), options);
}

table::Table RWS_summarize_missing_values(const table::Table& df) {
  const std::size_t columns = df.columnCount();
  const auto rows = static_cast<int64_t>(df.rowCount());
  std::vector<std::string> names, tags;
  std::vector<int64_t> totals, missing;
  std::vector<double> ratios;
  for (std::size_t position = 0; position < columns; ++position) {
    const Column& column = df.column(position);
    int64_t count = 0;
    for (std::size_t row = 0; row < column.size(); ++row) count += column.isNa(row) ? 1 : 0;
    names.push_back(df.name(position));
    totals.push_back(rows);
    missing.push_back(count);
    // One empty cell in three rows gives 33.33. The casts keep this from being an integer
    // division, and NaN stands in when there are no rows to divide by.
    ratios.push_back(rows ? table::roundHalfEven(static_cast<double>(count) / static_cast<double>(rows) * 100, 2)
                          : std::numeric_limits<double>::quiet_NaN());
    tags.push_back(groupNanTag(df.name(position)));
  }
  table::Table summary(columns);
  summary.append("列名", Column::texts(names));
  summary.append("总行数", Column::int64s(std::move(totals)));
  summary.append("空值行数", Column::int64s(std::move(missing)));
  summary.append("空值比例", Column::float64s(std::move(ratios)));
  summary.append("报表类型", Column::texts(tags));
  return summary;
}

}  // namespace veltora::workbench::rws
