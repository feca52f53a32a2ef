/*
 * Builds the Tk windows of the table store and turns their choices into calls on the store and the
 * merge engine. The three windows share one TableStore in the host's state, so a name listed in a
 * window can vanish through another window, and commands look names up again before using them. A
 * command runs in stages: read the widgets, refuse bad choices in a box, let the engine compute a
 * new table, then add it to the store or open it as a tab. Each window's state is kept alive by
 * one button command, while the other handlers hold weak references.
 */
#include "workbench/store/store_window.h"

#include <algorithm>

#include "core/platform/paths.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/text/unicode.h"
#include "core/ui/dialogs.h"
#include "core/ui/read_progress.h"
#include "core/ui/style.h"
#include "workbench/host/tool_windows.h"

namespace veltora::workbench {

using table::Table;
using ui::Obj;
using ui::Widget;

namespace {

// The entry's text is stripped before it is checked or stored, so " total " and "total" count as
// one name. The result is an owning string that does not depend on the argument.
std::string trimmed(const std::string& text) { return std::string(text::strip(text)); }

// Gives only the cause; the callers pass it to reportCommandFailure together with the name of the
// failed command, so the wording is the same for each command.
std::string missingTableCause(const std::string& name) { return "表单 '" + name + "' 已不在存储中"; }

// Shows a refusal of the merge step in its box.
void showRefusal(const KeyMergePlan::Refusal& refusal) {
  if (refusal.isError) ui::dialogs().error(refusal.title, refusal.text);
  else ui::dialogs().warning(refusal.title, refusal.text);
}

}  // namespace

// ------------------------------------------------------------------------------------ store window

std::shared_ptr<StoreWindow> PROGRAM__temp_save_df(Host& host, const Table& df) {
  // Flushed so that the usage text is out before the window is built.
  host.console() << storeWindowUsage() << '\n' << std::flush;
  auto window = std::make_shared<StoreWindow>();
  window->host = &host;
  window->df = df;
  ui::Interp& interp = host.interp();
  window->mroot = openToolWindow(interp, host.state().my_font_ch, "表单暂存和合并", 500, 400);
  const ui::Toplevel& root = window->mroot;

  Widget upper = ui::createWidget("ttk::frame", root, {{"-padding", "10"}});
  upper.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  Widget lower = ui::createWidget("ttk::frame", root);
  lower.grid({{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}});
  // Only row 1, the list's frame, has a weight: extra height goes to the list and the entry and
  // buttons keep their size.
  interp.call({"grid", "rowconfigure", root.path(), 1, "-weight", 1});
  interp.call({"grid", "columnconfigure", root.path(), 0, "-weight", 1});

  ui::createWidget("ttk::label", upper, {{"-text", "表单名/新表单名:"}}).grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}, {"-pady", 5}});
  window->entry = ui::Entry::create(upper);
  window->entry.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "we"}, {"-padx", 10}});
  // Created in this order, which is also the focus order.
  Widget concat = ui::createWidget("ttk::button", upper, {{"-text", "按行拼接"}});
  Widget merge = ui::createWidget("ttk::button", upper, {{"-text", "按列拼接"}});
  Widget save = ui::createWidget("ttk::button", upper, {{"-text", "暂存"}});
  save.grid({{"-row", 1}, {"-column", 0}, {"-columnspan", 2}, {"-pady", 5}});
  merge.grid({{"-row", 1}, {"-column", 2}, {"-columnspan", 2}, {"-pady", 5}});
  concat.grid({{"-row", 1}, {"-column", 4}, {"-columnspan", 2}, {"-pady", 5}});
  std::weak_ptr<StoreWindow> weak = window;
  // Wraps a member function as a callback that does nothing once the window's state is gone.
  // Capturing the weak pointer keeps these handlers from prolonging the state's life.
  const auto run = [weak](void (StoreWindow::*action)()) {
    return [weak, action] {
      if (auto self = weak.lock()) ((*self).*action)();
    };
  };
  // This is the one handler that holds the window strongly: its command keeps the StoreWindow
  // alive after the caller drops the returned pointer. Made weak like the others, it would let the
  // state die while the window is still on screen, and the buttons would do nothing.
  save.setCommand([window] { window->save_file(); });
  merge.setCommand([weak] {
    if (auto self = weak.lock()) self->merge_files();
  });
  concat.setCommand(run(&StoreWindow::concat_files));

  ui::createWidget("ttk::label", lower, {{"-text", "已保存的表单:"}}).grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}, {"-pady", 5}});
  // Extended selection lets several rows be picked, which the row concatenation and the column
  // merge need.
  window->tree = ui::Treeview::create(lower, {{"-selectmode", "extended"}});
  // The names are the rows' texts in the tree column, which stays shown; the one data column keeps
  // each name as its value too and is not displayed.
  window->tree.configure({{"-columns", Obj::list({"name"})}, {"-displaycolumns", Obj::list({})}});
  window->tree.grid({{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}});
  Widget scrollbar = ui::createWidget("ttk::scrollbar", lower,
                                      {{"-orient", "vertical"}, {"-command", Obj::list({window->tree.path(), "yview"})}});
  // The scrollbar and the list refer to each other by path, so the list is created first and gets
  // its half of the link once the scrollbar exists.
  window->tree.configure({{"-yscrollcommand", Obj::list({scrollbar.path(), "set"})}});
  scrollbar.grid({{"-row", 1}, {"-column", 1}, {"-sticky", "ns"}});
  interp.call({"grid", "rowconfigure", lower.path(), 1, "-weight", 1});
  interp.call({"grid", "columnconfigure", lower.path(), 0, "-weight", 1});

  window->tree.bind("<Double-1>", run(&StoreWindow::on_double_click));
  // A new selection empties the name entry, so a name for a concatenation or merge has to be typed
  // after the rows are selected.
  window->tree.bind("<<TreeviewSelect>>", [weak] {
    if (auto self = weak.lock()) self->entry.set("");
  });
  window->tree.bind(
      "<Button-3>",
      [weak](const ui::CallbackArgs& args) {
        // The arguments arrive in the order of the substitutions below: %y is the height within
        // the list, %X and %Y are screen coordinates. A click 30 pixels down the list at screen
        // position 400, 300 becomes show_context_menu(30, 400, 300).
        if (auto self = weak.lock()) self->show_context_menu(std::stoi(args.at(0)), std::stoi(args.at(1)), std::stoi(args.at(2)));
        return std::string();
      },
      {"%y", "%X", "%Y"});
  window->menu = ui::Menu::create(root);
  window->menu.addCommand("重命名", run(&StoreWindow::rename_file));
  window->menu.addCommand("移除", run(&StoreWindow::remove_file));
  window->refresh_tree();
  window->mroot.fitContent(500, 400);
  return window;
}

