#include "quality/shell/program.h"

#include "quality/importing/importing_window.h"
#include "quality/sampling/sampling_window.h"
#include "quality/scoring/scoring_window.h"
#include "quality/statistics/statistics_window.h"

namespace veltora::quality {

HolvaneProgram::HolvaneProgram(ui::Interp& interp, HolvaneState& state) {
  installShellCommands(tools_, state, [&interp] { helper(interp); });
  installImportingTools(tools_, state);
  installSamplingTools(tools_, interp, state);
  installStatisticsTools(tools_, interp, state);
  // A scoring window that closes may end the program once the main window was closed before it.
  scoring::installScoringTools(tools_, interp, state, [this](const std::string& scorer) {
    if (window_) window_->scoringWindowClosed(scorer);
  });
  window_ = std::make_unique<MainWindow>(interp, state, tools_);
}

}  // namespace veltora::quality
