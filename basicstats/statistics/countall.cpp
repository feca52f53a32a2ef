/*
 * Builds the grouped count tables of the basic statistics from one report table: by institution,
 * unit, product, holder and age band. Most Countall methods only fill in a layout for one of two
 * shared builders, institutionTable and productTable; df_chiyouren and df_age do their own
 * grouping. The builders number the groups once, add flags up per group and append value counts by
 * position, so sorting has to wait until those columns are in. Harm counts in both builders come
 * from the first row of each report. The tables carry a tag text, for which chartRuleOf finds the
 * chart.
 */
#include "basicstats/statistics/countall.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "basicstats/cleaning/cleaning.h"
#include "basicstats/primitives/risk.h"
#include "core/platform/clock.h"
#include "core/platform/error.h"
#include "core/platform/numbers.h"
#include "core/table/aggregate.h"
#include "core/table/dates.h"
#include "core/table/ops.h"
#include "core/table/pivot.h"

namespace veltora::basicstats {

using table::Agg;
using table::AggSpec;
using table::Cell;
using table::Column;
using table::ColumnType;
using table::DateTime;
using table::Table;

namespace {

using table::kNsPerDay;

// C++ division cuts towards zero, which would put a moment shortly before the audit date on day 0.
// For -7 and 2 the quotient is -3 with a remainder of -1, so it is lowered to -4; 7 and 2 stay at
// 3.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t quotient = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --quotient;
  return quotient;
}

// Flags of the cells that are exactly the text `word` (as counts, or as bytes where only summed).
template <class Flag = int64_t>
std::vector<Flag> equalFlags(const Column& column, std::string_view word) {
  std::vector<Flag> flags(column.size());
  if (column.type() == ColumnType::Text) {
    const table::TextDictionary& dict = column.dictionary();
    uint32_t wanted = Column::kMissingCode;
    for (uint32_t code = 0; code < dict.size(); ++code)
      if (dict.at(code) == word) wanted = code;
    // Missing cells carry kMissingCode too, so without this return a word absent from the
    // dictionary would flag each empty cell.
    if (wanted == Column::kMissingCode) return flags;
    const auto codes = column.codes();
    for (std::size_t row = 0; row < codes.size(); ++row) flags[row] = codes[row] == wanted;
    return flags;
  }
  if (column.type() != ColumnType::Object) return flags;
  for (std::size_t row = 0; row < column.size(); ++row) {
    const Cell cell = column.at(row);
    flags[row] = cell.isText() && cell.asText() == word;
  }
  return flags;
}

// Flags of the cells equal to the number 1.
template <class Flag = int64_t>
std::vector<Flag> oneFlags(const Column& column) {
  // Both 1 and 1.0 count, but the text "1" does not; a column of another type gives zeros.
  std::vector<Flag> flags(column.size());
  const Cell one = Cell::integer(1);
  if (column.type() == ColumnType::Float64) {
    const auto values = column.float64s();
    for (std::size_t row = 0; row < values.size(); ++row) flags[row] = values[row] == 1.0;
  } else if (column.type() == ColumnType::Int64) {
    const auto values = column.int64s();
    for (std::size_t row = 0; row < values.size(); ++row) flags[row] = values[row] == 1;
  } else if (column.type() == ColumnType::Object) {
    for (std::size_t row = 0; row < column.size(); ++row) {
      const Cell cell = column.at(row);
      flags[row] = cell.isNumber() && table::sameValue(cell, one);
    }
  }
  return flags;
}

template <class Flag = int64_t>
std::vector<Flag> filledFlags(const Column& column) {
  std::vector<Flag> flags(column.size());
  for (std::size_t row = 0; row < flags.size(); ++row) flags[row] = !column.isNa(row);
  return flags;
}

template <class Flag>
std::vector<Flag> both(const std::vector<Flag>& a, const std::vector<Flag>& b) {
  // The result has the length of `a`, and `b` is read at the same positions, so both must flag the
  // same rows.
  std::vector<Flag> out(a.size());
  for (std::size_t row = 0; row < a.size(); ++row) out[row] = a[row] && b[row];
  return out;
}

template <class Flag>
std::vector<Flag> either(const std::vector<Flag>& a, const std::vector<Flag>& b) {
  std::vector<Flag> out(a.size());
  for (std::size_t row = 0; row < a.size(); ++row) out[row] = a[row] || b[row];
  return out;
}


Table firstReports(const Table& data) { return table::dropDuplicates(data, {col::kReportCode}); }

// The first row of each report, of the listed columns only (each once, in the order given): the
// statistics read a dozen of an export's hundred columns, so only those are copied.
Table firstReports(const Table& data, const std::vector<std::string>& columns) {
  std::vector<std::string> kept;
  for (const std::string& name : columns)
    if (std::find(kept.begin(), kept.end(), name) == kept.end()) kept.push_back(name);
  // dropDuplicates compares this column, so it is added when the caller did not list it.
  if (std::find(kept.begin(), kept.end(), col::kReportCode) == kept.end()) kept.push_back(col::kReportCode);
  return firstReports(data.select(kept));
}

// Fractions are cut off, not rounded, and a missing cell counts as 0, so sums over groups without
// a value need no check.
int64_t wholeOf(const Cell& cell) {
  if (cell.isNa()) return 0;
  return cell.kind() == Cell::Kind::Int ? cell.asInt() : static_cast<int64_t>(cell.asFloat());
}

double numberOf(const Cell& cell) { return cell.isNumber() ? cell.asFloat() : kNaN; }

// part ÷ whole × 100 rounded half-even to 2 decimals; not-a-number when the whole is 0.
double rate(double part, double whole) {
  // 1 of 3 gives 33.33. Without the test a 0 whole would divide by zero and show infinity for a
  // part above 0.
  if (whole == 0 || std::isnan(whole) || std::isnan(part)) return kNaN;
  return table::roundHalfEven(part / whole * 100.0, 2);
}

// Working columns of the grouped tables: names no export carries.
std::string hidden(const char* name) { return std::string("\x1f") + name; }

// Orders a grouped table by `column` descending; equal counts keep the grouping order.
Table byCountDescending(const Table& grouped, const std::string& column) {
  return grouped.take(table::sortOrder(grouped, {{column, false}}));
}

// The value counts of a text column per group, in one pass: each group's values by count, highest
// first, ties by their first row (as core/table's ValueCounts orders them), and the number of
// distinct values. A small group-by-value grid is counted in place; a large one by sorting the
// (group, value) pairs of the rows. Nothing when the column is not text.
struct GroupCounts {
  // One map per group in group order; its size also tells finishGroup which group is next.
  std::vector<Cell> maps;  // empty unless asked for
  std::vector<int64_t> distinct;
};

// `code` indexes the column's dictionary, and `first` is the earliest row holding the value within
// the group, which breaks ties.
struct ValueCount {
  uint32_t code;
  uint32_t count;
  uint32_t first;
};

std::optional<GroupCounts> groupValueCounts(const Column& column, const table::GroupIndex& groups, bool withMaps = true) {
  if (column.type() != ColumnType::Text) return std::nullopt;
  const table::TextDictionary& dict = column.dictionary();
  const std::size_t values = dict.size();
  const auto codes = column.codes();
  GroupCounts out;
  out.distinct.assign(groups.groupCount, 0);
  if (withMaps) out.maps.reserve(groups.groupCount);
  std::vector<ValueCount> entries;
  const auto finishGroup = [&](std::vector<ValueCount>& found) {
    // The group number is taken from the maps already stored, so groups must be finished in order,
    // each exactly once, empty ones too. Without maps the size stays 0, which is why the loops
    // below write `distinct` themselves in that case.
    out.distinct[out.maps.size()] = static_cast<int64_t>(found.size());
    if (!withMaps) return;
    // Counts of A 2, B 5 and C 2, with C seen first in row 3 and A in row 7, come out as B, C, A.
    std::sort(found.begin(), found.end(), [](const ValueCount& a, const ValueCount& b) {
      return a.count != b.count ? a.count > b.count : a.first < b.first;
    });
    table::CellMap map;
    map.reserve(found.size());
    for (const ValueCount& entry : found)
      map.emplace_back(Cell::text(std::string(dict.at(entry.code))), Cell::integer(entry.count));
    out.maps.push_back(Cell::map(std::move(map)));
  };
  // 2,000 groups by 1,500 values make 3,000,000 places and use the grid; 5,000 by 1,000 make
  // 5,000,000 and are sorted. The bound keeps the two arrays of 4-byte numbers at 32 MB at most.
  if (values * groups.groupCount <= 4'000'000) {
    std::vector<uint32_t> counts(values * groups.groupCount, 0);
    std::vector<uint32_t> first(values * groups.groupCount, 0);
    for (std::size_t row = 0; row < codes.size(); ++row) {
      const uint32_t group = groups.groupOfRow[row];
      if (group == table::GroupIndex::kNoGroup || codes[row] == Column::kMissingCode) continue;
      const std::size_t at = group * values + codes[row];
      if (counts[at]++ == 0) first[at] = static_cast<uint32_t>(row);
    }
    for (std::size_t group = 0; group < groups.groupCount; ++group) {
      entries.clear();
      const std::size_t base = group * values;
      for (uint32_t code = 0; code < values; ++code)
        if (counts[base + code] > 0) entries.push_back({code, counts[base + code], first[base + code]});
      if (!withMaps) out.distinct[group] = static_cast<int64_t>(entries.size());
      else finishGroup(entries);
    }
    return out;
  }
  // (group, value) pairs with their row, sorted: equal pairs stand together, first row first.
  std::vector<std::pair<uint64_t, uint32_t>> pairs;
  pairs.reserve(codes.size());
  for (std::size_t row = 0; row < codes.size(); ++row) {
    const uint32_t group = groups.groupOfRow[row];
    if (group == table::GroupIndex::kNoGroup || codes[row] == Column::kMissingCode) continue;
    // The group fills the upper 32 bits and the code the lower 32, so sorting by key orders by
    // group, then by value: group 2 with code 5 gives 8589934597. The row as second member puts
    // the earliest row of a pair first.
    pairs.emplace_back((static_cast<uint64_t>(group) << 32) | codes[row], static_cast<uint32_t>(row));
  }
  std::sort(pairs.begin(), pairs.end());
  std::size_t at = 0;
  // Walks all groups, not just those with pairs: a group without values gets 0 and, if asked for,
  // an empty map, and keeps its place.
  for (uint32_t group = 0; group < groups.groupCount; ++group) {
    entries.clear();
    while (at < pairs.size() && (pairs[at].first >> 32) == group) {
      const uint64_t key = pairs[at].first;
      ValueCount entry{static_cast<uint32_t>(key & 0xffffffffu), 0, pairs[at].second};
      while (at < pairs.size() && pairs[at].first == key) {
        ++entry.count;
        ++at;
      }
      entries.push_back(entry);
    }
    if (!withMaps) out.distinct[group] = static_cast<int64_t>(entries.size());
    else finishGroup(entries);
  }
  return out;
}

// Appends to `out` (one row per group of `groups`, over `keys`) the number of distinct values of
// `column` under `countName` and their value counts under `listName` (either may be empty).
void appendGroupCounts(Table& out, const Table& data, const std::vector<std::string>& keys,
                       const table::GroupIndex& groups, const std::string& column, const std::string& countName,
                       const std::string& listName) {
  // The new columns are matched to `out` by position, so this must be called while `out` still
  // stands in the order of `groups`, before any sort.
  if (auto counts = groupValueCounts(data.column(column), groups, !listName.empty())) {
    if (!countName.empty()) out.append(countName, Column::int64s(std::move(counts->distinct)));
    if (!listName.empty()) out.append(listName, Column::objects(std::move(counts->maps)));
    return;
  }
  std::vector<AggSpec> specs;
  if (!countName.empty()) specs.emplace_back(column, Agg::NUnique, countName);
  if (!listName.empty()) specs.emplace_back(column, Agg::ValueCounts, listName);
  // Relies on groupBy listing its groups in the same order as `groups`, since the results are
  // appended without a join.
  const Table counted = table::groupBy(data, keys, specs);
  if (!countName.empty()) out.append(countName, counted.column(countName));
  if (!listName.empty()) out.append(listName, counted.column(listName));
}

// The institution and reporting-unit tables.
struct InstitutionLayout {
  // The first key is special: its column takes the totals label, and calculate_average_score finds
  // the totals row by it.
  std::vector<std::string> keys;
  std::string distinctColumn;  // 单位名称 or 产品名称
  std::string countName;       // 单位个数 or 产品数量
  std::string listName;        // 单位列表 or 产品清单
  bool sumCount = false;       // the totals row sums countName
  std::string tagText;
};

// Reduces the data to one row per report, adds flags up per group, sorts, then copies the result
// into a table with a totals row. Hidden numerators are counted along with the shown columns,
// because the rates need them for the totals row as well.
Table institutionTable(const Table& data, const InstitutionLayout& layout, const std::string& mode) {
  std::vector<std::string> read = layout.keys;
  for (const char* name : {col::kHarm, col::kOverdue, col::kClass, col::kRegistration, col::kCategory, col::kValid,
                           "报告季度", "报告月份", col::kScore})
    read.emplace_back(name);
  read.push_back(layout.distinctColumn);
  Table reports = firstReports(data, read);
  const auto serious = equalFlags<uint8_t>(reports.column(col::kHarm), "严重伤害");
  const auto death = equalFlags<uint8_t>(reports.column(col::kHarm), "死亡");
  const auto overdue = oneFlags<uint8_t>(reports.column(col::kOverdue));
  const auto third = equalFlags<uint8_t>(reports.column(col::kClass), "Ⅲ类");
  // A report counts in 报告数量 only if this column is filled, so the numerators divided by it are
  // limited to such reports too; otherwise a rate could pass 100.
  const auto registered = filledFlags<uint8_t>(reports.column(col::kRegistration));
  const std::pair<const char*, std::vector<uint8_t>> flagColumns[] = {
      {"严重伤害数", serious},
      {"死亡数量", death},
      {"超时报告数", overdue},
      {"有源", equalFlags<uint8_t>(reports.column(col::kCategory), "有源")},
      {"无源", equalFlags<uint8_t>(reports.column(col::kCategory), "无源")},
      {"体外诊断试剂", equalFlags<uint8_t>(reports.column(col::kCategory), "体外诊断试剂")},
      {"三类数量", third},
      // The rates count their numerators over the reports 报告数量 counts.
      {"严重登记", both(either(serious, death), registered)},
      {"三类登记", both(third, registered)},
      {"超时登记", both(overdue, registered)},
      {"超时严重", both(overdue, either(serious, death))},
  };
  // The keys, the valid reports and the mean score from groupBy (which numbers its groups as
  // groupRows does); every other count in one pass over the reports.
  Table unsorted = table::groupBy(reports, layout.keys,
                                  {{col::kValid, Agg::Sum, "审核通过数"}, {col::kScore, Agg::Mean, col::kScore}});
  const table::GroupIndex byGroup = table::groupRows(reports, layout.keys);
  const std::size_t flagCount = std::size(flagColumns);
  // The extra last row collects `registered`, which becomes 报告数量.
  std::vector<std::vector<int64_t>> sums(flagCount + 1, std::vector<int64_t>(byGroup.groupCount, 0));
  for (std::size_t row = 0; row < reports.rowCount(); ++row) {
    const uint32_t group = byGroup.groupOfRow[row];
    // Such rows belong to no group, so kNoGroup must not be used as an index into the sums.
    if (group == table::GroupIndex::kNoGroup) continue;
    for (std::size_t flag = 0; flag < flagCount; ++flag) sums[flag][group] += flagColumns[flag].second[row];
    sums[flagCount][group] += registered[row];
  }
  unsorted.append("报告数量", Column::int64s(std::move(sums[flagCount])));
  for (std::size_t flag = 0; flag < flagCount; ++flag)
    unsorted.append(flagColumns[flag].first, Column::int64s(std::move(sums[flag])));
  appendGroupCounts(unsorted, reports, layout.keys, byGroup, layout.distinctColumn, layout.countName, layout.listName);
  appendGroupCounts(unsorted, reports, layout.keys, byGroup, "报告季度", "", "报告季度");
  appendGroupCounts(unsorted, reports, layout.keys, byGroup, "报告月份", "", "报告月份");
  // Sorting waits until the last column is appended, since the appends above go by position.
  const Table grouped = byCountDescending(unsorted, "报告数量");
  const std::size_t groups = grouped.rowCount();

  Table out(groups + 1);
  for (std::size_t index = 0; index < layout.keys.size(); ++index) {
    std::vector<Cell> cells(groups + 1);
    for (std::size_t row = 0; row < groups; ++row) cells[row] = grouped.at(row, layout.keys[index]);
    if (index == 0) cells[groups] = Cell::text(kTotalsLabel);
    out.append(layout.keys[index], Column::fromCells(cells));
  }
  // Count columns: whole numbers, the totals row their sum.
  std::map<std::string, std::vector<int64_t>> counts;
  // Keeps a copy in `counts`, where the rates below read it by name, the totals row included.
  const auto countColumn = [&](const std::string& name, bool summed) {
    std::vector<int64_t> values(groups + 1);
    for (std::size_t row = 0; row < groups; ++row) {
      values[row] = wholeOf(grouped.at(row, name));
      if (summed) values[groups] += values[row];
    }
    counts[name] = values;
    return values;
  };
  const bool drug = mode == "药品";
  for (const char* name : {"报告数量", "审核通过数", "严重伤害数", "死亡数量", "超时报告数", "有源", "无源", "体外诊断试剂",
                           "三类数量", "严重登记", "三类登记", "超时登记", "超时严重"}) {
    const std::vector<int64_t> values = countColumn(name, true);
    const std::string shown = name;
    // These numerators had to pass through countColumn for the rates, but are not shown.
    if (shown.find("登记") != std::string::npos || shown == "超时严重") continue;
    if (drug && (shown == "有源" || shown == "无源" || shown == "体外诊断试剂")) continue;
    out.append(drug && shown == "三类数量" ? "新的和严重的数量" : shown, Column::int64s(values));
  }
  if (layout.sumCount) {
    out.append(layout.countName, Column::int64s(countColumn(layout.countName, true)));
  } else {
    std::vector<Cell> cells(groups + 1);
    // The totals cell stays empty here: a sum would count a product once for each unit that
    // reported it.
    for (std::size_t row = 0; row < groups; ++row) cells[row] = Cell::integer(wholeOf(grouped.at(row, layout.countName)));
    out.append(layout.countName, Column::fromCells(cells));
  }
  for (const std::string& name : {layout.listName, std::string("报告季度"), std::string("报告月份")}) {
    std::vector<Cell> cells(groups + 1);
    for (std::size_t row = 0; row < groups; ++row) cells[row] = grouped.at(row, name);
    out.append(name, Column::objects(cells));
  }
  // The totals place starts as not-a-number; calculate_average_score fills it at the end.
  std::vector<double> scores(groups + 1, kNaN);
  for (std::size_t row = 0; row < groups; ++row) scores[row] = table::roundHalfEven(numberOf(grouped.at(row, col::kScore)), 2);
  out.append(col::kScore, Column::float64s(scores));
  std::vector<double> seriousRate(groups + 1), thirdRate(groups + 1), overdueRate(groups + 1);
  // The loop includes the totals row, so its rates come from the summed counts, not from an
  // average of the group rates: groups with 1 of 2 and 1 of 8 give 2 of 10, 20.0, not 31.25.
  for (std::size_t row = 0; row <= groups; ++row) {
    const auto count = [&](const char* name) { return static_cast<double>(counts[name][row]); };
    seriousRate[row] = rate(count("严重登记"), count("报告数量"));
    thirdRate[row] = rate(count("三类登记"), count("报告数量"));
    // Device data measure overdue reports against harm: 2 overdue serious ones among 8 injuries
    // and 2 deaths give 20.0. Other kinds divide by the registered reports: 3 of 12 give 25.0.
    overdueRate[row] = mode == "器械" ? rate(count("超时严重"), count("严重伤害数") + count("死亡数量"))
                                      : rate(count("超时登记"), count("报告数量"));
  }
  out.append("严重比", Column::float64s(seriousRate));
  out.append(drug ? "新严比" : "Ⅲ类比", Column::float64s(thirdRate));
  out.append("超时比", Column::float64s(overdueRate));
  out.append(kTagColumn, Column::texts(std::vector<std::string>(groups + 1, layout.tagText)));
  // Comes last, because it needs the totals label, 报告数量 and the rounded scores in place.
  calculate_average_score(out, layout.keys.front());
  return out;
}

struct ProductLayout {
  std::vector<std::string> groups;
  std::string countName;
  std::vector<std::pair<std::string, std::string>> listed;  // column, name stem (批号, 型号, 规格)
  std::vector<std::string> recentKeys;                       // empty: no risk and no 30-day block
  const char* tagText;
};

// Joins two levels of counting. Report codes and listed values are counted over all rows, so a
// report covering two batches appears under both. Harm, state and unit counts use the first row of
// each report and so fall to that row's group alone.
Table productTable(const Table& data, const ProductLayout& layout, const std::string& mode) {
  // Each grouping is one hashed pass, its counts and value lists taken from it.
  const table::GroupIndex allRows = table::groupRows(data, layout.groups);
  Table grouped = allRows.keys;
  appendGroupCounts(grouped, data, layout.groups, allRows, col::kReportCode, layout.countName, "");
  for (const auto& [column, stem] : layout.listed)
    appendGroupCounts(grouped, data, layout.groups, allRows, column, stem + "个数", stem + "列表");
  const Table counted = byCountDescending(grouped, layout.countName);

  std::vector<std::string> read = layout.groups;
  for (const char* name : {col::kHarm, col::kHolderState, col::kHarmAndState, col::kUnit}) read.emplace_back(name);
  Table reports = firstReports(data, read);
  const std::vector<uint8_t> flags[] = {equalFlags<uint8_t>(reports.column(col::kHarm), "严重伤害"),
                                        equalFlags<uint8_t>(reports.column(col::kHarm), "死亡"),
                                        equalFlags<uint8_t>(reports.column(col::kHolderState), "待评价"),
                                        equalFlags<uint8_t>(reports.column(col::kHarmAndState), "严重伤害待评价")};
  const table::GroupIndex firstRows = table::groupRows(reports, layout.groups);
  std::vector<std::vector<int64_t>> sums(std::size(flags), std::vector<int64_t>(firstRows.groupCount, 0));
  for (std::size_t row = 0; row < reports.rowCount(); ++row) {
    const uint32_t group = firstRows.groupOfRow[row];
    if (group == table::GroupIndex::kNoGroup) continue;
    for (std::size_t flag = 0; flag < std::size(flags); ++flag) sums[flag][group] += flags[flag][row];
  }
  Table reportLevel = firstRows.keys;
  reportLevel.append("严重伤害数", Column::int64s(std::move(sums[0])));
  reportLevel.append("死亡数量", Column::int64s(std::move(sums[1])));
  appendGroupCounts(reportLevel, reports, layout.groups, firstRows, col::kUnit, "单位个数", "单位列表");
  reportLevel.append("待评价数", Column::int64s(std::move(sums[2])));
  reportLevel.append("严重伤害待评价数", Column::int64s(std::move(sums[3])));
  // A group that holds no report's first row has no partner in reportLevel; the left join keeps
  // it, with its harm and unit columns empty.
  Table out = table::merge(counted, reportLevel, layout.groups, table::JoinKind::Left);
  if (!layout.recentKeys.empty()) {
    STAT_basic_risk(out, layout.countName, "严重伤害数", "死亡数量", "单位个数");
    // The join keys may be fewer than the grouping keys: with the registration number alone, rows
    // that differ in holder take the same 30-day figures.
    out = table::merge(out, STAT_recent30(data, layout.recentKeys), layout.recentKeys, table::JoinKind::Left);
    for (const char* name : {"最近30天报告数", "最近30天报告严重伤害数", "最近30天报告死亡数量", "最近30天报告单位个数",
                             "最近30天风险评分"}) {
      const Column column = out.column(name);
      std::vector<int64_t> values(column.size());
      for (std::size_t row = 0; row < values.size(); ++row) {
        const double value = numberOf(column.at(row));
        // Products without a match in the 30-day table have empty cells here; a cast of
        // not-a-number to an integer is undefined, so they are set to 0 first.
        values[row] = std::isnan(value) ? 0 : static_cast<int64_t>(value);
      }
      out.assign(name, Column::int64s(std::move(values)));
    }
  }
  out.assign(kTagColumn, Column::texts(std::vector<std::string>(out.rowCount(), layout.tagText)));
  // Drug tables are built under the same names as the others and get their own headings only here.
  if (mode == "药品") out = out.rename({{"待评价数", "新的数量"}, {"严重伤害待评价数", "新的严重的数量"}});
  return out;
}

const std::vector<std::string> kProductKeys = {col::kHolder, col::kCategory, col::kProduct, col::kRegistration};

// For the batch column the keys are holder, category, product, registration number and batch. The
// registration number is a key in any case, so naming it as `last` does not add it twice.
std::vector<std::string> productGroups(const std::string& last, bool withCategoryRule = false) {
  std::vector<std::string> groups = {col::kHolder, col::kCategory};
  if (withCategoryRule) groups.emplace_back(col::kNormalisedCategory);
  groups.emplace_back(col::kProduct);
  groups.emplace_back(col::kRegistration);
  if (last != col::kRegistration) groups.push_back(last);
  return groups;
}

// An audit date: a date cell, a date text, or nothing (an empty cell). "未填写" stands for the
// moment 2976 ns after 1970-01-01 00:00, so that a report the export left without an audit date
// counts as long overdue. Other texts are an error.
int64_t auditDate(const Cell& cell) {
  if (cell.kind() == Cell::Kind::DateTime) return cell.asDateTime().ns;
  if (cell.isNa()) return Column::kNaT;
  if (cell.isText()) {
    const std::string& text = cell.asText();
    // Tested before the text reaches the date parser. From 2023 on this moment lies more than
    // 19,000 days back, far beyond the 45 and 30 day limits.
    if (text == kNotFilled) return 2976;
    if (text.empty()) return Column::kNaT;
    const auto parsed = table::parseDateLenient(text);
    if (parsed) return parsed->ns;
  }
  throw Error("生产企业统计失败：审核日期 " + table::messageForm(cell) + " 不是日期");
}

}  // namespace

