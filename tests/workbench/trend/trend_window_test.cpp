/*
 * Drives the trend dialog and its chart window in a live interpreter whose main window is
 * withdrawn, and reads results back from the widgets, tabs and figure. Two tests go through the
 * dialog, where confirm_2 puts the trend table in a workspace tab and confirm_1 opens a chart; the
 * last one skips the dialog and hands a TrendRun straight to openTrendChart. Message boxes are
 * answered by the fixture's script and pile up in asked(), so their count grows through a test.
 * Errors reported by the interpreter are collected too, and the fixture's destructor fails the
 * test if there are any.
 */
#include "workbench/trend/trend_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "core/chart/render.h"
#include "core/table/dates.h"
#include "tests/support/chart_check.h"
#include "tests/support/export_generator.h"
#include "tests/workbench/tool_window_fixture.h"

namespace veltora::workbench::trend {
namespace trend_window_test {

using table::Table;

class TrendWindowTest : public ToolWindowTest {
 protected:
  std::vector<ui::Widget> windowsTitled(const std::string& title) {
    std::vector<ui::Widget> out;
    // Only direct children of the main window are looked at, so a window nested under another
    // toplevel is not counted. The class is tested first because Tk's wm command raises an error
    // for a widget that is not a toplevel.
    for (const ui::Widget& child : ui::Widget(interp, ".").children())
      if (child.widgetClass() == "Toplevel" && interp.call({"wm", "title", child.path()}).str() == title)
        out.push_back(child);
    return out;
  }
};

TEST_F(TrendWindowTest, PresetsObjectListAndTheTrendTable) {
  const Table device = testing::generatePrepared(testing::ExportKind::Device, 120, 3);
  auto dialog = TOOLS_trend_analysis_GUI(workspace, state.my_font_ch, device);
  EXPECT_NE(console.str().find("趋势分析工具"), std::string::npos);
  EXPECT_EQ(dialog->root.title(), "趋势分析预处理");
  // The table has this column, which the preset prefers to 报告日期; the next test's table lacks it
  // and falls back to 报告日期.
  EXPECT_EQ(dialog->date_column_var.get(), "事件发生日期");
  EXPECT_EQ(dialog->event_column_var.get(), "报告编码");
  EXPECT_EQ(dialog->target_column_var.get(), "不筛选");
  EXPECT_EQ(dialog->windows_entry.get(), "12");
  EXPECT_EQ(dialog->method_var.get(), "nunique");
  EXPECT_EQ(dialog->freq_var.get(), "M");
  EXPECT_EQ(dialog->control_limit_var.get(), "IQR");

  // Picking a filter column from its list fills the object list, most frequent value first; the
  // blanks filled in the dialog's copy never reach the tab's table.
  dialog->target_column_var.set("产品批号");
  // Tk does not raise this event when a combobox is set from code, so the test sets the text and
  // then sends the event, as a pick from the list would.
  dialog->target_column_var.generate("<<ComboboxSelected>>");
  const std::vector<std::string> items = dialog->analysis_object_dropdown.values();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(dialog->analysis_object_dropdown.get(), items.front());
  EXPECT_EQ(items.front().front(), '[');
  for (size_t row = 0; row < device.rowCount(); ++row)
    EXPECT_NE(device.text(row, device.position("产品批号")), "-未填写-");
  dialog->target_column_var.set("不筛选");
  dialog->target_column_var.generate("<<ComboboxSelected>>");
  EXPECT_EQ(dialog->analysis_object_dropdown.get(), "不筛选");
  EXPECT_TRUE(dialog->analysis_object_dropdown.values().empty());

  // A control-limit text that is neither choice, or a window that is no whole number: the error
  // box, and the dialog stays.
  dialog->control_limit_var.set("iqr");
  dialog->confirm_2();
  // The choice is matched by case: "iqr" is refused although "IQR" is valid.
  EXPECT_EQ(asked(), (Texts{"error 错误: 控制限只支持“标准差”或“IQR”。"}));
  dialog->control_limit_var.set("标准差");
  dialog->windows_entry.set("2.5");
  dialog->confirm_2();
  // The box for "2.5" comes on top of the earlier one, hence two.
  EXPECT_EQ(asked().size(), 2u);
  EXPECT_TRUE(dialog->root.exists());
  EXPECT_EQ(tabCount(), 0u);

  // Blanks around the number are accepted. The control limit is still 标准差 from above, which is why
  // the tab's table has the SD columns.
  dialog->windows_entry.set(" 3 ");
  dialog->confirm_2();
  ASSERT_EQ(tabCount(), 1u);
  EXPECT_FALSE(dialog->root.exists());
  const auto tab = selectedTab();
  EXPECT_EQ(tab->methon, "1");
  EXPECT_EQ(tab->ori_owercount_lumoread.names(),
            (Texts{"Date", "月度 Counts", "Rolling Mean", "UCL (2 SD)", "LCL (2 SD)", "UCL (3 SD)", "LCL (3 SD)"}));
  EXPECT_EQ(device.column("事件发生日期").type(), table::ColumnType::DateTime);
}

TEST_F(TrendWindowTest, ChartDrawsTheFamilyAndAPickOpensThePeriodRows) {
  Table reports;
  reports.append("报告编码", table::Column::texts({"a", "b", "c", "d"}));
  reports.append("报告日期", table::Column::texts({"2024-01-10", "2024-01-31 14:00:00", "2024-02-05", "2024-04-02"}));
  auto dialog = TOOLS_trend_analysis_GUI(workspace, state.my_font_ch, reports);
  EXPECT_EQ(dialog->date_column_var.get(), "报告日期");
  dialog->freq_var.set("QE");
  dialog->confirm_1();
  // The test still holds the dialog object after its window is gone, so the chart can be reached
  // through it.
  ASSERT_TRUE(dialog->lastChart);
  EXPECT_FALSE(dialog->root.exists());
  const auto chart = dialog->lastChart;
  EXPECT_EQ(chart->window.title(), "Trend Analysis");
  EXPECT_EQ(testing::shownChartProblems(interp, chart->window.path()), Texts{});
  const chart::Axes& axes = *chart->figure->axes().front();
  EXPECT_EQ(axes.title, "Trend Analysis with Control Limits (1.5 IQR)");
  std::vector<std::string> legend;
  for (const chart::LegendEntry& entry : axes.legendEntries()) legend.push_back(entry.label);
  // The window is still the default 12, longer than this two-quarter series, yet the rolling lines
  // keep their entries. The table's LCL column has no entry here.
  EXPECT_EQ(legend, (Texts{"季度 Counts", "Rolling Mean (12 Quarters)", "Rolling Median (12 Quarters)",
                           "Rolling 25th Percentile (12 Quarters)", "Rolling 75th Percentile (12 Quarters)",
                           "UCL (1.5 IQR)"}));
  const std::vector<chart::Tick> ticks = axes.visibleTicks(true);
  // The periods labelled 31 December 2023 (three rows, up to 30 March) and 31 March 2024.
  ASSERT_EQ(ticks.size(), 2u);
  // A tick names the quarter of the anchor date, not of the rows: the January and February 2024
  // reports sit under 31 December 2023, so it reads 2023Q4.
  EXPECT_EQ(ticks[0].label, "2023Q4");
  EXPECT_EQ(ticks[1].label, "2024Q1");

  // A pick on another line does nothing; one on the count line opens its quarter's rows.
  chart->on_click({0, chart->line + 1, {0}});
  EXPECT_TRUE(windowsTitled("DataFrame 查看器").empty());
  // Two markers in one pick open a single window, not one for each index.
  chart->on_click({0, chart->line, {0, 1}});
  ASSERT_EQ(windowsTitled("DataFrame 查看器").size(), 1u);
  // A press on the second marker, through the canvas, opens the second quarter's one row.
  const chart::Line& count = std::get<chart::Line>(axes.elements[chart->line]);
  // The view must use the figure's own dpi, or the marker's data values would map to pixels where
  // the canvas has not drawn it.
  const chart::AxesView view = chart::viewOf(*chart->figure, axes, chart->figure->dpi);
  const double px = view.toPx(count.xs[1]), py = view.toPy(count.ys[1]);
  const std::vector<chart::Pick> picks = chart->canvas->pickAt(px, py);
  ASSERT_FALSE(picks.empty());
  EXPECT_EQ(picks[0].element, chart->line);
  EXPECT_EQ(picks[0].indices.front(), 1u);
  chart->canvas->press(px, py);
  chart->canvas->release(px, py);
  // The window from the direct on_click call is still open, so the press brings the count to two.
  EXPECT_EQ(windowsTitled("DataFrame 查看器").size(), 2u);
  EXPECT_TRUE(chart->canvas->pickAt(view.box.x0 - 20, view.box.y0 - 20).empty());
}

// A monthly chart whose window is longer than its series: the window's place, the legend's units,
// lines without points, automatic date ticks; an empty trend table gives empty axes with all texts.
TEST_F(TrendWindowTest, MonthlyChartEmptyLinesAndAnEmptyTable) {
  Table reports;
  reports.append("报告编码", table::Column::texts({"a", "b", "c"}));
  reports.append("报告日期", table::Column::texts({"2024-01-10", "2024-02-20", "2024-03-05"}));
  // The rows fall under 31 December, 31 January and 29 February, one each. Three periods never
  // fill a window of 12, so every mean and limit is missing.
  TrendRun run = runTrend(Family::Sd, reports, "报告日期", "报告编码", 12, "count", "ME");
  const auto chart = openTrendChart(workspace, state.my_font_ch, run);
  // Tk applies a requested geometry when idle, so without this the size and place read next could
  // be stale.
  interp.call({"update", "idletasks"});
  EXPECT_EQ(interp.call({"wm", "geometry", chart->window.path()}).str(), "1300x700+310+190");
  const chart::Axes& axes = *chart->figure->axes().front();
  EXPECT_EQ(axes.title, "Trend Analysis with Control Limits (2 and 3 Standard Deviations)");
  std::vector<std::string> legend;
  for (const chart::LegendEntry& entry : axes.legendEntries()) legend.push_back(entry.label);
  EXPECT_EQ(legend, (Texts{"月度 Counts", "Rolling Mean (12 Months)", "UCL (2 SD)", "UCL (3 SD)"}));
  // Counts the values that are not NaN. std::get throws if the element is not a line, so the loop
  // below checks the kind first.
  const auto points = [&](size_t element) {
    size_t n = 0;
    for (double y : std::get<chart::Line>(axes.elements[element]).ys) n += !std::isnan(y);
    return n;
  };
  EXPECT_EQ(points(chart->line), 3u);
  for (size_t element = chart->line + 1; element < axes.elements.size(); ++element) {
    if (std::holds_alternative<chart::Line>(axes.elements[element])) {
      EXPECT_EQ(points(element), 0u) << element;
    }
  }
  EXPECT_TRUE(axes.x.dates);
  EXPECT_EQ(axes.x.tickLabel.rotation, 0);

  // Weeks (a code typed into the list): the legend counts periods, the ticks stay automatic.
  Table weekly = reports;
  // Weeks run from Sunday 7 January to Sunday 3 March with the empty ones included, which makes 9
  // periods, still fewer than 12.
  const auto weeks = openTrendChart(workspace, state.my_font_ch, runTrend(Family::Sd, weekly, "报告日期", "报告编码", 12, "count", "W"));
  const chart::Axes& weekAxes = *weeks->figure->axes().front();
  // The vector is reused; without clearing, the weekly labels would follow the monthly ones.
  legend.clear();
  for (const chart::LegendEntry& entry : weekAxes.legendEntries()) legend.push_back(entry.label);
  EXPECT_EQ(legend, (Texts{"月度 Counts", "Rolling Mean (12 Periods)", "UCL (2 SD)", "UCL (3 SD)"}));
  EXPECT_TRUE(weekAxes.x.dates);
  EXPECT_EQ(weekAxes.x.tickLabel.rotation, 0);

  // The columns must exist even without rows, since an unknown column name is refused.
  Table none;
  none.append("报告编码", table::Column::texts({}));
  none.append("报告日期", table::Column::texts({}));
  const auto empty = openTrendChart(workspace, state.my_font_ch, runTrend(Family::Iqr, none, "报告日期", "报告编码", 3, "count", "M"));
  const chart::Axes& emptyAxes = *empty->figure->axes().front();
  EXPECT_EQ(emptyAxes.x.label, "Date");
  EXPECT_EQ(emptyAxes.y.label, "Event Counts");
  // The same six entries as the quarterly IQR chart, though no line has a point.
  EXPECT_EQ(emptyAxes.legendEntries().size(), 6u);
  EXPECT_TRUE(empty->canvas->pickAt(300, 300).empty());
}

}  // namespace trend_window_test
}  // namespace veltora::workbench::trend
