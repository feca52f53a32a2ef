#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "core/platform/error.h"
#include "core/table/ops.h"
#include "workbench/frame/menu_model.h"
#include "workbench/frame/presets.h"
#include "tests/support/table_fixture.h"

namespace veltora::workbench {
namespace presets_test {

using testsupport::I;
using testsupport::M;
using testsupport::T;
using testsupport::dump;
using testsupport::makeTable;

using table::Cell;
using table::Column;
using table::Table;
using Rows = std::vector<std::string>;
using ::testing::HasSubstr;

// ---- the presets as data ----

struct PresetCase {
  const char* label;
  const char* spec;  // the pivot_spec as the console writes it
  PresetPreparation preparation = PresetPreparation::None;
  const char* separator = "";
  const char* splitColumn = "";
  bool retag = false;
};

const std::vector<PresetCase>& presetCases() {
  using P = PresetPreparation;
  static const std::vector<PresetCase> cases = {
      {"报告年份", "[['报告年份'], [], ['报告编码'], ['nunique'], '', ['报告编码']]"},
      {"事件发生年份", "[['事件发生年份'], [], ['报告编码'], ['nunique'], '', ['报告编码']]"},
      {"-注册人备案人", "[['-注册人备案人'], ['-伤害'], ['报告编码'], ['nunique'], '', ['报告编码合计']]"},
      {"-产品类别", "[['产品类别'], ['-伤害'], ['报告编码'], ['nunique'], '', ['报告编码合计']]"},
      {"-产品名称", "[['产品类别', '-产品名称'], ['-伤害'], ['报告编码'], ['nunique'], '', ['报告编码合计']]"},
      {"-证号",
       "[['-注册人备案人', '产品类别', '-注册证备案证'], ['-伤害'], ['报告编码'], ['nunique'], '', ['报告编码合计']]"},
      {"-批号",
       "[['-注册人备案人', '产品类别', '-注册证备案证', '-批号'], ['-伤害'], ['报告编码'], ['nunique'], '', "
       "['报告编码合计']]"},
      {"-型号",
       "[['-注册人备案人', '产品类别', '-注册证备案证', '-型号'], ['-伤害'], ['报告编码'], ['nunique'], '', "
       "['报告编码合计']]"},
      {"-规格",
       "[['-注册人备案人', '产品类别', '-注册证备案证', '-规格'], ['-伤害'], ['报告编码'], ['nunique'], '', "
       "['报告编码合计']]"},
      {"-性别", "[['-性别'], ['-伤害'], ['报告编码'], ['nunique'], '', ['报告编码合计']]"},
      {"-年龄段", "[['年龄段'], ['-伤害'], ['报告编码'], ['nunique'], '', ['报告编码合计']]"},
      {"-时隔", "[['不良反应发生时间减用药开始时间'], [], ['报告编码'], ['nunique'], '', ['报告编码']]"},
      {"原患疾病（扩行）", "[['原患疾病'], [], ['报告编码'], ['nunique'], '', ['报告编码']]", P::SplitRows, ";",
       "原患疾病", true},
      {"用药原因（扩行）", "[['用药原因'], [], ['报告编码'], ['nunique'], '', ['报告编码']]", P::SplitRows, ";",
       "用药原因", true},
      {"不良反应（扩行）", "[['不良反应名称（规整）'], [], ['报告编码'], ['nunique'], '', ['报告编码']]", P::SplitRows,
       "；", "不良反应名称（规整）", true},
      {"累及器官系统（关键词法）",
       "[['-表现归类(关键词法)'], ['-伤害'], ['报告编码'], ['nunique'], {'不良反应名称（规整）': 'ValueCounts', "
       "'报告表编码': 'count'}, ['报告表编码']]",
       P::SplitRows, "；", "不良反应名称（规整）"},
      {"-监测机构（去重）",
       "[['-监测机构'], ['-伤害'], ['报告编码'], ['nunique'], {'报告季度': 'ValueCounts', '-单位名称': 'ValueCounts', "
       "'报告超时': 'sum', '新的加严重的': 'sum'}, ['报告编码合计', ['报告编码严重', '新的加严重的', '报告超时'], "
       "['报告编码合计', '报告编码合计', '报告编码合计']]]",
       P::OneRowPerReport},
      {"-报告单位（去重）",
       "[['-监测机构', '-单位名称'], ['-伤害'], ['报告编码'], ['nunique'], {'报告季度': 'ValueCounts', '报告超时': "
       "'sum', '新的加严重的': 'sum'}, ['报告编码合计', ['报告编码严重', '新的加严重的', '报告超时'], ['报告编码合计', "
       "'报告编码合计', '报告编码合计']]]",
       P::OneRowPerReport},
      {"关联性评价汇总", "[['关联性评价汇总'], [], ['报告编码'], ['nunique'], '', ['报告编码']]"},
      {"药品分类", "[['药品分类'], ['-伤害'], ['报告编码'], ['nunique'], '', ['报告编码合计']]", P::FillUnfilled},
      {"药品剂型", "[['剂型（历史匹配规整）'], ['-伤害'], ['报告编码'], ['nunique'], '', ['报告编码合计']]",
       P::FillUnfilled},
      {"主要活性成分", "[['最主要的一个活性成分'], ['-伤害'], ['报告编码'], ['nunique'], '', ['报告编码合计']]",
       P::FillUnfilled},
  };
  return cases;
}

TEST(PresetStatistics, EachPresetIsItsPivotSpecAndPreparation) {
  const std::vector<PresetStatistic>& presets = presetStatistics();
  ASSERT_EQ(presets.size(), presetCases().size());
  for (size_t i = 0; i < presets.size(); ++i) {
    const PresetCase& c = presetCases()[i];
    const PresetStatistic& preset = presets[i];
    SCOPED_TRACE(c.label);
    EXPECT_EQ(preset.label, c.label);
    EXPECT_EQ(writtenSpec(preset.spec), c.spec);
    EXPECT_EQ(preset.preparation, c.preparation);
    EXPECT_EQ(preset.separator, c.separator);
    EXPECT_EQ(preset.splitColumn, c.splitColumn);
    EXPECT_EQ(preset.retag, c.retag);
    EXPECT_EQ(preset.severeColumnAlways, c.preparation == PresetPreparation::OneRowPerReport);
    EXPECT_EQ(&presetStatistic(c.label), &preset);
  }
  EXPECT_THROW(presetStatistic("报告年份 "), Error);
}

// The preset entries of the menu are the presets, in the same order.
TEST(PresetStatistics, MenuIdsAreThePresetEntriesOfTheMenu) {
  std::vector<std::string> menuIds;
  for (const MenuEntry& entry : menuCommands())
    if (entry.id.rfind(std::string(kMenuStatistics) + "/", 0) == 0) menuIds.push_back(entry.id);
  EXPECT_EQ(presetMenuIds(), menuIds);
}

// ---- runs on a report table ----

// Six rows of five reports: R1 stands twice (two drugs of one report) with its flags on both rows;
// R2 has no drug class, R3 no disease and no holder; R4's diseases end in ";".
Table reports() {
  return makeTable({
      {"报告编码", {T("R1"), T("R1"), T("R2"), T("R3"), T("R4"), T("R5")}},
      {"-伤害", {T("严重"), T("严重"), T("一般"), T("一般"), T("严重"), T("一般")}},
      {"报告年份", {I(2023), I(2023), I(2023), I(2024), I(2024), I(2024)}},
      {"原患疾病", {T("高血压;糖尿病"), T("高血压;糖尿病"), T("高血压；冠心病"), M(), T("糖尿病;"), T("高血压")}},
      {"-监测机构", {T("甲中心"), T("甲中心"), T("甲中心"), T("乙中心"), T("乙中心"), T("甲中心")}},
      {"-单位名称", {T("一院"), T("一院"), T("二院"), T("三院"), T("三院"), T("一院")}},
      {"报告季度", {T("Q1"), T("Q1"), T("Q2"), T("Q2"), T("Q3"), T("Q1")}},
      {"报告超时", {I(1), I(1), I(0), I(1), I(0), I(0)}},
      {"新的加严重的", {I(1), I(1), I(0), I(0), I(1), I(0)}},
      {"药品分类", {T("抗生素"), T("抗生素"), M(), T("抗生素"), T("中成药"), T("中成药")}},
      {"-注册人备案人", {T("甲"), T("甲"), T("乙"), M(), T("甲"), T("乙")}},
  });
}

Rows run(const std::string& label, const Table& table = reports()) {
  return dump(runPresetStatistic(presetStatistic(label), table).table);
}

// Without a column dimension: no 合计 row, 构成比 of the column's sum, largest first.
TEST(PresetRuns, CountsWithoutColumnDimensionShareTheColumnSum) {
  EXPECT_EQ(run("报告年份"), (Rows{
                                 "报告年份 | 报告编码 | 构成比 | 报表类型",
                                 "2024 | 3 | 60.0 | {'grouped':['报告年份']}",
                                 "2023 | 2 | 40.0 | {'grouped':['报告年份']}",
                             }));
}

// Split on the ASCII semicolon only: "；" keeps a cell whole, a trailing ";" gives the empty name,
// an empty cell counts nowhere, and the two rows of R1 count once. The rows drill down by
// "contains" into the unsplit source.
TEST(PresetRuns, SplitPresetsCountEachPartOnce) {
  EXPECT_EQ(run("原患疾病（扩行）"), (Rows{
                                         "原患疾病 | 报告编码 | 构成比 | 报表类型",
                                         "糖尿病 | 2 | 33.33 | {'group_sep':['原患疾病']}",
                                         "高血压 | 2 | 33.33 | {'group_sep':['原患疾病']}",
                                         " | 1 | 16.67 | {'group_sep':['原患疾病']}",
                                         "高血压；冠心病 | 1 | 16.67 | {'group_sep':['原患疾病']}",
                                     }));
  // The full-width semicolon splits the reaction names; the ASCII one does not.
  Table names = makeTable({
      {"报告编码", {T("A"), T("B"), T("C")}},
      {"不良反应名称（规整）", {T("皮疹；瘙痒"), T("皮疹"), T("头痛;恶心")}},
  });
  EXPECT_EQ(run("不良反应（扩行）", names), (Rows{
                                               "不良反应名称（规整） | 报告编码 | 构成比 | 报表类型",
                                               "皮疹 | 2 | 50.0 | {'group_sep':['不良反应名称（规整）']}",
                                               "头痛;恶心 | 1 | 25.0 | {'group_sep':['不良反应名称（规整）']}",
                                               "瘙痒 | 1 | 25.0 | {'group_sep':['不良反应名称（规整）']}",
                                           }));
}

// With the harm grades: the 合计 row first, then the groups by their share (equal shares in the
// engine's group order); a report without a holder counts nowhere, a grade a group lacks is empty.
TEST(PresetRuns, HarmPresetsHaveTotalsAndShares) {
  EXPECT_EQ(run("-注册人备案人"),
            (Rows{
                "-注册人备案人 | 报告编码一般 | 报告编码严重 | 报告编码合计 | 构成比 | 报表类型",
                "合计 | 2.0 | 2.0 | 4 | 100.0 | {'grouped':['-注册人备案人']}",
                "乙 | 2.0 | nan | 2 | 50.0 | {'grouped':['-注册人备案人']}",
                "甲 | nan | 2.0 | 2 | 50.0 | {'grouped':['-注册人备案人']}",
            }));
}

// "药品分类" fills the empty cells of its own copy: the report without a class counts under
// "-未填写-", and so does a report without a harm grade, as a column; the table keeps its cells,
// so the "-未填写-" row drills down to the rows whose class is empty.
TEST(PresetRuns, FilledPresetsCountEmptyCellsAsUnfilled) {
  Table table = reports();
  table.set(5, table.position("-伤害"), M());
  const Rows before = dump(table);
  EXPECT_EQ(run("药品分类", table),
            (Rows{
                "药品分类 | 报告编码-未填写- | 报告编码一般 | 报告编码严重 | 报告编码合计 | 构成比 | 报表类型",
                "合计 | 1.0 | 2.0 | 2.0 | 5 | 100.0 | {'grouped':['药品分类']}",
                "中成药 | 1.0 | nan | 1.0 | 2 | 40.0 | {'grouped':['药品分类']}",
                "抗生素 | nan | 1.0 | 1.0 | 2 | 40.0 | {'grouped':['药品分类']}",
                "-未填写- | nan | 1.0 | nan | 1 | 20.0 | {'group_nan':['药品分类']}",
            }));
  EXPECT_EQ(dump(table), before);
}

// One row per report: R1's two rows add their flags once; the three ratio columns follow 构成比.
TEST(PresetRuns, DeduplicatingPresetsSumEachReportOnce) {
  EXPECT_EQ(run("-监测机构（去重）"),
            (Rows{
                "-监测机构 | 报告编码一般 | 报告编码严重 | 报告编码合计 | -单位名称 | 报告季度 | 报告超时 | 新的加严重的 | "
                "构成比 | 报告编码严重_报告编码合计_ratio | 新的加严重的_报告编码合计_ratio | 报告超时_报告编码合计_ratio | "
                "报表类型",
                "合计 | 3 | 2 | 5 | 一院（2）、三院（2）、二院（1） | Q1（2）、Q2（2）、Q3（1） | 2 | 2 | 100.0 | 40.0 | "
                "40.0 | 40.0 | {'grouped':['-监测机构']}",
                "甲中心 | 2 | 1 | 3 | 一院（2）、二院（1） | Q1（2）、Q2（1） | 1 | 1 | 60.0 | 33.33 | 33.33 | 33.33 | "
                "{'grouped':['-监测机构']}",
                "乙中心 | 1 | 1 | 2 | 三院（2） | Q2（1）、Q3（1） | 1 | 1 | 40.0 | 50.0 | 50.0 | 50.0 | "
                "{'grouped':['-监测机构']}",
            }));
}

// No report of the grade "严重": the column comes as 0 and so does its ratio. A missing flag
// column still fails, naming the preset.
TEST(PresetRuns, DeduplicatingPresetsWithoutSevereReports) {
  Table table = reports();
  const size_t harm = table.position("-伤害");
  for (size_t row = 0; row < table.rowCount(); ++row) table.set(row, harm, T(row % 2 ? "一般" : "其他"));
  const Rows result = run("-报告单位（去重）", table);
  EXPECT_EQ(result[0],
            "-监测机构 | -单位名称 | 报告编码一般 | 报告编码其他 | 报告编码严重 | 报告编码合计 | 报告季度 | 报告超时 | "
            "新的加严重的 | 构成比 | 报告编码严重_报告编码合计_ratio | 新的加严重的_报告编码合计_ratio | "
            "报告超时_报告编码合计_ratio | 报表类型");
  EXPECT_THAT(result[1], HasSubstr("合计 |  | "));
  const Table out = runPresetStatistic(presetStatistic("-报告单位（去重）"), table).table;
  for (size_t row = 0; row < out.rowCount(); ++row) {
    EXPECT_EQ(out.text(row, out.position("报告编码严重")), "0");
    EXPECT_EQ(out.text(row, out.position("报告编码严重_报告编码合计_ratio")), "0.0");
  }

  for (const char* flag : {"报告超时", "新的加严重的"}) {
    try {
      runPresetStatistic(presetStatistic("-监测机构（去重）"), reports().drop({flag}));
      ADD_FAILURE() << flag;
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr("-监测机构（去重）："));
      EXPECT_THAT(e.what(), HasSubstr(flag));
    }
  }
}

// Organ classes on the table split at "；" over the reaction names: the names counted per class,
// report forms counted as split rows, 构成比 on 报告表编码.
TEST(PresetRuns, OrganClassesCountFormsOfTheSplitTable) {
  const Table table = makeTable({
      {"报告编码", {T("A"), T("B"), T("C")}},
      {"报告表编码", {T("F1"), T("F2"), T("F3")}},
      {"-伤害", {T("严重"), T("一般"), T("一般")}},
      {"不良反应名称（规整）", {T("皮疹；瘙痒"), T("皮疹"), T("头痛")}},
      {"-表现归类(关键词法)", {T("皮肤"), T("皮肤"), T("其他")}},
  });
  EXPECT_EQ(run("累及器官系统（关键词法）", table),
            (Rows{
                "-表现归类(关键词法) | 报告编码一般 | 报告编码严重 | 报告编码合计 | 不良反应名称（规整） | 报告表编码 | "
                "构成比 | 报表类型",
                "合计 | 2 | 1.0 | 3 | 皮疹（2）、瘙痒（1）、头痛（1） | 4 | 100.0 | {'grouped':['-表现归类(关键词法)']}",
                "皮肤 | 1 | 1.0 | 2 | 皮疹（2）、瘙痒（1） | 3 | 75.0 | {'grouped':['-表现归类(关键词法)']}",
                "其他 | 1 | nan | 1 | 头痛（1） | 1 | 25.0 | {'grouped':['-表现归类(关键词法)']}",
            }));
}

TEST(PresetRuns, AMissingColumnFailsNamingThePreset) {
  // "-产品类别" reads 产品类别, without the sign.
  Table table = reports();
  table.append("-产品类别", Column::texts(Rows(table.rowCount(), "x")));
  try {
    runPresetStatistic(presetStatistic("-产品类别"), table);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("-产品类别："));
    EXPECT_THAT(e.what(), HasSubstr("产品类别"));
  }
  EXPECT_THROW(runPresetStatistic(presetStatistic("用药原因（扩行）"), reports()), Error);
}

