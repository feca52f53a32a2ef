/*
 * Runs the main window: a notebook with one tab per displayed table, each with a paged grid, a
 * record pane, a search bar and its tool buttons. displayTable creates the window on its first
 * call and then builds and selects a tab. `tabs_` owns the tab objects by frame path, while
 * `tab_data_map_` keeps the table each tab was opened with, from which a tab switch rebuilds the
 * menu. Long work goes through runOnWorker, which runs it in the background and brings results,
 * log lines and progress back to the GUI thread by a message queue. Callbacks that may outlive the
 * workspace hold a copy of `alive_` and check it before they touch anything.
 */
#include "workbench/frame/workspace_window.h"

#include "core/platform/clock.h"
#include "core/platform/failure_text.h"
#include "core/table/view_text.h"
#include "core/text/unicode.h"
#include "core/ui/dialogs.h"
#include "core/ui/style.h"
#include "core/ui/tasks.h"
#include "workbench/frame/grid_model.h"
#include "workbench/frame/paged_view_window.h"
#include "workbench/frame/record_viewer.h"
#include "workbench/host/tool_windows.h"

namespace veltora::workbench {

using table::Table;
using ui::Obj;
using ui::Widget;

Workspace::Workspace(ui::Interp& interp, WorkbenchState& state) : interp_(interp), state_(state) {}

// The flag is cleared first. Timers, destroy handlers and queued messages share it, and may still
// fire after the members are gone.
Workspace::~Workspace() {
  *alive_ = false;
  // Workers still running get no answer and run nothing more on this workspace.
  if (workerQueue_) workerQueue_->close();
}

ui::Toplevel Workspace::root_main_window() const { return ui::Toplevel(ui::mainWindow(interp_)); }

void Workspace::showRecord(const table::Cell& content) {
  PROGRAM_display_content_in_textbox(interp_, state_.my_font_ch, content, console());
}

void Workspace::showPagedTable(const Table& df) { PROGRAM_DataFrameViewer::open(*this, df); }

// False when no opener is set or when the opener does not take the id.
bool Workspace::openTool(const std::string& id, const Table& table, const Table& ori) {
  return toolOpener_ && toolOpener_(id, table, ori);
}

// Runs `work` in the background. A std::exception from it is reported on the GUI thread under the
// name `action`. This method itself belongs on the GUI thread, as it reads the interpreter and the
// worker counts.
void Workspace::runOnWorker(const std::string& action, std::function<void(WorkerContext&)> work) {
  // One queue and one message pump serve all workers; both are made at the first run.
  if (!workerQueue_) {
    workerQueue_ = std::make_shared<ui::MessageQueue>();
    ui::startMessagePump(interp_, ui::mainWindow(interp_).path(), workerQueue_,
                         [this, alive = alive_](const ui::Message& message) {
                           if (*alive) handleWorkerMessage(message);
                         });
  }
  // A run that lasts longer than a second shows the watch cursor over the window that asked, which
  // stays usable meanwhile (its tab's progress bar is not shown).
  std::string asking = interp_.askingWindow();
  // The main window is the fallback, used when the asking window no longer exists or is a menu.
  std::string window = ui::mainWindow(interp_).path();
  if (interp_.windowExists(asking)) {
    // A menu is a toplevel of its own; its entries act for the window whose bar it is in.
    const std::string top = interp_.call({"winfo", "toplevel", asking}).str();
    if (interp_.call({"winfo", "class", top}).str() != "Menu") window = top;
  }
  // Shared by the timer and the end message. Both run on the GUI thread, so a plain bool is
  // enough.
  auto running = std::make_shared<bool>(true);
  // Counted per window, because several runs may be started from the same one.
  ++workersOf_[window];
  // The timer is not cancelled when a run ends early; it then finds `running` false and leaves the
  // cursor alone.
  interp_.after(kWorkerBusyAfterMs, [this, alive = alive_, window, running] {
    if (*alive && *running) showWorkerBusy(window);
  });
  // The worker holds the queue by shared pointer, so it can post even after the workspace is
  // destroyed. `this` is used only inside the functions given to onGui, after their check of
  // `alive`; using it directly on the worker thread would race with the destructor.
  ui::startBackgroundTask([this, alive = alive_, queue = workerQueue_, action, work = std::move(work),
                           asking = std::move(asking), window, running] {
    WorkerContext context(queue, asking);
    try {
      work(context);
    } catch (const std::exception& failure) {
      // The text is made here because the exception object is gone by the time the GUI thread runs
      // the report.
      const std::string cause = platform::describeFailure(failure);
      context.onGui([this, alive, action, cause] {
        if (*alive) reportCommandFailure(console(), action, cause);
      });
    }
    // Posted after success and after a reported failure alike, so that the count raised at the
    // start falls once for each run.
    context.onGui([this, alive, window, running] {
      *running = false;
      if (*alive) workerEnded(window);
    });
  });
}

void Workspace::showWorkerBusy(const std::string& window) {
  // If the watch cursor is already shown, a second run must not save "watch" as the cursor to go
  // back to.
  if (workersBusy_.count(window) || !interp_.windowExists(window)) return;
  workersBusy_[window] = interp_.call({window, "cget", "-cursor"}).str();
  interp_.call({window, "configure", "-cursor", "watch"});
}

void Workspace::workerEnded(const std::string& window) {
  const auto count = workersOf_.find(window);
  // The condition also does the counting. With two runs on one window, the first end lowers 2 to 1
  // and returns; the second reaches 0 and goes on to restore the cursor.
  if (count != workersOf_.end() && --count->second > 0) return;
  if (count != workersOf_.end()) workersOf_.erase(count);
  const auto shown = workersBusy_.find(window);
  if (shown == workersBusy_.end()) return;
  // The window may have been closed during the run; its saved cursor is dropped in either case.
  if (interp_.windowExists(window)) interp_.tryCall({window, "configure", "-cursor", shown->second});
  workersBusy_.erase(shown);
}

// The payload type must fit the kind, std::string for Log and WorkerProgress for Progress, as the
// casts throw on any other type. Other kinds are ignored.
void Workspace::handleWorkerMessage(const ui::Message& message) {
  if (message.kind == ui::MessageKind::Log) {
    console() << std::any_cast<const std::string&>(message.payload) << std::flush;
    return;
  }
  if (message.kind != ui::MessageKind::Progress || !created_) return;
  // Progress goes to the tab selected at this moment, which need not be the tab that started the
  // work.
  const auto shown = tab(notebook_.selected());
  if (!shown || !shown->win_progressbar.exists()) return;
  const auto progress = std::any_cast<WorkerProgress>(message.payload);
  // A total of zero gives no fraction to show, so the bar is left as it is.
  if (progress.all > 0) ui::PROGRAM_update_progress_bar(root_main_window(), shown->win_progressbar, progress.now, progress.all);
}

bool Workspace::storeTable(const Table& table) {
  if (!tableStore_) return false;
  tableStore_(table);
  return true;
}

// Null for a path without a tab, which includes the empty path of a notebook with nothing
// selected.
std::shared_ptr<TableTab> Workspace::tab(const std::string& framePath) const {
  auto it = tabs_.find(framePath);
  return it == tabs_.end() ? nullptr : it->second;
}

// ------------------------------------------------------------------------------------- main window

void Workspace::createMainWindow() {
  ui::Toplevel root = root_main_window();
  root.title(state_.mytitle);
  root.center(1500, 600);
  root.deiconify();
  notebook_ = ui::Notebook::create(root);
  notebook_.pack({{"-fill", "both"}, {"-expand", 1}});
  tabRow_ = std::make_unique<TabRow>(notebook_);
  root.protocol("WM_DELETE_WINDOW", [this] { on_main_window_close(); });
  notebook_.bind("<<NotebookTabChanged>>", [this] { on_tab_changed(); });
  // The arguments arrive in the order of the list at the end of the call: args 0 and 1 are the
  // pointer's position within the notebook, which indexAt needs.
  notebook_.bind(
      "<Double-Button-1>",
      [this](const ui::CallbackArgs& args) {
        safe_tab_close(std::stoi(args.at(0)), std::stoi(args.at(1)));
        return std::string();
      },
      {"%x", "%y"});
  // "%x" and "%y" find the tab under the pointer; "%X" and "%Y" are screen coordinates and place
  // the menu.
  notebook_.bind(
      "<Button-3>",
      [this](const ui::CallbackArgs& args) {
        on_tab_right_click(std::stoi(args.at(0)), std::stoi(args.at(1)), std::stoi(args.at(2)), std::stoi(args.at(3)));
        return std::string();
      },
      {"%x", "%y", "%X", "%Y"});
  // Tells displayTable not to create the window again, and handleWorkerMessage that the notebook
  // can be asked for its selection.
  created_ = true;
}

void Workspace::displayTable(const std::optional<Table>& table, const std::string& methon,
                             const std::optional<Table>& ori, std::size_t page_size) {
  // Only a missing table is refused; a table without rows still opens a tab.
  if (!table) {
    *state_.console << "传入的数据为空!\n";
    return;
  }
  auto tab = std::make_shared<TableTab>();
  tab->ori_owercount_lumoread = methon == "psur" ? PSRU_ori_owercount_lumoread(*table) : *table;
  tab->methon = methon;
  // Without a source table the shown one takes its place, in its converted form when `methon` is
  // "psur".
  tab->ori = ori ? *ori : tab->ori_owercount_lumoread;
  // A page size of 0 is raised to 1, so that a page holds at least one row.
  tab->page_size = page_size == 0 ? 1 : page_size;
  tab->total_pages = pageCount(tab->ori_owercount_lumoread.rowCount(), tab->page_size);

  // Read before createMainWindow sets `created_`; otherwise the event loop below would never
  // start.
  const bool first = !created_;
  if (first) createMainWindow();
  buildTab(tab, tabNameAt(platform::clock().now()));

  notebook_.select(tab->tab);
  root_main_window().raise();
  // The first call stays in the event loop when this workspace runs it; later calls come from
  // handlers inside that loop and return once their tab is up.
  if (first && runsEventLoop_) interp_.mainLoop();
}

void Workspace::buildTab(const std::shared_ptr<TableTab>& tab, const std::string& tabName) {
  const Table& data = tab->ori_owercount_lumoread;
  Widget frame = ui::createWidget("ttk::frame", notebook_);
  tab->tab = frame;
  tabs_[frame.path()] = tab;
  // Covers each way the frame can be destroyed, so `tabs_` never keeps a tab whose widgets are
  // gone. The path is captured by value because the widget handle is local.
  interp_.whenDestroyed(frame.path(), [this, alive = alive_, path = frame.path()] {
    if (*alive) tabs_.erase(path);
  });
  // The entry is in place before the tab is selected, so the switch handler always finds it.
  tab_data_map_[frame.path()] = TabEntry{data, data.names()};
  notebook_.add(frame, tabName);
  notebook_.select(frame);
  ui::SETTING_style_UI(frame, state_.my_font_ch);

  Widget main = ui::createWidget("ttk::frame", frame);
  main.pack({{"-fill", "both"}, {"-expand", 1}});
  interp_.call({"grid", "rowconfigure", main.path(), 0, "-weight", 1});
  interp_.call({"grid", "columnconfigure", main.path(), 0, "-weight", 1});
  // Weight 0 gives all extra width to the grid's column, and the record pane keeps at least 300
  // pixels.
  interp_.call({"grid", "columnconfigure", main.path(), 1, "-weight", 0, "-minsize", 300});
  Widget left = ui::createWidget("ttk::frame", main);
  left.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});

  // Record pane.
  Widget record = ui::createWidget("ttk::frame", main, {{"-relief", "sunken"}, {"-borderwidth", 1}});
  record.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "nsew"}});
  Widget title = ui::createWidget("ttk::label", record,
                                  {{"-text", "行详情"}, {"-font", Obj::list({"SimSun", 10, "bold"})}});
  title.pack({{"-fill", "x"}, {"-padx", 5}, {"-pady", 5}});
  ui::ScrolledText detail = ui::ScrolledText::create(
      record, {{"-wrap", "word"}, {"-background", "#f0f0f0"}, {"-width", 30}, {"-height", 20}});
  detail.frame.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 5}, {"-pady", 5}});
  tab->detail_text = detail.text;
  writeRecordPane(*tab, "请选择一行查看详情");
  // A plain pointer is enough for the pane's callbacks, as the tab is dropped only with the frame
  // that contains the pane.
  TableTab* pane = tab.get();
  tab->record_menu = ui::Menu::create(tab->detail_text);
  tab->record_menu.addCommand("复制", [this, pane] { copy_text(*pane); });
  tab->detail_text.bind(
      "<Button-3>",
      [this, pane](const ui::CallbackArgs& args) {
        create_right_click_menu(*pane, std::stoi(args.at(0)), std::stoi(args.at(1)));
        return std::string();
      },
      {"%X", "%Y"});

  // Rows of the left pane, bottom up: pager row, tool row, toolbar, then the grid above them.
  tab->pagerRow = ui::createWidget("ttk::frame", left);
  tab->pagerRow.pack({{"-side", "bottom"}, {"-fill", "x"}});
  tab->toolRow = ui::createWidget("ttk::frame", left, {{"-width", 1310}, {"-height", 20}});
  tab->toolRow.pack({{"-side", "bottom"}});
  // The toolbar spans the pane: its buttons wrap onto further lines where the pane is too narrow
  // for them (buildTabTools), so that each stays in reach.
  tab->toolbar = ui::createWidget("ttk::frame", left, {{"-width", 1310}, {"-height", 20}});
  tab->toolbar.pack({{"-side", "bottom"}, {"-fill", "x"}});
  // Packed after the three bottom rows, because Tk's packer hands out space in packing order: when
  // the window shrinks the grid gives way first and the rows below it stay visible.
  Widget container = ui::createWidget("ttk::frame", left);
  container.pack({{"-side", "top"}, {"-fill", "both"}, {"-expand", 1}});
  interp_.call({"grid", "rowconfigure", container.path(), 0, "-weight", 1});
  interp_.call({"grid", "columnconfigure", container.path(), 0, "-weight", 1});

  tab->tree = ui::Treeview::create(container, {{"-selectmode", "browse"}});
  ui::Treeview& tree = tab->tree;
  Widget vertical = ui::createWidget("ttk::scrollbar", container, {{"-orient", "vertical"}});
  Widget horizontal = ui::createWidget("ttk::scrollbar", container, {{"-orient", "horizontal"}});
  tree.configure({{"-yscrollcommand", Obj::list({vertical.path(), "set"})},
                  {"-xscrollcommand", Obj::list({horizontal.path(), "set"})}});
  vertical.configure({{"-command", Obj::list({tree.path(), "yview"})}});
  horizontal.configure({{"-command", Obj::list({tree.path(), "xview"})}});
  tree.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  vertical.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  horizontal.grid({{"-row", 1}, {"-column", 0}, {"-sticky", "ew"}});

  // Columns are identified by position, so any column name (a repeated one, "#0") is safe; the
  // heading shows the name.
  for (std::size_t p = 0; p < data.columnCount(); ++p) tab->columnIds.push_back("c" + std::to_string(p));
  tree.setColumns(tab->columnIds);
  TableTab* raw = tab.get();
  // The default width, or the one the column's name is given; a column at least as wide as the
  // widest number, date, time or code it shows, whatever the font's size, so that no value shows
  // cut. The widths come from the whole column, not the page shown, so paging and sorting keep them.
  std::vector<std::optional<int>> fixed(data.columnCount());
  for (const auto& [name, width] : SETTING_get_width()) {
    // "#0" is the tree view's own first column, which shows the row labels; it has no position in
    // the table.
    if (name == "#0") {
      tree.column("#0", {{"-width", width}, {"-minwidth", 0}, {"-stretch", 0}});
      continue;
    }
    // A column name may occur more than once, and the width then applies at each of its positions.
    for (std::size_t p : data.positions(name)) fixed[p] = width;
  }
  // Must be set before update_treeview fills the grid, since it looks up this list for every
  // column.
  tab->wholeNumbers = table::wholeNumberColumns(data);
  for (std::size_t p = 0; p < data.columnCount(); ++p) {
    const std::string name = data.name(p);
    tree.heading(tab->columnIds[p], name, [this, raw, name] { sort_column(*raw, name); });
    const int width = tree.widthFor(table::widestValueTexts(data.column(p), tab->wholeNumbers[p]),
                                    fixed[p].value_or(kDefaultColumnWidth));
    ui::Options options = {{"-width", width}, {"-stretch", 0}};
    // ttk has a minimum column width of its own, which would override a smaller configured width;
    // columns without a configured width keep that minimum.
    if (fixed[p]) options.emplace_back("-minwidth", 0);
    tree.column(tab->columnIds[p], options);
  }
  tree.bind("<Double-1>", [this, raw] { handle_double_click(*raw); });
  tree.bind("<<TreeviewSelect>>", [this, raw] { on_tree_click(*raw); });
  tree.bind(
      "<Button-3>",
      [this, raw](const ui::CallbackArgs& args) {
        show_popup_menu(*raw, std::stoi(args.at(0)), std::stoi(args.at(1)), std::stoi(args.at(2)));
        return std::string();
      },
      {"%y", "%X", "%Y"});
  tab->popup_menu = ui::Menu::create(frame);
  tab->popup_menu.addCommand("复制", [this, raw] { copy_to_clipboard(*raw); });
  tab->popup_menu.addCommand("查看", [this, raw] { view_to_clipboard(*raw); });
  update_treeview(*tab);

  // Pager.
  Widget back = ui::createWidget("ttk::button", tab->pagerRow, {{"-text", "<<"}});
  back.setCommand([this, raw] { previousPage(*raw); });
  back.pack({{"-side", "left"}});
  tab->entry_text = ui::createWidget(
      "label", tab->pagerRow,
      {{"-text", pageLabel(data.rowCount(), 0, tab->total_pages)}, {"-width", 20}});
  tab->entry_text.pack({{"-side", "left"}});
  Widget next = ui::createWidget("ttk::button", tab->pagerRow, {{"-text", ">>"}});
  next.setCommand([this, raw] { nextPage(*raw); });
  next.pack({{"-side", "left"}});

  // Creates the tab's progress bar, which rebuildMenu below hands to the menu, so it has to run
  // first.
  buildSearchBar(*tab);
  // Destroying the frame removes the tab from `tabs_` and with it this stored function, while the
  // function still reads `tabRow_` afterwards. Callers must therefore run a copy, as
  // searchBarPress does.
  tab->safe_close_current_tab = [this, path = frame.path()] {
    try {
      tab_data_map_.erase(path);
      notebook_.forget(path);
      interp_.call({"destroy", path});
      if (tabRow_) tabRow_->fit();
    } catch (const std::exception& failure) {
      *state_.console << "按钮关闭标签错误: " << platform::describeFailure(failure) << "\n";
    }
  };
  rebuildMenu(data, tab->ori, tab->win_progressbar);
  // Runs after the search bar is in place, so that buttons the builder adds to the pager row stand
  // at its end.
  if (tabToolsBuilder_) tabToolsBuilder_(*tab);
  if (tabRow_) tabRow_->fit();
}

