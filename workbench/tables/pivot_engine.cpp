/*
 * Computes pivots over a table and shapes them for display. TOOLS_create_pivot_tool chooses
 * between the standard pivot, where all value columns share the label columns, and the custom
 * pivot, where a value column may have a label of its own; it then joins the multi-value columns,
 * adds ratios, turns count mappings into text and appends the tag column. batchPivot runs one
 * count or pivot per requested column and stacks the parts, changing its working table on the way.
 * fillMissingWithZero prepares grouping columns beforehand, and parseMultiValueText reads the
 * mapping that drives the multi-value columns. No results are kept between calls.
 */
#include "workbench/tables/pivot_engine.h"

#include "core/platform/failure_text.h"
#include "workbench/tables/helpers_count.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <map>
#include <set>

#include "core/platform/error.h"
#include "core/platform/thread_pool.h"
#include "core/table/aggregate.h"
#include "core/table/ops.h"
#include "core/table/pivot.h"
#include "core/text/pyliteral.h"
#include "core/text/unicode.h"

namespace veltora::workbench {

namespace {

using table::Agg;
using table::AggSpec;
using table::Cell;
using table::Column;
using table::Table;

constexpr std::string_view kCompositionColumn = "构成比";
// A table with a column of this name keeps its count mappings as they are; see renderCountLists.
constexpr std::string_view kKeepMappingsColumn = "不在历史库中的不良反应";

void consoleLine(std::string_view line) {
  std::string out(line);
  out += '\n';
  std::cout << out << std::flush;
}

// The aggregation of one value column by its name; the count codes become ValueCounts.
AggSpec resolveAggregation(const std::string& column, const std::string& name) {
  // Count is only a starting value; each path that returns sets the kind again.
  AggSpec spec(column, Agg::Count);
  // Count codes are tried before the plain names, so a name that countCodeSeparator recognises
  // never reaches the map below.
  if (std::optional<std::string> separator = countCodeSeparator(name)) {
    spec.kind = Agg::ValueCounts;
    if (!separator->empty()) spec.splitter = countSplitter(*separator);
    return spec;
  }
  static const std::map<std::string, Agg, std::less<>> kNames = {
      {"count", Agg::Count},   {"nunique", Agg::NUnique}, {"sum", Agg::Sum},   {"mean", Agg::Mean},
      {"median", Agg::Median}, {"std", Agg::Std},         {"size", Agg::Size}, {"unique", Agg::Unique},
      // A cell holds one value: the running total of a group ends at the group's sum.
      {"cumsum", Agg::Sum},
  };
  const auto found = kNames.find(name);
  if (found == kNames.end()) throw Error("透视失败：未知的聚合方法 '" + name + "'");
  spec.kind = found->second;
  return spec;
}

// Value columns with their aggregations, a column named twice keeping its first place and its last
// aggregation.
std::vector<std::pair<std::string, std::string>> pairValues(const PivotSpec& spec) {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < spec.value_cols.size(); ++i) {
    // Aggregations belong to value columns by position, so a short list fails here, while surplus
    // aggregations are ignored.
    if (i >= spec.agg_methods.size())
      throw Error("透视失败：值列 '" + spec.value_cols[i] + "' 缺少聚合方法");
    // Columns A, B, A with sum, count, mean give A: mean, B: count.
    auto same = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == spec.value_cols[i]; });
    if (same != out.end()) {
      same->second = spec.agg_methods[i];
    } else {
      out.emplace_back(spec.value_cols[i], spec.agg_methods[i]);
    }
  }
  return out;
}

std::string trimmed(std::string_view text) { return std::string(text::strip(text)); }

bool isTotalLabel(const Cell& cell) { return cell.isText() && cell.asText() == kTotalLabel; }

