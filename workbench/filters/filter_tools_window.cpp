/*
 * Builds the tool windows for filtering and updating tables and carries out their commands. A
 * builder function fills a shared window object with its tables and widgets and returns it; the
 * commands read the widgets, call the matching table function and hand the result to the host's
 * table view. The main action button holds its window object strongly and so keeps it alive, while
 * the advanced filter's and row selector's other commands hold it weakly. Exceptions from the
 * table work are caught in the command and reported. The host is kept as a plain pointer and must
 * outlive the windows.
 */
#include "workbench/filters/filter_tools_window.h"

#include <algorithm>

#include "core/platform/paths.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/table/view_text.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"
#include "core/ui/dialogs.h"
#include "core/ui/read_progress.h"
#include "workbench/filters/count_list.h"
#include "workbench/filters/row_selection.h"
#include "workbench/filters/table_update.h"
#include "workbench/host/tool_windows.h"

namespace veltora::workbench {

using table::Table;
using ui::Obj;
using ui::Widget;

namespace {

// The least width of the condition list's column 值.
constexpr int kValueColumnWidth = 300;

std::string trimmed(const std::string& text) { return std::string(text::strip(text)); }

// Makes a command that does nothing once its window object is gone. Holding the object weakly
// avoids a cycle, since the object holds the widgets that hold the command. While the action runs,
// `self` keeps the object alive.
template <typename Window>
std::function<void()> weakCommand(const std::shared_ptr<Window>& window, void (Window::*action)()) {
  std::weak_ptr<Window> weak = window;
  return [weak, action] {
    if (auto self = weak.lock()) ((*self).*action)();
  };
}

// The error box "错误" with `message`, which also goes to the console.
void showFailure(std::ostream& console, const std::string& message) {
  // Flushed before the box opens, so the console shows the message while the box waits for an
  // answer.
  console << message << '\n' << std::flush;
  ui::dialogs().error("错误", message);
}

// A row frame packed across the width, with a label on its left.
Widget labelledRow(const Widget& parent, const std::string& label) {
  Widget row = ui::createWidget("ttk::frame", parent);
  row.pack({{"-fill", "x"}, {"-padx", 5}, {"-pady", 5}});
  ui::createWidget("ttk::label", row, {{"-text", label}}).pack({{"-side", "left"}, {"-padx", 5}});
  return row;
}

}  // namespace

// ---------------------------------------------------------------------------- advanced filter

std::shared_ptr<AdvancedFilterDialog> CLEAN_AdvancedFilterDialog(Host& host, const Table& df) {
  auto dialog = std::make_shared<AdvancedFilterDialog>();
  // Not owned: apply_filter uses the pointer for the console and for showing the result.
  dialog->host = &host;
  dialog->df = df;
  ui::Interp& interp = host.interp();
  dialog->window = openToolWindow(interp, host.state().my_font_ch, "高级筛选", 800, 600);
  const ui::Toplevel& window = dialog->window;

  Widget main = ui::createWidget("ttk::frame", window);
  main.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 10}});
  Widget listSection = ui::createWidget("ttk::labelframe", main, {{"-text", "筛选条件"}});
  listSection.pack({{"-fill", "both"}, {"-expand", 1}, {"-padx", 5}, {"-pady", 5}});
  Widget editSection = ui::createWidget("ttk::labelframe", main, {{"-text", "编辑条件"}});
  editSection.pack({{"-fill", "x"}, {"-padx", 5}, {"-pady", 5}});
  Widget buttonRow = ui::createWidget("ttk::frame", main);
  buttonRow.pack({{"-fill", "x"}, {"-padx", 5}, {"-pady", 5}});

  dialog->conditions_tree = ui::Treeview::create(listSection, {{"-show", "headings"}});
  ui::Treeview& tree = dialog->conditions_tree;
  const std::vector<std::string> headings = {"序号", "字段", "条件", "值"};
  // The headings serve as column identifiers too; update_conditions_table addresses the column "值"
  // by that name.
  tree.setColumns(headings);
  const int widths[] = {60, 150, 100, kValueColumnWidth};
  for (std::size_t i = 0; i < headings.size(); ++i) {
    tree.heading(headings[i], headings[i]);
    tree.column(headings[i], {{"-width", widths[i]}, {"-anchor", "center"}});
  }
  tree.call({"tag", "configure", "evenrow", "-background", "#f9f9f9"});
  tree.call({"tag", "configure", "oddrow", "-background", "#ffffff"});
  Widget scrollbar = ui::createWidget("ttk::scrollbar", listSection,
                                      {{"-orient", "vertical"}, {"-command", Obj::list({tree.path(), "yview"})}});
  // The other half of the link: the scrollbar moves the list through yview, and the list reports
  // its position back through set.
  tree.configure({{"-yscrollcommand", Obj::list({scrollbar.path(), "set"})}});
  tree.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}, {"-padx", 5}, {"-pady", 5}});
  scrollbar.pack({{"-side", "right"}, {"-fill", "y"}, {"-padx", 5}, {"-pady", 5}});

  // Read-only, so a condition can name only a column of this table.
  dialog->field_combo = ui::Combobox::create(labelledRow(editSection, "字段:"), df.names(), {{"-state", "readonly"}});
  dialog->field_combo.pack({{"-side", "left"}, {"-fill", "x"}, {"-expand", 1}, {"-padx", 5}});
  dialog->condition_combo = ui::Combobox::create(labelledRow(editSection, "条件:"), kFilterOperators, {{"-state", "readonly"}});
  dialog->condition_combo.pack({{"-side", "left"}, {"-fill", "x"}, {"-expand", 1}, {"-padx", 5}});
  dialog->condition_combo.bind("<<ComboboxSelected>>", weakCommand(dialog, &AdvancedFilterDialog::on_condition_changed));

  // Holds two alternative forms, the single value and the time span, of which one is packed at a
  // time. A frame of its own keeps their place between the operator and the combination mode.
  dialog->value_frame = ui::createWidget("ttk::frame", editSection);
  dialog->value_frame.pack({{"-fill", "x"}, {"-padx", 5}, {"-pady", 5}});
  dialog->single_value_frame = ui::createWidget("ttk::frame", dialog->value_frame);
  ui::createWidget("ttk::label", dialog->single_value_frame, {{"-text", "值:"}}).pack({{"-side", "left"}, {"-padx", 5}});
  dialog->value_entry = ui::Entry::create(dialog->single_value_frame);
  dialog->value_entry.pack({{"-side", "left"}, {"-fill", "x"}, {"-expand", 1}, {"-padx", 5}});
  // Created but not packed: it appears when on_condition_changed sees "时间段".
  dialog->time_range_frame = ui::createWidget("ttk::frame", dialog->value_frame);
  const auto dateRow = [&](const std::string& label) {
    Widget row = ui::createWidget("ttk::frame", dialog->time_range_frame);
    row.pack({{"-fill", "x"}, {"-padx", 0}, {"-pady", 2}});
    ui::createWidget("ttk::label", row, {{"-text", label}}).pack({{"-side", "left"}, {"-padx", 5}});
    ui::Entry entry = ui::Entry::create(row);
    entry.pack({{"-side", "left"}, {"-fill", "x"}, {"-expand", 1}, {"-padx", 5}});
    return entry;
  };
  dialog->start_time_entry = dateRow("开始时间 (YYYYMMDD, 含):");
  dialog->end_time_entry = dateRow("结束时间 (YYYYMMDD, 含):");
  dialog->single_value_frame.pack({{"-fill", "x"}, {"-padx", 0}, {"-pady", 0}});

  // The radio buttons know the variable only by its name, so the dialog has to hold it for as long
  // as they are used.
  dialog->combination_var = std::make_shared<ui::Variable>(interp, Obj("AND"));
  Widget combination = labelledRow(editSection, "组合方式:");
  for (const char* mode : {"AND", "OR"}) {
    ui::createWidget("ttk::radiobutton", combination,
                     {{"-text", mode}, {"-value", mode}, {"-variable", dialog->combination_var->name()}})
        .pack({{"-side", "left"}, {"-padx", 5}});
  }

  Widget left = ui::createWidget("ttk::frame", buttonRow);
  left.pack({{"-side", "left"}, {"-padx", 5}});
  Widget right = ui::createWidget("ttk::frame", buttonRow);
  right.pack({{"-side", "right"}, {"-padx", 5}});
  // Widgets packed to the right line up from the edge inwards, so "取消", added first, ends up to
  // the right of "应用筛选".
  const auto button = [](const Widget& parent, const std::string& text, std::function<void()> command, const char* side) {
    Widget b = ui::createWidget("ttk::button", parent, {{"-text", text}});
    b.setCommand(std::move(command));
    b.pack({{"-side", side}, {"-padx", 5}});
  };
  button(left, "添加条件", weakCommand(dialog, &AdvancedFilterDialog::add_condition), "left");
  button(left, "删除选中条件", weakCommand(dialog, &AdvancedFilterDialog::remove_condition), "left");
  button(left, "清空条件", weakCommand(dialog, &AdvancedFilterDialog::clear_conditions), "left");
  button(right, "取消", weakCommand(dialog, &AdvancedFilterDialog::cancel), "right");
  // Holds the dialog strongly, unlike its neighbours. This keeps the object alive while the button
  // exists, even if the caller drops the returned pointer, and the weak commands depend on that.
  button(right, "应用筛选", [dialog] { dialog->apply_filter(); }, "right");
  // The window manager's close button ends the dialog with its latest result.
  std::weak_ptr<AdvancedFilterDialog> weak = dialog;
  window.protocol("WM_DELETE_WINDOW", [weak] {
    auto self = weak.lock();
    if (!self) return;
    // `self` must be held across this call, since destroying the window can release the button
    // command that owned the dialog.
    self->window.destroy();
    // The callback is taken out before it runs, so it runs once at most, even if it leads back
    // here.
    if (auto done = std::exchange(self->onClosed, {})) done(self->result_df);
  });
  window.fitContent(800, 600);
  return dialog;
}

