/*
 * Checks the single-day warning step by step on small hand-built tables whose results can be
 * worked out by hand. The data path runs from the parameter sheet and raw reports through
 * warningWindows, productAggregates, impactScores and historyScoresFrom to warningTable, and keti
 * is then run over the whole chain. Later steps are mostly fed tables built in the shape the
 * earlier step leaves, so a failure points at one step. The builders return fresh tables, so no
 * state passes between tests. Expected tables are compared as text, which makes column order, row
 * order and the difference between "1" and "1.0" part of what is checked.
 */
#include "basicstats/warning/warning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "core/platform/error.h"
#include "core/table/dates.h"
#include "tests/support/table_fixture.h"

namespace veltora::basicstats {
namespace warning_test {

using table::Cell;
using table::Table;
using testsupport::dump;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::T;

// The hour defaults to midnight, so a report dated with three arguments falls exactly on a window
// edge; a fourth argument moves it past that edge.
Cell D(int y, unsigned m, unsigned d, unsigned h = 0) { return Cell::datetime(table::makeDateTime(y, m, d, h)); }

WarningParameters parameters() {
  WarningParameters p;
  // The second alternative, "nan", is there to catch a search text that writes missing cells out
  // as words: rows with empty cells would then be marked.
  p.k4_values = "断裂|nan";
  p.k5_values = "渗漏";
  p.k6_values = "操作不当";
  return p;
}

// Reports of two products; R3 stands first under product B, then again under product A.
Table reports() {
  // Holder, category and kind are the same in all six rows, so only product name and registration
  // number split the reports into groups.
  const std::vector<Cell> holder(6, T("H")), kind(6, T("无源")), category(6, T("导管"));
  // The columns are read downwards: row 3 is R3 under B and row 5 is R3 under A. The dates are
  // deliberately out of order, because the windows come back sorted by date and that order decides
  // which R3 stands first.
  return testsupport::makeTable({
      {"报告日期", {D(2024, 12, 30), D(2024, 11, 30), D(2024, 11, 29), D(2024, 12, 1), D(2024, 12, 30, 10), D(2024, 12, 2)}},
      {"报告编码", {T("R1"), T("R2"), T("R9"), T("R3"), T("R5"), T("R3")}},
      {"上市许可持有人名称", holder},
      {"产品类别", kind},
      {"规整后品类", category},
      {"产品名称", {T("A"), T("A"), T("A"), T("B"), T("A"), T("A")}},
      {"注册证编号/曾用注册证编号", {T("Z1"), T("Z1"), T("Z1"), T("Z2"), T("Z1"), T("Z1")}},
      {"产品批号", {T("b1"), T("b1"), T("b2"), M(), T("b3"), T("b2")}},
      {"型号", {T("m"), M(), M(), M(), M(), M()}},
      {"规格", {M(), M(), M(), M(), M(), M()}},
      {"单位名称", {T("U1"), T("U2"), T("U1"), T("U3"), T("U1"), T("U1")}},
      {"伤害", {T("严重伤害"), T("死亡"), T("其他"), T("严重伤害"), T("其他"), T("严重伤害")}},
      {"持有人报告状态", {T("待评价"), T("已评价"), M(), M(), M(), M()}},
      {"伤害与评价", {T("严重伤害待评价"), M(), M(), M(), M(), M()}},
      {"器械故障表现", {T("断裂"), T("断裂断裂"), T("渗漏"), T("断裂"), M(), T("x")}},
      {"伤害表现", {M(), T("渗漏"), M(), M(), M(), M()}},
      {"使用过程", {M(), M(), M(), M(), M(), M()}},
      {"事件原因分析描述", {M(), T("操作不当"), M(), M(), M(), M()}},
      {"初步处置情况", {M(), M(), M(), M(), M(), M()}},
  });
}

TEST(WarningParameters, FirstSevenRowsOfWeightAndPattern) {
  std::vector<Cell> weights, patterns;
  for (int row = 0; row < 8; ++row) {
    weights.push_back(F(row + 0.5));
    patterns.push_back(T("p" + std::to_string(row)));
  }
  // Rows are taken by position: weights 0.5 to 6.5 fill k1 to k7, and the patterns in rows 3 to 5
  // fill k4_values to k6_values. The eighth row is ignored.
  const WarningParameters p = warningParameters(testsupport::makeTable({{"权重", weights}, {"值", patterns}}));
  EXPECT_EQ(p.k1, 0.5);
  EXPECT_EQ(p.k7, 6.5);
  EXPECT_EQ(p.k4_values, "p3");
  EXPECT_EQ(p.k6_values, "p5");
  // Six rows leave k7 without a weight, which must be an Error and not a default. The same holds
  // below for a sheet without the 值 column.
  weights.resize(6);
  patterns.resize(6);
  EXPECT_THROW(warningParameters(testsupport::makeTable({{"权重", weights}, {"值", patterns}})), Error);
  EXPECT_THROW(warningParameters(testsupport::makeTable({{"权重", weights}})), Error);
}

TEST(WarningWindows, BothEndsIncludedAndMarksOverTheSearchText) {
  // Rows come back oldest first: R2, R3 of B, R3 of A, R1. A mark is 1.0 however often the pattern
  // occurs, as R2's 断裂断裂 shows, and missing when nothing matches. R2 gets its other two marks from
  // 伤害表现 and 事件原因分析描述, so the search text spans several columns.
  const WarningWindows w = warningWindows(reports(), parameters(), "器械", table::makeDateTime(2024, 12, 30));
  // D−30 (11-30) is in the month; D−31 (11-29) only in the year; the warning day at 10:00 in neither.
  EXPECT_EQ(dump(w.data30.select({"报告编码", "高度关注关键字", "二级敏感词", "减分项"})),
            (std::vector<std::string>{"报告编码 | 高度关注关键字 | 二级敏感词 | 减分项", "R2 | 1.0 | 1.0 | 1.0",
                                      "R3 | 1.0 | nan | nan", "R3 | nan | nan | nan", "R1 | 1.0 | nan | nan"}));
  // Of the six rows only R5 drops out, since its 10:00 lies after the midnight that ends the
  // window; R9 is too old for the month but counts here.
  EXPECT_EQ(w.data365.rowCount(), 5u);
  EXPECT_EQ(w.data30.name(0), "报告日期");
  // A missing cell adds no "nan" to the search text, so the pattern's "nan" marks nothing more.
  const WarningWindows drugs = warningWindows(reports(), parameters(), "药品", table::makeDateTime(2024, 12, 30));
  EXPECT_EQ(drugs.data30.column("二级敏感词").text(0), "nan");  // R2's 渗漏 is in 伤害表现 only
  // An unclosed group cannot be compiled as a pattern, and the failure has to surface as the
  // project's Error type.
  EXPECT_THROW(warningWindows(reports(), WarningParameters{0, 0, 0, 0, 0, 0, 0, "(", "a", "b"}, "器械",
                              table::makeDateTime(2024, 12, 30)),
               Error);
}

TEST(ProductAggregates, TableBCountsEachReportUnderItsFirstProduct) {
  const WarningWindows w = warningWindows(reports(), parameters(), "器械", table::makeDateTime(2024, 12, 30));
  // Two ways of counting meet in one row. Report and batch counts and the keyword marks use every
  // row of the product, so A has 3 reports and R3 adds to b2. Harm, unit and pending counts use
  // only the first row of each report code: R3 is serious, but it counts under B, which leaves A
  // with R1 alone.
  const Table df30 = productAggregates(w.data30);
  ASSERT_EQ(df30.columnCount(), 21u);
  EXPECT_EQ(dump(df30.select({"产品名称", "证号计数", "批号个数", "批号列表", "严重伤害数", "死亡数量", "单位个数",
                              "单位列表", "待评价数", "严重伤害待评价数", "高度关注关键字", "二级敏感词"})),
            (std::vector<std::string>{
                "产品名称 | 证号计数 | 批号个数 | 批号列表 | 严重伤害数 | 死亡数量 | 单位个数 | 单位列表 | 待评价数 | "
                "严重伤害待评价数 | 高度关注关键字 | 二级敏感词",
                "A | 3 | 2 | {'b1': 2, 'b2': 1} | 1 | 1 | 2 | {'U2': 1, 'U1': 1} | 1 | 1 | 2.0 | 1.0",
                "B | 1 | 0 | {} | 1 | 0 | 1 | {'U3': 1} | 0 | 0 | 1.0 | 0.0"}));
}

// R3 stands first under A this time, so product B has no report of its own in table B; the report
// date is the last column, as an export has it.
TEST(ProductAggregates, AProductWithoutFirstRowsHasEmptyCountsAndTheDateComesFirst) {
  // Swapping the two dates of R3 puts A's row before B's once the window is sorted, so A now owns
  // the report: its serious count rises from 1 to 2, and U1 is listed twice.
  Table data = reports();
  data.set(3, data.position("报告日期"), D(2024, 12, 2));
  data.set(5, data.position("报告日期"), D(2024, 12, 1));
  std::vector<std::string> dateLast;
  for (const std::string& name : data.names())
    if (name != "报告日期") dateLast.push_back(name);
  dateLast.push_back("报告日期");
  data = data.select(dateLast);

  const WarningWindows w = warningWindows(data, parameters(), "器械", table::makeDateTime(2024, 12, 30));
  EXPECT_EQ(w.data30.name(0), "报告日期");
  EXPECT_EQ(w.data365.name(0), "报告日期");
  // Exactly four more columns than the input shows that the date was moved to the front and not
  // copied there.
  EXPECT_EQ(w.data30.columnCount(), data.columnCount() + 4);
  const Table df30 = productAggregates(w.data30);
  // B's table-B values are empty, so the join makes those counts decimals.
  EXPECT_EQ(dump(df30.select({"产品名称", "证号计数", "严重伤害数", "死亡数量", "单位个数", "单位列表", "待评价数",
                              "严重伤害待评价数", "高度关注关键字", "二级敏感词", "减分项"})),
            (std::vector<std::string>{
                "产品名称 | 证号计数 | 严重伤害数 | 死亡数量 | 单位个数 | 单位列表 | 待评价数 | 严重伤害待评价数 | "
                "高度关注关键字 | 二级敏感词 | 减分项",
                "A | 3 | 2.0 | 1.0 | 2.0 | {'U1': 2, 'U2': 1} | 1.0 | 1.0 | 2.0 | 1.0 | 1.0",
                "B | 1 | nan | nan | nan | nan | nan | nan | nan | nan | nan"}));

  // The whole run: B has no kept batch either, so its score and explanation stay empty and it
  // stands last.
  const Table sheet = testsupport::makeTable({{"权重", {I(1), I(2), I(3), I(4), I(5), I(-1), I(999)}},
                                              {"值", {M(), M(), M(), T("断裂"), T("渗漏"), T("不会出现"), M()}}});
  // The whole run is given a month column; the window and aggregate steps above work without it.
  data.append("事件发生月份", table::Column::texts(std::vector<std::string>(data.rowCount(), "2024-12")));
  const FaultClasses none = [](const Table&, std::span<const uint32_t>, const PsurRequest&) -> std::optional<ClassCounts> { return std::nullopt; };
  const WarningRun run = keti(data, sheet, "器械", table::makeDateTime(2024, 12, 30), none, nullptr);
  ASSERT_EQ(run.table.rowCount(), 2u);
  EXPECT_EQ(run.table.text(1, run.table.position("产品名称")), "B");
  EXPECT_TRUE(run.table.at(1, "评分说明").isNa());
  EXPECT_TRUE(run.table.at(1, "总体评分").isNa());
  EXPECT_FALSE(run.table.at(0, "总体评分").isNa());
}

TEST(EmptyWindowNotice, NamesTheWindowAndTheReportDates) {
  const Table dated = testsupport::makeTable({{"报告日期", {D(2023, 5, 2), M(), D(2024, 6, 30), D(2023, 1, 5)}}});
  // The range is the smallest and largest date present, whatever the row order, with missing dates
  // skipped: 2023-01-05 stands in the last row.
  EXPECT_EQ(emptyWindowNotice(dated, table::makeDateTime(2024, 12, 30)),
            "预警日期2024-12-30前30天（2024-11-30至2024-12-30）内没有报告；数据的报告日期在2023-01-05至2024-06-30之间。");
  // A warning day with a time of day prints it at all three places, while midnight prints the date
  // alone. Thirty days are counted back, not one month: from 1 March 2022 that gives 30 January.
  EXPECT_EQ(emptyWindowNotice(dated, table::makeDateTime(2022, 3, 1, 12)),
            "预警日期2022-03-01 12:00:00前30天（2022-01-30 12:00:00至2022-03-01 12:00:00）内没有报告；"
            "数据的报告日期在2023-01-05至2024-06-30之间。");
  EXPECT_EQ(emptyWindowNotice(testsupport::makeTable({{"报告日期", {M()}}}), table::makeDateTime(2024, 12, 30)),
            "预警日期2024-12-30前30天（2024-11-30至2024-12-30）内没有报告，数据中没有报告日期。");
}

// One report of a 30-day window: its product, batch, model, harm, unit and marks.
struct Report {
  // The tests fill these fields by position, and nearly all are strings, so reordering them would
  // still compile and silently put a harm into the model or a unit into the batch.
  std::string code, product = "P", category = "无源", batch = "b", model = "m", harm = "其他", unit = "U";
  double mark = std::nan("");
  std::string reg = "";  // "Z-" and the product when empty
};

// Builds what productAggregates and impactScores read, without going through warningWindows, so
// marks are given directly and there is no date column. An empty batch, model or unit becomes a
// missing cell; a harm is always written as text.
Table window(const std::vector<Report>& reports) {
  std::vector<Cell> codes, products, categories, batches, models, harms, units, marks, holders, kinds, numbers, blank;
  for (const Report& r : reports) {
    codes.push_back(T(r.code));
    products.push_back(T(r.product));
    categories.push_back(T(r.category));
    batches.push_back(r.batch.empty() ? M() : T(r.batch));
    models.push_back(r.model.empty() ? M() : T(r.model));
    harms.push_back(T(r.harm));
    units.push_back(r.unit.empty() ? M() : T(r.unit));
    marks.push_back(F(r.mark));
    holders.push_back(T("H"));
    kinds.push_back(T("导管"));
    numbers.push_back(T(r.reg.empty() ? "Z-" + r.product : r.reg));
    blank.push_back(M());
  }
  return testsupport::makeTable({{"报告编码", codes},
                                 {"上市许可持有人名称", holders},
                                 {"产品类别", categories},
                                 {"规整后品类", kinds},
                                 {"产品名称", products},
                                 {"注册证编号/曾用注册证编号", numbers},
                                 {"产品批号", batches},
                                 {"型号", models},
                                 {"规格", blank},
                                 {"单位名称", units},
                                 {"伤害", harms},
                                 {"持有人报告状态", blank},
                                 {"伤害与评价", blank},
                                 {"高度关注关键字", marks},
                                 {"二级敏感词", blank},
                                 {"减分项", blank}});
}

Table scored(const std::vector<Report>& reports, const WarningParameters& k) {
  // The same rows go in twice: once summed per product, and once raw, because the kept batch and
  // model have to be found among the single reports.
  const Table data30 = window(reports);
  return impactScores(data30, productAggregates(data30), k);
}

WarningParameters weights() {
  WarningParameters k;
  k.k1 = 2;
  k.k2 = 1;
  k.k3 = 3;
  k.k4 = 2;
  // The explanation prints this text and not the number, which is why the keyword piece reads 评分2
  // while computed pieces read like 1.5 or 0.0. It has to be set along with k4.
  k.k4_text = "2";
  return k;
}

TEST(ImpactScore, SixReportsScoreAndTheirExplanation) {
  // Six reports, two serious, three units, one high-attention mark; batch b of 3 reports with 1 serious.
  const Table t = scored({{"R1", "P", "无源", "b", "m", "严重伤害", "U1", 1},
                          {"R2", "P", "无源", "b", "m", "其他", "U2"},
                          {"R3", "P", "无源", "b", "m", "其他", "U3"},
                          {"R4", "P", "无源", "c", "m", "严重伤害", "U1"},
                          {"R5", "P", "无源", "c", "m", "其他", "U1"},
                          {"R6", "P", "无源", "", "m", "其他", "U1"}},
                         weights());
  ASSERT_EQ(t.columnCount(), 27u);
  // Worked through: passive rule 3, serious share 2 × 2/6 = 0.67, units 1 × ln 3 = 1.1, batch
  // share 3 × 3/6 = 1.5, keyword 2, together 8.27. The report without a batch still counts in the
  // divisor 6. The tight tolerance rejects the unrounded sum, about 8.2653.
  EXPECT_NEAR(t.at(0, "风险评分-影响").asFloat(), 8.27, 1e-9);
  EXPECT_EQ(t.text(0, t.position("评分说明")),
            "●符合省中心无源规则+3;严重比评分0.67;报告单位评分1.1;批号集中度评分1.5;●含有高度关注关键字评分2；");
  EXPECT_EQ(t.text(0, t.position("产品批号")), "b");
}

TEST(ImpactScore, PassiveBatchRuleAndTheKeptBatch) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> reports;  // batch, harm
    std::string batch;
    bool rule;
  };
  // The passive rule looks at the kept batch: 3 reports with a serious one are enough, without one
  // 4 are too few and 5 suffice. A batch that meets the rule is kept before a larger one that does
  // not; otherwise the larger is kept.
  const std::vector<Case> cases = {
      {{{"a", "严重伤害"}, {"a", "其他"}, {"a", "其他"}}, "a", true},
      {{{"a", "其他"}, {"a", "其他"}, {"a", "其他"}}, "a", false},
      {{{"a", "其他"}, {"a", "其他"}, {"a", "其他"}, {"a", "其他"}}, "a", false},
      {{{"a", "其他"}, {"a", "其他"}, {"a", "其他"}, {"a", "其他"}, {"a", "其他"}}, "a", true},
      // B (3 reports, 1 serious) is kept over A (4 reports, none serious).
      {{{"A", "其他"}, {"A", "其他"}, {"A", "其他"}, {"A", "其他"}, {"B", "严重伤害"}, {"B", "其他"}, {"B", "其他"}}, "B", true},
      {{{"A", "其他"}, {"A", "其他"}, {"A", "其他"}, {"A", "其他"}, {"B", "其他"}, {"B", "其他"}}, "A", false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<Report> reports;
    // Each report gets its own code from the current list size. Repeated codes would be counted
    // once in the harm figures, and a serious report could vanish from the case.
    for (const auto& [batch, harm] : cases[i].reports)
      reports.push_back({"R" + std::to_string(reports.size()), "P", "无源", batch, "m", harm});
    const Table t = scored(reports, WarningParameters{});
    EXPECT_EQ(t.text(0, t.position("产品批号")), cases[i].batch);
    EXPECT_EQ(t.text(0, t.position("评分说明")).starts_with("●符合省中心无源规则+3;"), cases[i].rule);
  }
}

TEST(ImpactScore, ActiveRuleDeathAndMissingValues) {
  std::vector<Report> active;
  // Five different batches and no model still earn the active rule, so it goes by the product's
  // number of reports and not by one batch's.
  for (int i = 0; i < 5; ++i) active.push_back({"A" + std::to_string(i), "Q", "有源", "b" + std::to_string(i), "", "其他"});
  active.push_back({"D1", "X", "无源", "", "m", "死亡", ""});
  const Table t = scored(active, weights());
  ASSERT_EQ(t.rowCount(), 2u);
  // The active product: +3 and its text, no passive rule; one unit gives 0.0; no model named: the
  // model term and so the score are missing, the piece reads nan.
  EXPECT_EQ(t.text(0, t.position("评分说明")), "●符合省中心有源规则+3;严重比评分0.0;报告单位评分0.0;型号集中度评分nan;");
  EXPECT_TRUE(t.at(0, "风险评分-影响").isNa());
  EXPECT_EQ(t.text(0, t.position("型号计数")), "nan");
  // No batch: no kept batch row, so score and explanation stay missing through every step.
  EXPECT_TRUE(t.at(1, "评分说明").isNa());
  EXPECT_TRUE(t.at(1, "风险评分-影响").isNa());
  EXPECT_EQ(t.text(1, t.position("批号计数")), "nan");
}

TEST(ImpactScore, RulesTermsAndTheirPieces) {
  struct Case {
    const char* what;
    std::vector<Report> reports;
    std::string score, note, model, batch;
  };
  // Takes the report by value and numbers the copies, so the code left blank in the cases below is
  // always overwritten and all reports are distinct.
  const auto same = [](int n, Report r) {
    std::vector<Report> out;
    for (int i = 0; i < n; ++i) {
      r.code = "R" + std::to_string(i);
      out.push_back(r);
    }
    return out;
  };
  std::vector<Report> death = same(5, {"", "P", "有源", "b", "m", "其他"});
  death[0].harm = "死亡";
  std::vector<Report> passiveDeath = same(3, {"", "P", "无源", "b", "m", "其他"});
  // A death is not a serious report for the passive rule: batch b has 3 reports including this
  // one, yet the expected score is 10 + 3 with no rule text.
  passiveDeath[2].harm = "死亡";
  std::vector<Report> ties = same(4, {"", "P", "有源", "b", "m2", "其他"});
  // Two reports each for m1 and m2 give a model share of 2 out of 4, hence 3 × 2/4 = 1.5. Four
  // active reports also stay below the active rule, which the case with five reports gets.
  ties[0].model = ties[1].model = "m1";
  const std::vector<Case> cases = {
      {"an active product never gets the passive rule; 5 reports give its own", same(5, {"", "P", "有源", "b", "m", "其他"}),
       "6.0", "●符合省中心有源规则+3;严重比评分0.0;报告单位评分0.0;型号集中度评分3.0;", "m", "b"},
      {"a death adds 10, its text after the rule texts", death, "16.0",
       "●符合省中心有源规则+3;存在死亡报告;严重比评分0.0;报告单位评分0.0;型号集中度评分3.0;", "m", "b"},
      {"a passive death", passiveDeath, "13.0", "存在死亡报告;严重比评分0.0;报告单位评分0.0;批号集中度评分3.0;", "m", "b"},
      {"2 reports: no concentration piece", same(2, {"", "P", "无源", "b", "m", "其他"}), "0.0",
       "严重比评分0.0;报告单位评分0.0;", "m", "b"},
      {"3 active reports: the model piece", same(3, {"", "P", "有源", "b", "m", "其他"}), "3.0",
       "严重比评分0.0;报告单位评分0.0;型号集中度评分3.0;", "m", "b"},
      {"a keyword count of 4 adds the weight once", same(4, {"", "P", "无源", "b", "m", "其他", "U", 1}), "5.0",
       "严重比评分0.0;报告单位评分0.0;批号集中度评分3.0;●含有高度关注关键字评分2；", "m", "b"},
      {"no reporting unit: ln 0", same(2, {"", "P", "无源", "b", "m", "其他", ""}), "-inf",
       "严重比评分0.0;报告单位评分-inf;", "m", "b"},
      {"two models with the top count: the first in group order", ties, "1.5",
       "严重比评分0.0;报告单位评分0.0;型号集中度评分1.5;", "m1", "b"},
      {"no batch number at all", same(3, {"", "P", "无源", "", "m", "其他"}), "nan", "nan", "m", "nan"},
  };
  for (const Case& c : cases) {
    const Table t = scored(c.reports, weights());
    ASSERT_EQ(t.rowCount(), 1u) << c.what;
    const Cell score = t.at(0, "风险评分-影响");
    // Rounding comes before the text so that floating-point residue cannot fail the comparison;
    // minus infinity survives it and prints as -inf. A missing score has no number to read and is
    // named nan first.
    EXPECT_EQ(score.isNa() ? "nan" : scoreText(table::roundHalfEven(score.asFloat(), 2)), c.score) << c.what;
    EXPECT_EQ(t.text(0, t.position("评分说明")), c.note) << c.what;
    EXPECT_EQ(t.text(0, t.position("型号")), c.model) << c.what;
    EXPECT_EQ(t.text(0, t.position("产品批号")), c.batch) << c.what;
  }

  // A registration number under two product names: only the row whose key matches the kept model
  // and batch rows gets them; the other keeps missing values.
  std::vector<Report> shared = same(5, {"", "P", "无源", "b", "m", "其他"});
  shared.push_back({"S", "Q", "无源", "c", "n", "其他"});
  // Without this override window() would give P and Q separate numbers, and the clash between two
  // products of one number would not arise.
  for (Report& r : shared) r.reg = "Z-共用";
  const Table t = scored(shared, weights());
  EXPECT_EQ(dump(t.select({"产品名称", "型号", "产品批号", "风险评分-影响"})),
            (std::vector<std::string>{"产品名称 | 型号 | 产品批号 | 风险评分-影响", "P | m | b | 6.0", "Q | nan | nan | nan"}));

  // A missing serious-report count makes the score missing and the piece read nan.
  const Table data30 = window(same(3, {"", "P", "无源", "b", "m", "其他"}));
  Table df30 = productAggregates(data30);
  // Emptied by hand to stand for a product whose reports all stand first under another one; here
  // each report has its own code, so the aggregates alone would not leave the count missing.
  df30.set(0, df30.position("严重伤害数"), Cell());
  const Table missing = impactScores(data30, df30, weights());
  EXPECT_TRUE(missing.at(0, "风险评分-影响").isNa());
  EXPECT_EQ(missing.text(0, missing.position("评分说明")), "严重比评分nan;报告单位评分0.0;批号集中度评分3.0;");
}

// History statistics per registration number (均值, 标准差, CI上限; NaN for missing).
Table history(const std::vector<std::tuple<std::string, double, double, double>>& rows) {
  std::vector<Cell> regs, means, sds, uppers;
  for (const auto& [reg, mean, sd, upper] : rows) {
    regs.push_back(T(reg));
    means.push_back(F(mean));
    sds.push_back(F(sd));
    uppers.push_back(F(upper));
  }
  return testsupport::makeTable({{"注册证编号/曾用注册证编号", regs}, {"均值", means}, {"标准差", sds}, {"CI上限", uppers}});
}

TEST(HistoryScores, MonthAndBatchRulesWithTheirTexts) {
  const double nan = std::nan("");
  // reg, category, C, B.
  const Table df30 = testsupport::makeTable({
      {"注册证编号/曾用注册证编号", {T("a"), T("b"), T("c"), T("d"), T("e"), T("f")}},
      {"产品类别", {T("无源"), T("无源"), T("无源"), T("无源"), T("无源"), T("有源")}},
      {"证号计数", {I(9), I(4), I(3), I(5), I(2), I(2)}},
      {"批号计数", {F(1), F(4), F(3), F(1), F(1), F(4)}},
      {"风险评分-影响", {F(1.005), F(0), F(0), F(0), F(0), F(0)}},
      {"评分说明", {T(""), T(""), T(""), T(""), T(""), T("")}},
  });
  const Table months = history({{"a", 2.22, 2.59, 4.21}, {"b", 2.0, 1.73, 6.3}, {"c", 2.0, 1.0, 4.48}, {"d", 5, nan, nan},
                                {"e", 2, nan, nan}});
  const Table batches = history({{"b", 2.0, 1.73, 6.3}, {"c", 2.0, 1.0, 4.48}});
  // Month scores: a's 9 reports exceed the limit 4.21 and give 7; b's 4 exceed 2.0 + 1.73 and give
  // 2; d has a mean but no deviation, counts as without history, and gets 3 for its 5 reports. Row
  // c sits on the edge, 3 against 2.0 + 1.0: the month still scores 2, but the batch gets only the
  // point for exceeding the mean. The active product f scores for its batch without the ●●高峰批号数量
  // text.
  const Table t = historyScoresFrom(months, batches, df30);
  EXPECT_EQ(t.names().back(), "风险评分-批号");
  EXPECT_EQ(dump(t.select({"风险评分-月份", "风险评分-批号", "评分说明"})),
            (std::vector<std::string>{
                "风险评分-月份 | 风险评分-批号 | 评分说明",
                "7 | 1 | ●●证号数量：9;月份计数超过9例且超过历史95%CI上限(4.21)；●●高峰批号数量：1;",
                "2 | 3 | ●●证号数量：4;月份计数超过3例超过历史均值一个标准差(1.73)；●●高峰批号数量：4;"
                "高峰批号计数超过历史均值2.0；高峰批号计数超过3例超过历史均值一个标准差(1.73)；",
                "2 | 2 | ●●证号数量：3;月份计数超过3例超过历史均值一个标准差(1.0)；●●高峰批号数量：3;高峰批号计数超过历史均值2.0；",
                "3 | 1 | ●●证号数量：5;无历史数据但数量超过3例；●●高峰批号数量：1;",
                "1 | 1 | ●●证号数量：2;●●高峰批号数量：1;",
                "1 | 3 | ●●证号数量：2;无历史数据但数量超过3例；"}));
  // The impact score is rounded to two places on the way through: 1.005 becomes 1.0.
  EXPECT_DOUBLE_EQ(t.at(0, "风险评分-影响").asFloat(), 1.0);
}

TEST(HistoryScores, EqualCountsMissingTextsAndSharedNumbers) {
  const double nan = std::nan("");
  // reg, category, C, B, explanation.
  const Table df30 = testsupport::makeTable({
      {"注册证编号/曾用注册证编号", {T("g"), T("h"), T("i"), T("j"), T("k"), T("L"), T("L")}},
      {"产品类别", {T("无源"), T("无源"), T("有源"), T("无源"), T("无源"), T("无源"), T("无源")}},
      {"证号计数", {I(2), I(3), I(2), I(5), I(1), I(3), I(3)}},
      {"批号计数", {F(1), F(1), F(2), F(1), F(nan), F(1), F(1)}},
      {"风险评分-影响", {F(0), F(0), F(0), F(0), F(0), F(0), F(0)}},
      {"评分说明", {T(""), T(""), T(""), M(), T(""), T(""), T("")}},
  });
  // g: C equal to M; h: counts 2, 2, 2 (S 0.0, no U); j: a missing explanation; L twice in the
  // history, the first row counts for both product rows.
  const Table months = history({{"g", 2.0, 1.0, 4.0}, {"h", 2.0, 0.0, nan}, {"j", 2.0, 1.0, 3.0}, {"L", 1.0, nan, nan},
                                {"L", 9.0, 1.0, 10.0}});
  // The batch history names only zz, which no product has, so every batch is judged without
  // history. The duplicate L must not multiply rows: seven products go in and seven come out. j's
  // 5 reports exceed its limit 3.0 but stay under 9, which gives 5 instead of 7, and its missing
  // explanation stays missing although texts would be added.
  const Table t = historyScoresFrom(months, history({{"zz", 1.0, 1.0, 1.0}}), df30);
  EXPECT_EQ(dump(t.select({"风险评分-月份", "风险评分-批号", "月份均值", "评分说明"})),
            (std::vector<std::string>{
                "风险评分-月份 | 风险评分-批号 | 月份均值 | 评分说明",
                "1 | 1 | 2.0 | ●●证号数量：2;●●高峰批号数量：1;",
                "2 | 1 | 2.0 | ●●证号数量：3;月份计数超过3例超过历史均值一个标准差(0.0)；●●高峰批号数量：1;",
                "1 | 1 | nan | ●●证号数量：2;",
                "5 | 1 | 2.0 | nan",
                "1 | 1 | nan | ●●证号数量：1;●●高峰批号数量：nan;",
                "3 | 1 | 1.0 | ●●证号数量：3;无历史数据但数量超过3例；●●高峰批号数量：1;",
                "3 | 1 | 1.0 | ●●证号数量：3;无历史数据但数量超过3例；●●高峰批号数量：1;"}));
}

// A scored product table: every column the warning table takes, the scores and keys as given.
Table scoredProducts(const std::vector<std::tuple<std::string, std::string, std::string, double, int, int>>& rows) {
  const std::vector<std::string> names = {
      "上市许可持有人名称", "产品名称", "证号计数", "严重伤害数", "死亡数量", "单位个数", "单位列表", "批号个数",
      "批号列表", "型号个数", "型号列表", "规格个数", "规格列表", "待评价数", "严重伤害待评价数", "高度关注关键字",
      "二级敏感词", "减分项", "月份均值", "月份标准差", "月份CI上限", "高峰批号均值", "高峰批号标准差",
      "高峰批号CI上限", "型号", "型号计数", "产品批号", "批号计数"};
  Table t(rows.size());
  std::vector<Cell> regs, categories, kinds, impacts, months, batches, texts;
  for (const auto& [reg, category, kind, impact, month, batch] : rows) {
    regs.push_back(T(reg));
    categories.push_back(T(category));
    kinds.push_back(T(kind));
    impacts.push_back(F(impact));
    months.push_back(I(month));
    batches.push_back(I(batch));
    texts.push_back(T("说明;"));
  }
  // Columns that do not affect the result are filled with 0; they must exist because the warning
  // table takes them over.
  for (const std::string& name : names) t.append(name, table::Column::fromCells(std::vector<Cell>(rows.size(), I(0))));
  t.append("注册证编号/曾用注册证编号", table::Column::fromCells(regs));
  t.append("产品类别", table::Column::fromCells(categories));
  t.append("规整后品类", table::Column::fromCells(kinds));
  t.append("风险评分-影响", table::Column::fromCells(impacts));
  t.append("风险评分-月份", table::Column::fromCells(months));
  t.append("风险评分-批号", table::Column::fromCells(batches));
  t.append("评分说明", table::Column::fromCells(texts));
  return t;
}

TEST(WarningTable, OverallScoreAdviceRankingAndFaultClasses) {
  const Table df30 = scoredProducts({{"a", "无源", "N", 1.5, 2, 4},
                                     {"b", "有源", "N", 3, 3, 3},
                                     {"c", "无源", "N", 0, 5, 1},
                                     {"d", "有源", "导管", 2, 3, 1},
                                     {"e", "其他类", "N", 6, 1, 1},
                                     {"f", "体外诊断试剂", "N", std::nan(""), 1, 1}});
  const Table data30 = testsupport::makeTable({{"注册证编号/曾用注册证编号", {T("a"), T("b"), T("d"), T("e"), T("a")}}});
  std::vector<std::pair<std::string, size_t>> asked;
  // While it holds no value it equals no asked string, so the first call below finds rules for
  // every product.
  std::optional<std::string> ruleless;  // the rule set that has no rule
  const FaultClasses classes = [&](const Table&, std::span<const uint32_t> rows,
                                   const PsurRequest& request) -> std::optional<ClassCounts> {
    const std::string asking = request.choice + (request.pattern ? "/" + *request.pattern : "");
    asked.emplace_back(asking, rows.size());
    if (asking == ruleless) return std::nullopt;
    return ClassCounts{{"断裂", 4}, {"渗漏", 1}};
  };
  std::optional<Table> t = warningTable(df30, 6.0, data30, classes, nullptr);
  ASSERT_TRUE(t);
  // 35 columns go in; 减分项 is dropped, and 总体评分, 主要故障分类 and 报表类型 are added.
  ASSERT_EQ(t->columnCount(), 37u);
  EXPECT_EQ(t->names().back(), "报表类型");
  EXPECT_FALSE(t->has("减分项"));
  // The overall score is the impact times the larger of the month and batch scores: a gives 1.5 ×
  // 4 = 6.0, not 1.5 × 2 × 4. Products e, d and a tie at 6.0 and stand by falling impact: 6, 2,
  // 1.5. Each advice piece appears for a partial score of 3 but not of 2, and goes before the
  // existing explanation.
  EXPECT_EQ(dump(t->select({"注册证编号/曾用注册证编号", "总体评分", "主要故障分类", "评分说明"})),
            (std::vector<std::string>{
                "注册证编号/曾用注册证编号 | 总体评分 | 主要故障分类 | 评分说明",
                "b | 9.0 | 断裂:4;渗漏:1; | ●建议关注(影响范围)；●建议关注(当月数量异常)；●建议关注(高峰批号数量异常)。说明;",
                "e | 6.0 | 断裂:4;渗漏:1; | ●建议关注(影响范围)；说明;",
                "d | 6.0 | 断裂:4;渗漏:1; | ●建议关注(当月数量异常)；说明;",
                "a | 6.0 | 断裂:4;渗漏:1; | ●建议关注(高峰批号数量异常)。说明;",
                "c | 0.0 |  | ●建议关注(当月数量异常)；说明;",
                "f | nan |  | 说明;"}));
  // b's active rules; e's unlisted category takes the default rules; d its own category's; a,
  // exactly at the threshold, its two reports.
  const std::vector<std::pair<std::string, size_t>> all{{"通用有源", 1}, {"", 1}, {"特定品种/导管", 1}, {"通用无源", 2}};
  EXPECT_EQ(asked, all);

  // A rule set without rules ends the run at its product: no table, a console line naming the
  // category, no product after it asked about.
  for (std::size_t at = 0; at < all.size(); ++at) {
    SCOPED_TRACE(all[at].first);
    asked.clear();
    ruleless = all[at].first;
    std::ostringstream console;
    EXPECT_FALSE(warningTable(df30, 6.0, data30, classes, &console));
    // Products are asked about in ranked order, b, e, d, a, so with at = 2 the list ends at d and
    // a is never reached.
    EXPECT_EQ(asked, decltype(asked)(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(at) + 1));
    EXPECT_NE(console.str().find("未找到相应的自定义规则："), std::string::npos);
  }

  asked.clear();
  // No score compares as at or above NaN, so no product is asked about and the table still comes
  // out complete.
  const std::optional<Table> none = warningTable(df30, std::nan(""), data30, classes, nullptr);
  EXPECT_TRUE(asked.empty());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->rowCount(), 6u);
}

