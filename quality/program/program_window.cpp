/*
 * Installs the command groups into one shared tool set and only then builds the main window over
 * it.
 */
#include "quality/program/program_window.h"

#include "quality/importing/importing_window.h"
#include "quality/sampling/sampling_window.h"
#include "quality/scoring/scoring_window.h"
#include "quality/statistics/statistics_window.h"

namespace veltora::quality {

std::unique_ptr<HolvaneProgram> buildHolvane(ui::Interp& interp, HolvaneState& state, HolvaneTools& tools) {
  auto program = std::make_unique<HolvaneProgram>();
  installShellCommands(tools, state, [&interp] { helper(interp); });
  installImportingTools(tools, state);
  installSamplingTools(tools, interp, state);
  installStatisticsTools(tools, interp, state);
  // A scoring window that closes ends the program once the main window was closed before it.
  HolvaneProgram* built = program.get();
  scoring::installScoringTools(tools, interp, state, [built](const std::string& scorer) {
    if (built->window) built->window->scoringWindowClosed(scorer);
  });
  program->window = std::make_unique<MainWindow>(interp, state, tools);
  return program;
}

}  // namespace veltora::quality
