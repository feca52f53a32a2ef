/*
 * Groups a table by chosen columns or counts pattern matches in one column, then adds percentage
 * shares and a "报表类型" tag that names the columns involved. The grouped list fills empty keys on a
 * copy, groups that copy and returns it as the source. The cross table aggregates the unfilled
 * data separately for cells, row totals, column totals and grand total, then joins the parts
 * through text keys. Shares come from sharesOf in all three results, but the base differs: the sum
 * of the listed counts for the grouped list and the element counts, the grand total for the cross
 * table.
 */
#include "basicstats/toolbox/deep_view.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "basicstats/primitives/keyword_lists.h"
#include "core/platform/error.h"
#include "core/table/aggregate.h"
#include "core/table/ops.h"
#include "core/text/pyliteral.h"
#include "core/text/regex.h"

namespace veltora::basicstats {

using table::Agg;
using table::AggSpec;
using table::Cell;
using table::Column;
using table::Table;

namespace {

Agg aggregationOf(const std::string& name) {
  if (name == "count") return Agg::Count;
  if (name == "sum") return Agg::Sum;
  if (name == "nunique") return Agg::NUnique;
  throw Error("未知的统计方式：" + name);
}

// Whole names are compared, so a column called "报告日期" does not count as time-like.
bool timeLike(const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n == "日期" || n == "时间" || n == "季度"; });
}

// Missing cells and texts become NaN, which the sums and shares below skip.
double numberOf(const Cell& cell) { return cell.isNumber() ? cell.asFloat() : std::nan(""); }

// A zero base or a cell without a number leaves the share NaN instead of dividing. For example, 1
// of 3 gives 33.33 with the default factor.
Column sharesOf(const Column& counts, double base, double factor = 1.0) {
  std::vector<double> out(counts.size(), std::nan(""));
  for (size_t row = 0; row < counts.size(); ++row) {
    const double value = numberOf(counts.at(row));
    if (!std::isnan(value) && base != 0) out[row] = factor * table::roundHalfEven(100 * value / base, 2);
  }
  return Column::float64s(std::move(out));
}

}  // namespace

std::string columnListText(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t index = 0; index < names.size(); ++index) out += (index ? ", " : "") + text::pyStrRepr(names[index]);
  return out + "]";
}

