/*
 * Turns tables into group counts with percentage shares and adds share or ratio columns to
 * existing tables. The two counting functions group the rows directly or after splitting a column,
 * then meet in finishCountTable, which adds share and tag and sorts. All percentages go through
 * numbers, which rejects non-numeric cells, and percent, which settles zero and missing operands.
 * SMALL_add_sep turns the tag of the first kind of count into that of the second.
 */
#include "workbench/tables/helpers_count.h"

#include <cmath>
#include <limits>

#include "core/platform/error.h"
#include "core/platform/numbers.h"
#include "core/table/aggregate.h"
#include "core/table/ops.h"
#include "core/text/pyliteral.h"
#include "workbench/tables/helpers_split.h"

namespace veltora::workbench {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;

namespace {

// a / b × 100 as floating point, rounded to two decimals; NaN for 0/0 and missing operands.
double percent(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  const double ratio = a / b * 100;
  // 5 / 0 gives infinity and 0 / 0 gives NaN; both are passed on before the rounding, which is
  // left to finite values: 1 of 3 becomes 33.33.
  if (!std::isfinite(ratio)) return ratio;
  return table::roundHalfEven(ratio, 2);
}

// The numeric values of a column, NaN where missing; throws for a column holding other values.
std::vector<double> numbers(const Column& column, const std::string& name) {
  std::vector<double> out(column.size(), kNaN);
  for (size_t row = 0; row < column.size(); ++row) {
    if (column.isNa(row)) continue;
    const Cell cell = column.at(row);
    // Booleans pass as numbers; a present value of another kind stops the whole calculation rather
    // than being treated as missing.
    if (!cell.isNumber() && cell.kind() != Cell::Kind::Bool)
      throw Error("计算比例失败：列 '" + name + "' 含有非数值的单元格");
    out[row] = cell.asFloat();
  }
  return out;
}

// Adds 构成比 and 报表类型 to a table of keys and 计数 and sorts it by the share.
Table finishCountTable(Table counts, const std::string& tag) {
  const std::vector<double> values = numbers(counts.column("计数"), "计数");
  // Missing counts stay out of the total, since one NaN would turn every share into NaN. Counts 3,
  // 1 and missing give a total of 4 and shares 75, 25 and missing.
  double total = 0;
  for (double v : values)
    if (!std::isnan(v)) total += v;
  std::vector<double> shares(values.size());
  for (size_t row = 0; row < values.size(); ++row) shares[row] = percent(values[row], total);
  counts.append("构成比", Column::float64s(std::move(shares)));
  counts.append("报表类型", Column::texts(std::vector<std::string>(counts.rowCount(), tag)));
  return table::sortBy(counts, {{"构成比", false}});
}

}  // namespace

std::string countTag(std::string_view key, const std::vector<std::string>& names) {
  std::string out = "{" + text::pyStrRepr(key) + ":[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += text::pyStrRepr(names[i]);
  }
  return out + "]}";
}

Table SMALL_add_count_and_ratio(const Table& df, const std::vector<std::string>& a,
                                const std::optional<std::string>& agg_col, const std::optional<std::string>& methon) {
  table::AggSpec counting(std::string(), table::Agg::Size, "计数");
  // Both options are needed to leave plain row counting; if just one is given, it is ignored and
  // rows are counted.
  if (agg_col && methon) {
    if (*methon == "count") {
      counting = table::AggSpec(*agg_col, table::Agg::Count, "计数");
    } else if (*methon == "sum") {
      counting = table::AggSpec(*agg_col, table::Agg::Sum, "计数");
    } else if (*methon == "nunique") {
      counting = table::AggSpec(*agg_col, table::Agg::NUnique, "计数");
    } else {
      throw Error("计数失败：不支持的统计方法 '" + *methon + "'，只能是 count、sum 或 nunique");
    }
    // Called for its exception: an unknown column fails here, before any grouping.
    df.position(*agg_col);
  }
  for (const std::string& key : a) df.position(key);
  Table counts = table::groupBy(df, a, {counting});
  return finishCountTable(std::move(counts), countTag("grouped", a));
}

Table SMALL_add_count_and_ratio_exp(const Table& df, const std::string& a, std::string_view sep) {
  const Table split = CLEAN_expand_rows(df, sep, {a});
  Table counts = table::groupBy(split, {a}, {table::AggSpec(std::string(), table::Agg::Size, "计数")});
  return finishCountTable(std::move(counts), countTag("group_sep", {a}));
}

Table& SMALL_add_sep(Table& result) {
  if (!result.has("报表类型")) throw Error("改为拆分标记失败：表中没有列 '报表类型'");
  const Column& tags = result.column("报表类型");
  std::vector<Cell> cells(tags.size());
  for (size_t row = 0; row < tags.size(); ++row) {
    Cell cell = tags.at(row);
    if (cell.isText()) {
      std::string tag = cell.asText();
      // The search resumes 9 characters on, the length of "group_sep", so the text just inserted
      // is skipped and several tags in one cell are all replaced.
      for (size_t at = tag.find("grouped"); at != std::string::npos; at = tag.find("grouped", at + 9))
        tag.replace(at, 7, "group_sep");
      cell = Cell::text(std::move(tag));
    }
    cells[row] = std::move(cell);
  }
  result.assign("报表类型", tags.type() == ColumnType::Object ? Column::objects(std::move(cells))
                                                              : Column::fromCells(cells));
  return result;
}

Table SMALL_add_composition_ratio(Table& df, const std::string& column_name, const std::string& new_column_name) {
  if (!df.has(column_name)) throw Error(table::missingColumnMessage(column_name));
  // The call to values.back() below needs at least one row.
  if (df.rowCount() == 0) throw Error("计算构成比失败：表中没有行，找不到合计行");
  const std::vector<double> values = numbers(df.column(column_name), column_name);
  // The last row has to hold the total. With 20, 30 and 50 the shares are 40, 60 and 100, so the
  // totals row comes first in the sorted copy.
  const double total = values.back();
  std::vector<double> shares(values.size());
  for (size_t row = 0; row < values.size(); ++row) shares[row] = percent(values[row], total);
  df.assign(new_column_name, Column::float64s(std::move(shares)));
  return table::sortBy(df, {{new_column_name, false}});
}

Table& SMALL_calculate_ratios(Table& df, const std::vector<std::string>& list1, const std::vector<std::string>& list2) {
  if (list1.size() != list2.size()) throw Error("两个列表的长度必须相等");
  // Work goes on in a copy and df is replaced after the last pair, so a failure at a later pair
  // leaves it untouched. Columns are looked up in the copy, so a pair may use a ratio written by
  // an earlier one.
  Table work = df;
  for (size_t i = 0; i < list1.size(); ++i) {
    const std::string& a = list1[i];
    const std::string& b = list2[i];
    if (!work.has(a) || !work.has(b)) throw Error("列名 " + a + " 或 " + b + " 不在DataFrame中");
    const std::vector<double> numerators = numbers(work.column(a), a);
    const std::vector<double> denominators = numbers(work.column(b), b);
    std::vector<double> ratios(numerators.size());
    for (size_t row = 0; row < ratios.size(); ++row) ratios[row] = percent(numerators[row], denominators[row]);
    work.assign(a + "_" + b + "_ratio", Column::float64s(std::move(ratios)));
  }
  df = std::move(work);
  return df;
}

}  // namespace veltora::workbench