// Scanned from the top, the first match deciding, so a new substring contained in a longer one
// would have to stand after it.
const std::vector<ChartRule>& chartRules() {
  static const std::vector<ChartRule> rules = {
      {"dfx_org监测机构", "报告图"},   {"dfx_org市级监测机构", "报告图"}, {"dfx_user", "报告单位图"},
      {"dfx_deepview", "计数图"},      {"dfx_chiyouren", "涉及持有人图"}, {"dfx_zhenghao", "涉及产品图"},
      {"dfx_pihao", "涉及批号图"},     {"dfx_xinghao", "涉及型号图"},     {"dfx_guige", "涉及规格图"},
      {"PSUR", "表现分类统计图"},      {"keyword_findrisk", "关键字趋势图"}};
  return rules;
}

std::optional<ChartRule> chartRuleOf(std::string tagText) {
  // Removes each digit 1, so "dfx_user1" finds the rule of "dfx_user"; `tagText` is a copy, so the
  // caller's text is untouched.
  std::erase(tagText, '1');
  for (const ChartRule& rule : chartRules())
    if (tagText.find(rule.substring) != std::string::npos) return rule;
  return std::nullopt;
}

Table Countall::df_org(const std::string& target) const {
  InstitutionLayout layout;
  layout.keys = {target};
  layout.distinctColumn = col::kUnit;
  layout.countName = "单位个数";
  layout.listName = "单位列表";
  // Units are counted per group, so a unit name found under two institutions adds 2 to the total.
  layout.sumCount = true;
  layout.tagText = std::string(tag::kOrg) + target;
  return institutionTable(df, layout, mode_);
}

