// The report viewer as data: column widths, the viewer's mode and double-click action, its tool
// buttons per kind of data, mode and columns, the search-driven selections and the heading sort.
// Pure functions over immutable tables; safe on any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"

namespace veltora::basicstats {

inline constexpr const char* kViewerTitle = "报表查看器";
inline constexpr const char* kDefaultSearchColumn = "产品类别";
inline constexpr const char* kDefaultSearchText = "无源|诊断试剂";

struct ColumnWidth {
  int width;
  int minwidth;
};
// The width of a column by its name, the later rules overriding the earlier.
ColumnWidth columnWidth(std::string_view name);

// The mode a viewer works in: 0 whenever the table has 报告编码, else the mode asked for.
int viewerMode(const table::Table& shown, int methon);
// `zte`: the number of distinct registration numbers of the shown table; 10 without the column or
// when its values cannot be counted (text mixed with empty cells).
int registrationCount(const table::Table& shown);

enum class DoubleClick { ReportCard, DrillDown, None };
DoubleClick doubleClickAction(const table::Table& shown, int mode);

// The labels of the tool buttons of the top row, in order, for a viewer of `mode` over a table with
// `columns` in a tool holding data of kind `dataMode`. Buttons served by other parts of the tool
// are there only when `registered(label)` says their part is.
std::vector<std::string> toolButtons(std::string_view dataMode, int mode, const std::vector<std::string>& columns,
                                     const std::function<bool(std::string_view label)>& registered);
// The labels of the bottom row before the row counter ("去首行", "去尾行", and the self-service
// controls when registered).
std::vector<std::string> toolboxButtons(const std::function<bool(std::string_view label)>& registered);
// Buttons and controls that other parts of the tool serve.
bool isSiblingButton(std::string_view label);

// The row counter's label.
std::string rowCounterText(std::size_t rows);

// The search-driven selections; each returns the kept rows in table order and throws Error when
// its rule cannot be carried out (an unknown column, a bad pattern, a text that is no number).
table::Table searchContains(const table::Table& shown, const std::string& column, const std::string& pattern);
table::Table searchNotContains(const table::Table& shown, const std::string& column, const std::string& pattern);
enum class Comparison { Greater, Less, Equal };
table::Table searchCompare(const table::Table& shown, const std::string& column, const std::string& text,
                           Comparison comparison);
table::Table searchFirst(const table::Table& shown, const std::string& text);
table::Table searchSorted(const table::Table& shown, const std::string& column, bool ascending);
table::Table searchDistinct(const table::Table& shown, const std::string& column);
// "近月": the rows whose 最近30天报告单位个数 is at least 1.
table::Table recentRows(const table::Table& shown);
// "去首行" and "去尾行".
table::Table withoutFirstRow(const table::Table& shown);
table::Table withoutLastRow(const table::Table& shown);

// The heading sort: positions of `texts` ordered by text (code points), ties by position; the
// whole order reversed when `descending`.
std::vector<std::size_t> headingOrder(const std::vector<std::string>& texts, bool descending);

}  // namespace veltora::basicstats
