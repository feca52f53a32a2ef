/*
 * Connects the PSUR pipelines and the classification dialog to the workbench window. A table comes
 * from a menu entry or from imported files, goes through the drug or device pipeline with a
 * context built from the workbench state, and is shown only after the pipeline has returned. The
 * dialog takes another path: it reads the rule table when opened, keeps that copy with the data,
 * and classifies each time its button is pressed.
 */
#include "workbench/psur/psur_window.h"

#include "core/platform/error.h"
#include "core/ui/dialogs.h"
#include "workbench/host/tool_windows.h"
#include "workbench/psur/classification.h"
#include "workbench/psur/device_pipeline.h"
#include "workbench/psur/drug_pipeline.h"
#include "workbench/tables/helpers_files.h"

namespace veltora::workbench::psur {

using table::Table;
using ui::Obj;
using ui::Widget;

namespace {

constexpr int kClassificationWidth = 450;
constexpr int kClassificationHeight = 500;
constexpr const char* kListStyle = "Psur.Treeview";

}  // namespace

// The context refers to the state's standard tables instead of copying them, so a MedDRA table
// loaded by one run is there for the next. It must not outlive `state`.
PipelineContext pipelineContext(WorkbenchState& state) {
  return PipelineContext{state.biaozhun, state.library(), state.peizhidir, state.workbookReader,
                         toolConsole(state.console)};
}

void openPreparedDrugTable(Host& host, const Table& data) {
  PipelineContext context = pipelineContext(host.state());
  const Table prepared = PSUR_yaopin(data, context);
  // The table is passed twice, once to be shown and once as the source for drill-down.
  host.PROGRAM_display_df_in_treeview(prepared, "psur", prepared);
}

void openPreparedDeviceTable(Host& host, const Table& data) {
  PipelineContext context = pipelineContext(host.state());
  const Table prepared = PSUR_qixie(data, context);
  host.PROGRAM_display_df_in_treeview(prepared, "psur", prepared);
}

void PSUR_read_files_and_clean(Host& host) {
  std::ostream& console = host.console();
  // No value means that no table was imported, which is handled apart from a pipeline failure.
  const std::optional<Table> imported = SMALL_read_and_merge_files(host.state().console);
  if (!imported) {
    console << "未执行任何清洗操作。\n";
    host.PROGRAM_display_df_in_treeview(std::nullopt);
    return;
  }
  const ReportListKind kind = recognizeReportList(*imported);
  if (kind == ReportListKind::Other) return;
  console << recognitionLine(kind) << '\n';
  // The pipelines take the import by const reference, so the handler can still open it unchanged
  // after a failure halfway through.
  try {
    if (kind == ReportListKind::Drug) {
      openPreparedDrugTable(host, *imported);
    } else {
      openPreparedDeviceTable(host, *imported);
    }
  } catch (const std::exception& failure) {
    console << "未执行任何清洗操作。\n";
    reportCommandFailure(console, "智能导入", failure);
    host.PROGRAM_display_df_in_treeview(*imported);
  }
}

void ClassificationWindow::run() {
  std::ostream& console = host->console();
  try {
    // Scope and columns are read from the widgets at each press, so the user can change the choice
    // and run again in the same dialog.
    const ClassificationResult result =
        classifyManifestations(df, guize3, scopes.get(), selectedColumnNames(list), console);
    host->PROGRAM_display_df_in_treeview(result.counts, kPlainMode, result.marked);
  } catch (const std::exception& failure) {
    reportCommandFailure(console, "表现归类", failure);
  }
}

std::shared_ptr<ClassificationWindow> PSUR_get_guize2(Host& host, const Table& df) {
  std::ostream& console = host.console();
  WorkbenchState& state = host.state();
  console << "为了方便测试，该模式下，关键词库实时载入。\n";
  // An unreadable table and an empty one get separate messages, and both throw before any window
  // exists.
  const std::optional<Table> rules = SQL_gettable(state.library(), kDeviceRuleTable);
  if (!rules) throw Error(std::string("无法读取关键词规则表 ") + kDeviceRuleTable);
  if (rules->rowCount() == 0) throw Error(std::string("关键词规则表 ") + kDeviceRuleTable + " 中没有规则");
  const std::vector<std::string> scopeList = ruleScopes(*rules);
  const Table& withScopes = *rules;
  console << "适用范围列\t适用范围\n";
  // Prints one line per scope, taking 适用范围列 from the first rule with that scope; the break keeps
  // later rules of the same scope from repeating it.
  for (const std::string& scope : scopeList) {
    for (std::size_t row = 0; row < withScopes.rowCount(); ++row) {
      if (withScopes.text(row, withScopes.position("适用范围")) != scope) continue;
      console << withScopes.text(row, withScopes.position("适用范围列")) << '\t' << scope << '\n';
      break;
    }
  }

  auto tool = std::make_shared<ClassificationWindow>();
  tool->df = df;
  tool->guize3 = *rules;
  tool->host = &host;
  ui::Interp& interp = host.interp();
  tool->window = openToolWindow(interp, state.my_font_ch, "表现归类", kClassificationWidth, kClassificationHeight);
  const Widget& window = tool->window;

  ui::createWidget("ttk::label", window, {{"-text", "请选择关键词查找位置："}}).pack();
  Widget frame = ui::createWidget("ttk::frame", window);
  frame.pack({{"-fill", "both"}, {"-expand", 1}});
  // A style of the dialog's own: the shared "Treeview" style keeps its row height.
  ui::styleConfigure(interp, kListStyle, {{"-rowheight", 25}});
  tool->list = ui::Treeview::create(frame, {{"-selectmode", "extended"}, {"-show", "headings"}, {"-style", kListStyle}});
  ui::Treeview& list = tool->list;
  list.setColumns({"Column"});
  list.heading("Column", "Column");
  list.call({"heading", "Column", "-anchor", "w"});
  const std::vector<std::string>& names = df.names();
  for (std::size_t p = 0; p < names.size(); ++p) {
    // The row id comes from the column's position, so it is unique whatever the name holds.
    // Wrapping the name in a one-element list keeps a name with blanks as a single value, where
    // Tcl would otherwise split it.
    list.call({"insert", "", "end", "-id", "c" + std::to_string(p), "-values", Obj::list({Obj(names[p])}), "-tags",
               "selectable"});
  }
  // The two widgets are linked both ways: the scrollbar moves the list through yview, and the list
  // reports its position back through set.
  Widget scrollbar = ui::createWidget("ttk::scrollbar", frame,
                                      {{"-orient", "vertical"}, {"-command", Obj::list({list.path(), "yview"})}});
  list.configure({{"-yscrollcommand", Obj::list({scrollbar.path(), "set"})}});
  // Packed before the list, because Tk hands out space in packing order and an expanding list
  // packed first could squeeze the scrollbar out of a narrow window.
  scrollbar.pack({{"-side", "right"}, {"-fill", "y"}});
  list.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", 1}});

  ui::createWidget("ttk::label", window, {{"-text", "请选择您所需要的通用规则关键字："}}).pack();
  tool->scopes = ui::Combobox::create(window, scopeList, {{"-state", "readonly"}, {"-width", 14}, {"-height", 30}});
  tool->scopes.current(0);
  tool->scopes.pack();
  Widget buttons = ui::createWidget("ttk::labelframe", window, {{"-text", ""}});
  buttons.pack();
  tool->okButton = ui::createWidget("ttk::button", buttons, {{"-text", "确定"}, {"-width", 10}});
  // The button belongs to the dialog object, so a strong pointer in its command would form a cycle
  // and keep the object alive. The strong reference is held by the destroy handler below, and a
  // press finding no object does nothing.
  std::weak_ptr<ClassificationWindow> weak = tool;
  tool->okButton.setCommand([weak] {
    if (auto self = weak.lock()) self->run();
  });
  tool->okButton.pack({{"-side", "left"}, {"-padx", 1}});
  tool->window.fitContent(kClassificationWidth, kClassificationHeight);
  // The dialog's state lives as long as its window.
  interp.whenDestroyed(window.path(), [tool] {});
  return tool;
}

}  // namespace veltora::workbench::psur