// Rebuilds the list from the store, in the order the store gives its names. It runs after each
// change this window makes; a change made in another store window shows up here only at the next
// refresh.
void StoreWindow::refresh_tree() {
  tree.clear();
  for (const std::string& name : store().names()) {
    // Tk reads -values as a list, so the name is wrapped in a list of one element. A name such as
    // "sales may" would otherwise be split into two values.
    tree.call({"insert", "", "end", "-text", name, "-values", Obj::list({Obj(name)})});
  }
}

// An empty name is ignored without a box here, unlike in check_filename. The entry is cleared only
// after the table was stored, so a refused name stays there to be edited.
void StoreWindow::save_file() {
  const std::string name = trimmed(entry.get());
  if (name.empty()) return;
  if (store().contains(name)) {
    ui::dialogs().warning("警告", "该名称已存在，请另选名称。");
    mroot.raise();
    return;
  }
  store().add(name, df);
  refresh_tree();
  entry.set("");
}

// Shared by the row concatenation and the column merge, which both pass the stripped entry text.
// Each refusal shows its own box and raises the window again.
bool StoreWindow::check_filename(const std::string& new_filename) {
  if (new_filename.empty()) {
    ui::dialogs().warning("警告", "表单名不能为空，请填写表单名。");
    mroot.raise();
    return false;
  }
  if (store().contains(new_filename)) {
    ui::dialogs().warning("警告", "该表单名已存在，请另选名称。");
    mroot.raise();
    return false;
  }
  return true;
}

