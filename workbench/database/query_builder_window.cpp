/*
 * Opens the two query builder windows and ties their buttons to the clause functions. newBuilder
 * settles connection and table before a window exists; the opening function then creates the
 * widgets and fills the column list. From there control comes from callbacks: adding a condition
 * rewrites the clause box, executing runs its text, and returning copies it to the caller's field.
 * The clause lives in the text widget alone and is read again for each action, so edits made by
 * hand count. Each callback holds the shared builder, while host and state are plain pointers that
 * must outlive it.
 */
#include "workbench/database/query_builder_window.h"

#include <algorithm>
#include <functional>

#include "core/platform/failure_text.h"
#include "core/ui/dialogs.h"
#include "core/ui/style.h"
#include "workbench/host/tool_windows.h"

namespace veltora::workbench::database {

namespace {

using table::Table;
using ui::Obj;
using ui::Widget;

ui::FileDialogOptions databaseFileOptions() {
  ui::FileDialogOptions options;
  options.fileTypes = {{"SQLite Database Files", {"*.db"}}, {"All Files", {"*.*"}}};
  return options;
}

// The connection to use: the caller's, or one on a file the user picks. Null when nothing opens.
std::shared_ptr<SignalDatabase> connectionFor(Host& host, std::shared_ptr<SignalDatabase> conn) {
  // A connection passed in is shared with its owner, so closing the builder gives up one reference
  // and does not by itself close the database.
  if (conn) return conn;
  const std::string path = ui::dialogs().openFile(databaseFileOptions());
  // A cancelled dialog returns an empty path. That is the user's choice and no failure, so it gets
  // a console line and no error box.
  if (path.empty()) {
    host.console() << "用户取消选择文件。\n" << std::flush;
    return nullptr;
  }
  try {
    return openReadOnly(path);
  } catch (const std::exception& failure) {
    reportCommandFailure(host.console(), "打开数据库失败", failure);
    return nullptr;
  }
}

// The table the builder works on, or nullopt after the error box.
std::optional<std::string> tableFor(Host& host, const SignalDatabase& db) {
  // A file that opened can still fail here, since SQLite reads a file's content at the first query
  // and not on opening. A database without tables ends in the same handler.
  try {
    return builderTable(db);
  } catch (const std::exception& failure) {
    reportCommandFailure(host.console(), "打开数据库失败", failure);
    return std::nullopt;
  }
}

// A builder of `variant` on the caller's connection or on a file the user picks, its table chosen;
// null when nothing opens (the console or an error box has said why).
std::shared_ptr<QueryBuilderWindow> newBuilder(BuilderVariant variant, Host& host, WorkbenchState& state,
                                               std::optional<Table> df, Widget methon,
                                               std::shared_ptr<SignalDatabase> conn) {
  // Connection, table, builder: each step needs the one before, and a null from here means that no
  // window has been created yet. `conn` is moved into the builder only after tableFor has used it.
  conn = connectionFor(host, std::move(conn));
  if (!conn) return nullptr;
  const std::optional<std::string> tableName = tableFor(host, *conn);
  if (!tableName) return nullptr;
  auto builder = std::make_shared<QueryBuilderWindow>();
  builder->variant = variant;
  builder->conn = std::move(conn);
  builder->df = std::move(df);
  builder->methon = methon;
  builder->first_table = *tableName;  // this dialog's own table, whatever another dialog opened since
  builder->host = &host;
  builder->state = &state;
  return builder;
}

// Fills the column list from the table; on a failure closes the window and says why (false).
bool fillColumns(QueryBuilderWindow& builder) {
  // Needs the connection, the table name and the dropdown in place. It runs when the window is
  // already open, so on failure the half-built window is removed before the message appears, and
  // the opening function must stop at once, its widgets being gone.
  try {
    builder.column_dropdown.setValues(tableColumns(builder.conn->handle(), builder.first_table));
    return true;
  } catch (const std::exception& failure) {
    builder.root.destroy();
    reportCommandFailure(builder.host->console(), "打开数据库失败", failure);
    return false;
  }
}

// A button's command: `handler` of the builder. The callbacks hold the builder, and with it the
// connection, until their widgets go.
std::function<void()> commandOf(const std::shared_ptr<QueryBuilderWindow>& builder,
                                void (QueryBuilderWindow::*handler)()) {
  // The shared pointer is captured by value, which keeps the builder alive after the opening
  // function and its caller have let go of it.
  return [builder, handler] { ((*builder).*handler)(); };
}

std::string textOf(const Widget& text) {
  std::string content = text.call({"get", "1.0", "end"}).str();
  // Tk always adds one line end to what it returns up to "end". Only that one is dropped; line
  // breaks the user typed stay, and the earlier variant hands them on unchanged.
  if (!content.empty() && content.back() == '\n') content.pop_back();  // the text widget's own line end
  return content;
}

// The widget must be in its normal state, because Tk ignores insert and delete on a disabled text
// widget.
void setText(const Widget& text, const std::string& content) {
  text.call({"delete", "1.0", "end"});
  text.call({"insert", "end", content});
}

}  // namespace

Obj partFont(ui::Interp& interp, const std::string& family, int size, bool bold, const std::string& fallback) {
  // Asks Tk which families exist, as it would otherwise replace a missing one with a font of its
  // own choice. The fallback is used when `family` is missing and a fallback was given; an empty
  // fallback leaves the family name as it is.
  const std::vector<std::string> families = interp.call({"font", "families"}).strings();
  const bool installed = std::find(families.begin(), families.end(), family) != families.end();
  std::vector<Obj> parts = {Obj(installed || fallback.empty() ? family : fallback), Obj(size)};
  if (bold) parts.push_back(Obj("bold"));
  // Built as a Tcl list, so a family name with spaces remains one element, as in {Courier New} 10
  // bold.
  return Obj::list(parts);
}

void QueryBuilderWindow::add_query_condition() {
  const std::string column = column_dropdown.get();
  const std::string text = query_entry.get();
  // Points into the builder's own table and is used during this call alone; null tells
  // buildCondition that a df['…'] text has nothing to refer to.
  const Table* table = df ? &*df : nullptr;
  const ConditionOutcome outcome = buildCondition(variant, column, text, table);
  // Printed before the switch, because an outcome with a console line is still a valid condition
  // that goes on to be added.
  if (!outcome.consoleLine.empty()) host->console() << outcome.consoleLine << '\n' << std::flush;
  // Every kind but Condition returns here, so a refused text stays in the entry for correction and
  // the clause is not touched.
  switch (outcome.kind) {
    case ConditionOutcome::Kind::Ignored: return;
    case ConditionOutcome::Kind::Warning: ui::dialogs().warning(outcome.title, outcome.text); return;
    case ConditionOutcome::Kind::Error: ui::dialogs().error(outcome.title, outcome.text); return;
    case ConditionOutcome::Kind::Condition: break;
  }
  // The whole box is rewritten from its present text, so manual edits are carried into the new
  // clause. The entry is emptied only now that the condition has been taken over.
  setText(sql_text.text, mergeCondition(variant, textOf(sql_text.text), outcome.condition));
  query_entry.set("");
  if (variant == BuilderVariant::Current) query_entry.focus();
}

// Empties the clause box only; the chosen column and the text in the entry stay as they are.
void QueryBuilderWindow::clear_query() {
  setText(sql_text.text, "");
  ui::dialogs().info("提示", "已清除所有查询条件");
}

void QueryBuilderWindow::execute_combined_query() {
  const bool current = variant == BuilderVariant::Current;
  try {
    // An empty optional means that the clause does not begin with WHERE, which can happen with the
    // current variant only; it calls for a hint, not an error box.
    std::optional<Table> rows = runClause(variant, *conn, first_table, textOf(sql_text.text));
    if (!rows) {
      ui::dialogs().warning("警告", "请先添加查询条件");
      return;
    }
    // Inside the try block on purpose: a failure while showing the rows is reported like a failed
    // query, and no exception leaves the button's callback.
    host->PROGRAM_display_df_in_treeview(*rows, kPlainMode);
  } catch (const std::exception& failure) {
    // One message serves console and box. Its wording follows the variant: Chinese for the current
    // builder, English for the earlier dialog.
    const std::string message = (current ? "查询执行失败: " : "An error occurred: ") + std::string(platform::describeFailure(failure));
    host->console() << message << '\n' << std::flush;
    ui::dialogs().error(current ? "错误" : "Error", message);
  }
}

void QueryBuilderWindow::return_query() {
  // The target belongs to the caller and may have been destroyed while the builder was open, so
  // having been given one is not enough. In that case the window stays open and the clause is not
  // lost.
  if (!methon.valid() || !methon.exists()) {
    ui::dialogs().warning("警告", "无法返回结果，未指定目标文本框");
    return;
  }
  // Read before root.destroy(), which takes the clause box with it. The index "1.0" used below
  // belongs to Tk text widgets, so the target must be one; a single-line entry would reject it.
  const std::string clause = handBack(textOf(sql_text.text));
  methon.call({"delete", "1.0", "end"});
  methon.call({"insert", "1.0", clause});
  root.destroy();
}

// Once WM_DELETE_WINDOW has a handler, Tk no longer closes the window by itself, so the handler
// has to do it.
void QueryBuilderWindow::on_closing() { root.destroy(); }

std::shared_ptr<QueryBuilderWindow> SQL_create_query_gui(Host& host, WorkbenchState& state, std::optional<Table> df,
                                                         Widget methon, std::shared_ptr<SignalDatabase> conn) {
  // All choices that can fail without a window are made here; null means that the reason has been
  // shown already.
  const auto builder = newBuilder(BuilderVariant::Current, host, state, std::move(df), methon, std::move(conn));
  if (!builder) return nullptr;
  ui::Interp& interp = host.interp();
  const std::string& cjk = state.my_font_ch;

  builder->root = openToolWindow(interp, cjk, "SQL查询工具 - 表: " + builder->first_table, 800, 600);
  const ui::StyleColors colors = ui::SETTING_style_UI(builder->root, cjk);
  builder->root.configure({{"-background", colors.bg_color}});
  builder->root.protocol("WM_DELETE_WINDOW", [builder] { builder->on_closing(); });

  const Widget main_frame = ui::createWidget("frame", builder->root, {{"-background", colors.frame_color}, {"-padx", 10}, {"-pady", 10}});
  main_frame.pack({{"-fill", "both"}, {"-expand", 1}});
  // The helper lambdas capture locals by reference, which is fine because they run only while this
  // function does. Callbacks that outlive it hold the builder by value instead.
  const auto label = [&](const Widget& parent, const std::string& text, const Obj& font) {
    return ui::createWidget("label", parent,
                            {{"-text", text}, {"-font", font}, {"-background", colors.frame_color}, {"-foreground", colors.text_color}});
  };
  const auto labelFrame = [&](const std::string& title) {
    return ui::createWidget("labelframe", main_frame,
                            {{"-text", title}, {"-font", partFont(interp, "Arial", 10, true, cjk)},
                             {"-background", colors.frame_color}, {"-foreground", colors.text_color}});
  };
  label(main_frame, "SQL查询构建器 - 表: " + builder->first_table, partFont(interp, "Arial", 14, true, cjk))
      .grid({{"-row", 0}, {"-column", 0}, {"-columnspan", 2}, {"-pady", Obj::list({Obj(0), Obj(10)})}, {"-sticky", "w"}});

  const Widget query_frame = labelFrame("查询语句构建");
  query_frame.grid({{"-row", 1}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "nsew"}, {"-padx", 5}, {"-pady", 5}});
  // A grid cell takes up extra space only if its row and column have a weight; without these two
  // lines the "nsew" of the clause box would not make it grow with the frame.
  interp.call({"grid", "rowconfigure", query_frame.path(), "0", "-weight", "1"});
  interp.call({"grid", "columnconfigure", query_frame.path(), "0", "-weight", "1"});
  builder->sql_text = ui::ScrolledText::create(
      query_frame, {{"-width", 50}, {"-height", 8}, {"-wrap", "word"}, {"-font", partFont(interp, "Consolas", 10, false, cjk)},
                    {"-background", "#f8f9fa"}, {"-foreground", "#212529"}, {"-borderwidth", 2}, {"-relief", "groove"}});
  builder->sql_text.frame.grid({{"-row", 0}, {"-column", 0}, {"-columnspan", 2}, {"-padx", 10}, {"-pady", 10}, {"-sticky", "nsew"}});

