// From generated exports to the final scores: the import, a seeded sampling run for three experts,
// score workbooks filled here, the score import and the statistics, with the authored criteria of
// the default configuration package.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/io/read.h"
#include "core/io/write.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "quality/importing/raw_import.h"
#include "quality/importing/score_import.h"
#include "quality/sampling/sampling_run.h"
#include "quality/statistics/score_statistics.h"
#include "tests/support/default_package.h"
#include "tests/support/expert_scores.h"
#include "tests/support/export_generator.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::quality {
namespace generated_run_test {

namespace fs = std::filesystem;
using veltora::testing::ExportKind;

fs::path u8(const std::string& text) { return platform::pathFromUtf8(text); }

class GeneratedRunTest : public ::testing::Test {
 protected:
  GeneratedRunTest() {
    previous = ui::installDialogs(script);
    veltora::testing::unpackDefaultPackage(config.path());
    state.peizhidir = config.path();
    state.console = &console;
  }
  ~GeneratedRunTest() override { ui::installDialogs(previous); }

  // Imports a generated export, samples it for three experts, fills every score workbook with
  // points between 0 and the maximum, and runs the statistics on them.
  // `dropped` columns are taken out of the export first.
  StatisticsResult run(ExportKind kind, const std::string& evaluationObject, const std::string& mode,
                       const std::vector<std::string>& dropped = {}, const table::Table* cities = nullptr) {
    const fs::path exportFile = input / u8("导出.xlsx");
    fs::create_directories(input);
    table::Table exported = veltora::testing::generateExport(kind, 240, 11, {.qualityColumns = true});
    if (!dropped.empty()) exported = exported.drop(dropped);
    veltora::testing::writeExport(exportFile, exported, veltora::testing::ExportFormat::Xlsx);
    std::mt19937_64 random(7);
    RawImport imported = importRawReports({exportFile}, config.path(), nullptr, random);
    loaded = imported.ori;
    Snapshot tables;
    if (imported.biaozhun) tables.biaozhun = std::make_shared<const table::Table>(*imported.biaozhun);
    if (cities) tables.dishi = std::make_shared<const table::Table>(*cities);
    fs::create_directories(output);
    script->answer(platform::pathToUtf8(output));
    Tdoing0(state, imported.ori, tables, {"0.5", "0.5", "1", "3", evaluationObject, mode}, random);

    std::vector<fs::path> chosen = {output / u8("●(最终评分需导入)被抽出的所有数据.xlsx")};
    for (int expert = 1; expert <= 3; ++expert) {
      const fs::path file = output / u8("●专家评分表" + std::to_string(expert) + ".xlsx");
      veltora::testing::fillExpertScores(file);
      chosen.push_back(file);
    }
    ScoreImport scores = importScores(chosen, config.path(), nullptr, random);
    EXPECT_EQ(scores.outcome, ScoreImport::Outcome::Passed) << scores.message;
    StatisticsRequest request{*scores.ori, scores.sampledData, config.path(), nullptr, nullptr};
    return runStatistics(request);
  }

  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  veltora::testing::TempFolder config, folder;
  fs::path input = folder / u8("导出"), output = folder / u8("抽样");
  HolvaneState state;
  std::ostringstream console;
  table::Table loaded;  // the imported table the sampling drew from
};

TEST_F(GeneratedRunTest, DeviceReportsPerUnitEndInTheDeviceLayout) {
  const StatisticsResult result = run(ExportKind::Device, "上报单位", "最大覆盖");
  EXPECT_EQ(result.finalScores.columnCount(), 28u);
  EXPECT_EQ(result.finalScores.name(27), "报告时限");
  EXPECT_TRUE(fs::exists(output / u8("x抽样情况和最终打分.xlsx")));
  EXPECT_FALSE(result.combinedFailure);
  const table::Table written = veltora::testing::readSheet(output / u8("x最终打分.xlsx"));
  EXPECT_EQ(written.text(written.rowCount() - 1, 0), "-1");
  EXPECT_EQ(written.column("总分").text(written.rowCount() - 1), "100.0");
}

TEST_F(GeneratedRunTest, DeviceReportsPerHolderEndInTheHolderLayout) {
  const StatisticsResult result = run(ExportKind::Device, "上市许可持有人", "总体随机");
  EXPECT_EQ(result.finalScores.names(),
            (std::vector<std::string>{"评估对象", "总分", "伤害.1", "是否开展了调查及调查情况", "关联性评价",
                                      "事件原因分析.1", "是否需要开展产品风险评价", "控制措施情况",
                                      "是否为错报误报报告及错报误报说明", "是否合并报告及合并报告编码", "报告时限"}));
  EXPECT_EQ(result.finalScores.column("报告时限").text(result.finalScores.rowCount() - 1), "10.0");
}

TEST_F(GeneratedRunTest, DrugReportsEndInTheDrugLayout) {
  const StatisticsResult result = run(ExportKind::Drug, "上报单位", "最大覆盖");
  EXPECT_EQ(result.finalScores.names(),
            (std::vector<std::string>{"评估对象", "总分", "报告类型", "报告时限", "报告者及患者有关情况", "原患疾病",
                                      "药品信息", "不良反应名称", "ADR过程描述以及处理情况", "关联性评价和ADR分析"}));
}

TEST_F(GeneratedRunTest, DrugExportWithoutHospitalIsSampledByItsReportingUnits) {
  // The layout that names the unit only in 报告单位名称: imported, sampled per unit and scored.
  const StatisticsResult result = run(ExportKind::Drug, "上报单位", "最大覆盖", {"医院名称"});
  ASSERT_TRUE(loaded.has("单位名称"));
  std::set<std::string> units;
  for (std::size_t row = 0; row < loaded.rowCount(); ++row) units.insert(loaded.column("单位名称").text(row));
  EXPECT_GT(units.size(), 3u);
  const table::Table sampled = veltora::testing::readSheet(output / u8("●(最终评分需导入)被抽出的所有数据.xlsx"));
  ASSERT_GT(sampled.rowCount(), 0u);
  for (std::size_t row = 0; row < sampled.rowCount(); ++row) {
    EXPECT_EQ(sampled.column("单位名称").text(row), sampled.column("报告单位名称").text(row));
  }
  EXPECT_EQ(result.finalScores.name(0), "评估对象");
  EXPECT_GT(result.finalScores.rowCount(), 1u);
}

TEST_F(GeneratedRunTest, CosmeticReportsKeepTheirItemsAndLoseTheTimeLimit) {
  const StatisticsResult result = run(ExportKind::Cosmetic, "上报单位", "总体随机");
  // No layout fits: the items stay in the order the scores first named them.
  std::vector<std::string> names = result.finalScores.names();
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 2), (std::vector<std::string>{"评估对象", "总分"}));
  std::sort(names.begin() + 2, names.end());
  std::vector<std::string> items = {"化妆品名称", "化妆品分类", "不良反应发生日期", "皮损部位", "皮损形态", "过程描述补充说明"};
  std::sort(items.begin(), items.end());
  EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.end()), items);
}

