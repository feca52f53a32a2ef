#include "basicstats/keywords/topics.h"

#include <gtest/gtest.h>

#include "core/io/write.h"
#include "core/platform/error.h"
#include "tests/basicstats/keywords/keyword_fixture.h"

namespace veltora::basicstats {
namespace topics_test {

using table::Cell;
using table::Column;
using table::Table;
using testsupport::column;
using testsupport::I;
using testsupport::M;
using testsupport::T;

// Reports of category `category` and product `name`: `matching` of `count` mention 断裂.
void addReports(std::vector<std::vector<Cell>>& columns, const std::string& category, const Cell& name, int count,
                int matching) {
  for (int i = 0; i < count; ++i) {
    columns[0].push_back(T(std::to_string(columns[0].size() + 1)));
    columns[1].push_back(T(category));
    columns[2].push_back(name);
    columns[3].push_back(T("其他"));
    columns[4].push_back(T("U" + std::to_string(i % 2)));
    columns[5].push_back(T(i < matching ? "断裂" : "渗漏"));
    columns[6].push_back(T("无"));
  }
}

Table signalReports() {
  std::vector<std::vector<Cell>> c(7);
  addReports(c, "无源甲", T("A"), 6, 4);
  addReports(c, "无源甲", T("B"), 20, 0);
  addReports(c, "无源乙", T("C"), 3, 3);
  addReports(c, "无源乙", T("D"), 22, 20);
  return testsupport::makeTable({{"报告编码", c[0]},
                                 {"产品类别", c[1]},
                                 {"产品名称", c[2]},
                                 {"伤害", c[3]},
                                 {"单位名称", c[4]},
                                 {"器械故障表现", c[5]},
                                 {"伤害表现", c[6]}});
}

class TopicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keywordtest::writeLibrary(folder_.path(), {{"无源", "器械故障表现|伤害表现", "断裂|破裂"},
                                               {"无源", "器械故障表现", "渗漏", T("漏")},
                                               {"有源", "器械故障表现", "断"}});
    context_.peizhidir = folder_.path();
  }
  void writeMeddra() {
    const auto terms = [](std::vector<Cell> codes, const std::string& soc) {
      const size_t n = codes.size();
      return testsupport::makeTable({{"code", codes},
                                     {"PT", std::vector<Cell>(n, T("断裂"))},
                                     {"Chinese", std::vector<Cell>(n, T(soc + "中文"))},
                                     {"HLT", std::vector<Cell>(n, T("h"))},
                                     {"HLGT", std::vector<Cell>(n, T("g"))},
                                     {"SOC", std::vector<Cell>(n, T(soc))}});
    };
    const std::vector<io::NamedTable> sheets = {{"simple", terms({I(1)}, "简表")},
                                                {"onept", terms({I(100)}, "标准")},
                                                {"my", terms({I(100)}, "自定义")}};
    io::writeXlsx(folder_ / kMeddraWorkbook, sheets);
  }
  testing::TempFolder folder_;
  KeywordContext context_;
};

// Signal flags need 出现频次 ≥ 3 and a lower limit above 1; zero cells are marked; the organ system
// comes from the library's pattern; a custom term replaces the standard one of the same code.
TEST_F(TopicsTest, SignalPivotFlagsOrganSystemAndTerms) {
  writeMeddra();
  const TopicTable topic = TOOLS_ror_mode2(signalReports(), "产品名称", context_);
  const Table& t = topic.table;
  EXPECT_TRUE(topic.notices.empty());
  ASSERT_EQ(t.rowCount(), 1u);
  EXPECT_EQ(t.column("事件分类").text(0), "断裂");
  EXPECT_EQ(t.column("a_A").text(0), "4.0");
  EXPECT_EQ(t.column("d_A").text(0), "20.0");
  EXPECT_EQ(t.column("ROR信号（0-否，1-是）_A").text(0), "1.0");
  EXPECT_EQ(t.column("PRR信号（0-否，1-是）_A").text(0), "1.0");
  EXPECT_EQ(t.column("分母核验_A").text(0), "1.0");
  EXPECT_EQ(t.column("ROR信号（0-否，1-是）_C").text(0), "0.0");
  EXPECT_EQ(t.column("出现频次_D").text(0), "20.0");
  EXPECT_FALSE(t.has("a_B"));
  // Both library patterns match the class; the later rule's label wins.
  EXPECT_EQ(t.column("器官系统损害").text(0), "断");
  EXPECT_EQ(t.column("SOC").text(0), "自定义");
  EXPECT_EQ(t.column("Chinese").text(0), "自定义中文");
  EXPECT_EQ(t.column("报表类型").text(0), "KETI");
  // Without the MedDRA workbook both boxes are due and the terms are left out.
  std::filesystem::remove(folder_ / kMeddraWorkbook);
  const TopicTable bare = TOOLS_ror_mode2(signalReports(), "产品名称", context_);
  ASSERT_EQ(bare.notices.size(), 2u);
  EXPECT_EQ(bare.notices[0].second, "标准术语集无法加载。");
  EXPECT_EQ(bare.notices[1].second, "自定义术语集无法加载。");
  EXPECT_FALSE(bare.table.has("SOC"));
}

