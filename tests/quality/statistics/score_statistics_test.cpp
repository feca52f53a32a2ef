/*
 * Follows expert scores from the sampled reports to the final workbooks. The first tests take the
 * helpers one at a time: number parsing, output names, the join with the distribution and the
 * full-marks row with its report layouts. The run tests then write a small sampling folder and a
 * criteria workbook, call runStatistics and read its files back. A run goes from the sampled data
 * to the check workbook, the final scores and the combined workbook in that order, so a failure in
 * a later step leaves the earlier files in place.
 */
#include "quality/statistics/score_statistics.h"

#include <gtest/gtest.h>

#include "core/io/read.h"
#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/paths.h"
#include "quality/sampling/score_sheets.h"
#include "tests/support/save_losses.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::quality {
namespace score_statistics_test {

namespace fs = std::filesystem;
using testsupport::column;
using testsupport::dump;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;

fs::path u8(const std::string& text) { return platform::pathFromUtf8(text); }

// A criteria sheet as the configuration folder's workbook holds it: a label column, then the items.
io::NamedTable criteriaSheet(const std::string& name, const std::vector<std::pair<std::string, table::Cell>>& items) {
  // The first column has an empty name and counts rows from 0, the item names and maxima come from
  // the caller, and the rule text is the same on each row because these tests don't depend on it.
  std::vector<table::Cell> labels, names, rules, marks;
  for (size_t i = 0; i < items.size(); ++i) {
    labels.push_back(I(static_cast<int64_t>(i)));
    names.push_back(T(items[i].first));
    rules.push_back(T("标准"));
    marks.push_back(items[i].second);
  }
  return {name, make({{"", labels}, {"评分项", names}, {"打分标准", rules}, {"满分分值", marks}})};
}

// The file name is fixed and the sheets are told apart by name, so callers pass the configuration
// folder and not a file.
void writeCriteria(const fs::path& folder, std::vector<io::NamedTable> sheets) {
  io::writeXls(folder / u8("tolvex_质量评估.xls"), sheets);
}

TEST(ScoreStatisticsTest, WholeNumbersWhateverTheCellType) {
  EXPECT_EQ(wholeNumber(I(3)), 3);
  EXPECT_EQ(wholeNumber(F(3.0)), 3);
  // Text is trimmed and read as a number, so exponent notation counts too. A fraction is refused,
  // not rounded, and unreadable or missing cells give nullopt.
  EXPECT_EQ(wholeNumber(T(" 3.0 ")), 3);
  EXPECT_EQ(wholeNumber(T("1e1")), 10);
  EXPECT_EQ(wholeNumber(F(2.5)), std::nullopt);
  EXPECT_EQ(wholeNumber(T("三")), std::nullopt);
  EXPECT_EQ(wholeNumber(M()), std::nullopt);
}

TEST(ScoreStatisticsTest, OutputPrefixRemovesTheMarkerFromTheFileNameOnly) {
  // The folder's own name contains the marker with .xls, so a replacement over the whole path
  // would change the directory and the comparison below would fail.
  const fs::path folder = u8("/数据/●(最终评分需导入)被抽出的所有数据.xls目录");
  struct Case {
    std::string name, prefixName;
  };
  // The marker includes ".xls" but not the final "x". Removing it from a .xlsx name therefore
  // leaves "x", and from a .xls name nothing. Text before the marker stays, which gives 第二轮x in
  // the last case.
  for (const Case& c : std::vector<Case>{{"●(最终评分需导入)被抽出的所有数据.xlsx", "x"},
                                         {"●(最终评分需导入)被抽出的所有数据.xls", ""},
                                         {"第二轮●(最终评分需导入)被抽出的所有数据.xlsx", "第二轮x"}}) {
    const fs::path prefix = outputPrefix(folder / u8(c.name));
    EXPECT_EQ(prefix, folder / u8(c.prefixName)) << c.name;
    // The prefix is joined to the name without a separator: "x" gives x最终打分.xlsx, and an empty
    // prefix gives 最终打分.xlsx in the same folder.
    EXPECT_EQ(withPrefix(prefix, "最终打分.xlsx"), folder / u8(c.prefixName + "最终打分.xlsx"));
  }
}

TEST(ScoreStatisticsTest, CombinedTableIsALeftJoinRepeatingRowsPerMatch) {
  const table::Table finalScores =
      make({{"评估对象", {T("甲"), T("乙"), T("丙"), T("平均分(非加权)"), T("满分分值")}},
            {"总分", {F(9), F(8), F(7), F(8), I(100)}}});
  // 乙 is listed twice and so appears twice in the result, in the order of this table (4, then 2).
  // The All row matches no object and drops out. Objects without a match get missing cells, and
  // the integer counts come back as 3.0 or 4.0.
  const table::Table distribution = make({{"单位名称", {T("All"), T("乙"), T("甲"), T("乙")}},
                                          {"原始数量", {I(9), I(4), I(3), I(2)}}});
  EXPECT_EQ(dump(combinedTable(finalScores, distribution)),
            (std::vector<std::string>{"评估对象 | 总分 | 单位名称 | 原始数量", "甲 | 9.0 | 甲 | 3.0", "乙 | 8.0 | 乙 | 4.0",
                                      "乙 | 8.0 | 乙 | 2.0", "丙 | 7.0 | nan | nan", "平均分(非加权) | 8.0 | nan | nan",
                                      "满分分值 | 100.0 | nan | nan"}));
}

// The full-marks row and the layouts for each kind of report.
class FinalScoreTest : public ::testing::Test {
 protected:
  // Per-object statistics with one object and these items (all scored 1).
  static table::Table perObject(const std::vector<std::string>& items) {
    std::vector<std::pair<std::string, std::vector<table::Cell>>> columns = {{"评估对象", {T("甲")}}};
    for (const std::string& item : items) columns.push_back({"专家打分-" + item, {F(1)}});
    columns.push_back({"报告数量小计", {F(1)}});
    // With 1 point per item the total equals the number of items.
    columns.push_back({"总分", {F(static_cast<double>(items.size()))}});
    return make(columns);
  }
  // Renders the last row, where the full marks are expected, as "name=value", so a comparison
  // covers the column order as well as the marks.
  static std::vector<std::string> fullRow(const table::Table& t) {
    std::vector<std::string> out;
    for (size_t c = 0; c < t.columnCount(); ++c) out.push_back(t.name(c) + "=" + t.text(t.rowCount() - 1, c));
    return out;
  }
  testing::TempFolder folder;
};

TEST_F(FinalScoreTest, DeviceReportsEndInTheDeviceLayoutWithTheFixedMarks) {
  // These 23 items and the three added below make 26; with the object and the total that is the 28
  // columns of the device layout.
  const std::vector<std::string> deviceItems = {
      "报告人", "联系人", "联系电话", "注册证编号/曾用注册证编号", "产品名称", "型号和规格", "产品批号和产品编号",
      "生产日期", "有效期至", "事件发生日期", "发现或获知日期", "伤害", "伤害表现", "器械故障表现", "年龄和年龄类型",
      "性别", "预期治疗疾病或作用", "器械使用日期", "使用场所和场所名称", "使用过程", "合并用药/械情况说明",
      "事件原因分析和事件原因分析描述", "初步处置情况"};
  // Items in an order of their own, plus those Ttolvex2 fixes and one without a score.
  std::vector<std::string> scored = {"姓名和既往病史", "报告日期", "报告时限"};
  // Inserted in reverse and ahead of the three fixed items, so the expected order can come only
  // from the layout and not from the input.
  scored.insert(scored.begin(), deviceItems.rbegin(), deviceItems.rend());
  // The three items carry 9 here on purpose: the device run must replace it with 1, 2 and 5, while
  // the run with modex keeps it. 识别代码 has a maximum of 0 and must not become a column.
  std::vector<std::pair<std::string, table::Cell>> criteria = {{"识别代码", I(0)}, {"姓名和既往病史", I(9)},
                                                               {"报告日期", I(9)}, {"报告时限", I(9)}};
  for (const std::string& item : deviceItems) criteria.push_back({item, I(3)});
  // The other sheets hold a single unrelated item, so taking the wrong one would show in the
  // marks.
  writeCriteria(folder.path(), {criteriaSheet("器械", criteria), criteriaSheet("器械持有人", {{"x", I(1)}}),
                                criteriaSheet("药品", {{"x", I(1)}}), criteriaSheet("化妆品", {{"x", I(1)}})});
  const fs::path& workbook = folder.path();  // the configuration folder, which holds the criteria workbook
  const table::Table merged = make({{"器械故障表现", {T("无")}}});
  const table::Table device = finalScoreTable(perObject(scored), merged, workbook);
  ASSERT_EQ(device.columnCount(), 28u);
  EXPECT_EQ(device.name(2), "报告日期");
  EXPECT_EQ(device.name(27), "报告时限");
  // The full-marks row carries the label -1, while the object rows count from 0.
  EXPECT_EQ(device.rowLabel(1), I(-1));
  EXPECT_EQ(device.rowLabel(0), I(0));
  const auto full = fullRow(device);
  EXPECT_EQ(full[0], "评估对象=满分分值");
  // The 100 is a fixed value, not a sum: the item maxima here add up to 23 × 3 + 1 + 2 + 5 = 77.
  EXPECT_EQ(full[1], "总分=100.0");
  EXPECT_EQ(full[2], "报告日期=1.0");
  EXPECT_EQ(full[17], "姓名和既往病史=2.0");
  EXPECT_EQ(full[27], "报告时限=5.0");
  EXPECT_EQ(full[14], "伤害=3.0");

  // With modex the run loses 伤害, so the device layout no longer fits and every column stays.
  const table::Table marked =
      finalScoreTable(perObject(scored), make({{"器械故障表现", {T("无")}}, {"modex", {I(1)}}}), workbook);
  EXPECT_FALSE(marked.has("伤害"));
  // 26 items less 伤害, plus the object and the total, make 27 columns. Without a layout they keep
  // the input order, so the reversed list puts the last device item first.
  EXPECT_EQ(marked.columnCount(), 2 + scored.size() - 1);
  EXPECT_EQ(marked.name(2), deviceItems.back());
  EXPECT_EQ(marked.column("姓名和既往病史").text(1), "9.0");
}

TEST_F(FinalScoreTest, SheetChoiceFollowsTheItemsAndTheLaterMatchWins) {
  const std::vector<std::string> holderItems = {"伤害.1", "是否开展了调查及调查情况", "关联性评价", "事件原因分析.1",
                                                "是否需要开展产品风险评价", "控制措施情况",
                                                "是否为错报误报报告及错报误报说明", "是否合并报告及合并报告编码"};
  std::vector<std::pair<std::string, table::Cell>> holderCriteria;
  for (const std::string& item : holderItems) holderCriteria.push_back({item, I(7)});
  // 伤害.1 is in both device sheets, with 1 in the first and 7 in the holder sheet. Different maxima
  // in each sheet show which one was used.
  writeCriteria(folder.path(),
                {criteriaSheet("器械", {{"伤害.1", I(1)}}), criteriaSheet("器械持有人", holderCriteria),
                 criteriaSheet("药品", {{"不良反应名称", I(6)}, {"原患疾病", I(4)}}),
                 criteriaSheet("化妆品", {{"化妆品名称", I(5)}, {"使用部位", I(2)}, {"识别代码", I(0)}})});
  const fs::path& workbook = folder.path();  // the configuration folder, which holds the criteria workbook
  // Has no 器械故障表现 column, so the fixed device marks do not apply and the scored items decide the
  // sheet.
  const table::Table none = make({{"伤害", {T("死亡")}}});

  // Holder items (with 事件原因分析.1): the holder sheet, 10 points for 报告时限, the holder layout.
  std::vector<std::string> scored = holderItems;
  // No criteria row names this item, so the 10 points expected below cannot come from the sheet.
  scored.push_back("报告时限");
  // Reversed so that the holder layout has to restore the order.
  std::reverse(scored.begin(), scored.end());
  const table::Table holder = finalScoreTable(perObject(scored), none, workbook);
  EXPECT_EQ(holder.names(), (std::vector<std::string>{"评估对象", "总分", "伤害.1", "是否开展了调查及调查情况", "关联性评价",
                                                      "事件原因分析.1", "是否需要开展产品风险评价", "控制措施情况",
                                                      "是否为错报误报报告及错报误报说明", "是否合并报告及合并报告编码",
                                                      "报告时限"}));
  EXPECT_EQ(holder.column("报告时限").text(1), "10.0");
  EXPECT_EQ(holder.column("关联性评价").text(1), "7.0");

  // A drug item picks the drug sheet; the drug layout does not fit, so the columns stay in order.
  const table::Table drug = finalScoreTable(perObject({"不良反应名称", "药品信息"}), none, workbook);
  // 药品信息 is scored but has no criteria row, so its maximum is missing. 原患疾病 is the opposite case
  // and is appended with its 4 points. 报告时限 is neither scored nor listed, yet gets 5 in the
  // full-marks row.
  EXPECT_EQ(fullRow(drug), (std::vector<std::string>{"评估对象=满分分值", "总分=100.0", "不良反应名称=6.0", "药品信息=nan",
                                                     "原患疾病=4.0", "报告时限=5.0"}));
  // Cosmetics lose 报告时限; criteria items without scores come last with only their maximum.
  const table::Table cosmetic = finalScoreTable(perObject({"化妆品名称"}), none, workbook);
  // The count column and 识别代码 are gone, and 使用部位 has a maximum but no score for 甲.
  EXPECT_EQ(dump(cosmetic), (std::vector<std::string>{"评估对象 | 总分 | 化妆品名称 | 使用部位", "甲 | 1.0 | 1.0 | nan",
                                                      "满分分值 | 100.0 | 5.0 | 2.0"}));
}

TEST_F(FinalScoreTest, MissingCriteriaWorkbookFails) {
  // The folder is still empty, because this test never calls writeCriteria.
  EXPECT_THROW(finalScoreTable(perObject({"x"}), table::Table(), folder.path()), Error);
}

// A small sampling run's folder: sampled data, distribution, criteria workbook, filled scores.
class StatisticsRunTest : public ::testing::Test {
 protected:
  // The output folder must exist before the sampling workbooks are written into it, and both these
  // and the criteria must be on disk before a test calls runStatistics, which reads them from
  // there.
  StatisticsRunTest() {
    fs::create_directories(output);
    // Report 3 belongs to 甲 and gets no score rows below, so it tests the missing score. The codes
    // start with zeros that reading them as numbers would lose.
    const table::Table sampled = make({{"", {I(0), I(1), I(2)}},
                                       {"识别代码", {I(1), I(2), I(3)}},
                                       {"质量评估模式", {T("甲"), T("乙"), T("甲")}},
                                       {"产品名称", {T("A"), T("B"), T("C")}},
                                       {"报告编码", {T("0012"), T("0013"), T("0014")}}});
    const table::Table distribution = make({{"单位名称", {T("All"), T("乙"), T("甲")}},
                                            {"原始数量", {I(5), I(2), I(3)}},
                                            {"抽取总数量", {I(3), I(1), I(2)}}});
    writeSamplingWorkbooks(output, sampled, distribution);
    writeCriteria(config.path(), {criteriaSheet("器械", {{"识别代码", I(0)}, {"产品名称", I(10)}, {"使用过程", I(5)}})});
    // Rows in the order the import hands them over.
    request.scores = make({{"序号", {I(1), I(1), T("2"), F(1.0), I(9), I(1)}},
                           {"条目", {T("识别代码"), T("产品名称"), T("产品名称"), T("产品名称"), T("产品名称"),
                                     T("#####分隔符#########")}},
                           {"详细描述", {T("1"), T("A"), T("B"), T("A"), T("Z"), T("##")}},
                           {"评分", {M(), F(8), T("4"), I(6), I(3), M()}},
                           {"满分", {I(0), I(10), I(10), I(10), I(10), M()}},
                           {"打分标准", {T(""), T("标准"), T("标准"), T("标准"), T("标准"), M()}},
                           {"专家序号", {I(1), I(1), I(2), I(2), I(1), I(1)}}});
    // The request names only the sampled data. The distribution workbook needed for the combined
    // table lies in the same folder.
    request.sampledData = {output / u8("●(最终评分需导入)被抽出的所有数据.xlsx")};
    request.configFolder = config.path();
    // Lines are appended without a separator, so the line breaks in the expected log belong to the
    // messages.
    request.log = [this](const std::string& line) { log += line; };
  }
  testing::TempFolder folder, config;
  // Initialised from folder, which therefore has to be declared before it.
  fs::path output = folder / u8("输出");
  StatisticsRequest request;
  std::string log;
};

TEST_F(StatisticsRunTest, WritesTheThreeWorkbooksAndReadsThemBack) {
  const StatisticsResult result = runStatistics(request);
  EXPECT_EQ(log, "\n打分表导入成功，正在统计，请耐心等待...\n正在计算总分，请稍候，已完成20%\n正在计算总分，请稍候，已完成60%"
                 "\n正在计算总分，请稍候，已完成100%");
  EXPECT_FALSE(result.combinedFailure);
  EXPECT_TRUE(result.written.warnings.empty());
  EXPECT_EQ(result.checkWorkbook, output / u8("x各评估对象打分核对文件.xlsx"));
  EXPECT_EQ(result.finalWorkbook, output / u8("x最终打分.xlsx"));
  EXPECT_EQ(result.combinedWorkbook, output / u8("x抽样情况和最终打分.xlsx"));
  // The later row for report 1 wins, the text "4" is a number, report 3 keeps an empty score,
  // the report codes stay text.
  EXPECT_EQ(column(result.merged, "专家打分-产品名称"), (std::vector<std::string>{"6.0", "4.0", "nan"}));
  EXPECT_EQ(column(result.merged, "报告编码"), (std::vector<std::string>{"0012", "0013", "0014"}));
  // The identifier and separator rows carry no points, so they must not turn into score columns.
  // They do stay in the check workbook below.
  EXPECT_FALSE(result.merged.has("专家打分-识别代码"));
  EXPECT_FALSE(result.merged.has("专家打分-#####分隔符#########"));

  const table::Table check = veltora::testing::readSheet(result.checkWorkbook);
  // The unnamed column keeps the row positions from before the sort, hence 3, 1, 2, 0, 4. Report 1
  // has four score rows, its items are in ascending order, and the two scores for 产品名称 follow the
  // expert number. The score for report 9 matches no sampled report and report 3 has no score
  // rows, so neither appears.
  EXPECT_EQ(dump(check.select({"Unnamed: 0", "质量评估模式", "序号", "条目", "评分", "专家序号"})),
            (std::vector<std::string>{"Unnamed: 0 | 质量评估模式 | 序号 | 条目 | 评分 | 专家序号",
                                      "3 | 甲 | 1 | #####分隔符######### | nan | 1", "1 | 甲 | 1 | 产品名称 | 8 | 1",
                                      "2 | 甲 | 1 | 产品名称 | 6 | 2", "0 | 甲 | 1 | 识别代码 | nan | 1",
                                      "4 | 乙 | 2 | 产品名称 | 4 | 2"}));
  EXPECT_EQ(veltora::testing::sheetNames(result.checkWorkbook), (std::vector<std::string>{"原始打分"}));

  const table::Table finalScores = veltora::testing::readSheet(result.finalWorkbook, "最终打分");
  // 甲 has two reports, one with 6 points and one without a score that counts as 0, so its average
  // is 6 / 2 = 3. The summary rows are (4 + 3) / 2 = 3.5 and a deviation of 0.5. 使用过程 and 报告时限
  // were not scored and have only their maxima.
  EXPECT_EQ(dump(finalScores), (std::vector<std::string>{"Unnamed: 0 | 评估对象 | 总分 | 产品名称 | 使用过程 | 报告时限",
                                                         "0 | 乙 | 4.0 | 4.0 | nan | nan", "1 | 甲 | 3.0 | 3.0 | nan | nan",
                                                         "2 | 平均分(非加权) | 3.5 | 3.5 | nan | nan",
                                                         "3 | 标准差(非加权) | 0.5 | 0.5 | nan | nan",
                                                         "-1 | 满分分值 | 100.0 | 10.0 | 5.0 | 5.0"}));

  const table::Table combined = veltora::testing::readSheet(result.combinedWorkbook, "抽样和最终打分");
  // The rows follow the final scores, and the summary and full-marks rows find no unit. The row
  // labels are numbered anew from 0 to 4, so the -1 of the final workbook does not recur.
  EXPECT_EQ(column(combined, "单位名称"), (std::vector<std::string>{"乙", "甲", "nan", "nan", "nan"}));
  EXPECT_EQ(column(combined, "抽取总数量"), (std::vector<std::string>{"1.0", "2.0", "nan", "nan", "nan"}));
  EXPECT_EQ(column(combined, "Unnamed: 0"), (std::vector<std::string>{"0", "1", "2", "3", "4"}));

  EXPECT_EQ(overviewText(result.perObject).substr(0, 1), " ");
  EXPECT_NE(overviewText(result.perObject).find("标准差(非加权)"), std::string::npos);
}

// A workbook of the run says what it could not keep, after its file's name (a run writes three).
TEST_F(StatisticsRunTest, AWorkbookOfTheRunTellsWhatItCouldNotKeep) {
  // Writes the file directly, without a run, so the warnings can come only from this table. The
  // expected start names the file and then the sheet.
  const io::WriteReport report = writeLabelled(output / u8("x最终打分.xlsx"), "最终打分", testing::lossyTable());
  testing::expectLossesTold(report.warnings, "x最终打分.xlsx：工作表“最终打分”的", false);
  testing::expectWorkbookHolds(output / u8("x最终打分.xlsx"), false);
}

TEST_F(StatisticsRunTest, TwoSampledWorkbooksSharingACodeBothTakeTheScores) {
  const fs::path second = folder / u8("第二轮●(最终评分需导入)被抽出的所有数据.xlsx");
  // Uses identifier 1, which the first workbook also has, for a different object and report.
  io::NamedTable sheet{"被抽出的所有数据", make({{"识别代码", {I(1)}}, {"质量评估模式", {T("丙")}}, {"产品名称", {T("Q")}},
                                                 {"报告编码", {T("0099")}}})};
  io::writeXlsx(second, std::span(&sheet, 1));
  request.sampledData.push_back(second);
  const StatisticsResult result = runStatistics(request);
  // Rows of the second workbook follow those of the first, and its report takes the same 6 points
  // as report 1.
  EXPECT_EQ(column(result.merged, "质量评估模式"), (std::vector<std::string>{"甲", "乙", "甲", "丙"}));
  EXPECT_EQ(column(result.merged, "专家打分-产品名称"), (std::vector<std::string>{"6.0", "4.0", "nan", "6.0"}));
  // Report 1 brings its four score rows to both workbooks and report 2 brings one: 4 + 1 + 4 = 9.
  EXPECT_EQ(column(result.check, "质量评估模式").size(), 9u);
}

TEST_F(StatisticsRunTest, FailuresKeepWhatWasWrittenBefore) {
  // No distribution workbook: the final scores stay, the combined workbook is not written.
  fs::remove(output / u8("抽样情况分布.xlsx"));
  const StatisticsResult result = runStatistics(request);
  // This failure is handed back in the result and not thrown, because the final scores are already
  // written.
  ASSERT_TRUE(result.combinedFailure);
  EXPECT_TRUE(fs::exists(result.finalWorkbook));
  EXPECT_FALSE(fs::exists(output / u8("x抽样情况和最终打分.xlsx")));

  // No criteria workbook: the check workbook only.
  fs::remove(result.finalWorkbook);
  fs::remove(config / u8("tolvex_质量评估.xls"));
  // The check workbook needs no criteria, so this error comes after that step and reaches the
  // caller.
  EXPECT_THROW(runStatistics(request), Error);
  EXPECT_TRUE(fs::exists(output / u8("x各评估对象打分核对文件.xlsx")));
  EXPECT_FALSE(fs::exists(output / u8("x最终打分.xlsx")));

  // An unreadable sampled-data workbook: nothing written.
  request.sampledData = {output / u8("不存在.xlsx")};
  // The criteria workbook is still missing here, so this particular exception also shows that the
  // sampled data is read first.
  EXPECT_THROW(runStatistics(request), SampledDataUnreadable);
}

}  // namespace score_statistics_test
}  // namespace veltora::quality