// The row-label columns of the kept row groups, with the totals row ("合计", then empty texts).
void appendRowLabels(Table& out, const std::vector<std::string>& rows, const Table& rowKeys,
                     const std::vector<uint32_t>& keptRows, bool totalsRow) {
  // Row keys and totals label are joined here so that every row-label column ends up with the same
  // length: the kept rows, plus one when there is a totals row.
  for (size_t k = 0; k < rows.size(); ++k) {
    Column keys = rowKeys.column(k).take(keptRows);
    if (totalsRow && keys.type() == table::ColumnType::Text) {
      // A text column stays a text column: its codes are carried over, each distinct text once.
      const table::TextDictionary& texts = keys.dictionary();
      // Maps old dictionary codes to the builder's codes, with kMissingCode meaning "not carried
      // yet". For codes 5, 5, 2 the texts of 5 and 2 are each handed over once, and the second 5
      // reuses its entry.
      std::vector<uint32_t> carried(texts.size(), Column::kMissingCode);
      table::TextColumnBuilder builder;
      builder.reserve(keys.size() + 1);
      for (const uint32_t code : keys.codes()) {
        if (code == Column::kMissingCode) {
          builder.appendMissing();
          continue;
        }
        if (carried[code] == Column::kMissingCode) carried[code] = builder.code(texts.at(code));
        builder.appendCode(carried[code]);
      }
      builder.append(k == 0 ? kTotalLabel : std::string_view());
      keys = builder.finish();
    } else if (totalsRow) {
      // The total label is text, so keys of another type are rebuilt from single cells to let both
      // stand in one column.
      std::vector<Cell> cells;
      cells.reserve(keptRows.size() + 1);
      for (size_t r = 0; r < keys.size(); ++r) cells.push_back(keys.at(r));
      cells.push_back(Cell::text(k == 0 ? std::string(kTotalLabel) : std::string()));
      keys = Column::fromCells(cells);
    }
    out.append(rows[k], std::move(keys));
  }
}

Table emptyRowLabels(const Table& df, const std::vector<std::string>& rows) {
  // With no value columns there is nothing to group: the result has the row-label columns and no
  // rows.
  Table out(0);
  for (const std::string& name : rows) out.append(name, df.column(name).take({}));
  return out;
}

// ---- standard pivot ----

struct BuiltColumn {
  std::vector<std::string> parts;  // value column, then label values or "合计"
  std::vector<Cell> cells;         // one per result row
};

// The parts A, x, y give "Axy", or "A_x_y" with underscores; blanks at the ends of the finished
// name are removed.
std::string joinParts(const std::vector<std::string>& parts, bool withUnderscore) {
  std::string name;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i && withUnderscore) name += '_';
    name += parts[i];
  }
  return trimmed(name);
}