  const Widget condition_frame = labelFrame("添加查询条件");
  condition_frame.grid({{"-row", 2}, {"-column", 0}, {"-columnspan", 2}, {"-pady", 10}, {"-sticky", "ew"}});
  const Obj arial10 = partFont(interp, "Arial", 10, false, cjk);
  label(condition_frame, "选择列:", arial10).grid({{"-row", 0}, {"-column", 0}, {"-padx", 5}, {"-pady", 10}, {"-sticky", "w"}});
  builder->column_dropdown = ui::Combobox::create(condition_frame, {}, {{"-width", 25}, {"-font", arial10}});
  builder->column_dropdown.grid({{"-row", 0}, {"-column", 1}, {"-padx", 5}, {"-pady", 10}, {"-sticky", "w"}});
  // Nothing below may run after a failure, since fillColumns has destroyed the window that the
  // remaining widgets would be placed in.
  if (!fillColumns(*builder)) return nullptr;
  // Preselects the first column, so a condition can be added at once. The test is needed because
  // selecting index 0 in an empty list is an error in Tk.
  if (!builder->column_dropdown.values().empty()) builder->column_dropdown.current(0);
  label(condition_frame, "查询条件:", arial10)
      .grid({{"-row", 1}, {"-column", 0}, {"-padx", 5}, {"-pady", Obj::list({Obj(0), Obj(10)})}, {"-sticky", "w"}});
  builder->query_entry = ui::Entry::create(condition_frame, {{"-width", 40}, {"-font", arial10}}, false);
  builder->query_entry.grid({{"-row", 1}, {"-column", 1}, {"-padx", 5}, {"-pady", Obj::list({Obj(0), Obj(10)})}, {"-sticky", "w"}});