TEST_F(TopicsTest, AttributeCountsPerGroup) {
  std::vector<Cell> codes = {T("1"), T("1"), T("2"), T("3"), T("4"), T("5")};
  std::vector<Cell> quarter = {T("Q1"), T("Q1"), T("Q1"), T("Q2"), T("Q2"), M()};
  std::vector<Cell> sex = {T("男"), T("男"), T("女"), T("男"), M(), T("女")};
  testsupport::NamedCells columns = {{"报告编码", codes}, {"季度", quarter}, {"性别", sex}};
  for (const char* name : {"事件发生年份", "年龄段", "报告类型-严重程度", "停药减药后反应是否减轻或消失", "再次使用可疑药是否出现同样反应",
                           "对原患疾病影响", "不良反应结果", "关联性评价"})
    columns.push_back({name, std::vector<Cell>(6, std::string(name) == "事件发生年份" ? I(2024) : T("是"))});
  const Table data = testsupport::makeTable(columns);
  const Table t = TOOLS_ror_mode1(data, "季度");
  EXPECT_EQ(t.names(), (std::vector<std::string>{"项目", "Q1计数", "Q1构成比(%)", "Q2计数", "Q2构成比(%)", "nan计数",
                                                 "nan构成比(%)", "类别", "报表类型"}));
  EXPECT_EQ(column(t, "项目"), (std::vector<std::string>{"2024", "女", "男", "不详", "是", "是", "是", "是", "是", "是", "是"}));
  EXPECT_EQ(column(t, "Q1计数"), (std::vector<std::string>{"2", "1", "1", "0", "2", "2", "2", "2", "2", "2", "2"}));
  EXPECT_EQ(column(t, "Q1构成比(%)")[1], "50.0");
  EXPECT_EQ(column(t, "Q2计数")[3], "1");
  EXPECT_EQ(column(t, "Q2构成比(%)")[1], "0.0");
  EXPECT_EQ(column(t, "nan计数"), std::vector<std::string>(11, "0"));
  EXPECT_EQ(column(t, "类别")[1], "性别");
  EXPECT_EQ(column(data, "性别")[4], "nan");  // the caller's table is left as it was
}

TEST_F(TopicsTest, PsurPerGroupSkipsMissingGroups) {
  Table reports = signalReports();
  for (const char* name : {"使用过程", "事件原因分析描述", "初步处置情况"})
    reports.append(name, Column::fromCells(std::vector<Cell>(reports.rowCount(), M())));
  std::vector<Cell> half;
  for (size_t row = 0; row < reports.rowCount(); ++row) half.push_back(row == 0 ? M() : T(row < 26 ? "甲" : "乙"));
  reports.assign("分组", Column::fromCells(half));
  keywordtest::writeLibrary(folder_.path(), {{"无源", "器械故障表现", "断裂"}, {"无源", "器械故障表现", "渗漏"}});
  const Table t = TOOLS_ror_mode4(reports, "分组", "器械", context_);
  EXPECT_EQ(t.name(0), "index");
  EXPECT_EQ(column(t, "关键字标记"), (std::vector<std::string>{"渗漏", "渗漏", "断裂", "断裂"}));
  EXPECT_EQ(column(t, "分组"), (std::vector<std::string>{"甲", "乙", "甲", "乙"}));
  EXPECT_EQ(column(t, "index"), (std::vector<std::string>{"0", "3", "1", "2"}));
  EXPECT_EQ(column(t, "报表类型"), std::vector<std::string>(4, "KETI"));
}

}  // namespace topics_test
}  // namespace veltora::basicstats