// Drug reports by holder: the holder is read from 生产厂家, where the drug import keeps it, and the
// reports of every holder are sampled and scored.
TEST_F(GeneratedRunTest, DrugReportsPerHolderAreSampledByTheManufacturer) {
  const StatisticsResult result = run(ExportKind::Drug, "上市许可持有人", "最大覆盖");
  ASSERT_FALSE(loaded.has("上市许可持有人名称"));
  const table::Table distribution = veltora::testing::readSheet(output / u8("抽样情况分布.xlsx"));
  ASSERT_EQ(distribution.name(1), "生产厂家");
  std::set<std::string> holders;
  for (std::size_t row = 0; row < loaded.rowCount(); ++row) holders.insert(loaded.column("生产厂家").text(row));
  EXPECT_EQ(distribution.rowCount(), holders.size() + 1);  // every holder, and the totals row
  EXPECT_EQ(result.finalScores.name(0), "评估对象");
  std::set<std::string> scored;
  for (std::size_t row = 0; row < result.finalScores.rowCount(); ++row) scored.insert(result.finalScores.text(row, 0));
  for (const std::string& holder : holders) EXPECT_TRUE(scored.count(holder)) << holder;
}

// Drug reports by city where the city list names only two of the reports' six regions: the reports
// without a city are left out (最大覆盖) or counted in the totals only (总体随机), and the success
// box and the console say how many; the count is that of the distribution written (its totals row
// against its cities' rows).
TEST_F(GeneratedRunTest, ReportsWithoutACityAreCountedInTheSuccessBox) {
  const table::Table cities = [] {
    table::Table list(2);
    list.append("地市列表", table::Column::texts({"南江", "北岭"}));
    return list;
  }();
  for (const std::string mode : {"最大覆盖", "总体随机"}) {
    SCOPED_TRACE(mode);
    script = std::make_shared<ui::ScriptedDialogs>();
    ui::installDialogs(script);
    console.str("");
    run(ExportKind::Drug, "地市", mode, {}, &cities);
    const table::Table distribution = veltora::testing::readSheet(output / u8("抽样情况分布.xlsx"));
    ASSERT_EQ(distribution.text(0, 1), "All");
    const auto classes = [&](std::size_t row) {
      std::int64_t sum = 0;
      for (const char* harm : {"其他", "严重伤害", "死亡"})
        if (distribution.has(harm)) sum += distribution.at(row, harm).asInt();
      return sum;
    };
    std::int64_t withoutCity = classes(0), drawnWithout = distribution.at(0, "抽取总数量").asInt();
    for (std::size_t row = 1; row < distribution.rowCount(); ++row) {
      withoutCity -= classes(row);
      const table::Cell drawn = distribution.at(row, "抽取总数量");
      if (!drawn.isNa()) drawnWithout -= drawn.asInt();
    }
    ASSERT_GT(withoutCity, 0);
    ASSERT_GT(distribution.rowCount(), 2u);  // some cities are listed
    const std::string head = "另有 " + std::to_string(withoutCity) + " 份报告没有评估对象（“市级监测机构”为空），";
    const std::string note = mode == "最大覆盖" ? head + "未参与抽样。"
                                                : head + "其中 " + std::to_string(drawnWithout) +
                                                      " 份被抽中，抽样情况分布中只计入合计行。";
    if (mode == "最大覆盖") {
      EXPECT_EQ(drawnWithout, 0);
    }
    // The box of the sampling's success (after the folder question), and the console.
    const auto asked = script->asked();
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[1].message, "抽样和分组成功，请查看以下文件夹：" + platform::pathToUtf8(output) + "\n" + note);
    EXPECT_NE(console.str().find(note + "\n"), std::string::npos) << console.str();
  }
}

}  // namespace generated_run_test
}  // namespace veltora::quality
