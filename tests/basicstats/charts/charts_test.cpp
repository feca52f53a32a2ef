/*
 * Checks the charts of basicstats from the choice of chart down to the drawn elements, without
 * opening a window. The DrawPre tests look at the call that DRAW_pre derives from a table's 报表类型
 * column. The OneChart and ControlChart tests draw on a figure in memory and inspect its axes, or
 * check the prepared tables and statistics directly. The DailySeries tests compare the output of
 * TOOLS_time with values worked out by hand or recomputed in the test. Small tables built in place
 * supply the input, so the tests share no state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "basicstats/charts/charts.h"
#include "core/chart/render.h"
#include "core/platform/error.h"
#include "core/table/dates.h"
#include "tests/support/table_fixture.h"

namespace veltora::basicstats {
namespace charts_test {

using table::Cell;
using table::Table;
using testsupport::dump;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;

Cell D(int y, unsigned m, unsigned d) { return Cell::datetime(table::makeDateTime(y, m, d)); }

// E has to be one of the alternatives of the element variant, otherwise std::holds_alternative
// does not compile.
template <typename E>
size_t countOf(const chart::Axes& axes) {
  size_t n = 0;
  for (const auto& element : axes.elements) n += std::holds_alternative<E>(element) ? 1 : 0;
  return n;
}

// The texts come in the order of the axes' elements, so the comparisons below also fix the order
// of the labels. Titles and legend entries are separate fields and do not appear here.
std::vector<std::string> textsOf(const chart::Axes& axes) {
  std::vector<std::string> texts;
  for (const auto& element : axes.elements)
    if (const auto* text = std::get_if<chart::Text>(&element)) texts.push_back(text->text);
  return texts;
}

// ---- dispatch ----

TEST(DrawPre, TagWordsPickTheirChartInOrder) {
  struct Case {
    std::string tag;
    std::string title, x, y, kind;
    size_t rows;
  };
  // The table below has three rows, the last labelled 合计; a row count of 2 expects one of them to
  // be dropped. The first two tags both contain dfx_org and 监测机构, so the longer name 市级监测机构 must
  // win in the second. The last tag has its word after a prefix, so a match at the start alone
  // would miss it.
  const std::vector<Case> cases = {
      {"dfx_org监测机构", "报告图", "监测机构", "报告数量", "超级托帕斯图(严重伤害数)", 2},
      {"dfx_org市级监测机构", "报告图", "市级监测机构", "报告数量", "超级托帕斯图(严重伤害数)", 2},
      {"dfx_user1", "报告单位图", "单位名称", "报告数量", "超级托帕斯图(严重伤害数)", 2},
      {"dfx_deepview_x", "柱状图", "监测机构", "计数", "柱状图", 3},
      {"dfx_chiyouren", "涉及持有人图", "上市许可持有人名称", "总报告数", "超级托帕斯图(总待评价数量)", 2},
      {"ori_dfx_zhenghao1", "涉及产品图", "产品", "证号计数", "超级托帕斯图(严重伤害数)", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const Table data = make({{"监测机构", {T("甲"), T("乙"), T("合计")}},
                              {"报表类型", {T(c.tag), T(c.tag), T(c.tag)}},
                              {"产品名称", {T("A"), T("B"), T("C")}},
                              {"注册证编号/曾用注册证编号", {T("1"), T("2"), T("3")}}});
    const ChartCall call = DRAW_pre(data);
    // Another kind of call gives a null pointer here, and the assertion stops the test before it
    // is read.
    const auto* one = std::get_if<OneChartCall>(&call);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->title, c.title);
    EXPECT_EQ(one->bar_x, c.x);
    EXPECT_EQ(one->bar_y, c.y);
    EXPECT_EQ(one->methon, c.kind);
    EXPECT_EQ(one->data.rowCount(), c.rows);
  }
  // A tag may also lead to no chart at all (std::monostate) or to a multi-bar call; a tag that is
  // a number and a table without rows both throw.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(DRAW_pre(make({{"报表类型", {T("dfx_findrisk")}}}))));
  EXPECT_TRUE(std::holds_alternative<MutibarCall>(DRAW_pre(make({{"报表类型", {T("PSUR")}}}))));
  EXPECT_THROW(DRAW_pre(make({{"报表类型", {I(3)}}})), Error);
  EXPECT_THROW(DRAW_pre(make({{"报表类型", {}}})), Error);
}

TEST(DrawPre, ProductLabelsJoinTextFormsOnACopy) {
  // A numeric registration number joins by its text form; an empty part leaves the label empty.
  const Table data = make({{"产品名称", {T("泵"), T("管"), M()}},
                           {"注册证编号/曾用注册证编号", {I(2021), T("国械注准2"), T("x")}},
                           {"证号计数", {I(3), I(2), I(1)}},
                           {"报表类型", {T("dfx_zhenghao1"), M(), M()}}});
  const auto call = std::get<OneChartCall>(DRAW_pre(data));
  // The third row has a registration number but no product name, so its label is missing and shows
  // as nan rather than as a bracketed number.
  EXPECT_EQ(dump(call.data.select({"产品"})), (std::vector<std::string>{"产品", "泵(2021)", "管(国械注准2)", "nan"}));
  EXPECT_FALSE(data.has("产品"));
}

TEST(DrawPre, BatchLabelsDependOnDistinctRegistrationNumbers) {
  // Only the registration numbers vary between the calls, so a change of bar_x can come from
  // nothing else. One distinct number leaves the bare batch number on the axis; two give labels
  // such as 泵(R2--B2).
  const auto batchTable = [](std::vector<Cell> numbers) {
    return make({{"产品名称", {T("泵"), T("泵")}},
                 {"注册证编号/曾用注册证编号", numbers},
                 {"产品批号", {T("B1"), T("B2")}},
                 {"批号计数", {I(1), I(2)}},
                 {"报表类型", {T("dfx_pihao"), T("dfx_pihao")}}});
  };
  const auto single = std::get<OneChartCall>(DRAW_pre(batchTable({T("R1"), T("R1")})));
  EXPECT_EQ(single.bar_x, "产品批号");
  EXPECT_FALSE(single.data.has("产品"));
  const auto two = std::get<OneChartCall>(DRAW_pre(batchTable({T("R1"), T("R2")})));
  EXPECT_EQ(two.bar_x, "产品");
  EXPECT_EQ(two.data.text(1, two.data.position("产品")), "泵(R2--B2)");
  // An empty registration cell counts as a second value: long labels, the empty row's empty.
  const auto withEmpty = std::get<OneChartCall>(DRAW_pre(batchTable({T("R1"), M()})));
  EXPECT_EQ(withEmpty.bar_x, "产品");
  EXPECT_EQ(withEmpty.data.text(0, withEmpty.data.position("产品")), "泵(R1--B1)");
}

TEST(DrawPre, KeywordTrendPivotsByTheColumnAfterTheKeyword) {
  // 断裂 occurs twice in 2024-02 and its counts add up to 2 + 3 = 5; 渗漏 has no row in that month and
  // becomes 0. 该元素总数量 is not added up: each month keeps the value of its first row, 9 of 9 and 6
  // for 2024-02, and 7 of 7 and 8 for 2024-01. The months come out ascending although the input
  // starts with the later one.
  const Table data = make({{"关键字", {T("断裂"), T("渗漏"), T("断裂"), T("断裂")}},
                           {"事件发生月份", {T("2024-02"), T("2024-01"), T("2024-01"), T("2024-02")}},
                           {"计数", {I(2), I(1), I(4), I(3)}},
                           {"该元素总数量", {I(9), I(7), I(8), I(6)}},
                           {"报表类型", {T("keyword_findrisk事件发生月份"), M(), M(), M()}}});
  const auto call = std::get<RiskPlotCall>(DRAW_pre(data));
  EXPECT_EQ(call.bar_x, "事件发生月份");
  EXPECT_EQ(call.bar_y, (std::vector<std::string>{"断裂", "渗漏", "该元素总数量"}));
  EXPECT_EQ(call.methon, 100);
  EXPECT_EQ(dump(call.data), (std::vector<std::string>{"事件发生月份 | 断裂 | 渗漏 | 该元素总数量", "2024-01 | 4 | 1 | 7",
                                                       "2024-02 | 5 | 0 | 9"}));
  EXPECT_THROW(DRAW_pre(data.drop({"事件发生月份", "计数", "该元素总数量"})), Error);  // 关键字 stands last
}

// ---- single-series chart ----

TEST(OneChart, CategoryPreparationFollowsTheTitle) {
  // Batch numbers are ordered by their text forms: the number 7 comes first as a digit sorts
  // before a letter, and B10 precedes B9 because 1 sorts before 9.
  const Table batches = make({{"产品批号", {T("B9"), T("B10"), I(7)}}, {"n", {I(1), I(2), I(3)}}});
  EXPECT_EQ(dump(prepareOneChart(batches, {}, false, "涉及批号图", "产品批号", "n", "柱状图")),
            (std::vector<std::string>{"产品批号 | n", "7 | 3", "B10 | 2", "B9 | 1"}));
  // Input given as dictionary text becomes a table with the columns index and content, the larger
  // value first. The call must name these columns, which is why the name key throws below.
  const Table dict = prepareOneChart({}, "{'甲': 3, '乙': 5}", true, "条目", "index", "content", "饼图");
  EXPECT_EQ(dump(dict), (std::vector<std::string>{"index | content", "乙 | 5", "甲 | 3"}));
  EXPECT_THROW(prepareOneChart({}, "{'甲': 3}", true, "条目", "key", "content", "饼图"), Error);

  // The same table is prepared twice. The pie keeps the texts and their order; the bar chart turns
  // them into dates and sorts them, so the n values run 3, 1, 2 with the missing day last.
  const Table days = make({{"day", {T("2024/03/02"), M(), T("2024/03/01")}}, {"n", {I(1), I(2), I(3)}}});
  EXPECT_EQ(dump(prepareOneChart(days, {}, false, "时间图", "day", "n", "饼图")),
            (std::vector<std::string>{"day | n", "2024/03/02 | 1", "nan | 2", "2024/03/01 | 3"}));
  const Table dated = prepareOneChart(days, {}, false, "时间图", "day", "n", "柱状图");
  EXPECT_EQ(dated.column("n").text(0), "3");
  EXPECT_EQ(dated.column("n").text(2), "2");
  EXPECT_EQ(dated.column("day").type(), table::ColumnType::DateTime);
  EXPECT_EQ(dated.column("day").dateKind(), table::DateKind::Date);  // days, saved as DATE
  // The slashed form is read as a date above, while the dashed form throws here.
  EXPECT_THROW(prepareOneChart(make({{"day", {T("2024-03-01")}}, {"n", {I(1)}}}), {}, false, "日期", "day", "n", "柱状图"),
               Error);
}

TEST(OneChart, ValueLabelsUpToTwentyRowsAndNeverOnPies) {
  const auto rows = [](int n) {
    std::vector<Cell> names, values;
    for (int i = 0; i < n; ++i) {
      names.push_back(T("c" + std::to_string(i)));
      values.push_back(I(i));
    }
    return make({{"c", names}, {"v", values}});
  };
  // 20 and 21 rows stand on either side of the label limit. The pie has 20 rows too, so its
  // missing labels are due to the kind of chart and not to the row count.
  for (const auto& [n, kind, labels] : std::vector<std::tuple<int, std::string, size_t>>{
           {20, "柱状图", 20}, {21, "柱状图", 0}, {20, "饼图", 0}, {3, "折线图", 3}}) {
    chart::Figure figure(12, 6);
    figure.addSubplot();
    drawOneChart(figure, rows(n), "图", "c", "v", kind);
    EXPECT_EQ(countOf<chart::Text>(*figure.axes().front()), labels) << n << kind;
  }
}

TEST(OneChart, ParetoBarsShareLineAndSecondSeries) {
  // The second value is missing and adds nothing to the cumulative share: 3 of 3 is 100 at the
  // first bar, and it stays 100 at the second.
  const Table data = make({{"c", {T("a"), T("b")}}, {"v", {I(3), M()}}, {"严重伤害数", {I(1), I(0)}}});
  chart::Figure figure(12, 6);
  figure.addSubplot();
  drawOneChart(figure, data, "图", "c", "v", "超级托帕斯图(严重伤害数)");
  // The second axes carry the share line. The assertion on their number has to come before the
  // indexing below.
  ASSERT_EQ(figure.axes().size(), 2u);
  const chart::Axes& left = *figure.axes()[0];
  ASSERT_TRUE(left.legend);
  ASSERT_EQ(left.legend->entries.size(), 2u);
  EXPECT_EQ(left.legend->entries[1].label, "严重伤害数");
  const auto& share = std::get<chart::Line>(figure.axes()[1]->elements.front());
  EXPECT_EQ(share.ys, (std::vector<double>{100, 100}));
  // A column with a missing value holds fractional numbers: "3.0"; no label for the missing one.
  EXPECT_EQ(textsOf(left), (std::vector<std::string>{"3.0"}));
  // Both axes must be equally wide, or the points of the share would not stand over their bars.
  EXPECT_NEAR(left.r - left.l, figure.axes()[1]->r - figure.axes()[1]->l, 1e-12);

  // A Pareto summing to 0 draws its bars alone; a missing second column fails after the bars.
  chart::Figure zero(12, 6);
  zero.addSubplot();
  drawOneChart(zero, make({{"c", {T("a")}}, {"v", {I(0)}}}), "图", "c", "v", "托帕斯图");
  EXPECT_EQ(zero.axes().size(), 1u);
  chart::Figure missing(12, 6);
  missing.addSubplot();
  EXPECT_THROW(drawOneChart(missing, make({{"c", {T("a")}}, {"v", {I(1)}}}), "图", "c", "v", "超级托帕斯图(严重)"), Error);
  // The chart fails only when it reaches the second column, so one bar series is already on the
  // axes.
  EXPECT_EQ(countOf<chart::BarSeries>(*missing.axes().front()), 1u);
}

// The Pareto of a product table of 365 rows, as its 12 × 6 inch window draws it: the legend beside
// the plot area stands clear of the cumulative share's "100%", and everything lies on the canvas.
TEST(OneChart, TheParetoLegendCoversNoTickOfTheShare) {
  std::vector<Cell> products, counts, severe;
  for (int k = 0; k < 365; ++k) {
    products.push_back(T("产品" + std::to_string(1000 + k)));
    // Integer division gives a steep start and a long tail: 801, 401, 267 and so on down to 3 for
    // the last product.
    counts.push_back(I(800 / (k + 1) + 1));
    severe.push_back(I(k % 3));
  }
  const Table data = make({{"产品", products}, {"证号计数", counts}, {"严重伤害数", severe}});
  for (const char* kind : {"托帕斯图", "超级托帕斯图(严重伤害数)"}) {
    // 12 × 6 inches at 100 dots per inch make the 1200 × 600 box used for the misfit check below.
    chart::Figure figure(12, 6, 100);
    figure.addSubplot();
    drawOneChart(figure, data, "涉及产品图", "产品", "证号计数", kind);
    const std::vector<chart::Piece> pieces = chart::figurePieces(figure, figure.dpi);
    // Without a "100%" among the pieces the legend would have nothing to cover, and the loop below
    // could pass without testing it.
    ASSERT_TRUE(std::any_of(pieces.begin(), pieces.end(), [](const chart::Piece& p) { return p.text == "100%"; }));
    for (const chart::Misfit& misfit : chart::misfits(pieces, chart::Box{0, 0, 1200, 600}))
      ADD_FAILURE() << kind << ": " << misfit.piece.text << (misfit.covered ? " covers " + misfit.covered->text : " is cut");
  }
}

// ---- control chart ----

TEST(ControlChart, StatisticsOfThePositiveValues) {
  // Only 2, 4 and 6 count. Their mean is 4 and their deviation, with divisor n - 1, is sqrt((4 + 0
  // + 4) / 2) = 2, so the control limits are 4 ± 6. The quartiles are interpolated to 3 and 5, and
  // 1.5 times their distance of 2 gives the limits 5 + 3 = 8 and 3 - 3 = 0.
  const ControlStatistics s = controlStatistics({0, 0, 2, 4, 6});
  EXPECT_DOUBLE_EQ(s.mean, 4.0);
  EXPECT_DOUBLE_EQ(s.std, 2.0);
  EXPECT_DOUBLE_EQ(s.upper_ctrl, 10.0);
  EXPECT_DOUBLE_EQ(s.lower_ctrl, -2.0);
  EXPECT_DOUBLE_EQ(s.midx, 4.0);
  EXPECT_DOUBLE_EQ(s.x_25, 3.0);
  EXPECT_DOUBLE_EQ(s.x_75, 5.0);
  EXPECT_DOUBLE_EQ(s.UpLimit, 8.0);
  EXPECT_DOUBLE_EQ(s.DownLimit, 0.0);
  EXPECT_EQ(lineSetTexts(s, kLineSetUcl).front(), "mean=4.0; std=2.0; UCL(μ+3σ)=10.0; LCL(μ-3σ)=-2.0");
  EXPECT_EQ(lineSetTexts(s, kLineSetQuantile).front(),
            "中位数=4.0; 第25百分位数=3.0; 第75百分位数=5.0; 异常上限(第75百分位数+1.5IQR)=8.0; IQR=2.0");

  // 29 values take Student's t with 28 degrees of freedom, 30 the normal quantile.
  const auto alternating = [](int n) {
    std::vector<double> values;
    for (int i = 0; i < n; ++i) values.push_back(i % 2 ? 1.0 : 3.0);
    return values;
  };
  const ControlStatistics s29 = controlStatistics(alternating(29));
  const ControlStatistics s30 = controlStatistics(alternating(30));
  // Dividing the margin of the interval by the standard error std / sqrt(n) leaves the quantile
  // itself, so the check does not depend on the data.
  EXPECT_NEAR((s29.ci - s29.mean) / (s29.std / std::sqrt(29.0)), 2.0484, 1e-3);
  EXPECT_NEAR((s30.ci - s30.mean) / (s30.std / std::sqrt(30.0)), 1.95996, 1e-4);

  // A single value has no deviation with divisor n - 1, so whatever is built on it is nan while
  // the mean stays 5. Without any positive value the mean and median are nan as well, and nothing
  // throws.
  const ControlStatistics one = controlStatistics({5});
  EXPECT_EQ(lineSetTexts(one, kLineSetStd)[0], "mean=5.0; std=nan; 99.73%:UCL(μ+3σ)=nan; LCL(μ-3σ)=nan; 95%CI=nan");
  const ControlStatistics none = controlStatistics({0, -1});
  EXPECT_TRUE(std::isnan(none.midx) && std::isnan(none.mean));
}

TEST(ControlChart, ChooserTakesExactlyTheChosenName) {
  // UCL is also the beginning of UCL_3STD, so a match on part of the name would select both
  // series.
  EXPECT_EQ(chosenSeries({"UCL", "UCL_3STD"}, "UCL"), (std::vector<std::string>{"UCL"}));
}

TEST(ControlChart, LineSetsAndMaximumLabels) {
  // The maximum 7.9 of s occurs at a and c, and both places get a label. The label cuts the
  // fraction off instead of rounding, which gives s:7 and not s:8. The second series t gets no
  // label for its maximum of 2.
  const Table data = make({{"k", {T("a"), T("b"), T("c")}},
                           {"报告总数", {I(1), I(2), I(3)}},
                           {"s", {F(7.9), F(2), F(7.9)}},
                           {"t", {I(1), I(2), I(0)}}});
  chart::Figure figure(12, 6);
  figure.addSubplot();
  const std::vector<std::string> texts = drawRiskPlot(figure, data, "k", {"s", "t"}, 100, kLineSetUcl);
  const chart::Axes& axes = *figure.axes().front();
  EXPECT_TRUE(texts.empty());
  EXPECT_EQ(textsOf(axes), (std::vector<std::string>{"s:7", "s:7"}));
  // With 100 as the mode no lines are drawn and no texts returned, although a line set is passed.
  // The single-series call further down passes 0 and gets eight lines and two texts, but no
  // maximum labels.
  EXPECT_EQ(countOf<chart::AxLine>(axes), 0u);
  EXPECT_EQ(countOf<chart::BarSeries>(axes), 1u);
  EXPECT_EQ(axes.title, "控制图");
  // A peak beyond 64 bits is labelled in its text form.
  for (const auto& [peak, label] : {std::pair<double, const char*>{1e20, "s:1e+20"}, std::pair<double, const char*>{INFINITY, "s:inf"}}) {
    const Table high = make({{"k", {T("a")}}, {"报告总数", {I(1)}}, {"s", {F(peak)}}});
    chart::Figure tall(12, 6);
    tall.addSubplot();
    drawRiskPlot(tall, high, "k", {"s"}, 100, kLineSetUcl);
    EXPECT_EQ(textsOf(*tall.axes().front()), std::vector<std::string>{std::string(label)});
  }

  chart::Figure single(12, 6);
  single.addSubplot();
  EXPECT_EQ(drawRiskPlot(single, data, "k", {"s"}, 0, kLineSetStd).size(), 2u);
  EXPECT_EQ(countOf<chart::AxLine>(*single.axes().front()), 8u);
  EXPECT_TRUE(textsOf(*single.axes().front()).empty());
  EXPECT_EQ(single.axes().front()->legend->entries.size(), 10u);  // bars, series, eight lines
}

// ---- daily report series ----

TEST(DailySeries, MovingStatisticsRoundedAtEveryStage) {
  // Report R1 on three rows counts once, on its first row's day; 2024-01-02 has none.
  const Table reports = make({{"报告编码", {T("R1"), T("R2"), T("R1"), T("R3"), T("R4"), T("R5"), T("R6"), T("R1")}},
                              {"事件发生日期", {D(2024, 1, 1), D(2024, 1, 1), D(2024, 1, 3), D(2024, 1, 3), D(2024, 1, 3),
                                               D(2024, 1, 3), D(2024, 1, 3), D(2024, 1, 5)}}});
  // The last row is held back for the single-day case below. The counts are 2, 0 and 4, with
  // averages 2, 1 and 2 and targets 2, 1.5 and 1.67. On the second day the mean of 2 and 1.5 is
  // 1.75 and their deviation 0.3536 is stored as 0.35, so UCL_3STD is 1.75 + 3 × 0.35 = 2.8; the
  // unrounded deviation would give 2.81.
  const Table daily = TOOLS_time(reports.take(std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}), "事件发生日期", 0);
  EXPECT_EQ(dump(daily.drop({"time"})),
            (std::vector<std::string>{"报告总数 | 30日移动平均数 | 目标值 | 均值 | 标准差 | UCL_3STD",
                                      "2 | 2.0 | 2.0 | 2.0 | nan | nan", "0 | 1.0 | 1.5 | 1.75 | 0.35 | 2.8",
                                      "4 | 2.0 | 1.67 | 1.72 | 0.25 | 2.47"}));
  EXPECT_EQ(daily.column("time").text(1), "2024-01-02 00:00:00");
  EXPECT_EQ(daily.column("time").dateKind(), table::DateKind::Date);
  // R1 alone on 2024-01-05 makes a series of one day. Its averages equal the count, and the
  // deviation and the limit built on it are missing.
  const Table one = TOOLS_time(reports.take(std::vector<uint32_t>{7}), "事件发生日期", 0);
  EXPECT_EQ(dump(one.drop({"time"})).back(), "1 | 1.0 | 1.0 | 1.0 | nan | nan");
}

// Forty days: from the 31st day on each averaging window drops its oldest day, and every derived
// column is rounded before the next one reads it (a third is stored as 0.33), as recomputed here.
TEST(DailySeries, ThirtyDayWindowsAndRoundingAtEachStage) {
  std::vector<Cell> codes, dates;
  std::vector<double> counts;
  for (int day = 0; day < 40; ++day) {
    // The formula gives 0 for day 0, and a first day without reports would not be in the series,
    // so it is set to 1. Day 39 gives 273 % 5 = 3, so the series really ends there and has 40
    // rows. Days 5, 10, 15 and so on have no report and must still appear, with a count of 0.
    const int n = day == 0 ? 1 : (day * 7) % 5;
    counts.push_back(n);
    for (int k = 0; k < n; ++k) {
      // Day and number together make each code unique; a repeated code would be counted only once
      // and spoil the expected counts.
      codes.push_back(T(std::to_string(day) + "-" + std::to_string(k)));
      dates.push_back(Cell::datetime(table::DateTime{table::makeDateTime(2024, 1, 1).ns + day * 86'400'000'000'000LL}));
    }
  }
  const Table reports = make({{"报告编码", codes}, {"事件发生日期", dates}});
  const Table before = reports;
  const Table daily = TOOLS_time(reports, "事件发生日期", 0);
  ASSERT_EQ(daily.rowCount(), 40u);
  // std::nearbyint rounds halves to the even neighbour in the default rounding mode, unlike
  // std::round, which rounds them away from zero.
  const auto round2 = [](double v) { return std::nearbyint(v * 100) / 100; };
  // The window ends at `day` and holds at most 30 values: day 29 still starts at 0, day 30 starts
  // at 1. The test for 29 also keeps the unsigned subtraction from wrapping on the early days.
  const auto moving = [](const std::vector<double>& values, size_t day, bool deviation) {
    const size_t first = day >= 29 ? day - 29 : 0, n = day - first + 1;
    double mean = 0;
    for (size_t d = first; d <= day; ++d) mean += values[d] / static_cast<double>(n);
    if (!deviation) return mean;
    if (n < 2) return std::nan("");
    double squares = 0;
    for (size_t d = first; d <= day; ++d) squares += (values[d] - mean) * (values[d] - mean);
    return std::sqrt(squares / static_cast<double>(n - 1));
  };
  // Each stage fills its whole array before the next one starts, because a window reads the stored
  // values of earlier days. Mean and deviation are both taken from the rounded targets.
  std::vector<double> average(40), target(40), mean(40), deviation(40);
  for (size_t day = 0; day < 40; ++day) average[day] = round2(moving(counts, day, false));
  for (size_t day = 0; day < 40; ++day) target[day] = round2(moving(average, day, false));
  for (size_t day = 0; day < 40; ++day) {
    mean[day] = round2(moving(target, day, false));
    deviation[day] = round2(moving(target, day, true));
  }
  // A missing cell becomes nan, so it has to be tested with std::isnan; EXPECT_DOUBLE_EQ fails
  // even when both sides are nan. That is why day 0 has its own branch below.
  const auto value = [&](const char* column, size_t day) {
    const Cell cell = daily.at(day, column);
    return cell.isNa() ? std::nan("") : cell.asFloat();
  };
  for (size_t day = 0; day < 40; ++day) {
    EXPECT_DOUBLE_EQ(value("30日移动平均数", day), average[day]) << day;
    EXPECT_DOUBLE_EQ(value("目标值", day), target[day]) << day;
    EXPECT_DOUBLE_EQ(value("均值", day), mean[day]) << day;
    if (day == 0) {
      EXPECT_TRUE(std::isnan(value("标准差", day)));
      EXPECT_TRUE(std::isnan(value("UCL_3STD", day)));
    } else {
      EXPECT_DOUBLE_EQ(value("标准差", day), deviation[day]) << day;
      EXPECT_DOUBLE_EQ(value("UCL_3STD", day), round2(mean[day] + 3 * deviation[day])) << day;
    }
  }
  // Day 3 (counts 1, 2, 4): the third day's average 2.33 enters the next stage as stored.
  EXPECT_DOUBLE_EQ(value("30日移动平均数", 2), 2.33);
  EXPECT_DOUBLE_EQ(value("目标值", 2), round2((1.0 + 1.5 + 2.33) / 3));
  // The caller's table is the same after the call.
  EXPECT_EQ(dump(reports), dump(before));
}

TEST(DailySeries, TableModeCountsHarmGrades) {
  // 严重伤害 with a trailing space counts as a report but not as severe harm, so the first day has 2
  // reports and 1 severe. R4 has no date and is left out, which leaves one death. 2024-05-02 has
  // no report and is filled in with zeros.
  const Table reports = make({{"报告编码", {T("R1"), T("R2"), T("R3"), T("R4")}},
                              {"报告日期", {D(2024, 5, 1), D(2024, 5, 1), D(2024, 5, 3), M()}},
                              {"伤害", {T("严重伤害"), T("严重伤害 "), T("死亡"), T("死亡")}}});
  const Table daily = TOOLS_time(reports, "报告日期", 1);
  EXPECT_EQ(dump(daily), (std::vector<std::string>{"报告总数 | 严重伤害数 | 死亡数量 | time",
                                                   "2 | 1 | 0 | 2024-05-01 00:00:00", "0 | 0 | 0 | 2024-05-02 00:00:00",
                                                   "1 | 0 | 1 | 2024-05-03 00:00:00"}));
  EXPECT_EQ(daily.column("time").dateKind(), table::DateKind::Date);
  // Mode 1 needs the 伤害 column, and the named date column must exist; here the table has only
  // 报告日期.
  EXPECT_THROW(TOOLS_time(reports.drop({"伤害"}), "报告日期", 1), Error);
  EXPECT_THROW(TOOLS_time(reports, "事件发生日期", 0), Error);
}

}  // namespace charts_test
}  // namespace veltora::basicstats