TEST(PresetRuns, RunningTwiceGivesEqualResults) {
  const PresetStatistic& preset = presetStatistic("-监测机构（去重）");
  const std::string before = writtenSpec(preset.spec);
  EXPECT_EQ(dump(runPresetStatistic(preset, reports()).table), dump(runPresetStatistic(preset, reports()).table));
  EXPECT_EQ(writtenSpec(preset.spec), before);
}

// ---- preparations ----

TEST(PresetPreparations, OneRowPerReportKeepsTheFirstRowOfEachCode) {
  Table table = makeTable({
      {"报告编码", {T("A"), T("B"), T("A"), M(), T("B")}},
      {"报告超时", {I(1), I(0), I(5), I(7), I(9)}},
  });
  EXPECT_EQ(dump(oneRowPerReport(table)), (Rows{"报告编码 | 报告超时", "A | 1", "B | 0"}));
  EXPECT_THROW(oneRowPerReport(table.drop({"报告编码"})), Error);
}

// Rows that cannot be counted go before the first row of each report is kept: a report whose
// first row lacks the harm grade is kept by its next row.
TEST(PresetPreparations, OneRowPerReportAmongCountableRows) {
  Table table = makeTable({
      {"报告编码", {T("A"), T("A"), T("B")}},
      {"-伤害", {M(), T("严重"), M()}},
      {"报告超时", {I(1), I(0), I(1)}},
  });
  EXPECT_EQ(dump(oneRowPerReport(table, "报告编码", {"-伤害"})), (Rows{"报告编码 | -伤害 | 报告超时", "A | 严重 | 0"}));
  EXPECT_THROW(oneRowPerReport(table, "报告编码", {"-监测机构"}), Error);
}