Table Countall::df_user() const {
  // The category fill is made on a copy: the caller's table keeps its empty cells.
  Table data = df;
  data.assign("医疗机构类别", withNotFilled(data.column("医疗机构类别")));
  InstitutionLayout layout;
  layout.keys = {col::kInstitution, col::kUnit, "医疗机构类别"};
  layout.distinctColumn = col::kProduct;
  layout.countName = "产品数量";
  layout.listName = "产品清单";
  layout.tagText = tag::kUser;
  return institutionTable(data, layout, mode_);
}

Table Countall::df_zhenghao() const {
  return productTable(df,
                      {productGroups(col::kRegistration, true), "证号计数",
                       {{col::kBatch, "批号"}, {col::kModel, "型号"}, {col::kSpecText, "规格"}},
                       {col::kRegistration}, tag::kZhenghao},
                      mode_);
}

// Recent figures are matched on registration number and batch together, as one batch text may
// occur under several products.
Table Countall::df_pihao() const {
  return productTable(df,
                      {productGroups(col::kBatch), "批号计数", {{col::kModel, "型号"}, {col::kSpecText, "规格"}},
                       {col::kRegistration, col::kBatch}, tag::kPihao},
                      mode_);
}

// The empty list of recent keys switches off the risk scoring and the 30-day columns.
Table Countall::df_xinghao() const {
  return productTable(
      df, {productGroups(col::kModel), "型号计数", {{col::kBatch, "批号"}, {col::kSpecText, "规格"}}, {}, tag::kXinghao},
      mode_);
}

