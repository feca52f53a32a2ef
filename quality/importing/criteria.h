// The custom criteria workbook (mode 123 of the import) and the built-in keyword cleaning. Engines
// only: they return what the tool takes; nothing shared is changed here.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::quality {

struct CustomCriteria {
  enum class Outcome { Unreadable, NoCityList, Accepted, Refused };
  Outcome outcome = Outcome::Unreadable;
  std::optional<table::Table> criteria;  // the first sheet (Accepted)
  std::optional<table::Table> cities;    // the sheet "地市清单" (Accepted, Refused)
  std::string cause;                     // why it was not accepted, for the box's "原因：" line
};

// Reads a custom criteria workbook: its first sheet must have 评分项 and 打分标准 and no 专家序号,
// and it must have the sheet "地市清单". An empty `file` (no choice) is Unreadable.
CustomCriteria readCustomCriteria(const std::filesystem::path& file);

// The message box text of an outcome.
std::string criteriaMessage(CustomCriteria::Outcome outcome);
// The whole box text of a result: its outcome's message, and for a failure a second line "原因：" with
// the cause.
std::string criteriaMessage(const CustomCriteria& result);

// The keyword workbook of the cleaning.
inline constexpr const char* kKeywordWorkbook = "0（范例）批量筛选.xls";

// `Txuanze` on `ori` (null: nothing imported yet, an error after the keyword table is logged):
// reads the first sheet of the keyword workbook in `configFolder`, logs "\n正在执行内部数据规整...\n"
// and the keyword table, keeps the rows whose search text ("----" and the value of each named column)
// holds a match of the pooled keywords (regular expressions), numbers them from 0, logs
// "\n内部数据规整完毕。\n" and returns them. Throws Error (nothing returned) for a missing or
// unreadable workbook (nothing logged), a workbook without any keyword, a score table loaded by
// 评估得分统计 ("目前工作文件为专家评分文件，…"), a header that names no column of `ori`, or an invalid
// pattern.
table::Table Txuanze(const table::Table* ori, const std::filesystem::path& configFolder,
                     const std::function<void(const std::string&)>& log);

// The items of a list cell: its text form cut at every full-width comma "，" (an ASCII comma does
// not cut), one of each in order of first appearance; empty items stay, so an empty text gives one
// empty item.
std::vector<std::string> Tget_list(const table::Cell& ori_list);

}  // namespace veltora::quality
