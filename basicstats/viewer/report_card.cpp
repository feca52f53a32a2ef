/*
 * Turns one viewer row into the text of a report card, without touching a window. The caller first
 * passes the shown table through cardTable, so that the code column has the name reportCard
 * searches for, and then hands the result to reportCard and cardFileName. Values come from the
 * matching table row, or from the row's own texts when no code matches.
 */
#include "basicstats/viewer/report_card.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace veltora::basicstats {

namespace {

constexpr std::string_view kHolderNarrative = "持有人处理描述";

bool isParagraph(std::string_view name) {
  static constexpr std::string_view kParagraphs[] = {"报告编码.1", "事件发生日期", "是否开展了调查", "市级监测机构",
                                                     "产品名称",   "上报机构描述", "持有人处理描述"};
  return std::find(std::begin(kParagraphs), std::end(kParagraphs), name) != std::end(kParagraphs);
}

bool isBulleted(std::string_view name) {
  static constexpr std::string_view kBullets[] = {
      "产品名称",       "上报机构描述",   "持有人处理描述", "单位名称",  "产品名称ori", "注册证编号/曾用注册证编号",
      "型号",           "规格",           "产品批号",       "上市许可持有人名称ori",   "上市许可持有人名称",
      "伤害",           "伤害表现",       "器械故障表现",   "使用过程",  "事件原因分析描述", "初步处置情况",
      "调查情况",       "关联性评价",     "事件原因分析.1", "具体控制措施"};
  return std::find(std::begin(kBullets), std::end(kBullets), name) != std::end(kBullets);
}

}  // namespace

table::Table cardTable(const table::Table& shown) {
  if (!shown.has("规整编码")) return shown;
  return shown.rename({{"规整编码", "报告编码"}});
}

ReportCard reportCard(const table::Table& working, const std::vector<std::string>& selection) {
  ReportCard card;
  std::optional<std::size_t> match;
  if (!selection.empty()) {
    card.title = selection.front();
    if (const auto code = working.find("报告编码")) {
      const table::Column& codes = working.column(*code);
      // Stops at the first equal code, so of two rows with one code the upper one is read.
      for (std::size_t row = 0; row < working.rowCount() && !match; ++row)
        if (codes.text(row) == selection.front()) match = row;
    }
  }
  const std::vector<std::string>& names = working.names();
  for (std::size_t position = 0; position < names.size(); ++position) {
    const std::string& name = names[position];
    if (isParagraph(name)) card.text += "\n\n";
    // The narrative is also set off from the line after it. When that next column starts a
    // paragraph itself, both rules add their breaks: 持有人处理描述 followed by 产品名称 leaves four of them
    // after the narrative's own line end.
    if (position >= 2 && names[position - 1] == kHolderNarrative) card.text += "\n\n";
    if (isBulleted(name)) card.text += "●";
    card.text += name;
    card.text += "：";
    if (match) {
      card.text += working.text(*match, position);
    } else if (position < selection.size()) {
      // A selection shorter than the columns leaves the remaining lines with name and colon alone.
      card.text += selection[position];
    }
    card.text += "\n";
  }
  return card;
}

std::string cardFileName(const table::Table& working) {
  if (working.rowCount() == 0 || working.columnCount() == 0) return {};
  return working.text(0, 0);
}

}  // namespace veltora::basicstats
