/*
 * Shows a table in a tree view whose headings sort the rows and whose rows open a chart on a
 * double-click. Ttree_Level_2 copies the table into `shown` and inserts its rows in order, noting
 * each new identifier in `items`. Sorting moves rows in the tree only, so `shown` and `items` keep
 * the table's order, and drillDown relies on this to get from a selected row back to its values.
 * The widget handlers hold the viewer weakly, while the hook on the window's destruction holds it
 * strongly.
 */
#include "quality/statistics/score_viewer_window.h"

#include <algorithm>
#include <iostream>

#include "core/platform/failure_text.h"
#include "core/table/view_text.h"
#include "core/ui/dialogs.h"
#include "quality/statistics/score_viewer.h"

namespace veltora::quality {

void ScoreViewer::sortColumn(const std::string& column, bool reverse) {
  const auto position = shown.find(column);
  if (!position) return;
  // The local list is the tree's present order and hides the member `items`, which has to stay in
  // table order.
  const std::vector<std::string> items = tree.items();
  std::vector<std::pair<std::string, std::string>> rows;
  for (const std::string& item : items) {
    const std::vector<std::string> values = tree.values(item);
    rows.emplace_back(*position < values.size() ? values[*position] : std::string(), item);
  }
  const std::vector<size_t> order = headingSortOrder(rows, reverse);
  // Places are filled from 0 upwards, so a row already moved is not shifted by the later moves.
  for (size_t place = 0; place < order.size(); ++place)
    tree.call({ui::Obj("move"), ui::Obj(items[order[place]]), ui::Obj(""), ui::Obj(static_cast<long long>(place))});
  reverseNext[column] = !reverse;
}

// A heading not clicked before gets a false entry from operator[], so its first sort is ascending
// and the second descending.
void ScoreViewer::clickHeading(const std::string& column) { sortColumn(column, reverseNext[column]); }

void ScoreViewer::drillDown() {
  const std::vector<std::string> selected = tree.selection();
  if (selected.empty() || shown.rowCount() == 0) return;
  const std::vector<std::string> chosen = tree.values(selected.back());
  // The position in `items` is the row in `shown`, however the tree is sorted. An identifier that
  // is not found gives items.size(), which equals the row count, and the scores below then come
  // from the tree's own texts.
  const size_t row = static_cast<size_t>(std::find(items.begin(), items.end(), selected.back()) - items.begin());
  std::vector<table::Cell> full;
  std::vector<std::string> scores, index;
  // The first two columns are not charted; a table with fewer than three columns gives three empty
  // lists.
  for (size_t c = 2; c < shown.columnCount(); ++c) {
    full.push_back(shown.at(shown.rowCount() - 1, c));
    scores.push_back(row < shown.rowCount() ? shown.text(row, c) : c < chosen.size() ? chosen[c] : std::string());
    index.push_back(shown.name(c));
  }
  const std::string title = chosen.empty() ? std::string() : chosen.front();
  lastChart = Tpo(window.interp(), full, scores, index, "失分", "得分", title);
}

std::shared_ptr<ScoreViewer> Ttree_Level_2(ui::Interp& interp, const table::Table& input_ori, int /*methon*/,
                                           const table::Table& /*ori*/) {
  auto viewer = std::make_shared<ScoreViewer>();
  viewer->shown = input_ori;
  viewer->window = ui::Toplevel::create(ui::mainWindow(interp));
  viewer->window.title("报表查看器");
  viewer->window.center(1300, 600, ui::Rounding::TowardZero);
  viewer->frame = ui::createWidget("ttk::frame", viewer->window, {{"-width", 1300}, {"-height", 20}});
  viewer->frame.pack({{"-side", "top"}});
  viewer->tree = ui::Treeview::create(viewer->frame, {{"-height", 45}});
  viewer->tree.setColumns(viewer->shown.names());
  // The tree belongs to the viewer, so a handler holding a shared pointer could keep both alive in
  // a cycle.
  std::weak_ptr<ScoreViewer> weak = viewer;
  for (size_t c = 0; c < viewer->shown.columnCount(); ++c) {
    const std::string name = viewer->shown.name(c);
    viewer->tree.heading(name, name, [weak, name] {
      if (auto self = weak.lock()) self->clickHeading(name);
    });
  }
  // One flag per column, used for the cell texts and again for the widths, so that both follow the
  // same number form.
  const std::vector<std::uint8_t> whole = table::wholeNumberColumns(viewer->shown);
  for (size_t row = 0; row < viewer->shown.rowCount(); ++row) {
    std::vector<std::string> values;
    for (size_t c = 0; c < viewer->shown.columnCount(); ++c)
      values.push_back(table::shownText(viewer->shown.column(c), row, whole[c]));
    viewer->items.push_back(viewer->tree.insert(values));
  }
  // A column at least as wide as the widest number, date, time or code it shows.
  for (size_t c = 0; c < viewer->shown.columnCount(); ++c) {
    const int width = viewer->tree.widthFor(table::widestValueTexts(viewer->shown.column(c), whole[c]), 120);
    viewer->tree.column(viewer->shown.name(c), {{"-minwidth", 0}, {"-width", width}, {"-stretch", 0}});
  }
  viewer->yscroll = ui::createWidget("scrollbar", viewer->frame, {{"-orient", "vertical"}});
  viewer->xscroll = ui::createWidget("scrollbar", viewer->frame, {{"-orient", "horizontal"}});
  viewer->tree.configure(
      {{"-yscrollcommand", ui::Obj::list({ui::Obj(viewer->yscroll.path()), ui::Obj("set")})},
       {"-xscrollcommand", ui::Obj::list({ui::Obj(viewer->xscroll.path()), ui::Obj("set")})}});
  viewer->yscroll.configure({{"-command", ui::Obj::list({ui::Obj(viewer->tree.path()), ui::Obj("yview")})}});
  viewer->xscroll.configure({{"-command", ui::Obj::list({ui::Obj(viewer->tree.path()), ui::Obj("xview")})}});
  viewer->yscroll.pack({{"-side", "right"}, {"-fill", "y"}});
  viewer->xscroll.pack({{"-side", "bottom"}, {"-fill", "x"}});
  viewer->tree.bind("<Double-1>", [weak] {
    auto self = weak.lock();
    if (!self) return;
    // A value that is no number makes drillDown throw; the failure ends here as a box and the
    // viewer stays usable.
    try {
      self->drillDown();
    } catch (const std::exception& failure) {
      const std::string cause = platform::describeFailure(failure);
      std::cout << "绘图失败：" << cause << std::endl;
      ui::dialogs().error("错误提示", std::string("绘图失败：") + cause);
    }
  });
  viewer->tree.pack();
  // The viewer goes with its window.
  interp.whenDestroyed(viewer->window.path(), [viewer]() mutable { viewer->lastChart.reset(); });
  return viewer;
}

}  // namespace veltora::quality
