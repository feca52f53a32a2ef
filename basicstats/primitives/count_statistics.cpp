/*
 * Summarises how often values occur and turns dictionary texts into two-column tables. The column
 * statistics count the distinct values first and describe those frequencies, not the values
 * themselves. The dictionary functions share one form, a table with `index` for keys and `content`
 * for values, reached either from a map cell directly or by parsing a Python literal.
 */
#include "basicstats/primitives/count_statistics.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "basicstats/primitives/counting.h"
#include "core/platform/error.h"
#include "core/stats/distributions.h"
#include "core/table/render.h"
#include "core/text/excerpt.h"
#include "core/text/pyliteral.h"

namespace veltora::basicstats {

using table::Cell;
using table::Column;
using table::Table;

namespace {

double round2(double value) { return table::roundHalfEvenExact(value, 2); }

// A column holding A, A, B has the frequencies 2 and 1, so the mean reported from it is 1.5,
// whatever A and B are.
stats::CountSummary frequencySummary(const Column& values) {
  const Cell counts = STAT_countx(values);
  std::vector<double> frequencies;
  frequencies.reserve(counts.asMap().size());
  for (const auto& [value, count] : counts.asMap()) frequencies.push_back(static_cast<double>(count.asInt()));
  return stats::summariseCounts(frequencies);
}

Cell toCell(const text::PyValue& value) {
  switch (value.kind()) {
    case text::PyValue::Kind::kNone: return Cell::none();
    case text::PyValue::Kind::kBool: return Cell::boolean(value.asBool());
    case text::PyValue::Kind::kInt: return Cell::integer(value.asInt());
    case text::PyValue::Kind::kFloat: return Cell::number(value.asFloat());
    case text::PyValue::Kind::kStr: return Cell::text(value.asStr());
    // Nested values such as lists have no cell kind here and are kept as their Python text.
    default: return Cell::text(text::pyRepr(value));
  }
}

Table dictionaryTable(const Cell& x) {
  if (x.isText()) return TOOLS_strdict_to_pd(x.asText());
  // A cell that is neither text nor map is parsed from its text form, so one that does not spell a
  // dictionary ends in the Error of TOOLS_strdict_to_pd.
  if (x.kind() != Cell::Kind::Map) return TOOLS_strdict_to_pd(table::textForm(x));
  std::vector<Cell> keys;
  std::vector<Cell> values;
  for (const auto& [key, value] : x.asMap()) {
    keys.push_back(key);
    values.push_back(value);
  }
  Table out(keys.size());
  // An empty dictionary still yields both columns, with no rows, so lookups by column name keep
  // working.
  out.append("index", keys.empty() ? Column::objects({}) : Column::fromCells(keys));
  out.append("content", values.empty() ? Column::objects({}) : Column::fromCells(values));
  return out;
}

}  // namespace

double STAT_get_mean(const Column& df) { return round2(frequencySummary(df).mean); }
double STAT_get_std(const Column& df) { return round2(frequencySummary(df).std); }
double STAT_get_95ci(const Column& data) { return round2(frequencySummary(data).upper95); }

StatisticsTriple STAT_get_mean_std_ci(const Cell& x, double allx) {
  const Table entries = dictionaryTable(x);
  std::vector<double> values;
  const Column& content = entries.column("content");
  for (size_t row = 0; row < entries.rowCount(); ++row) {
    const Cell value = content.at(row);
    // Booleans pass as numbers; anything else, including None or a number written as text, stops
    // the calculation.
    if (!value.isNumber() && value.kind() != Cell::Kind::Bool)
      throw Error("计算均值失败：字典的值 " + table::messageForm(value) + " 不是数字");
    // Each value is scaled before the summary: with `allx` 100, a content of 50 enters as 0.5.
    values.push_back(value.asFloat() / allx);
  }
  const stats::CountSummary summary = stats::summariseCounts(values);
  // The upper limit is handed on unrounded, unlike the mean and deviation beside it and unlike
  // STAT_get_95ci.
  return {round2(summary.mean), round2(summary.std), summary.upper95};
}

Table TOOLS_strdict_to_pd(const std::string& strdict) {
  const text::PyValue parsed = text::parsePyLiteral(strdict);
  if (!parsed.isDict()) throw Error("字典解析失败：" + text::boundedExcerpt(strdict) + " 不是字典");
  std::vector<Cell> keys;
  std::vector<Cell> values;
  for (const auto& entry : parsed.entries()) {
    keys.push_back(toCell(entry.key));
    values.push_back(toCell(entry.value));
  }
  Table out(keys.size());
  out.append("index", keys.empty() ? Column::objects({}) : Column::fromCells(keys));
  out.append("content", values.empty() ? Column::objects({}) : Column::fromCells(values));
  return out;
}

Table STAT_findx_value(const Cell& x, const Cell& who, std::ostream* console) {
  // A map is written out and parsed again, so it goes through the same key and value conversion as
  // a dictionary given as text.
  const Table entries = dictionaryTable(x.kind() == Cell::Kind::Map ? Cell::text(table::textForm(x)) : x);
  const std::string wanted = table::textForm(who);
  std::vector<Cell> keys;
  std::vector<Cell> values;
  for (size_t row = 0; row < entries.rowCount(); ++row) {
    const Cell key = entries.at(row, 0);
    // Only text keys can match: looking for 1 does not find the integer key 1, although both read
    // "1".
    const bool match = key.isText() && key.asText() == wanted;
    // Rows without a match are blanked, not dropped. For {'a': 1, 'b': 2} and 'b', row 0 is
    // missing in both columns and row 1 holds 'b' and 2.
    keys.push_back(match ? key : Cell::missing());
    values.push_back(match ? entries.at(row, 1) : Cell::missing());
  }
  Table out(keys.size());
  out.append("index", keys.empty() ? Column::objects({}) : Column::fromCells(keys));
  out.append("content", values.empty() ? Column::objects({}) : Column::fromCells(values));
  if (console) *console << table::renderPlain(out, table::PlainTextOptions{.asShown = true}) << std::endl;
  return out;
}

}  // namespace veltora::basicstats