std::vector<std::string> StoreWindow::selectedNames() const { return selectedColumnNames(tree); }

// With nothing selected the result holds an empty vector, not nullopt, so callers that use the
// first table must check the selection themselves. One missing table fails the whole command, even
// when the others are still stored.
std::optional<std::vector<const Table*>> StoreWindow::selectedTables(const std::string& action) {
  std::vector<const Table*> tables;
  for (const std::string& name : selectedNames()) {
    const Table* stored = store().find(name);
    if (!stored) {
      reportCommandFailure(console(), action + "失败", missingTableCause(name));
      // The window may have been closed by the time the report returns, so it is raised only if it
      // still exists.
      if (mroot.exists()) mroot.raise();
      return std::nullopt;
    }
    tables.push_back(stored);
  }
  return tables;
}

void StoreWindow::on_double_click() {
  // Without this check a double-click with no row selected would reach front() on an empty vector,
  // which is undefined. With several rows selected, the first in list order is opened.
  if (selectedNames().empty()) return;
  const auto tables = selectedTables("打开表单");
  if (!tables) return;
  host->PROGRAM_display_df_in_treeview(*tables->front());
}

bool StoreWindow::show_context_menu(int y, int x_root, int y_root) {
  const std::string item = tree.identifyRow(y);
  if (item.empty()) return false;
  // The clicked row becomes the only selection before the menu opens. Rename and remove act on the
  // first selected name, so this ties them to the row under the pointer.
  tree.select({item});
  menu.popup(x_root, y_root);
  return true;
}

void StoreWindow::rename_file() {
  const std::vector<std::string> names = selectedNames();
  if (names.empty() || !selectedTables("重命名")) return;
  // Refers into the local names vector, not into the tree, so it stays valid while the question is
  // open, even if the list is refilled.
  const std::string& old = names.front();
  const std::optional<std::string> answer = ui::dialogs().askString("重命名", "请输入新的表单名:", "");
  // Cancelling, an empty answer and the unchanged name all end the command quietly. The unchanged
  // name has to be caught here, because the later check would report it as already taken.
  if (!answer || answer->empty() || *answer == old) return;
  // Another store window may have taken the table away while the question was open.
  if (!store().contains(old)) {
    reportCommandFailure(console(), "重命名失败", missingTableCause(old));
    mroot.raise();
    return;
  }
  if (store().contains(*answer)) {
    ui::dialogs().warning("警告", "该表单名已存在，请另选名称。");
    mroot.raise();
    return;
  }
  store().rename(old, *answer);
  refresh_tree();
}

void StoreWindow::remove_file() {
  const std::vector<std::string> names = selectedNames();
  if (names.empty() || !selectedTables("移除")) return;
  // With several rows selected only the first is removed, and the question names it.
  if (!ui::dialogs().askYesNo("确认", "确定要移除表单 '" + names.front() + "' 吗？")) return;
  store().remove(names.front());
  mroot.raise();
  refresh_tree();
}

void StoreWindow::concat_files() {
  const std::string name = trimmed(entry.get());
  // The name is checked first, then the selection, then the stored tables, so only the first
  // problem is reported.
  if (!check_filename(name)) return;
  const std::vector<std::string> names = selectedNames();
  if (names.empty()) {
    ui::dialogs().info("提示", "请选择要合并的行。");
    mroot.raise();
    return;
  }
  const auto stored = selectedTables("按行拼接");
  if (!stored) return;
  try {
    std::vector<Table> tables;
    for (const Table* one : *stored) tables.push_back(*one);
    // The tables go in list order, so the topmost selected one supplies the column names: columns
    // A, B followed by a table with C, D give A, B, with the values of D under B. The
    // concatenation is evaluated before add runs, so a differing column count throws and leaves
    // the store unchanged.
    store().add(name, concat_dfs_with_same_number_of_columns(tables));
    refresh_tree();
  } catch (const std::exception& failure) {
    reportCommandFailure(console(), "按行拼接失败", failure);
  }
}