Table Countall::df_guige() const {
  return productTable(
      df, {productGroups(col::kSpecText), "规格计数", {{col::kBatch, "批号"}, {col::kModel, "型号"}}, {}, tag::kGuige},
      mode_);
}

// Reads all rows instead of the first row of each report. Each mark becomes a working column
// holding the report code where the flag is set, and counting distinct codes then gives reports,
// so one spread over three rows of a holder adds 1. `now` replaces the local time when given,
// which ties the deadline columns to a known moment.
Table Countall::df_chiyouren(std::optional<DateTime> now) const {
  Table data = df;
  const Column codes = data.column(col::kReportCode);
  const auto waiting = equalFlags(data.column(col::kHolderState), "待评价");
  const auto serious = equalFlags(data.column(col::kHarm), "严重伤害");
  const auto other = equalFlags(data.column(col::kHarm), "其他");
  const auto death = equalFlags(data.column(col::kHarm), "死亡");
  // A flag of 1 in each row lets the plain report count take the same path as the others.
  const std::vector<int64_t> all(data.rowCount(), 1);
  const std::pair<const char*, std::vector<int64_t>> marks[] = {
      {"总报告数", all},
      {"总待评价数量", waiting},
      {"严重伤害报告数", serious},
      {"严重伤害待评价数量", both(waiting, serious)},
      {"其他待评价数量", both(waiting, other)}};
  std::vector<AggSpec> specs;
  for (const auto& [name, flags] : marks) {
    if (codes.type() == ColumnType::Text) {
      // The report codes of the flagged rows, the others empty: picked by row, no cell copied.
      std::vector<uint32_t> rows(data.rowCount());
      // kMissingRow makes `take` leave the place empty, and empty places do not count as a
      // distinct code.
      for (std::size_t row = 0; row < rows.size(); ++row)
        rows[row] = flags[row] ? static_cast<uint32_t>(row) : Column::kMissingRow;
      data.assign(hidden(name), codes.take(rows));
    } else {
      std::vector<Cell> cells(data.rowCount());
      for (std::size_t row = 0; row < cells.size(); ++row)
        if (flags[row]) cells[row] = codes.at(row);
      data.assign(hidden(name), Column::fromCells(cells));
    }
    specs.emplace_back(hidden(name), Agg::NUnique, name);
  }
  // Deadline columns of device exports: days since the audit date, to today's local time.
  static const char* const kDeadlineColumns[] = {
      "待评价且超出当前日期45天（严重）", "待评价且超出当前日期45天（其他）", "待评价且超出当前日期30天（死亡）",
      "严重待评价且只剩1天",             "严重待评价且只剩1-3天",            "严重待评价且只剩3-5天",
      "严重待评价且只剩5-10天",          "严重待评价且只剩10-20天",          "严重待评价且只剩20-30天",
      "严重待评价且只剩30-45天"};
  // Without 场所名称 the deadline columns are neither computed nor shown, and 审核日期 is not read, so it
  // may be absent.
  const bool deadlines = data.has("场所名称");
  if (deadlines) {
    const int64_t at = (now ? *now : localNow()).ns;
    const Column audits = data.column("审核日期");
    std::vector<std::vector<int64_t>> flags(10, std::vector<int64_t>(data.rowCount()));
    // Lower bound excluded, upper included: 3 days left falls into the 1-3 band, not into 3-5.
    static const int kBounds[][2] = {{0, 1}, {1, 3}, {3, 5}, {5, 10}, {10, 20}, {20, 30}, {30, 45}};
    for (std::size_t row = 0; row < data.rowCount(); ++row) {
      const int64_t audited = auditDate(audits.at(row));
      // Rows without an audit date or not in 待评价 keep zeros in all ten columns.
      if (audited == Column::kNaT || !waiting[row]) continue;
      // Full days only: audited 2.5 days ago gives 2 days, leaving 43, which is in the 30-45 band
      // for a serious report. A date in the future gives a negative count, more than 45 left and
      // no band.
      const int64_t days = floorDiv(at - audited, kNsPerDay);
      const int64_t left = 45 - days;
      flags[0][row] = serious[row] && days > 45;
      flags[1][row] = other[row] && days > 45;
      flags[2][row] = death[row] && days > 30;
      for (int band = 0; band < 7; ++band)
        flags[3 + band][row] = serious[row] && left > kBounds[band][0] && left <= kBounds[band][1];
    }
    for (int index = 0; index < 10; ++index) {
      data.assign(hidden(kDeadlineColumns[index]), Column::int64s(flags[index]));
      // These sums count flagged rows, unlike the marks above, which count distinct codes.
      specs.emplace_back(hidden(kDeadlineColumns[index]), Agg::Sum, kDeadlineColumns[index]);
    }
  }
  Table grouped = table::groupBy(data, {col::kHolder}, specs);
  const std::size_t groups = grouped.rowCount();
  const auto whole = [&grouped](std::size_t row, const char* name) { return wholeOf(grouped.at(row, name)); };
  const auto percent = [](int64_t part, int64_t total) -> int64_t {
    if (total == 0) return 0;
    // Rounding before the cut matters: 29 of 100 comes out as 28.999999999999996 in doubles and
    // would be cut to 28, but rounds to 29.0 first. A true fraction is still dropped, so 2 of 3
    // gives 66.
    return static_cast<int64_t>(table::roundHalfEven(static_cast<double>(part) / static_cast<double>(total) * 100.0, 2));
  };
  {
    std::vector<int64_t> seriousShare(groups), waitingShare(groups);
    for (std::size_t row = 0; row < groups; ++row) {
      seriousShare[row] = percent(whole(row, "严重伤害待评价数量"), whole(row, "严重伤害报告数"));
      waitingShare[row] = percent(whole(row, "总待评价数量"), whole(row, "总报告数"));
    }
    grouped.assign("严重伤害待评价比例", Column::int64s(seriousShare));
    grouped.assign("总待评价比例", Column::int64s(waitingShare));
  }
  grouped = grouped.take(table::sortOrder(grouped, {{"总报告数", false}, {"总待评价比例", false}}));

  Table out(groups + 1);
  {
    std::vector<Cell> holders(groups + 1);
    for (std::size_t row = 0; row < groups; ++row) holders[row] = grouped.at(row, col::kHolder);
    holders[groups] = Cell::text(kTotalsLabel);
    out.append(col::kHolder, Column::fromCells(holders));
  }
  for (const auto& [name, flags] : marks) {
    std::vector<int64_t> values(groups + 1);
    for (std::size_t row = 0; row < groups; ++row) {
      values[row] = whole(row, name);
      // A sum of the holder rows: a code found under two holders counts twice in the total.
      values[groups] += values[row];
    }
    out.append(name, Column::int64s(values));
  }
  // Columns that show nothing in the totals row: the cell past the last holder is left unset.
  std::vector<std::string> withEmptyTotal = {"严重伤害待评价比例", "总待评价比例"};
  if (deadlines)
    for (const char* name : kDeadlineColumns) withEmptyTotal.emplace_back(name);
  for (const std::string& name : withEmptyTotal) {
    std::vector<Cell> cells(groups + 1);
    for (std::size_t row = 0; row < groups; ++row) cells[row] = Cell::integer(wholeOf(grouped.at(row, name)));
    out.append(name, Column::fromCells(cells));
  }
  if (mode_ == "药品") {
    out = out.drop({"其他待评价数量"})
              .rename({{"总待评价数量", "新的数量"},
                       {"严重伤害待评价数量", "新的严重的数量"},
                       {"严重伤害待评价比例", "新的严重的比例"},
                       {"总待评价比例", "新的比例"}});
  }
  out.assign(kTagColumn, Column::texts(std::vector<std::string>(groups + 1, tag::kChiyouren)));
  return out;
}

