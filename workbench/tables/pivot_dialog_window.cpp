/*
 * Builds the pivot dialog and the smaller picker that writes text into it. The dialog gathers its
 * drop-downs and text box into a PivotDialogFields, has pivotDialogSubmit compute the result and
 * passes that to the host. The picker turns the selected columns and one aggregation name into
 * text and appends it to the dialog's box, so its choices take effect only when the dialog is
 * submitted. Both windows are kept alive by the shared_ptr captured in their button commands, and
 * both stay open when their action throws.
 */
#include "workbench/tables/pivot_dialog_window.h"

#include "core/ui/dialogs.h"
#include "workbench/host/tool_windows.h"

namespace veltora::workbench {

using table::Table;
using ui::Obj;
using ui::Widget;

// Built on first use and shared by reference afterwards, so the list is not rebuilt for each
// position's drop-down.
const std::vector<std::string>& pivotDialogAggregations() {
  static const std::vector<std::string> names = {
      "count", "nunique", "ValueCounts", "sum", "unique", "mean", "median", "std", "size", "cumsum",
      "count_CH_semicolon", "count_EN_semicolon", "count_CH_comma", "count_EN_comma", "count_CH_commas", "count_ALL"};
  return names;
}

// The same sixteen names as in pivotDialogAggregations, in another order. The order matters here:
// the picker preselects index 0, so "sum" is its default.
const std::vector<std::string>& pickerNames() {
  static const std::vector<std::string> names = {
      "sum", "count", "nunique", "unique", "mean", "median", "std", "size", "cumsum", "ValueCounts",
      "count_CH_semicolon", "count_EN_semicolon", "count_CH_comma", "count_EN_comma", "count_CH_commas", "count_ALL"};
  return names;
}

namespace {

constexpr int kDialogWidth = 820;
constexpr int kDialogHeight = 300;
constexpr int kPickerWidth = 320;
constexpr int kPickerHeight = 300;

Widget classicLabel(const Widget& parent, const std::string& text, int row, int column) {
  Widget label = ui::createWidget("label", parent, {{"-text", text}});
  label.grid({{"-row", row}, {"-column", column}});
  return label;
}

ui::Combobox field(const Widget& parent, const std::vector<std::string>& choices, int row, int column) {
  ui::Combobox box = ui::Combobox::create(parent, choices);
  box.grid({{"-row", row}, {"-column", column}});
  return box;
}

}  // namespace

// ------------------------------------------------------------------------------------ pivot dialog

PivotDialogFields PivotDialogWindow::fields() const {
  PivotDialogFields out;
  // Index i ties the four arrays together: the row, value, aggregation and column choices at one
  // index belong to the same position of the dialog.
  for (size_t i = 0; i < kPivotDialogPositions; ++i) {
    out.row_vars[i] = row_vars[i].get();
    out.value_vars[i] = value_vars[i].get();
    out.agg_method_vars[i] = agg_method_vars[i].get();
    out.col_vars[i] = col_vars[i].get();
  }
  // In a Tk text widget "end" lies after the final newline that the widget always keeps, so an
  // empty box yields "\n" and not an empty string.
  out.result_text = result_text.call({"get", "1.0", "end"}).str();
  return out;
}

void PivotDialogWindow::on_submit() {
  std::ostream& console = toolConsole(state->console);
  try {
    // The fields are read afresh on each press. The console is passed along so that the
    // computation can write to it.
    PivotDialogResult outcome = pivotDialogSubmit(df, fields(), &console);
    host->PROGRAM_display_df_in_treeview(outcome.result, kPlainMode, outcome.source);
    // Comes after the result is shown, so a failure in either earlier step leaves the dialog open
    // with its entries. The warning below reads only the local outcome and no longer needs the
    // window.
    window.destroy();
    if (outcome.multiValueWarning) ui::dialogs().warning("警告", *outcome.multiValueWarning);
  } catch (const std::exception& failure) {
    reportCommandFailure(console, "提交失败", failure);
  }
}

std::shared_ptr<MultiselectPivotPicker> PivotDialogWindow::openPicker() {
  // Hands over the dialog's own text box, which is how the picker's text gets back here; no result
  // is returned through the pointer.
  return TOOLS_create_pivot_create_multiselect_pivot_gui(window.interp(), state->my_font_ch, df, result_text,
                                                         toolConsole(state->console));
}

std::shared_ptr<PivotDialogWindow> TOOLS_create_pivot_tool_gui(Host& host, WorkbenchState& state,
                                                               const Table& df, const Table& /*ori*/) {
  toolConsole(state.console) << pivotDialogUsage() << '\n' << std::flush;

  auto dialog = std::make_shared<PivotDialogWindow>();
  dialog->df = df;
  dialog->host = &host;
  dialog->state = &state;
  ui::Interp& interp = host.interp();
  dialog->window =
      openToolWindow(interp, state.my_font_ch, std::string(kPivotDialogTitle), kDialogWidth, kDialogHeight);
  const Widget& window = dialog->window;
  const std::vector<std::string> columns = df.names();

  // Each position fills one grid column: labels in rows 0 and 2, fields in rows 1, 4, 5 and 6. For
  // i = 0 that gives "行标签1" and "值列1" in column 0. Nothing is placed in row 3, which therefore
  // takes no height. The grid options use the int, the arrays the size_t.
  for (int i = 0; i < static_cast<int>(kPivotDialogPositions); ++i) {
    const size_t n = static_cast<size_t>(i);
    classicLabel(window, "行标签" + std::to_string(i + 1), 0, i);
    dialog->row_vars[n] = field(window, columns, 1, i);
    classicLabel(window, "值列" + std::to_string(i + 1), 2, i);
    dialog->value_vars[n] = field(window, columns, 4, i);
    dialog->agg_method_vars[n] = field(window, pivotDialogAggregations(), 5, i);
    dialog->col_vars[n] = field(window, columns, 6, i);
  }

  dialog->submitButton = ui::createWidget("ttk::button", window, {{"-text", "提交"}});
  dialog->submitButton.setCommand([dialog] { dialog->on_submit(); });
  dialog->submitButton.grid({{"-row", 7}, {"-column", 0}, {"-columnspan", 3}});
  dialog->pickerButton = ui::createWidget("ttk::button", window, {{"-text", "拼接数据分组"}});
  // The returned pointer is dropped on purpose of ownership: the picker's own confirm command
  // keeps it alive. The lambda reads result_text only when clicked, so it may be set up before
  // that box is created below.
  dialog->pickerButton.setCommand([dialog] { dialog->openPicker(); });
  dialog->pickerButton.grid({{"-row", 7}, {"-column", 3}, {"-columnspan", 3}});

  dialog->result_text = ui::createWidget("text", window, {{"-height", 4}, {"-width", 100}, {"-wrap", "word"}});
  // Text box and scrollbar refer to each other by path, so the box is created first and gets its
  // -yscrollcommand once the scrollbar exists.
  Widget scrollbar = ui::createWidget(
      "scrollbar", window, {{"-orient", "vertical"}, {"-command", Obj::list({dialog->result_text.path(), "yview"})}});
  dialog->result_text.configure({{"-yscrollcommand", Obj::list({scrollbar.path(), "set"})}});
  // The box spans columns 0 to 4 and leaves column 5 to the scrollbar, under the two buttons that
  // take three columns each.
  dialog->result_text.grid({{"-row", 8}, {"-column", 0}, {"-columnspan", 5}, {"-sticky", "nsew"}});
  scrollbar.grid({{"-row", 8}, {"-column", 5}, {"-rowspan", 4}, {"-sticky", "ns"}});
  dialog->window.fitContent(kDialogWidth, kDialogHeight);
  return dialog;
}

// ---------------------------------------------------------------------------- multi-value picker

void MultiselectPivotPicker::on_confirm() {
  // The text is built completely before it is inserted, so an exception from multiselectPivotText
  // leaves the dialog's box unchanged and the picker open.
  try {
    std::vector<std::string> selected;
    // selection() yields item ids, not names; the column name is read back from the -text option
    // it was stored under when the list was filled.
    for (const std::string& item : list.selection()) selected.push_back(list.call({"item", item, "-text"}).str());
    const std::string text = multiselectPivotText(columns, selected, name.get());
    // Inserted at the end, so confirming several pickers in turn adds to the box and does not
    // replace what is there.
    result_text.call({"insert", "end", text});
    window.destroy();
  } catch (const std::exception& failure) {
    reportCommandFailure(*console, "确认失败", failure);
  }
}

std::shared_ptr<MultiselectPivotPicker> TOOLS_create_pivot_create_multiselect_pivot_gui(ui::Interp& interp,
                                                                                        const std::string& fontFamily,
                                                                                        const Table& df,
                                                                                        const Widget& result_text,
                                                                                        std::ostream& console) {
  auto picker = std::make_shared<MultiselectPivotPicker>();
  picker->columns = df.names();
  picker->result_text = result_text;
  // Only the address is kept, so the stream must outlive the picker.
  picker->console = &console;
  picker->window = openToolWindow(interp, fontFamily, std::string(kPickerTitle), kPickerWidth, kPickerHeight);
  const Widget& window = picker->window;

  // "tree" must be among the shown parts, because the names are put in the tree column #0 and
  // there are no other columns.
  picker->list = ui::Treeview::create(window, {{"-show", "tree headings"}, {"-selectmode", "extended"}});
  ui::Treeview& list = picker->list;
  list.call({"heading", "#0", "-text", "列名", "-anchor", "w"});
  list.column("#0", {{"-width", 200}, {"-minwidth", 200}, {"-stretch", 0}});
  for (const std::string& column : picker->columns) list.call({"insert", "", "end", "-text", column});
  Widget vertical = ui::createWidget("ttk::scrollbar", window,
                                     {{"-orient", "vertical"}, {"-command", Obj::list({list.path(), "yview"})}});
  Widget horizontal = ui::createWidget("ttk::scrollbar", window,
                                       {{"-orient", "horizontal"}, {"-command", Obj::list({list.path(), "xview"})}});
  list.configure({{"-yscrollcommand", Obj::list({vertical.path(), "set"})},
                  {"-xscrollcommand", Obj::list({horizontal.path(), "set"})}});
  list.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  vertical.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  horizontal.grid({{"-row", 1}, {"-column", 0}, {"-sticky", "ew"}});

  picker->name = ui::Combobox::create(window, pickerNames());
  // Selects "sum", so confirming without touching the drop-down still passes an aggregation name.
  picker->name.current(0);
  picker->name.grid({{"-row", 2}, {"-column", 0}});
  picker->confirmButton = ui::createWidget("ttk::button", window, {{"-text", "确认"}});
  picker->confirmButton.setCommand([picker] { picker->on_confirm(); });
  picker->confirmButton.grid({{"-row", 3}, {"-column", 0}});

  // Grid gives spare space only to rows and columns with a weight. With weight 1 on row 0 and
  // column 0 the list grows with the window, while the scrollbars, drop-down and button keep their
  // size.
  interp.call({"grid", "rowconfigure", window.path(), 0, "-weight", 1});
  interp.call({"grid", "columnconfigure", window.path(), 0, "-weight", 1});
  picker->window.fitContent(kPickerWidth, kPickerHeight);
  return picker;
}

}  // namespace veltora::workbench
