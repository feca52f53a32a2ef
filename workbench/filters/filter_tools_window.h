// The windows of the filtering tools: "高级筛选" (a list of conditions applied to a copy of a tab's
// table), "行选择器" (first N rows, listed rows, random rows), "数据处理器" (count-list trimming)
// and "更新表格" (a table updated from a workbook's first sheet).
//
// None is modal and none waits: results open as tabs through the Host, and a caller that wants the
// row selector's or the filter dialog's final table passes a completion that runs once the window
// has closed. Every failure of a command shows "错误" besides its console line. GUI thread only;
// each window's state lives until the window is destroyed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/filters/advanced_filter.h"
#include "workbench/host/host.h"

namespace veltora::workbench {

struct AdvancedFilterDialog {
  Host* host = nullptr;
  table::Table df;                        // the dialog's own copy; never changed
  std::optional<table::Table> result_df;  // the latest successful application
  std::vector<FilterCondition> conditions;

  ui::Toplevel window;
  ui::Treeview conditions_tree;
  ui::Combobox field_combo;
  ui::Combobox condition_combo;
  ui::Widget value_frame, single_value_frame, time_range_frame;
  ui::Entry value_entry, start_time_entry, end_time_entry;
  std::shared_ptr<ui::Variable> combination_var;
  std::function<void(const std::optional<table::Table>&)> onClosed;

  void on_condition_changed();
  void add_condition();
  void remove_condition();
  void clear_conditions();
  void update_conditions_table();
  void apply_filter();
  void cancel();
  // Hands `result_df` to `done` once the window has closed (at once when it already has).
  void get_result(std::function<void(const std::optional<table::Table>&)> done);
  bool timeRangeShown() const;
};

std::shared_ptr<AdvancedFilterDialog> CLEAN_AdvancedFilterDialog(Host& host, const table::Table& df);

struct RowSelectorWindow {
  Host* host = nullptr;
  table::Table df;
  ui::Toplevel window;
  ui::Combobox mode_menu;
  ui::Entry input_entry;
  ui::Widget example_text;
  std::function<void(const table::Table&)> done;  // the result once the window has closed

  std::string example() const;
  void update_example();
  void on_confirm();
  void on_cancel();
};

// Opens the selector; `done` (optional) gets the selected rows, or an empty table, when it closes.
std::shared_ptr<RowSelectorWindow> CLEAN_select_rows_interactively(Host& host, const table::Table& df,
                                                                   std::function<void(const table::Table&)> done = {});

struct CountListWindow {
  Host* host = nullptr;
  table::Table df;   // working table: missing cells as empty text
  table::Table ori;  // the source table of the result tabs
  ui::Toplevel root;
  ui::Combobox column_combobox;
  ui::Combobox mode_combobox;
  ui::Entry entry_threshold;
  ui::Entry entry_top_k;

  void on_submit();
};

std::shared_ptr<CountListWindow> Small_FilterDataWithGUI(Host& host, const table::Table& df);

struct TableUpdateWindow {
  Host* host = nullptr;
  table::Table df1;
  table::Table df2;  // reduced to the common columns
  ui::Toplevel root;
  ui::Combobox key_column_dropdown;

  void update_dataframe();
};

// No window (and "错误" / "两个 DataFrame 没有共同的列！") when the tables share no column.
std::shared_ptr<TableUpdateWindow> CLEAN_DataFrameUpdateApp(Host& host, const table::Table& df1, const table::Table& df2);

// The menu entry "更新表格": a workbook chosen by the user, its first sheet read through the import
// door (io::TableImport, report codes as text); a cancelled choice opens nothing, and a workbook
// that cannot be read or holds nothing to import opens nothing either: "打开文件失败" with the cause
// in the error box and on the console.
std::shared_ptr<TableUpdateWindow> updateTableFromWorkbook(Host& host, const table::Table& df1);

}  // namespace veltora::workbench
