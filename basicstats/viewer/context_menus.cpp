/*
 * Decides which right-click menu a table gets, builds its entries as data, and selects the reports
 * that some of them open. A menu is built whole by registrationMenu or keywordDetailMenu and can
 * then be thinned by availableEntries, with an empty handler as the mark of a separator
 * throughout. The selections start from a SelectedRow, which looks up the clicked row's texts by
 * column name. highConcernReports builds on registrationReports and takes the two patterns that
 * highConcernPatterns reads from the parameter sheet.
 */
#include "basicstats/viewer/context_menus.h"

#include <algorithm>
#include <tuple>

#include "basicstats/cleaning/cleaning.h"
#include "basicstats/primitives/search_text.h"
#include "basicstats/statistics/countall.h"
#include "core/platform/error.h"
#include "core/text/regex.h"

namespace veltora::basicstats {

using table::Column;
using table::Table;

namespace {

using col::kRegistration;
constexpr const char* kSearchColumn = "关键字查找列";

bool hasColumn(const std::vector<std::string>& columns, std::string_view name) {
  return std::find(columns.begin(), columns.end(), name) != columns.end();
}

// A default entry has an empty handler, which is what availableEntries tests; an entry meant to
// run must therefore name one.
ContextEntry separator() { return {}; }

}  // namespace

// A table counts as a registration table only with all three score columns, unless the mode
// settles it. This test comes first, which gives it precedence over the keyword menu.
ContextMenuKind contextMenuKind(const std::vector<std::string>& columns, bool registrationMode) {
  if ((hasColumn(columns, "总体评分") && hasColumn(columns, "高峰批号均值") && hasColumn(columns, "月份均值")) ||
      registrationMode)
    return ContextMenuKind::Registration;
  if (hasColumn(columns, "关键字标记") && hasColumn(columns, "该类别不良事件计数")) return ContextMenuKind::KeywordDetail;
  return ContextMenuKind::None;
}

std::vector<ContextEntry> keywordDetailMenu() { return {{"表现具体细项", "callbackK1", {}}}; }

std::vector<ContextEntry> registrationMenu(bool registrationMode) {
  // Registration mode drops the year prefix from the labels but leaves handlers and arguments as
  // they are.
  const std::string p = registrationMode ? "" : kYearPrefix;
  std::vector<ContextEntry> entries = {
      {p + "故障表现分类（无源）", "callback3", {"通用无源"}},
      {p + "故障表现分类（有源）", "callback3", {"通用有源"}},
      {p + "故障表现分类（特定品种）", "callback3", {"特定品种"}},
      separator()};
  // In registration mode this group stays empty, so two separators follow each other.
  // availableEntries relies on that to tell an empty group from a refused one.
  if (!registrationMode) {
    entries.push_back({p + "同类比较(ROR-无源)", "callback4", {"无源"}});
    entries.push_back({p + "同类比较(ROR-有源)", "callback4", {"有源"}});
    entries.push_back({p + "同类比较(ROR-特定品种)", "callback4", {"特定品种"}});
  }
  entries.push_back(separator());
  // The arguments are the scope and then the time column, so "月份-无源" runs callback10 with 无源 and
  // 事件发生月份. The batch trend has no 有源 entry.
  for (const auto& [label, scope, by] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"批号-无源", "无源", "产品批号"},
           {"批号-特定品种", "特定品种", "产品批号"},
           {"月份-无源", "无源", "事件发生月份"},
           {"月份-有源", "有源", "事件发生月份"},
           {"月份-特定品种", "特定品种", "事件发生月份"},
           {"季度-无源", "无源", "事件发生季度"},
           {"季度-有源", "有源", "事件发生季度"},
           {"季度-特定品种", "特定品种", "事件发生季度"}})
    entries.push_back({p + "关键字趋势(" + label + ")", "callback10", {scope, by}});
  entries.push_back(separator());
  entries.push_back({p + "各批号报送情况", "callback5", {}});
  entries.push_back({p + "各型号报送情况", "callback6", {}});
  entries.push_back({p + "报告单位情况", "callback7", {}});
  entries.push_back({p + "事件发生时间曲线", "callback9", {}});
  entries.push_back(separator());
  entries.push_back({p + "原始数据", "callback2", {}});
  if (!registrationMode) entries.push_back({"近30天原始数据", "callback1", {}});
  entries.push_back({p + "高度关注(一级和二级)", "callback8", {}});
  return entries;
}