Table standardPivot(const Table& df, const PivotSpec& spec, const std::vector<std::string>& labels) {
  std::vector<std::pair<std::string, std::string>> values = pairValues(spec);
  // Value blocks appear in order of column name, not in the order of the description. pairValues
  // has made the names unique, so the aggregation never decides the order.
  std::sort(values.begin(), values.end());
  // The returned positions are dropped: the lookups serve only to report an unknown name, also
  // when there are no value columns and the function returns early.
  for (const std::string& name : spec.row_labels) df.position(name);
  for (const std::string& name : labels) df.position(name);
  if (values.empty()) return emptyRowLabels(df, spec.row_labels);

  table::PivotRequest request;
  request.rows = spec.row_labels;
  request.labels = labels;
  for (const auto& [column, name] : values) request.values.push_back(resolveAggregation(column, name));
  // Totals exist only with label columns; without them each value column yields one plain column.
  const bool totals = !labels.empty();
  request.totals = totals;
  const table::PivotResult p = table::pivot(df, request);

  if (totals) {
    for (size_t l = 0; l < p.labelCount; ++l) {
      for (size_t k = 0; k < labels.size(); ++k) {
        // Label values become parts of column names, so they must be text; the asText call further
        // down depends on this check.
        const Cell value = p.labelKeys.at(l, k);
        if (!value.isText())
          throw Error("透视失败：列标签 '" + labels[k] + "' 的值 " + table::messageForm(value) + " 不是文本");
        if (isTotalLabel(value)) throw Error("透视失败：列标签 '" + labels[k] + "' 含有值“合计”，与合计行冲突");
      }
    }
    // A row key equal to the total label could not be told apart from the totals row appended
    // later.
    for (size_t r = 0; r < p.rowCount; ++r)
      for (size_t k = 0; k < spec.row_labels.size(); ++k)
        if (isTotalLabel(p.rowKeys.at(r, k)))
          throw Error("透视失败：行标签 '" + spec.row_labels[k] + "' 含有值“合计”，与合计行冲突");
  }

  // Row groups whose cells are all empty are left out.
  std::vector<uint32_t> keptRows;
  // One list of kept rows serves all value blocks, so a row stays if any value column has a cell
  // in it, and all columns keep equal length.
  for (size_t r = 0; r < p.rowCount; ++r) {
    bool any = false;
    for (size_t v = 0; v < values.size() && !any; ++v)
      for (size_t l = 0; l < p.labelCount && !any; ++l) any = !p.cell(v, r, l).isMissing();
    if (any) keptRows.push_back(static_cast<uint32_t>(r));
  }

  // A pivot without any group has no totals row either.
  const bool totalsRow = totals && !keptRows.empty();
  std::vector<std::vector<BuiltColumn>> blocks(values.size());
  for (size_t v = 0; v < values.size(); ++v) {
    for (size_t l = 0; l < p.labelCount; ++l) {
      BuiltColumn column;
      column.parts.push_back(values[v].first);
      for (size_t k = 0; k < labels.size(); ++k) column.parts.push_back(p.labelKeys.at(l, k).asText());
      bool any = false;
      for (uint32_t r : keptRows) {
        column.cells.push_back(p.cell(v, r, l));
        any = any || !column.cells.back().isMissing();
      }
      if (!any) continue;  // a column whose cells are all empty is left out
      // The total is added after the emptiness test, so a total alone does not keep a column.
      if (totalsRow) column.cells.push_back(p.labelTotals[v][l]);
      blocks[v].push_back(std::move(column));
    }
    if (totalsRow) {
      BuiltColumn column;
      column.parts = {values[v].first, std::string(kTotalLabel)};
      // The block's last column holds the row totals, and its bottom cell is the grand total,
      // matching the extra row that appendRowLabels adds.
      for (uint32_t r : keptRows) column.cells.push_back(p.rowTotals[v][r]);
      column.cells.push_back(p.grandTotals[v]);
      blocks[v].push_back(std::move(column));
    }
  }

  // Names: parts joined with nothing between them; a value block with a name that another column
  // of the result also gets has all its names joined with "_" instead.
  std::vector<std::vector<std::string>> names(values.size());
  // Counts each name over the row labels and all blocks. Value columns A and AB with label values
  // BC and C both produce "ABC", so both blocks switch to underscores: A_BC, A_C, AB_BC, AB_C and
  // so on.
  std::map<std::string, int> uses;
  for (const std::string& row : spec.row_labels) ++uses[row];
  for (size_t v = 0; v < values.size(); ++v)
    for (const BuiltColumn& column : blocks[v]) {
      names[v].push_back(totals ? joinParts(column.parts, false) : column.parts[0]);
      ++uses[names[v].back()];
    }
  if (totals) {
    for (size_t v = 0; v < values.size(); ++v) {
      // The counts stay those of the first names while blocks are renamed, so the outcome does not
      // depend on the order in which blocks are visited.
      const bool collides = std::any_of(names[v].begin(), names[v].end(), [&](const std::string& n) { return uses[n] > 1; });
      if (!collides) continue;
      for (size_t c = 0; c < blocks[v].size(); ++c) names[v][c] = joinParts(blocks[v][c].parts, true);
    }
  }

  Table out(0);
  appendRowLabels(out, spec.row_labels, p.rowKeys, keptRows, totalsRow);
  for (size_t v = 0; v < values.size(); ++v)
    for (size_t c = 0; c < blocks[v].size(); ++c) out.append(names[v][c], Column::fromCells(blocks[v][c].cells));
  if (out.columnCount() == 0) out = Table(keptRows.size() + (totalsRow ? 1 : 0));
  return out;
}

// ---- custom pivot ----

