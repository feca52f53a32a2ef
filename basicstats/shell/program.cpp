/*
 * Composes the tool by running the installers in a fixed order: the tools and the viewer first,
 * then the main window, then the parts that need that window. The installers share one tools
 * object, one state and one set of import services.
 */
#include "basicstats/shell/program.h"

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

// tools_ is declared before viewers_, so it exists when viewers_ takes it here.
BrenvoProgram::BrenvoProgram(ui::Interp& interp, BrenvoState& state) : viewers_(interp, state, tools_) {
  tools_.addMenuTool(kHelperTool, [&interp](int, const MenuTarget&) { PROGRAM_helper(interp, feedbackLines()); });
  installViewer(tools_, viewers_);
  installKeywordTools(interp, state, tools_);
  installCategoryAnalyses(tools_, viewers_, registrationStatistics(state));
  installEvaluationTools(interp, state, tools_);
  installToolbox(interp, state, tools_);
  installCharts(interp, state, tools_);
  installWarning(interp, state, tools_, viewers_);
  window_ = std::make_unique<MainWindow>(interp, state, tools_);
  installCleaning(importServices_, state);
  // Dereferences window_, so it cannot move above the line that builds it.
  installStatistics(importServices_, *window_, state, tools_);
  installImportingTools(tools_, *window_, state, importServices_);
}

}  // namespace veltora::basicstats