namespace veltora::quality {
namespace score_statistics_test {

// A second run on the same sampled-data workbook writes the three workbooks afresh.
TEST_F(StatisticsRunTest, ASecondRunOverwritesTheWorkbooks) {
  const StatisticsResult first = runStatistics(request);
  // Works on a copy of the column, which assign then puts back; index 2 is the text "4" given to
  // report 2.
  table::Column points = request.scores.column("评分");
  points.set(2, F(9));  // 乙's only score
  request.scores.assign("评分", points);
  const StatisticsResult second = runStatistics(request);
  EXPECT_EQ(second.finalWorkbook, first.finalWorkbook);
  // With 9 points 乙 stays ahead of 甲, whose average is 3, so it is still in row 0.
  EXPECT_EQ(veltora::testing::readSheet(second.finalWorkbook, "最终打分").at(0, "总分").asFloat(), 9.0);
  const table::Table check = veltora::testing::readSheet(second.checkWorkbook);
  // The last row of the check table is 乙's, as in the first run.
  EXPECT_EQ(check.at(check.rowCount() - 1, "评分").asFloat(), 9.0);
  EXPECT_EQ(veltora::testing::readSheet(second.combinedWorkbook, "抽样和最终打分").at(0, "总分").asFloat(), 9.0);
}

}  // namespace score_statistics_test
}  // namespace veltora::quality