TEST(WarningTable, NegativeInfinityAfterEveryFiniteScoreAndTiesKeepTheirOrder) {
  const double inf = std::numeric_limits<double>::infinity();
  const Table df30 = scoredProducts({{"p", "无源", "N", -inf, 1, 1},
                                     {"q", "无源", "N", std::nan(""), 1, 1},
                                     {"r", "无源", "N", 1.0, 2, 1},
                                     {"s", "无源", "N", 1.0, 1, 2},
                                     {"t", "无源", "N", 0.5, 4, 1},
                                     {"u", "无源", "N", -1.0, 1, 1}});
  const FaultClasses none = [](const Table&, std::span<const uint32_t>, const PsurRequest&) -> std::optional<ClassCounts> { return std::nullopt; };
  // The callback has no classes to give, which would leave nothing to dereference if a product
  // were asked about; the NaN threshold prevents that. r and s tie in overall and impact score and
  // keep their input order, while t reaches the same 2.0 with a lower impact and follows them.
  const Table t = *warningTable(df30, std::nan(""), testsupport::makeTable({{"注册证编号/曾用注册证编号", {}}}), none, nullptr);
  EXPECT_EQ(dump(t.select({"注册证编号/曾用注册证编号", "总体评分"})),
            (std::vector<std::string>{"注册证编号/曾用注册证编号 | 总体评分", "r | 2.0", "s | 2.0", "t | 2.0", "u | -1.0",
                                      "p | -inf", "q | nan"}));
}