DeepView TOOLS_deep_view(const Table& data, const std::vector<std::string>& selection,
                         const std::pair<std::string, std::string>& selection2, int methon) {
  if (selection.empty()) throw Error("深度查看失败：没有分组列");
  const Agg kind = aggregationOf(selection2.second);
  // The result is dropped on purpose: the lookup throws for a missing value column before any work
  // is done.
  data.column(selection2.first);
  if (methon == 0) {
    // The same filled copy is grouped and later returned as the source, so a group labelled
    // "这个没有填写" finds its rows there under that very text.
    Table filled = data;
    for (const std::string& name : selection) {
      const Column& cells = filled.column(name);
      if (cells.type() == table::ColumnType::Text) {
        // Missing codes become the text's code; a column without one stays as it is.
        const auto codes = cells.codes();
        if (std::find(codes.begin(), codes.end(), Column::kMissingCode) == codes.end()) continue;
        table::TextColumnBuilder builder;
        builder.reserve(codes.size());
        for (size_t row = 0; row < codes.size(); ++row)
          builder.append(codes[row] == Column::kMissingCode ? std::string_view("这个没有填写") : cells.textAt(row));
        filled.assign(name, builder.finish());
        continue;
      }
      // A column of another type is rebuilt from cells only if something was missing; without gaps
      // it keeps its type.
      std::vector<Cell> values(cells.size());
      bool changed = false;
      for (size_t row = 0; row < cells.size(); ++row) {
        values[row] = cells.isMissing(row) ? (changed = true, Cell::text("这个没有填写")) : cells.at(row);
      }
      if (changed) filled.assign(name, Column::fromCells(values));
    }
    Table grouped = table::groupBy(filled, selection, {AggSpec(selection2.first, kind, "计数")});
    std::vector<table::SortKey> keys;
    // One time-like column among the keys is enough to sort by all keys, descending, so the latest
    // period comes first. Otherwise the largest count leads.
    if (timeLike(selection)) {
      for (const std::string& name : selection) keys.push_back({name, false});
    } else {
      keys.push_back({"计数", false});
    }
    grouped = table::sortBy(grouped, keys);
    grouped.resetRowLabels();
    // The base is the sum of the groups' values. With "nunique", a code found in two groups is
    // counted in both: groups of 3 and 2 sharing one code give a base of 5 and shares of 60 and
    // 40.
    double sum = 0;
    for (size_t row = 0; row < grouped.rowCount(); ++row) {
      const double value = numberOf(grouped.at(row, "计数"));
      if (!std::isnan(value)) sum += value;
    }
    grouped.append("构成比(%)", sharesOf(grouped.column("计数"), sum));
    grouped.append("报表类型", Column::texts(std::vector<std::string>(grouped.rowCount(), "dfx_deepview_" + columnListText(selection))));
    return {std::move(grouped), std::move(filled)};
  }
  if (selection.size() < 2) throw Error("数据透视至少需要两个分组列");
  const std::vector<std::string> rowKeys(selection.begin(), selection.end() - 1);
  const std::string& across = selection.back();
  // Cells per (row key, column value) and the totals, each aggregated over its own rows.
  std::vector<std::string> both = rowKeys;
  both.push_back(across);
  // Totals are aggregated from the data and not added up from cells, because distinct counts do
  // not add: a code present in two columns counts 1 in each cell but 1 in the row total.
  const Table cells = table::groupBy(data, both, {AggSpec(selection2.first, kind, "v")});
  const Table rowTotals = table::groupBy(data, rowKeys, {AggSpec(selection2.first, kind, "计数")});
  const Table columnTotals = table::groupBy(data, {across}, {AggSpec(selection2.first, kind, "v")});
  // The separator after each part keeps keys apart that would otherwise run together, such as
  // ("ab", "c") and ("a", "bc").
  const auto keyText = [](const Table& t, const std::vector<std::string>& names, size_t row) {
    std::string key;
    for (const std::string& name : names) key += t.column(name).text(row) + '\x1f';
    return key;
  };
  // Rows: every combination of the row keys' distinct values, in ascending order.
  std::vector<std::vector<Cell>> distinct(rowKeys.size());
  for (size_t key = 0; key < rowKeys.size(); ++key) {
    // Only the distinct key values are used from this grouping; its size column is ignored.
    const Table values = table::groupBy(data, {rowKeys[key]}, {AggSpec("", Agg::Size, "n")});
    for (size_t row = 0; row < values.rowCount(); ++row) distinct[key].push_back(values.at(row, rowKeys[key]));
  }
  // Starting from one empty prefix, each key multiplies the list by its values: 2 values of the
  // first key and 3 of the second give 6 rows, with the second key changing fastest.
  std::vector<std::vector<Cell>> combos = {{}};
  for (const auto& values : distinct) {
    std::vector<std::vector<Cell>> next;
    for (const auto& prefix : combos)
      for (const Cell& value : values) {
        next.push_back(prefix);
        next.back().push_back(value);
      }
    combos = std::move(next);
  }
  if (rowKeys.size() == 1) {
    combos.clear();
    for (const Cell& value : distinct[0]) combos.push_back({value});
  }
  std::map<std::string, Cell> cellOf, totalOf;
  for (size_t row = 0; row < cells.rowCount(); ++row) cellOf[keyText(cells, both, row)] = cells.at(row, "v");
  for (size_t row = 0; row < rowTotals.rowCount(); ++row) totalOf[keyText(rowTotals, rowKeys, row)] = rowTotals.at(row, "计数");
  const size_t n = combos.size();
  // The extra row is the "All" row; each column built below must therefore push n values and then
  // one for "All".
  Table out(n + 1);
  for (size_t key = 0; key < rowKeys.size(); ++key) {
    std::vector<Cell> column;
    for (const auto& combo : combos) column.push_back(combo[key]);
    column.push_back(key == 0 ? Cell::text("All") : Cell());
    out.append(rowKeys[key], Column::fromCells(column));
  }
  // This must spell a key exactly as keyText does, including the closing separator, or the lookups
  // below find nothing.
  const auto comboKey = [&](size_t index) {
    std::string key;
    for (const Cell& value : combos[index]) key += table::textForm(value) + '\x1f';
    return key;
  };
  Cell grandTotal;
  {
    // A constant helper column puts all rows into one group, which yields the aggregate over the
    // whole table. With no rows there is no group, and the grand total stays missing.
    const Table all = table::groupBy(data.withColumn("\x1f", Column::int64s(std::vector<int64_t>(data.rowCount(), 0))), {"\x1f"},
                                     {AggSpec(selection2.first, kind, "v")});
    if (all.rowCount() > 0) grandTotal = all.at(0, "v");
  }
  for (size_t value = 0; value < columnTotals.rowCount(); ++value) {
    const std::string valueText = columnTotals.column(across).text(value);
    std::vector<Cell> column;
    for (size_t index = 0; index < n; ++index) {
      const auto found = cellOf.find(comboKey(index) + valueText + '\x1f');
      // A combination without data gets the text "0", not a number.
      column.push_back(found == cellOf.end() ? Cell::text("0") : found->second);
    }
    column.push_back(columnTotals.at(value, "v"));
    out.append(valueText, Column::fromCells(column));
  }
  std::vector<Cell> totals;
  // A combination of row keys that does not occur in the data has a missing total, and so a share
  // of NaN.
  for (size_t index = 0; index < n; ++index) {
    const auto found = totalOf.find(comboKey(index));
    totals.push_back(found == totalOf.end() ? Cell() : found->second);
  }
  totals.push_back(grandTotal);
  out.append("计数", Column::fromCells(totals));
  // Time-like tables by their row keys, descending; others by 计数; "All" after equal data rows.
  std::vector<uint32_t> order(n);
  for (size_t index = 0; index < n; ++index) order[index] = static_cast<uint32_t>(index);
  // `selection` includes the column laid across, so a 季度 there also selects this order. `order`
  // names only the n data rows, which keeps "All" out of the sort; its position n is added last.
  // With n = 3 and sorted positions 2, 0, 1 the table is taken as 2, 0, 1, 3.
  if (timeLike(selection)) {
    Table keysOnly = out.selectPositions([&] {
      std::vector<size_t> positions;
      for (size_t key = 0; key < rowKeys.size(); ++key) positions.push_back(key);
      return positions;
    }()).take(order);
    std::vector<table::SortKey> keys;
    for (const std::string& name : rowKeys) keys.push_back({name, false});
    const std::vector<uint32_t> sorted = table::sortOrder(keysOnly, keys);
    std::vector<uint32_t> reordered;
    for (uint32_t position : sorted) reordered.push_back(order[position]);
    reordered.push_back(static_cast<uint32_t>(n));
    out = out.take(reordered);
  } else {
    // Here "All" is sorted along with the rest: counts of 5 and 3 with a total of 8 read 8, 5, 3.
    out = table::sortBy(out, {{"计数", false}});
  }
  out.resetRowLabels();
  // Shares of the "All" row's total, so "All" reads 100.0.
  double base = numberOf(grandTotal);
  // A missing grand total is passed as 0, which makes every share NaN.
  out.append("构成比(%)", sharesOf(out.column("计数"), std::isnan(base) ? 0 : base));
  // The tag lists the row keys only; the column laid across is left out.
  out.append("报表类型", Column::texts(std::vector<std::string>(out.rowCount(), "dfx_deepview_" + columnListText(rowKeys))));
  return {std::move(out), data};
}

