#include "basicstats/keywords/registration_analyses.h"

#include "basicstats/keywords/keyword_risk.h"
#include "basicstats/keywords/keyword_ror.h"
#include "basicstats/keywords/psur.h"
#include "core/platform/error.h"
#include "core/table/ops.h"

namespace veltora::basicstats {

using table::Column;
using table::Table;

namespace {

constexpr const char* kRegistration = "注册证编号/曾用注册证编号";

const std::string& valueOf(const SelectedRow& row, const std::string& column) {
  const auto found = row.find(column);
  if (found == row.end()) throw Error(table::missingColumnMessage(column));
  return found->second;
}

// Rows whose `column` text equals (or, with `contains`, holds) `value`, tagged with the row's tag
// followed by "1".
Table subset(const Table& reports, const std::string& column, const std::string& value, bool contains,
             const SelectedRow& row) {
  const Column& cells = reports.column(column);
  std::vector<uint8_t> keep(reports.rowCount());
  for (size_t index = 0; index < keep.size(); ++index) {
    if (cells.isMissing(index)) continue;
    const std::string text = cells.text(index);
    keep[index] = contains ? text.find(value) != std::string::npos : text == value;
  }
  Table out = reports.filter(keep);
  out.resetRowLabels();
  const auto tag = row.find("报表类型");
  out.assign("报表类型", Column::texts(std::vector<std::string>(out.rowCount(), (tag == row.end() ? "" : tag->second) + "1")));
  return out;
}

Table keepRowsContaining(const Table& reports, const std::string& column, const std::string& value) {
  const Column& cells = reports.column(column);
  std::vector<uint8_t> keep(reports.rowCount());
  for (size_t index = 0; index < keep.size(); ++index)
    keep[index] = !cells.isMissing(index) && cells.text(index).find(value) != std::string::npos;
  return reports.filter(keep);
}

}  // namespace

EntryOutcome faultClassification(const Table& recent, const Table& reference, const SelectedRow& row, const std::string& msd,
                                 const std::string& mode, const KeywordContext& context) {
  const std::string& registration = valueOf(row, kRegistration);
  const auto classValue = row.find("规整后品类");
  PsurRequest request{msd, classValue == row.end() ? std::nullopt : std::optional(classValue->second)};
  const Table recentReports = subset(recent, kRegistration, registration, false, row);
  const PsurResult recentTable = df_psur(recentReports, mode, request, context);
  if (recentTable.noRule()) return {std::nullopt, {}, std::make_pair(std::string(kNoRuleTitle), std::string(kNoRuleMessage))};
  const Table longReports = subset(reference, kRegistration, registration, false, row);
  const PsurResult longTable = df_psur(longReports, mode, request, context);
  if (longTable.noRule()) return {std::nullopt, {}, std::make_pair(std::string(kNoRuleTitle), std::string(kNoRuleMessage))};
  const Table recentColumns = recentTable.table->select({"关键字标记", "总数量", "严重比"})
                                  .rename({{"总数量", "最近30天总数量"}, {"严重比", "最近30天严重比"}});
  Table merged = table::merge(longTable.table->drop({"报表类型"}), recentColumns, {"关键字标记"}, table::JoinKind::Left);
  merged.append("报表类型", Column::texts(std::vector<std::string>(merged.rowCount(), "PSUR")));
  return {std::move(merged), longReports, std::nullopt};
}

EntryOutcome likeProductComparison(const Table& reference, const SelectedRow& row, const std::string& msdx,
                                   const KeywordContext& context) {
  const std::string& classValue = valueOf(row, "规整后品类");
  Table like;
  if (classValue == "N") {
    if (msdx == "特定品种") return {std::nullopt, {}, std::make_pair(std::string(kNoCategoryTitle), std::string(kNoCategoryMessage))};
    like = keepRowsContaining(reference, "产品名称", valueOf(row, "产品名称"));
  } else {
    like = keepRowsContaining(reference, "规整后品类", classValue);
  }
  like = keepRowsContaining(like, "产品类别", valueOf(row, "产品类别"));
  like.resetRowLabels();
  const auto tag = row.find("报表类型");
  like.assign("报表类型", Column::texts(std::vector<std::string>(like.rowCount(), (tag == row.end() ? "" : tag->second) + "1")));
  RorRequest request{{"产品类别", "规整后品类", "产品名称", kRegistration},
                     msdx == "特定品种" ? classValue : msdx,
                     table::Cell::text(valueOf(row, kRegistration))};
  Table result = df_ror(like, request, context);
  return {std::move(result), like, std::nullopt};
}

EntryOutcome keywordTrend(const Table& reference, const SelectedRow& row, const std::string& msdx, const std::string& meth,
                          const KeywordContext& context) {
  const auto classValue = row.find("规整后品类");
  const bool specific = msdx == "特定品种";
  if (specific && (classValue == row.end() || classValue->second == "N"))
    return {std::nullopt, {}, std::make_pair(std::string(kNoCategoryTitle), std::string(kNoCategoryMessage))};
  const Table reports = subset(reference, kRegistration, valueOf(row, kRegistration), true, row);
  Table result = df_find_all_keword_risk(reports, meth, specific ? classValue->second : msdx, context);
  return {std::move(result), reports, std::nullopt};
}

EntryOutcome registrationEntry(int entry, const Table& recent, const Table& reference, const SelectedRow& row,
                               const std::string& mode, const KeywordContext& context) {
  static const char* const psurScopes[] = {"通用无源", "通用有源", "特定品种"};
  static const char* const rorScopes[] = {"无源", "有源", "特定品种"};
  static const std::pair<const char*, const char*> trends[] = {
      {"无源", "产品批号"},     {"特定品种", "产品批号"},     {"无源", "事件发生月份"}, {"有源", "事件发生月份"},
      {"特定品种", "事件发生月份"}, {"无源", "事件发生季度"}, {"有源", "事件发生季度"}, {"特定品种", "事件发生季度"}};
  if (entry >= 1 && entry <= 3) return faultClassification(recent, reference, row, psurScopes[entry - 1], mode, context);
  if (entry >= 4 && entry <= 6) return likeProductComparison(reference, row, rorScopes[entry - 4], context);
  if (entry >= 7 && entry <= 14)
    return keywordTrend(reference, row, trends[entry - 7].first, trends[entry - 7].second, context);
  throw Error("未知的菜单项：" + std::to_string(entry));
}

}  // namespace veltora::basicstats