// ------------------------------------------------------------------------------------ grid, pager

void Workspace::update_treeview(TableTab& tab) {
  const Table& data = tab.ori_owercount_lumoread;
  tab.tree.clear();
  const auto [first, last] = pageRows(data.rowCount(), tab.current_page, tab.page_size);
  // Rows go in without gaps, in table order from `first`; handle_double_click relies on this to
  // turn a grid index into a table row.
  for (std::size_t row = first; row < last; ++row) {
    std::vector<std::string> values;
    values.reserve(data.columnCount());
    for (std::size_t p = 0; p < data.columnCount(); ++p)
      values.push_back(table::shownText(data.column(p), row, tab.wholeNumbers[p]));
    // The row label goes into the "#0" column, the cells into the numbered ones.
    tab.tree.call({"insert", "", "end", "-text", table::textForm(data.rowLabel(row)), "-values", Obj::list(values)});
  }
  tab.tree.configure({{"-height", static_cast<int>(visibleRows(last - first))}});
}

// Does not check `page` itself; previousPage and nextPage keep it in range. `current_page` is set
// first because update_treeview reads it.
void Workspace::go_to_page(TableTab& tab, long page) {
  const std::size_t rows = tab.ori_owercount_lumoread.rowCount();
  const std::size_t pages = pageCount(rows, tab.page_size);
  tab.current_page = page;
  update_treeview(tab);
  tab.entry_text.configure({{"-text", pageLabel(rows, page, pages)}});
  *state_.console << pageConsoleLine(page, pages) << "\n";
}

