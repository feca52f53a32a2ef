/*
 * Turns a chosen criteria workbook into an outcome with its tables, words that outcome for a
 * message box, filters loaded reports by keyword, and splits list cells. Reading a workbook
 * catches read failures and hands them back as a cause, while the cleaning throws, so its caller
 * has to deal with exceptions. The cleaning first pools the keywords, then maps their column
 * headers to the loaded table, and only then tests row by row.
 */
#include "quality/importing/criteria.h"

#include <set>
#include <unordered_set>
#include <utility>

#include "core/io/import.h"
#include "core/io/own_files.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"
#include "core/table/render.h"
#include "quality/importing/score_import.h"
#include "core/text/alternatives.h"
#include "core/text/regex.h"
#include "core/text/split.h"
#include "quality/importing/raw_import.h"

namespace veltora::quality {

namespace fs = std::filesystem;
using table::Table;

// The outcome starts as Unreadable, so the first two early returns set only the cause.
CustomCriteria readCustomCriteria(const fs::path& file) {
  CustomCriteria result;
  if (file.empty()) {
    result.cause = "没有选择文件";
    return result;
  }
  Table first;
  try {
    first = io::TableImport::table(file);
  } catch (const std::exception& failure) {
    result.cause = platform::describeFailure(failure);
    return result;
  }
  // The city sheet is read before the first sheet's columns are checked, so a workbook failing
  // both tests reports NoCityList. Any failure to read this sheet counts as that outcome.
  try {
    result.cities = io::TableImport::table(file, std::string("地市清单"));
  } catch (const std::exception& failure) {
    result.outcome = CustomCriteria::Outcome::NoCityList;
    result.cause = platform::describeFailure(failure);
    return result;
  }
  if (first.has("评分项") && first.has("打分标准") && !first.has("专家序号")) {
    result.outcome = CustomCriteria::Outcome::Accepted;
    result.criteria = std::move(first);
  } else {
    // `cities` stays filled here while `criteria` stays empty; Topentable_criteria dereferences
    // `cities` for this outcome too.
    result.outcome = CustomCriteria::Outcome::Refused;
    if (first.has("专家序号")) {
      result.cause = "第一个工作表有列“专家序号”，是专家评分表";
    } else {
      // Names one column only: with both missing it is 评分项, and 打分标准 is named when 评分项 is there.
      result.cause = std::string("第一个工作表缺少列“") + (first.has("评分项") ? "打分标准" : "评分项") + "”";
    }
  }
  return result;
}

std::string criteriaMessage(CustomCriteria::Outcome outcome) {
  switch (outcome) {
    case CustomCriteria::Outcome::Unreadable: return "配置表文件有误或您没有选择。";
    case CustomCriteria::Outcome::NoCityList: return "您选择的配置文件没有地市列表或您没有选择。";
    case CustomCriteria::Outcome::Accepted: return "您将使用自定义的配置表。";
    case CustomCriteria::Outcome::Refused: return "配置表文件有误，请正确选择。";
  }
  return {};
}

std::string criteriaMessage(const CustomCriteria& result) {
  const std::string message = criteriaMessage(result.outcome);
  if (result.outcome == CustomCriteria::Outcome::Accepted) return message;
  return failureText(message, result.cause);
}

Table Txuanze(const Table* loaded, const fs::path& configFolder, const std::function<void(const std::string&)>& log) {
  const io::OwnFile file{configFolder, kKeywordWorkbook};
  std::error_code error;
  // With the error_code overload a failed file query gives false instead of throwing, so it ends
  // in this same message.
  if (!fs::is_regular_file(file.path(), error)) throw Error(std::string("找不到") + kKeywordWorkbook);
  const Table keywords = io::OwnFiles::sheet(file);
  if (log) log("\n正在执行内部数据规整...\n" + table::renderPlain(keywords, table::PlainTextOptions{.asShown = true}));

  // The pooled expression: every distinct keyword of every column, as written.
  std::vector<std::string> pattern = {"测试字段MMMMM"};
  // `pattern` already holds an entry before the loop, so its size cannot tell whether the workbook
  // supplied a keyword.
  bool any = false;
  for (std::size_t c = 0; c < keywords.columnCount(); ++c) {
    const table::Column& column = keywords.column(c);
    std::set<std::string> seen;
    for (std::size_t row = 0; row < column.size(); ++row) {
      if (column.isNa(row)) continue;
      const table::Cell cell = column.at(row);
      if (cell.isNumber() && cell.asFloat() == 0) continue;
      const std::string keyword = column.text(row);
      // `seen` is renewed for each column: a keyword repeated within one column is added once, one
      // listed under two columns twice, which leaves the matching rows the same.
      if (keyword.empty() || !seen.insert(keyword).second) continue;
      pattern.push_back(keyword);
      any = true;
    }
  }
  if (!any) throw Error("批量筛选表中没有关键词");
  if (!loaded) throw Error("您尚未导入原始数据。");
  // After 评估得分统计 the loaded table is the experts' score table: no report columns to filter.
  if (isScoreTable(*loaded)) throw Error("目前工作文件为专家评分文件，请导入原始数据后再进行内置数据清洗。");
  const Table& ori = *loaded;
  // Positions follow the keyword sheet's header order, and so does the search text.
  std::vector<std::size_t> named;
  for (const std::string& header : keywords.names()) {
    const auto position = ori.find(header);
    if (!position) throw Error(table::missingColumnMessage(header));
    named.push_back(*position);
  }
  const text::Alternatives expression(std::move(pattern));
  // One budget, sized by the row count, serves all rows; `spent()` later chooses between the two
  // error wordings.
  const text::RegexBudget budget(text::RegexBudget::forTexts(ori.rowCount()));

  std::vector<std::uint8_t> keep(ori.rowCount(), 0);
  std::string search;
  for (std::size_t row = 0; row < ori.rowCount(); ++row) {
    search.clear();
    for (std::size_t position : named) {
      // Values "x" and "y" give "----x----y"; with the second missing it is "----x----". A keyword
      // can therefore match in a column other than the one it is listed under.
      search += "----";
      // A missing cell adds nothing to the search text.
      if (!ori.column(position).isNa(row)) search += ori.text(row, position);
    }
    try {
      keep[row] = expression.contains(search, &budget) ? 1 : 0;
    } catch (const text::RegexLimitError&) {
      // The failing row's text is tried again to find the keyword to blame; the row number shown
      // counts from 1.
      const text::Alternatives::Culprit culprit = expression.culprit(search);
      throw Error(expression.describeCulprit(culprit, "关键词", 1) + "在第 " + std::to_string(row + 1) + " 行上" +
                  (budget.spent() ? "用时过长" : "回溯过多，超出匹配限制") +
                  (culprit.alone ? "，请简化或删去这个关键词" : "，请简化或删去其中的关键词"));
    }
  }
  Table kept = ori.filter(keep);
  kept.resetRowLabels();
  if (kept.has("temppr")) kept = kept.drop({"temppr"});
  if (log) log("\n内部数据规整完毕。\n");
  return kept;
}

std::vector<std::string> Tget_list(const table::Cell& ori_list) {
  std::vector<std::string> items;
  std::unordered_set<std::string> seen;
  for (std::string& item : text::splitParts(table::textForm(ori_list), "，")) {
    // The set copies the item before it is moved into the result, so the insert has to come first.
    // "甲，乙，甲" gives 甲, 乙.
    if (seen.insert(item).second) items.push_back(std::move(item));
  }
  return items;
}

}  // namespace veltora::quality
