// The workbench's main window: one notebook tab per shown table, each with its paged, sortable grid,
// record pane, pager and search bar. PROGRAM_display_df_in_treeview opens every table of the
// workbench as a tab; its first call makes the main window (the application's "." window) and runs
// the event loop. A double-click on a grid row drills down to the rows it summarises (or shows the
// row as a record); the grid and the record pane have copy menus.
//
// GUI thread only. A tab's state lives as long as its tab frame; the Workspace outlives the main
// window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/table/table.h"
#include "core/ui/messages.h"
#include "core/ui/widgets.h"
#include "workbench/frame/grid_model.h"
#include "workbench/frame/search_bar.h"
#include "workbench/frame/start_up.h"
#include "workbench/frame/tab_row.h"
#include "workbench/host/host.h"

namespace veltora::workbench {

// A run on a worker that lasts longer than this shows the watch cursor over the window that asked.
inline constexpr int kWorkerBusyAfterMs = 1000;

// What the menu bar of a tab is built from: the window that receives it, a progress bar it does
// not use, the table whose menu bar it is and the source table its commands hand on.
struct MenuRequest {
  ui::Widget windows;
  ui::Widget win_progressbar;
  table::Table ori_owercount_lumoread;
  table::Table ori;
};
using MenuBuilder = std::function<void(const MenuRequest&)>;

struct TableTab;
// Fills a new tab's tool row, report toolbar and pager row; called once per tab, after its menu bar.
using TabToolsBuilder = std::function<void(TableTab&)>;

// The entry of a tab in `tab_data_map`: its table as opened and that table's column names.
struct TabEntry {
  table::Table data;
  std::vector<std::string> datacols;
};

// The state of one table tab, shared by its handlers.
struct TableTab {
  table::Table ori_owercount_lumoread;  // replaced by the sorted table after each heading sort
  std::string methon;
  table::Table ori;
  std::size_t page_size = 30;
  long current_page = 0;
  std::size_t total_pages = 0;
  bool current_sort_order = true;
  ui::Widget tab;
  ui::Treeview tree;
  ui::Widget detail_text;
  ui::Widget entry_text;
  ui::Progressbar win_progressbar;
  ui::Widget pagerRow;
  ui::Widget toolRow;
  ui::Widget toolbar;
  std::vector<std::string> columnIds;  // grid column identifiers, by column position
  // By column position: the column shows its numbers whole (table::showsWholeNumbers); a sort keeps
  // it, since it only moves the rows.
  std::vector<std::uint8_t> wholeNumbers;
  std::function<void()> safe_close_current_tab;
  ui::Menu popup_menu;   // the grid's menu: 复制, 查看
  ui::Menu record_menu;  // the record pane's menu: 复制
  // The search bar: the chosen column, its chooser and the text box.
  std::string xt11 = std::string(kSearchNoColumn);
  ui::Combobox comboxlist;
  ui::Widget xentry_t22;
};

// A themed button labelled `text` in `frame`, packed at the left, running `command` when pressed.
ui::Widget PROGRAM_create_button(const ui::Widget& frame, const std::string& text, std::function<void()> command);

class Workspace : public Host {
 public:
  Workspace(ui::Interp& interp, WorkbenchState& state);
  ~Workspace() override;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Set by the menu bar; without it no menu bar is built.
  void setMenuBuilder(MenuBuilder builder) { menuBuilder_ = std::move(builder); }
  // Set by the tool row and the report toolbars; without it a tab has no buttons beyond its pager.
  void setTabToolsBuilder(TabToolsBuilder builder) { tabToolsBuilder_ = std::move(builder); }
  // Tests open the first tab without running the event loop.
  void setRunsEventLoop(bool runs) { runsEventLoop_ = runs; }
  // Set by the table store; until then the search bar's "存" button is disabled.
  void setTableStore(std::function<void(const table::Table&)> store) { tableStore_ = std::move(store); }
  // Set with the tools: runs the registered tool of an id on a table, with its drill-down source.
  // `registered` tells whether a tool of an id is there (hasTool); without it none is.
  using ToolOpener = std::function<bool(const std::string& id, const table::Table& table, const table::Table& ori)>;
  void setToolOpener(ToolOpener opener, std::function<bool(const std::string& id)> registered = {}) {
    toolOpener_ = std::move(opener);
    toolRegistered_ = std::move(registered);
  }
  using PanelOpener =
      std::function<void(const table::Table&, const std::string&, const std::string&, const std::string&)>;
  void setPanelOpener(PanelOpener opener) { panelOpener_ = std::move(opener); }
  bool openPanel(const table::Table& table, const std::string& group, const std::string& pivot,
                 const std::string& date) override {
    if (!panelOpener_) return false;
    panelOpener_(table, group, pivot, date);
    return true;
  }
  bool hasPanel() const override { return static_cast<bool>(panelOpener_); }
  bool hasTool(const std::string& id) const override { return toolRegistered_ && toolRegistered_(id); }

