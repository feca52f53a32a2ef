/*
 * Checks `STAT_pinzhong`, which counts the values of one report column and returns them as a table
 * with shares and a tag for drilling down; the mode `whx` decides how cells are read and whether
 * reports or rows are counted. Along with the table it returns `source`, the rows with their
 * derived or rewritten columns, which the drill-down needs to find the rows behind a key. Modes 2
 * and 3 look up terms in a workbook, so the tests write one into a temporary folder first.
 * Hand-counted cases cover the modes, and random cells are checked against a plain row-by-row
 * count.
 */
#include "basicstats/evaluation/pinzhong.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "basicstats/keywords/topics.h"
#include "basicstats/viewer/drill_down.h"
#include "basicstats/keywords/keyword_library.h"
#include "core/io/write.h"
#include "core/platform/thread_pool.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"

namespace veltora::basicstats {
namespace pinzhong_test {

using table::Cell;
using table::Table;
using testsupport::column;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::T;

// Report 1 has two rows that differ in year and holder, which makes counting reports and counting
// rows give different results. Report 4 lacks most values, to show what a missing cell does in
// each mode.
Table drugReports() {
  return testsupport::makeTable({
      {"报告编码", {T("1"), T("1"), T("2"), T("3"), T("4")}},
      {"报告类型-新的", {T("新的"), T("新的"), T(" "), T(" "), T(" ")}},
      {"报告年份", {I(2024), I(2023), I(2023), I(2023), I(2022)}},
      {"上市许可持有人名称", {T("甲"), T("乙"), T("甲"), T("甲"), M()}},
      {"不良反应结果", {T("未好转"), T("未好转"), T("好转，死亡"), T("痊愈 不详"), M()}},
      {"评价状态", {T("A"), T("A"), T("A"), M(), M()}},
      {"县评价", {T("B"), T("B"), M(), M(), M()}},
      {"市评价", {T("C"), T("C"), M(), M(), M()}},
      {"省评价", {T("D"), T("D"), M(), M(), M()}},
      {"国家评价", {T("E"), T("E"), M(), T("E"), M()}},
      {"器械故障表现", {T("头痛；恶心、头痛"), T("头痛"), T("皮疹*"), M(), T("皮疹（严重）；")}},
      {"不良反应-code", {F(100.0), F(200.0), F(100.0), F(300.0), M()}},
  });
}

// Every mode over one drug table: keys and counts, shares, tags, and the rows a key drills to.
TEST(PinzhongTest, ModesAsOneTable) {
  testing::TempFolder folder;
  const auto sheet = [](std::vector<Cell> codes, std::vector<Cell> pts, std::vector<Cell> socs) {
    return testsupport::makeTable({{"code", codes}, {"PT", pts}, {"SOC", socs}});
  };
  // Code 200 has different terms in "simple" and "my", so the result tells which sheet wins. The
  // "x" entries of "onept" must not show up for code 100, which "simple" also holds.
  const std::vector<io::NamedTable> sheets = {
      {"simple", sheet({I(100), I(200)}, {T("头痛"), T("恶心")}, {T("神经系统"), T("胃肠系统")})},
      {"onept", sheet({I(100)}, {T("x")}, {T("x")})},
      {"my", sheet({I(200)}, {T("呕吐")}, {T("神经系统")})}};
  io::writeXlsx(folder / kMeddraWorkbook, sheets);
  const Table data = drugReports();
  // Modes 4 and 5 are given "x", a column the table lacks, because they read fixed columns. Mode 4
  // takes 死亡 from "好转，死亡" and leaves out report 4, so three reports share 100 percent. Mode 0
  // counts terms over rows: 头痛 occurs twice in the first cell and once in the second, 3 of 8 terms
  // or 37.5. The trailing separator in the last cell yields the empty term.
  const struct {
    const char* column;
    int whx;
    std::vector<std::string> keys, counts, shares;
    const char* tag;
  } cases[] = {
      // Each report once, in the year of its first row.
      {"报告年份", -1, {"2022", "2023", "2024"}, {"1", "2", "1"}, {"25.0", "50.0", "25.0"}, "dfx_deepview_['报告年份']"},
      {"上市许可持有人名称", 1, {"甲", "乙"}, {"3", "1"}, {"75.0", "25.0"}, "dfx_deepview_['上市许可持有人名称']"},
      {"x", 4, {"不详", "未好转", "死亡"}, {"1", "1", "1"}, {"33.33", "33.33", "33.33"}, "dfx_deepview_['不良反应结果2']"},
      {"x", 5, {"E", "A"}, {"2", "1"}, {"66.67", "33.33"}, "dfx_deepview_['最终的关联性评价']"},
      {"器械故障表现", 0, {"头痛", "皮疹", "恶心", "未填写", ""}, {"3", "2", "1", "1", "1"}, {"37.5", "25.0", "12.5", "12.5", "12.5"},
       "dfx_deepvie2_['器械故障表现']"},
      {"不良反应-code", 2, {"100", "200", "300", "未填写"}, {"2", "1", "1", "1"}, {"40.0", "20.0", "20.0", "20.0"},
       "dfx_deepvie2_['不良反应-code']"},
      {"不良反应-code", 3, {"神经系统"}, {"3"}, {"100.0"}, "dfx_deepvie2_['SOC']"},
  };
  for (const auto& c : cases) {
    const Composition result = STAT_pinzhong(data, c.column, c.whx, folder.path());
    ASSERT_TRUE(result.table) << c.whx;
    const Table& t = *result.table;
    // Mode 3 names both its count and its share after the SOC, while mode 2 changes just the
    // share's name.
    const std::string count = c.whx == 3 ? "SOC计数" : "计数";
    const std::string share = c.whx == 3 ? "soc构成比(%)" : c.whx == 2 ? "code构成比(%)" : "构成比(%)";
    EXPECT_EQ(column(t, t.name(0)), c.keys) << c.whx;
    EXPECT_EQ(column(t, count), c.counts) << c.whx;
    EXPECT_EQ(column(t, share), c.shares) << c.whx;
    EXPECT_EQ(t.column("报表类型").text(0), c.tag) << c.whx;
    if (c.whx == 1 || c.whx == 5) {
      const auto drilled = std::get<DrillResult>(trefun_1({t, 0, result.source, 10, "药品"}));
      // The drill-down returns rows while 计数 counts reports. In mode 5, E has reports 1 and 3, but
      // report 1 has two rows, so three rows come back for a count of 2.
      EXPECT_EQ(static_cast<int64_t>(drilled.table.rowCount()), t.at(0, "计数").asInt() + (c.whx == 5 ? 1 : 0)) << c.whx;
    }
  }
  // The custom term wins over the standard one of the same code; SOC names list the terms by count.
  const Table perCode = *STAT_pinzhong(data, "不良反应-code", 2, folder.path()).table;
  EXPECT_EQ(column(perCode, "PT"), (std::vector<std::string>{"头痛", "呕吐", "nan", "nan"}));
  // Codes 100 and 200 fall under the same SOC, so both rows show its total of 2 + 1. Code 300 and
  // the unfilled cell have no entry in the workbook and stay "nan".
  EXPECT_EQ(column(perCode, "SOC计数"), (std::vector<std::string>{"3.0", "3.0", "nan", "nan"}));
  const Table socs = *STAT_pinzhong(data, "不良反应-code", 3, folder.path()).table;
  EXPECT_EQ(column(socs, "具体名称"), (std::vector<std::string>{"头痛(2)、呕吐(1)、"}));
  // The caller's table keeps its missing cells.
  EXPECT_TRUE(data.column("器械故障表现").isMissing(3));
  // Modes 2 and 3 say on the console that they are counting, before they read the workbook; the
  // others say nothing.
  for (const int whx : {2, 3, 0}) {
    std::ostringstream console;
    STAT_pinzhong(data, "不良反应-code", whx, folder.path(), &console);
    EXPECT_EQ(console.str(), whx == 0 ? "" : "正在统计，请稍后...\n") << whx;
  }
  // Without the workbook: the line, the box, no table.
  std::filesystem::remove(folder / kMeddraWorkbook);
  std::ostringstream console;
  // A workbook that cannot be read is reported through `notices` with an empty `table`, not by an
  // exception, so a caller has to test `table` before using it.
  const Composition failed = STAT_pinzhong(data, "不良反应-code", 2, folder.path(), &console);
  EXPECT_EQ(console.str(), "正在统计，请稍后...\n");
  EXPECT_FALSE(failed.table);
  ASSERT_EQ(failed.notices.size(), 1u);
  EXPECT_EQ(failed.notices[0].second, "标准术语集无法加载。");
  EXPECT_FALSE(STAT_pinzhong(data, "报告年份", 7, folder.path()).table);
}

// Term counts cut each distinct cell once; the counts, their order and the rewritten column are
// those of cutting every row, on any number of threads, for text and for other columns.
TEST(PinzhongTest, TermCountsEqualRowByRowCounting) {
  testing::TempFolder folder;
  // The pieces are chosen to collide: 未填写 is also what a missing cell becomes, and "*" turns into
  // an empty term once the stars are removed in mode 0.
  const char* const pieces[] = {"头痛", "皮疹*", "恶心", "未填写", "", "（严重）", "1.0", "*"};
  const char* const separators[] = {"；", "、", ",", "┋"};
  std::mt19937 random(3);
  std::vector<Cell> terms, numbers;
  for (int row = 0; row < 9000; ++row) {
    if (random() % 6 == 0) {
      terms.push_back(M());
    } else {
      std::string text = pieces[random() % 8];
      for (unsigned more = random() % 3; more > 0; --more) text += std::string(separators[random() % 4]) + pieces[random() % 8];
      terms.push_back(T(text));
    }
    // Quarters from 0 to 9.75 mix whole and fractional codes, and 40 values over 9000 rows repeat
    // often enough to exercise the counting by distinct cells.
    numbers.push_back(random() % 5 == 0 ? M() : F(random() % 40 / 4.0));
  }
  // The rows share one report code, so a count by distinct reports would give far smaller numbers
  // than the reference.
  const Table data = testsupport::makeTable({{"报告编码", std::vector<Cell>(terms.size(), T("1"))},
                                             {"报告类型-新的", std::vector<Cell>(terms.size(), T(" "))},
                                             {"器械故障表现", terms},
                                             {"不良反应-code", numbers}});
  // Row by row: the rewritten cell, its pieces, and the pieces in order of first appearance.
  const auto reference = [&](const std::string& name, bool codes) {
    std::vector<std::string> rewritten, order;
    std::map<std::string, int64_t> counts;
    const table::Column& cells = data.column(name);
    for (size_t row = 0; row < cells.size(); ++row) {
      const Cell cell = cells.at(row);
      std::string text = cell.isMissing() ? "未填写" : codes ? codeText(cell) : table::textForm(cell);
      if (!cell.isMissing() && !codes && cell.isText()) std::erase(text, '*');
      rewritten.push_back(text);
      std::vector<std::string> items;
      faultItems(text, true, items);
      for (const std::string& item : items)
        if (counts[item]++ == 0) order.push_back(item);
    }
    // The sort has to be stable, because terms with equal counts are expected in order of first
    // appearance.
    std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) { return counts[a] > counts[b]; });
    std::vector<std::string> numbersOut;
    for (const std::string& item : order) numbersOut.push_back(std::to_string(counts[item]));
    return std::tuple{order, numbersOut, rewritten};
  };
  const struct {
    const char* column;
    int whx;
  } cases[] = {{"器械故障表现", 0}, {"不良反应-code", 0}, {"器械故障表现", 2}, {"不良反应-code", 2}};
  // No cell in the data has the code 100, so keys and counts must come out in full even when the
  // lookup finds no term.
  const auto sheet = testsupport::makeTable({{"code", {I(100)}}, {"PT", {T("头痛")}}, {"SOC", {T("神经系统")}}});
  const std::vector<io::NamedTable> sheets = {{"simple", sheet}, {"onept", sheet}, {"my", sheet}};
  io::writeXlsx(folder / kMeddraWorkbook, sheets);
  for (const size_t threads : {1, 8}) {
    platform::setThreadCount(threads);
    for (const auto& c : cases) {
      const auto [keys, counts, rewritten] = reference(c.column, c.whx != 0);
      const Composition result = STAT_pinzhong(data, c.column, c.whx, folder.path());
      ASSERT_TRUE(result.table);
      const std::string key = c.whx == 0 ? "index" : "code";
      EXPECT_EQ(column(*result.table, key), keys) << c.column << c.whx << " on " << threads;
      EXPECT_EQ(column(*result.table, "计数"), counts) << c.column << c.whx;
      // The rewritten column in `source` is compared for mode 0 alone; for mode 2 the keys and
      // counts are the check.
      if (c.whx == 0) {
        EXPECT_EQ(column(result.source, c.column), rewritten) << c.column;
      }
    }
  }
  platform::setThreadCount(0);
}

}  // namespace pinzhong_test
}  // namespace veltora::basicstats

