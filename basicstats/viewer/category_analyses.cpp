/*
 * Selects the reports behind three analyses of a selected registration-number row and hands them
 * to the statistics the caller supplies; a statistic that is not set is an Error before any report
 * is selected. The fault classification runs one statistic over two periods and joins the results.
 * The ROR comparison and the keyword trend select by contained text, and answer with a message
 * instead of a table when the rules of a specific category are asked for and the row has none. The
 * reports analysed go back beside the table as the source of the viewer it opens.
 */
#include "basicstats/viewer/category_analyses.h"

#include "basicstats/cleaning/cleaning.h"
#include "basicstats/statistics/countall.h"
#include "core/platform/error.h"
#include "core/table/ops.h"

namespace veltora::basicstats {

using table::Column;
using table::Table;

namespace {

using col::kRegistration;
constexpr const char* kCategoryRule = "规整后品类";
// The 规整后品类 text of a row without a category. It is compared whole, so a category that merely
// contains an N is a real one.
constexpr const char* kNoCategory = "N";

// The rows whose `column` holds `value` within its text (literally; an empty cell never does), with
// 报表类型 the row's tag followed by "1".
Table containing(const Table& data, const std::string& column, const std::string& value) {
  const Column& cells = data.column(column);
  std::vector<uint8_t> keep(data.rowCount(), 0);
  for (std::size_t row = 0; row < data.rowCount(); ++row)
    keep[row] = !cells.isNa(row) && cells.text(row).find(value) != std::string::npos;
  Table kept = data.filter(keep);
  kept.resetRowLabels();
  return kept;
}

// Takes the table by value, so the caller's reports keep their own tags. A row tagged "X" gives
// its reports the tag "X1".
Table tagged(Table reports, const SelectedRow& row) {
  reports.assign(kTagColumn, Column::texts(std::vector<std::string>(reports.rowCount(), row.at(kTagColumn) + "1")));
  return reports;
}

// For 特定品种 the statistic gets the row's category text itself as the scope, as ror and trend have
// no category parameter; other scopes pass unchanged.
std::string scopeOf(const std::string& scope, const SelectedRow& row) {
  return scope == "特定品种" ? row.at(kCategoryRule) : scope;
}

}  // namespace

CategoryOutcome faultClassification(const Table& recent, const Table& reference, const SelectedRow& row,
                                    const std::string& scope, const std::string& dataMode,
                                    const CategoryStatistics& statistics) {
  if (!statistics.psur) throw Error("没有故障表现分类的统计");
  const std::string category = row.at(kCategoryRule);
  const Table recentReports = registrationReports(recent, row);
  const std::optional<Table> recentTable = statistics.psur(recentReports, dataMode, scope, category);
  // No table for the recent period ends the analysis with an empty outcome, before the reference
  // reports are selected.
  if (!recentTable) return {};
  // Both periods come from the same statistic under the same column names, so the recent columns
  // are renamed before the join to stay distinct.
  const Table shortTable = recentTable->select({"关键字标记", "总数量", "严重比"})
                               .rename({{"总数量", "最近30天总数量"}})
                               .rename({{"严重比", "最近30天严重比"}});
  const Table longReports = registrationReports(reference, row);
  const std::optional<Table> longTable = statistics.psur(longReports, dataMode, scope, category);
  if (!longTable) return {};
  // The long period leads: a keyword found only there keeps its row without recent values, and one
  // found only in the recent period does not appear.
  Table merged = table::merge(*longTable, shortTable, {"关键字标记"}, table::JoinKind::Left);
  // Dropping and appending puts the tag column last. The tag "PSUR" is the word by which
  // drill_down.cpp picks the rule for these rows.
  merged = merged.drop({kTagColumn});
  merged.append(kTagColumn, Column::texts(std::vector<std::string>(merged.rowCount(), "PSUR")));
  return {std::move(merged), longReports, std::nullopt};
}

CategoryOutcome likeProductComparison(const Table& reference, const SelectedRow& row, const std::string& scope,
                                      const CategoryStatistics& statistics) {
  if (!statistics.ror) throw Error("没有同类比较的统计");
  const std::string& category = row.at(kCategoryRule);
  Table like;
  // Without a category, like products are those whose name contains the row's product name; with
  // one, those whose category text contains the row's.
  if (category == kNoCategory) {
    if (scope == "特定品种") return {std::nullopt, Table(), std::string(kNoCategoryRules)};
    like = containing(reference, "产品名称", row.at("产品名称"));
  } else {
    like = containing(reference, kCategoryRule, category);
  }
  like = tagged(containing(like, "产品类别", row.at("产品类别")), row);
  Table result = statistics.ror(like, {"产品类别", kCategoryRule, "产品名称", kRegistration}, scopeOf(scope, row),
                                row.at(kRegistration));
  return {std::move(result), like, std::nullopt};
}

CategoryOutcome keywordTrend(const Table& reference, const SelectedRow& row, const std::string& scope,
                             const std::string& timeColumn, const CategoryStatistics& statistics) {
  if (!statistics.trend) throw Error("没有关键字趋势的统计");
  if (row.at(kCategoryRule) == kNoCategory && scope == "特定品种")
    return {std::nullopt, Table(), std::string(kNoCategoryRules)};
  // Selects by containment, where registrationReports compares the whole text: number "12" also
  // takes a cell reading "12;34".
  const Table reports = tagged(containing(reference, kRegistration, row.at(kRegistration)), row);
  Table result = statistics.trend(reports, timeColumn, scopeOf(scope, row));
  return {std::move(result), reports, std::nullopt};
}

}  // namespace veltora::basicstats
