// The drug information merge and the drug report pipeline on small tables, and on a generated
// export with the shipped library tables.
#include <gtest/gtest.h>

#include <sstream>

#include "core/platform/error.h"
#include "tests/support/export_generator.h"
#include "tests/support/table_fixture.h"
#include "workbench/library/resource_db.h"
#include "workbench/psur/drug_pipeline.h"

namespace veltora::workbench::psur {
namespace drug_pipeline_test {

using table::Cell;
using table::Table;
using testsupport::column;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;
using Texts = std::vector<std::string>;

// Checks the drug merge and the report pipeline on hand-made tables small enough to work out the
// expected cells by eye. A Fixture holds the named tables, the console stream and the context that
// joins them; tests change its map before a run, then read the returned table, the console text
// and the map itself, where a run stores the MedDRA table it has read. The last test uses shipped
// tables and a generated export instead. The trails made here have columns but no rows, so results
// come from the pipeline's own steps.
Table emptyTrail() { return make({{"方法", {}}, {"作用列", {}}, {"参数", {}}}); }

// 皮疹 and 头痛 map to themselves, 恶心 maps to a list of two terms that splits its row in two, and 怪痛
// is renamed 奇痛, which meddraTable() lacks, so its initial hierarchy has to survive. Codes start
// at 101 here and at 9001 there, which shows where a result came from.
Table normalisationTable() {
  return make({{"不良反应名称AI", {T("皮疹"), T("头痛"), T("恶心"), T("怪痛")}},
               {"AI初步规整PT", {T("皮疹"), T("头痛"), T("恶心；呕吐"), T("奇痛")}},
               {"主SOC", {T("Y"), T("Y"), T("Y"), T("Y")}},
               {"code", {I(101), I(102), I(103), I(104)}},
               {"PT", {T("皮疹"), T("头痛"), T("恶心"), T("奇痛")}},
               {"HLT", {T("皮疹HLT"), T("头痛HLT"), T("恶心HLT"), T("奇痛HLT")}},
               {"HLGT", {T("皮疹HLGT"), T("头痛HLGT"), T("恶心HLGT"), T("奇痛HLGT")}},
               {"SOC", {T("皮肤"), T("神经"), T("胃肠"), T("初始SOC")}}});
}

// 头痛 has no HLT here, to test the fallback for a single column. 呕吐 has a row of its own only in
// this table, while 恶心 and 奇痛 are absent.
Table meddraTable() {
  return make({{"code", {I(9001), I(9002), I(9003)}},
               {"PT", {T("皮疹"), T("头痛"), T("呕吐")}},
               {"HLT", {T("M皮疹HLT"), M(), T("M呕吐HLT")}},
               {"HLGT", {T("M皮疹HLGT"), T("M头痛HLGT"), T("M呕吐HLGT")}},
               {"SOC", {T("M皮肤"), T("M神经"), T("M胃肠")}}});
}

// H1001 and 阿莫西林 each appear twice with different details, so keeping all matches and taking the
// first give visibly different results.
Table library() {
  return make({{"注册证备案证", {T("H1001"), T("H1001"), T("H2002")}},
               {"通用名称", {T("阿莫西林"), T("阿莫西林"), T("头孢曲松")}},
               {"剂型", {T("胶囊"), T("片"), T("针剂")}},
               {"-注册人备案人", {T("甲厂"), T("乙厂"), T("丙厂")}},
               {"药品分类", {T("抗感染"), T("抗感染2"), T("抗感染")}},
               {"最主要的一个活性成分", {T("阿莫西林"), T("阿莫西林2"), T("头孢曲松")}}});
}

// A run writes to this object's own map, so tests can inspect what it stored. The map and the
// stream are declared before context because members are initialised in declaration order. The
// reader lambda captures this, so context must not be used after its Fixture is gone.
struct Fixture {
  StandardTables biaozhun;
  std::ostringstream console;
  bool meddraPresent = true;
  int meddraReads = 0;
  PipelineContext context{biaozhun, {}, "/library",
                          [this](const std::filesystem::path& folder, const std::string& fileName) -> Table {
                            const std::filesystem::path path = folder / fileName;
                            ++meddraReads;
                            if (!meddraPresent) throw Error("找不到文件 " + path.string());
                            return meddraTable();
                          },
                          console};
  Fixture() {
    biaozhun["药品清洗"] = emptyTrail();
    biaozhun["药品清洗-扩行后"] = emptyTrail();
    biaozhun["药品不良反应名称规整-AI"] = normalisationTable();
    biaozhun["药品信息库"] = library();
    // The number 0 means that no table has been read yet. A successful read replaces it with the
    // table; a failed one leaves the int.
    biaozhun["meddra"] = 0;
  }
};

// Four reports: mixed separators, a dose in grams, milligrams, capital G and none.
Table reports() {
  // R3 carries a reaction and a drug that no table knows, and R4 has no reaction, so it yields no
  // output row.
  return make({{"报告表编码", {T("R1"), T("R2"), T("R3"), T("R4")}},
               {"不良反应名称（规整）", {T("皮疹;头痛；恶心"), T("怪痛"), T("新词"), M()}},
               {"通用名称", {T("阿莫西林"), T("头孢曲松"), T("无此药"), T("阿莫西林")}},
               {"用量", {F(0.5), F(20), F(100), F(7)}},
               {"用量单位", {T("克"), T("毫克"), T("G"), M()}},
               {"用法-日", {I(1), I(1), I(2), I(1)}},
               {"用法-次", {I(3), I(2), I(1), I(1)}},
               {"重点关注", {T("重点关注"), M(), M(), M()}}});
}

TEST(DrugMerge, FullModeStripsThePrefixAndKeepsEveryLibraryRow) {
  // The integer 5 is not text: it comes out as nan, but its row stays. H1001 matches two library
  // rows, so four rows become five.
  const Table df = make({{"-注册证备案证", {T("国药准字H1001"), T("H2002"), T("H9999"), I(5)}}});
  const Table out = PSUR_DRUG_merge_dfs(df, library());
  EXPECT_EQ(column(out, "-注册证备案证"), (Texts{"H1001", "H1001", "H2002", "H9999", "nan"}));
  EXPECT_EQ(column(out, "-注册人备案人（历史匹配规整）"), (Texts{"甲厂", "乙厂", "丙厂", "nan", "nan"}));
  EXPECT_EQ(out.names(), (Texts{"-注册证备案证", "通用名称（历史匹配规整）", "药品分类", "最主要的一个活性成分",
                                "剂型（历史匹配规整）", "-注册人备案人（历史匹配规整）"}));
  EXPECT_EQ(column(df, "-注册证备案证")[0], "国药准字H1001") << "the caller's table is not changed";
  EXPECT_THROW(PSUR_DRUG_merge_dfs(make({{"通用名称", {T("x")}}}), library()), Error);
}

TEST(DrugMerge, ShortModeTakesTheFirstRowPerGenericName) {
  const Table df = make({{"通用名称", {T("阿莫西林"), M(), T("头孢曲松")}}, {"x", {I(1), I(2), I(3)}}});
  const Table out = PSUR_DRUG_merge_dfs(df, library(), "精简");
  // 阿莫西林 has two library rows, yet three rows in give three out: 胶囊 wins over 片 because it comes
  // first. The missing name matches nothing and keeps its place.
  EXPECT_EQ(testsupport::dump(out),
            (Texts{"通用名称 | x | 药品分类 | 最主要的一个活性成分 | 剂型（历史匹配规整）", "阿莫西林 | 1 | 抗感染 | 阿莫西林 | 胶囊",
                   "nan | 2 | nan | nan | nan", "头孢曲松 | 3 | 抗感染 | 头孢曲松 | 针剂"}));
  EXPECT_THROW(PSUR_DRUG_merge_dfs(df, library(), "其他"), Error);
}

// The cells run from the reporting unit up to the national level, and the last filled one counts:
// A, three levels up from it B, gives B. Five missing cells give a missing cell, not a default
// text.
TEST(DrugPipeline, CausalityTakesTheHighestLevelThatGaveOne) {
  struct Case {
    std::vector<Cell> levels;
    Cell expected;
  };
  const std::vector<Case> cases = {
      {{T("A"), M(), M(), T("B"), M()}, T("B")},
      {{T("可能有关"), M(), M(), M(), M()}, T("可能有关")},
      {{M(), M(), M(), M(), M()}, Cell()},
      {{T("A"), T("B"), T("C"), T("D"), T("E")}, T("E")},
  };
  for (const Case& c : cases) EXPECT_EQ(causalitySummary(c.levels), c.expected) << table::textForm(c.expected);
}

TEST(DrugPipeline, PreparesReactionsHierarchyAndDoses) {
  Fixture f;
  // R1 has three reactions, of which 恶心 becomes two, so it gives four rows; R2 and R3 give one
  // each and R4 none, six in all.
  const Table out = PSUR_yaopin(reports(), f.context);
  // One row per normalised reaction; the empty reaction cell is gone.
  EXPECT_EQ(column(out, "不良反应名称（规整）"), (Texts{"皮疹", "头痛", "恶心", "呕吐", "奇痛", "新词"}));
  EXPECT_EQ(out.name(0), "不良反应名称（规整）");
  // MedDRA where it knows the name, the initial mapping where it does not (its SOC kept).
  // 恶心 and 呕吐 come from the list "恶心；呕吐", which has no primary row of its own.
  EXPECT_EQ(column(out, "SOC"), (Texts{"M皮肤", "M神经", "其他（未规整）", "M胃肠", "初始SOC", "其他（未规整）"}));
  // The fallback works per column: 头痛 takes its SOC from MedDRA but its HLT from the initial
  // mapping.
  EXPECT_EQ(column(out, "HLT"), (Texts{"M皮疹HLT", "头痛HLT", "nan", "M呕吐HLT", "奇痛HLT", "nan"}));
  EXPECT_EQ(column(out, "PT"), (Texts{"皮疹", "头痛", "nan", "呕吐", "奇痛", "nan"}));
  // The code does not fall back: 奇痛 keeps its initial SOC but not its code 104. The .0 appears
  // because a numeric column with missing values is held as floating point.
  EXPECT_EQ(column(out, "code"), (Texts{"9001.0", "9002.0", "nan", "9003.0", "nan", "nan"}));
  // 0.5 克 becomes 500.0mg, while the capital G of R3 is left unconverted. Its counts of 2 days and
  // 1 time read 2日1次.
  EXPECT_EQ(column(out, "用法用量"), (Texts{"500.0mg 1日3次", "500.0mg 1日3次", "500.0mg 1日3次", "500.0mg 1日3次",
                                        "20.0mg 1日2次", "100.0G 2日1次"}));
  EXPECT_EQ(column(out, "用量单位（规整后）")[4], "mg");
  EXPECT_EQ(column(out, "用量")[0], "0.5");
  EXPECT_EQ(column(out, "药品分类"), (Texts{"抗感染", "抗感染", "抗感染", "抗感染", "抗感染", "nan"}));
  EXPECT_EQ(column(out, "重点关注ADR"), (Texts{"皮疹", "头痛", "恶心", "呕吐", "nan", "nan"}));
  EXPECT_EQ(column(out, "疑似新的ADR"), Texts(6, "未载入说明书"));
  EXPECT_EQ(column(out, "是否已清洗"), Texts(6, "是"));
  EXPECT_FALSE(out.has("关联性评价汇总"));
  EXPECT_TRUE(std::holds_alternative<Table>(f.biaozhun["meddra"]));

  // The MedDRA table is read once per run of the program.
  PSUR_yaopin(reports(), f.context);
  EXPECT_EQ(f.meddraReads, 1);
  // A second run on the result only hands it back.
  std::ostringstream again;
  // A separate console allows the exact comparison below, since f.console already holds the lines
  // of two runs.
  PipelineContext second{f.biaozhun, {}, "/library", f.context.reader, again};
  const Table shown = PSUR_yaopin(out, second);
  EXPECT_EQ(testsupport::dump(shown), testsupport::dump(out));
  EXPECT_EQ(again.str(), "程序正在启动...\n正在载入，请稍候...\n●检测到导入的数据前期已清洗过，不再执行数据清洗。\n");
}

TEST(DrugPipeline, MissingMeddraWorkbookKeepsTheInitialMapping) {
  Fixture f;
  f.meddraPresent = false;
  const Table out = PSUR_yaopin(reports(), f.context);
  EXPECT_NE(f.console.str().find("●正在执行SOC进一步映射失败...\n"), std::string::npos);
  EXPECT_EQ(column(out, "SOC"), (Texts{"皮肤", "神经", "其他（未规整）", "其他（未规整）", "初始SOC", "其他（未规整）"}));
  // 奇痛 shows its code 104 here, because without MedDRA the initial code column stays in use.
  EXPECT_EQ(column(out, "code"), (Texts{"101.0", "102.0", "nan", "nan", "104.0", "nan"}));
  EXPECT_TRUE(std::holds_alternative<int>(f.biaozhun["meddra"]));
}

TEST(DrugPipeline, ModeFollowsTheTermAndCodeColumns) {
  // 品种评价 needs both columns; its trail is the only one there, so the other mode would fail.
  Fixture f;
  f.biaozhun.erase("药品清洗");
  f.biaozhun["药品清洗品种评价"] = emptyTrail();
  Table df = reports();
  df.append("不良反应-术语", table::Column::texts({"a", "b", "c", "d"}));
  df.append("不良反应-code", table::Column::texts({"1", "2", "3", "4"}));
  df.append("报告单位评价", table::Column::fromCells({T("A"), M(), M(), M()}));
  df.append("县评价", table::Column::fromCells({M(), M(), M(), M()}));
  df.append("市评价", table::Column::fromCells({M(), M(), M(), M()}));
  df.append("省评价", table::Column::fromCells({T("B"), M(), M(), M()}));
  df.append("国家评价", table::Column::fromCells({M(), M(), M(), M()}));
  df.assign("用法-日", table::Column::fromCells({I(1), I(1), M(), I(1)}));
  const Table out = PSUR_yaopin(df, f.context);
  // R1 has A from the reporting unit and B from the province, so B stands on its four rows; R2 and
  // R3 were judged at no level.
  EXPECT_EQ(column(out, "关联性评价汇总"), (Texts{"B", "B", "B", "B", "0", "0"}));
  // Only the summary is filled with 0: an empty day count reads nan, not 0.
  EXPECT_EQ(column(out, "用法用量")[5], "100.0G nan日1次");

  Fixture g;
  Table termOnly = reports();
  termOnly.append("不良反应-术语", table::Column::texts({"a", "b", "c", "d"}));
  // With the term column alone the run does without 药品清洗品种评价, which g never had. Erasing 药品清洗 then
  // makes it throw, which confirms the mode.
  EXPECT_NO_THROW(PSUR_yaopin(termOnly, g.context));
  g.biaozhun.erase("药品清洗");
  EXPECT_THROW(PSUR_yaopin(termOnly, g.context), Error);
}

TEST(DrugPipeline, GuardedStepsPrintAndGoOn) {
  Fixture f;
  f.biaozhun.erase("药品信息库");
  Table df = reports().drop({"用法-次"});
  const Table out = PSUR_yaopin(df, f.context);
  const std::string lines = f.console.str();
  EXPECT_NE(lines.find("药品信息添加失败，原因可能是药品信息库没有正确配置。\n"), std::string::npos);
  EXPECT_NE(lines.find("●未成功对用法用量进行规整。\n"), std::string::npos);
  // The units are normalised before the dose text is put together, so this column exists although
  // 用法用量 does not.
  EXPECT_TRUE(out.has("用量单位（规整后）"));
  EXPECT_FALSE(out.has("用法用量"));
  // Without the special-interest column the run stops.
  Fixture g;
  EXPECT_THROW(PSUR_yaopin(reports().drop({"重点关注"}), g.context), Error);
}

Table shipped(const std::string& name) {
  return readTabSeparated(std::filesystem::path(VELTORA_SOURCE_DIR) / "data" / "library" / (name + ".tsv"));
}

TEST(DrugPipeline, GeneratedExportGetsTheDrugToolbarColumns) {
  StandardTables biaozhun;
  biaozhun["药品清洗"] = shipped("lumo_药品规整-基础清洗");
  biaozhun["药品清洗-扩行后"] = shipped("lumo_药品规整-基础清洗-扩行后");
  biaozhun["药品不良反应名称规整-AI"] = shipped("lumo_药品规整-不良反应名称规整-AI");
  biaozhun["药品信息库"] = shipped("lumo_药品规整-药品信息库");
  biaozhun["meddra"] = 0;
  std::ostringstream console;
  PipelineContext context{biaozhun, {}, "/library",
                          [](const std::filesystem::path&, const std::string&) {
                            // Ignores the folder and name it is given, so this test does not check
                            // how the workbook is looked up.
                            return readTabSeparated(std::filesystem::path(VELTORA_SOURCE_DIR) / "data" / "defaults" /
                                                    "资源库" / "share_lumo_brenvo_药品规整-SOC-Meddra库.xlsx.d" /
                                                    "1-simple.tsv");
                          },
                          console};
  const Table out = PSUR_yaopin(testing::generateExport(testing::ExportKind::Drug, 300), context);
  for (const char* name : {"是否已清洗", "报告表编码", "---药品数据规整---", "SOC", "用法用量", "疑似新的ADR", "重点关注ADR",
                           "-注册证备案证", "-产品名称", "报告编码", "-伤害"})
    EXPECT_TRUE(out.has(name)) << name;
  // Splitting reports with several reactions has to add more rows than empty reactions take away.
  EXPECT_GT(out.rowCount(), 300u);
  EXPECT_NE(console.str().find("●正在执行SOC进一步映射成功。"), std::string::npos) << console.str();
  const table::Column& soc = out.column("SOC");
  for (std::size_t row = 0; row < out.rowCount(); ++row) ASSERT_FALSE(soc.isNa(row));
}

}  // namespace drug_pipeline_test
}  // namespace veltora::workbench::psur
