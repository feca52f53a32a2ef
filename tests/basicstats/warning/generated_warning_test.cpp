// The whole single-day warning on generated device exports as the tool's import leaves them, with the
// default configuration package: real exports list a report under two devices, so some products of a
// 30-day window have no report that stands first under them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "basicstats/cleaning/cleaning_window.h"
#include "basicstats/importing/import.h"
#include "basicstats/warning/warning.h"
#include "core/io/read.h"
#include "core/table/aggregate.h"
#include "core/table/dates.h"
#include "core/table/ops.h"
#include "tests/support/default_package.h"
#include "tests/support/export_generator.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::basicstats {
namespace generated_warning_test {

using table::Cell;
using table::Table;

const std::vector<std::string> kProductKeys = {"上市许可持有人名称", "产品类别", "规整后品类", "产品名称",
                                               "注册证编号/曾用注册证编号"};

class GeneratedWarningTest : public ::testing::Test {
 protected:
  GeneratedWarningTest() {
    testing::unpackDefaultPackage(config.path());
    state.peizhidir = config.path();
    installCleaning(services);
  }

  // The export of `rows` rows and `seed` after "导入数据".
  Table imported(std::size_t rows, uint64_t seed) {
    const std::filesystem::path file = folder.path() / "器械.xlsx";
    testing::writeExport(file, testing::generateExport(testing::ExportKind::Device, rows, seed),
                         testing::ExportFormat::Xlsx);
    ImportRun run;
    run.peizhidir = config.path();
    const ImportResult result = importWorkbooks({file}, services.pipeline, run);
    EXPECT_EQ(result.mode, "器械");
    return result.table;
  }

  testing::TempFolder config, folder;
  BrenvoState state;
  ImportServices services;
};

// The number of products of `reports`, and of those whose every report stands first under another.
std::pair<std::size_t, std::size_t> products(const Table& reports) {
  const std::size_t all = table::groupRows(reports, kProductKeys).groupCount;
  const std::size_t withFirsts = table::groupRows(table::dropDuplicates(reports, {"报告编码"}), kProductKeys).groupCount;
  return {all, all - withFirsts};
}

TEST_F(GeneratedWarningTest, RunsOnDatesInsideEachExport) {
  const Table sheet = veltora::testing::readSheet(state.inConfig(kWarningWorkbook), std::string_view("器械"));
  const WarningParameters parameters = warningParameters(sheet);
  std::size_t withoutFirsts = 0, missingScores = 0, allProducts = 0;
  for (const auto& [rows, seed] : std::vector<std::pair<std::size_t, uint64_t>>{{3000, 11}, {1500, 4}, {600, 23}}) {
    const Table reports = imported(rows, seed);
    const table::Column& dates = reports.column("报告日期");
    table::DateTime last{};
    for (std::size_t row = 0; row < dates.size(); ++row)
      if (!dates.isNa(row)) last = std::max(last, table::DateTime{dates.int64s()[row]});
    // The export's last report day, and a day in its middle.
    const table::DateTime lastDay = table::dateOnly(last);
    const table::DateTime middle{lastDay.ns - 150 * int64_t{86'400'000'000'000}};
    for (const table::DateTime day : {lastDay, middle}) {
      SCOPED_TRACE(std::to_string(rows) + " rows, seed " + std::to_string(seed) + ", " +
                   table::formatDateTime(day, "%Y-%m-%d"));
      const WarningWindows windows = warningWindows(reports, parameters, "器械", day);
      ASSERT_GT(windows.data30.rowCount(), 0u);
      const auto [productCount, without] = products(windows.data30);
      withoutFirsts += without;

      std::ostringstream console;
      WarningRun run;
      KeywordContext keywords;
      keywords.peizhidir = config.path();
      ASSERT_NO_THROW(run = keti(reports, sheet, "器械", day, libraryFaultClasses(keywords, "器械"), &console));
      EXPECT_EQ(run.table.rowCount(), productCount);
      EXPECT_EQ(run.table.columnCount(), 37u);
      EXPECT_EQ(run.data30.rowCount(), windows.data30.rowCount());
      EXPECT_EQ(run.data30.name(0), "报告日期");
      EXPECT_EQ(run.data365.name(0), "报告日期");
      // A score is missing exactly where a count it needs is (no kept batch; an active product of
      // at least 3 reports without a top model; no table-B values) and −∞ where no reporting unit
      // is named; finite scores come first, highest first, then −∞, then the missing ones.
      const Table& t = run.table;
      int stage = 0;  // 0 finite, 1 −∞, 2 missing
      double previous = std::numeric_limits<double>::infinity();
      for (std::size_t row = 0; row < t.rowCount(); ++row) {
        const bool active = t.text(row, t.position("产品类别")) == "有源";
        const bool missing = t.at(row, "批号计数").isNa() || t.at(row, "严重伤害数").isNa() ||
                             t.at(row, "单位个数").isNa() ||
                             (active && t.at(row, "证号计数").asFloat() >= 3 && t.at(row, "型号计数").isNa());
        const Cell score = t.at(row, "总体评分");
        EXPECT_EQ(score.isNa(), missing) << row;
        EXPECT_EQ(t.at(row, "评分说明").isNa(), t.at(row, "批号计数").isNa()) << row;
        if (missing) {
          stage = 2;
          ++missingScores;
          continue;
        }
        EXPECT_EQ(std::isinf(score.asFloat()), t.at(row, "单位个数").asFloat() == 0) << row;
        EXPECT_LT(stage, 2) << row;
        if (std::isinf(score.asFloat())) {
          stage = 1;
          continue;
        }
        EXPECT_EQ(stage, 0) << row;
        EXPECT_LE(score.asFloat(), previous) << row;
        previous = score.asFloat();
      }
      allProducts += t.rowCount();
    }
  }
  // The exports hold what broke the run: products whose reports all stand first elsewhere; and
  // products without a score.
  EXPECT_GT(withoutFirsts, 0u);
  EXPECT_GT(missingScores, 0u);
  EXPECT_LT(missingScores, allProducts);
}

}  // namespace generated_warning_test
}  // namespace veltora::basicstats
