/*
 * Turns menu commands into runs of df_psur and hands each finished table to the viewer callback. A
 * command either runs the engine at once on the shown table or opens the rule-switch dialog, whose
 * button runs it later with the chosen scope. The engine context is built from the shared state
 * for each run. A failure while reading the library or classifying ends in reportFailure, a choice
 * without rules in an information box, and neither opens a viewer.
 */
#include "basicstats/keywords/keywords_window.h"

#include "basicstats/keywords/psur.h"
#include "basicstats/shell/menu_model.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/table/render.h"
#include "core/text/regex.h"
#include "core/ui/dialogs.h"

namespace veltora::basicstats {

using table::Table;

// Called again for each run instead of being kept, so a configuration folder changed in the state
// between two runs applies to the next one.
KeywordContext keywordContext(const BrenvoState& state) {
  KeywordContext context;
  context.peizhidir = state.peizhidir;
  context.log = state.log;
  context.progress = state.progress;
  context.console = state.console;
  return context;
}

namespace {

// The PSUR table of `target`'s shown table with the default rules, opened over its source table.
void openPsur(BrenvoState& state, BrenvoTools& tools, const MenuTarget& target, const std::string& label) {
  const TablePair& tables = target.tables;
  PsurResult result;
  try {
    result = df_psur(tables.shown, target.dataMode, {}, keywordContext(state));
  } catch (const std::exception& failure) {
    reportFailure(state, label, platform::describeFailure(failure));
    return;
  }
  // Must come before the table is dereferenced below: a run whose choice selects no rule returns a
  // result without a table.
  if (result.noRule()) {
    ui::dialogs().info(kNoRuleTitle, kNoRuleMessage);
    return;
  }
  if (tools.viewer) tools.viewer(*result.table, 1, tables.source, target.dataMode);
}

// The rule-switch dialog's size, before it grows to hold its wrapped first label.
constexpr int kRuleSwitchWidth = 450;
constexpr int kRuleSwitchHeight = 100;

}  // namespace

std::shared_ptr<RuleSwitchDialog> TOOLS_get_guize2(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools,
                                                   const Table& reports, const std::string& dataMode) {
  auto dialog = std::make_shared<RuleSwitchDialog>();
  dialog->reports = reports;
  dialog->dataMode = dataMode;
  Table scopes;
  try {
    // The sheet is read once here and kept in the dialog. The list of scopes and the later
    // classification both use it, so a workbook edited while the dialog is open cannot make them
    // disagree.
    dialog->guize3 = readKeywordSheet(state.peizhidir, "器械");
    scopes = scopeList(dialog->guize3);
    // Checked before the window exists, so a failure leaves nothing on screen but the error box;
    // current(0) below also needs at least one value.
    if (scopes.rowCount() == 0) throw Error("关键字库的器械表没有规则");
  } catch (const std::exception& failure) {
    reportFailure(state, "切换通用规则", platform::describeFailure(failure));
    return nullptr;
  }
  state.writeLog(table::renderPlain(scopes, table::PlainTextOptions{.asShown = true}));
  std::vector<std::string> values;
  for (size_t row = 0; row < scopes.rowCount(); ++row) values.push_back(scopes.column("适用范围").text(row));

  dialog->win = ui::Toplevel::create(ui::mainWindow(interp));
  dialog->win.title("切换通用规则");
  dialog->win.center(kRuleSwitchWidth, kRuleSwitchHeight, ui::Rounding::TowardZero);
  // The first label is wider than the dialog: it wraps, and the dialog grows in height to hold it.
  ui::createWidget("label", dialog->win,
                   {{"-text", "查找位置：器械故障表现+伤害表现+使用过程+事件原因分析描述+初步处置情况"},
                    {"-wraplength", kRuleSwitchWidth - 20}})
      .pack();
  ui::createWidget("label", dialog->win, {{"-text", "请选择您所需要的通用规则关键字："}}).pack();
  dialog->comboxlist = ui::Combobox::create(dialog->win, values, {{"-width", 14}, {"-height", 30}, {"-state", "readonly"}});
  dialog->comboxlist.current(0);
  dialog->comboxlist.pack();
  ui::Widget frame = ui::createWidget("labelframe", dialog->win, {{"-text", ""}});
  frame.pack();
  dialog->confirm = ui::createWidget("button", frame, {{"-text", "确定"}, {"-width", 10}});
  dialog->confirm.pack({{"-side", "left"}, {"-padx", 1}, {"-pady", 1}});
  // Has to follow the packing of the widgets, because the height needed depends on the wrapped
  // label and the rows below it.
  dialog->win.fitContent(kRuleSwitchWidth, kRuleSwitchHeight, ui::Rounding::TowardZero);
  // The window owns the dialog: its commands keep it alive until the window goes.
  dialog->confirm.setCommand([dialog, &state, &tools] {
    // Read at the click, not when the dialog opens. The command does not close the window, so
    // several scopes can be run one after another.
    const std::string chosen = dialog->comboxlist.get();
    PsurResult result;
    try {
      // The chosen scope is a value of the sheet, found literally inside 适用范围.
      PsurRequest request{"特定品种作为通用关键字", std::nullopt, selectByScope(dialog->guize3, text::escape(chosen))};
      // Passing the kept sheet spares a second read of the workbook. The rules given in the
      // request take effect only when the table belongs to the 器械 sheet; for another table
      // chosenRules stays with its default set.
      result = df_psur(dialog->reports, dialog->dataMode, request, keywordContext(state), &dialog->guize3);
    } catch (const std::exception& failure) {
      reportFailure(state, "切换通用规则", platform::describeFailure(failure));
      return;
    }
    if (result.noRule()) {
      ui::dialogs().info(kNoRuleTitle, kNoRuleMessage);
      return;
    }
    if (tools.viewer) tools.viewer(*result.table, 1, dialog->reports, dialog->dataMode);
  });
  return dialog;
}

// Both callbacks run later; the first holds `state` by reference, so `state` must outlive the
// returned object.
CategoryStatistics registrationStatistics(BrenvoState& state) {
  return keywordCategoryStatistics([&state] { return keywordContext(state); },
                                   [] { ui::dialogs().info(kNoRuleTitle, kNoRuleMessage); });
}

void showTopicTable(BrenvoTools& tools, const Table& table, const std::vector<std::pair<std::string, std::string>>& notices,
                    const std::string& dataMode) {
  for (const auto& [title, text] : notices) ui::dialogs().info(title, text);
  if (tools.viewer) tools.viewer(table, 1, table, dataMode);
}

void installKeywordTools(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools) {
  tools.addMenuTool(kPsurTool, [&state, &tools](int, const MenuTarget& target) {
    openPsur(state, tools, target, "不良反应器官系统-术语");
  });
  tools.addMenuTool(kKeywordEventsTool, [&interp, &state, &tools](int, const MenuTarget& target) {
    // The returned pointer may be dropped: the button's command holds the dialog.
    TOOLS_get_guize2(interp, state, tools, target.tables.shown, target.dataMode);
  });
  tools.addMenuTool("brenvo.viewer.表现", [&interp, &state, &tools](int, const MenuTarget& target) {
    if (target.tables.shown.has("UDI")) {
      TOOLS_get_guize2(interp, state, tools, target.tables.shown, target.dataMode);
    } else {
      openPsur(state, tools, target, "表现");
    }
  });
}

}  // namespace veltora::basicstats
