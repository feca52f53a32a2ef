/*
 * Connects evaluation menu rows and a viewer button to the code that computes them, and shows what
 * comes back. Composition counts run directly in the menu callback through `showComposition`, on
 * the table as shown. The new-reaction checks run on a worker over the source table; the worker
 * touches no window but posts its steps and failures to one shared queue, which a message pump
 * drains. `installEvaluationTools` sets up the queue and pump before it registers the commands
 * that use them.
 */
#include "basicstats/evaluation/evaluation_window.h"

#include <iostream>
#include <map>
#include <memory>

#include "basicstats/evaluation/new_reactions.h"
#include "basicstats/evaluation/pinzhong.h"
#include "basicstats/shell/menu_model.h"
#include "core/platform/failure_text.h"
#include "core/ui/dialogs.h"
#include "core/ui/messages.h"
#include "core/ui/tasks.h"
#include "core/ui/widgets.h"

namespace veltora::basicstats {

using table::Table;

// The number goes to `STAT_pinzhong` as its mode, so one column can serve several rows: 47 and 48
// both read 不良反应-code, with modes 2 and 3. A row missing from the map, such as 22, yields nothing
// and its caller does nothing.
std::optional<std::pair<std::string, int>> varietyRow(int row) {
  static const std::map<int, std::pair<std::string, int>> rows = {
      {20, {"报告年份", -1}},
      {21, {"事件发生年份", -1}},
      {23, {"上市许可持有人名称", 1}},
      {24, {"产品名称", 1}},
      {27, {"年龄段", 1}},
      {28, {"性别", 1}},
      {31, {"时隔", 1}},
      {32, {"器械故障表现", 0}},
      {34, {"怀疑/并用", 1}},
      {35, {"报告类型-严重程度", 1}},
      {36, {"停药减药后反应是否减轻或消失", 1}},
      {37, {"再次使用可疑药是否出现同样反应", 1}},
      {38, {"对原患疾病影响", 1}},
      {39, {"不良反应结果", 1}},
      {40, {"关联性评价", 1}},
      {42, {"不良反应结果2", 4}},
      {43, {"关联性评价汇总", 5}},
      {45, {"器械故障表现", 0}},
      {47, {"不良反应-code", 2}},
      {48, {"不良反应-code", 3}},
      {50, {"相关疾病信息[疾病名称]-术语", 0}},
      {51, {"相关疾病信息[疾病名称]-code", 2}},
      {52, {"相关疾病信息[疾病名称]-code", 3}},
      {54, {"治疗适应症-术语", 0}},
      {55, {"治疗适应症-code", 2}},
      {56, {"治疗适应症-code", 3}},
  };
  const auto found = rows.find(row);
  if (found == rows.end()) return std::nullopt;
  return found->second;
}

namespace {

void showComposition(BrenvoState& state, BrenvoTools& tools, const MenuTarget& target, const std::string& column,
                     int whx, const std::string& label) {
  const Table& data = target.tables.shown;
  Composition result;
  try {
    // Falls back to standard output so that the call gets a stream even when `state` has no
    // console.
    result = STAT_pinzhong(data, column, whx, state.peizhidir, state.console ? state.console : &std::cout);
  } catch (const std::exception& failure) {
    reportFailure(state, label, platform::describeFailure(failure));
    return;
  }
  // Notices are shown before the viewer opens, and also when the result holds no table.
  for (const auto& [title, text] : result.notices) ui::dialogs().info(title, text);
  if (result.table && tools.viewer) tools.viewer(*result.table, 1, result.source, target.dataMode);
}

// Payload of the messages that are not errors. Each step carries its own run's `dataMode`, because
// runs started from different windows share the queue and their steps may interleave.
struct NewReactionRun {
  std::string label;
  NewReactionStep step;
  std::string dataMode;  // of the window whose menu started the run
};
struct NewReactionFailure {
  std::string label, cause;
  std::string window;  // the window whose menu started the run: its failure box opens over it
};

}  // namespace

void installEvaluationTools(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools) {
  // The worker's steps, drained in order on the main window's timer.
  auto queue = std::make_shared<ui::MessageQueue>();
  ui::startMessagePump(interp, ".", queue, [&interp, &state, &tools](const ui::Message& message) {
    // The kind decides the payload type: `Error` carries a NewReactionFailure, anything else a
    // NewReactionRun. A message posted with the wrong pairing makes `any_cast` throw.
    if (message.kind == ui::MessageKind::Error) {
      const auto& failure = std::any_cast<const NewReactionFailure&>(message.payload);
      // Has to stay in scope until `reportFailure` returns, as the failure box opens during that
      // call.
      ui::AskingWindow asking(interp, failure.window);
      reportFailure(state, failure.label, failure.cause);
      return;
    }
    const auto& run = std::any_cast<const NewReactionRun&>(message.payload);
    if (std::holds_alternative<RaiseMainWindow>(run.step)) {
      ui::Toplevel main(ui::mainWindow(interp));
      // Setting topmost and clearing it at once lifts the window above the others without pinning
      // it there.
      main.topmost(true);
      main.topmost(false);
    } else if (const auto* progress = std::get_if<ProgressStep>(&run.step)) {
      if (state.progress) state.progress(progress->done, progress->all);
    } else if (const auto* show = std::get_if<ShowTable>(&run.step)) {
      if (tools.viewer) tools.viewer(show->shown, 1, show->source, run.dataMode);
    }
  });
  tools.addMenuTool(kNewReactionsTool, [queue](int row, const MenuTarget& target) {
    const std::string methon = row == 8 ? "证号" : "品种";
    const std::string label(menuRow(row).label);
    // Captures by value, the queue through its shared pointer, because the worker may still be
    // running after this callback has returned and `target` is gone.
    const auto worker = [queue, methon, label, window = target.window, dataMode = target.dataMode](const Table& data) {
      try {
        TOOLS_get_new(data, methon, [&](NewReactionStep step) {
          queue->post(ui::MessageKind::DisplayDf, NewReactionRun{label, std::move(step), dataMode});
        });
      } catch (const std::exception& failure) {
        // The exception is turned into text here, so it neither leaves the worker nor has to
        // outlive this catch block.
        queue->post(ui::MessageKind::Error, NewReactionFailure{label, platform::describeFailure(failure), window});
      }
    };
    // The worker gets its own snapshot of the source table.
    ui::PROGRAM_thread_it(worker, target.tables.source);
  });
  tools.addMenuTool(kVarietyTool, [&state, &tools](int row, const MenuTarget& target) {
    const auto counted = varietyRow(row);
    if (!counted) return;
    showComposition(state, tools, target, counted->first, counted->second, std::string(menuRow(row).label));
  });
  // The viewer's search column: "产品类别" until the user picks another in its chooser.
  tools.addMenuTool("brenvo.viewer.统", [&state, &tools](int, const MenuTarget& target) {
    showComposition(state, tools, target, target.searchColumn, 0, "统");
  });
}

}  // namespace veltora::basicstats