// The whole run over the fixture's reports: ranked table; a date without reports in the month gives
// an empty table of the same columns.
TEST(Keti, WholeRunAndAnEmptyMonth) {
  // The rows fill k1 to k7 in order. The sixth row's pattern occurs in none of the fixture's
  // texts, so unlike parameters() this sheet gives R2 no 减分项 mark.
  const Table sheet = testsupport::makeTable({{"权重", {I(1), I(2), I(3), I(4), I(5), I(-1), I(999)}},
                                              {"值", {M(), M(), M(), T("断裂"), T("渗漏"), T("不会出现"), M()}}});
  Table data = reports();
  data.append("事件发生月份", table::Column::texts(std::vector<std::string>(data.rowCount(), "2024-12")));
  const FaultClasses none = [](const Table&, std::span<const uint32_t>, const PsurRequest&) -> std::optional<ClassCounts> { return std::nullopt; };
  const WarningRun run = keti(data, sheet, "器械", table::makeDateTime(2024, 12, 30), none, nullptr);
  EXPECT_EQ(run.table.rowCount(), 2u);
  EXPECT_EQ(run.table.columnCount(), 37u);
  EXPECT_EQ(run.data365.rowCount(), 5u);
  const WarningRun empty = keti(data, sheet, "器械", table::makeDateTime(2020, 1, 1), none, nullptr);
  EXPECT_EQ(empty.table.rowCount(), 0u);
  // Callers can rely on the same columns in the same order even when no product is left to score.
  EXPECT_EQ(empty.table.names(), run.table.names());
}

}  // namespace warning_test
}  // namespace veltora::basicstats
