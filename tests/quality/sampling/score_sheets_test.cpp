/*
 * Checks the way from a working table to the workbooks of a sampling run, step by step and without
 * a dialog. Drawn reports are passed as row positions: samplingDistribution and sampledTable take
 * positions in the working table, while expertGroups gives and scoreSheet takes positions in the
 * sampled table. TlumoreadT turns rows into blocks of items, and a score sheet has the same block
 * layout with the criteria and the expert's number added. The writers then store the results, and
 * the tests read them back or look at the warnings returned.
 */
#include "quality/sampling/score_sheets.h"

#include <gtest/gtest.h>

#include <set>

#include "core/io/read.h"
#include "core/platform/error.h"
#include "core/table/render.h"
#include "quality/importing/raw_import.h"
#include "tests/support/save_losses.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::quality {
namespace score_sheets_test {

using testsupport::column;
using testsupport::dump;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;

TEST(ItemViewTest, BlocksPerRowWithSeparator) {
  const table::Table bos = make({{"伤害", {T("其他"), M()}}, {"型号", {T("A1"), T("B2")}}});
  // The numbers 7 and 3 label the two rows in the order given: they become 序号 on each line of the
  // row's block and are not sorted.
  const table::Table view = TlumoreadT(bos, {7, 3});
  EXPECT_EQ(dump(view), (std::vector<std::string>{
                            "序号 | 条目 | 详细描述 | 逐条查看",
                            "7 | 伤害 | 其他 | 逐条查看",
                            "7 | 型号 | A1 | 逐条查看",
                            "7 | #####分隔符######### | " + std::string(70, '#') + " | 逐条查看",
                            "3 | 伤害 | nan | 逐条查看",
                            "3 | 型号 | B2 | 逐条查看",
                            "3 | #####分隔符######### | " + std::string(70, '#') + " | 逐条查看",
                        }));
  EXPECT_TRUE(view.column("详细描述").isMissing(3));
  // An existing separator column keeps its place; an empty table keeps the four columns.
  const table::Table inPlace = TlumoreadT(make({{kSeparatorColumn, {T("x")}}, {"型号", {T("A")}}}), {0});
  EXPECT_EQ(column(inPlace, "条目"), (std::vector<std::string>{kSeparatorColumn, "型号"}));
  EXPECT_EQ(TlumoreadT(make({{"型号", {}}}), {}).names(),
            (std::vector<std::string>{"序号", "条目", "详细描述", "逐条查看"}));
}

// The sizes in the table agree with this rule: class by class, each expert takes the remaining
// reports divided by the experts still to serve, rounded half to even. Five 其他 for three experts:
// 5/3 gives 2, then 3/2 = 1.5 gives 2, and the last takes 1.
TEST(ExpertGroupsTest, ClassesSpreadEvenlyAndEveryReportOnce) {
  std::mt19937_64 random = makeRandom(4);
  const auto sampledOf = [](int other, int serious, int death) {
    std::vector<table::Cell> harm;
    for (int i = 0; i < other; ++i) harm.push_back(T("其他"));
    for (int i = 0; i < serious; ++i) harm.push_back(T("严重伤害"));
    for (int i = 0; i < death; ++i) harm.push_back(T("死亡"));
    return make({{"伤害", harm}});
  };
  struct Case {
    int other, serious, death, experts;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {5, 0, 0, 3, {2, 2, 1}}, {5, 0, 0, 2, {2, 3}}, {1, 0, 0, 2, {0, 1}},
      {2, 2, 1, 3, {2, 0, 3}}, {3, 1, 0, 1, {4}},    {1, 0, 0, 3, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    const table::Table sampled = sampledOf(c.other, c.serious, c.death);
    const auto groups = expertGroups(sampled, c.experts, random);
    std::vector<std::size_t> sizes;
    std::set<std::uint32_t> seen;
    for (const auto& group : groups) {
      sizes.push_back(group.size());
      seen.insert(group.begin(), group.end());
      // 其他 first, then 严重伤害, then 死亡.
      std::string last;
      for (std::uint32_t row : group) {
        const std::string harm = sampled.column("伤害").text(row);
        const int rank = harm == "其他" ? 0 : harm == "严重伤害" ? 1 : 2;
        // An empty last, before the first row of a group, ranks as 0, so a group may begin with
        // any class.
        const int lastRank = last.empty() ? 0 : last == "其他" ? 0 : last == "严重伤害" ? 1 : 2;
        EXPECT_GE(rank, lastRank);
        last = harm;
      }
    }
    EXPECT_EQ(sizes, c.sizes);
    // The expected sizes add up to the number of reports. As many different rows as reports
    // therefore means that none is in two groups and none is left out.
    EXPECT_EQ(seen.size(), sampled.rowCount());
  }

  // Blanks around the number are accepted. A fraction such as 2.5 is refused and not cut down to
  // 2.
  for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>>{
           {"3", true}, {" 2 ", true}, {"0", false}, {"-1", false}, {"2.5", false}, {"abc", false}, {"", false}}) {
    if (ok) {
      EXPECT_GE(parseExpertCount(text), 1) << text;
    } else {
      EXPECT_THROW(parseExpertCount(text), Error) << text;
    }
  }
}

// Rows 0 to 2 belong to 甲, rows 3 to 10 to 乙 and row 11 to 丙. Row 2 is the one 严重伤害 and row 10 the
// one 死亡, and the expected counts below rest on this layout.
class SheetsTest : public ::testing::Test {
 protected:
  // Working table: 识别代码 equals the row number.
  const table::Table working = make({
      {"识别代码", {I(0), I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(9), I(10), I(11)}},
      {"单位名称", {T("甲"), T("甲"), T("甲"), T("乙"), T("乙"), T("乙"), T("乙"), T("乙"), T("乙"), T("乙"), T("乙"), T("丙")}},
      {"伤害", {T("其他"), T("其他"), T("严重伤害"), T("其他"), T("其他"), T("其他"), T("其他"), T("其他"),
                T("其他"), T("其他"), T("死亡"), T("其他")}},
      {"报告编码", {I(100), I(101), I(102), I(103), I(104), I(105), I(106), I(107), I(108), I(109), I(110), I(111)}},
      {"型号", {T("A"), M(), T("C"), T("D"), T("E"), T("F"), T("G"), T("H"), T("I"), T("J"), T("K"), T("L")}},
  });
  const table::Table criteria = make({{"评分项", {T("识别代码"), T("伤害"), T("型号"), T("报告编码")}},
                                      {"打分标准", {M(), T("判断正确"), T("填写完整"), T("一致")}},
                                      {"满分分值", {I(0), I(8), I(4), I(1)}}});
};

TEST_F(SheetsTest, DistributionCountsRatiosAndEmptyCells) {
  // Drawn: 甲 one 其他 (of 3 reports), 乙 one 其他 (of 8); 丙 nothing.
  const table::Table distribution = samplingDistribution(working, {0, 3}, "单位名称");
  // The rows follow the original counts downwards: 12, 8, 3, 1. The ratio is drawn by original
  // with two decimals: 2/12 is 0.17, and 1/8 = 0.125 becomes 0.12 because a half goes to the even
  // digit. 丙 has no draws and gets missing cells, not zeros, which turns the totals into real
  // numbers such as "2.0".
  EXPECT_EQ(dump(distribution), (std::vector<std::string>{
                                    "单位名称 | 严重伤害 | 其他 | 死亡 | 原始数量 | 抽取数量(其他) | 抽取总数量 | 抽取比例",
                                    "All | 1 | 10 | 1 | 12 | 2 | 2.0 | 0.17",
                                    "乙 | 0 | 7 | 1 | 8 | 1 | 1.0 | 0.12",
                                    "甲 | 1 | 2 | 0 | 3 | 1 | 1.0 | 0.33",
                                    "丙 | 0 | 1 | 0 | 1 | nan | nan | nan",
                                }));
  // The run's log prints the summary of it with the counts whole and nothing drawn from 丙 empty.
  EXPECT_EQ(table::renderPlain(distribution.select({"单位名称", "原始数量", "抽取总数量"}), table::PlainTextOptions{.asShown = true}),
            "   单位名称  原始数量  抽取总数量\n"
            "0   All    12      2\n"
            "1     乙     8      1\n"
            "2     甲     3      1\n"
            "3     丙     1       ");
  // A class with draws elsewhere reads "0" as text where an object has draws but none of it.
  const table::Table withSerious = samplingDistribution(working, {0, 2, 3}, "单位名称");
  // The order is All, 乙, 甲, 丙. 乙 had a report drawn but no serious one, so it shows 0, while 丙 had
  // nothing drawn and stays missing.
  EXPECT_EQ(column(withSerious, "抽取数量(严重)"), (std::vector<std::string>{"1", "0", "1", "nan"}));
  EXPECT_TRUE(withSerious.column("抽取数量(严重)").at(1).isText());
  // Equal counts keep ascending value order.
  const table::Table tied = samplingDistribution(make({{"单位名称", {T("乙"), T("甲")}}, {"伤害", {T("其他"), T("其他")}}}),
                                                 {0, 1}, "单位名称");
  // Both have one report, and 乙 comes before 甲 by its character code.
  EXPECT_EQ(column(tied, "单位名称"), (std::vector<std::string>{"All", "乙", "甲"}));
  // Objects that are numbers, and a report without a class: counted by their texts.
  const table::Table numbered = samplingDistribution(
      make({{"单位名称", {I(1), I(1), I(2), I(1)}}, {"伤害", {T("其他"), M(), T("死亡"), T("其他")}}}), {0, 2}, "单位名称");
  // The report without a class is missing from the class columns but counts in 原始数量: object 1 has
  // two 其他 and three reports, so its ratio is 1/3. Both objects have draws, so no cell is missing
  // and the totals stay whole numbers.
  EXPECT_EQ(dump(numbered), (std::vector<std::string>{
                                "单位名称 | 其他 | 死亡 | 原始数量 | 抽取数量(其他) | 抽取数量-死亡 | 抽取总数量 | 抽取比例",
                                "All | 2 | 1 | 4 | 1 | 1 | 2 | 0.5",
                                "1 | 2 | 0 | 3 | 1 | 0 | 1 | 0.33",
                                "2 | 0 | 1 | 1 | 0 | 1 | 1 | 1.0",
                            }));
}

TEST_F(SheetsTest, ScoreSheetsAndWorkbooksReadBack) {
  // The rows keep the order given, so positions 0, 1 and 2 of the sampled table are the reports
  // with 识别代码 2, 0 and 10.
  const table::Table sampled = sampledTable(working, {2, 0, 10});
  struct CriteriaCase {
    const char* name;
    table::Table criteria;
    int experts;
    bool accepted;
  };
  const CriteriaCase criteriaCases[] = {
      {"complete", criteria, 2, true},
      {"no 识别代码, two experts", criteria.filter({0, 1, 1, 1}), 2, false},
      {"no 识别代码, one expert", criteria.filter({0, 1, 1, 1}), 1, true},
      {"no 伤害", criteria.filter({1, 0, 1, 1}), 1, false},
      {"an item that is no column",
       make({{"评分项", {T("识别代码"), T("伤害"), T("规格")}}, {"打分标准", {M(), M(), M()}},
             {"满分分值", {I(0), I(1), I(1)}}}),
       1, false},
      {"no 满分分值", criteria.select({"评分项", "打分标准"}), 1, false},
  };
  for (const CriteriaCase& c : criteriaCases) {
    SCOPED_TRACE(c.name);
    if (c.accepted) {
      EXPECT_NO_THROW(checkCriteria(c.criteria, sampled, c.experts));
    } else {
      EXPECT_THROW(checkCriteria(c.criteria, sampled, c.experts), Error);
    }
  }

  // The group {1, 0} names positions in the sampled table, so the report with code 0 comes first
  // and the one with code 2 after it. Two reports with four items and a separator each make the 10
  // rows.
  const table::Table sheet = scoreSheet(sampled, {1, 0}, criteria, 2);
  EXPECT_EQ(sheet.names(), (std::vector<std::string>{"序号", "条目", "详细描述", "评分", "满分", "打分标准", "专家序号"}));
  ASSERT_EQ(sheet.rowCount(), 10u);
  // Entry 0 of the dump is the header, so entry 1 is the first row. 序号 carries the 识别代码 of the
  // report, not its position.
  EXPECT_EQ(dump(sheet)[1], "0 | 识别代码 | 0 |  | 0.0 | nan | 2");
  EXPECT_EQ(dump(sheet)[3], "0 | 型号 | A |  | 4.0 | 填写完整 | 2");
  EXPECT_EQ(dump(sheet)[4], "0 | 报告编码 | 100 |  | 1.0 | 一致 | 2");
  // 报告编码 is an integer in the working table. The column holds values of all items, so the number
  // arrives as text.
  EXPECT_TRUE(sheet.column("详细描述").at(3).isText());
  // No criterion matches the separator, so its 满分 is missing. That makes the column real numbers,
  // which is why whole scores read "0.0" and "4.0".
  EXPECT_EQ(dump(sheet)[5], "0 | #####分隔符######### | " + std::string(70, '#') + " |  | nan | nan | 2");
  EXPECT_EQ(dump(sheet)[6], "2 | 识别代码 | 2 |  | 0.0 | nan | 2");
  // An empty group: the header without 满分 and 打分标准.
  EXPECT_EQ(scoreSheet(sampled, {}, criteria, 3).names(),
            (std::vector<std::string>{"序号", "条目", "详细描述", "评分", "专家序号"}));

  testing::TempFolder folder;
  EXPECT_TRUE(writeSamplingWorkbooks(folder.path(), sampled, samplingDistribution(working, {2, 0, 10}, "单位名称"))
                  .warnings.empty());
  EXPECT_TRUE(writeScoreWorkbook(folder.path(), sheet, 2).warnings.empty());
  const table::Table data = veltora::testing::readSheet(folder / "●(最终评分需导入)被抽出的所有数据.xlsx", "被抽出的所有数据");
  EXPECT_EQ(column(data, "识别代码"), (std::vector<std::string>{"2", "0", "10"}));
  // The extra column that reads back under this name holds the same 2, 0, 10, so the drawn order
  // survives the workbook twice.
  EXPECT_EQ(column(data, "Unnamed: 0"), column(data, "识别代码"));
  const table::Table spread = veltora::testing::readSheet(folder / "抽样情况分布.xlsx", "抽样情况分布");
  EXPECT_EQ(column(spread, "单位名称").front(), "All");
  const table::Table back = veltora::testing::readSheet(folder / "●专家评分表2.xlsx", "字典数据");
  EXPECT_EQ(back.rowCount(), 10u);
  EXPECT_EQ(column(back, "专家序号").front(), "2");
}

// The workbooks of a run say what they could not keep, each warning after its file's name.
TEST(ScoreWorkbooksTest, TellWhatTheyCouldNotKeepFileByFile) {
  testing::TempFolder folder;
  const table::Table lossy = testing::lossyTable();
  const io::WriteReport sampling = writeSamplingWorkbooks(folder.path(), lossy, lossy);
  // One warning per file, in the order the function names its tables: the drawn reports first,
  // then the distribution. The same table serves as both, so the file name and the sheet name tell
  // the warnings apart.
  ASSERT_EQ(sampling.warnings.size(), 2u);
  testing::expectLossesTold({sampling.warnings[0]}, "●(最终评分需导入)被抽出的所有数据.xlsx：工作表“被抽出的所有数据”的", false);
  testing::expectLossesTold({sampling.warnings[1]}, "抽样情况分布.xlsx：工作表“抽样情况分布”的", false);
  testing::expectLossesTold(writeScoreWorkbook(folder.path(), lossy, 3).warnings, "●专家评分表3.xlsx：工作表“字典数据”的", false);
  for (const char* name : {"●(最终评分需导入)被抽出的所有数据.xlsx", "●专家评分表3.xlsx"}) {
    // A loss must not stop the writing: the workbooks exist and are opened here to check what they
    // hold.
    testing::expectWorkbookHolds(folder / name, false);
  }
}

}  // namespace score_sheets_test
}  // namespace veltora::quality