std::shared_ptr<ColumnMergeWindow> StoreWindow::merge_files() {
  if (!check_filename(trimmed(entry.get()))) return nullptr;
  const std::vector<std::string> names = selectedNames();
  // The first two selected tables become the presets; further ones only widen the choice in the
  // two table lists.
  if (names.size() < 2) {
    ui::dialogs().warning("警告", "请选择至少两个文件进行合并。");
    mroot.raise();
    return nullptr;
  }
  // A row that another store window renamed or removed since this list was filled names no table.
  const auto stored = selectedTables("按列拼接");
  if (!stored) return nullptr;
  auto merge = std::make_shared<ColumnMergeWindow>();
  merge->store = weak_from_this();
  merge->host = host;
  ui::Interp& interp = host->interp();
  merge->merge_root = openToolWindow(interp, host->state().my_font_ch, "追列合并", 600, 230);
  const ui::Toplevel& root = merge->merge_root;
  const char* labels[] = {"请选择主文件:", "请选择追加文件:", "请选择主文件的合并依据列 (left_on):",
                          "请选择追加文件的合并依据列 (right_on):"};
  // The labels and choosers run in parallel by row. Rows 0 and 1 offer the selected table names;
  // rows 2 and 3 start empty and get their column names below.
  ui::Combobox* choosers[] = {&merge->main_file, &merge->append_file, &merge->left_on_menu, &merge->right_on_menu};
  for (int row = 0; row < 4; ++row) {
    ui::createWidget("label", root, {{"-text", labels[row]}}).grid({{"-row", row}, {"-column", 0}, {"-padx", 10}, {"-pady", 10}});
    *choosers[row] = ui::Combobox::create(root, row < 2 ? names : std::vector<std::string>{});
    choosers[row]->grid({{"-row", row}, {"-column", 1}, {"-padx", 10}});
  }
  merge->main_file.set(names[0]);
  merge->append_file.set(names[1]);
  // selectedTables follows the order of selectedNames, so its entries 0 and 1 belong to the two
  // names preset above.
  merge->left_on_menu.setValues((*stored)[0]->names());
  merge->right_on_menu.setValues((*stored)[1]->names());
  Widget ok = ui::createWidget("ttk::button", root, {{"-text", "确定"}});
  ok.grid({{"-row", 4}, {"-column", 0}, {"-columnspan", 2}, {"-pady", 10}});
  Widget cancel = ui::createWidget("ttk::button", root, {{"-text", "取消"}});
  cancel.grid({{"-row", 4}, {"-column", 1}, {"-columnspan", 2}, {"-pady", 10}});
  std::weak_ptr<ColumnMergeWindow> weak = merge;
  // The strong capture keeps the merge window's state alive as long as this command exists; the
  // other handlers only look it up weakly.
  ok.setCommand([merge] { merge->on_ok(); });
  cancel.setCommand([weak] {
    if (auto self = weak.lock()) self->on_cancel();
  });
  // The key lists follow the table choosers, attached only now so the presets do not trigger it.
  for (ui::Combobox* chooser : {&merge->main_file, &merge->append_file}) {
    // The first event covers a pick from the list, the second a name typed by hand.
    for (const char* event : {"<<ComboboxSelected>>", "<KeyRelease>"}) {
      chooser->bind(event, [weak] {
        if (auto self = weak.lock()) self->update_columns();
      });
    }
  }
  root.fitContent(600, 230);
  return merge;
}