// Each term is used as a regular expression and counted on its own, so a row can count for several
// terms. The cells "ab", "a" and "b" with the terms a and b give 2 and 2, a base of 4 and shares
// of 50 each.
Table TOOLS_count_elements(const Table& df, const Cell& elements, const std::string& column_name) {
  const Column& cells = df.column(column_name);
  std::vector<std::string> terms;
  std::vector<int64_t> counts;
  for (const std::string& term : TOOLS_get_list(elements)) {
    const text::Regex pattern(term);
    int64_t count = 0;
    if (cells.type() == table::ColumnType::Text) {
      // Each distinct text is matched once.
      const auto& dictionary = cells.dictionary();
      // -1 marks a text not yet tested, while 0 and 1 hold the answer and are added directly to
      // the count.
      std::vector<int8_t> byCode(dictionary.size(), -1);
      for (const uint32_t code : cells.codes()) {
        if (code == Column::kMissingCode) continue;
        if (byCode[code] < 0) byCode[code] = pattern.contains(dictionary.at(code)) ? 1 : 0;
        count += byCode[code];
      }
    } else {
      for (size_t row = 0; row < cells.size(); ++row) {
        if (cells.isMissing(row)) continue;
        const Cell cell = cells.at(row);
        // Numbers and other non-text cells do not match, whatever their text form would be.
        if (cell.isText() && pattern.contains(cell.asText())) ++count;
      }
    }
    // Terms found in no row are left out of the result.
    if (count == 0) continue;
    terms.push_back(term);
    counts.push_back(count);
  }
  double sum = 0;
  for (int64_t count : counts) sum += static_cast<double>(count);
  Table out(terms.size());
  out.append("index", Column::texts(terms));
  out.append("计数", Column::int64s(counts));
  out.append("构成比(%)", sharesOf(out.column("计数"), sum));
  out.append("报表类型", Column::texts(std::vector<std::string>(terms.size(), "dfx_deepvie2_" + columnListText({column_name}))));
  return out;
}

}  // namespace veltora::basicstats
