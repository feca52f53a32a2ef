// The panel's counts, fills, row choices and its chart and trend models, on small tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/chart/figure.h"
#include "core/chart/render.h"
#include "core/platform/error.h"
#include "core/table/dates.h"
#include "workbench/panel/panel_charts.h"
#include "workbench/panel/panel_model.h"

namespace veltora::workbench {
namespace panel_engine_test {

using table::Cell;
using table::Column;
using table::Table;
using Texts = std::vector<std::string>;

const PanelColumns kColumns{"注册证", "故障", "事件发生日期"};

Table reports(const std::vector<Cell>& codes, const std::vector<Cell>& groups, const std::vector<Cell>& pivots,
              const std::vector<Cell>& dates) {
  Table t;
  t.append("报告编码", Column::fromCells(codes));
  t.append("注册证", Column::fromCells(groups));
  t.append("故障", Column::fromCells(pivots));
  t.append("事件发生日期", Column::fromCells(dates));
  t.append("备注", Column::fromCells(std::vector<Cell>(codes.size(), Cell::missing())));
  return t;
}

std::vector<Cell> texts(const Texts& values) {
  std::vector<Cell> out;
  for (const std::string& v : values) out.push_back(v == "<na>" ? Cell::missing() : Cell::text(v));
  return out;
}

Texts columnTexts(const Table& t, std::size_t position) {
  Texts out;
  for (std::size_t row = 0; row < t.rowCount(); ++row) out.push_back(t.text(row, position));
  return out;
}

TEST(PanelModel, MissingColumnsAreNamedInCheckOrder) {
  const Table full = reports(texts({"1"}), texts({"A"}), texts({"x"}), texts({"2024-01-01"}));
  EXPECT_NO_THROW(checkPanelColumns(full, kColumns));
  const auto message = [&](const Texts& dropped) {
    try {
      checkPanelColumns(full.drop(dropped), kColumns);
    } catch (const Error& failure) {
      return std::string(failure.what());
    }
    return std::string("(no error)");
  };
  EXPECT_EQ(message({"事件发生日期"}), "缺少必要列: 事件发生日期");
  EXPECT_EQ(message({"注册证", "故障"}), "缺少必要列: 故障, 注册证");
  EXPECT_EQ(message({"报告编码", "注册证"}), "缺少必要列: 报告编码, 注册证");
}

TEST(PanelModel, FillWritesOnlyTheGapsOfTheFourColumns) {
  Table t = reports(texts({"1", "<na>", "3"}), texts({"A", "<na>", ""}), {Cell::number(1.5), Cell::missing(), Cell::none()},
                    texts({"<na>", "2024-01-01", "2024-02-01"}));
  fillUnfilled(t, kColumns);
  EXPECT_EQ(columnTexts(t, 0), (Texts{"1", "-未填写-", "3"}));
  EXPECT_EQ(columnTexts(t, 1), (Texts{"A", "-未填写-", ""}));  // the empty text stays
  EXPECT_EQ(columnTexts(t, 2), (Texts{"1.5", "-未填写-", "-未填写-"}));
  EXPECT_EQ(columnTexts(t, 3), (Texts{"-未填写-", "2024-01-01", "2024-02-01"}));
  EXPECT_EQ(columnTexts(t, 4), (Texts{"nan", "nan", "nan"}));  // other columns keep their gaps
  EXPECT_EQ(t.column(1).type(), table::ColumnType::Text);
}

TEST(PanelModel, GroupCountsCountDistinctCodes) {
  // A: codes 1, 1, 2; B: code 2; C and D tie with 1 below; rows without a group fall under the fill.
  Table t = reports(texts({"1", "1", "2", "2", "7", "8", "<na>", "<na>"}), texts({"A", "A", "A", "B", "D", "C", "<na>", "<na>"}),
                    texts({"x", "y", "x", "x", "x", "x", "x", "x"}), texts({"2024-01-01", "", "", "", "", "", "", ""}));
  fillUnfilled(t, kColumns);
  const Table groups = countReports(t, "注册证");
  EXPECT_EQ(columnTexts(groups, 0), (Texts{"A", "-未填写-", "B", "C", "D"}));
  EXPECT_EQ(columnTexts(groups, 1), (Texts{"2", "1", "1", "1", "1"}));
  EXPECT_EQ(groups.names(), (Texts{"注册证", "报告数量"}));
  // "(全部)" counts the table's distinct codes (missing codes as one), not the sum of the groups.
  EXPECT_EQ(reportCount(t), 5u);
  // Pivot of group A: a report under two pivot values counts for each.
  const Table pivot = countReports(rowsOfGroup(t, kColumns, "A"), "故障");
  EXPECT_EQ(columnTexts(pivot, 0), (Texts{"x", "y"}));
  EXPECT_EQ(columnTexts(pivot, 1), (Texts{"2", "1"}));
  EXPECT_EQ(rowsOfGroup(t, kColumns, "(全部)").rowCount(), 8u);
  // The rows of a value keep their labels; a numeric group column matches through its text form.
  const Table b = rowsReading(t, "注册证", "B");
  ASSERT_EQ(b.rowCount(), 1u);
  EXPECT_EQ(table::textForm(b.rowLabel(0)), "3");
  Table numeric = t;
  numeric.replace(1, Column::fromCells({Cell::integer(10), Cell::integer(2), Cell::integer(2), Cell::integer(1),
                                        Cell::integer(1), Cell::integer(1), Cell::integer(1), Cell::integer(1)}));
  EXPECT_EQ(columnTexts(countReports(numeric, "注册证"), 0), (Texts{"1", "2", "10"}));
  EXPECT_EQ(rowsReading(numeric, "注册证", "2").rowCount(), 2u);
}

TEST(PanelModel, TiesOrderByTheWholeText) {
  // Texts equal in their first 32 bytes and beyond still order by code point.
  const std::string stem(36, 'x');
  const Table t = reports(texts({"1", "2", "3", "4", "5"}), texts({stem + "b", stem + "a", "甲", "B", stem}),
                          texts({"x", "x", "x", "x", "x"}), texts({"", "", "", "", ""}));
  EXPECT_EQ(columnTexts(countReports(t, "注册证"), 0), (Texts{"B", stem, stem + "a", stem + "b", "甲"}));
}

TEST(PanelModel, RecordsAndListTables) {
  const Table t = reports(texts({"1", "2", "1"}), texts({"A", "B", "C"}), texts({"x", "y", "z"}), texts({"d1", "d2", "d3"}));
  const Cell record = reportRecord(t, "1");
  ASSERT_EQ(record.asMap().size(), 5u);
  EXPECT_EQ(record.asMap()[1].first, Cell::text("注册证"));
  EXPECT_EQ(table::textForm(record.asMap()[1].second), "{0: 'A', 2: 'C'}");
  EXPECT_EQ(rowsWithCodes(t, {"1", "1", "9"}).rowCount(), 2u);
  const Table list = textTable({"a", "报告数量"}, {{"(全部)", "2"}, {"A", "2"}});
  EXPECT_EQ(list.column(1).type(), table::ColumnType::Text);
  EXPECT_EQ(columnTexts(list, 0), (Texts{"(全部)", "A"}));
}

Table pivotOf(std::size_t rows) {
  Texts names;
  std::vector<int64_t> counts;
  for (std::size_t k = 0; k < rows; ++k) {
    names.push_back("v" + std::to_string(k));
    counts.push_back(static_cast<int64_t>(100 - k));
  }
  Table t;
  t.append("故障", Column::texts(names));
  t.append("报告数量", Column::int64s(counts));
  return t;
}

TEST(PanelCharts, RowsOfTheTwoKinds) {
  struct Case {
    std::size_t rows;
    PanelChartKind kind;
    std::size_t shown;
    bool other;
  };
  const Case cases[] = {{15, PanelChartKind::Pie, 15, false}, {16, PanelChartKind::Pie, 16, true},
                        {40, PanelChartKind::Pie, 16, true},  {40, PanelChartKind::Bar, 15, false},
                        {3, PanelChartKind::Bar, 3, false}};
  for (const Case& c : cases) {
    const ChartRows rows = chartRows(pivotOf(c.rows), c.kind);
    EXPECT_EQ(rows.labels.size(), c.shown) << c.rows;
    EXPECT_EQ(rows.labels.back() == "其他", c.other) << c.rows;
  }
  // "其他" of 40 rows holds the sum of rows 16 to 40: 85 + 84 + … + 61.
  EXPECT_EQ(chartRows(pivotOf(40), PanelChartKind::Pie).counts.back(), (85 + 61) * 25 / 2);
  EXPECT_EQ(chartRows(pivotOf(16), PanelChartKind::Pie).counts.back(), 85);
  // A pivot value "其他" among the first 15 of more than 15 rows: the remainder "其他" is a row of its own.
  Table named = pivotOf(16);
  named.set(0, 0, Cell::text("其他"));
  const ChartRows twice = chartRows(named, PanelChartKind::Pie);
  EXPECT_EQ(twice.labels.front(), "其他");
  EXPECT_EQ(twice.labels.back(), "其他");
  EXPECT_EQ(twice.labels.size(), 16u);
  // Shares: 3.0 % shows, 2.9 % does not; one value is a full disc.
  EXPECT_EQ(piePercentText(3.0), "3.0%");
  EXPECT_EQ(piePercentText(2.9), "");
  EXPECT_EQ(piePercentText(12.46), "12.5%");
  EXPECT_EQ(piePercentText(100), "100.0%");
}

TEST(PanelCharts, BarAndPieModels) {
  chart::Figure figure(6, 4);
  Table pivot = pivotOf(3);
  pivot.replace(1, Column::int64s({50, 20, 5}));
  drawPivotChart(figure, pivot, PanelChartKind::Bar);
  const chart::Axes& bar = *figure.axes().front();
  EXPECT_EQ(figure.width, 10);
  EXPECT_EQ(figure.height, 6);
  EXPECT_EQ(bar.title, "统计对象报告数量TOP15（降序排列）");
  EXPECT_TRUE(bar.y.inverted);
  ASSERT_TRUE(bar.x.limits);
  EXPECT_DOUBLE_EQ(bar.x.limits->second, 60);  // 1.2 × 50
  const auto& first = std::get<chart::Text>(bar.elements.at(1));
  EXPECT_EQ(first.text, "50");
  EXPECT_DOUBLE_EQ(first.x, 51);  // 50 + 0.02 × 50
  EXPECT_EQ(*bar.y.fixedLabels, (Texts{"v0", "v1", "v2"}));

  drawPivotChart(figure, pivotOf(16), PanelChartKind::Pie);
  const chart::Axes& pie = *figure.axes().front();
  EXPECT_EQ(figure.width, 6);
  EXPECT_EQ(pie.title, "统计对象占比分布");
  const auto& wedges = std::get<chart::Pie>(pie.elements.at(0));
  EXPECT_EQ(wedges.sizes.size(), 16u);
  EXPECT_DOUBLE_EQ(wedges.angles.front().first, 90);
  EXPECT_LT(wedges.angles.front().second, 90);  // clockwise
  ASSERT_TRUE(pie.legend);
  EXPECT_EQ(pie.legend->title, "统计对象");
  EXPECT_EQ(pie.legend->entries.back().label, "其他");

  drawPivotChart(figure, pivotOf(0), PanelChartKind::Bar);  // no rows: the title alone
  EXPECT_TRUE(figure.axes().front()->elements.empty());
  EXPECT_EQ(figure.axes().front()->title, "统计对象报告数量TOP15（降序排列）");
}

// The chart pane of a panel at 1366×768 and at the window's own 1400×800: the pie of 30 pivot
// values shows its title and every legend entry, "其他" included, and the bar chart its labels,
// inside the pane.
TEST(PanelCharts, BothKindsFitTheChartPane) {
  Table pivot = pivotOf(30);
  std::vector<std::string> terms;
  for (std::size_t k = 0; k < 30; ++k) terms.push_back("器械故障表现第" + std::to_string(k + 1) + "类（导管断裂）");
  pivot.replace(0, Column::texts(terms));
  for (const auto& [width, height] : {std::pair{578, 336}, std::pair{595, 366}}) {
    for (const PanelChartKind kind : {PanelChartKind::Pie, PanelChartKind::Bar}) {
      chart::Figure figure(6, 4);
      drawPivotChart(figure, pivot, kind);
      const double dpi = chart::fitToArea(figure, width, height);
      const std::vector<chart::Piece> pieces = chart::figurePieces(figure, dpi);
      const auto has = [&](chart::Piece::Kind what, const std::string& text) {
        return std::any_of(pieces.begin(), pieces.end(), [&](const chart::Piece& p) { return p.kind == what && p.text == text; });
      };
      EXPECT_TRUE(has(chart::Piece::Kind::Title, kind == PanelChartKind::Pie ? kPieTitle : kBarTitle));
      for (const chart::Misfit& misfit : chart::misfits(pieces, chart::Box{0, 0, double(width), double(height)}))
        ADD_FAILURE() << width << "×" << height << ": " << misfit.piece.text << (misfit.covered ? " covers " : " is cut");
      // And the chart itself keeps its room: the pie's disc or the bars' plot area.
      const chart::Box plot = chart::viewOf(figure, *figure.axes().front(), dpi).box;
      if (kind == PanelChartKind::Pie) {
        EXPECT_EQ(figure.axes().front()->legend->entries.back().label, "其他");
        EXPECT_TRUE(has(chart::Piece::Kind::Legend, "统计对象"));
        EXPECT_GT(plot.height(), 0.6 * height) << width << "×" << height;
      } else {
        EXPECT_GT(plot.width(), 0.3 * width) << width << "×" << height;
        EXPECT_GT(plot.height(), 0.5 * height) << width << "×" << height;
      }
    }
  }
}

struct TrendCase {
  std::string step;
  Texts dates;
  Texts labels;
  std::vector<double> counts;
};

TEST(PanelTrend, ZeroFilledPeriods) {
  const TrendCase cases[] = {
      {"month", {"2024-01-15", "2024-04-02"}, {"2024-01", "2024-02", "2024-03", "2024-04"}, {1, 0, 0, 1}},
      {"year", {"2019-06-01", "2024-06-01"}, {"2019", "2020", "2021", "2022", "2023", "2024"}, {1, 0, 0, 0, 0, 1}},
      {"quarter", {"2023-11-20", "2024-02-01"}, {"2023Q4", "2024Q1"}, {1, 1}},
      {"day", {"2024-03-05 14:30:00"}, {"2024-03-05"}, {1}},
      {"day", {"3/5/2024"}, {"2024-03-05"}, {1}},
  };
  for (const TrendCase& c : cases) {
    Texts codes;
    for (std::size_t k = 0; k < c.dates.size(); ++k) codes.push_back("c" + std::to_string(k));
    const Table t = reports(texts(codes), texts(codes), texts(codes), texts(c.dates));
    const auto series = trendSeries(t, "事件发生日期", "报告编码", trendStep(c.step).kind);
    ASSERT_TRUE(series) << c.step;
    EXPECT_EQ(series->labels, c.labels) << c.step;
    EXPECT_EQ(series->counts, c.counts) << c.step;
  }
}

TEST(PanelTrend, DateColumnsWithGapsReadTheSameAfterTheFill) {
  // A date-time column with a gap becomes mixed after the fill; a text column keeps its codes.
  Table t = reports(texts({"1", "2", "3", "4"}), texts({"A", "A", "A", "A"}), texts({"x", "x", "x", "x"}),
                    {Cell::datetime(table::makeDateTime(2024, 1, 5)), Cell::missing(),
                     Cell::datetime(table::makeDateTime(2024, 3, 5, 14, 30)), Cell::datetime(table::makeDateTime(2024, 3, 9))});
  ASSERT_EQ(t.column(3).type(), table::ColumnType::DateTime);
  const auto before = trendSeries(t, "事件发生日期", "报告编码", table::PeriodKind::Month);
  fillUnfilled(t, kColumns);
  EXPECT_EQ(t.column(3).type(), table::ColumnType::Object);
  const auto after = trendSeries(t, "事件发生日期", "报告编码", table::PeriodKind::Month);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(after->labels, (Texts{"2024-01", "2024-02", "2024-03"}));
  EXPECT_EQ(after->counts, (std::vector<double>{1, 0, 2}));
  EXPECT_EQ(after->counts, before->counts);
  EXPECT_EQ(after->validRows, 3u);
  Table text = reports(texts({"1", "2", "3"}), texts({"A", "A", "A"}), texts({"x", "x", "x"}),
                       texts({"2024年3月5日", "<na>", "2024/03/07 08:00"}));
  const auto fromText = trendSeries(text, "事件发生日期", "报告编码", table::PeriodKind::Day);
  ASSERT_TRUE(fromText);
  EXPECT_EQ(fromText->labels, (Texts{"2024-03-05", "2024-03-06", "2024-03-07"}));
  EXPECT_EQ(fromText->validRows, 2u);
}

TEST(PanelTrend, CodesCountOncePerPeriodAndTitlesTellTheRest) {
  // One code in three rows of one month and once more in the next; three undated rows.
  const Table t = reports(texts({"1", "1", "1", "1", "2", "3", "4"}), texts({"A", "A", "A", "A", "A", "A", "A"}),
                          texts({"x", "x", "x", "x", "x", "x", "x"}),
                          texts({"2024-01-01", "2024-01-09", "2024-01-30", "2024-02-01", "-未填写-", "-未填写-", "-未填写-"}));
  chart::Figure figure(6, 4);
  drawTrend(figure, t, "事件发生日期", "报告编码", "month");
  const chart::Axes& ax = *figure.axes().front();
  EXPECT_EQ(ax.title, "月份趋势图 (总数: 4)");
  const auto& line = std::get<chart::Line>(ax.elements.at(0));
  EXPECT_EQ(line.ys, (std::vector<double>{1, 1}));
  EXPECT_EQ(ax.x.label, "月份");
  EXPECT_EQ(ax.y.label, "报告数量");
  EXPECT_DOUBLE_EQ(ax.y.limits->second, 1.2);
  EXPECT_EQ(ax.x.tickLabel.rotation, 0);
  EXPECT_EQ(figure.width, 6);  // the trend keeps its size

  drawTrend(figure, t.filter({0, 0, 0, 0, 1, 1, 1}), "事件发生日期", "报告编码", "month");
  EXPECT_EQ(figure.axes().front()->title, "错误: 无法解析日期数据");
  EXPECT_TRUE(figure.axes().front()->elements.empty());
  drawTrend(figure, t.filter({0, 0, 0, 0, 0, 0, 0}), "事件发生日期", "报告编码", "day");
  EXPECT_EQ(figure.axes().front()->title, "无数据");
  // A date beyond the span of a date-time: the title tells the cause, the axis labels go.
  const Table far = reports(texts({"1", "2"}), texts({"A", "A"}), texts({"x", "x"}), texts({"2024-01-01", "9999-12-31"}));
  drawTrend(figure, far, "事件发生日期", "报告编码", "month");
  EXPECT_EQ(figure.axes().front()->title.rfind("日期处理错误: ", 0), 0u);
  EXPECT_NE(figure.axes().front()->title.find("9999-12-31"), std::string::npos);
  EXPECT_EQ(figure.axes().front()->x.label, "");

  // Reports only in January and April: February and March stand at 0 without a count text; a
  // single period is one point at 0 with its count above it and the axis up to 1.2 times it.
  const Table gaps = reports(texts({"1", "2", "3"}), texts({"A", "A", "A"}), texts({"x", "x", "x"}),
                             texts({"2024-01-03", "2024-04-09", "2024-04-10"}));
  drawTrend(figure, gaps, "事件发生日期", "报告编码", "month");
  Texts shown;
  for (const auto& element : figure.axes().front()->elements)
    if (const auto* text = std::get_if<chart::Text>(&element)) shown.push_back(text->text);
  EXPECT_EQ(shown, (Texts{"1", "2"}));
  drawTrend(figure, gaps.filter({1, 0, 0}), "事件发生日期", "报告编码", "month");
  const chart::Axes& single = *figure.axes().front();
  EXPECT_EQ(std::get<chart::Line>(single.elements.at(0)).xs, (std::vector<double>{0}));
  EXPECT_DOUBLE_EQ(single.y.limits->second, 1.2);
  EXPECT_EQ(single.title, "月份趋势图 (总数: 1)");

  // Six periods stay level, seven turn 45°; the largest count 25 ends the axis at 30.
  for (const auto& [days, rotation] : std::vector<std::pair<int, double>>{{6, 0}, {7, 45}}) {
    Texts codes, dates;
    for (int d = 1; d <= days; ++d) {
      for (int k = 0; k < (d == 1 ? 25 : 1); ++k) {
        codes.push_back(std::to_string(d) + "-" + std::to_string(k));
        dates.push_back("2024-03-0" + std::to_string(d));
      }
    }
    const Table many = reports(texts(codes), texts(codes), texts(codes), texts(dates));
    drawTrend(figure, many, "事件发生日期", "报告编码", "day");
    EXPECT_EQ(figure.axes().front()->x.tickLabel.rotation, rotation) << days;
    EXPECT_DOUBLE_EQ(figure.axes().front()->y.limits->second, 30);
  }
}

}  // namespace panel_engine_test
}  // namespace veltora::workbench
