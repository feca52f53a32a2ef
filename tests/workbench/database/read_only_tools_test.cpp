// The tools that only read a database file (the query builder, the grouping, the signal detection
// on a database, the drill-down to a grouping's rows) read it as SQLite does, whatever another
// program left: the rows another connection keeps in the file's write-ahead log are read, and a
// change cut off by a killed program is undone first (the console says so) and never read.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cut_off_change.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/workbench/database/sqlite_exec.h"
#include "workbench/database/connection.h"
#include "workbench/database/pivot_tool.h"
#include "workbench/database/query_builder.h"
#include "workbench/frame/drill_down.h"
#include "workbench/signals/signal_database.h"

namespace veltora::workbench::database {
namespace read_only_tools_test {

// "A:100 B:100 C:100": how many rows of each drug.
std::string drugCounts(const std::map<std::string, size_t>& counts) {
  std::string text;
  for (const auto& [drug, count] : counts) text += (text.empty() ? "" : " ") + drug + ":" + std::to_string(count);
  return text;
}

std::string drugCountsOf(const table::Table& rows) {
  std::map<std::string, size_t> counts;
  for (const std::string& drug : testsupport::column(rows, "药品")) ++counts[drug];
  return drugCounts(counts);
}

TEST(ReadOnlyTools, ReadEveryCommittedRowAndNoCutOffChange) {
  // 300 reports of three drugs, with enough text that a change spills pages into the file.
  const std::string fill =
      "CREATE TABLE table1 (\"报告编码\" TEXT, \"药品\" TEXT, soc TEXT, pt TEXT, note TEXT);"
      "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 299) "
      "INSERT INTO table1 SELECT 'R' || i, char(65 + i % 3), 'S', 'P' || (i % 5), hex(randomblob(400)) FROM c;";
  using Tool = std::function<std::string(const std::filesystem::path&)>;
  const std::vector<std::pair<std::string, Tool>> tools = {
      {"query builder",
       [](const std::filesystem::path& file) {
         const auto db = openReadOnly(file.string());
         return drugCountsOf(*runClause(BuilderVariant::Current, *db, builderTable(*db), "WHERE 1 = 1"));
       }},
      {"grouping",
       [](const std::filesystem::path& file) {
         const SQL_PivotTool tool(file.string());
         PivotRequest request;
         request.groupColumns = {"药品"};
         request.values = {{"报告编码", "count"}};
         const table::Table groups = tool.create_pivot_tool(tool.table_name(), request);
         const auto drugs = testsupport::column(groups, "药品");
         const auto counts = testsupport::column(groups, "报告编码_count");
         std::map<std::string, size_t> byDrug;
         for (size_t row = 0; row < drugs.size(); ++row) byDrug[drugs[row]] = std::stoul(counts[row]);
         return drugCounts(byDrug);
       }},
      {"signal detection",
       [](const std::filesystem::path& file) {
         const SignalDatabase db(file.string());
         std::ostringstream console;
         return drugCountsOf(
             TOOLS_ROR_from_DB(db, "药品", "pt", "soc", "报告编码", "", SignalSelection::all(), "详细表", "count", "",
                               "", &console)
                 .source);
       }},
      {"drill-down",
       [](const std::filesystem::path& file) {
         std::map<std::string, size_t> counts;
         for (const std::string drug : {"A", "B", "C", "W", "cut off"}) {
           const DrillOutcome outcome = SETTING_ReportType(
               {{"药品", drug}, {"数据库文件", file.string()}, {"报表类型", "{'SQL':['药品']}"}}, "0", table::Table());
           if (outcome.rows.rowCount() > 0) counts[drug] = outcome.rows.rowCount();
         }
         return drugCounts(counts);
       }},
  };
  std::optional<testing::OpenLogWriter> writer;
  const auto states = testing::leftByAnother(
      writer,
      "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 59) "
      "INSERT INTO table1 SELECT 'W' || i, 'W', 'S', 'P0', '' FROM c;",
      "UPDATE table1 SET \"药品\" = 'cut off'");
  for (const auto& [tool, read] : tools) {
    for (const testing::LeftByAnother& state : states) {
      SCOPED_TRACE(tool + ", " + state.label);
      testing::TempFolder folder;
      const auto file = folder / "reports.db";
      exec(file, fill);
      state.leave(file);
      ::testing::internal::CaptureStdout();
      std::string counts;
      try {
        counts = read(file);
      } catch (const std::exception& failure) {
        counts = std::string("failed: ") + failure.what();
      }
      const std::string console = ::testing::internal::GetCapturedStdout();
      writer.reset();
      EXPECT_EQ(counts, state.cutOff ? "A:100 B:100 C:100" : "A:100 B:100 C:100 W:60");
      EXPECT_EQ(console.find("数据库文件 " + file.string() + " 中有一次中断的修改") != std::string::npos, state.cutOff)
          << console;
      EXPECT_FALSE(std::filesystem::exists(file.string() + "-journal"));
    }
  }
}

}  // namespace read_only_tools_test
}  // namespace veltora::workbench::database