// Asks Tk which geometry manager has the frame: "pack" while it is laid out, an empty text after
// "pack forget". No separate flag has to be kept in step.
bool AdvancedFilterDialog::timeRangeShown() const { return time_range_frame.interp().call({"winfo", "manager", time_range_frame.path()}).str() == "pack"; }

void AdvancedFilterDialog::on_condition_changed() {
  const bool span = condition_combo.get() == "时间段";
  const Widget& hidden = span ? single_value_frame : time_range_frame;
  // "pack forget" only takes the frame out of the layout, so texts typed into it survive a change
  // of operator. For a frame that is not packed it does nothing, so going from "大于" to "小于" is
  // harmless.
  hidden.interp().call({"pack", "forget", hidden.path()});
  (span ? time_range_frame : single_value_frame).pack({{"-fill", "x"}, {"-padx", 0}, {"-pady", 0}});
}

// Checks the form from top to bottom and stops at the first gap with a warning, leaving the form
// and the conditions as they were. A complete entry is appended and the form reset for the next
// one.
void AdvancedFilterDialog::add_condition() {
  const std::string field = field_combo.get(), op = condition_combo.get();
  const auto warn = [](const std::string& text) { ui::dialogs().warning("警告", text); };
  if (field.empty()) return warn("请选择字段");
  if (op.empty()) return warn("请选择条件");
  std::string value;
  if (op == "时间段") {
    const std::string start = trimmed(start_time_entry.get()), end = trimmed(end_time_entry.get());
    if (start.empty()) return warn("请输入开始时间");
    if (end.empty()) return warn("请输入结束时间");
    // The pattern is built on first use and shared by later calls. It checks only that there are
    // eight digits; whether they name a real day is decided when the filter runs.
    const text::Regex& eightDigits = [] () -> const text::Regex& {
      static const text::Regex pattern(R"(^\d{8}$)");
      return pattern;
    }();
    if (!eightDigits.contains(start)) return warn("开始时间格式不正确，请输入YYYYMMDD格式");
    if (!eightDigits.contains(end)) return warn("结束时间格式不正确，请输入YYYYMMDD格式");
    // The separator, with its spaces, must be the one timeSpanMask splits at: "20240101 至
    // 20240131".
    value = start + " 至 " + end;
  } else {
    value = trimmed(value_entry.get());
    if (value.empty()) return warn("请输入值");
  }
  conditions.push_back({field, op, value});
  update_conditions_table();
  field_combo.set("");
  condition_combo.set("");
  value_entry.set("");
  start_time_entry.set("");
  end_time_entry.set("");
  // Setting a combobox from code does not raise <<ComboboxSelected>>, so on_condition_changed does
  // not run and the single-value form has to be brought back here.
  time_range_frame.interp().call({"pack", "forget", time_range_frame.path()});
  single_value_frame.pack({{"-fill", "x"}, {"-padx", 0}, {"-pady", 0}});
}

