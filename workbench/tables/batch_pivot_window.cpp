/*
 * Builds the batch pivot window and runs its calculation on a private copy of the table. Opening
 * it fills the choosers and the column list from the table's names. Each run reads the widgets
 * afresh, has the engine turn them into a request, and shows the result as a tab. The working
 * table carries the conversions of one successful run into the next.
 */
#include "workbench/tables/batch_pivot_window.h"

#include <set>

#include "workbench/tables/pivot_dialogs.h"
#include "workbench/tables/pivot_engine.h"
#include "workbench/host/tool_windows.h"

namespace veltora::workbench {

using table::Table;
using ui::Obj;
using ui::Widget;

namespace {

constexpr int kBatchPivotWidth = 400;
constexpr int kBatchPivotHeight = 650;

}  // namespace

std::vector<std::string> BatchPivotWindow::selectedColumns() const { return selectedColumnNames(list); }

void BatchPivotWindow::calculate() {
  std::ostream& console = toolConsole(state->console);
  try {
    const std::vector<std::string> selected = selectedColumns();
    const std::optional<BatchPivotRequest> request =
        batchPivotRequest(working, selected, method.get(), countColumn.get(), pivotColumn.get());
    // No request means the choices are incomplete, and the run ends without a message.
    if (!request) return;
    // The run converts columns of its table; it keeps that change only when it succeeds.
    Table changed = working;
    Table result = batchPivot(changed, *request);
    // The tab gets the converted table as its source, so this call must come before the move
    // below, which empties changed. If it throws, working still holds the table from before the
    // run.
    host->PROGRAM_display_df_in_treeview(result, kPlainMode, changed);
    working = std::move(changed);
  } catch (const std::exception& failure) {
    reportCommandFailure(console, "执行失败", failure);
  }
}

std::shared_ptr<BatchPivotWindow> TOOLS_stat_all_gui(Host& host, WorkbenchState& state, const Table& dfs) {
  toolConsole(state.console) << batchPivotUsage() << '\n' << std::flush;

  auto tool = std::make_shared<BatchPivotWindow>();
  tool->working = dfs;
  tool->host = &host;
  tool->state = &state;
  ui::Interp& interp = host.interp();
  tool->window = openToolWindow(interp, state.my_font_ch, std::string(kBatchPivotTitle), kBatchPivotWidth, kBatchPivotHeight);
  const Widget& window = tool->window;
  const std::vector<std::string> columns = dfs.names();

  ui::createWidget("ttk::label", window, {{"-text", "请选择方法:"}}).pack();
  tool->method = ui::Combobox::create(window, aggregation_methods());
  tool->method.set(aggregation_methods().front());
  tool->method.pack();
  ui::createWidget("ttk::label", window, {{"-text", "请选择计数列（如：报告编码）:"}}).pack();
  tool->countColumn = ui::Combobox::create(window, columns);
  // A table without columns has no front() to take, so the chooser then starts empty.
  tool->countColumn.set(columns.empty() ? std::string() : columns.front());
  tool->countColumn.pack();
  ui::createWidget("ttk::label", window, {{"-text", "透视列:"}}).pack();
  tool->pivotColumn = ui::Combobox::create(window, columns);
  // The preset stands for no pivot and does not come from the column list, so a run pivots only
  // after the user has picked a column.
  tool->pivotColumn.set(std::string(kNoPivot));
  tool->pivotColumn.pack();

  // The button goes in before the list's frame, so the frame takes only the space left.
  tool->runButton = ui::createWidget("ttk::button", window, {{"-text", "执行"}});
  // This capture keeps the window's state alive after the caller drops the returned pointer.
  tool->runButton.setCommand([tool] { tool->calculate(); });
  tool->runButton.pack({{"-side", "bottom"}});

  Widget frame = ui::createWidget("ttk::frame", window);
  frame.pack({{"-fill", "both"}, {"-expand", 1}});
  tool->list = ui::Treeview::create(frame, {{"-selectmode", "extended"}});
  ui::Treeview& list = tool->list;
  list.setColumns({"列名"});
  list.heading("列名", "列名");
  list.call({"heading", "列名", "-anchor", "w"});
  list.column("列名", {{"-anchor", "w"}, {"-width", 100}, {"-stretch", 1}});
  for (size_t p = 0; p < columns.size(); ++p) {
    // Row ids come from the position, c0, c1, c2 and so on, because Tk needs unique ids and two
    // columns could share a name. The one-element list keeps a name with spaces in one cell.
    list.call({"insert", "", "end", "-id", "c" + std::to_string(p), "-values", Obj::list({Obj(columns[p])})});
  }
  Widget scrollbar = ui::createWidget("ttk::scrollbar", frame,
                                      {{"-orient", "vertical"}, {"-command", Obj::list({list.path(), "yview"})}});
  list.configure({{"-yscrollcommand", Obj::list({scrollbar.path(), "set"})}});
  scrollbar.pack({{"-side", "right"}, {"-fill", "y"}});
  list.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}});
  tool->window.fitContent(kBatchPivotWidth, kBatchPivotHeight);
  return tool;
}

}  // namespace veltora::workbench
