// The library's cleaning trails replayed where their readers run them, and the SOC presets.
#include <gtest/gtest.h>

#include <sstream>

#include "core/platform/error.h"
#include "tests/support/export_generator.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "workbench/cleaning/presets.h"
#include "workbench/cleaning/replay.h"
#include "workbench/frame/presets.h"
#include "workbench/library/resource_db.h"
#include "workbench/tables/helpers_files.h"

namespace veltora::workbench {
namespace shipped_trails_test {

using table::Column;
using table::ColumnType;
using table::Table;
using testing::ExportKind;
using Texts = std::vector<std::string>;

// The test files each define a function of this name and signature. Their separate inner
// namespaces keep the two from clashing if they are linked into one program.
Table shipped(const std::string& name) {
  return readTabSeparated(std::filesystem::path(VELTORA_SOURCE_DIR) / "data" / "library" / (name + ".tsv"));
}

// Replays and checks that no row failed or was skipped.
Table replayClean(const Table& df, const std::string& trail) {
  // The replay reports a bad row on the console and goes on, so a returned table proves nothing by
  // itself. The text is searched for the three kinds of message that mark a row as failed, refused
  // or unknown.
  std::ostringstream console;
  Table out = CLEAN_replay_operations(df, shipped(trail), console);
  const std::string lines = console.str();
  EXPECT_EQ(lines.find("操作失败"), std::string::npos) << trail << "\n" << lines;
  EXPECT_EQ(lines.find("错误"), std::string::npos) << trail << "\n" << lines;
  EXPECT_EQ(lines.find("不支持的操作"), std::string::npos) << trail << "\n" << lines;
  return out;
}

void expectColumns(const Table& t, const Texts& names) {
  for (const std::string& name : names) EXPECT_TRUE(t.has(name)) << name;
}

void expectFlags(const Table& t) {
  // The type is asserted first, because int64s() is meant for an Int64 column. ASSERT needs a
  // function returning void and leaves just this helper, so the calling test continues after a
  // failure.
  for (const char* name : {"报告超时", "新的加严重的"}) {
    const Column& flags = t.column(name);
    ASSERT_EQ(flags.type(), ColumnType::Int64) << name;
    for (int64_t v : flags.int64s()) EXPECT_TRUE(v == 0 || v == 1) << name;
  }
}

TEST(ShippedTrails, DeviceExport) {
  const Table cleaned = replayClean(testing::generateExport(ExportKind::Device, 300), "lumo_器械规整-基础清洗");
  expectColumns(cleaned, {"---器械数据规整---", "-持有人-品名-证号列", "-监测机构", "-伤害", "-注册人备案人", "-注册证备案证",
                          "-产品名称", "-批号", "-型号", "-规格", "-单位名称", "-性别", "年龄段", "报告年份", "事件发生年份",
                          "报告月份", "报告季度", "报告超时", "新的加严重的"});
  EXPECT_FALSE(cleaned.has("-报告用时"));
  expectFlags(cleaned);
  // Guards against a trail that fills the column but never grades a report as severe. One among
  // the 300 is enough.
  bool severe = false;
  for (const std::string& harm : testsupport::column(cleaned, "-伤害")) severe = severe || harm == "严重";
  EXPECT_TRUE(severe);
  // Feeds the cleaned table to a statistic, which shows that the columns made by the trail are
  // usable further on.
  const PresetResult counted = runPresetStatistic(presetStatistic("-监测机构（去重）"), cleaned);
  EXPECT_GT(counted.table.rowCount(), 0u);
}

TEST(ShippedTrails, DrugExportThenPtAndAfterSplit) {
  const Table exported = testing::generateExport(ExportKind::Drug, 300);
  const Table cleaned = replayClean(exported, "lumo_药品规整-基础清洗");
  expectColumns(cleaned, {"---药品数据规整---", "不良反应名称（规整）", "报告编码", "-伤害", "-注册证备案证", "-产品名称",
                          "-注册人备案人", "产品类别", "-监测机构", "-单位名称", "-性别", "年龄段", "特殊人群",
                          "不良反应发生时间减用药开始时间", "报告年份", "事件发生年份", "报告季度", "报告超时", "新的加严重的"});
  expectFlags(cleaned);
  // splitReactionNames separates at the full-width "；" and leaves an ASCII ";" inside a name, so
  // one remaining here would keep several reactions on one row.
  for (const std::string& names : testsupport::column(cleaned, "不良反应名称（规整）"))
    EXPECT_EQ(names.find(';'), std::string::npos) << names;
  // The order matters: PT names are standardised while still joined, then split to one per row,
  // and the last trail runs on those rows.
  const Table pt = replayClean(cleaned, "lumo_药品规整-PT标准化");
  const Table split = splitReactionNames(pt);
  const Table watched = replayClean(split, "lumo_药品规整-基础清洗-扩行后");
  EXPECT_TRUE(watched.has("重点关注"));
  const PresetResult counted = runPresetStatistic(presetStatistic("-监测机构（去重）"), cleaned);
  EXPECT_GT(counted.table.rowCount(), 0u);

  Table evaluated = exported;
  // The added column repeats the reaction names, so both trails start from the same text and must
  // give the same normalised names, row by row and in the same order.
  evaluated.append("不良反应-术语", exported.column("不良反应名称"));
  const Table product = replayClean(evaluated, "lumo_药品规整-基础清洗（品种评价）");
  EXPECT_EQ(testsupport::column(product, "不良反应名称（规整）"), testsupport::column(cleaned, "不良反应名称（规整）"));
}

TEST(SocPresets, SplitThenKeywordsMeddraAndHistory) {
  Table df(0);
  df.append("编号", Column::texts({"1", "2", "3"}));
  // The first report splits into three rows, the empty one keeps its single row, and the third
  // stays whole because its ";" is ASCII: 3 + 1 + 1 = 5.
  df.append(kNormalisedReactions, Column::fromCells({table::Cell::text("皮疹；恶心；头晕"), table::Cell::text(""),
                                                    table::Cell::text("皮疹;瘙痒")}));
  const Table split = splitReactionNames(df);
  EXPECT_EQ(testsupport::column(split, kNormalisedReactions), (Texts{"皮疹", "恶心", "头晕", "", "皮疹;瘙痒"}));

  std::ostringstream console;
  // Given df and not split, so five rows show that the preset does the splitting itself. The
  // history and MedDRA presets are called the same way.
  const Table marked = socByKeywords(df, shipped("lumo_药品规整-SOC-关键词"), console);
  EXPECT_EQ(marked.rowCount(), 5u);

  const Table history = socByHistory(df, shipped("lumo_药品规整-不良反应名称规整-AI"), console);
  EXPECT_TRUE(history.has("SOC"));
  EXPECT_EQ(history.rowCount(), 5u);

  testing::TempFolder folder;
  // The folder is still empty, so the workbook cannot be found.
  EXPECT_THROW(socByMeddra(df, folder.path(), console), Error);
  // A MedDRA workbook with its header alone holds nothing to join: refused, naming the file.
  Table header(0);
  header.append("PT", Column::texts({}));
  header.append("SOC", Column::texts({}));
  saveTableWorkbook(folder.path() / kMeddraWorkbook, header);
  try {
    socByMeddra(df, folder.path(), console);
    // Reached if nothing was thrown. A try block is used instead of EXPECT_THROW because the whole
    // message is compared.
    ADD_FAILURE() << "joined";
  } catch (const Error& failure) {
    EXPECT_EQ(std::string(failure.what()), "文件 " + (folder.path() / kMeddraWorkbook).string() +
                                               " 中没有可导入的数据：只有标题行，没有数据行");
  }
  Table meddra(0);
  meddra.append("PT", Column::texts({"皮疹", "恶心"}));
  meddra.append("SOC", Column::texts({"皮肤及皮下组织类疾病", "胃肠系统疾病"}));
  // Replaces the header-only workbook under the same name, so the next call has to read the file
  // again.
  saveTableWorkbook(folder.path() / kMeddraWorkbook, meddra);
  const Table joined = socByMeddra(df, folder.path(), console);
  // 头晕 is not in the workbook and the fourth name is empty, so both get the fallback class. So
  // does "皮疹;瘙痒", which is looked up as a whole although 皮疹 alone would match.
  EXPECT_EQ(testsupport::column(joined, "SOC"),
            (Texts{"皮肤及皮下组织类疾病", "胃肠系统疾病", "其他（未规整）", "其他（未规整）", "其他（未规整）"}));
}

}  // namespace shipped_trails_test
}  // namespace veltora::workbench
