// The buttons of a table tab as data: the tool row under the grid, and the drug and device report
// toolbars of the prepared report tables (with their two count buttons in the search row), in
// creation order, with what each hands to its tool; and the run of the toolbars' pivots.
//
// Which buttons a tab gets is decided once, from the column names of the table the tab shows;
// only the presence of a column counts. As in the menu bar (menu_model.h), a button is created
// only when its id is registered by the tool it opens.
//
// Stateless; safe on any thread with tables no other thread writes. Pivot failures throw
// veltora::Error "<label>：<cause>".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"
#include "workbench/frame/menu_model.h"
#include "workbench/frame/presets.h"

namespace veltora::workbench {

inline constexpr std::string_view kToolRow = "工具行";
inline constexpr std::string_view kDrugToolbar = "药品工具栏";
inline constexpr std::string_view kDeviceToolbar = "器械工具栏";
// The search row's column choice before the user picks a column.
inline constexpr std::string_view kNoColumnChosen = "列名";

enum class ToolbarAction {
  Tool,            // a tool-row button: the tool named by its id
  PresetPivot,     // a fixed pivot (`pivot`)
  CountByColumn,   // the pivot of `pivot` by the search row's chosen column
  Panel,           // the visualization panel on `panelColumns` (group, pivot and time column)
  SignalDialog,    // the signal-detection dialog on a table
  TrendDialog,     // the trend-analysis dialog
  Export,          // the workbook export of the table
  LabelCheck,      // the label-document check
  NewReactions,    // the new-reaction detection dialog
  Classification,  // the device fault-manifestation classification dialog
};

// A toolbar pivot: preparation, `pivot_spec` (for a count button without row columns: the
// chosen column is put in at the press), what follows the pivot, and the mode of the result tab.
struct ToolbarPivot {
  PresetPreparation preparation = PresetPreparation::None;
  std::string splitColumn;
  std::string separator;
  PivotSpec spec;
  std::optional<std::string> sortDescendingBy;  // then the rows are numbered 0, 1, 2, … afresh
  bool retag = false;                           // `grouped` becomes `group_sep` (contains-match drill-down)
  ResultMode mode = ResultMode::Psur;
};

struct ToolbarButton {
  std::string id;  // "<bar>/<label>"; a "图" button: "<bar>/图(<group column>,<pivot column>)"
  std::string label;
  ToolbarAction action = ToolbarAction::Tool;
  HandOver handOver = HandOver::None;
  bool inSearchRow = false;  // the two count buttons go to the end of the search row
  std::vector<std::string> panelColumns;
  ToolbarPivot pivot;  // PresetPivot and CountByColumn only
};

// The report toolbars' tests: all of "是否已清洗", "报告表编码", "---药品数据规整---" (drug), all of
// "是否已清洗", "报告编码", "器械故障表现", "-持有人-品名-证号列" (device).
bool showsDrugToolbar(const std::vector<std::string>& columns);
bool showsDeviceToolbar(const std::vector<std::string>& columns);

// Every button of each set, whatever the table (the device set with "大类", "中类", "小类").
const std::vector<ToolbarButton>& toolRowButtonSet();
const std::vector<ToolbarButton>& drugToolbarButtonSet();
const std::vector<ToolbarButton>& deviceToolbarButtonSet();
// The button of an id, in any set; throws Error for an unknown id.
const ToolbarButton& toolbarButton(std::string_view id);

// The tool row of a tab: seven buttons, and "可视面板" when the table has "报告编码".
std::vector<ToolbarButton> toolRowButtons(const std::vector<std::string>& columns, const ToolRegistry& tools);
// The report toolbar buttons of a tab, in creation order: the drug set when its test passes, then
// the device set when its own test passes ("大类", "中类", "小类" only with the column "二级类别").
// The search-row buttons are among them, marked `inSearchRow`.
std::vector<ToolbarButton> reportToolbarButtons(const std::vector<std::string>& columns, const ToolRegistry& tools);

// The ids of the buttons served by the pivots below (every PresetPivot and CountByColumn).
std::vector<std::string> toolbarPivotIds();

// Runs the pivot of a PresetPivot or CountByColumn button on the tab's table (not changed);
// `chosenColumn` is the search row's choice, read by the count buttons only. The result carries
// the button's display mode.
PresetResult runToolbarPivot(const ToolbarButton& button, const table::Table& table,
                             std::string_view chosenColumn = kNoColumnChosen);

// The ids of the menu entry and the toolbar buttons that open the signal dialog:
// "统计工具/ROR和PRR计算(df)", "药品工具栏/ROR", "器械工具栏/同类比较".
std::vector<std::string> signalDialogEntryIds();

}  // namespace veltora::workbench
