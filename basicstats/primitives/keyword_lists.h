// The keyword-list parsers: a rule cell, keyword cell, multi-value cell or reference turned into an
// ordered list of text items. A keyword text is first written in its text form (a missing cell
// "nan", numbers as Python prints them). Items are not trimmed; empty items stay.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::basicstats {

using ItemList = std::vector<std::string>;

// Splits at "|" and keeps the distinct items in first-seen order.
ItemList TOOLS_get_list(const table::Cell& ori_list);

// What the full parser needs besides the text: the configuration folder for list references, and
// who shows its one information box (GUI thread; a worker posts it). Without `notify` nothing is
// shown.
struct KeywordListContext {
  std::filesystem::path peizhidir;
  std::function<void(const std::string& title, const std::string& message)> notify;
};

// The full parser. A plain text splits at "┋", "、", "，" and ","; repeats are regrouped behind their
// first occurrence unless `methon` is 1000, which keeps one of each. A text with "use(" names N (the
// text between its first "(" and the next ")"): ").list" reads the column "检索关键字" of sheet N of
// the workbook N.xls in the configuration folder, ").file" the column N of `search_result` (put in
// front); "（严重）" and "（一般）" are removed when `search_result` has "报告类型-新的"; the items
// are split at "┋", ";", "；", "、", "，" and ","; one of each is kept unless a mode is given.
// Returns nullopt after the "提示信息" box when the keyword workbook cannot be read, lacks the sheet
// or holds no keyword (it is read as a table of the user's, io::TableImport). Throws Error for a
// missing workbook, a name that is not a bare file name in the folder (separators, "..", drives), a
// sheet without "检索关键字", a column reference without a table or column, and a reference
// without ")".
std::optional<ItemList> TOOLS_get_list_r0(const table::Cell& ori_list, const table::Table* search_result,
                                          const KeywordListContext& context,
                                          std::optional<double> methon = std::nullopt);

// Splits at every match of the pattern `methon`, or without one at "/", ",", "，", ";", "；", "┋"
// and "、"; every piece in order. Throws Error for an invalid pattern.
ItemList TOOLS_get_list_m(const table::Cell& ori_list, const std::string& methon = {});

// One of each item, first-seen order; and every item with its repeats moved behind its first
// occurrence.
ItemList deduplicated(const ItemList& items);
ItemList regrouped(const ItemList& items);

}  // namespace veltora::basicstats
