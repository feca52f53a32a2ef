// The table store's windows: "表单暂存和合并" (store, list, open, rename, remove, "按行拼接",
// "按列拼接"), "追列合并" (the key-column merge of two stored tables) and "追加合并" (a tab's table
// extended with columns of a workbook's first sheet).
//
// The windows gather choices and call the engines of store_engine.h; results go to the table store
// (kept in the workbench state) or open as tabs through the Host. Every failure of a command shows
// "错误" besides its console line; the windows stay open. GUI thread only; each window's state lives
// until the window is destroyed (its Tcl commands own it).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "workbench/host/host.h"
#include "workbench/store/store_engine.h"

namespace veltora::workbench {

struct ColumnMergeWindow;

struct StoreWindow : std::enable_shared_from_this<StoreWindow> {
  Host* host = nullptr;
  table::Table df;  // the window's table, stored by "暂存"
  ui::Toplevel mroot;
  ui::Entry entry;
  ui::Treeview tree;
  ui::Menu menu;

  TableStore& store() const { return host->state().global_dfs; }
  std::ostream& console() const { return host->console(); }

  void save_file();
  void refresh_tree();
  bool check_filename(const std::string& new_filename);
  // The names of the selected rows, in list order.
  std::vector<std::string> selectedNames() const;
  // The stored tables of the selected rows, in list order, for the command `action` ("按行拼接", …).
  // A row whose table is no longer in the store (another store window renamed or removed it) is a
  // failure of the command: its error box "<action>失败: 表单 '<name>' 已不在存储中", the window
  // raised, and nullopt. Every command on the selected rows goes through here.
  std::optional<std::vector<const table::Table*>> selectedTables(const std::string& action);
  void on_double_click();
  // Right click at list height `y`, screen position (`x_root`, `y_root`); false when no row is there.
  bool show_context_menu(int y, int x_root, int y_root);
  void rename_file();
  void remove_file();
  void concat_files();
  // Opens "追列合并"; null when the name or the selection is refused.
  std::shared_ptr<ColumnMergeWindow> merge_files();
};

// Opens a store window for `df` (the caller's copy) after writing the usage text to the console.
std::shared_ptr<StoreWindow> PROGRAM__temp_save_df(Host& host, const table::Table& df);

// "追列合并", opened by "按列拼接".
struct ColumnMergeWindow {
  std::weak_ptr<StoreWindow> store;
  Host* host = nullptr;
  ui::Toplevel merge_root;
  ui::Combobox main_file;
  ui::Combobox append_file;
  ui::Combobox left_on_menu;
  ui::Combobox right_on_menu;

  // Refills both key lists when both table texts name stored tables.
  void update_columns();
  void on_ok();
  void on_cancel();
};

// "追加合并": `df1` is the tab's table, which is never changed. Asks for the workbook first; no
// window when the choice is cancelled or the workbook cannot be read ("错误" either way).
struct AppendMergeWindow {
  Host* host = nullptr;
  table::Table df1;
  table::Table df2;
  ui::Toplevel bsroot;
  ui::Combobox main_key;
  ui::Combobox append_key;
  ui::Listbox main_listbox;
  ui::Listbox append_listbox;

  // The selected entries of each list, in column order.
  std::pair<std::vector<std::string>, std::vector<std::string>> get_selected_columns() const;
  void on_ok();
  void on_cancel();
};

// The menu entry "追加合并表格": the table to append chosen by the user, its first sheet read through
// the import door (io::TableImport, report codes as text); a workbook that cannot be read or holds
// nothing to import opens no window: "错误" / "打开文件失败: <cause>", and the cause on the console.
std::shared_ptr<AppendMergeWindow> PROGRAM_merge_dataframes(Host& host, const table::Table& df1);

}  // namespace veltora::workbench