// A report without a harm grade counts in no 报告编码 cell, so its flags stay out of the sums and a
// ratio cannot pass 100 because numerator and denominator count different reports.
TEST(PresetRuns, DeduplicatingPresetsSumOnlyCountedReports) {
  const Table base = reports();
  Table extra = makeTable({
      {"报告编码", {T("R6")}}, {"-伤害", {M()}}, {"报告年份", {I(2024)}}, {"原患疾病", {M()}},
      {"-监测机构", {T("乙中心")}}, {"-单位名称", {T("三院")}}, {"报告季度", {T("Q3")}}, {"报告超时", {I(1)}},
      {"新的加严重的", {I(1)}}, {"药品分类", {M()}}, {"-注册人备案人", {M()}},
  });
  const Table table = table::concat({base, extra}, true);
  EXPECT_EQ(run("-监测机构（去重）", table), run("-监测机构（去重）", base));
}

TEST(PresetPreparations, FillUnfilledFillsEveryEmptyCell) {
  Table table = makeTable({
      {"文本", {T("a"), M(), T("")}},
      {"数", {Cell::number(1.5), M(), Cell::number(2)}},
      {"整数", {I(1), I(2), I(3)}},
  });
  EXPECT_EQ(dump(fillUnfilled(table)), (Rows{"文本 | 数 | 整数", "a | 1.5 | 1", "-未填写- | -未填写- | 2", " | 2.0 | 3"}));
}

}  // namespace presets_test
}  // namespace veltora::workbench
