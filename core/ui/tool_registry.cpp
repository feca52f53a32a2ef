/*
 * Splits a menu into runs at its separators, then collects the positions that stay, in menu order.
 */
#include "core/ui/tool_registry.h"

namespace veltora::ui {

std::vector<std::size_t> registeredMenuPositions(const std::vector<std::string_view>& ids, const ToolRegistry& tools) {
  struct Run {
    std::size_t separator = 0;          // position of the separator before the run (none for the first)
    std::vector<std::size_t> commands;  // positions of its commands
    bool anyKept = false;
  };
  std::vector<Run> runs(1);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i].empty()) {
      runs.push_back(Run{i, {}, false});
      continue;
    }
    runs.back().commands.push_back(i);
    runs.back().anyKept = runs.back().anyKept || tools.has(ids[i]);
  }
  const auto vanished = [](const Run& run) { return !run.commands.empty() && !run.anyKept; };
  bool headVanished = vanished(runs[0]);
  std::vector<std::size_t> kept;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    // Tested before headVanished is cleared, so the first run to show a command after a vanished
    // head gets no separator. For a, separator, b, separator, c: keeping a and c gives 0, 3, 4;
    // keeping only c gives 4.
    if (r > 0 && !vanished(runs[r]) && !headVanished) kept.push_back(runs[r].separator);
    if (runs[r].anyKept) headVanished = false;
    for (std::size_t position : runs[r].commands)
      if (tools.has(ids[position])) kept.push_back(position);
  }
  return kept;
}

}  // namespace veltora::ui