namespace veltora::basicstats {
namespace pinzhong_test {

// The final causality: the text between the last "(" with a ")" behind it and that ")", so the most
// senior filled level; all five missing gives ")" and no final causality.
TEST(PinzhongTest, FinalCausalityOfEveryLevelPattern) {
  const struct {
    std::vector<Cell> levels;  // 评价状态, 县评价, 市评价, 省评价, 国家评价
    const char* summary;
    const char* final;
  } cases[] = {
      {{T("A"), T("B"), T("C"), T("D"), T("E")}, "(A(B(C(D(E)", "E"},
      {{T("A"), T("B"), T("C"), T("D"), M()}, "(A(B(C(D)", "D"},
      {{T("A"), T("B"), M(), M(), M()}, "(A(B)", "B"},
      {{M(), M(), M(), M(), T("E")}, "(E)", "E"},
      {{M(), M(), M(), M(), M()}, ")", "nan"},
  };
  // Same order as `levels`, since the loop below pairs them by index; column 0 holds the report
  // code, hence `level + 1`.
  const char* const names[] = {"评价状态", "县评价", "市评价", "省评价", "国家评价"};
  testsupport::NamedCells columns = {{"报告编码", {}}};
  for (const char* name : names) columns.push_back({name, {}});
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    // A code of its own makes each pattern a separate report, so none is merged with another in
    // the final count.
    columns[0].second.push_back(T("r" + std::to_string(index)));
    for (std::size_t level = 0; level < 5; ++level) columns[level + 1].second.push_back(cases[index].levels[level]);
  }
  const Composition result = STAT_pinzhong(testsupport::makeTable(columns), "报告编码", 5, "");
  ASSERT_TRUE(result.table);
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    EXPECT_EQ(result.source.column("关联性评价汇总").text(index), cases[index].summary) << index;
    EXPECT_EQ(result.source.column("最终的关联性评价").text(index), cases[index].final) << index;
  }
  // E twice first; B and D once each, in an order the sort leaves open.
  const auto finals = column(*result.table, "最终的关联性评价");
  ASSERT_EQ(finals.size(), 3u);
  EXPECT_EQ(finals[0], "E");
  EXPECT_EQ(std::set<std::string>(finals.begin() + 1, finals.end()), (std::set<std::string>{"B", "D"}));
  // Five reports give a total of four, because the one with no level filled has no final causality
  // to count.
  EXPECT_EQ(column(*result.table, "计数"), (std::vector<std::string>{"2", "1", "1"}));
}

TEST(PinzhongTest, TermSharesOfTwoAndOne) {
  const Table data = testsupport::makeTable({{"报告编码", {T("1"), T("2")}}, {"器械故障表现", {T("头痛；恶心"), T("头痛")}}});
  const Composition result = STAT_pinzhong(data, "器械故障表现", 0, "");
  ASSERT_TRUE(result.table);
  // Shares are taken over the three terms, not the two reports: 头痛 has 2 of 3 and 恶心 1 of 3.
  EXPECT_EQ(column(*result.table, "构成比(%)"), (std::vector<std::string>{"66.67", "33.33"}));
}

}  // namespace pinzhong_test
}  // namespace veltora::basicstats