Table Countall::df_age() const {
  const Table reports = firstReports(df, {col::kAgeBand, col::kSex});
  const std::size_t total = reports.rowCount();
  // An empty table would otherwise divide 0 by 0 for the shares.
  if (total == 0) throw Error("年龄性别统计失败：没有报告");
  table::PivotRequest request;
  request.rows = {col::kAgeBand};
  request.labels = {col::kSex};
  request.values = {AggSpec(col::kReportCode, Agg::NUnique)};
  request.totals = true;
  const table::PivotResult pivot = table::pivot(reports, request);
  const std::size_t rows = pivot.rowCount;
  // A pair of age band and sex that no report has is an empty pivot cell and becomes 0.
  const auto count = [](const Cell& cell) { return cell.isNa() ? int64_t{0} : wholeOf(cell); };

  Table out(rows + 1);
  {
    std::vector<Cell> bands(rows + 1);
    for (std::size_t row = 0; row < rows; ++row) bands[row] = pivot.rowKeys.at(row, 0);
    bands[rows] = Cell::text("All");
    out.append(col::kAgeBand, Column::fromCells(bands));
  }
  for (std::size_t label = 0; label < pivot.labelCount; ++label) {
    std::vector<int64_t> values(rows + 1);
    for (std::size_t row = 0; row < rows; ++row) values[row] = count(pivot.cell(0, row, label));
    values[rows] = count(pivot.labelTotals[0][label]);
    out.append(pivot.labelKeys.text(label, 0), Column::int64s(values));
  }
  std::vector<int64_t> all(rows + 1);
  for (std::size_t row = 0; row < rows; ++row) all[row] = count(pivot.rowTotals[0][row]);
  all[rows] = count(pivot.grandTotals[0]);
  std::vector<double> share(rows + 1), running(rows + 1, kNaN);
  double sum = 0;
  for (std::size_t row = 0; row <= rows; ++row) {
    share[row] = table::roundHalfEven(100.0 * static_cast<double>(all[row]) / static_cast<double>(total), 2);
    // The running sum of the rounded shares, rounded as they are: 16.67 three times is 50.01, not
    // the 50.010000000000005 that adding doubles gives.
    if (row < rows) running[row] = table::roundHalfEven(sum += share[row], 2);
  }
  out.append("All", Column::int64s(all));
  out.append("构成比(%)", Column::float64s(share));
  out.append("累计构成比(%)", Column::float64s(running));
  out.append(kTagColumn, Column::texts(std::vector<std::string>(rows + 1, tag::kAge)));
  return out;
}