  // What tools use (host.h). A tab of "psur" tables is prepared first (PSRU_ori_owercount_lumoread).
  ui::Interp& interp() const override { return interp_; }
  WorkbenchState& state() const override { return state_; }
  ui::Toplevel root_main_window() const override;
  void showRecord(const table::Cell& content) override;
  void showPagedTable(const table::Table& df) override;
  bool openTool(const std::string& id, const table::Table& table, const table::Table& ori) override;
  bool storeTable(const table::Table& table) override;
  void runOnWorker(const std::string& action, std::function<void(WorkerContext&)> work) override;

  bool hasMainWindow() const { return created_; }
  // The cache of heading sorts, shared by all tabs.
  SortCache& data_cache() { return data_cache_; }
  const ui::Notebook& notebook_main() const { return notebook_; }
  // The notebook's tab row (null before the main window exists).
  TabRow* tabRow() const { return tabRow_.get(); }
  const std::map<std::string, TabEntry>& tab_data_map() const { return tab_data_map_; }
  // The table of the tab last made current by a switch or a close.
  const std::optional<table::Table>& selectedTable() const { return selected_; }
  // The state of the tab whose frame is `framePath`, or nullptr.
  std::shared_ptr<TableTab> tab(const std::string& framePath) const;

  // Handlers of the notebook and the main window.
  void on_tab_changed();
  void safe_tab_close(int x, int y);
  void on_tab_right_click(int x, int y, int x_root, int y_root);
  void rename_tab(int tab_idx);
  void on_main_window_close();

  // Handlers of one tab.
  void go_to_page(TableTab& tab, long page);
  void previousPage(TableTab& tab);
  void nextPage(TableTab& tab);
  void sort_column(TableTab& tab, const std::string& col);
  void on_tree_click(TableTab& tab);

  // Drill-down: the selected row's source rows open as a new tab, or the row opens in the record
  // text viewer. A failure goes to the console and the error box "错误"; nothing opens.
  void handle_double_click(TableTab& tab);
  // The grid's menu: selects the row at `y` (none below the last row) and posts the menu.
  void show_popup_menu(TableTab& tab, int y, int x_root, int y_root);
  void copy_to_clipboard(TableTab& tab);  // the selected row as a mapping literal
  void view_to_clipboard(TableTab& tab);  // the selected row in the record text viewer
  // The record pane's menu and its copy (the selection, or the whole pane).
  void create_right_click_menu(TableTab& tab, int x_root, int y_root);
  void copy_text(TableTab& tab);
  // One press of the search bar button labelled `button`; a failure goes to the console and the
  // error box "错误", and nothing opens.
  void searchBarPress(TableTab& tab, const std::string& button);

 protected:
  void displayTable(const std::optional<table::Table>& table, const std::string& methon,
                    const std::optional<table::Table>& ori, std::size_t page_size) override;

 private:
  void createMainWindow();
  void buildTab(const std::shared_ptr<TableTab>& tab, const std::string& tabName);
  void update_treeview(TableTab& tab);
  void writeRecordPane(TableTab& tab, const std::string& text);
  void rebuildMenu(const table::Table& data, const table::Table& ori, const ui::Widget& progress);
  void buildSearchBar(TableTab& tab);
  void showRowRecord(const std::vector<std::string>& values, const table::Table& data);
  void reportFailure(const std::string& message);
  void handleWorkerMessage(const ui::Message& message);
  void showWorkerBusy(const std::string& window);
  void workerEnded(const std::string& window);

  ui::Interp& interp_;
  WorkbenchState& state_;
  MenuBuilder menuBuilder_;
  std::function<void(const table::Table&)> tableStore_;
  ToolOpener toolOpener_;
  std::function<bool(const std::string& id)> toolRegistered_;
  PanelOpener panelOpener_;
  std::shared_ptr<ui::MessageQueue> workerQueue_;  // made with the first worker
  std::map<std::string, int> workersOf_;             // toplevel -> its runs on workers not ended
  std::map<std::string, std::string> workersBusy_;   // toplevel showing the watch -> its cursor before
  SortCache data_cache_;
  bool runsEventLoop_ = true;
  bool created_ = false;
  ui::Notebook notebook_;
  std::unique_ptr<TabRow> tabRow_;
  ui::Widget tabMenu_;
  std::map<std::string, TabEntry> tab_data_map_;
  std::map<std::string, std::shared_ptr<TableTab>> tabs_;
  TabToolsBuilder tabToolsBuilder_;
  std::optional<table::Table> selected_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for clean-ups after the workspace
};

}  // namespace veltora::workbench
