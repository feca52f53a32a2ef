// The device pipeline, smart import's recognition and the manifestation classification.
#include <gtest/gtest.h>

#include <sstream>

#include "core/platform/error.h"
#include "core/table/ops.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "workbench/library/resource_db.h"
#include "workbench/psur/classification.h"
#include "workbench/psur/device_pipeline.h"

namespace veltora::workbench::psur {
namespace device_pipeline_test {

using table::Table;
using testsupport::column;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;
using Texts = std::vector<std::string>;

// Has the three trail columns but no rows, so the pipeline finds the table present with nothing in
// it to apply.
Table emptyTrail() { return make({{"方法", {}}, {"作用列", {}}, {"参数", {}}}); }

// Builds a one-row rule table. An empty exclude becomes a missing cell, not an empty text, and the
// scope is tied to the column "产品类别" in every rule.
Table rule(const std::string& place, const std::string& value, const std::string& exclude, const std::string& scope,
           const std::string& result = "器械故障表现分类") {
  return make({{"结果列", {T(result)}},
               {"查找位置", {T(place)}},
               {"值", {T(value)}},
               {"排除值", {exclude.empty() ? M() : T(exclude)}},
               {"适用范围列", {T("产品类别")}},
               {"适用范围", {T(scope)}}});
}

Table rules(const std::vector<Table>& rows) { return table::concat(rows, true); }

// Only the fourth and fifth cells of "值" supply sensitive words. The missing cells above them and
// the "x" below keep the positions honest: a reader that took a neighbouring row would yield other
// patterns.
Table parameters(const std::string& row3, const std::string& row4) {
  return make({{"参数", {T("k1"), T("k2"), T("k3"), T("k4"), T("k5"), T("k6")}},
               {"权重", {I(1), I(2), I(3), I(4), I(5), I(6)}},
               {"值", {M(), M(), M(), T(row3), T(row4), T("x")}}});
}

// Member order matters: context is initialised from biaozhun, folder and console, so they must be
// declared before it. Its reader captures this, so a copied or moved Fixture would hold a reader
// still pointing at the old object.
struct Fixture {
  testing::TempFolder folder;
  StandardTables biaozhun;
  std::ostringstream console;
  std::shared_ptr<MemoryDb> db = MemoryDb::create();
  Table warning = parameters("断裂|nan", "漏液");
  // The library slot stays empty here and is filled in the constructor body, once the rule table
  // is written and context.reader exists to be passed on.
  PipelineContext context{biaozhun, {}, folder.path(),
                          [this](const std::filesystem::path& folder, const std::string& fileName) -> Table {
                            // Serves the warning table from memory for its one file name. A
                            // request for another file throws, so a test cannot quietly depend on
                            // a file on disk.
                            const std::filesystem::path path = folder / fileName;
                            if (path.filename() == kWarningParameters) return warning;
                            throw Error("无法读取 " + path.string());
                          },
                          console};
  explicit Fixture(const Table& ruleTable) {
    db->writeTable(kDeviceRuleTable, ruleTable);
    context.library = LibraryAccess{db, folder.path(), context.reader, &console};
    biaozhun["器械清洗"] = emptyTrail();
    // Each product lacks one level, "监护仪" its "产品大类" and "导管A" its "二级类别", so the test sees gaps
    // inside a matched product as well as a product that is not listed.
    biaozhun["器械品种库"] = make({{"产品名称", {T("导管A"), T("监护仪")}},
                                  {"产品大类", {T("耗材"), M()}},
                                  {"一级类别", {T("导管"), T("监护")}},
                                  {"二级类别", {M(), T("床旁")}}});
  }
};

// With the "IMDRF" rule dropped, "无故障" is left to the "有源" scope. D4 is "无源", so its replaced text
// "无故障或未填写故障" meets only the "断裂|折断" rule and ends as "其他", while D2, of the unmaintained kind,
// gets "无故障".
Table imdrfRules() {
  return rules({rule("器械故障表现", "断裂|折断", "", "IMDRF|未维护产品|无源"), rule("器械故障表现", "无故障|未填写", "", "IMDRF"),
                rule("器械故障表现", "无故障|未填写", "", "IMDRF|未维护产品|有源")});
}

// Each row carries its own edge: D2 has no product kind or harm text, D3 has a leading space
// before "无", and D4 holds the text "None" and a product the library lacks.
Table deviceReports() {
  return make({{"报告编码", {T("D1"), T("D2"), T("D3"), T("D4")}},
               {"产品名称", {T("导管A"), T("监护仪"), T("导管A"), T("未知品")}},
               {"产品类别", {T("无源"), M(), T("有源"), T("无源")}},
               {"器械故障表现", {T("导管断裂"), T("无"), T(" 无"), T("None")}},
               {"伤害表现", {T("无"), M(), T("无"), T("渗漏液")}},
               {"使用过程", {T("a"), T("b"), T("c"), T("d")}},
               {"事件原因分析描述", {T("e"), T("f"), T("g"), T("h")}},
               {"初步处置情况", {T("i"), T("j"), T("k"), T("l")}}});
}

TEST(DevicePipeline, PreparesMarksAndClasses) {
  Fixture f(imdrfRules());
  const Table out = PSUR_qixie(deviceReports(), f.context);
  // The five text columns are joined without a separator, and a missing cell reads "nan": D2 gives
  // "无" + "nan" + "b" + "f" + "j". The join shows the fault text before its replacement, so "无"
  // and "None" still appear here.
  EXPECT_EQ(column(out, "医院填写的信息"), (Texts{"导管断裂无aei", "无nanbfj", " 无无cgk", "None渗漏液dhl"}));
  // D2 matches the word "nan" only because its missing harm cell was joined as that text. D4
  // matches "漏液" inside "渗漏液".
  EXPECT_EQ(column(out, "敏感词"), (Texts{"断裂", "nan", "", "漏液"}));
  EXPECT_EQ(column(out, "产品类别"), (Texts{"无源", "未维护产品", "有源", "无源"}));
  // Only whole values are replaced.
  EXPECT_EQ(column(out, "器械故障表现"), (Texts{"导管断裂", "无故障或未填写故障", " 无", "无故障或未填写故障"}));
  // The rule whose scope is only "IMDRF" is dropped; the unmaintained kind falls under every scope.
  EXPECT_EQ(column(out, "通用故障表现"), (Texts{"断裂", "无故障", "其他", "其他"}));
  EXPECT_EQ(column(out, "产品大类"), (Texts{"耗材", "-未分类-", "耗材", "-未分类-"}));
  EXPECT_EQ(column(out, "二级类别"), (Texts{"-未分类-", "床旁", "-未分类-", "-未分类-"}));
  EXPECT_EQ(column(out, "是否已清洗"), Texts(4, "是"));
  const std::string lines = f.console.str();
  for (const char* line : {"程序正在启动...\n正在载入，请稍候...\n使用参照IMDRF制定的术语集\n●正在执行基础清洗...",
                           "正在添加敏感词标记...\n", "正在添加通用关键词标记...\n", "正在添加产品分类信息...\n",
                           "●数据清洗完成。\n"})
    EXPECT_NE(lines.find(line), std::string::npos) << line;

  // A prepared table is shown again as it is, after the term-set line.
  std::ostringstream again;
  // Shares the tables, library and reader with the first run but writes to its own stream, so the
  // exact comparison below covers the second run's lines alone.
  PipelineContext second{f.biaozhun, f.context.library, f.folder.path(), f.context.reader, again};
  EXPECT_EQ(testsupport::dump(PSUR_qixie(out, second)), testsupport::dump(out));
  EXPECT_EQ(again.str(), "程序正在启动...\n正在载入，请稍候...\n使用参照IMDRF制定的术语集\n"
                         "●检测到导入的数据前期已清洗过，不再执行数据清洗。\n");
}

TEST(DevicePipeline, WithoutProductLibraryGoesOnAndOwnTermSet) {
  Fixture f(rules({rule("器械故障表现", "断裂", "", "无源"), rule("器械故障表现", "无故障", "", "无源|有源"),
                   rule("器械故障表现", "无故障", "", "有源")}));
  // Must come after the Fixture is built, since its constructor adds this table. The run then
  // reports the failure and continues without the product columns.
  f.biaozhun.erase("器械品种库");
  const Table out = PSUR_qixie(deviceReports(), f.context);
  EXPECT_NE(f.console.str().find("使用自定的术语集\n"), std::string::npos);
  EXPECT_NE(f.console.str().find("产品分类信息添加失败...\n"), std::string::npos);
  EXPECT_FALSE(out.has("产品大类"));
  // The unmaintained kind is in none of the own scopes; "无源|有源" is not one of them.
  EXPECT_EQ(column(out, "通用故障表现"), (Texts{"断裂", "其他", "其他", "其他"}));
}

TEST(DevicePipeline, SensitiveWordsAndFailures) {
  // An empty item matches every text and shows as an empty entry.
  Table parameters3 = parameters("a||b", "c");
  const auto patterns = sensitiveWordPatterns(parameters3);
  // "a||b" splits into "a", an empty item and "b", and "c" makes four. The "x" of the last row is
  // not among them.
  ASSERT_EQ(patterns.size(), 4u);
  // The empty item, "b" and "c" match in pattern order, and joining them with ";" leaves a leading
  // separator.
  EXPECT_EQ(matchedKeywords("xbc", patterns), ";b;c");
  EXPECT_EQ(matchedKeywords("a", patterns), "a;");
  // A group split at its "|" no longer compiles; a short sheet or a number cell fails.
  EXPECT_THROW(sensitiveWordPatterns(parameters("(a|b)", "c")), Error);
  // The filter keeps four rows, so the fifth one, which should hold words, is gone.
  EXPECT_THROW(sensitiveWordPatterns(parameters("a", "b").filter({1, 1, 1, 1, 0, 0})), Error);
  EXPECT_THROW(sensitiveWordPatterns(make({{"值", {T("a"), T("a"), T("a"), I(3), T("a")}}})), Error);

  Fixture f(imdrfRules());
  EXPECT_THROW(PSUR_qixie(deviceReports().drop({"产品类别"}), f.context), Error);
  // The only scope is neither an IMDRF one nor one of the own scopes, and the run throws instead
  // of marking every row "其他".
  Fixture g(rules({rule("器械故障表现", "断裂", "", "其他范围")}));
  EXPECT_THROW(PSUR_qixie(deviceReports(), g.context), Error);
}

TEST(SmartImport, RecognitionByColumns) {
  struct Case {
    Texts columns;
    ReportListKind kind;
  };
  // The first case has the columns of both kinds, so the drug test must win over the device test.
  // The marks of earlier preparation differ too: "是否已清洗" leaves a device list recognised, while
  // "-持有人-品名-证号列" turns a drug list into Other.
  const std::vector<Case> cases = {
      {{"报告表编码", "不良反应过程描述", "报告编码", "器械故障表现"}, ReportListKind::Drug},
      {{"报告编码", "器械故障表现", "是否已清洗"}, ReportListKind::Device},
      {{"报告表编码", "不良反应过程描述", "-持有人-品名-证号列"}, ReportListKind::Other},
      {{"报告编码", "产品名称"}, ReportListKind::Other},
      {{"报告表编码"}, ReportListKind::Other},
  };
  for (const Case& c : cases) {
    Table t(1);
    for (const std::string& name : c.columns) t.append(name, table::Column::texts({"x"}));
    EXPECT_EQ(recognizeReportList(t), c.kind) << c.columns.front();
  }
  EXPECT_EQ(recognitionLine(ReportListKind::Drug), "监测到这是一份药品不良反应的报告列表，正在尝试进行数据清洗...");
  EXPECT_EQ(recognitionLine(ReportListKind::Other), "");
}

// R2 contains "断裂" only within the excluded "未断裂". R5 has "未断裂" in the harm column, which must not
// cancel the "折断" found in its fault column.
Table classificationSource() {
  return make({{"报告编码", {T("R1"), T("R2"), T("R3"), T("R4"), T("R5")}},
               {"-伤害", {T("严重"), T("一般"), T("一般"), T("一般"), T("一般")}},
               {"产品类别", {T("无源"), T("无源"), T("有源"), T("无源"), T("无源")}},
               {"器械故障表现", {T("导管断裂"), T("未断裂"), T("黑屏"), T("折断"), T("折断")}},
               {"伤害表现", {T("出血"), T("无"), T("无"), T("无"), T("未断裂")}}});
}

Table classificationRules() {
  return rules({rule("器械故障表现", "断裂|折断", "未断裂", "IMDRF|未维护产品|无源", "归类"),
                rule("伤害表现", "出血", "", "IMDRF|未维护产品|无源", "别的列"),
                rule("器械故障表现", "黑屏", "", "IMDRF|未维护产品|有源", "别的列")});
}

TEST(Classification, RulesOfTheScopeMarkAndCountByHarm) {
  std::ostringstream console;
  const Table source = classificationSource();
  const ClassificationResult out =
      classifyManifestations(source, classificationRules(), "IMDRF|未维护产品|无源", {}, console);
  // Out-of-scope rows take no part; two rules join their classes; unmarked rows are "其他".
  EXPECT_EQ(column(out.marked, "报告编码"), (Texts{"R1", "R2", "R4", "R5"}));
  // The class is named by the pattern's first alternative, so "折断" in R4 and R5 gives "断裂". R1
  // also gets "出血" in the column "归类", although that rule names "别的列": the first rule of the scope
  // sets the column for all.
  EXPECT_EQ(column(out.marked, "归类"), (Texts{"断裂;出血", "其他", "断裂", "断裂"}));
  // Equal shares keep the ascending order of the classes.
  EXPECT_EQ(column(out.counts, "归类"), (Texts{"合计", "断裂", "其他", "出血"}));
  // R1 counts under both of its classes, so the classes add up to 5 while the total stays at 4
  // reports.
  EXPECT_EQ(column(out.counts, "报告编码合计"), (Texts{"4", "3", "1", "1"}));
  // R1 is the only severe report. A class without one, here "其他", shows "nan" and not zero.
  EXPECT_EQ(column(out.counts, "报告编码严重"), (Texts{"1.0", "1.0", "nan", "1.0"}));
  EXPECT_NE(column(out.counts, "报表类型")[1].find("'group_sep'"), std::string::npos);
  EXPECT_NE(console.str().find("未选择任何列！将使用配置表文件预设的查找位置: 器械故障表现\n"), std::string::npos);
  EXPECT_NE(console.str().find("原始报告数量： 4\n"), std::string::npos);
  // Classification works on its own copy: the caller's table must come out unchanged.
  EXPECT_EQ(testsupport::dump(source), testsupport::dump(classificationSource()));

  // Chosen columns replace every rule's own; the exclusion is tested per cell.
  std::ostringstream quiet;
  const ClassificationResult own =
      classifyManifestations(source, classificationRules(), "IMDRF|未维护产品|无源", {"器械故障表现"}, quiet);
  // The "出血" rule now searches the fault column too, where R1 has only "导管断裂", so its second class
  // disappears.
  EXPECT_EQ(column(own.marked, "归类"), (Texts{"断裂", "其他", "断裂", "断裂"}));
  EXPECT_EQ(quiet.str().find("未选择任何列"), std::string::npos);
}

TEST(Classification, ScopeIsLiteralAndFailuresThrow) {
  std::ostringstream console;
  // "有源" is part of one scope only; the first rule of it decides.
  const ClassificationResult out = classifyManifestations(classificationSource(), classificationRules(), "有源", {}, console);
  EXPECT_EQ(column(out.marked, "报告编码"), (Texts{"R3"}));
  EXPECT_EQ(column(out.marked, "别的列"), (Texts{"黑屏"}));
  EXPECT_THROW(classifyManifestations(classificationSource(), classificationRules(), "(", {}, console), Error);
  // The harm column plays no part in marking, yet the counts are split by it, so its absence fails
  // the whole call.
  EXPECT_THROW(classifyManifestations(classificationSource().drop({"-伤害"}), classificationRules(), "有源", {}, console),
               Error);
  EXPECT_THROW(classifyManifestations(classificationSource(), classificationRules(), "有源", {"不存在"}, console), Error);
  // Three rules share two scopes, and each scope is listed once, as its whole text and not split
  // at "|".
  EXPECT_EQ(ruleScopes(classificationRules()), (Texts{"IMDRF|未维护产品|无源", "IMDRF|未维护产品|有源"}));
}

}  // namespace device_pipeline_test
}  // namespace veltora::workbench::psur