Table Countall::df_findrisk(const std::string& target) const {
  Table data = df;
  if (target == col::kBatch) {
    std::vector<uint8_t> keep(data.rowCount());
    const auto active = equalFlags(data.column(col::kCategory), "有源");
    // Only rows marked 有源 are dropped; rows with an empty category stay.
    for (std::size_t row = 0; row < keep.size(); ++row) keep[row] = !active[row];
    data = data.filter(keep);
  }
  return STAT_find_risk(data, kProductKeys, col::kRegistration, target);
}

// Fills the score of the totals row with the mean of the group scores weighted by their report
// counts, changing `df` in place and returning it. Groups scoring 80 over 3 reports and 50 over 1
// give 290 / 4 = 72.5, where a plain mean would be 65.
Table& calculate_average_score(Table& df, const std::string& cdr) {
  if (!df.has(col::kScore) || !df.has("报告数量")) throw Error("DataFrame必须包含'报告分数'和'报告数量'两列");
  const Column& keys = df.column(cdr);
  const Column& scores = df.column(col::kScore);
  const Column& counts = df.column("报告数量");
  const auto isTotal = [&keys](std::size_t row) {
    const Cell key = keys.at(row);
    return key.isText() && key.asText() == kTotalsLabel;
  };
  double weighted = 0;
  double weights = 0;
  std::optional<std::size_t> totalsRow;
  for (std::size_t row = 0; row < df.rowCount(); ++row) {
    if (isTotal(row)) {
      if (!totalsRow) totalsRow = row;
      continue;
    }
    const double score = numberOf(scores.at(row));
    const double count = numberOf(counts.at(row));
    // A group without a score must not add its count either, or it would pull the mean down as if
    // it scored 0.
    if (std::isnan(score) || std::isnan(count)) continue;
    weighted += score * count;
    weights += count;
  }
  // Without a totals row the table stays as it was; with weights adding up to 0 the score is
  // not-a-number instead of a division by zero.
  if (totalsRow) {
    const double mean = weights == 0 ? kNaN : table::roundHalfEven(weighted / weights, 2);
    df.set(*totalsRow, df.position(col::kScore), Cell::number(mean));
  }
  return df;
}

// Local wall-clock time in whole seconds, without a zone, to be compared with the audit dates. It
// goes through platform::clock() instead of reading the system time directly.
DateTime localNow() {
  const auto now = platform::clock().now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // `tm_year` counts from 1900 and `tm_mon` from 0, hence the additions.
  return table::makeDateTime(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                             static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                             static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec));
}

}  // namespace veltora::basicstats