void AdvancedFilterDialog::remove_condition() {
  const std::vector<std::string> selection = conditions_tree.selection();
  if (selection.empty()) {
    ui::dialogs().warning("警告", "请选择要删除的条件");
    return;
  }
  for (const std::string& item : conditions_tree.items()) {
    if (std::find(selection.begin(), selection.end(), item) == selection.end()) continue;
    // The first column shows the condition's position counted from 1: the row numbered 3 stands
    // for conditions[2].
    const std::size_t n = std::stoul(conditions_tree.values(item).at(0));
    if (n >= 1 && n <= conditions.size()) conditions.erase(conditions.begin() + static_cast<std::ptrdiff_t>(n - 1));
    // After the erase the later conditions have moved up and the numbers still in the list no
    // longer fit them, so no further row may be looked up before the redraw.
    break;
  }
  update_conditions_table();
}

void AdvancedFilterDialog::clear_conditions() {
  if (!ui::dialogs().askYesNo("确认", "确定要清空所有条件吗？")) return;
  conditions.clear();
  update_conditions_table();
}

// Redraws the whole list from `conditions`, so that the numbers shown run from 1 without gaps.
// remove_condition finds its condition by them, so a change to the vector has to be followed by
// this call.
void AdvancedFilterDialog::update_conditions_table() {
  conditions_tree.clear();
  std::vector<std::string> values;
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    const FilterCondition& c = conditions[i];
    // The cells are passed as a Tcl list with one object each, so a space in a column name or
    // around "至" does not split a cell.
    conditions_tree.call({"insert", "", "end", "-values",
                          Obj::list({Obj(std::to_string(i + 1)), Obj(c.field), Obj(c.condition), Obj(c.value)}), "-tags",
                          (i + 1) % 2 ? "oddrow" : "evenrow"});
    values.push_back(c.value);
  }
  // A number, date or code typed as a condition's value shows whole, 300 pixels the least, and the
  // list does not narrow the column below its room.
  const int needed = conditions_tree.widthFor(table::widestValueTexts(values), 0);
  // With 420 pixels needed, both width and minimum become 420; with 120 needed, the width is 300
  // and the user may narrow the column to 120.
  conditions_tree.column("值", {{"-width", std::max(needed, kValueColumnWidth)}, {"-minwidth", std::max(needed, 20)}});
}