// ------------------------------------------------------------------------------ column merge

void ColumnMergeWindow::update_columns() {
  const TableStore& tables = host->state().global_dfs;
  const Table* main = tables.find(main_file.get());
  const Table* append = tables.find(append_file.get());
  // Runs after each key release, so a half-typed name is normal: with "sal" typed for "sales" both
  // key lists stay as they are until the name matches a stored table.
  if (!main || !append) return;
  left_on_menu.setValues(main->names());
  right_on_menu.setValues(append->names());
}

void ColumnMergeWindow::on_cancel() { merge_root.destroy(); }

void ColumnMergeWindow::on_ok() {
  TableStore& tables = host->state().global_dfs;
  const std::string left_on = left_on_menu.get(), right_on = right_on_menu.get();
  if (left_on.empty() || right_on.empty()) {
    ui::dialogs().error("错误", "请选择合并依据列。");
    merge_root.raise();
    return;
  }
  const Table* main = tables.find(main_file.get());
  const Table* append = tables.find(append_file.get());
  // A table of the choosers' lists that another store window has since renamed or removed.
  for (const ui::Combobox* chooser : {&main_file, &append_file}) {
    const std::vector<std::string> listed = chooser->values();
    const std::string name = chooser->get();
    // A name that was offered but is gone from the store is reported as removed. A mistyped name
    // was never in the list and falls through to the general message below.
    if (!tables.contains(name) && std::find(listed.begin(), listed.end(), name) != listed.end()) {
      reportCommandFailure(host->console(), "按列拼接失败", missingTableCause(name));
      merge_root.raise();
      return;
    }
  }
  if (!main || !append) {
    ui::dialogs().error("错误", "选择的表单不存在。");
    merge_root.raise();
    return;
  }
  // No column lists are given, so all columns of both tables are kept. The request and the plan
  // hold tables by value, so the two store pointers are not used after this call, even if the
  // store changes while the question below is open.
  const KeyMergePlan plan =
      merge_on_key_columns_plan({*main, *append, left_on, right_on, std::nullopt, std::nullopt, MergeProfile::Store});
  if (plan.refusal) {
    showRefusal(*plan.refusal);
    merge_root.raise();
    return;
  }
  // Answering no ends the command with the window still open, so other keys can be chosen.
  if (!plan.shared.empty() && !ui::dialogs().askYesNo("重复列警告", plan.confirmationText())) return;
  // The store window can be closed before this one. The lock then gives null and the name below
  // counts as empty; otherwise it keeps the owner alive until the end of the command.
  std::shared_ptr<StoreWindow> owner = store.lock();
  try {
    Table joined = merge_on_key_columns_join(plan);
    // The name is read again here, not remembered from merge_files: since then it may have been
    // edited, cleared by a new selection, or taken by another window.
    const std::string name = owner && owner->entry.exists() ? trimmed(owner->entry.get()) : std::string();
    if (name.empty() || tables.contains(name)) {
      ui::dialogs().warning("警告", "该新名称已存在，请另选名称。");
      if (owner) owner->mroot.raise();
    } else {
      tables.add(name, std::move(joined));
      if (owner) owner->refresh_tree();
    }
  } catch (const std::exception& failure) {
    const std::string message = std::string("合并失败，原因: ") + platform::describeFailure(failure);
    host->console() << message << '\n';
    ui::dialogs().error("错误", message);
    merge_root.raise();
    return;
  }
  merge_root.destroy();
}

// ------------------------------------------------------------------------------ append-merge

