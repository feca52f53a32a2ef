/*
 * Shows the pivot form and passes its result to the host. openDatabasePivot asks for a file and
 * opens the tool on it, create_pivot_tool_gui builds the form around that tool, and each press of
 * the button runs on_submit, which reads the boxes afresh through request. The tool and its
 * read-only connection serve every press.
 */
#include "workbench/database/pivot_tool_window.h"

#include <iterator>

#include "core/ui/dialogs.h"
#include "workbench/host/tool_windows.h"

namespace veltora::workbench::database {

// Empty boxes are skipped wherever they stand, and the rest keep their order. A form without a row
// label passes here; create_pivot_tool refuses it.
std::optional<PivotRequest> PivotToolWindow::request(std::string& refusal) const {
  PivotRequest out;
  for (const ui::Combobox& slot : row_vars)
    if (!slot.get().empty()) out.groupColumns.push_back(slot.get());
  for (size_t i = 0; i < value_vars.size(); ++i) {
    const std::string column = value_vars[i].get();
    if (column.empty()) continue;
    // Value box i and method box i form one pair, so both vectors must be filled in step. The
    // message counts from 1, like the labels.
    const std::string method = agg_method_vars[i].get();
    if (method.empty()) {
      refusal = "分组失败：值列" + std::to_string(i + 1) + "的聚合方式为空。";
      return std::nullopt;
    }
    out.values.emplace_back(column, method);
  }
  return out;
}

void PivotToolWindow::on_submit() {
  std::string refusal;
  const std::optional<PivotRequest> chosen = request(refusal);
  if (!chosen) {
    host->console() << refusal << '\n' << std::flush;
    ui::dialogs().error("错误", refusal);
    return;
  }
  try {
    host->PROGRAM_display_df_in_treeview(tool->create_pivot_tool(tool->table_name(), *chosen), kPlainMode);
  } catch (const std::exception& failure) {
    reportCommandFailure(host->console(), "分组失败", failure);
  }
}

std::shared_ptr<PivotToolWindow> create_pivot_tool_gui(Host& host, WorkbenchState& state,
                                                       std::unique_ptr<SQL_PivotTool> tool) {
  auto pivot = std::make_shared<PivotToolWindow>();
  pivot->host = &host;
  // Read before the move below, which leaves `tool` null.
  const std::vector<std::string> columns = tool->columns();
  pivot->tool = std::move(tool);
  pivot->window = openToolWindow(host.interp(), state.my_font_ch, "数据分组工具(DB)", 820, 200);
  const ui::Widget& window = pivot->window;
  const std::vector<std::string> methods(std::begin(kPivotMethods), std::end(kPivotMethods));
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i + 1);
    ui::createWidget("label", window, {{"-text", "行标签" + n}}).grid({{"-row", 0}, {"-column", i}});
    pivot->row_vars.push_back(ui::Combobox::create(window, columns));
    pivot->row_vars.back().grid({{"-row", 1}, {"-column", i}});
  }
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i + 1);
    ui::createWidget("label", window, {{"-text", "值列" + n}}).grid({{"-row", 2}, {"-column", i}});
    pivot->value_vars.push_back(ui::Combobox::create(window, columns));
    pivot->value_vars.back().grid({{"-row", 3}, {"-column", i}});
    pivot->agg_method_vars.push_back(ui::Combobox::create(window, methods));
    // Preset, so choosing a value column is enough; request refuses the pair only if the method is
    // cleared afterwards.
    pivot->agg_method_vars.back().set("count");
    pivot->agg_method_vars.back().grid({{"-row", 4}, {"-column", i}});
  }
  pivot->submitButton = ui::createWidget("ttk::button", window, {{"-text", "提交"}});
  // The button's callback holds the tool, and with it the connection, until the window goes.
  pivot->submitButton.setCommand([pivot] { pivot->on_submit(); });
  pivot->submitButton.grid({{"-row", 5}, {"-column", 0}, {"-columnspan", 5}});
  pivot->window.fitContent(820, 200, ui::Rounding::Down);
  return pivot;
}

std::shared_ptr<PivotToolWindow> openDatabasePivot(Host& host, WorkbenchState& state) {
  ui::FileDialogOptions options;
  options.fileTypes = {{"DB Files", {"*.db"}}, {"All Files", {"*.*"}}};
  const std::string path = ui::dialogs().openFile(options);
  // An empty path means the dialog was cancelled. Callers get nullptr then, as they do after a
  // failure.
  if (path.empty()) {
    host.console() << "用户取消选择文件。\n" << std::flush;
    return nullptr;
  }
  try {
    // The tool is made before the form is built, so a file that cannot be used is reported without
    // a window appearing.
    return create_pivot_tool_gui(host, state, std::make_unique<SQL_PivotTool>(path));
  } catch (const std::exception& failure) {
    reportCommandFailure(host.console(), "分组失败", failure);
    return nullptr;
  }
}

}  // namespace veltora::workbench::database
