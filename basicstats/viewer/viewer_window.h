// `TABLE_tree_Level_2`, brenvo's report viewer: a window of its own showing every row of one table,
// with the search row and tool buttons above, the toolbox row and row counter below, the menu bar
// for report tables, the heading sort and the double-click drill-down. The shown and source tables
// are snapshots; a command of the viewer's menu bar that changes the shown table hands the viewer
// the changed copy, and the viewer redraws its rows, counter and menu bar. The table view has an
// item for every row, in table order, but sets a row's cell texts only once the row comes into view
// (ui::LazyRows), so that a viewer of a whole export opens and closes within the time reading the
// export takes; sorting, the selection, the row counter and every action work on all rows. GUI
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "basicstats/shell/state.h"
#include "basicstats/shell/tools.h"
#include "basicstats/viewer/category_analyses.h"
#include "core/table/table.h"
#include "core/ui/widgets.h"

namespace veltora::ui {
class LazyRows;
}  // namespace veltora::ui

namespace veltora::basicstats {

class ViewerHost;

class ReportViewer {
 public:
  table::Table shown;   // `ori_owercount_lumoread`
  table::Table source;  // `ori`
  int methon = 1;
  int zte = 10;
  std::vector<std::string> others;
  std::optional<table::Table> reference;  // the first extra value: the reports behind a per-product table
  bool registrationMode = false;          // opened with "dfx_zhenghao"
  std::string xt11;  // the search column
  // `模式` the viewer was opened with: its buttons, right-click entries, drill-down and menu bar act
  // as data of this kind, whatever a later import sets.
  std::string dataMode;

  ui::Toplevel win;
  ui::Widget top, bottom, area, counter;
  ui::Treeview tree;
  ui::Combobox comboxlist;
  ui::Entry searchEntry;
  std::vector<ui::Widget> buttons;  // top row, then bottom row, in order
  ui::Menu menu;                    // the right-click menu, when the table has one
  std::vector<ui::Toplevel> cards;  // report cards opened from this viewer

  // Labels of the placed buttons, in order.
  std::vector<std::string> buttonLabels() const;
  // Presses the first button of that label (tests and keyboard use).
  void press(const std::string& label);
  // The shown texts of the view's rows, in view order (also of rows not yet scrolled into view).
  std::vector<std::vector<std::string>> viewRows() const;
  // The texts the view shows for the row `row` of the shown table.
  std::vector<std::string> rowTexts(std::size_t row) const;
  // The view's rows whose cell texts are set so far.
  std::size_t filledRows() const;
  // Sorts the view by a column (the heading action).
  void sortByHeading(const std::string& column);
  // The double-click on the view row `item`.
  void doubleClick(const std::string& item);
  // Takes a changed shown table: rows, counter and menu bar are redrawn.
  void takeChanged(table::Table changed);
  // Runs the right-click menu's entry of that label on the selected row (tests and keyboard use). An
  // entry that fails shows "错误信息" with "<label>失败：<cause>"; with no row selected it does nothing.
  void chooseContextEntry(const std::string& label);
  // Opens a report card for every selected row, in view order.
  void openReportCards();

 private:
  friend class ViewerHost;
  void fillRows();
  // Every column at its width, at least as wide as the widest number, date, time or code it shows.
  void fitColumns();
  void buildMenuBar();
  void openResult(const table::Table& result) const;
  void buildContextMenu();
  void runContextEntry(const std::string& label, const std::string& handler, const std::vector<std::string>& arguments);
  void openReportCard(const table::Table& working, const std::vector<std::string>& selection);

  ViewerHost* host_ = nullptr;
  std::shared_ptr<ui::LazyRows> rows_;  // the table view's rows, when it has a table view
  std::vector<std::uint8_t> wholeNumbers_;  // by column of `shown`: table::showsWholeNumbers
  std::unordered_map<std::string, bool> descendingNext_;
  std::weak_ptr<ReportViewer> self_;
};

// Opens viewers and keeps track of the open ones. One per program; outlives its viewers' use.
class ViewerHost {
 public:
  ViewerHost(ui::Interp& interp, BrenvoState& state, BrenvoTools& tools) : interp_(interp), state_(state), tools_(tools) {}

  // `TABLE_tree_Level_2`: nothing when `others` starts with "tools_x" (a toolbox-only viewer).
  // `reference` is the reports a per-product table's right-click menu reads; `others` holding
  // "dfx_zhenghao" opens the table in registration mode. `dataMode` is the kind of data the viewer
  // acts as; without one, the kind of the latest import (a viewer opened on the imported table).
  std::shared_ptr<ReportViewer> TABLE_tree_Level_2(table::Table shown, int methon, table::Table source,
                                                   std::vector<std::string> others = {},
                                                   std::optional<table::Table> reference = std::nullopt,
                                                   std::optional<std::string> dataMode = std::nullopt);
  // The viewers opened so far that are still open, oldest first.
  std::vector<std::shared_ptr<ReportViewer>> openViewers() const;

  BrenvoState& state() const { return state_; }
  BrenvoTools& tools() const { return tools_; }

 private:
  ui::Interp& interp_;
  BrenvoState& state_;
  BrenvoTools& tools_;
  std::vector<std::weak_ptr<ReportViewer>> viewers_;
};

// Installs the viewer as the tool's viewer (which brings "数据查看" and the viewer-bound menu
// entries), the menu tools served by the statistics ("注册证号", "年龄性别分布", "统计工具箱") and
// the right-click entries this viewer serves itself (the product's reports of the reference table
// and of the last 30 days, its batch, model and unit tables, and the high-concern reports).
// `host` outlives `tools`' use.
void installViewer(BrenvoTools& tools, ViewerHost& host);

// Installs the right-click entries of the category-rule analyses (故障表现分类, 同类比较, 关键字趋势)
// over `statistics`, the tool's keyword statistics; until then those entries are left out.
void installCategoryAnalyses(BrenvoTools& tools, ViewerHost& host, CategoryStatistics statistics);

}  // namespace veltora::basicstats