  const Widget button_frame = ui::createWidget("frame", main_frame, {{"-background", colors.frame_color}});
  button_frame.grid({{"-row", 3}, {"-column", 0}, {"-columnspan", 2}, {"-pady", 15}});
  const Obj buttonFont = partFont(interp, "Arial", 10, true, cjk);
  // Places a button in the given column of the one-row button frame and returns it, so the builder
  // can keep a handle to it.
  const auto button = [&](int column, const std::string& text, const std::string& colour, std::function<void()> command) {
    Widget b = ui::createWidget("button", button_frame,
                                {{"-text", text}, {"-background", colour}, {"-foreground", "white"}, {"-font", buttonFont},
                                 {"-padx", 20}, {"-pady", 8}, {"-cursor", "hand2"}});
    b.setCommand(std::move(command));
    b.grid({{"-row", 0}, {"-column", column}, {"-padx", 5}});
    return b;
  };
  builder->add_button = button(0, "添加条件", "#007bff", commandOf(builder, &QueryBuilderWindow::add_query_condition));
  builder->clear_button = button(1, "清除查询", "#6c757d", commandOf(builder, &QueryBuilderWindow::clear_query));
  builder->execute_button = button(2, "执行查询", "#28a745", commandOf(builder, &QueryBuilderWindow::execute_combined_query));
  // Without a target there is nothing to return to, so the button is left out and return_button
  // keeps its default value. return_query still checks the target, which can vanish later.
  if (methon.valid()) builder->return_button = button(3, "返回结果", "#17a2b8", commandOf(builder, &QueryBuilderWindow::return_query));