// Filters the table the dialog was opened with, not the previous result, so applying again after a
// change replaces the result instead of narrowing it. The dialog stays open afterwards.
void AdvancedFilterDialog::apply_filter() {
  if (conditions.empty()) {
    ui::dialogs().warning("警告", "请添加至少一个筛选条件");
    return;
  }
  std::vector<SkippedCondition> skipped;
  try {
    FilterResult result = Clean_advanced_filter(df, conditions, combination_var->get().str(), host->console());
    // Taken out of the result because the warning waits until the table is on view.
    skipped = std::move(result.skipped);
    result_df = std::move(result.table);
    host->PROGRAM_display_df_in_treeview(*result_df);
  } catch (const std::exception& failure) {
    showFailure(host->console(), std::string("筛选失败：") + platform::describeFailure(failure));
    return;
  }
  // Reached only when the filter ran. The rows shown then rest on the remaining conditions, which
  // is what the warning tells the user.
  if (!skipped.empty()) ui::dialogs().warning("警告", skippedConditionsWarning(skipped));
}

void AdvancedFilterDialog::cancel() {
  // Drops the result of an earlier "应用筛选" too, so the callback receives nothing. Closing by the
  // window manager's button passes that result on instead.
  result_df.reset();
  window.destroy();
  if (auto done = std::exchange(onClosed, {})) done(result_df);
}

// Delivers the result through `done`: at once if the window is already gone, otherwise when it
// closes. One callback is stored, so a second call while the window is open replaces the first.
void AdvancedFilterDialog::get_result(std::function<void(const std::optional<Table>&)> done) {
  if (!window.exists()) {
    done(result_df);
    return;
  }
  onClosed = std::move(done);
}

// ------------------------------------------------------------------------------ row selector