Table spreadOne(const Table& df, const std::vector<std::string>& rows, const std::string& value,
                const std::string& aggregation, const std::string& label) {
  // Pivots one value column by its own label column; customPivot joins the tables this returns.
  table::PivotRequest request;
  request.rows = rows;
  request.labels = {label};
  request.values = {resolveAggregation(value, aggregation)};
  const table::PivotResult p = table::pivot(df, request);

  std::vector<std::string> labelNames;
  // Label texts are prefixed with the value column here and again when the column is appended:
  // value A with label x gives "Ax" and finally "A_Ax".
  for (size_t l = 0; l < p.labelCount; ++l) {
    const Cell key = p.labelKeys.at(l, 0);
    if (key.isText()) {
      labelNames.push_back(trimmed(value + key.asText()));
    } else if (key.isNumber() && key.asFloat() == 0) {
      labelNames.push_back(value);
    } else {
      throw Error("透视失败：列标签 '" + label + "' 的值 " + table::messageForm(key) + " 不是文本");
    }
  }
  std::vector<uint32_t> keptRows;
  for (size_t r = 0; r < p.rowCount; ++r) {
    bool any = false;
    for (size_t l = 0; l < p.labelCount && !any; ++l) any = !p.cell(0, r, l).isMissing();
    // Rows are judged by this value column alone, so the tables of two value columns may hold
    // different row groups; the outer join in customPivot brings them together.
    if (any) keptRows.push_back(static_cast<uint32_t>(r));
  }
  Table out(0);
  appendRowLabels(out, rows, p.rowKeys, keptRows, false);
  for (size_t l = 0; l < p.labelCount; ++l) {
    std::vector<Cell> cells;
    bool any = false;
    for (uint32_t r : keptRows) {
      cells.push_back(p.cell(0, r, l));
      any = any || !cells.back().isMissing();
    }
    if (any) out.append(value + "_" + labelNames[l], Column::fromCells(cells));
  }
  return out;
}

Table customPivot(const Table& df, const PivotSpec& spec, const NameMap& labelMap) {
  // Unlike the standard pivot, columns with a label keep the order of the description; only those
  // without a label are sorted.
  const std::vector<std::pair<std::string, std::string>> values = pairValues(spec);
  for (const std::string& name : spec.row_labels) df.position(name);
  if (values.empty()) return emptyRowLabels(df, spec.row_labels);

  std::optional<Table> spread;
  std::vector<std::pair<std::string, std::string>> others;
  for (const auto& [value, aggregation] : values) {
    // Searched from the back, so the last entry for a value column wins if the mapping names it
    // twice.
    auto label = std::find_if(labelMap.rbegin(), labelMap.rend(), [&](const auto& e) { return e.first == value; });
    if (label == labelMap.rend()) {
      others.emplace_back(value, aggregation);
      continue;
    }
    Table one = spreadOne(df, spec.row_labels, value, aggregation, label->second);
    // The first table starts the result and later ones are joined on the row labels. The outer
    // join keeps a row group that only one side has.
    spread = spread ? table::merge(*spread, one, spec.row_labels, table::JoinKind::Outer) : std::move(one);
  }
  std::optional<Table> grouped;
  if (!others.empty()) {
    std::sort(others.begin(), others.end());
    std::vector<AggSpec> aggregations;
    for (const auto& [value, aggregation] : others) aggregations.push_back(resolveAggregation(value, aggregation));
    grouped = table::groupBy(df, spec.row_labels, aggregations);
  }
  if (spread && grouped) return table::merge(*spread, *grouped, spec.row_labels, table::JoinKind::Outer);
  // values is not empty here, and each value goes either to spread or to others, so at least one
  // of the two tables exists.
  return spread ? *spread : *grouped;
}

// ---- multi-value columns ----