  const Widget help_frame = labelFrame("使用帮助");
  help_frame.grid({{"-row", 4}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "nsew"}, {"-padx", 5}, {"-pady", Obj::list({Obj(5), Obj(0)})}});
  interp.call({"grid", "rowconfigure", help_frame.path(), "0", "-weight", "1"});
  interp.call({"grid", "columnconfigure", help_frame.path(), "0", "-weight", "1"});
  const ui::ScrolledText help = ui::ScrolledText::create(
      help_frame, {{"-width", 50}, {"-height", 6}, {"-wrap", "word"}, {"-font", partFont(interp, "Arial", 9, false, cjk)},
                   {"-background", "#e9ecef"}, {"-foreground", "#495057"}, {"-borderwidth", 1}, {"-relief", "solid"}});
  help.frame.grid({{"-row", 0}, {"-column", 0}, {"-padx", 10}, {"-pady", 10}, {"-sticky", "nsew"}});
  help.text.call({"insert", "end", kBuilderHelpText});
  // Must follow the insert: a disabled text widget accepts no text from the program either. It
  // makes the help read-only.
  help.text.configure({{"-state", "disabled"}});
  // Rows 1 and 4, the clause and the help, share the extra height equally; title, condition row
  // and buttons keep theirs.
  for (const char* index : {"1", "4"}) interp.call({"grid", "rowconfigure", main_frame.path(), index, "-weight", "1"});
  for (const char* index : {"0", "1"}) interp.call({"grid", "columnconfigure", main_frame.path(), index, "-weight", "1"});

  // Return in the entry does the same as the add button. Since a successful add clears the entry
  // and puts the focus back, conditions can be typed one after another.
  builder->query_entry.bind("<Return>", commandOf(builder, &QueryBuilderWindow::add_query_condition));
  builder->root.fitContent(800, 600, ui::Rounding::Down);
  return builder;
}

