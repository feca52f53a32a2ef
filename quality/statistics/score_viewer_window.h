// `Ttree_Level_2` of the score statistics: the viewer "报表查看器" of the final-score table, its
// heading sort by cell text and the double-click that draws a row against the table's last row.
// GUI thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/table/table.h"
#include "core/ui/widgets.h"
#include "quality/statistics/score_chart_window.h"

namespace veltora::quality {

struct ScoreViewer {
  ui::Toplevel window;
  ui::Widget frame, yscroll, xscroll;
  ui::Treeview tree;
  table::Table shown;
  std::vector<std::string> items;  // the view's item of each row of `shown`
  std::map<std::string, bool> reverseNext;  // the direction of each heading's next sort
  std::shared_ptr<ScoreChartWindow> lastChart;

  // `treeview_sort_column`: sorts the rows by the texts of `column` (ties by item identifier) and
  // turns that heading's next sort round.
  void sortColumn(const std::string& column, bool reverse);
  void clickHeading(const std::string& column);
  // `trefun_1`: the chart of the last selected row against the table's last row (the row's values
  // in their text forms, whatever the view shows for them); nothing without a selection. Throws
  // Error when a value is no number.
  void drillDown();
};

// Opens a viewer of `input_ori` (1300×600 centred); `methon` and `ori` have no effect. The viewer
// lives as long as its window.
std::shared_ptr<ScoreViewer> Ttree_Level_2(ui::Interp& interp, const table::Table& input_ori, int methon,
                                           const table::Table& ori);

}  // namespace veltora::quality