Table multiValueColumns(const Table& df, const PivotSpec& spec, bool totals) {
  for (const std::string& name : spec.row_labels) df.position(name);
  std::vector<std::pair<std::string, std::string>> entries;
  // A repeated column keeps one entry with its last aggregation, since two entries would produce
  // two columns of the same name.
  for (const auto& [column, aggregation] : spec.text_content) {
    auto same = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == column; });
    if (same != entries.end()) {
      same->second = aggregation;
    } else {
      entries.emplace_back(column, aggregation);
    }
  }
  // From here on entries fixes the order: request values, grand totals and output columns all use
  // the same index v.
  std::sort(entries.begin(), entries.end());
  table::PivotRequest request;
  request.rows = spec.row_labels;
  for (const auto& [column, aggregation] : entries) {
    df.position(column);
    request.values.push_back(resolveAggregation(column, aggregation));
  }
  // Cells only: with one value per request and no label columns, the total of a row group would
  // be its cell again. The totals row is computed below over the total rows.
  const table::PivotResult p = table::pivot(df, request);
  std::vector<Cell> grandTotals;
  if (totals) {
    for (size_t r = 0; r < p.rowCount; ++r)
      for (size_t k = 0; k < spec.row_labels.size(); ++k)
        if (isTotalLabel(p.rowKeys.at(r, k)))
          throw Error("行标签 '" + spec.row_labels[k] + "' 含有值“合计”，与合计行冲突");
    // Total rows: a value in every row-label column and every multi-value column.
    std::vector<std::string> used = spec.row_labels;
    for (const auto& entry : entries) used.push_back(entry.first);
    std::vector<const Column*> usedColumns;
    for (const std::string& name : used) usedColumns.push_back(&df.column(name));
    std::vector<uint32_t> totalRows;
    // A row missing any one of these columns is left out of the totals of all of them, so a grand
    // total can differ from the sum of the cells above it.
    for (size_t row = 0; row < df.rowCount(); ++row) {
      bool ok = true;
      for (const Column* column : usedColumns) ok = ok && !column->isNa(row);
      if (ok) totalRows.push_back(static_cast<uint32_t>(row));
    }
    std::vector<std::string> keyNames;
    for (const auto& entry : entries) keyNames.push_back(entry.first);
    // Selected in the order of entries, so that column v pairs with request.values[v].
    const Table covered = df.select(keyNames).take(totalRows);
    // One task per column, each into its own slot; the first column's failure is the one reported.
    grandTotals.resize(entries.size());
    std::vector<std::exception_ptr> failed(entries.size());
    // With no total rows the grand totals stay default-constructed cells.
    if (!totalRows.empty()) {
      platform::parallelTasks(entries.size(), [&](size_t v) {
        try {
          // Totals are aggregated afresh from the rows instead of being added up from group cells,
          // which would be wrong for mean, median or nunique: groups {a, b} and {b} have 2 and 1
          // distinct values, but 2 in total.
          const std::unique_ptr<table::Aggregator> agg = table::makeAggregator(request.values[v], covered.column(v));
          const std::unique_ptr<table::AggState> state = agg->newState();
          for (uint32_t row = 0; row < covered.rowCount(); ++row) state->consume(row);
          grandTotals[v] = state->finish();
        } catch (...) {
          failed[v] = std::current_exception();
        }
      });
    }
    // The failures are checked in column order once the tasks are done, so the reported one does
    // not depend on which task failed first.
    for (const std::exception_ptr& failure : failed)
      if (failure) std::rethrow_exception(failure);
  }

  // Groups whose cells are all missing stay in this table; the left join of the caller decides
  // which rows survive.
  std::vector<uint32_t> allRows(p.rowCount);
  for (size_t r = 0; r < p.rowCount; ++r) allRows[r] = static_cast<uint32_t>(r);
  Table out(0);
  appendRowLabels(out, spec.row_labels, p.rowKeys, allRows, totals);
  for (size_t v = 0; v < entries.size(); ++v) {
    std::vector<Cell> cells;
    // Without label columns there is a single label slot, index 0.
    for (size_t r = 0; r < p.rowCount; ++r) cells.push_back(p.cell(v, r, 0));
    if (totals) cells.push_back(grandTotals[v]);
    out.append(trimmed(entries[v].first), Column::fromCells(cells));
  }
  return out;
}

// ---- ratios ----

double numberAt(const Table& t, size_t row, size_t position, std::string_view what) {
  const Cell cell = t.at(row, position);
  // Missing cells become NaN, which compositionRatio leaves out of its sum; any other cell that is
  // neither number nor Bool is an error naming the column.
  if (cell.isNa()) return std::nan("");
  if (cell.isNumber() || cell.kind() == Cell::Kind::Bool) return cell.asFloat();
  throw Error(std::string(what) + "：列 '" + t.name(position) + "' 的值 " + table::messageForm(cell) + " 不是数字");
}