// Pages count from 0, so "<<" on the first page gives max(-1, 0) = 0 and draws the same page
// again.
void Workspace::previousPage(TableTab& tab) { go_to_page(tab, std::max(tab.current_page - 1, 0L)); }

void Workspace::nextPage(TableTab& tab) {
  // With 3 pages the last one is 2, so ">>" there gives min(3, 2) = 2 and stays.
  go_to_page(tab, std::min(tab.current_page + 1, static_cast<long>(tab.total_pages) - 1));
}

void Workspace::sort_column(TableTab& tab, const std::string& col) {
  try {
    // The sort produces a new table before the tab is touched, so a failing sort leaves the grid,
    // the page and the order as they were.
    Table sorted = data_cache_.sorted(tab.ori_owercount_lumoread, col, tab.current_sort_order);
    tab.current_page = 0;
    // Only the tab's shown table changes; the source table and the entry in `tab_data_map_` keep
    // the order they had when the tab opened.
    tab.ori_owercount_lumoread = std::move(sorted);
    update_treeview(tab);
    const std::size_t rows = tab.ori_owercount_lumoread.rowCount();
    tab.entry_text.configure({{"-text", pageLabel(rows, 0, pageCount(rows, tab.page_size))}});
    // One flag serves all columns, so the direction alternates with every successful sort, even
    // when another heading is clicked.
    tab.current_sort_order = !tab.current_sort_order;
  } catch (const std::exception& failure) {
    *state_.console << "排序失败：" << platform::describeFailure(failure) << "\n";
  }
}

