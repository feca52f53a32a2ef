/*
 * Checks the per-product search for new reactions, `TOOLS_get_new`, and the term count `drug`. The
 * tests write reports as short `Report` rows, turn them into a full table, and pass a callback
 * that collects the steps the tool posts; the finished table comes in the `ShowTable` step, and
 * its columns are compared as text. Small hand-counted tables pin the rules for lists and marks,
 * while a large random one compares thread counts and recounts the evaluation columns
 * independently.
 */
#include "basicstats/evaluation/new_reactions.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>

#include "core/platform/thread_pool.h"
#include "core/table/ops.h"
#include "tests/support/table_fixture.h"

namespace veltora::basicstats {
namespace new_reactions_test {

using table::Cell;
using table::Table;
using testsupport::column;
using testsupport::I;
using testsupport::M;
using testsupport::T;

// One table row in short form. `evaluation` is a cell rather than a string so that a test can give
// a missing or a numeric value; `isNew` becomes "新的" or a single space.
struct Report {
  std::string registration, name;
  bool isNew;
  std::string reactions;
  Cell evaluation;
};

Table drugReports(const std::vector<Report>& reports) {
  std::vector<Cell> code, holder, category, name, registration, kind, reactions, evaluation;
  for (const Report& r : reports) {
    // Codes run "1", "2", "3" by position, so the rows are distinct reports. A test that needs
    // shared or missing codes replaces the column or appends rows afterwards.
    code.push_back(T(std::to_string(code.size() + 1)));
    holder.push_back(T("持有人"));
    category.push_back(T("化学药"));
    name.push_back(T(r.name));
    registration.push_back(T(r.registration));
    kind.push_back(T(r.isNew ? "新的" : " "));
    reactions.push_back(T(r.reactions));
    evaluation.push_back(r.evaluation);
  }
  return testsupport::makeTable({{"报告编码", code},
                                 {"上市许可持有人名称", holder},
                                 {"产品类别", category},
                                 {"产品名称", name},
                                 {"注册证编号/曾用注册证编号", registration},
                                 {"报告类型-新的", kind},
                                 {"器械故障表现", reactions},
                                 {"报告单位评价", evaluation}});
}

// R1 has seven reports, six new and one old, with 乙片 on the first and 甲片 on the rest. R2 has two
// old reports, and R3 has one new report without an evaluation. The expected values below are
// counted from these rows.
const std::vector<Report> kReports = {
    {"R1", "乙片", true, "皮疹（严重）；瘙痒", T("可能")}, {"R1", "甲片", true, "皮疹；瘙痒", T("肯定")},
    {"R1", "甲片", true, "皮疹；瘙痒；头痛", T("可能")},   {"R1", "甲片", true, "皮疹；瘙痒；头痛", M()},
    {"R1", "甲片", true, "皮疹；头痛；乏力", T("可能")},   {"R1", "甲片", true, "皮疹；乏力；it's", T("可能")},
    {"R1", "甲片", false, "瘙痒", T("肯定")},              {"R2", "丙片", false, "恶心", T("可能")},
    {"R2", "丙片", false, "恶心", T("可能")},              {"R3", "丁片", true, "发热", M()}};

// By registration number: marks, high sensitivity, a product without new reports and one with only
// new reports, a number under two names, a term with a quote; the steps reach the window in order.
TEST(NewReactionsTest, ByRegistrationNumber) {
  std::vector<std::string> steps;
  std::optional<ShowTable> shown;
  TOOLS_get_new(drugReports(kReports), "证号", [&](NewReactionStep step) {
    if (std::holds_alternative<RaiseMainWindow>(step)) steps.push_back("raise");
    if (const auto* p = std::get_if<ProgressStep>(&step)) steps.push_back(std::to_string(static_cast<int>(p->done)) + "/" + std::to_string(static_cast<int>(p->all)));
    if (auto* s = std::get_if<ShowTable>(&step)) {
      steps.push_back("show");
      // `step` is the callback's own copy, so the table can be moved out of it.
      shown = std::move(*s);
    }
  });
  // Three registration numbers give three progress steps, and the table comes after the last of
  // them.
  EXPECT_EQ(steps, (std::vector<std::string>{"raise", "1/3", "2/3", "3/3", "show"}));
  ASSERT_TRUE(shown);
  const Table& t = shown->shown;
  EXPECT_EQ(t.names(), (std::vector<std::string>{"上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号", "计数",
                                                 "所有不良反应", "关注建议", "疑似新的", "疑似旧的", "疑似新的（高敏）",
                                                 "疑似旧的（高敏）", "报表类型", "可能", "肯定", "All"}));
  EXPECT_EQ(column(t, "注册证编号/曾用注册证编号"), (std::vector<std::string>{"R2", "R3", "R1"}));
  EXPECT_EQ(column(t, "产品名称"), (std::vector<std::string>{"丙片", "丁片", "乙片"}));
  // R1 is listed as 乙片, and 计数 counts the single report under that name, so R1 stands last here
  // although All gives it 7.
  EXPECT_EQ(column(t, "计数"), (std::vector<std::string>{"2", "1", "1"}));
  EXPECT_EQ(column(t, "所有不良反应")[2], "{'皮疹':6,'瘙痒':5,'头痛':3,'乏力':2,\"it's\":1,}");
  EXPECT_EQ(column(t, "关注建议"), (std::vector<std::string>{"", "", "！●！"}));
  // 瘙痒 has four new reports under R1 but is dropped because old report 7 names it too. In R3,
  // which has no old reports, the old list below holds one empty term rather than being "{}".
  EXPECT_EQ(column(t, "疑似新的"), (std::vector<std::string>{"{}", "{'发热':1,}", "{'皮疹':6,'头痛':3,'乏力':2,\"it's\":1,}"}));
  EXPECT_EQ(column(t, "疑似旧的"), (std::vector<std::string>{"{'恶心':2,}", "{'':1,}", "{'瘙痒':1,}"}));
  // The high-sensitivity lists follow other rules: 瘙痒 stays among the new terms with 4 in spite of
  // the old report, while terms counted once, such as 发热 and it's, are absent.
  EXPECT_EQ(column(t, "疑似新的（高敏）"), (std::vector<std::string>{"{}", "{}", "{'皮疹':6,'瘙痒':4,'头痛':3,'乏力':2,}"}));
  EXPECT_EQ(column(t, "疑似旧的（高敏）"), (std::vector<std::string>{"{'恶心':2,}", "{}", "{}"}));
  EXPECT_EQ(column(t, "可能"), (std::vector<std::string>{"2", "0", "4"}));
  EXPECT_EQ(column(t, "肯定"), (std::vector<std::string>{"0", "0", "2"}));
  // The evaluation columns need not add up to All: R1 has 4 and 2 against 7, because one of its
  // reports has no evaluation.
  EXPECT_EQ(column(t, "All"), (std::vector<std::string>{"2", "1", "7"}));
  EXPECT_EQ(column(t, "报表类型"), std::vector<std::string>(3, "dfx_zhenghao"));
}

TEST(NewReactionsTest, ByProductNameAndUnknownMode) {
  std::optional<Table> shown;
  int posted = 0;
  const auto record = [&](NewReactionStep step) {
    ++posted;
    if (auto* s = std::get_if<ShowTable>(&step)) shown = s->shown;
  };
  TOOLS_get_new(drugReports(kReports), "批号", record);
  // An unknown mode posts nothing, not even the step that raises the window.
  EXPECT_EQ(posted, 0);
  TOOLS_get_new(drugReports(kReports), "品种", record);
  ASSERT_TRUE(shown);
  EXPECT_FALSE(shown->has("注册证编号/曾用注册证编号"));
  EXPECT_EQ(column(*shown, "产品名称"), (std::vector<std::string>{"甲片", "丙片", "丁片", "乙片"}));
  // 乙片 is now a product of its own, so 皮疹 drops from the 6 counted under R1 to the 5 new reports
  // of 甲片.
  EXPECT_EQ(column(*shown, "疑似新的")[0], "{'皮疹':5,'头痛':3,'乏力':2,\"it's\":1,}");
  EXPECT_EQ(column(*shown, "报表类型")[0], "dfx_chanpin");
}

// Many products worked on in blocks: the same table on 1 and 8 threads, the progress in product
// order, and the evaluation columns equal to distinct report codes counted by text (codes "nan"
// and missing alike, evaluations of mixed kinds, a blank evaluation left out).
TEST(NewReactionsTest, ManyProductsSameOnAnyThreadCount) {
  // The fixed seed yields the same rows on each run, so a failure can be repeated. 3000 rows over
  // at most 150 registration numbers give about 20 rows per product.
  std::mt19937 random(17);
  const char* const terms[] = {"皮疹", "瘙痒", "头痛", "恶心", "乏力", " 皮疹"};
  // The number 3 and the text "3" read alike and must share one column.
  const Cell evaluations[] = {T("可能"), T("肯定"), T(""), M(), I(3), T("3")};
  std::vector<Report> reports;
  for (int row = 0; row < 3000; ++row) {
    std::string reaction = terms[random() % 6];
    if (random() % 2) reaction += std::string("；") + terms[random() % 6];
    reports.push_back({"R" + std::to_string(random() % 150), "片" + std::to_string(random() % 3), random() % 3 == 0, reaction,
                       evaluations[random() % 6]});
  }
  Table data = drugReports(reports);
  std::vector<Cell> codes;
  // Codes repeat after 2400 rows: rows 1 and 2401 both carry "1". When they fall under different
  // registration numbers the report counts once for each, and under the same number once in total.
  for (size_t row = 0; row < data.rowCount(); ++row)
    codes.push_back(row % 97 == 0 ? M() : row % 89 == 0 ? T("nan") : T(std::to_string(row % 2400)));
  data.assign("报告编码", table::Column::fromCells(codes));
  std::vector<std::string> first;
  for (const size_t threads : {1, 8}) {
    platform::setThreadCount(threads);
    std::vector<std::string> steps;
    std::optional<Table> shown;
    TOOLS_get_new(data, "证号", [&](NewReactionStep step) {
      if (const auto* p = std::get_if<ProgressStep>(&step)) steps.push_back(std::to_string(static_cast<int>(p->done)));
      if (auto* s = std::get_if<ShowTable>(&step)) shown = std::move(s->shown);
    });
    ASSERT_TRUE(shown);
    const Table& t = *shown;
    // One progress step is expected per product row, numbered from 1 without gaps, even when the
    // blocks finish out of order.
    ASSERT_EQ(steps.size(), t.rowCount());
    for (size_t step = 0; step < steps.size(); ++step) EXPECT_EQ(steps[step], std::to_string(step + 1));
    // The single-thread pass sets the reference, and the pass on 8 threads has to reproduce it.
    if (first.empty()) first = testsupport::dump(t);
    EXPECT_EQ(testsupport::dump(t), first) << threads << " threads";
    EXPECT_EQ(t.names().back(), "All");
    // The evaluation columns close the table as "3", 可能, 肯定, All. A separate column for the number
    // 3 or for the blank evaluation would break this position or the names around it.
    EXPECT_EQ(t.name(t.columnCount() - 4), "3");
    for (const char* value : {"3", "可能", "肯定", "All"}) {
      // The expected counts are built straight from the input rows as sets of codes per
      // registration number. A number without any report of this value gets an empty set from
      // `operator[]`, so 0 is expected there.
      std::map<std::string, std::set<std::string>> reportsOf;
      for (size_t row = 0; row < data.rowCount(); ++row)
        if (std::string(value) == "All" || data.column("报告单位评价").text(row) == value)
          reportsOf[data.column("注册证编号/曾用注册证编号").text(row)].insert(data.column("报告编码").text(row));
      for (size_t row = 0; row < t.rowCount(); ++row)
        ASSERT_EQ(t.at(row, value).asInt(), static_cast<int64_t>(reportsOf[t.column("注册证编号/曾用注册证编号").text(row)].size()))
            << value << " row " << row;
    }
  }
  // The thread count outlives the test, so it must not stay at 8 for the tests that run next.
  platform::setThreadCount(0);
}

TEST(NewReactionsTest, TermCounts) {
  const Table reports = testsupport::makeTable({{"报告编码", {T("1"), T("1"), T("2"), T("3")}},
                                                {"报告类型-新的", {T("新的"), T("新的"), T(" "), T(" ")}},
                                                {"器械故障表现", {T("皮疹（严重）；皮疹（一般）"), T("头痛"), T("a；；b"), M()}}});
  // The bracketed parts are cut off, so one cell gives 皮疹 twice. 头痛 stands on a second row of
  // report 1 and is not counted, the gap in "a；；b" counts as an empty term, and a missing cell
  // counts as "nan". Old reports count as well as new ones.
  EXPECT_EQ(drug(reports), (std::vector<std::pair<std::string, int64_t>>{{"皮疹", 2}, {"a", 1}, {"", 1}, {"b", 1}, {"nan", 1}}));
}

}  // namespace new_reactions_test
}  // namespace veltora::basicstats