std::shared_ptr<QueryBuilderWindow> SQL_create_query_gui_old(Host& host, WorkbenchState& state, std::optional<Table> df,
                                                             Widget methon, std::shared_ptr<SignalDatabase> conn) {
  // Printed before the connection is settled, so the usage text appears even when the user then
  // cancels the file choice. Its last line has no line end, which is added here.
  host.console() << earlierUsageText() << '\n' << std::flush;
  const auto builder = newBuilder(BuilderVariant::Earlier, host, state, std::move(df), methon, std::move(conn));
  if (!builder) return nullptr;
  ui::Interp& interp = host.interp();
  builder->root = openToolWindow(interp, state.my_font_ch, "SQL查询工具", 570, 300);
  builder->root.protocol("WM_DELETE_WINDOW", [builder] { builder->on_closing(); });
  const Widget& root = builder->root;

  builder->sql_text = ui::ScrolledText::create(root, {{"-width", 40}, {"-height", 10}, {"-wrap", "word"}});
  builder->sql_text.frame.grid({{"-row", 0}, {"-column", 0}, {"-columnspan", 3}, {"-padx", 2}, {"-pady", 2}, {"-sticky", "ew"}});
  ui::createWidget("label", root, {{"-text", "请选择列:"}}).grid({{"-row", 2}, {"-column", 0}, {"-padx", 10}, {"-sticky", "w"}});
  builder->column_dropdown = ui::Combobox::create(root, {});
  builder->column_dropdown.grid({{"-row", 2}, {"-column", 1}, {"-padx", 10}});
  // As in the current builder, a failure has already closed the window. No column is preselected
  // here; while the column is empty, buildCondition answers Ignored and an add does nothing.
  if (!fillColumns(*builder)) return nullptr;
  ui::createWidget("label", root, {{"-text", "值:"}}).grid({{"-row", 2}, {"-column", 2}, {"-padx", 10}, {"-sticky", "w"}});
  builder->query_entry = ui::Entry::create(root, {{"-width", 30}}, false);
  builder->query_entry.grid({{"-row", 2}, {"-column", 3}, {"-padx", 10}});

  builder->add_button = ui::createWidget("ttk::button", root, {{"-text", "添加条件"}});
  // The same handlers serve both windows; the `variant` stored in the builder decides how they
  // behave.
  builder->add_button.setCommand(commandOf(builder, &QueryBuilderWindow::add_query_condition));
  builder->add_button.grid({{"-row", 3}, {"-column", 3}, {"-padx", 10}});
  builder->execute_button = ui::createWidget("ttk::button", root, {{"-text", "执行"}});
  builder->execute_button.setCommand(commandOf(builder, &QueryBuilderWindow::execute_combined_query));
  builder->execute_button.grid({{"-row", 3}, {"-column", 0}, {"-columnspan", 3}, {"-padx", 10}, {"-pady", 10}});
  // As in the current builder, the button exists only when the caller named a target.
  if (methon.valid()) {
    builder->return_button = ui::createWidget("ttk::button", root, {{"-text", "返回"}});
    builder->return_button.setCommand(commandOf(builder, &QueryBuilderWindow::return_query));
    builder->return_button.grid({{"-row", 3}, {"-column", 1}, {"-columnspan", 3}, {"-padx", 10}, {"-pady", 10}});
  }
  builder->root.fitContent(570, 300, ui::Rounding::Down);
  return builder;
}

}  // namespace veltora::workbench::database