// Walks the entries once, judging each group when the separator after it arrives. If both
// callback3 and callback4 are refused in the default mode, neither of their separators is kept and
// the menu starts with the trend entries.
std::vector<ContextEntry> availableEntries(const std::vector<ContextEntry>& entries,
                                           const std::function<bool(std::string_view handler)>& available) {
  std::vector<ContextEntry> kept;
  bool groupHadEntries = false;  // the group before the next separator had entries of its own
  bool groupKeptOne = false;
  for (const ContextEntry& entry : entries) {
    if (entry.handler.empty()) {
      // A group the mode left empty keeps its separator; one whose entries all went loses it.
      if (groupKeptOne || !groupHadEntries) kept.push_back(entry);
      // Both flags start afresh for the next group; otherwise one kept entry would preserve the
      // separators of later groups that lost all of theirs.
      groupHadEntries = groupKeptOne = false;
      continue;
    }
    groupHadEntries = true;
    if (available(entry.handler)) {
      kept.push_back(entry);
      groupKeptOne = true;
    }
  }
  // No separator ends the menu.
  while (!kept.empty() && kept.back().handler.empty()) kept.pop_back();
  while (!kept.empty() && kept.front().handler.empty()) kept.erase(kept.begin());
  return kept;
}

// callback1, the raw data of the recent 30 days, and callbackK1 are not in the list, so they can
// run without a reference table.
bool needsReference(std::string_view handler) {
  return handler == "callback2" || handler == "callback5" || handler == "callback6" || handler == "callback7" ||
         handler == "callback9" || handler == "callback3" || handler == "callback4" || handler == "callback10" ||
         handler == "callback8";
}

// Takes the first column of that name. The search ends with the shorter of the two lists, so a
// column without a text counts as missing. The result refers into the caller's texts and is valid
// only as long as they are.
const std::string& SelectedRow::at(std::string_view column) const {
  for (std::size_t position = 0; position < columns.size() && position < texts.size(); ++position)
    if (columns[position] == column) return texts[position];
  throw Error(table::missingColumnMessage(column));
}

Table registrationReports(const Table& source, const SelectedRow& row) {
  const std::string& registration = row.at(kRegistration);
  const std::string tag = row.at(kTagColumn) + "1";
  const Column& numbers = source.column(kRegistration);
  std::vector<uint8_t> keep(source.rowCount(), 0);
  // Compares the whole text, so "12" does not take "123", and a missing number matches no row,
  // even if the selected text reads like one.
  for (std::size_t position = 0; position < source.rowCount(); ++position)
    keep[position] = !numbers.isNa(position) && numbers.text(position) == registration;
  Table subset = source.filter(keep);
  subset.resetRowLabels();
  subset.assign(kTagColumn, Column::texts(std::vector<std::string>(subset.rowCount(), tag)));
  return subset;
}

Table highConcernReports(const Table& reference, const SelectedRow& row, const std::string& dataMode,
                         const std::string& level1, const std::string& level2) {
  const std::vector<std::string> fields =
      dataMode == "器械" ? std::vector<std::string>{"器械故障表现", "伤害表现", "使用过程", "事件原因分析描述", "初步处置情况"}
                         : std::vector<std::string>{"器械故障表现"};
  // Checks the fields before any selection, so a missing column is reported by name even when the
  // product has no reports.
  for (const std::string& field : fields)
    if (!reference.has(field)) throw Error(table::missingColumnMessage(field));
  // Alternation binds weakest in a regex, so "a|b" and "c" join to "a|b|c" and either level is
  // enough for a match.
  const text::Regex pattern(level1 + "|" + level2);
  Table reports = registrationReports(reference, row);
  const Column search = searchText(reports, fields);
  std::vector<uint8_t> keep(reports.rowCount(), 0);
  // One budget, sized by the number of reports, is shared by the matches of all rows.
  const text::RegexBudget budget(text::RegexBudget::forTexts(reports.rowCount()));
  for (std::size_t position = 0; position < reports.rowCount(); ++position)
    keep[position] = !search.isMissing(position) && pattern.contains(search.textAt(position), &budget);
  // The search text was built from `reports` row by row, so it must be attached before the filter
  // removes rows; afterwards the lengths would differ.
  reports.assign(kSearchColumn, search);
  Table matching = reports.filter(keep);
  matching.resetRowLabels();
  return matching;
}

std::pair<std::string, std::string> highConcernPatterns(const Table& parameters) {
  const Column& values = parameters.column("值");
  // The patterns sit at zero-based rows 3 and 4, hence at least five rows.
  if (parameters.rowCount() < 5) throw Error("预警参数不足五行");
  const table::Cell first = values.at(3);
  const table::Cell second = values.at(4);
  if (!first.isText() || !second.isText()) throw Error("预警参数的高度关注关键字不是文本");
  return {first.asText(), second.asText()};
}

std::optional<std::string> warningSheetOf(const std::string& dataMode) {
  if (dataMode == "药品" || dataMode == "器械" || dataMode == "化妆品") return dataMode;
  return std::nullopt;
}

}  // namespace veltora::basicstats