namespace veltora::basicstats {
namespace new_reactions_test {

// The product table of `reports` by `methon`.
Table listsOf(const Table& reports, const std::string& methon) {
  std::optional<Table> shown;
  TOOLS_get_new(reports, methon, [&](NewReactionStep step) {
    if (auto* s = std::get_if<ShowTable>(&step)) shown = s->shown;
  });
  // An empty table means that the tool showed nothing, for example for an unknown mode.
  return shown ? *shown : Table();
}

// A new-report term is old when it stands anywhere in the old list's text (after trimming); marks
// for counts of exactly 3 ("！") and exactly 5 ("！●"); a report's later rows name no terms.
TEST(NewReactionsTest, SubstringTestMarksAndFirstRows) {
  std::vector<Report> reports = {{"R1", "甲片", false, "皮疹瘙痒", T("可能")}, {"R1", "甲片", false, "皮疹瘙痒", T("可能")}};
  for (int i = 0; i < 5; ++i) reports.push_back({"R1", "甲片", true, "头晕；瘙痒；  皮疹", T("可能")});
  for (int i = 0; i < 3; ++i) reports.push_back({"R1", "甲片", true, "乏力", T("可能")});
  reports.push_back({"R1", "甲片", true, "发热", T("可能")});
  Table data = drugReports(reports);
  // The last report's second row names 咳嗽: not counted.
  data = table::concat({data, data.take(std::vector<uint32_t>{static_cast<uint32_t>(data.rowCount() - 1)})
                                  .withColumn("器械故障表现", table::Column::texts({"咳嗽"}))},
                       true);
  const Table t = listsOf(data, "证号");
  // 瘙痒 and "  皮疹" each have five new reports, but both stand inside the old text 皮疹瘙痒, so the new
  // list below omits them.
  EXPECT_EQ(column(t, "疑似旧的"), std::vector<std::string>{"{'皮疹瘙痒':2,}"});
  EXPECT_EQ(column(t, "疑似新的"), std::vector<std::string>{"{'头晕':5,'乏力':3,'发热':1,}"});
  // 头晕 with 5 gives "！●", 乏力 with 3 adds "！", and 发热 with 1 adds nothing.
  EXPECT_EQ(column(t, "关注建议"), std::vector<std::string>{"！●！"});
  // Trimming serves the comparison alone: the term is listed with its leading spaces.
  EXPECT_EQ(column(t, "所有不良反应"),
            std::vector<std::string>{"{'头晕':5,'瘙痒':5,'  皮疹':5,'乏力':3,'皮疹瘙痒':2,'发热':1,}"});
}

// By product name: one row per name over every registration number and holder; a name under two
// categories takes the one that sorts first, whose reports alone its 计数 counts; rows without a
// category still count in the lists and in All, and a name whose rows all lack one has no row.
TEST(NewReactionsTest, ByProductNameAcrossCategoriesAndRegistrations) {
  Table data = drugReports({{"R1", "甲片", true, "皮疹", T("可能")},
                            {"R2", "甲片", true, "皮疹", T("可能")},
                            {"R3", "甲片", false, "头痛", T("肯定")},
                            {"R4", "甲片", true, "恶心", T("可能")},
                            {"R5", "乙片", true, "发热", T("可能")}});
  // 甲片 gets 化学药 twice, 中成药 once and one missing category; the only row of 乙片 has none.
  data.assign("产品类别", table::Column::fromCells({T("化学药"), T("化学药"), T("中成药"), M(), M()}));
  const Table t = listsOf(data, "品种");
  EXPECT_EQ(column(t, "产品名称"), std::vector<std::string>{"甲片"});
  EXPECT_EQ(column(t, "产品类别"), std::vector<std::string>{"中成药"});
  // 中成药 sorts before 化学药, and R3 is its one report. The lists and All still cover the four reports
  // of 甲片.
  EXPECT_EQ(column(t, "计数"), std::vector<std::string>{"1"});
  EXPECT_EQ(column(t, "所有不良反应"), std::vector<std::string>{"{'皮疹':2,'头痛':1,'恶心':1,}"});
  EXPECT_EQ(column(t, "疑似新的"), std::vector<std::string>{"{'皮疹':2,'恶心':1,}"});
  EXPECT_EQ(column(t, "All"), std::vector<std::string>{"4"});
}

}  // namespace new_reactions_test
}  // namespace veltora::basicstats
