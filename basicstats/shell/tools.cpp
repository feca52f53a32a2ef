/*
 * Looks up and runs the menu handler for a row, and scales progress to the bar's width.
 */
#include "basicstats/shell/tools.h"

#include <stdexcept>

#include "basicstats/shell/menu_model.h"

namespace veltora::basicstats {

void BrenvoTools::setViewer(ViewerOpener opener) {
  viewer = std::move(opener);
  registry.add(std::string(kViewerTool));
}

void BrenvoTools::run(int row, const MenuTarget& target) const {
  const auto found = handlers.find(menuRow(row).tool);
  if (found != handlers.end()) found->second(row, target);
}

FillCorners progressFill(double now_schedule, double all_schedule) {
  if (all_schedule == 0) throw std::domain_error("进度的总步数不能为 0");
  const double fraction = now_schedule / all_schedule;
  // Step 3 of 4 gives 0.75 × 680, so the fill's right edge lies at 510.
  return {5, 5, fraction * 680, 25};
}

}  // namespace veltora::basicstats