void Workspace::writeRecordPane(TableTab& tab, const std::string& text) {
  // A disabled Tk text widget ignores insert and delete from code as well, so it is enabled for
  // the change and then closed again to typing.
  tab.detail_text.configure({{"-state", "normal"}});
  tab.detail_text.call({"delete", "1.0", "end"});
  tab.detail_text.call({"insert", "end", text});
  tab.detail_text.configure({{"-state", "disabled"}});
}

void Workspace::on_tree_click(TableTab& tab) {
  try {
    const std::vector<std::string> selection = tab.tree.selection();
    if (selection.empty()) {
      writeRecordPane(tab, "请选择一行查看详情");
      return;
    }
    writeRecordPane(tab, recordPaneText(tab.ori_owercount_lumoread.names(), tab.tree.values(selection.front())));
  } catch (const std::exception& failure) {
    // Writing the error can fail for the same reason as the record did; there is then nowhere left
    // to show it, so it is dropped.
    try {
      writeRecordPane(tab, std::string("错误: ") + platform::describeFailure(failure));
    } catch (const std::exception&) {
    }
  }
}

// -------------------------------------------------------------------------------------------- tabs

void Workspace::rebuildMenu(const Table& data, const Table& ori, const Widget& progress) {
  if (!menuBuilder_) return;
  menuBuilder_(MenuRequest{root_main_window(), progress, data, ori});
}