// 构成比: shares of the totals row when there is one, else of the column's sum.
Table compositionRatio(Table t, const std::string& column, bool ofTotalsRow) {
  // With a totals row the plain sum below would count every value twice, once in its row and once
  // in the total.
  if (ofTotalsRow) return SMALL_add_composition_ratio(t, column);
  const std::optional<size_t> position = t.find(column);
  if (!position) throw Error(table::missingColumnMessage(column));
  const size_t n = t.rowCount();
  std::vector<double> values(n);
  double total = 0;
  for (size_t row = 0; row < n; ++row) {
    values[row] = numberAt(t, row, *position, "计算构成比失败");
    if (!std::isnan(values[row])) total += values[row];
  }
  std::vector<double> shares(n);
  // Values 1 and 2 sum to 3 and give 33.33 and 66.67. A NaN value gives a NaN share without
  // disturbing the others.
  for (size_t row = 0; row < n; ++row) shares[row] = table::roundHalfEven(values[row] / total * 100, 2);
  t.assign(std::string(kCompositionColumn), Column::float64s(std::move(shares)));
  return table::sortBy(t, {{std::string(kCompositionColumn), false}});
}

// ---- count lists ----

std::string pyText(const text::PyValue& value) { return value.isStr() ? value.asStr() : text::pyRepr(value); }

// Returns nullopt for a cell that should stay as it is. A Map cell, or a text such as "{'a': 2,
// 'b': 1}", becomes "a（2）、b（1）"; an empty mapping becomes an empty text, which still counts as
// rendered.
std::optional<std::string> renderCountCell(const Cell& cell) {
  std::string out;
  if (cell.kind() == Cell::Kind::Map) {
    for (const auto& [key, count] : cell.asMap()) {
      if (!out.empty()) out += "、";
      out += table::textForm(key) + "（" + table::textForm(count) + "）";
    }
    return out;
  }
  if (!cell.isText()) return std::nullopt;
  const std::string& t = cell.asText();
  // A cheap test that spares ordinary texts the parser.
  if (t.size() < 2 || t.front() != '{' || t.back() != '}') return std::nullopt;
  text::PyValue parsed;
  try {
    parsed = text::parsePyLiteral(t);
  } catch (const Error&) {
    return std::nullopt;
  }
  // Braces also enclose sets: "{1, 2}" parses but is no mapping, so it stays unchanged.
  if (!parsed.isDict()) return std::nullopt;
  for (const text::PyValue::Entry& entry : parsed.entries()) {
    if (!out.empty()) out += "、";
    out += pyText(entry.key) + "（" + pyText(entry.value) + "）";
  }
  return out;
}

Table renderCountLists(const Table& t) {
  if (t.has(kKeepMappingsColumn)) return t;
  Table out = t;
  for (size_t c = 0; c < t.columnCount(); ++c) {
    const Column& column = t.column(c);
    // Only these two column types are searched for mappings or their written form; the others pass
    // through untouched.
    if (column.type() != table::ColumnType::Object && column.type() != table::ColumnType::Text) continue;
    std::vector<Cell> cells;
    bool changed = false;
    cells.reserve(column.size());
    for (size_t row = 0; row < column.size(); ++row) {
      const Cell cell = column.at(row);
      if (std::optional<std::string> rendered = renderCountCell(cell)) {
        cells.push_back(Cell::text(std::move(*rendered)));
        changed = true;
      } else {
        cells.push_back(cell);
      }
    }
    // A column without any mapping is not rebuilt, so it keeps its stored form.
    if (changed) out.replace(c, Column::fromCells(cells));
  }
  return out;
}

}  // namespace

