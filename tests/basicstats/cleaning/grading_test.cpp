#include "basicstats/cleaning/grading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "basicstats/cleaning/cleaning.h"
#include "core/platform/error.h"
#include "core/platform/thread_pool.h"
#include "tests/support/export_generator.h"
#include "tests/support/table_fixture.h"

namespace veltora::basicstats {
namespace grading_test {

using table::Cell;
using table::Column;
using table::Table;
using testsupport::column;
using testsupport::M;
using testsupport::T;

struct Report {
  std::string registration;  // "" for an empty cell
  std::string batch;         // "" for an empty cell
  std::string category;
  std::string harm = "其他";
  std::string state = "已评价";
  std::string product = "导管";
};

Cell textOrMissing(const std::string& value) { return value.empty() ? M() : T(value); }

// A device report table of `reports` with every column the digest reads; report codes R0, R1, …
Table reportTable(const std::vector<Report>& reports) {
  const std::size_t rows = reports.size();
  std::map<std::string, std::vector<Cell>> cells;
  std::vector<std::string> order;
  const auto put = [&](const std::string& name, std::size_t row, Cell value) {
    if (!cells.count(name)) {
      order.push_back(name);
      cells[name].resize(rows);
    }
    cells[name][row] = std::move(value);
  };
  for (std::size_t row = 0; row < rows; ++row) {
    const Report& report = reports[row];
    put("报告编码", row, T("R" + std::to_string(row)));
    put("事件发生日期", row, T("2024-02-01"));
    put("报告日期", row, T("2024-03-01"));
    put("单位名称", row, T("医院甲"));
    put("产品名称", row, textOrMissing(report.product));
    put("注册证编号/曾用注册证编号", row, textOrMissing(report.registration));
    put("产品批号", row, textOrMissing(report.batch));
    put("型号", row, T("X1"));
    put("规格", row, T("S1"));
    put("上市许可持有人名称", row, T("企业甲"));
    put("管理类别", row, T("Ⅱ类"));
    put("产品类别", row, T(report.category));
    put("伤害", row, T(report.harm));
    put("持有人报告状态", row, T(report.state));
    put("伤害表现", row, T("疼痛"));
    put("器械故障表现", row, T("断裂"));
    put("使用过程", row, T("使用中"));
    put("事件原因分析", row, T("产品原因"));
    put("事件原因分析描述", row, row == 0 ? M() : T("描述"));
    put("初步处置情况", row, T("停用"));
    put("关联性评价", row, T("很可能"));
    put("调查情况", row, T("已调查"));
    put("具体控制措施", row, T("召回"));
    put("未采取控制措施原因", row, M());
    put("经营企业使用单位报告状态", row, T("审核通过"));
    put("监测机构", row, T("甲区"));
    put("医疗机构类别", row, T("医院"));
    put("年龄", row, Cell::integer(40));
    put("年龄类型", row, T("岁"));
    put("性别", row, T("男"));
  }
  Table data(rows);
  for (const std::string& name : order) data.append(name, Column::fromCells(cells[name]));
  return data;
}

std::vector<Report> repeat(int times, const Report& report) { return std::vector<Report>(times, report); }

void add(std::vector<Report>& into, const std::vector<Report>& more) { into.insert(into.end(), more.begin(), more.end()); }

// Every case of the grading chain, one batch (or product) each.
std::vector<Report> gradingCases() {
  std::vector<Report> reports;
  add(reports, repeat(2, {"RB", "b", "无源"}));
  add(reports, {{"RB", "b", "无源", "严重伤害"}});                       // 3 reports, 1 serious: B
  add(reports, repeat(3, {"RA", "a", "无源", "严重伤害"}));              // 3 serious: A
  add(reports, repeat(5, {"RC", "c", "无源"}));                          // 5 reports: C
  add(reports, repeat(4, {"RD", "d", "无源"}));                          // 4 reports: D
  add(reports, repeat(2, {"RE", "e", "无源", "严重伤害"}));              // 2 serious of 2: E
  add(reports, {{"R!", "x", "无源", "死亡"}, {"R!", "x", "无源"}});      // a death in 2: !A
  add(reports, {{"RDD", "y", "无源", "死亡"}, {"RDD", "y", "无源"}, {"RDD", "y", "无源"}});  // 3 with a death: D
  add(reports, {{"RV", "v1", "体外诊断试剂"}, {"RV", "v1", "体外诊断试剂"}, {"RV", "v1", "体外诊断试剂", "严重伤害"}});
  // One active registration number over two batches: the product's 3 reports make both D.
  add(reports, {{"RP", "p1", "有源", "死亡"}, {"RP", "p1", "有源"}, {"RP", "p2", "有源"}});
  add(reports, {{"RQ", "q1", "有源", "死亡"}, {"RQ", "q2", "有源"}});    // 2 reports: !A and E
  add(reports, {{"RO", "o", "其他类", "死亡"}, {"RO2", "o", ""}});        // other classes: step 13 only
  add(reports, {{"", "z", "无源", "死亡"}});                             // no registration: no grade
  add(reports, {{"RN", "", "无源"}});                                     // empty batch: "未填写"
  add(reports, repeat(7, {"RW", "w", "无源"}));
  add(reports, {{"RW", "w", "无源", "其他", "待评价"}});                  // 1 of 8 waiting: 12 %
  return reports;
}

TEST(GradingTest, EveryStepOfTheChainAndTheOrder) {
  const Table reports = reportTable(gradingCases());
  const GradedReports graded = threat_class(reports, "注册证编号/曾用注册证编号", "产品批号");
  const Table& grades = graded.grades;
  std::map<std::string, std::string> gradeOf;
  const auto regs = column(grades, "注册证编号/曾用注册证编号");
  const auto batches = column(grades, "产品批号");
  const auto marks = column(grades, "预警分级");
  for (std::size_t row = 0; row < grades.rowCount(); ++row) gradeOf[regs[row] + "/" + batches[row]] = marks[row];
  const std::map<std::string, std::string> expected = {
      {"RB/b", "B"},  {"RA/a", "A"},  {"RC/c", "C"},   {"RD/d", "D"},  {"RE/e", "E"},  {"R!/x", "!A"},
      {"RDD/y", "D"}, {"RV/v1", "B"}, {"RP/p1", "D"},  {"RP/p2", "D"}, {"RQ/q1", "!A"}, {"RQ/q2", "E"},
      {"RO/o", "!A"}, {"RO2/o", "E"}, {"RN/未填写", "E"}, {"RW/w", "C"}};
  EXPECT_EQ(gradeOf, expected);

  // Sorted by grade ("!A" before "A"), then the product's reports and the batch's, both descending.
  EXPECT_EQ(marks, (std::vector<std::string>{"!A", "!A", "!A", "A", "B", "B", "C", "C", "D", "D", "D", "D", "E", "E",
                                             "E", "E"}));
  EXPECT_EQ(regs[6], "RW");  // 8 reports before RC's 5
  EXPECT_EQ(grades.names().front(), "预警分级");
  EXPECT_EQ(grades.names().back(), "计数项目");
  EXPECT_EQ(grades.columnCount(), 16u);

  const auto row = [&](const std::string& reg, const std::string& batch) {
    for (std::size_t r = 0; r < grades.rowCount(); ++r)
      if (regs[r] == reg && batches[r] == batch) return r;
    ADD_FAILURE() << reg << "/" << batch;
    return std::size_t{0};
  };
  EXPECT_EQ(column(grades, "批号待评价(药品新的）比例")[row("RW", "w")], "12");
  EXPECT_EQ(column(grades, "证号待评价(药品新的）比例")[row("RW", "w")], "12");
  EXPECT_EQ(column(grades, "该注册证号报告计数")[row("RP", "p2")], "3");
  EXPECT_EQ(column(grades, "该批号报告计数")[row("RP", "p2")], "1");
  EXPECT_EQ(column(grades, "死亡-证号")[row("RP", "p2")], "1");
  EXPECT_EQ(column(grades, "死亡-批号")[row("RP", "p2")], "0");
  EXPECT_EQ(column(grades, "计数项目")[row("RN", "未填写")], "RN未填写");

  // The caller's table is left as it was; the marked copy carries the marks.
  EXPECT_FALSE(reports.has("计数项目"));
  EXPECT_TRUE(graded.marked.has("证号待评价(药品新的）比例"));
  EXPECT_EQ(graded.marked.rowCount(), reports.rowCount());
}

TEST(GradingTest, ReusesTheMarksOfAnEarlierGrading) {
  const Table reports = reportTable(gradingCases());
  const GradedReports first = threat_class(reports, "注册证编号/曾用注册证编号", "产品批号");
  // Once present, the marks are what is counted: without its serious marks, RA's batch of 3 is D.
  Table marked = first.marked;
  const Column& reg = marked.column("注册证编号/曾用注册证编号");
  std::vector<Cell> serious;
  for (std::size_t row = 0; row < marked.rowCount(); ++row)
    serious.push_back(reg.text(row) == "RA" ? M() : marked.at(row, "严重伤害-批号"));
  marked.assign("严重伤害-批号", Column::fromCells(serious));
  const GradedReports again = threat_class(marked, "注册证编号/曾用注册证编号", "产品批号");
  const auto regs = column(again.grades, "注册证编号/曾用注册证编号");
  const auto marks = column(again.grades, "预警分级");
  for (std::size_t row = 0; row < regs.size(); ++row) {
    if (regs[row] == "RA") {
      EXPECT_EQ(marks[row], "D");
    }
  }
  EXPECT_EQ(again.marked.columnCount(), marked.columnCount());
}

TEST(GradingTest, MissingColumnIsAnError) {
  const Table reports = reportTable({{"R1", "b", "无源"}}).drop({"持有人报告状态"});
  EXPECT_THROW(threat_class(reports, "注册证编号/曾用注册证编号", "产品批号"), Error);
}

TEST(DigestTest, OneRowPerReportWithGradesRulesAndNarratives) {
  std::vector<Report> reports = gradingCases();
  add(reports, {{"RV2", "v", "体外诊断试剂"}, {"RV2", "v", "体外诊断试剂"}, {"RV2", "v", "体外诊断试剂"}});
  add(reports, repeat(3, {"RS", "s1", "有源", "严重伤害"}));
  add(reports, {{"RS", "s2", "有源"}});
  add(reports, {{"RI", "i", "无源", "严重伤害", "已评价", "宫内节育器"}, {"RI", "i", "无源", "其他", "已评价", "宫内节育器"},
                {"RI", "i", "无源", "其他", "已评价", "宫内节育器"}});
  add(reports, {{"RJ", "j", "无源", "严重伤害", "已评价", "宫内节育环"}, {"RJ", "j", "无源", "死亡", "已评价", "宫内节育环"},
                {"RJ", "j", "无源", "其他", "已评价", "宫内节育环"}});
  const Table data = reportTable(reports);
  const std::optional<Table> digest = lumoread_sz(data);
  ASSERT_TRUE(digest);
  ASSERT_EQ(digest->rowCount(), data.rowCount());
  ASSERT_EQ(digest->columnCount(), 33u);
  EXPECT_EQ(digest->names().back(), "深圳规则");
  EXPECT_EQ(digest->name(17), "上报机构描述");

  std::map<std::string, std::size_t> rowOf;
  const auto codes = column(*digest, "报告编码");
  for (std::size_t row = 0; row < codes.size(); ++row) rowOf[codes[row]] = row;
  const auto cell = [&](std::size_t report, const char* name) { return column(*digest, name)[rowOf["R" + std::to_string(report)]]; };
  const auto ofRegistration = [&](const std::string& reg) {
    std::set<std::string> rules;
    const auto regs = column(*digest, "注册证编号/曾用注册证编号");
    const auto values = column(*digest, "深圳规则");
    for (std::size_t row = 0; row < regs.size(); ++row)
      if (regs[row] == reg) rules.insert(values[row]);
    return rules;
  };
  // RB: 3 reports with a serious one: B and rule 1; RD: D and 3.
  EXPECT_EQ(cell(0, "预警分级"), "B");
  EXPECT_EQ(cell(0, "深圳规则"), "1");
  EXPECT_EQ(ofRegistration("RD"), std::set<std::string>{"3"});
  EXPECT_EQ(ofRegistration("RV2"), std::set<std::string>{"1"});
  EXPECT_EQ(ofRegistration("RS"), std::set<std::string>{"1"});       // every batch of the product
  EXPECT_EQ(ofRegistration("RI"), std::set<std::string>{"2"});       // intrauterine device
  EXPECT_EQ(ofRegistration("RJ"), std::set<std::string>{"1"});       // its batch has a death
  EXPECT_EQ(ofRegistration("RO2"), std::set<std::string>{"3"});
  EXPECT_EQ(ofRegistration("RO"), std::set<std::string>{"1"});       // a death, whatever the class

  // The ungraded report (no registration number) comes last with empty grade columns.
  const std::size_t last = digest->rowCount() - 1;
  EXPECT_EQ(digest->text(last, digest->position("注册证编号/曾用注册证编号")), "nan");
  EXPECT_EQ(digest->text(last, digest->position("预警分级")), "nan");
  EXPECT_EQ(digest->text(last, digest->position("该注册证号报告计数")), "0");
  EXPECT_EQ(digest->text(last, digest->position("该批号报告计数")), "0");
  EXPECT_EQ(digest->text(last, digest->position("深圳规则")), "3");
  EXPECT_EQ(digest->text(last, digest->position("严重伤害-批号")), "nan");

  // Grades in order, "!A" first.
  const auto marks = column(*digest, "预警分级");
  EXPECT_EQ(marks.front(), "!A");
  EXPECT_TRUE(std::is_sorted(marks.begin(), marks.end() - 1));

  // Narratives: an empty part reads "nan".
  EXPECT_EQ(cell(0, "上报机构描述"), "使用中●产品原因●nan●停用");
  EXPECT_EQ(cell(1, "持有人处理描述"), "很可能●已调查●产品原因●召回●nan");
  EXPECT_EQ(cell(33, "产品批号"), "未填写");  // RN's empty batch
  EXPECT_EQ(cell(33, "该批号报告计数"), "1");

  // The caller's table is unchanged.
  EXPECT_FALSE(data.has("计数项目"));
  EXPECT_EQ(data.text(33, data.position("产品批号")), "nan");
}

// A cleaned generated device export: many products and batches, empty batches and registrations.
Table cleanedExport(std::size_t rows) {
  const Table unique = testing::asRead(testing::generateExport(testing::ExportKind::Device, rows, 5));
  CleaningContext context;
  context.mode = "器械";
  return CLEAN_qx(unique, context);
}

TEST(DigestTest, RowOrderOfAGeneratedExportOnAnyThreadCount) {
  // Report codes made unique, so that each digest row names its input row.
  Table data = cleanedExport(4000);
  std::vector<std::string> inputCodes(data.rowCount());
  std::map<std::string, std::size_t> inputRow;
  for (std::size_t row = 0; row < data.rowCount(); ++row) {
    inputCodes[row] = "C" + std::to_string(row);
    inputRow[inputCodes[row]] = row;
  }
  data.assign("报告编码", Column::texts(inputCodes));

  std::vector<std::vector<std::string>> byThreads;
  for (const std::size_t threads : {1u, 8u}) {
    platform::setThreadCount(threads);
    const std::optional<Table> digest = lumoread_sz(data);
    platform::setThreadCount(0);
    ASSERT_TRUE(digest);
    ASSERT_EQ(digest->rowCount(), data.rowCount());
    std::vector<std::string> cells;
    for (std::size_t position = 0; position < digest->columnCount(); ++position)
      for (std::size_t row = 0; row < digest->rowCount(); ++row) cells.push_back(digest->text(row, position));
    byThreads.push_back(std::move(cells));
    if (threads != 1) continue;

    // Grade, then registration number, ascending (empty last); within one registration number the
    // product's reports and the batch's descending, then the order of the reports.
    const auto grades = column(*digest, "预警分级");
    const auto regs = column(*digest, "注册证编号/曾用注册证编号");
    const Column& regReports = digest->column("该注册证号报告计数");
    const Column& batchReports = digest->column("该批号报告计数");
    const auto codes = column(*digest, "报告编码");
    const auto missingLast = [](const std::string& text) { return std::make_tuple(text == "nan", text); };
    std::size_t ties = 0;
    for (std::size_t row = 0; row + 1 < digest->rowCount(); ++row) {
      SCOPED_TRACE(row);
      const auto here = std::make_tuple(missingLast(grades[row]), missingLast(regs[row]));
      const auto next = std::make_tuple(missingLast(grades[row + 1]), missingLast(regs[row + 1]));
      ASSERT_LE(here, next);
      if (here != next) continue;
      const auto counts = [&](std::size_t r) {
        return std::make_tuple(-regReports.int64s()[r], -batchReports.int64s()[r]);
      };
      ASSERT_LE(counts(row), counts(row + 1));
      if (counts(row) == counts(row + 1)) {
        ++ties;
        EXPECT_LT(inputRow.at(codes[row]), inputRow.at(codes[row + 1]));
      }
    }
    EXPECT_GT(ties, 0u);
  }
  EXPECT_TRUE(byThreads[0] == byThreads[1]);
}

TEST(DigestTest, WithoutReportCodeThereIsNoDigest) {
  const Table data = reportTable({{"R1", "b", "无源"}}).drop({"报告编码"});
  EXPECT_FALSE(lumoread_sz(data).has_value());
  EXPECT_THROW(lumoread_sz(reportTable({{"R1", "b", "无源"}}).drop({"调查情况"})), Error);
}

}  // namespace grading_test
}  // namespace veltora::basicstats

