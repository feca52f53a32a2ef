/*
 * Checks which cascades and entries the menu bar shows for a set of columns, loaded standard
 * tables and available tools, and what each command hands to its tool. fullCascades is the
 * reference: expected menus are written as row ranges into it, rowsOf turns those into labels, and
 * labelsOf brings the composed bar into the same form. The parameterised cases register a tool for
 * every command, so the request alone decides what is hidden; a separate test cuts the tools down
 * instead. Adding, removing or moving a row in fullCascades shifts the ranges that cite later
 * rows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "workbench/frame/menu_model.h"
#include "workbench/library/standard_tables.h"

namespace veltora::workbench {
namespace menu_model_test {

using Labels = std::vector<std::string>;
const std::string S = "——";  // a separator, as the tests write it

// The full cascades in bar order, separators included, numbered from 1 as the rows below cite them.
const std::map<std::string, Labels>& fullCascades() {
  // The map sorts its keys by bytes, so bar order survives only within a cascade's list, not
  // between cascades. Code that needs the order of the cascades has to spell it out, as the
  // parameterised test does.
  static const std::map<std::string, Labels> cascades = {
      {"文件",
       {"载入文件", S, "导出文件", S, "从数据库载入", "另存为数据库", "批量转为数据库", "添加到数据库", "数据库去重",
        "数据库分组透视", S, "文件转字典", "字典筛选", S, "追加合并表格", "更新表格", S, "导出文本文件", "切换视图", S, S,
        "退出"}},
      {"预制清洗",
       {"自定义标准清洗(字典任务)", "自定义标准清洗（赋关键词）", "自定义标准清洗（加关键词）", S, "数据编码",
        "检测每列空值", S, "选列脱敏", "脱敏恢复", "医疗器械报告一键脱敏", S, "行选择", S, "○器械预制-基础清洗-标准库",
        "○器械预制-表现归类（关键词法）", S, "●药品预制-基础清洗-标准库", "● 药品预制-PT标准化清洗-标准库",
        "● 药品预制-赋SOC（PT扩行-关键词法-标准库）", "● 药品预制-加SOC（PT扩行-MedDRA法）",
        "● 药品预制-加SOC（PT扩行-调用历史知识库）", "● 药品预制-药品信息标准化（含厂家-调用历史知识库）",
        "● 药品预制-药品信息标准化（不含厂家-调用历史知识库）", S, "以药品定制模式打开（执行规整）",
        "以药品定制模式打开（不执行规整）", "以器械定制模式打开（执行规整）", "以器械定制模式打开（不执行规整）"}},
      {"预制统计",
       {"报告年份", "事件发生年份", S, "-注册人备案人", "-产品类别", "-产品名称", "-证号", "-批号", "-型号", "-规格", S,
        "-性别", "-年龄段", "-时隔", S, "原患疾病（扩行）", "用药原因（扩行）", "不良反应（扩行）",
        "累及器官系统（关键词法）", S, "-监测机构（去重）", "-报告单位（去重）", "关联性评价汇总", S, "药品分类", "药品剂型",
        "主要活性成分"}},
      {"风险监测", {S, "风险预警", S, "新的不良反应（集合法）"}},
      {"统计工具",
       {"ROR和PRR计算(df)", "ROR和PRR计算(db)", S, "批量透视(df)", "趋势分析(df)", S, "描述性统计(依据原始数据)",
        "秩和检验(依据统计表)", "卡方检验(依据统计表)", S, "多因素回归(依据编码的数据)"}},
      {"智能辅助",
       {"中文分词(df)", "大模型API设置", S, "大模型辅助规整（逐行模式）", "大模型辅助分析（整表模式）", S,
        "大模型辅助数据库操作", S, "大模型辅助数据统计", "大模型辅助数据可视化", S,
        "大模型辅助自动化规整和统计可视化（器械）"}},
      {"帮助", {"查看帮助", "关于"}},
  };
  return cascades;
}

// Rows `first` to `last` (1-based, inclusive) of a full cascade, appended to `out`.
Labels& rowsOf(Labels& out, const std::string& cascade, int first, int last) {
  const Labels& all = fullCascades().at(cascade);
  // Row 1 is index 0, so {11, 13} reads indexes 10 to 12. A range past the end, or a row 0, makes
  // at() throw instead of yielding a wrong label.
  for (int row = first; row <= last; ++row) out.push_back(all.at(row - 1));
  return out;
}
// Ranges are appended in the order given and must ascend to match the bar. For 预制清洗, {{1, 9}, {11,
// 13}} gives twelve labels and skips row 10, 医疗器械报告一键脱敏.
Labels rowsOf(const std::string& cascade, std::vector<std::pair<int, int>> ranges) {
  Labels out;
  for (auto [first, last] : ranges) rowsOf(out, cascade, first, last);
  return out;
}

// Separators are told apart by their flag, not their label, and become S so that they can be
// compared with the rows of fullCascades.
Labels labelsOf(const MenuCascade& cascade) {
  Labels out;
  for (const MenuEntry& entry : cascade.entries) out.push_back(entry.separator ? S : entry.label);
  return out;
}

// With a tool registered under each command's id, no entry can vanish for want of a tool, which
// leaves the conditions on columns and standard tables as the cause of any gap.
ToolRegistry everyTool() {
  ToolRegistry tools;
  for (const MenuEntry& entry : menuCommands()) tools.add(entry.id);
  return tools;
}

struct BarCase {
  std::string name;
  Labels columns;
  bool loaded;
  // The expected cascades: label → rows (1-based ranges of the full cascade). A cascade left out of
  // the map must be absent from the bar.
  std::map<std::string, std::vector<std::pair<int, int>>> expected;
};

// GoogleTest prints the parameter of a failing case through this operator, found because it shares
// BarCase's namespace. It brings the readable name into the report, as the test names carry just
// an index.
std::ostream& operator<<(std::ostream& out, const BarCase& c) { return out << c.name; }

const std::vector<std::pair<int, int>> kFullFile = {{1, 22}}, kFullTools = {{1, 11}}, kHelp = {{1, 2}};
// Stops at the separator in row 11. Row 12, the device automation entry, is expected in the cases
// that have both the device column and 报告编码.
const std::vector<std::pair<int, int>> kAssistPlain = {{1, 11}};

// Serves the TEST_P below, whose tests run under the prefix Cases/. The plain TESTs that share the
// suite name do not use this fixture.
class MenuComposition : public ::testing::TestWithParam<BarCase> {};

TEST_P(MenuComposition, ShowsTheEntriesOfItsConditions) {
  const BarCase& c = GetParam();
  MenuBarRequest request;
  request.columns = c.columns;
  if (c.loaded) request.standardTables = {"器械清洗", "药品清洗"};
  const std::vector<MenuCascade> bar = composeMenuBar(request, everyTool());

  Labels order;
  for (const MenuCascade& cascade : bar) order.push_back(cascade.label);
  Labels expectedOrder;
  for (const char* label : {"文件", "预制清洗", "预制统计", "风险监测", "统计工具", "智能辅助", "帮助"})
    if (c.expected.count(label)) expectedOrder.push_back(label);
  // Has to be fatal: a cascade that is shown but not expected would make expected.at() throw in
  // the loop below. Comparing the order first also reports a missing or misplaced cascade by its
  // label.
  ASSERT_EQ(order, expectedOrder);
  for (const MenuCascade& cascade : bar)
    EXPECT_EQ(labelsOf(cascade), rowsOf(cascade.label, c.expected.at(cascade.label))) << cascade.label;
}

const std::string kDev = "器械故障表现", kDrugStart = "用药开始时间", kPt = "不良反应名称（规整）";

// Neighbouring cases differ in few columns, so a failure points at a condition. With the device
// marker and kDev, adding 报告编码 brings in cleaning row 10, risk rows 1 to 2 and assistant row 12;
// the same name with a trailing space brings in none of them. The drug marker extends 预制统计 from
// row 13 to row 20, less row 19 when the keyword classes are absent. Test names use the index,
// from case0, because GoogleTest allows no spaces or punctuation in them; a case inserted in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuComposition,
    ::testing::Values(
        BarCase{"plain table, standard tables loaded",
                {"a", "b"},
                true,
                {{"文件", kFullFile},
                 {"预制清洗", {{1, 9}, {11, 13}}},
                 {"统计工具", kFullTools},
                 {"智能辅助", kAssistPlain},
                 {"帮助", kHelp}}},
        BarCase{"no standard tables: no library cleaning",
                {kDev, "-监测机构", kDrugStart, kPt},
                false,
                {{"文件", kFullFile},
                 {"预制清洗", {{1, 9}, {11, 13}}},
                 {"统计工具", kFullTools},
                 {"智能辅助", kAssistPlain},
                 {"帮助", kHelp}}},
        BarCase{"device and drug columns with the standard tables",
                {"报告编码", kDev, "-监测机构", kDrugStart, kPt},
                true,
                {{"文件", kFullFile},
                 {"预制清洗", {{1, 28}}},
                 {"统计工具", kFullTools},
                 {"智能辅助", {{1, 12}}},
                 {"帮助", kHelp}}},
        BarCase{"device columns without the institution; drug start without normalised names",
                {kDev, kDrugStart},
                true,
                {{"文件", kFullFile},
                 {"预制清洗", {{1, 9}, {11, 14}, {16, 17}, {24, 28}}},
                 {"统计工具", kFullTools},
                 {"智能辅助", kAssistPlain},
                 {"帮助", kHelp}}},
        BarCase{"prepared device table",
                {"---器械数据规整---", kDev, "报告编码"},
                false,
                {{"文件", kFullFile},
                 {"预制清洗", {{1, 13}}},
                 {"预制统计", {{1, 13}}},
                 {"风险监测", {{1, 2}}},
                 {"统计工具", kFullTools},
                 {"智能辅助", {{1, 12}}},
                 {"帮助", kHelp}}},
        BarCase{"prepared device table without report codes: no risk cascade",
                {"---器械数据规整---", kDev},
                false,
                {{"文件", kFullFile},
                 {"预制清洗", {{1, 9}, {11, 13}}},
                 {"预制统计", {{1, 13}}},
                 {"统计工具", kFullTools},
                 {"智能辅助", kAssistPlain},
                 {"帮助", kHelp}}},
        BarCase{"a report code column whose name ends in a space does not count",
                {"---器械数据规整---", kDev, "报告编码 "},
                false,
                {{"文件", kFullFile},
                 {"预制清洗", {{1, 9}, {11, 13}}},
                 {"预制统计", {{1, 13}}},
                 {"统计工具", kFullTools},
                 {"智能辅助", kAssistPlain},
                 {"帮助", kHelp}}},
        BarCase{"device table with institution, units and drug classes",
                {"---器械数据规整---", "-监测机构", "-单位名称", "药品分类"},
                false,
                {{"文件", kFullFile},
                 {"预制清洗", {{1, 9}, {11, 13}}},
                 {"预制统计", {{1, 13}, {21, 22}, {24, 27}}},
                 {"统计工具", kFullTools},
                 {"智能辅助", kAssistPlain},
                 {"帮助", kHelp}}},
        BarCase{"prepared drug table with keyword classes",
                {"---药品数据规整---", "-表现归类(关键词法)"},
                false,
                {{"文件", kFullFile},
                 {"预制清洗", {{1, 9}, {11, 13}}},
                 {"预制统计", {{1, 20}}},
                 {"风险监测", {{3, 4}}},
                 {"统计工具", kFullTools},
                 {"智能辅助", kAssistPlain},
                 {"帮助", kHelp}}},
        BarCase{"prepared drug table without keyword classes, with causality",
                {"---药品数据规整---", "关联性评价汇总"},
                false,
                {{"文件", kFullFile},
                 {"预制清洗", {{1, 9}, {11, 13}}},
                 {"预制统计", {{1, 18}, {20, 20}, {23, 23}}},
                 {"风险监测", {{3, 4}}},
                 {"统计工具", kFullTools},
                 {"智能辅助", kAssistPlain},
                 {"帮助", kHelp}}},
        BarCase{"both markers and every column",
                {"---药品数据规整---", "---器械数据规整---", "-表现归类(关键词法)", "-监测机构", "-单位名称", "关联性评价汇总",
                 "药品分类", kDev, "报告编码", kDrugStart, kPt},
                true,
                {{"文件", kFullFile},
                 {"预制清洗", {{1, 28}}},
                 {"预制统计", {{1, 27}}},
                 {"风险监测", {{1, 4}}},
                 {"统计工具", kFullTools},
                 {"智能辅助", {{1, 12}}},
                 {"帮助", kHelp}}}),
    [](const ::testing::TestParamInfo<BarCase>& param) { return "case" + std::to_string(param.index); });

TEST(MenuComposition, TheFullBarHasTheRowCountsOfItsCascades) {
  MenuBarRequest request;
  request.columns = {"a"};
  request.standardTables = {"器械清洗"};
  const std::vector<MenuCascade> bar = composeMenuBar(request, everyTool());
  // The indexes below rely on this size. The column "a" meets no condition of 预制统计 or 风险监测, so
  // bar[2] is 统计工具 and bar[3] is 智能辅助, which ends with the separator of row 11.
  ASSERT_EQ(bar.size(), 5u);
  EXPECT_EQ(bar[0].entries.size(), 22u);
  EXPECT_TRUE(bar[1].entries.back().separator);  // 预制清洗 ends with the separator of row 13
  EXPECT_EQ(bar[2].entries.size(), 11u);
  EXPECT_TRUE(bar[3].entries.back().separator);
}

// Tools not yet in the program: their entries are not shown, and a separator whose run of entries
// vanished goes with it; runs without entries (the two separators before 退出) stay.
TEST(MenuComposition, EntriesWithoutToolAreLeftOut) {
  MenuBarRequest request;
  // Both markers are present, so the conditions on the columns would allow all seven cascades
  // except for single rows; what is missing from the result is due to the tools.
  request.columns = {"---药品数据规整---", "---器械数据规整---", "器械故障表现", "报告编码"};
  ToolRegistry tools;
  for (const char* id : {"文件/载入文件", "文件/导出文件", "文件/切换视图", "文件/退出", "统计工具/批量透视(df)",
                         "统计工具/描述性统计(依据原始数据)", "风险监测/风险预警", "预制统计/-时隔"})
    tools.add(id);
  const std::vector<MenuCascade> bar = composeMenuBar(request, tools);
  std::map<std::string, Labels> got;
  for (const MenuCascade& cascade : bar) got[cascade.label] = labelsOf(cascade);

  // Commands from rows 1, 3, 19 and 22 remain. The three runs between 导出文件 and 切换视图 (rows 5 to 10,
  // 12 to 13 and 15 to 16) are gone, and a single separator is left in their place.
  EXPECT_EQ(got["文件"], (Labels{"载入文件", S, "导出文件", S, "切换视图", S, S, "退出"}));
  // Of the separators in rows 3, 6 and 10, one is left between the two commands; none leads or
  // trails the cascade.
  EXPECT_EQ(got["统计工具"], (Labels{"批量透视(df)", S, "描述性统计(依据原始数据)"}));
  EXPECT_EQ(got["风险监测"], (Labels{S, "风险预警"}));
  // The separator of row 20 ends the drug rows whether or not rows 21 to 27 follow, as in the full bar.
  EXPECT_EQ(got["预制统计"], (Labels{"-时隔", S}));
  // A cascade with no command shown is left out.
  EXPECT_EQ(got.count("预制清洗"), 0u);
  // count() does not insert, unlike the got[...] lookups above, which would create an empty list
  // for an absent cascade and so hide its absence.
  EXPECT_EQ(got.count("帮助"), 0u);
  EXPECT_EQ(got.count("智能辅助"), 0u);
  EXPECT_EQ(bar.size(), 4u);
}

TEST(MenuComposition, EveryEntryHasAUniqueIdMadeOfCascadeAndLabel) {
  std::set<std::string> ids;
  size_t commands = 0;
  for (const auto& [cascade, labels] : fullCascades())
    for (const std::string& label : labels)
      if (label != S) {
        ++commands;
        ids.insert(menuEntryId(cascade, label));
      }
  std::set<std::string> served;
  for (const MenuEntry& entry : menuCommands()) served.insert(entry.id);
  // The count and the set are both needed. No label repeats within a cascade of fullCascades, so
  // its 79 commands give 79 ids; a repeated id in menuCommands() would keep the size but leave the
  // served set one short.
  EXPECT_EQ(menuCommands().size(), commands);
  EXPECT_EQ(served, ids);
  EXPECT_EQ(menuEntryId("文件", "载入文件"), "文件/载入文件");
}

// What each entry hands to its tool: the table itself where the tool is meant to act on the tab's
// table, a copy taken at the pick where the tool may change what it gets, nothing, or the table
// only read (the item view no longer leaves its separator column in the tab's table).
TEST(MenuHandOver, EachEntryHandsOverWhatItsToolMayChange) {
  const std::map<HandOver, Labels> expected = {
      {HandOver::Shared,
       {"文件/导出文件", "文件/从数据库载入", "文件/另存为数据库", "文件/添加到数据库", "文件/字典筛选", "文件/追加合并表格",
        "文件/导出文本文件", "预制清洗/检测每列空值", "预制清洗/脱敏恢复", "预制清洗/○器械预制-表现归类（关键词法）",
        "风险监测/风险预警", "统计工具/ROR和PRR计算(db)"}},
      {HandOver::Copy,
       {"文件/更新表格", "预制清洗/自定义标准清洗(字典任务)", "预制清洗/自定义标准清洗（赋关键词）",
        "预制清洗/自定义标准清洗（加关键词）", "预制清洗/数据编码", "预制清洗/选列脱敏", "预制清洗/医疗器械报告一键脱敏",
        "预制清洗/行选择", "预制清洗/○器械预制-基础清洗-标准库", "预制清洗/●药品预制-基础清洗-标准库",
        "预制清洗/● 药品预制-PT标准化清洗-标准库", "预制清洗/● 药品预制-赋SOC（PT扩行-关键词法-标准库）",
        "预制清洗/● 药品预制-加SOC（PT扩行-MedDRA法）", "预制清洗/● 药品预制-加SOC（PT扩行-调用历史知识库）",
        "预制清洗/● 药品预制-药品信息标准化（含厂家-调用历史知识库）",
        "预制清洗/● 药品预制-药品信息标准化（不含厂家-调用历史知识库）", "预制清洗/以药品定制模式打开（执行规整）",
        "预制清洗/以药品定制模式打开（不执行规整）", "预制清洗/以器械定制模式打开（执行规整）",
        "预制清洗/以器械定制模式打开（不执行规整）", "风险监测/新的不良反应（集合法）", "统计工具/ROR和PRR计算(df)",
        "统计工具/批量透视(df)", "统计工具/趋势分析(df)", "统计工具/秩和检验(依据统计表)", "统计工具/卡方检验(依据统计表)",
        "统计工具/多因素回归(依据编码的数据)", "智能辅助/中文分词(df)", "智能辅助/大模型辅助规整（逐行模式）",
        "智能辅助/大模型辅助分析（整表模式）", "智能辅助/大模型辅助数据统计", "智能辅助/大模型辅助数据可视化",
        "智能辅助/大模型辅助自动化规整和统计可视化（器械）"}},
      {HandOver::None,
       {"文件/载入文件", "文件/批量转为数据库", "文件/数据库去重", "文件/数据库分组透视", "文件/退出",
        "智能辅助/大模型API设置", "智能辅助/大模型辅助数据库操作", "帮助/查看帮助", "帮助/关于"}},
  };
  std::map<HandOver, Labels> got;
  Labels read;
  for (const MenuEntry& entry : menuCommands()) {
    if (entry.handOver == HandOver::Read) {
      read.push_back(entry.id);
    } else {
      got[entry.handOver].push_back(entry.id);
    }
  }
  // Lists are compared in order, so the ids above must stand in the order of menuCommands(). An
  // entry moved to another kind fails here, since it drops out of its expected list or turns up as
  // an extra.
  for (const auto& [handOver, ids] : expected) EXPECT_EQ(got[handOver], ids);
  // Read only: the dictionary text, the item view, the summary and the 22 preset statistics.
  EXPECT_EQ(read.size(), 3u + 22u);
  // Five samples are enough beside the count: the three exact lists hold 12, 33 and 9 ids, which
  // leaves 25 of the 79 commands for Read.
  EXPECT_THAT(read, ::testing::IsSupersetOf({"文件/文件转字典", "文件/切换视图", "统计工具/描述性统计(依据原始数据)",
                                           "预制统计/报告年份", "预制统计/主要活性成分"}));
}

// Without a library the standard tables hold only the `meddra` placeholder, which does not count as
// loaded: the library's cleaning entries stay hidden. One table read from the library shows them.
TEST(MenuComposition, TheMeddraPlaceholderDoesNotCountAsLoaded) {
  // Takes the stream output of the loader, which keeps it out of the test log.
  std::ostringstream console;
  StandardTables biaozhun;
  loadStandardTables(biaozhun, LibraryAccess{}, console);
  ASSERT_EQ(biaozhun.count("meddra"), 1u);
  MenuBarRequest request;
  request.columns = {"器械故障表现"};
  request.standardTables = loadedStandardTables(biaozhun);
  EXPECT_TRUE(request.standardTables.empty());
  // Captures request by reference, so the second call below sees the standard tables set in
  // between. An absent cascade yields an empty list, which fails the comparison.
  const auto cleaning = [&] {
    for (const MenuCascade& cascade : composeMenuBar(request, everyTool()))
      if (cascade.label == "预制清洗") return labelsOf(cascade);
    return Labels{};
  };
  // The device column is present, so rows 14 and 24 to 28, shown for it once standard tables are
  // loaded, are held back by the empty set alone.
  EXPECT_EQ(cleaning(), rowsOf("预制清洗", {{1, 9}, {11, 13}}));

  // A table with neither rows nor columns is enough: being present under its name makes it count
  // as loaded, not having content. meddra is still in the map and still left out of the set.
  biaozhun["器械清洗"] = table::Table(0);
  request.standardTables = loadedStandardTables(biaozhun);
  EXPECT_EQ(request.standardTables, (std::set<std::string>{"器械清洗"}));
  const Labels shown = cleaning();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "○器械预制-基础清洗-标准库"), shown.end());
}

}  // namespace menu_model_test
}  // namespace veltora::workbench
