// The pivot dialog "数据分组和透视工具 V2.0" and its multi-value picker "多选值透视工具".
//
// The dialog offers five row labels, five value columns with an aggregation and a column label
// each, and a text box for the multi-value map that the picker fills; "提交" pivots the dialog's
// table (pivotDialogSubmit) and opens the tagged result as a workspace tab whose source table is the
// table the pivot grouped, so a double-click drills down into it. A failed submission shows the
// error box "错误" with the console line and leaves the dialog as it was; a multi-value map that
// could not be used gives the result without those columns and the warning box "警告".
//
// GUI thread only. Every opening makes an independent window; its state lives until the window is
// destroyed (the returned handle only names the widgets).
#pragma once

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/host/host.h"
#include "workbench/tables/pivot_dialogs.h"

namespace veltora::workbench {

// The 16 aggregation choices of the dialog, in its order.
const std::vector<std::string>& pivotDialogAggregations();
// The 16 names of the picker, in its order ("sum" first, preselected).
const std::vector<std::string>& pickerNames();

struct MultiselectPivotPicker;

struct PivotDialogWindow {
  ui::Toplevel window;
  std::array<ui::Combobox, kPivotDialogPositions> row_vars;
  std::array<ui::Combobox, kPivotDialogPositions> value_vars;
  std::array<ui::Combobox, kPivotDialogPositions> agg_method_vars;
  std::array<ui::Combobox, kPivotDialogPositions> col_vars;
  ui::Widget result_text;  // classic text box
  ui::Widget submitButton;
  ui::Widget pickerButton;

  // The table as given; the pivot fills the missing cells of its grouping columns.
  table::Table df;
  Host* host = nullptr;
  WorkbenchState* state = nullptr;

  // The fields' texts and the whole content of the text box.
  PivotDialogFields fields() const;
  // 提交.
  void on_submit();
  // 拼接数据分组: opens a picker that appends to this dialog's text box.
  std::shared_ptr<MultiselectPivotPicker> openPicker();
};

// Opens the dialog on `df` (the table to pivot; `ori`, the tab's own table, is not used) and
// prints its usage note. Returns the dialog's widgets.
std::shared_ptr<PivotDialogWindow> TOOLS_create_pivot_tool_gui(Host& host, WorkbenchState& state,
                                                               const table::Table& df, const table::Table& ori);

struct MultiselectPivotPicker {
  ui::Toplevel window;
  ui::Treeview list;  // tree column only, one item per column of the table
  ui::Combobox name;
  ui::Widget confirmButton;
  ui::Widget result_text;  // the dialog's text box
  std::vector<std::string> columns;
  std::ostream* console = nullptr;

  // 确认: appends the mapping of the selected columns to the name field's text at the end of the
  // text box and closes the picker. When the text box is gone the failure is reported and the
  // picker stays open.
  void on_confirm();
};

// Opens the picker for the columns of `df`, appending to `result_text`. It takes no grab and does
// not wait: the dialog and every other window keep working while it is open.
std::shared_ptr<MultiselectPivotPicker> TOOLS_create_pivot_create_multiselect_pivot_gui(ui::Interp& interp,
                                                                                        const std::string& fontFamily,
                                                                                        const table::Table& df,
                                                                                        const ui::Widget& result_text,
                                                                                        std::ostream& console);

}  // namespace veltora::workbench