// Bound to the notebook's switch event and also called directly by safe_tab_close.
void Workspace::on_tab_changed() {
  if (tabRow_) tabRow_->fit();
  const std::string selected = notebook_.selected();
  if (selected.empty()) return;
  auto entry = tab_data_map_.find(selected);
  // A frame without an entry, such as one being closed, leaves the menu as it is.
  if (entry == tab_data_map_.end()) return;
  selected_ = entry->second.data;
  std::shared_ptr<TableTab> current = tab(selected);
  // The table the tab was opened with serves as both data and source here, whereas buildTab passes
  // the tab's separate source table. A tab object that is already gone gives an empty progress
  // widget.
  rebuildMenu(*selected_, *selected_, current ? Widget(current->win_progressbar) : Widget());
}

void Workspace::safe_tab_close(int x, int y) {
  const std::optional<int> index = notebook_.indexAt(x, y);
  // A double-click beside the tab labels finds no index and closes nothing.
  if (!index) return;
  try {
    const std::vector<std::string> frames = notebook_.tabs();
    const std::string frame = frames.at(static_cast<std::size_t>(*index));
    // The entry goes before the notebook lets go of the frame, so a switch event can no longer
    // find the closing tab's table.
    tab_data_map_.erase(frame);
    notebook_.forget(frame);
    interp_.call({"destroy", frame});
    // Builds the menu for the tab that is selected now, so that it does not keep the closed tab's
    // table and progress bar.
    on_tab_changed();
  } catch (const std::exception& failure) {
    *state_.console << "关闭标签错误: " << platform::describeFailure(failure) << "\n";
  }
}