std::shared_ptr<RowSelectorWindow> CLEAN_select_rows_interactively(Host& host, const Table& df,
                                                                   std::function<void(const Table&)> done) {
  auto selector = std::make_shared<RowSelectorWindow>();
  selector->host = &host;
  selector->df = df;
  selector->done = std::move(done);
  selector->window = openToolWindow(host.interp(), host.state().my_font_ch, "行选择器", 450, 250);
  Widget frame = ui::createWidget("ttk::frame", selector->window, {{"-padding", 20}});
  frame.pack({{"-fill", "both"}, {"-expand", 1}});
  ui::createWidget("ttk::label", frame, {{"-text", "选择模式:"}}).grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}});
  selector->mode_menu = ui::Combobox::create(
      frame, {std::string(kRowModeTop), std::string(kRowModeRange), std::string(kRowModeRandom)}, {{"-state", "readonly"}});
  // A mode is set from the start, so the example text and on_confirm have one to work with.
  selector->mode_menu.set(std::string(kRowModeTop));
  selector->mode_menu.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ew"}, {"-padx", 10}, {"-pady", 5}});
  ui::createWidget("ttk::label", frame, {{"-text", "输入参数:"}}).grid({{"-row", 1}, {"-column", 0}, {"-sticky", "w"}, {"-pady", 5}});
  selector->input_entry = ui::Entry::create(frame, {{"-width", 35}});
  selector->input_entry.grid({{"-row", 1}, {"-column", 1}, {"-padx", 10}, {"-pady", 5}});
  selector->example_text = ui::createWidget("text", frame, {{"-height", 5}, {"-width", 45}, {"-wrap", "word"}});
  selector->example_text.grid({{"-row", 2}, {"-column", 0}, {"-columnspan", 2}, {"-pady", 10}});
  Widget cancel = ui::createWidget("ttk::button", frame, {{"-text", "取消"}});
  cancel.grid({{"-row", 3}, {"-column", 0}, {"-sticky", "w"}, {"-pady", 10}});
  cancel.setCommand(weakCommand(selector, &RowSelectorWindow::on_cancel));
  Widget confirm = ui::createWidget("ttk::button", frame, {{"-text", "确认"}});
  confirm.grid({{"-row", 3}, {"-column", 1}, {"-sticky", "e"}, {"-pady", 10}});
  // The strong reference that keeps the selector alive while the button exists; the weak commands
  // around it rely on this.
  confirm.setCommand([selector] { selector->on_confirm(); });
  selector->mode_menu.bind("<<ComboboxSelected>>", weakCommand(selector, &RowSelectorWindow::update_example));
  // Closing the window counts as cancelling, so `done` is called on this way out as well.
  selector->window.protocol("WM_DELETE_WINDOW", weakCommand(selector, &RowSelectorWindow::on_cancel));
  // Needed once by hand, because setting the mode from code raises no selection event.
  selector->update_example();
  selector->window.fitContent(450, 250);
  return selector;
}

// A Tk text widget keeps a newline of its own at the end; "end-1c" leaves it out.
std::string RowSelectorWindow::example() const { return example_text.call({"get", "1.0", "end-1c"}).str(); }

void RowSelectorWindow::update_example() {
  // A disabled text widget ignores insertions and deletions from code too, so it is enabled for
  // the rewrite and locked again afterwards.
  example_text.configure({{"-state", "normal"}});
  example_text.call({"delete", "1.0", "end"});
  example_text.call({"insert", "end", std::string(rowModeExample(mode_menu.get()))});
  example_text.configure({{"-state", "disabled"}});
}

// Parses the entry by the chosen mode, takes the rows and closes the window. Bad input is reported
// and leaves the window open, with `done` still waiting, so the user can correct it.
void RowSelectorWindow::on_confirm() {
  const std::string user_input = trimmed(input_entry.get());
  const std::string mode = mode_menu.get();
  RowPositions positions;
  try {
    // The parsers get the row count along with the text. A mode that is neither range nor random
    // is treated as the first N rows.
    if (mode == kRowModeRange) positions = parse_range_selection(user_input, df.rowCount());
    else if (mode == kRowModeRandom) positions = parse_random_selection(user_input, df.rowCount());
    else positions = parse_top_n(user_input, df.rowCount());
  } catch (const std::exception& failure) {
    showFailure(host->console(), std::string("输入错误: ") + platform::describeFailure(failure));
    return;
  }
  Table result;
  // An empty selection is no error: after the warning a default Table goes to the view and to
  // `done`, and the window closes.
  if (positions.empty()) ui::dialogs().warning("警告", "没有选择有效行！");
  else result = df.take(positions);
  // The entry and the mode were read before this point, as their widgets go with the window.
  window.destroy();
  host->PROGRAM_display_df_in_treeview(result);
  // Moved out of the member first, so a later on_cancel finds it empty and does not call it again.
  if (auto finish = std::exchange(done, {})) finish(result);
}

