/*
 * Builds the signal-calculation dialog for a SQLite file the user picks and runs the calculation
 * from it. The opening function prints the usage text, opens the database and reads its columns
 * before it creates a window, then stores the connection, table, host and state in one shared
 * dialog object. Its two button handlers work from that object: one passes the connection and
 * condition box to the query builder, the other reads the widgets, runs the calculation and shows
 * the result. The handlers rely on the connection, host and state having been set before a button
 * can be pressed.
 */
#include "workbench/database/signal_database_window.h"

#include <algorithm>
#include <optional>

#include "core/ui/busy.h"
#include "core/ui/dialogs.h"
#include "core/ui/progress_box.h"
#include "core/ui/style.h"
#include "workbench/database/connection.h"
#include "workbench/database/query_builder_window.h"
#include "workbench/host/tool_windows.h"
#include "workbench/signals/signal_dialog_model.h"

namespace veltora::workbench::database {

namespace {

using ui::Obj;
using ui::Widget;

// Puts a label in column 0 and its dropdown in column 1 of the same grid row. The returned handle
// is kept by the dialog, which presets it here and reads it when a run starts.
ui::Combobox create_labeled_dropdown(const Widget& root, const std::string& label_text,
                                     const std::vector<std::string>& values, int row) {
  ui::createWidget("ttk::label", root, {{"-text", label_text}})
      .grid({{"-row", row}, {"-column", 0}, {"-sticky", "w"}, {"-padx", 5}, {"-pady", 5}});
  ui::Combobox box = ui::Combobox::create(root, values);
  box.grid({{"-row", row}, {"-column", 1}, {"-sticky", "we"}, {"-padx", 5}, {"-pady", 5}});
  return box;
}

}  // namespace

std::vector<std::string> signalDatabaseUsageLines() {
  const std::vector<std::string>& table = signalUsageLines();
  // Entries 2 to 5 and 9 to 12 of the shared text are replaced by database wording, the rest is
  // reused by position. The shared list must therefore have at least 14 entries, as index 13 is
  // read unchecked, and a line added or removed there shifts what appears here.
  return {table[0],
          table[1],
          "1. 该工具用于从SQLite数据库中读取数据，并计算ROR（报告比值比）和PRR（比例报告比）。",
          "2. 用户需要选择一个SQLite数据库文件，并设置目标字段、事件字段、SOC字段和患者ID字段。",
          "3. 支持模糊查询条件筛选目标数据。",
          "4. 计算结果包括ROR、PRR及其95%置信区间。",
          table[6],
          table[7],
          table[8],
          "1. 点击“选择数据库文件”按钮，选择一个SQLite数据库文件。",
          "2. 在下拉框中选择目标字段、事件字段、SOC字段和患者ID字段。",
          "3. 输入模糊查询条件（可选）。",
          "4. 点击“执行”按钮，查看计算结果。",
          table[13]};
}

void SignalDatabaseWindow::on_ok() {
  std::vector<std::string> ticked;
  const std::vector<SignalCriterion>& criteria = signalCriteria();
  // Checkbox i stands for criterion i, so a tick on the third box adds criteria[2].name. The loop
  // stops at the shorter of the two lists.
  for (size_t i = 0; i < criteria.size() && i < signal_vars.size(); ++i)
    if (signal_vars[i].checked()) ticked.push_back(criteria[i].name);
  std::string condition = text_box.call({"get", "1.0", "end"}).str();
  // Tk ends a text widget's content with a newline of its own, so an empty box reads as "\n" and
  // becomes "" here. Only that one is removed; line breaks typed by the user stay in the
  // condition.
  if (!condition.empty() && condition.back() == '\n') condition.pop_back();
  try {
    // Declared outside the inner block so that the progress box and the busy hold are gone before
    // the result table opens. When the run throws, they are likewise destroyed before the catch
    // reports the failure.
    std::optional<DatabaseSignals> result;
    {
      // The run stays on the window's thread: what the user does meanwhile is dropped, and the box
      // shows each step as it begins.
      const ui::BusyHold busy(host->interp());
      ui::ProgressBox box(host->interp(), window.path(), "请稍候", "正在读取目标对象的数据作为溯源。");
      result = TOOLS_ROR_from_DB(*conn, var_name.get(), var_pt.get(), var_soc.get(), var_pid.get(), var_char.get(),
                                 ticked.empty() ? SignalSelection::all() : SignalSelection::of(ticked), dcode_var.get(),
                                 Mcode_var.get(), condition, "", &host->console(),
                                 [&box](double share, const std::string& step) { box.update(share, step); });
    }
    // Still inside the try, so a failure while showing the table is reported the same way as one
    // in the calculation.
    host->PROGRAM_display_df_in_treeview(result->table, "1", result->source);
  } catch (const std::exception& failure) {
    reportCommandFailure(host->console(), "信号计算失败", failure);
  }
}

void SignalDatabaseWindow::add_ok() {
  // A null builder is not recorded. The list holds weak pointers, so being in it does not keep a
  // builder alive.
  if (auto builder = SQL_create_query_gui(*host, *state, df, text_box, conn)) builders.push_back(builder);
}

// Returns null both when the file choice is cancelled and when the database cannot be opened or
// read; only the second is reported as a failure. The usage text is printed in either case.
std::shared_ptr<SignalDatabaseWindow> TOOLS_ROR_from_DB_GUI(Host& host, WorkbenchState& state,
                                                            std::optional<table::Table> df,
                                                            const std::string& table_name) {
  for (const std::string& line : signalDatabaseUsageLines()) host.console() << line << '\n';
  host.console() << std::flush;
  ui::FileDialogOptions options;
  options.title = "Select Database File";
  options.fileTypes = {{"SQLite Database", {"*.db", "*.sqlite", "*.sqlite3"}}};
  const std::string path = ui::dialogs().openFile(options);
  if (path.empty()) return nullptr;

  auto dialog = std::make_shared<SignalDatabaseWindow>();
  std::vector<std::string> columns;
  try {
    dialog->conn = openReadOnly(path);
    const std::vector<std::string> tables = userTables(dialog->conn->handle());
    // A file without the named table is not an error here: `columns` stays empty and the dialog
    // still opens, with nothing to choose in the four column dropdowns.
    if (std::find(tables.begin(), tables.end(), table_name) != tables.end())
      columns = tableColumns(dialog->conn->handle(), table_name);
  } catch (const std::exception& failure) {
    reportCommandFailure(host.console(), "打开数据库失败", failure);
    return nullptr;
  }
  dialog->df = std::move(df);
  // Host and state are kept as plain pointers, so both must outlive the dialog.
  dialog->host = &host;
  dialog->state = &state;
  ui::Interp& interp = host.interp();
  dialog->window = openToolWindow(interp, state.my_font_ch, "ROR和PRR计算器（from数据库）", 650, 520);
  const ui::StyleColors colors = ui::SETTING_style_UI(dialog->window, state.my_font_ch);
  const Widget& root = dialog->window;

  ui::createWidget("label", root, {{"-text", "参数设置"}}).grid({{"-row", 0}, {"-column", 0}, {"-columnspan", 2}, {"-pady", 10}});
  dialog->var_name = create_labeled_dropdown(root, "计算对象所在的列（比如产品名称列）", columns, 1);
  // This preset and the three below are fixed names, set without checking that `columns` contains
  // them.
  dialog->var_name.set("NAME");
  dialog->var_pt = create_labeled_dropdown(root, "事件列（如PT）:", columns, 2);
  dialog->var_pt.set("PT");
  dialog->var_soc = create_labeled_dropdown(root, "额外事件列（如SOC）:", columns, 3);
  dialog->var_soc.set("SOC");
  dialog->var_pid = create_labeled_dropdown(root, "计数列（如报告编码PID）:", columns, 4);
  dialog->var_pid.set("PID");
  dialog->Mcode_var = create_labeled_dropdown(root, "计算模式:", {"count"}, 5);
  dialog->Mcode_var.set("count");
  ui::createWidget("label", root, {{"-text", "信号标准:"}}).grid({{"-row", 6}, {"-column", 0}, {"-sticky", "w"}, {"-padx", 5}, {"-pady", 5}});
  const Widget criteriaFrame = ui::createWidget("frame", root, {{"-background", colors.bg_color}});
  criteriaFrame.grid({{"-row", 6}, {"-column", 1}, {"-sticky", "we"}, {"-padx", 5}, {"-pady", 5}});
  for (const SignalCriterion& criterion : signalCriteria()) {
    ui::Checkbutton box = ui::Checkbutton::create(
        criteriaFrame, criterion.label(), {{"-background", colors.bg_color}, {"-foreground", colors.text_color}}, false);
    box.setChecked(criterion.tickedAtOpen);
    box.widget.pack({{"-anchor", "w"}});
    // Appended in the order of signalCriteria(), which on_ok relies on to match boxes to criteria
    // by index.
    dialog->signal_vars.push_back(box);
  }
  dialog->dcode_var = create_labeled_dropdown(root, "结果展示:", signalDisplayModes(), 7);
  dialog->dcode_var.set("详细表");
  ui::createWidget("label", root, {{"-text", "对象范围(模糊查询):"}, {"-pady", 10}})
      .grid({{"-row", 8}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "w"}});
  dialog->var_char = ui::Entry::create(root, {}, false);
  dialog->var_char.grid({{"-row", 8}, {"-column", 1}, {"-columnspan", 2}, {"-padx", 5}, {"-pady", 5}});
  const Widget textFrame = ui::createWidget("frame", root);
  textFrame.grid({{"-row", 10}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "nsew"}, {"-padx", 5}, {"-pady", 5}});
  dialog->text_box = ui::createWidget("text", textFrame, {{"-height", 5}, {"-width", 20}, {"-wrap", "word"}});
  const Widget scroll = ui::createWidget("ttk::scrollbar", textFrame, {{"-orient", "vertical"}});
  // Packed before the text widget, because Tk's packer hands out space in packing order: the
  // scrollbar keeps its width when the window gets narrow.
  scroll.pack({{"-side", "right"}, {"-fill", "y"}});
  dialog->text_box.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}});
  // Tk appends its own arguments to these command prefixes: dragging the bar calls the text's
  // yview, and scrolling the text calls the bar's set. Both directions are needed to keep them in
  // step.
  scroll.configure({{"-command", Obj::list({Obj(dialog->text_box.path()), Obj("yview")})}});
  dialog->text_box.configure({{"-yscrollcommand", Obj::list({Obj(scroll.path()), Obj("set")})}});
  // Only a starting condition: on_ok passes on whatever the box holds at that moment, so the user
  // can edit or clear it.
  dialog->text_box.call({"insert", "1.0", "(role_cod LIKE '%PS%')"});

  // The buttons' callbacks hold the dialog, and with it the connection, until the window goes.
  dialog->addButton = ui::createWidget("ttk::button", root, {{"-text", "生成前置"}});
  dialog->addButton.setCommand([dialog] { dialog->add_ok(); });
  dialog->addButton.grid({{"-row", 11}, {"-column", 0}, {"-columnspan", 2}, {"-pady", 10}});
  dialog->runButton = ui::createWidget("ttk::button", root, {{"-text", "执行"}});
  dialog->runButton.setCommand([dialog] { dialog->on_ok(); });
  dialog->runButton.grid({{"-row", 11}, {"-column", 1}, {"-columnspan", 2}, {"-pady", 10}});
  dialog->window.fitContent(650, 520, ui::Rounding::Down);
  return dialog;
}

}  // namespace veltora::workbench::database
