/*
 * Registers the tools in `tools`, builds the main window over them, and runs the steps that need
 * that window last. The returned object owns the viewers, the window and the import services. It
 * refers to `interp`, `state` and `tools` without owning them, so all three must stay alive as
 * long as it does.
 */
#include "basicstats/program/program_window.h"

#include "basicstats/charts/charts_window.h"
#include "basicstats/cleaning/cleaning_window.h"
#include "basicstats/evaluation/evaluation_window.h"
#include "basicstats/keywords/keywords_window.h"
#include "basicstats/shell/descriptor.h"
#include "basicstats/shell/helper_window.h"
#include "basicstats/shell/menu_model.h"
#include "basicstats/statistics/statistics_window.h"
#include "basicstats/toolbox/toolbox_window.h"
#include "basicstats/warning/warning_window.h"

namespace veltora::basicstats {

std::unique_ptr<BrenvoProgram> buildBrenvo(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools) {
  auto program = std::make_unique<BrenvoProgram>(interp, state, tools);
  tools.addMenuTool(kHelperTool, [&interp](int, const MenuTarget&) { PROGRAM_helper(interp, feedbackLines()); });
  installViewer(tools, program->viewers);
  installKeywordTools(interp, state, tools);
  installCategoryAnalyses(tools, program->viewers, registrationStatistics(state));
  installEvaluationTools(interp, state, tools);
  installToolbox(interp, state, tools);
  installCharts(interp, state, tools);
  installWarning(interp, state, tools, program->viewers);
  // The constructor asks hasViewer() to set the first state of "数据查看", so the viewer step comes
  // before it. The statistics and importing steps below dereference this pointer, so they come
  // after it.
  program->window = std::make_unique<MainWindow>(interp, state, tools);
  installCleaning(program->importServices);
  installStatistics(program->importServices, *program->window, state, tools);
  installImportingTools(tools, *program->window, state, program->importServices);
  return program;
}

}  // namespace veltora::basicstats