PivotOutcome TOOLS_create_pivot_tool(const Table& df, const PivotSpec& methon) {
  PivotOutcome outcome;
  const bool custom = methon.isCustom();
  const std::vector<std::string> noLabels;
  // Both choices are existing objects, so this binds a reference without copying. std::get is
  // evaluated only for a standard pivot, as it would throw on the other alternative.
  const std::vector<std::string>& labels = custom ? noLabels : std::get<std::vector<std::string>>(methon.col_labels);
  const bool totals = !custom && !labels.empty();

  Table result = custom ? customPivot(df, methon, std::get<NameMap>(methon.col_labels))
                        : standardPivot(df, methon, labels);

  if (!methon.text_content.empty()) {
    // result is assigned only after the join has succeeded, so a failure leaves the main pivot
    // whole and is passed on as text. Only Error is handled this way; other exceptions leave the
    // function.
    try {
      Table multi = multiValueColumns(df, methon, totals);
      // The left join keeps exactly the row groups of the main pivot. When totals exist, both
      // tables end with a row keyed by the total label and empty texts, so the two totals rows
      // meet in one.
      result = table::merge(result, multi, methon.row_labels, table::JoinKind::Left);
    } catch (const Error& e) {
      consoleLine("多选值列配置错误。");
      outcome.multiValueError = platform::describeFailure(e);
    }
  }

  if (methon.all_ratio.composition) result = compositionRatio(std::move(result), *methon.all_ratio.composition, totals);
  if (methon.all_ratio.composition && methon.all_ratio.pairs)
    SMALL_calculate_ratios(result, methon.all_ratio.pairs->first, methon.all_ratio.pairs->second);

  // Comes after the join so that count mappings from the multi-value columns are rendered too, and
  // after the ratios, which read the cells as the pivot made them.
  result = renderCountLists(result);
  const std::string tag = custom ? customPivotTag(methon.row_labels, std::get<NameMap>(methon.col_labels))
                                 : groupedTag(methon.row_labels);
  result.assign(std::string(kReportTypeColumn), Column::texts(std::vector<std::string>(result.rowCount(), tag)));
  outcome.table = std::move(result);
  return outcome;
}

// ---- the text box of the pivot dialog ----

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The end (one past the closing brace) of the literal that starts with the brace at `start`, or
// npos. Strings (with escapes and triple quotes) and comments are skipped.
size_t literalEnd(std::string_view t, size_t start) {
  // Finds only the extent and leaves the syntax to the parser; the kinds of brackets are not
  // matched against each other. In "{'a': '}'}x" the brace at index 7 lies inside a string, so the
  // result is 10.
  int depth = 0;
  size_t i = start;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '\'' || c == '"') {
      // Two quotes not followed by a third are an empty string: the first opens it and the second
      // closes it at once.
      const bool triple = i + 2 < t.size() && t[i + 1] == c && t[i + 2] == c;
      const size_t quoteLength = triple ? 3 : 1;
      i += quoteLength;
      bool closed = false;
      while (i < t.size()) {
        if (t[i] == '\\') {
          // Skips the escaped character, so \' does not close the string. After a backslash at the
          // very end, i passes the size and the loop ends with the string unclosed.
          i += 2;
          continue;
        }
        // A string in single quotation marks may not run over a line break; a triple-quoted one
        // may.
        if (!triple && t[i] == '\n') return std::string_view::npos;
        if (t[i] == c && (!triple || (i + 2 < t.size() && t[i + 1] == c && t[i + 2] == c))) {
          i += quoteLength;
          closed = true;
          break;
        }
        ++i;
      }
      if (!closed) return std::string_view::npos;
      continue;
    }
    if (c == '#') {
      while (i < t.size() && t[i] != '\n') ++i;
      continue;
    }
    if (c == '{' || c == '[' || c == '(') ++depth;
    if (c == '}' || c == ']' || c == ')') {
      if (--depth == 0) return i + 1;
      if (depth < 0) return std::string_view::npos;
    }
    ++i;
  }
  return std::string_view::npos;
}

}  // namespace

// Reads literals one after another, since each confirmation of the picker appends another. "{'A':
// 'sum'} {'B': 'count', 'A': 'mean'}" gives A: mean, B: count. Anything unreadable empties the
// whole result, including literals already read, so callers cannot tell bad text from blank text.
NameMap parseMultiValueText(std::string_view t) {
  NameMap out;
  size_t i = 0;
  while (true) {
    while (i < t.size() && isBlank(t[i])) ++i;
    if (i == t.size()) return out;
    if (t[i] != '{') return {};
    const size_t end = literalEnd(t, i);
    if (end == std::string_view::npos) return {};
    text::PyValue map;
    try {
      map = text::parsePyLiteral(t.substr(i, end - i));
    } catch (const Error&) {
      return {};
    }
    if (!map.isDict()) return {};
    for (const text::PyValue::Entry& entry : map.entries()) {
      if (!entry.key.isStr() || !entry.value.isStr()) return {};
      auto same = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == entry.key.asStr(); });
      if (same != out.end()) {
        same->second = entry.value.asStr();
      } else {
        out.emplace_back(entry.key.asStr(), entry.value.asStr());
      }
    }
    // literalEnd returns a position past the opening brace, so every round moves forward.
    i = end;
  }
}

}  // namespace veltora::workbench

