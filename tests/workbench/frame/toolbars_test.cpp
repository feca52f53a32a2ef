/*
 * Checks the toolbar buttons in three stages: which ones a table gets, what each is defined to do,
 * and what its pivot returns. Selection runs through reportToolbarButtons and toolRowButtons,
 * which filter the button sets by the table's columns and by the ids in a ToolRegistry.
 * Definitions are compared as text, with writtenSpec and afterOf turning a pivot into strings. The
 * runs press buttons on two small report tables through runToolbarPivot and compare the dumped
 * lines, so the expected counts can be worked out by hand from the rows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "core/platform/error.h"
#include "workbench/frame/menu_model.h"
#include "workbench/frame/toolbars.h"
#include "tests/support/table_fixture.h"

namespace veltora::workbench {
namespace toolbars_test {

using testsupport::M;
using testsupport::T;
using testsupport::dump;
using testsupport::makeTable;

using table::Cell;
using table::Column;
using table::Table;
using Rows = std::vector<std::string>;
using ::testing::HasSubstr;

// Keeps the order and the repeats: several chart buttons share the label 图, so a set of labels
// would hide a lost or misplaced one.
Rows labelsOf(const std::vector<ToolbarButton>& buttons, bool searchRow) {
  Rows out;
  for (const ToolbarButton& one : buttons)
    if (one.inSearchRow == searchRow) out.push_back(one.label);
  return out;
}

// Registers the id of each button in the three sets, so no button is held back for lack of a tool
// and the columns alone decide what appears.
ToolRegistry everyButton() {
  ToolRegistry tools;
  for (const auto* set : {&toolRowButtonSet(), &drugToolbarButtonSet(), &deviceToolbarButtonSet()})
    for (const ToolbarButton& one : *set) tools.add(one.id);
  return tools;
}

// ---- which buttons a tab gets ----

const Rows kDrugRow = {"导入说明书", "报告类型", "不良反应（SOC）", "图", "不良反应（PT）", "图", "年龄段", "肝肾孕哺",
                       "性别", "时隔", "报告年份", "用法用量", "批号", "图", "批准文号", "通用名称", "图", "ROR",
                       "新ADR检测", "活性成分", "药品分类", "报告单位", "图"};
// The device row is kept in three parts because the category buttons are inserted in the middle,
// between 规格 and 报告单位, and only for tables that have 二级类别.
const Rows kDeviceRowHead = {"严重程度", "故障", "图", "伤害", "敏感词", "通用故障", "产品名称", "证号", "批号", "图",
                             "型号", "规格"};
const Rows kDeviceRowCategories = {"大类", "中类", "小类"};
const Rows kDeviceRowTail = {"报告单位", "图", "注册人", "报告月份", "故障标记", "同类比较", "趋势分析", "导出"};
// Both report kinds use these same two labels in the search row; their ids tell them apart.
const Rows kCountPair = {"PT计数", "编码唯一值计数"};

Rows joined(std::initializer_list<Rows> parts) {
  Rows out;
  for (const Rows& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

struct ToolbarCase {
  const char* name;
  Rows columns;
  Rows row;        // buttons of the toolbar frame
  Rows searchRow;  // buttons appended to the search row
};

// Toolbars depend on a set of marker columns being complete. The cases take a marker away or add
// one and expect whole button rows, or nothing, in both places where buttons can go.
TEST(ReportToolbars, ButtonsFollowTheMarkerColumns) {
  const Rows drug = {"是否已清洗", "报告表编码", "---药品数据规整---"};
  const Rows device = {"是否已清洗", "报告编码", "器械故障表现", "-持有人-品名-证号列"};
  // A table with both sets of markers gets both toolbars, drug buttons first, and the count pair
  // twice. The category buttons stay away there because 二级类别 is not among the columns.
  const std::vector<ToolbarCase> cases = {
      {"no markers", {"报告编码", "a"}, {}, {}},
      {"drug markers without the drug marker column", {"是否已清洗", "报告表编码"}, {}, {}},
      {"drug table", drug, kDrugRow, kCountPair},
      {"device table without 二级类别", device, joined({kDeviceRowHead, kDeviceRowTail}), kCountPair},
      {"device table with 二级类别", joined({device, {"二级类别"}}),
       joined({kDeviceRowHead, kDeviceRowCategories, kDeviceRowTail}), kCountPair},
      {"device table without its marker", {"是否已清洗", "报告编码", "器械故障表现"}, {}, {}},
      {"both", joined({drug, device}), joined({kDrugRow, kDeviceRowHead, kDeviceRowTail}),
       joined({kCountPair, kCountPair})},
  };
  for (const ToolbarCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ToolbarButton> buttons = reportToolbarButtons(c.columns, everyButton());
    EXPECT_EQ(labelsOf(buttons, false), c.row);
    EXPECT_EQ(labelsOf(buttons, true), c.searchRow);
  }
  // Guards the expected lists themselves: 23 drug buttons, and 12 + 8 = 20 device buttons without
  // the three categories. An entry dropped from a list by accident is noticed here.
  EXPECT_EQ(kDrugRow.size(), 23u);
  EXPECT_EQ(kDeviceRowHead.size() + kDeviceRowTail.size(), 20u);
  // The drug pair comes before the device pair.
  const std::vector<ToolbarButton> both = reportToolbarButtons(joined({drug, device}), everyButton());
  Rows searchIds;
  for (const ToolbarButton& one : both)
    if (one.inSearchRow) searchIds.push_back(one.id);
  // The labels of the two pairs are identical, so the order can be proved by ids alone.
  EXPECT_EQ(searchIds, (Rows{"药品工具栏/PT计数", "药品工具栏/编码唯一值计数", "器械工具栏/PT计数", "器械工具栏/编码唯一值计数"}));
}

// The registry knows the pivots and the export but no chart or dialog, so the 20 device buttons
// shrink to 14: ten of the head, three pivots of the tail and 导出. The category pivots are
// registered too, yet stay hidden for want of 二级类别, which shows that both conditions must hold.
TEST(ReportToolbars, OnlyButtonsWithATool) {
  ToolRegistry tools;
  tools.add(toolbarPivotIds());
  tools.add("器械工具栏/导出");
  const Rows device = {"是否已清洗", "报告编码", "器械故障表现", "-持有人-品名-证号列"};
  const std::vector<ToolbarButton> buttons = reportToolbarButtons(device, tools);
  EXPECT_EQ(labelsOf(buttons, false), (Rows{"严重程度", "故障", "伤害", "敏感词", "通用故障", "产品名称", "证号", "批号",
                                            "型号", "规格", "报告单位", "注册人", "报告月份", "导出"}));
  EXPECT_EQ(labelsOf(buttons, true), kCountPair);
}

// 可视面板 needs the column 报告编码 as well as a registered tool. The last check has the column but
// registers just the pivot, so the panel is missing along with the other buttons.
TEST(ToolRow, SevenButtonsAndThePanelWithReportCodes) {
  const Rows seven = {"智能导入", "数据清洗", "数据脱敏", "数据筛选", "分组透视", "暂存合并", "图形绘制"};
  EXPECT_EQ(labelsOf(toolRowButtons({"a"}, everyButton()), false), seven);
  EXPECT_EQ(labelsOf(toolRowButtons({"报告编码"}, everyButton()), false), joined({seven, {"可视面板"}}));
  ToolRegistry pivotOnly;
  pivotOnly.add("工具行/分组透视");
  EXPECT_EQ(labelsOf(toolRowButtons({"报告编码"}, pivotOnly), false), Rows{"分组透视"});
}

// ---- what each button hands over ----

TEST(ReportToolbars, HandOverOfTheButtonsThatGetATable) {
  // Pivot and count buttons are left out here because EachButtonIsItsPivotSpec checks their
  // hand-over, which is Read for them all.
  std::map<std::string, HandOver> got;
  for (const auto* set : {&toolRowButtonSet(), &drugToolbarButtonSet(), &deviceToolbarButtonSet()})
    for (const ToolbarButton& one : *set)
      if (one.action != ToolbarAction::PresetPivot && one.action != ToolbarAction::CountByColumn)
        got[one.id] = one.handOver;
  const std::map<std::string, HandOver> expected = {
      {"工具行/智能导入", HandOver::None},
      {"工具行/数据清洗", HandOver::Copy},
      {"工具行/数据脱敏", HandOver::Copy},
      {"工具行/数据筛选", HandOver::Copy},
      {"工具行/分组透视", HandOver::Copy},
      {"工具行/暂存合并", HandOver::Copy},
      {"工具行/图形绘制", HandOver::Copy},
      {"工具行/可视面板", HandOver::Copy},
      {"药品工具栏/导入说明书", HandOver::Shared},
      {"药品工具栏/图(SOC,不良反应名称（规整）)", HandOver::Copy},
      {"药品工具栏/图(通用名称,不良反应名称（规整）)", HandOver::Copy},
      {"药品工具栏/图(批准文号,生产批号)", HandOver::Copy},
      {"药品工具栏/图(通用名称,SOC)", HandOver::Copy},
      {"药品工具栏/ROR", HandOver::Copy},
      {"药品工具栏/新ADR检测", HandOver::Copy},
      {"药品工具栏/图(-监测机构,医院名称)", HandOver::Copy},
      {"器械工具栏/图(-注册证备案证,器械故障表现)", HandOver::Copy},
      {"器械工具栏/图(-注册证备案证,产品批号)", HandOver::Copy},
      {"器械工具栏/图(-监测机构,单位名称)", HandOver::Copy},
      {"器械工具栏/故障标记", HandOver::Shared},
      {"器械工具栏/同类比较", HandOver::Copy},
      {"器械工具栏/趋势分析", HandOver::Copy},
      {"器械工具栏/导出", HandOver::Read},
  };
  // Comparing whole maps reports a button that is new in the sets as well as one that has gone, so
  // a new non-pivot button needs an entry above.
  EXPECT_EQ(got, expected);
  // The id names two columns and the panel gets a third, a date column. It differs by report kind:
  // 不良反应发生时间 for drugs, 报告日期 for devices.
  EXPECT_EQ(toolbarButton("药品工具栏/图(批准文号,生产批号)").panelColumns,
            (Rows{"批准文号", "生产批号", "不良反应发生时间"}));
  EXPECT_EQ(toolbarButton("器械工具栏/图(-监测机构,单位名称)").panelColumns, (Rows{"-监测机构", "单位名称", "报告日期"}));
  EXPECT_EQ(toolbarButton("器械工具栏/同类比较").action, ToolbarAction::SignalDialog);
  // The bare label is not an id. Chart buttons share it, so their ids carry the columns in
  // brackets, and an unknown id throws instead of returning some default button.
  EXPECT_THROW(toolbarButton("器械工具栏/图"), Error);
}

// ---- the pivots as data ----

struct PivotCase {
  const char* id;
  const char* spec;
  const char* after;  // preparation, sort, retag and mode, written as below
};

// Writes the steps around the pivot in a fixed order: preparation, sort, retag, mode. For 敏感词 this
// gives "split 敏感词 at ；|;; sort 报告编码; retag; psur", where the first semicolon after the bar
// belongs to the separator and the second ends the step. A mode other than Psur is written as 0.
std::string afterOf(const ToolbarPivot& pivot) {
  std::string out;
  if (pivot.preparation == PresetPreparation::FillUnfilled) out += "fill; ";
  if (pivot.preparation == PresetPreparation::SplitRows) out += "split " + pivot.splitColumn + " at " + pivot.separator + "; ";
  if (pivot.sortDescendingBy) out += "sort " + *pivot.sortDescendingBy + "; ";
  if (pivot.retag) out += "retag; ";
  return out + (pivot.mode == ResultMode::Psur ? "psur" : "0");
}

TEST(ToolbarPivots, EachButtonIsItsPivotSpec) {
  const std::string fullAdr =
      "{'不良反应名称（规整）': 'count_ALL', '疑似新的ADR': 'count_ALL', '重点关注ADR': 'count_ALL'}";
  const std::string productAdr = "{'不良反应名称（规整）': 'count_ALL', '重点关注ADR': 'count_ALL'}";
  const std::string full =
      "{'器械故障表现': 'ValueCounts', '伤害表现': 'ValueCounts', '敏感词': 'count_ALL', '通用故障表现': 'count_ALL'}";
  const std::string category = "{'器械故障表现': 'ValueCounts', '伤害表现': 'ValueCounts', '产品名称': 'ValueCounts'}";
  // Fills in what the drug pivots share: harm grades as columns, 报告表编码 as the counted value and
  // its total at the end. For example, rows ['SOC'] with count give [['SOC'], ['-伤害'], ['报告表编码'],
  // ['count'], the extra columns, ['报告表编码合计']].
  const auto drug = [&](const std::string& rows, const std::string& aggregation, const std::string& set) {
    return "[" + rows + ", ['-伤害'], ['报告表编码'], ['" + aggregation + "'], " + set + ", ['报告表编码合计']]";
  };
  // Device pivots have no column field and an empty last item, and they count 报告编码. They therefore
  // yield one plain count per row group instead of one per harm grade.
  const auto device = [&](const std::string& rows, const std::string& aggregation, const std::string& set) {
    return "[" + rows + ", [], ['报告编码'], ['" + aggregation + "'], " + set + ", '']";
  };
  // The four columns that identify a registered product. 证号 groups by these alone; 批号, 型号 and 规格
  // each append one column to them.
  const std::string certificate = "'-注册人备案人', '产品类别', '-注册证备案证', '产品名称'";
  // Each entry holds the button id, its written spec and its afterOf text. The order of the
  // entries matters, since the collected ids are compared with toolbarPivotIds() at the end. 报告类型
  // and 药品分类 are spelled out in full because they do not fit the drug() pattern.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"药品工具栏/报告类型",
       "[['-伤害'], ['怀疑/并用'], ['报告表编码'], ['nunique'], " + fullAdr + ", ['报告表编码合计']]", "psur"},
      {"药品工具栏/不良反应（SOC）", drug("['SOC']", "count", fullAdr), "psur"},
      {"药品工具栏/不良反应（PT）",
       drug("['SOC', '不良反应名称（规整）']", "count", "{'疑似新的ADR': 'count_ALL', '重点关注ADR': 'count_ALL'}"), "psur"},
      {"药品工具栏/年龄段", drug("['年龄段']", "nunique", fullAdr), "psur"},
      {"药品工具栏/肝肾孕哺", drug("['特殊人群']", "nunique", fullAdr), "psur"},
      {"药品工具栏/性别", drug("['性别']", "nunique", fullAdr), "psur"},
      {"药品工具栏/时隔", drug("['不良反应发生时间减用药开始时间']", "nunique", fullAdr), "psur"},
      {"药品工具栏/报告年份", drug("['报告年份']", "nunique", fullAdr), "psur"},
      {"药品工具栏/用法用量", drug("['用法用量']", "nunique", fullAdr), "psur"},
      {"药品工具栏/批号", drug("['生产批号']", "nunique", fullAdr), "psur"},
      {"药品工具栏/批准文号", drug("['怀疑/并用', '批准文号', '通用名称']", "nunique", productAdr), "psur"},
      {"药品工具栏/通用名称", drug("['怀疑/并用', '通用名称']", "nunique", productAdr), "psur"},
      {"药品工具栏/活性成分", drug("['怀疑/并用', '最主要的一个活性成分']", "nunique", productAdr), "psur"},
      {"药品工具栏/药品分类", "[['药品分类'], ['-伤害'], ['报告编码'], ['nunique'], '', ['报告编码合计']]", "fill; 0"},
      {"药品工具栏/报告单位", drug("['怀疑/并用', '医院名称']", "nunique", "''"), "psur"},
      {"药品工具栏/PT计数", drug("[]", "count", fullAdr), "psur"},
      {"药品工具栏/编码唯一值计数", drug("[]", "nunique", fullAdr), "psur"},
      {"器械工具栏/严重程度", device("['伤害']", "nunique", full), "psur"},
      {"器械工具栏/故障", device("['器械故障表现']", "nunique", "{'伤害表现': 'ValueCounts', '敏感词': 'count_ALL'}"),
       "sort 报告编码; psur"},
      {"器械工具栏/伤害",
       device("['伤害表现']", "nunique",
              "{'器械故障表现': 'ValueCounts', '敏感词': 'count_ALL', '通用故障表现': 'count_ALL'}"),
       "sort 报告编码; psur"},
      {"器械工具栏/敏感词",
       device("['敏感词']", "nunique",
              "{'器械故障表现': 'ValueCounts', '伤害表现': 'ValueCounts', '通用故障表现': 'count_ALL'}"),
       "split 敏感词 at ；|;; sort 报告编码; retag; psur"},
      {"器械工具栏/通用故障",
       device("['通用故障表现']", "nunique",
              "{'器械故障表现': 'ValueCounts', '伤害表现': 'ValueCounts', '敏感词': 'count_ALL'}"),
       "split 通用故障表现 at ；|;; sort 报告编码; retag; psur"},
      {"器械工具栏/产品名称", device("['产品类别', '产品名称']", "nunique", full), "sort 报告编码; 0"},
      {"器械工具栏/证号", device("[" + certificate + "]", "nunique", full), "sort 报告编码; 0"},
      {"器械工具栏/批号", device("[" + certificate + ", '-批号']", "nunique", full), "sort 报告编码; 0"},
      {"器械工具栏/型号", device("[" + certificate + ", '-型号']", "nunique", full), "sort 报告编码; 0"},
      {"器械工具栏/规格", device("[" + certificate + ", '-规格']", "nunique", full), "sort 报告编码; 0"},
      {"器械工具栏/大类", device("['产品大类']", "nunique", category), "sort 报告编码; 0"},
      {"器械工具栏/中类", device("['一级类别']", "nunique", category), "sort 报告编码; 0"},
      {"器械工具栏/小类", device("['二级类别']", "nunique", category), "sort 报告编码; 0"},
      {"器械工具栏/报告单位", device("['单位名称']", "nunique", full), "sort 报告编码; 0"},
      {"器械工具栏/注册人", device("['-注册人备案人']", "nunique", full), "sort 报告编码; 0"},
      {"器械工具栏/报告月份", device("['报告月份']", "nunique", full), "sort 报告月份; 0"},
      {"器械工具栏/PT计数", device("[]", "count", full), "psur"},
      {"器械工具栏/编码唯一值计数", device("[]", "nunique", full), "psur"},
  };
  Rows ids;
  for (const auto& [id, spec, after] : cases) {
    SCOPED_TRACE(id);
    ids.push_back(id);
    const ToolbarButton& one = toolbarButton(id);
    // Comparing the written form covers rows, columns, values, functions, extra columns and the
    // total in one string, so a change to any of them fails.
    EXPECT_EQ(writtenSpec(one.pivot.spec), spec);
    EXPECT_EQ(afterOf(one.pivot), after);
    EXPECT_EQ(one.handOver, HandOver::Read);
    // A pivot button sits in the search row exactly when it counts by the chosen column, as its
    // row field is taken from there. The same buttons are written with empty rows, [], in the
    // specs above.
    EXPECT_EQ(one.inSearchRow, one.action == ToolbarAction::CountByColumn);
  }
  // Equality in both directions: a pivot without a case here fails, and so does a case whose
  // button is no longer listed.
  EXPECT_EQ(toolbarPivotIds(), ids);
}

// ---- runs ----

// Five rows of four device reports; D1 stands twice. The count lists count rows, so D1's cells
// count twice there, while 报告编码 counts reports.
Table deviceReports() {
  return makeTable({
      {"报告编码", {T("D1"), T("D1"), T("D2"), T("D3"), T("D4")}},
      {"伤害", {T("严重伤害"), T("严重伤害"), T("其他"), T("其他"), T("死亡")}},
      {"器械故障表现", {T("断裂"), T("断裂"), T("漏液"), T("断裂"), T("断裂")}},
      {"伤害表现", {T("出血"), T("出血"), T("无"), T("无"), T("出血")}},
      {"敏感词", {T("A；B;C"), T("A；B;C"), T("A"), M(), T("B")}},
      {"通用故障表现", {T("X"), T("X"), T("Y"), T("X;Y"), T("X")}},
      {"报告月份", {T("2024-01"), T("2024-01"), T("2024-03"), T("2024-02"), T("2024-02")}},
  });
}

Rows press(const std::string& id, const Table& table, std::string_view chosen = kNoColumnChosen) {
  return dump(runToolbarPivot(toolbarButton(id), table, chosen).table);
}

TEST(ToolbarRuns, DevicePivotsSortByTheirCountWithoutTotals) {
  // 断裂 stands on four rows, D1 twice, D3 and D4, which are 3 reports. Its lists count rows: 出血
  // comes from D1 twice and D4, giving 3, and 无 from D3. The larger count comes first and no total
  // line follows.
  EXPECT_EQ(press("器械工具栏/故障", deviceReports()),
            (Rows{
                "器械故障表现 | 报告编码 | 伤害表现 | 敏感词 | 报表类型",
                "断裂 | 3 | 出血（3）、无（1） | A（2）、B（3）、C（2） | {'grouped':['器械故障表现']}",
                "漏液 | 1 | 无（1） | A（1） | {'grouped':['器械故障表现']}",
            }));
  // Mode and row labels do not show in the dumped lines, so they are checked on the result itself.
  const PresetResult result = runToolbarPivot(toolbarButton("器械工具栏/故障"), deviceReports());
  EXPECT_EQ(result.mode, ResultMode::Psur);
  // Numbered afresh in the new order.
  for (size_t row = 0; row < result.table.rowCount(); ++row)
    EXPECT_EQ(result.table.rowLabel(row), Cell::integer(static_cast<int64_t>(row)));
}

// Each item of a "；" or ";" list counts once; an empty cell counts nowhere; the rows drill down by
// "contains" (group_sep).
TEST(ToolbarRuns, ExpandedPivotsCountEveryItemAndRetag) {
  const Rows result = press("器械工具栏/敏感词", deviceReports());
  // D1 holds A, B and C on two rows, D2 holds A and D4 holds B. A is thus in 2 reports on 3 rows,
  // B in 2 reports on 3 rows, and C in 1 report on 2 rows. Splitting makes a separate row for each
  // item, while the report count stays distinct.
  EXPECT_EQ(result, (Rows{
                        "敏感词 | 报告编码 | 伤害表现 | 器械故障表现 | 通用故障表现 | 报表类型",
                        "A | 2 | 出血（2）、无（1） | 断裂（2）、漏液（1） | X（2）、Y（1） | {'group_sep':['敏感词']}",
                        "B | 2 | 出血（3） | 断裂（3） | X（3） | {'group_sep':['敏感词']}",
                        "C | 1 | 出血（2） | 断裂（2） | X（2） | {'group_sep':['敏感词']}",
                    }));
  const Rows generic = press("器械工具栏/通用故障", deviceReports());
  // The value X;Y of D3 adds to both items, so X is in D1, D3 and D4. The blank after the 3 is
  // part of the comparison and rules out a count such as 30.
  EXPECT_EQ(generic[1].substr(0, 6), "X | 3 ");
  EXPECT_THAT(generic[1], HasSubstr("{'group_sep':['通用故障表现']}"));
}

// The counts are 1, 2 and 1 for January, February and March. Sorting by count would put 2024-02
// first, so March on top proves that the month itself is the sort key.
TEST(ToolbarRuns, ReportMonthsComeLatestFirstWhateverTheCounts) {
  Rows months;
  // Cuts each line at its first separator, which leaves the month; the header line passes through
  // too and becomes the first expected entry.
  for (const std::string& line : press("器械工具栏/报告月份", deviceReports())) months.push_back(line.substr(0, line.find(" | ")));
  EXPECT_EQ(months, (Rows{"报告月份", "2024-03", "2024-02", "2024-01"}));
  const Table result = runToolbarPivot(toolbarButton("器械工具栏/报告月份"), deviceReports()).table;
  for (size_t row = 0; row < result.rowCount(); ++row)
    EXPECT_EQ(result.rowLabel(row), Cell::integer(static_cast<int64_t>(row)));
}

// The count buttons pivot by the chosen column: "count" counts rows, "nunique" reports; with 伤害
// chosen, the distinct count is "严重程度".
TEST(ToolbarRuns, CountButtonsUseTheChosenColumn) {
  const Table table = deviceReports();
  const Rows rows = press("器械工具栏/PT计数", table, "器械故障表现");
  const Rows reports = press("器械工具栏/编码唯一值计数", table, "器械故障表现");
  // The inner find locates the first separator and the outer one the second, so the first two
  // cells are compared. 断裂 has 4 rows but 3 distinct reports, which is the difference between the
  // two buttons.
  EXPECT_EQ(rows[1].substr(0, rows[1].find(" | ", rows[1].find(" | ") + 1)), "断裂 | 4");
  EXPECT_EQ(reports[1].substr(0, reports[1].find(" | ", reports[1].find(" | ") + 1)), "断裂 | 3");
  EXPECT_EQ(press("器械工具栏/编码唯一值计数", table, "伤害"), press("器械工具栏/严重程度", table));
  // With no column chosen there is nothing to group by. The run must stop with a message that
  // names the button and mentions the column, and not return a pivot without rows.
  try {
    runToolbarPivot(toolbarButton("器械工具栏/PT计数"), table);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("PT计数："));
    EXPECT_THAT(e.what(), HasSubstr("列名"));
  }
  // The export button is no pivot, so running it as one is refused.
  EXPECT_THROW(runToolbarPivot(toolbarButton("器械工具栏/导出"), table), Error);
}

// F1 fills two rows with two reactions under the same SOC, so rows and forms differ for 皮肤. Both
// code columns repeat in step, because most drug pivots count 报告表编码 while 药品分类 counts 报告编码.
Table drugReports() {
  return makeTable({
      {"报告表编码", {T("F1"), T("F1"), T("F2"), T("F3")}},
      {"报告编码", {T("R1"), T("R1"), T("R2"), T("R3")}},
      {"-伤害", {T("严重"), T("严重"), T("一般"), M()}},
      {"怀疑/并用", {T("怀疑"), T("怀疑"), T("并用"), T("怀疑")}},
      {"SOC", {T("皮肤"), T("皮肤"), T("胃肠"), T("皮肤")}},
      {"不良反应名称（规整）", {T("皮疹"), T("瘙痒"), T("恶心"), T("皮疹")}},
      {"疑似新的ADR", {T("瘙痒"), M(), M(), M()}},
      {"重点关注ADR", {M(), M(), T("恶心"), M()}},
      {"年龄段", {T("青年"), T("青年"), T("老年"), T("青年")}},
      {"药品分类", {T("抗生素"), T("抗生素"), M(), T("抗生素")}},
  });
}

TEST(ToolbarRuns, DrugCountButtonsMatchTheirPresets) {
  const Table table = drugReports();
  EXPECT_EQ(press("药品工具栏/PT计数", table, "SOC"), press("药品工具栏/不良反应（SOC）", table));
  EXPECT_EQ(press("药品工具栏/编码唯一值计数", table, "年龄段"), press("药品工具栏/年龄段", table));
  // F1 stands twice under 皮肤 and 严重: 2 rows, 1 form.
  const Table rows = runToolbarPivot(toolbarButton("药品工具栏/PT计数"), table, "SOC").table;
  const Table forms = runToolbarPivot(toolbarButton("药品工具栏/编码唯一值计数"), table, "SOC").table;
  // Finds the row by its first cell and reads the count for the grade 严重, whose column header is
  // the value name followed by the grade. A group that is not there gives "?", which fails the
  // comparison with a readable value.
  const auto cell = [](const Table& t, const std::string& group) {
    for (size_t row = 0; row < t.rowCount(); ++row)
      if (t.text(row, 0) == group) return t.text(row, t.position("报告表编码严重"));
    return std::string("?");
  };
  EXPECT_EQ(cell(rows, "皮肤"), "2.0");
  EXPECT_EQ(cell(forms, "皮肤"), "1.0");
}

// Drug classes on a filled copy: the report without a class and the report without a harm grade
// count under "-未填写-", as a row and as a column; the result opens in mode 0; the tab keeps its
// empty cells, which the "-未填写-" row drills down to.
TEST(ToolbarRuns, DrugClassesCountUnfilledCells) {
  const Table table = drugReports();
  // Taken before the run, so the last check shows that filling the gaps worked on a copy and left
  // the tab's table as it was.
  const Rows before = dump(table);
  const PresetResult result = runToolbarPivot(toolbarButton("药品工具栏/药品分类"), table);
  EXPECT_EQ(result.mode, ResultMode::Standard);
  EXPECT_EQ(dump(result.table),
            (Rows{
                "药品分类 | 报告编码-未填写- | 报告编码一般 | 报告编码严重 | 报告编码合计 | 构成比 | 报表类型",
                "合计 | 1.0 | 1.0 | 1.0 | 3 | 100.0 | {'grouped':['药品分类']}",
                "抗生素 | 1.0 | nan | 1.0 | 2 | 66.67 | {'grouped':['药品分类']}",
                "-未填写- | nan | 1.0 | nan | 1 | 33.33 | {'group_nan':['药品分类']}",
            }));
  EXPECT_EQ(dump(table), before);
}

// The signal dialog is registered under the ids of the menu entry and the two buttons that open it.
TEST(Toolbars, SignalDialogEntryIdsAreThoseOfTheMenuAndToolbars) {
  // The order is part of the contract: the menu entry comes first, then the two toolbar buttons.
  // The size is asserted before the ids are indexed, as reading past the end would be undefined.
  const std::vector<std::string> ids = signalDialogEntryIds();
  ASSERT_EQ(ids.size(), 3u);
  const auto& commands = menuCommands();
  EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [&](const MenuEntry& e) { return e.id == ids[0]; }));
  EXPECT_EQ(toolbarButton(ids[1]).action, ToolbarAction::SignalDialog);
  EXPECT_EQ(toolbarButton(ids[2]).action, ToolbarAction::SignalDialog);
}

}  // namespace toolbars_test
}  // namespace veltora::workbench