// The caller hears of a cancel as an empty Table, the same answer an empty selection gives. The
// host's view is not touched.
void RowSelectorWindow::on_cancel() {
  window.destroy();
  if (auto finish = std::exchange(done, {})) finish(Table());
}

// ------------------------------------------------------------------------- count-list filter

std::shared_ptr<CountListWindow> Small_FilterDataWithGUI(Host& host, const Table& df) {
  auto tool = std::make_shared<CountListWindow>();
  tool->host = &host;
  // Two tables are kept: `df` with gaps filled by empty text, which the rules work on, and `ori`
  // as it was passed in, which on_submit hands to the view with the result.
  tool->df = missingAsEmptyText(df);
  tool->ori = df;
  tool->root = openToolWindow(host.interp(), host.state().my_font_ch, "数据处理器", 400, 350);
  const auto section = [&](int row, const std::string& title) {
    Widget frame = ui::createWidget("ttk::labelframe", tool->root, {{"-text", title}, {"-padding", 10}});
    frame.grid({{"-row", row}, {"-column", 0}, {"-columnspan", 2}, {"-padx", 10}, {"-pady", 5}, {"-sticky", "ew"}});
    return frame;
  };
  const auto label = [](const Widget& parent, int row, const std::string& text) {
    ui::createWidget("ttk::label", parent, {{"-text", text}}).grid({{"-row", row}, {"-column", 0}, {"-padx", 5}, {"-pady", 5}, {"-sticky", "w"}});
  };
  Widget columns = section(0, "选择列");
  label(columns, 0, "选择列：");
  tool->column_combobox = ui::Combobox::create(columns, tool->df.names(), {{"-state", "readonly"}, {"-width", 20}});
  // A table without columns has no name(0), so the box then stays empty.
  if (tool->df.columnCount() > 0) tool->column_combobox.set(tool->df.name(0));
  tool->column_combobox.grid({{"-row", 0}, {"-column", 1}, {"-padx", 5}, {"-pady", 5}, {"-sticky", "ew"}});
  Widget modes = section(1, "筛选模式");
  label(modes, 0, "筛选模式：");
  tool->mode_combobox = ui::Combobox::create(modes, {std::string(kCountRuleThreshold), std::string(kCountRuleTopK)},
                                             {{"-state", "readonly"}, {"-width", 20}});
  tool->mode_combobox.set(std::string(kCountRuleThreshold));
  tool->mode_combobox.grid({{"-row", 0}, {"-column", 1}, {"-padx", 5}, {"-pady", 5}, {"-sticky", "ew"}});
  Widget inputs = section(2, "参数输入");
  label(inputs, 0, "阈值（N）：");
  tool->entry_threshold = ui::Entry::create(inputs, {}, false);
  tool->entry_threshold.grid({{"-row", 0}, {"-column", 1}, {"-padx", 5}, {"-pady", 5}, {"-sticky", "ew"}});
  label(inputs, 1, "前K个：");
  tool->entry_top_k = ui::Entry::create(inputs, {}, false);
  tool->entry_top_k.grid({{"-row", 1}, {"-column", 1}, {"-padx", 5}, {"-pady", 5}, {"-sticky", "ew"}});
  Widget submit = ui::createWidget("ttk::button", tool->root, {{"-text", "处理数据"}});
  submit.grid({{"-row", 3}, {"-column", 0}, {"-columnspan", 2}, {"-padx", 10}, {"-pady", 10}, {"-sticky", "ew"}});
  // This command owns the window object, so the caller may ignore the returned pointer.
  submit.setCommand([tool] { tool->on_submit(); });
  tool->root.fitContent(400, 350);
  return tool;
}