namespace veltora::basicstats {
namespace topics_test {

// Reports of one category per block: `matching` of `count` read `term`, the others 渗漏.
struct TopicBlock {
  std::string category;
  std::string name;
  int count;
  int matching;
  std::string term = "断裂";
};

Table topicReports(const std::vector<TopicBlock>& blocks) {
  std::vector<std::vector<Cell>> c(7);
  for (const TopicBlock& block : blocks) {
    for (int i = 0; i < block.count; ++i) {
      c[0].push_back(T(std::to_string(c[0].size() + 1)));
      c[1].push_back(T(block.category));
      c[2].push_back(T(block.name));
      c[3].push_back(T("其他"));
      c[4].push_back(T("U1"));
      c[5].push_back(T(i < block.matching ? block.term : "渗漏"));
      c[6].push_back(T("无"));
    }
  }
  return testsupport::makeTable({{"报告编码", c[0]}, {"产品类别", c[1]}, {"产品名称", c[2]}, {"伤害", c[3]},
                                 {"单位名称", c[4]}, {"器械故障表现", c[5]}, {"伤害表现", c[6]}});
}

// 3 of 3 against 4 of 17 gives the cells (3, 0, 4, 13): the ROR limit rounds to 1.00 (no signal), the
// PRR limit 1.27 with 出现频次 3 is a signal, and the zero cell is marked.
TEST_F(TopicsTest, SignalThresholdsAndTheZeroCellMark) {
  keywordtest::writeLibrary(folder_.path(), {{"无源", "器械故障表现", "断裂"}});
  const Table t = TOOLS_ror_mode2(topicReports({{"无源甲", "A", 3, 3}, {"无源甲", "B", 17, 4}}), "产品名称", context_).table;
  ASSERT_EQ(column(t, "事件分类"), std::vector<std::string>{"断裂"});
  const struct {
    const char* column;
    const char* value;
  } cells[] = {{"出现频次_A", "3.0"}, {"ROR值的95%CI下限_A", "1.0"}, {"ROR信号（0-否，1-是）_A", "0.0"},
               {"PRR值的95%CI下限_A", "1.27"}, {"PRR信号（0-否，1-是）_A", "1.0"}, {"a_A", "3.0"}, {"b_A", "0.0"},
               {"c_A", "4.0"}, {"d_A", "13.0"}, {"分母核验_A", "1.0"}};
  for (const auto& cell : cells) EXPECT_EQ(t.column(cell.column).text(0), cell.value) << cell.column;
}

// Rules whose 值 begin with one term make one event class, and the categories' rows of one grouping
// value are summed; a class without rows for a value has 0 there; a class that no library pattern
// matches keeps an empty organ system (a 值 is a pattern: "[断]裂" does not find its own text).
TEST_F(TopicsTest, ClassesAndCategoriesSummedAndOrganSystems) {
  keywordtest::writeLibrary(folder_.path(), {{"无源", "器械故障表现", "断裂"},
                                             {"无源", "器械故障表现", "断裂|折断"},
                                             {"无源", "器械故障表现", "[断]裂"}});
  const Table reports = topicReports({{"无源甲", "A", 3, 3}, {"无源甲", "B", 17, 4}, {"无源乙", "A", 3, 3},
                                      {"无源乙", "E", 17, 4}});
  const Table t = TOOLS_ror_mode2(reports, "产品名称", context_).table;
  EXPECT_EQ(column(t, "事件分类"), (std::vector<std::string>{"[断]裂", "断裂"}));
  EXPECT_EQ(column(t, "出现频次_A"), (std::vector<std::string>{"6.0", "12.0"}));
  EXPECT_EQ(column(t, "PRR信号（0-否，1-是）_A"), (std::vector<std::string>{"2.0", "4.0"}));
  EXPECT_EQ(column(t, "出现频次_E"), (std::vector<std::string>{"4.0", "8.0"}));
  EXPECT_EQ(column(t, "出现频次_B"), (std::vector<std::string>{"4.0", "8.0"}));
  // 断裂 is matched by all three patterns; the last one's label stands.
  EXPECT_EQ(column(t, "器官系统损害"), (std::vector<std::string>{"nan", "[断]裂"}));
}

// A custom term of another code but the same PT replaces nothing: the standard row, later in the
// term table, gives the terms.
TEST_F(TopicsTest, CustomTermOfAnotherCodeReplacesNothing) {
  const auto terms = [](int64_t code, const std::string& soc) {
    return testsupport::makeTable({{"code", {I(code)}}, {"PT", {T("断裂")}}, {"Chinese", {T(soc)}},
                                   {"HLT", {T("h")}}, {"HLGT", {T("g")}}, {"SOC", {T(soc)}}});
  };
  io::writeXlsx(folder_ / kMeddraWorkbook, std::vector<io::NamedTable>{{"onept", terms(100, "标准")}, {"my", terms(200, "自定义")}});
  const Table t = TOOLS_ror_mode2(signalReports(), "产品名称", context_).table;
  EXPECT_EQ(column(t, "SOC"), std::vector<std::string>{"标准"});
}

// Drug tables classify with the 药品 sheet; without a category of 3 reports there is nothing to show.
TEST_F(TopicsTest, DrugSheetAndNothingToShow) {
  keywordtest::writeLibrary(folder_.path(), {{"无源", "器械故障表现", "断裂"}}, {{"无源", "器械故障表现", "断|裂"}});
  Table drug = topicReports({{"无源甲", "A", 3, 3}, {"无源甲", "B", 17, 4}});
  drug.assign("报告类型-新的", Column::texts(std::vector<std::string>(drug.rowCount(), " ")));
  EXPECT_EQ(column(TOOLS_ror_mode2(drug, "产品名称", context_).table, "事件分类"), std::vector<std::string>{"断"});
  EXPECT_THROW(TOOLS_ror_mode2(topicReports({{"无源甲", "A", 2, 2}}), "产品名称", context_), Error);
}

// Attribute counts: a group whose rows carry no report code counts 0 with a share of 0; a report
// whose rows carry two values of an item counts under each, and the shares are of the counts.
TEST_F(TopicsTest, AttributeCountsWithoutCodesAndAcrossValues) {
  std::vector<Cell> codes = {T("1"), T("1"), T("2"), M(), M()};
  std::vector<Cell> quarter = {T("Q1"), T("Q1"), T("Q1"), T("Q2"), T("Q2")};
  std::vector<Cell> sex = {T("男"), T("女"), T("女"), T("男"), T("女")};
  testsupport::NamedCells columns = {{"报告编码", codes}, {"季度", quarter}, {"性别", sex}};
  for (const char* name : {"事件发生年份", "年龄段", "报告类型-严重程度", "停药减药后反应是否减轻或消失",
                           "再次使用可疑药是否出现同样反应", "对原患疾病影响", "不良反应结果", "关联性评价"})
    columns.push_back({name, std::vector<Cell>(5, T("是"))});
  const Table t = TOOLS_ror_mode1(testsupport::makeTable(columns), "季度");
  // Rows 0 and 1 are the block of 事件发生年份 and the first of 性别 (女, then 男).
  EXPECT_EQ(column(t, "项目")[1], "女");
  EXPECT_EQ(column(t, "Q1计数")[1], "2");
  EXPECT_EQ(column(t, "Q1计数")[2], "1");
  EXPECT_EQ(column(t, "Q1构成比(%)")[1], "66.67");
  EXPECT_EQ(column(t, "Q1构成比(%)")[2], "33.33");
  EXPECT_EQ(column(t, "Q2计数")[1], "0");
  EXPECT_EQ(column(t, "Q2构成比(%)")[1], "0.0");
}

// A grouping column named like a column of the PSUR table gives that column the grouping values.
TEST_F(TopicsTest, PsurPerGroupOverwritesAColumnOfTheSameName) {
  Table reports = signalReports();
  for (const char* name : {"使用过程", "事件原因分析描述", "初步处置情况"})
    reports.append(name, Column::fromCells(std::vector<Cell>(reports.rowCount(), M())));
  reports.assign("排除值", Column::texts(std::vector<std::string>(reports.rowCount(), "甲组")));
  keywordtest::writeLibrary(folder_.path(), {{"无源", "器械故障表现", "断裂"}});
  const Table t = TOOLS_ror_mode4(reports, "排除值", "器械", context_);
  EXPECT_EQ(column(t, "排除值"), std::vector<std::string>(t.rowCount(), "甲组"));
  EXPECT_EQ(t.positions("排除值").size(), 1u);
}

}  // namespace topics_test
}  // namespace veltora::basicstats