namespace veltora::basicstats {
namespace grading_test {

// A report lacking its holder, class, name or registration number forms no batch: no grade row, and
// in the digest an empty grade, 0 in both counts and rule 3. Its narratives, all four institution
// parts empty, read "nan" between the separators.
TEST(DigestTest, ReportsWithoutAProductKeyAndEmptyNarratives) {
  std::vector<Report> reports = repeat(3, {"RK", "k", "无源", "严重伤害"});
  add(reports, repeat(4, {"RX", "x", "无源"}));
  Table data = reportTable(reports);
  const auto blank = [&data](std::size_t row, const char* name) {
    Column cells = data.column(name);
    cells.set(row, M());
    data.assign(name, cells);
  };
  blank(3, "上市许可持有人名称");
  blank(4, "产品类别");
  blank(5, "产品名称");
  blank(6, "注册证编号/曾用注册证编号");
  for (const char* name : {"使用过程", "事件原因分析", "事件原因分析描述", "初步处置情况"}) blank(0, name);

  const GradedReports graded = threat_class(data, "注册证编号/曾用注册证编号", "产品批号");
  EXPECT_EQ(column(graded.grades, "注册证编号/曾用注册证编号"), std::vector<std::string>{"RK"});
  EXPECT_EQ(column(graded.grades, "预警分级"), std::vector<std::string>{"A"});

  const std::optional<Table> digest = lumoread_sz(data);
  ASSERT_TRUE(digest);
  ASSERT_EQ(digest->rowCount(), 7u);
  const auto codes = column(*digest, "报告编码");
  for (std::size_t row = 0; row < codes.size(); ++row) {
    SCOPED_TRACE(codes[row]);
    const bool inBatch = codes[row] == "R0" || codes[row] == "R1" || codes[row] == "R2";
    EXPECT_EQ(row < 3, inBatch);
    EXPECT_EQ(column(*digest, "预警分级")[row], inBatch ? "A" : "nan");
    EXPECT_EQ(column(*digest, "该批号报告计数")[row], inBatch ? "3" : "0");
    EXPECT_EQ(column(*digest, "该注册证号报告计数")[row], inBatch ? "3" : "0");
    EXPECT_EQ(column(*digest, "深圳规则")[row], inBatch ? "1" : "3");
  }
  EXPECT_EQ(column(*digest, "上报机构描述")[0], "nan●nan●nan●nan");
}

}  // namespace grading_test
}  // namespace veltora::basicstats