// Rewrites the chosen column by the selected rule and shows the result. The window stays open and
// `df` is not changed, so each press starts again from the same table.
void CountListWindow::on_submit() {
  const bool threshold = mode_combobox.get() == kCountRuleThreshold;
  // Only the entry of the chosen mode is read; the other may be blank or hold anything. Signs are
  // accepted, so negative numbers reach process_column, which has rules for them.
  const std::optional<int64_t> number = readEntryNumber(threshold ? entry_threshold.get() : entry_top_k.get());
  if (!number) {
    host->console() << "请输入有效的数字！\n";
    ui::dialogs().error("错误", "请输入有效的数字！");
    return;
  }
  try {
    // Just one of the two numbers is passed on, because process_column ignores K as soon as a
    // threshold is given.
    const Table result = threshold ? process_df(df, column_combobox.get(), number, std::nullopt)
                                   : process_df(df, column_combobox.get(), std::nullopt, number);
    host->PROGRAM_display_df_in_treeview(result, kPlainMode, ori);
  } catch (const std::exception& failure) {
    const std::string cause = platform::describeFailure(failure);
    host->console() << cause << '\n';
    ui::dialogs().error("错误", cause);
  }
}

// ------------------------------------------------------------------------------ table update

std::shared_ptr<TableUpdateWindow> CLEAN_DataFrameUpdateApp(Host& host, const Table& df1, const Table& df2) {
  const std::vector<std::string> common = commonColumns(df1, df2);
  // Without a shared column there is no key to match rows by. No window is opened then, and the
  // caller gets a null pointer.
  if (common.empty()) {
    host.console() << "两个 DataFrame 没有共同的列！\n";
    ui::dialogs().error("错误", "两个 DataFrame 没有共同的列！");
    return nullptr;
  }
  auto tool = std::make_shared<TableUpdateWindow>();
  tool->host = &host;
  tool->df1 = df1;
  // Only the shared columns of the second table are kept, so the update does not see its others.
  tool->df2 = df2.select(common);
  tool->root = openToolWindow(host.interp(), host.state().my_font_ch, "更新表格", 1024, 768);
  ui::createWidget("ttk::label", tool->root, {{"-text", "请选择关键列:"}}).pack({{"-pady", 10}});
  tool->key_column_dropdown = ui::Combobox::create(tool->root, common);
  // front() is valid because an empty list has returned above.
  tool->key_column_dropdown.set(common.front());
  tool->key_column_dropdown.pack();
  Widget update = ui::createWidget("ttk::button", tool->root, {{"-text", "更新表格"}});
  update.pack({{"-pady", 20}});
  // The strong reference keeps the tool alive until the button's command is released.
  update.setCommand([tool] { tool->update_dataframe(); });
  tool->root.fitContent(1024, 768);
  return tool;
}

void TableUpdateWindow::update_dataframe() {
  try {
    // The result is shown but not stored back into df1, so a second press with another key column
    // starts from the original table and does not build on the first update.
    host->PROGRAM_display_df_in_treeview(Small_update_df(df1, df2, key_column_dropdown.get()));
  } catch (const std::exception& failure) {
    reportCommandFailure(host->console(), "更新表格失败", failure);
  }
}

// Lets the user pick a workbook, reads it and opens the update window with it as the second table.
// A null pointer means that no window was opened: no file was chosen, reading failed, or the
// tables share no column.
std::shared_ptr<TableUpdateWindow> updateTableFromWorkbook(Host& host, const Table& df1) {
  ui::FileDialogOptions options;
  options.fileTypes = {{"Excel文件", {"*.xlsx", "*.xls"}}};
  const std::string file = ui::dialogs().openFile(options);
  // An empty path is how a cancelled file dialog shows here; nothing is reported, as the user
  // chose to stop.
  if (file.empty()) return nullptr;
  Table df2;
  try {
    df2 = ui::importShowingProgress(platform::pathFromUtf8(file), std::size_t{0}, io::ReadOptions{{"报告编码", "报告表编码"}});
  } catch (const std::exception& failure) {
    reportCommandFailure(host.console(), "打开文件失败", failure);
    return nullptr;
  }
  return CLEAN_DataFrameUpdateApp(host, df1, df2);
}

}  // namespace veltora::workbench
