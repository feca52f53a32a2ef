// The report viewer's right-click menus as data, and the selections of their entries: which menu a
// viewer carries (the keyword-detail menu of a keyword table, the registration-number menu of a
// per-product table), its entries in order with the handler each runs, and the report subsets,
// batch, model and unit tables and high-concern reports the entries open. Pure functions over
// immutable tables; safe on any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"

namespace veltora::basicstats {

// The second extra value of a viewer opened in registration mode (the "产品统计" table).
inline constexpr const char* kRegistrationModeTag = "dfx_zhenghao";
// The prefix of the entries in the default mode (a year of reports behind the table).
inline constexpr const char* kYearPrefix = "近一年";

enum class ContextMenuKind { None, KeywordDetail, Registration };

// The menu of a viewer showing `columns`; `registrationMode` when it was opened with
// kRegistrationModeTag. The registration-number menu wins when both apply.
ContextMenuKind contextMenuKind(const std::vector<std::string>& columns, bool registrationMode);

// One entry: its label (empty for a separator), its handler ("callback1" to "callback10",
// "callbackK1") and the handler's arguments.
struct ContextEntry {
  std::string label;
  std::string handler;
  std::vector<std::string> arguments;
};

// The keyword-detail menu.
std::vector<ContextEntry> keywordDetailMenu();
// The registration-number menu: 21 entries and 4 separators in the default mode, 17 entries (no
// comparison by ROR, no "近30天原始数据") without prefix in registration mode.
std::vector<ContextEntry> registrationMenu(bool registrationMode);
// `entries` without those whose handler `available` refuses; a separator goes with the entries of
// its group when every one of them went (a group the mode left empty keeps its separator).
std::vector<ContextEntry> availableEntries(const std::vector<ContextEntry>& entries,
                                           const std::function<bool(std::string_view handler)>& available);
// Handlers that read the reference table (the first extra value).
bool needsReference(std::string_view handler);

// The selected row's values by column name, from the view's texts of the row.
struct SelectedRow {
  const std::vector<std::string>& columns;
  const std::vector<std::string>& texts;
  // The text under `column`; Error when the view has no such column.
  const std::string& at(std::string_view column) const;
};

// The report subset of a registration-number entry: the rows of `source` whose registration number
// reads exactly as the selected row's, with 报表类型 the row's tag followed by "1". Error when the
// view or `source` lacks a column read.
table::Table registrationReports(const table::Table& source, const SelectedRow& row);

// The high-concern reports: the selected product's reports of `reference` whose search text matches
// the level-1 or level-2 keyword pattern of the warning parameters (`level1` "|" `level2`), with
// 报表类型 (when the reference lacks it) and 关键字查找列 added last. The search text is the tool's
// searchText of 器械故障表现, 伤害表现, 使用过程, 事件原因分析描述 and 初步处置情况 in mode "器械",
// else of 器械故障表现 alone, so no keyword matches across two fields or in a missing one.
// Error for a missing column or an invalid pattern.
table::Table highConcernReports(const table::Table& reference, const SelectedRow& row, const std::string& dataMode,
                                const std::string& level1, const std::string& level2);

// The level-1 and level-2 patterns of the warning-parameter sheet (column 值, parameter rows 3 and
// 4). Error when the sheet lacks 值, has fewer than five parameter rows, or either cell is no text.
std::pair<std::string, std::string> highConcernPatterns(const table::Table& parameters);
// The sheet of the warning-parameter workbook for a kind of data: its name for "药品", "器械" and
// "化妆品", else the first sheet (nullopt).
std::optional<std::string> warningSheetOf(const std::string& dataMode);

}  // namespace veltora::basicstats
