// What the trend dialog computes without a window: its presets, the object list of a filter
// column, the window text, the rows an action analyses.
//
// The dialog works on its own copy of the table it is given; the "-未填写-" fills of a chosen
// filter column and the date conversion of an action stay in that copy. Pure functions;
// failures throw veltora::Error with the cause.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench::trend {

inline constexpr const char* kNoFilter = "不筛选";
inline constexpr const char* kUnfilled = "-未填写-";
inline constexpr int64_t kDefaultWindows = 12;

// The names of the report code column in the exports, in the order the preset looks for them.
inline constexpr const char* kReportCodeColumns[] = {"报告编码", "报告表编码", "报告表编号"};

struct TrendPresets {
  std::string date_column;   // "事件发生日期" when present, else "报告日期"
  std::string event_column;  // the first of kReportCodeColumns present, else the second column, else empty
};
TrendPresets trendPresets(const std::vector<std::string>& columns);

// One entry of the object list: its text and the value it stands for.
struct ObjectItem {
  std::string text;  // ['产品A', 12, '34.29%']
  table::Cell value;
};

// Fills the missing cells of `column` in `df` with "-未填写-" and lists its distinct values, most
// frequent first, equal counts in the order of their first rows. Unknown column: Error.
std::vector<ObjectItem> update_unique_values(table::Table& df, const std::string& column);

// The window text as a whole number with an optional sign, blanks around it ignored; 0 gives 12.
// Anything else is an Error naming the text.
int64_t parseWindows(const std::string& text);

// The rows an action analyses: the whole table for "不筛选"; otherwise the rows whose filter cell
// equals the object's value (the listed item's value, or for a typed text the text between its
// first pair of single quotes). Errors: an unknown column, an object text without quotes.
table::Table selectRows(const table::Table& df, const std::string& filterColumn, const std::string& objectText,
                        const std::vector<ObjectItem>& items);

// The usage note printed on every opening.
std::string usageNote();

}  // namespace veltora::workbench::trend