void Workspace::on_tab_right_click(int x, int y, int x_root, int y_root) {
  const std::optional<int> index = notebook_.indexAt(x, y);
  if (!index) return;
  // Each right-click makes a new menu, so the previous one is destroyed first and they do not pile
  // up under the main window.
  if (tabMenu_.valid() && tabMenu_.exists()) tabMenu_.destroy();
  ui::Menu menu = ui::Menu::create(root_main_window());
  const int tab_idx = *index;
  menu.addCommand("修改标签名称", [this, tab_idx] { rename_tab(tab_idx); });
  // Closing looks up the tab at the click position again when the entry is chosen, whereas
  // renaming uses the index found at the right-click.
  menu.addCommand("关闭标签", [this, x, y] { safe_tab_close(x, y); });
  tabMenu_ = menu;
  menu.popup(x_root, y_root);
}

void Workspace::rename_tab(int tab_idx) {
  const std::vector<std::string> frames = notebook_.tabs();
  // The index dates from the opening of the menu, and tabs may have closed since then.
  if (tab_idx < 0 || static_cast<std::size_t>(tab_idx) >= frames.size()) return;
  // The frame's path is taken before the dialog opens, as it still names the same tab if positions
  // shift meanwhile.
  const std::string frame = frames[static_cast<std::size_t>(tab_idx)];
  const std::optional<std::string> answer =
      ui::dialogs().askString("修改标签名称", "请输入新的标签名称：", notebook_.tabText(frame));
  // Cancelling gives no answer; a name of blanks alone is refused further down. Either way the tab
  // keeps its name.
  if (!answer) return;
  const std::string trimmed(text::strip(*answer));
  if (trimmed.empty()) return;
  notebook_.setTabText(frame, trimmed);
  if (tabRow_) tabRow_->fit();
}

void Workspace::on_main_window_close() {
  // This handler replaces the default reaction to the close button, so returning here keeps the
  // window open.
  if (!ui::dialogs().askYesNo("关闭确认",
                              "点击确定将关闭所有窗口，如果只需要关闭单个标签请双击标签页。\n\n确定要关闭所有窗口吗？")) {
    return;
  }
  ui::Toplevel root = root_main_window();
  for (const Widget& child : root.children()) {
    // tryCall lets the loop go on past a child that cannot be destroyed or is already gone.
    interp_.tryCall({Obj("destroy"), Obj(child.path())});
  }
  // Destroying the main window is what ends Tk's event loop, so it comes last, after the children.
  root.destroy();
}

}  // namespace veltora::workbench