namespace veltora::workbench {

namespace {

// The text form of every cell; a missing cell reads as the 0 that fills it.
Column textColumn(const Column& column) {
  table::TextColumnBuilder builder;
  builder.reserve(column.size());
  // The filled text follows the column type: "0.0" in a Float64 column, "0" in the others.
  const char* zero = column.type() == table::ColumnType::Float64 ? "0.0" : "0";
  for (size_t row = 0; row < column.size(); ++row) {
    if (column.isMissing(row)) {
      builder.append(zero);
    } else {
      builder.append(column.text(row));
    }
  }
  return builder.finish();
}

}  // namespace

Table fillMissingWithZero(const Table& df, const std::vector<std::string>& columns) {
  // Works on a copy, and each column is read from df, so naming a column twice gives the same
  // result as naming it once.
  Table out = df;
  for (const std::string& name : columns) {
    {
      const size_t position = df.position(name);
      const Column& column = df.column(position);
      bool anyMissing = false;
      for (size_t row = 0; row < column.size() && !anyMissing; ++row) anyMissing = column.isMissing(row);
      // Columns without gaps are left alone and keep their type.
      if (!anyMissing) continue;
      if (column.type() == table::ColumnType::Float64) {
        std::vector<double> values(column.float64s().begin(), column.float64s().end());
        for (double& v : values)
          if (std::isnan(v)) v = 0;
        out.replace(position, Column::float64s(std::move(values)));
        continue;
      }
      // Other types are rebuilt cell by cell: a text column x, missing becomes x and the integer
      // 0, not the text "0". spreadOne recognises that number as the missing label.
      std::vector<Cell> cells;
      cells.reserve(column.size());
      for (size_t row = 0; row < column.size(); ++row)
        cells.push_back(column.isMissing(row) ? Cell::integer(0) : column.at(row));
      out.replace(position, Column::fromCells(cells));
    }
  }
  return out;
}

Table batchPivot(Table& working, const BatchPivotRequest& request) {
  static const std::set<std::string, std::less<>> kMethods = {"nunique", "sum", "count"};
  if (!kMethods.count(request.method)) throw Error("批量透视失败：不支持的计数方法 '" + request.method + "'");
  // The requested columns and the count column are looked up before the first replacement, so an
  // unknown name among them leaves the working table unchanged.
  for (const std::string& name : request.columns) working.position(name);
  working.position(request.countColumn);
  // The name standardPivot gives the row-total column of the count column: its parts are the
  // column name and the total label, joined with nothing between them.
  const std::string ratio_col = request.countColumn + std::string(kTotalLabel);

  std::vector<Table> parts;
  for (const std::string& name : request.columns) {
    const size_t position = working.position(name);
    // The text form stays in the working table after the run, and batchPivotDrillDown later
    // compares its cells with the result's texts.
    working.replace(position, textColumn(working.column(position)));
    Table part;
    if (!request.pivotColumn) {
      part = SMALL_add_count_and_ratio(working, {name}, request.countColumn, request.method);
    } else {
      const size_t pivotPosition = working.position(*request.pivotColumn);
      // standardPivot accepts only text as label values, so numbers have to be converted first. In
      // later rounds the column is already text.
      working.replace(pivotPosition, textColumn(working.column(pivotPosition)));
      PivotSpec spec;
      spec.row_labels = {name};
      // Storing a vector rather than a NameMap makes this a standard pivot, which provides the
      // total column used for the ratio.
      spec.col_labels = std::vector<std::string>{*request.pivotColumn};
      spec.value_cols = {request.countColumn};
      spec.agg_methods = {request.method};
      spec.all_ratio.composition = ratio_col;
      part = TOOLS_create_pivot_tool(working, spec).table;
    }
    // Every part gets the same name for its key column so that the parts line up when stacked; the
    // column appended next records which source column the keys came from, and the drill-down
    // needs both.
    part = part.rename({{name, "项目"}});
    part.append("列名", Column::texts(std::vector<std::string>(part.rowCount(), name)));
    parts.push_back(std::move(part));
  }
  if (parts.empty()) return Table(0);
  return table::concat(parts, true);
}

}  // namespace veltora::workbench
