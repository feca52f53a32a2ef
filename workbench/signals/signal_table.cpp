#include "workbench/signals/signal_table.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <utility>

#include "core/platform/error.h"
#include "core/table/aggregate.h"
#include "workbench/signals/measures.h"
#include "workbench/signals/signal_common.h"

namespace veltora::workbench {
namespace {

using table::Column;
using table::GroupIndex;
using table::Table;

constexpr uint32_t kNone = GroupIndex::kNoGroup;

void requireDistinctRoles(const std::vector<std::string>& roles) {
  for (size_t i = 0; i < roles.size(); ++i)
    for (size_t j = i + 1; j < roles.size(); ++j)
      if (roles[i] == roles[j]) throw Error("信号检测：列 '" + roles[i] + "' 不能同时用于两个角色");
}

// Ordered ids of the values of one key column: equal values share an id, ids ascend with the
// values (the order of table grouping), kNone marks a missing value.
struct KeyIds {
  std::vector<uint32_t> id;
  uint32_t count = 0;
};

KeyIds orderedIds(const Table& df, const std::string& name) {
  const Column& column = df.column(name);
  KeyIds out;
  if (column.type() != table::ColumnType::Text) {
    GroupIndex groups = table::groupRows(df, {name});
    out.id = std::move(groups.groupOfRow);
    out.count = groups.groupCount;
    return out;
  }
  // A text column stores each distinct text once: sort the dictionary, not the rows.
  const table::TextDictionary& dict = column.dictionary();
  std::vector<uint32_t> byText(dict.size());
  for (uint32_t c = 0; c < byText.size(); ++c) byText[c] = c;
  std::sort(byText.begin(), byText.end(), [&](uint32_t x, uint32_t y) { return dict.at(x) < dict.at(y); });
  std::vector<uint32_t> rank(dict.size());
  for (uint32_t i = 0; i < byText.size(); ++i) rank[byText[i]] = i;
  const auto codes = column.codes();
  out.id.resize(codes.size());
  for (size_t r = 0; r < codes.size(); ++r) out.id[r] = codes[r] == Column::kMissingCode ? kNone : rank[codes[r]];
  out.count = static_cast<uint32_t>(dict.size());
  return out;
}

// Groups of rows numbered in ascending key order.
struct Groups {
  std::vector<uint32_t> ofRow;     // kNone: a row with a missing key
  uint32_t count = 0;
  std::vector<uint32_t> firstRow;  // per group
};

// A key column's ids without their storage.
struct KeyView {
  std::span<const uint32_t> id;
  uint32_t count = 0;
};

KeyView view(const KeyIds& key) { return {key.id, key.count}; }

// Groups of two ordered key columns, numbered by (first, second).
Groups pairGroups(KeyView first, KeyView second) {
  const size_t n = first.id.size();
  Groups out;
  out.ofRow.assign(n, kNone);
  // The rows with both keys in (first, second) order: a stable counting sort by the second key, then
  // one by the first. Row order is kept within a group, so a group's first row is its lowest.
  std::vector<uint32_t> bySecond;
  {
    std::vector<uint32_t> next(static_cast<size_t>(second.count) + 1, 0);
    for (size_t r = 0; r < n; ++r)
      if (first.id[r] != kNone && second.id[r] != kNone) ++next[second.id[r] + 1];
    for (size_t k = 0; k < second.count; ++k) next[k + 1] += next[k];
    bySecond.resize(next.back());
    for (uint32_t r = 0; r < n; ++r)
      if (first.id[r] != kNone && second.id[r] != kNone) bySecond[next[second.id[r]]++] = r;
  }
  std::vector<uint32_t> sorted(bySecond.size());
  {
    std::vector<uint32_t> next(static_cast<size_t>(first.count) + 1, 0);
    for (uint32_t r : bySecond) ++next[first.id[r] + 1];
    for (size_t k = 0; k < first.count; ++k) next[k + 1] += next[k];
    for (uint32_t r : bySecond) sorted[next[first.id[r]]++] = r;
  }
  uint32_t lastFirst = kNone, lastSecond = kNone;
  for (uint32_t r : sorted) {
    if (first.id[r] != lastFirst || second.id[r] != lastSecond) {
      lastFirst = first.id[r];
      lastSecond = second.id[r];
      out.firstRow.push_back(r);
      ++out.count;
    }
    out.ofRow[r] = out.count - 1;
  }
  return out;
}

// The ordered ids of a pair group (its rank), as a key column for a further pairing.
KeyView view(const Groups& groups) { return {groups.ofRow, groups.count}; }

// Reports per group of several groupings at once: the distinct codes (rows taken code by code, a
// group counted once per code) or the rows with a code. `total` is the count over all rows.
struct ReportCounts {
  std::vector<std::vector<int64_t>> perGroup;  // per grouping, per group
  int64_t total = 0;
};

ReportCounts countReports(const Table& df, const std::string& codeColumn, CountMode mode,
                          const std::vector<std::pair<const std::vector<uint32_t>*, uint32_t>>& groupings) {
  ReportCounts out;
  for (const auto& g : groupings) out.perGroup.emplace_back(g.second, 0);
  const Column& column = df.column(codeColumn);
  KeyIds converted;
  std::span<const uint32_t> codes;
  uint32_t codeCount = 0;
  if (column.type() == table::ColumnType::Text) {
    codes = column.codes();  // kMissingCode is kNone
    codeCount = static_cast<uint32_t>(column.dictionary().size());
  } else {
    converted = orderedIds(df, codeColumn);
    codes = converted.id;
    codeCount = converted.count;
  }
  const size_t n = codes.size();
  if (mode == CountMode::Rows) {
    for (size_t r = 0; r < n; ++r) {
      if (codes[r] == kNone) continue;
      ++out.total;
      for (size_t g = 0; g < groupings.size(); ++g) {
        const uint32_t group = (*groupings[g].first)[r];
        if (group != kNone) ++out.perGroup[g][group];
      }
    }
    return out;
  }
  // Rows bucketed by code; within a code's rows each group is counted once.
  std::vector<uint32_t> start(static_cast<size_t>(codeCount) + 1, 0);
  for (uint32_t c : codes)
    if (c != kNone) ++start[c + 1];
  for (size_t c = 0; c < codeCount; ++c) {
    out.total += start[c + 1] > 0;
    start[c + 1] += start[c];
  }
  std::vector<uint32_t> rowsByCode(start.back());
  {
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (uint32_t r = 0; r < n; ++r)
      if (codes[r] != kNone) rowsByCode[next[codes[r]]++] = r;
  }
  // One grouping at a time keeps its three arrays in cache.
  std::vector<uint32_t> lastCode;
  for (size_t g = 0; g < groupings.size(); ++g) {
    const uint32_t* groupOf = groupings[g].first->data();
    int64_t* counts = out.perGroup[g].data();
    lastCode.assign(groupings[g].second, kNone);
    uint32_t* last = lastCode.data();
    for (uint32_t c = 0; c < codeCount; ++c) {
      for (uint32_t i = start[c]; i < start[c + 1]; ++i) {
        const uint32_t group = groupOf[rowsByCode[i]];
        if (group == kNone || last[group] == c) continue;
        last[group] = c;
        ++counts[group];
      }
    }
  }
  return out;
}

}  // namespace

Table countSignalPairs(const Table& df, const std::string& targetColumn, const std::string& categoryColumn,
                       const std::string& eventColumn, const std::string& codeColumn, CountMode mode) {
  requireDistinctRoles({targetColumn, categoryColumn, eventColumn, codeColumn});
  df.column(codeColumn);  // an unknown column fails before any counting
  const KeyIds targets = orderedIds(df, targetColumn);
  const Groups pairs = pairGroups(view(orderedIds(df, categoryColumn)), view(orderedIds(df, eventColumn)));
  const Groups combos = pairGroups(view(targets), view(pairs));
  const ReportCounts counted = countReports(
      df, codeColumn, mode, {{&targets.id, targets.count}, {&pairs.ofRow, pairs.count}, {&combos.ofRow, combos.count}});
  const std::vector<int64_t>& perTarget = counted.perGroup[0];
  const std::vector<int64_t>& perPair = counted.perGroup[1];
  const std::vector<int64_t>& perCombo = counted.perGroup[2];

  // N: every distinct code of the table, or, counting rows, the rows of every target (the sum of
  // a + b over the targets: a row without a target value is no row of N).
  const int64_t N = mode == CountMode::Distinct ? counted.total
                                                : std::accumulate(perTarget.begin(), perTarget.end(), int64_t{0});
  const size_t n = combos.count;
  std::vector<int64_t> a(n), b(n), c(n), d(n);
  for (size_t k = 0; k < n; ++k) {
    const uint32_t row = combos.firstRow[k];
    a[k] = perCombo[k];
    b[k] = perTarget[targets.id[row]] - a[k];
    c[k] = perPair[pairs.ofRow[row]] - a[k];
    d[k] = N - a[k] - b[k] - c[k];
  }
  Table out(n);
  for (const std::string& name : {targetColumn, categoryColumn, eventColumn})
    out.append(name, df.column(name).take(combos.firstRow));
  out.append("a", Column::int64s(std::move(a)));
  out.append("b", Column::int64s(std::move(b)));
  out.append("c", Column::int64s(std::move(c)));
  out.append("d", Column::int64s(std::move(d)));
  return out;
}

SignalTable TOOLS_ROR_from_df(const Table& dfs, const std::string& target_column, const std::string& event_column,
                              const std::string& extra_event_column, const std::string& code_column,
                              const std::vector<std::string>& result_mode, const std::string& display_mode,
                              const std::string& count_mode) {
  Table source = dfs;
  std::string category = extra_event_column;
  if (category.empty()) {
    category = kNoCategoryColumn;
    table::TextColumnBuilder same;
    const uint32_t code = same.code(kNoCategoryValue);
    for (size_t r = 0; r < source.rowCount(); ++r) same.appendCode(code);
    source.assign(category, same.finish());
  }
  const CountMode mode = count_mode == "count" ? CountMode::Rows : CountMode::Distinct;
  const Table counts = countSignalPairs(source, target_column, category, event_column, code_column, mode);
  Table result = signals::selectSignals(TOOLS_ROR_STAT_0(counts), result_mode, false);
  signals::addGroupedTag(result, {target_column, event_column, category});
  if (display_mode == signals::kComparisonMode)
    result = signals::comparisonTable(result, {category, event_column}, target_column);
  return {std::move(result), std::move(source)};
}

}  // namespace veltora::workbench