std::shared_ptr<AppendMergeWindow> PROGRAM_merge_dataframes(Host& host, const Table& df1) {
  host.console() << appendMergeUsage() << '\n' << std::flush;
  ui::FileDialogOptions options;
  options.fileTypes = {{"Excel files", {"*.xlsx", "*.xls"}}};
  const std::string file = ui::dialogs().openFile(options);
  // An empty path means that the file choice was cancelled.
  if (file.empty()) {
    ui::dialogs().error("错误", "未提供文件名!");
    return nullptr;
  }
  Table df2;
  try {
    // Index 0 selects the first sheet, and the two named columns are the report codes to be read
    // as text. The window is built only after this succeeds, so a failed import leaves nothing to
    // close.
    df2 = ui::importShowingProgress(platform::pathFromUtf8(file), std::size_t{0}, io::ReadOptions{{"报告编码", "报告表编码"}});
  } catch (const std::exception& failure) {
    const std::string cause = platform::describeFailure(failure);
    host.console() << "打开文件失败: " << cause << '\n';
    ui::dialogs().error("错误", std::string("打开文件失败: ") + cause);
    return nullptr;
  }
  auto window = std::make_shared<AppendMergeWindow>();
  window->host = &host;
  window->df1 = df1;
  window->df2 = std::move(df2);
  ui::Interp& interp = host.interp();
  window->bsroot = openToolWindow(interp, host.state().my_font_ch, "追加合并", 800, 500);
  const ui::Toplevel& root = window->bsroot;
  // Row 2 holds the two column lists; it takes the extra height, and the equal column weights
  // share the extra width between them.
  interp.call({"grid", "rowconfigure", root.path(), 2, "-weight", 1});
  interp.call({"grid", "columnconfigure", root.path(), 0, "-weight", 1});
  interp.call({"grid", "columnconfigure", root.path(), 1, "-weight", 1});
  ui::createWidget("label", root, {{"-text", "请选择主文件的合并依据列 (left_on):"}}).grid({{"-row", 0}, {"-column", 0}, {"-padx", 10}, {"-pady", 10}});
  window->main_key = ui::Combobox::create(root, window->df1.names(), {{"-width", 20}});
  window->main_key.grid({{"-row", 0}, {"-column", 1}, {"-padx", 10}, {"-pady", 10}, {"-sticky", "w"}});
  ui::createWidget("label", root, {{"-text", "请选择需要追加文件的合并依据列 (right_on):"}}).grid({{"-row", 1}, {"-column", 0}, {"-padx", 10}, {"-pady", 10}});
  window->append_key = ui::Combobox::create(root, window->df2.names(), {{"-width", 20}});
  window->append_key.grid({{"-row", 1}, {"-column", 1}, {"-padx", 10}, {"-pady", 10}, {"-sticky", "w"}});

  // Builds one captioned list with its scrollbar and two selection buttons, and returns the list's
  // handle. It captures root by reference and is called only within this function.
  const auto columnList = [&](int column, const std::string& caption, const std::vector<std::string>& names) {
    Widget frame = ui::createWidget("ttk::labelframe", root, {{"-text", caption}});
    frame.grid({{"-row", 2}, {"-column", column}, {"-padx", 10}, {"-pady", 10}, {"-sticky", "nsew"}});
    Widget scrollbar = ui::createWidget("ttk::scrollbar", frame, {{"-orient", "vertical"}});
    scrollbar.pack({{"-side", "right"}, {"-fill", "y"}});
    // With -exportselection 0 each list keeps its own selection. With Tk's default, selecting in
    // one list would clear the other, and its chosen columns would be lost.
    ui::Listbox list = ui::Listbox::create(
        frame, {{"-selectmode", "extended"}, {"-width", 30}, {"-height", 10}, {"-exportselection", 0},
                {"-yscrollcommand", Obj::list({scrollbar.path(), "set"})}});
    scrollbar.configure({{"-command", Obj::list({list.path(), "yview"})}});
    list.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 5}, {"-pady", 5}});
    list.setItems(names);
    // All columns start selected, so confirming without touching the lists keeps every column.
    list.call({"selection", "set", 0, "end"});
    Widget buttons = ui::createWidget("ttk::frame", frame);
    buttons.pack({{"-fill", "x"}, {"-padx", 5}, {"-pady", 5}});
    Widget all = ui::createWidget("ttk::button", buttons, {{"-text", "全选"}});
    // The handle is captured by copy, because the local variable is gone when the button is
    // pressed.
    all.setCommand([list] { list.call({"selection", "set", 0, "end"}); });
    all.pack({{"-side", "left"}, {"-padx", 5}});
    Widget none = ui::createWidget("ttk::button", buttons, {{"-text", "取消全选"}});
    none.setCommand([list] { list.call({"selection", "clear", 0, "end"}); });
    none.pack({{"-side", "left"}, {"-padx", 5}});
    return list;
  };
  window->main_listbox = columnList(0, "主文件保留列", window->df1.names());
  window->append_listbox = columnList(1, "追加文件保留列", window->df2.names());
  Widget buttons = ui::createWidget("frame", root, {{"-background", "#E0E0E0"}});
  buttons.grid({{"-row", 3}, {"-column", 0}, {"-columnspan", 2}, {"-pady", 20}});
  Widget ok = ui::createWidget("ttk::button", buttons, {{"-text", "确定"}});
  ok.pack({{"-side", "left"}, {"-padx", 20}});
  Widget cancel = ui::createWidget("ttk::button", buttons, {{"-text", "取消"}});
  cancel.pack({{"-side", "left"}, {"-padx", 20}});
  std::weak_ptr<AppendMergeWindow> weak = window;
  // As in the other windows, this command owns the state, and the cancel command only refers to it
  // weakly.
  ok.setCommand([window] { window->on_ok(); });
  cancel.setCommand([weak] {
    if (auto self = weak.lock()) self->on_cancel();
  });
  root.fitContent(800, 500);
  return window;
}

std::pair<std::vector<std::string>, std::vector<std::string>> AppendMergeWindow::get_selected_columns() const {
  const auto chosen = [](const ui::Listbox& list) {
    std::vector<std::string> names;
    const std::vector<std::string> items = list.items();
    // Indices select from the list's items: items A, B, C with indices 0 and 2 give A, C. An empty
    // selection gives an empty vector, which reaches the merge request as a list of no columns,
    // not as the absent list that stands for all.
    for (int index : list.selectedIndices()) names.push_back(items.at(static_cast<std::size_t>(index)));
    return names;
  };
  return {chosen(main_listbox), chosen(append_listbox)};
}

void AppendMergeWindow::on_cancel() { bsroot.destroy(); }

void AppendMergeWindow::on_ok() {
  const std::string left_on = main_key.get(), right_on = append_key.get();
  auto [mainColumns, appendColumns] = get_selected_columns();
  // The key boxes accept typed text, so a key must also exist as a column. This has to come before
  // firstRowPerKey, which works on that column of df2.
  if (left_on.empty() || right_on.empty() || !df1.has(left_on) || !df2.has(right_on)) {
    ui::dialogs().error("错误", "没有正确选择列。");
    return;
  }
  // The append table is first cut to one row per key value: keys A1, A1, B2 leave the first A1 and
  // B2, so a main row with A1 appears once instead of twice. The store's column merge skips this
  // cut and yields one row per match.
  const KeyMergePlan plan = merge_on_key_columns_plan(
      {df1, firstRowPerKey(df2, right_on), left_on, right_on, mainColumns, appendColumns, MergeProfile::Tab});
  if (plan.refusal) {
    showRefusal(*plan.refusal);
    return;
  }
  if (!plan.shared.empty() && !ui::dialogs().askYesNo("重复列警告", plan.confirmationText())) return;
  try {
    // Joining and opening the tab share one try block, so a failure in either is reported and
    // leaves this window open with its choices.
    host->PROGRAM_display_df_in_treeview(merge_on_key_columns_join(plan));
  } catch (const std::exception& failure) {
    const std::string message = std::string("合并失败，原因: ") + platform::describeFailure(failure);
    host->console() << message << '\n';
    ui::dialogs().error("错误", message);
    return;
  }
  bsroot.destroy();
}

}  // namespace veltora::workbench
