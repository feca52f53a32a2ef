// The tools that only read a database file (the query builder, the grouping, the signal detection
// on a database, the drill-down to a grouping's rows) read it as SQLite does, whatever another
// program left: the rows another connection keeps in the file's write-ahead log are read, and a
// change cut off by a killed program is undone first (the console says so) and never read.
#include <gmock/gmock.h>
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
#include "tests/support/write_failures.h"
#include "tests/workbench/database/sqlite_exec.h"
#include "core/platform/files.h"
#include "workbench/assist/code/sql_assist.h"
#include "workbench/database/connection.h"
#include "workbench/database/pivot_tool.h"
#include "workbench/database/query_builder.h"
#include "workbench/database/table_writer.h"
#include "workbench/frame/drill_down.h"
#include "workbench/signals/signal_database.h"

namespace veltora::workbench::database {
namespace read_only_tools_test {

using ::testing::HasSubstr;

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

// 300 reports of three drugs, with enough text that a change spills pages into the file.
const std::string kFill =
    "CREATE TABLE table1 (\"报告编码\" TEXT, \"药品\" TEXT, soc TEXT, pt TEXT, note TEXT);"
    "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 299) "
    "INSERT INTO table1 SELECT 'R' || i, char(65 + i % 3), 'S', 'P' || (i % 5), hex(randomblob(400)) FROM c;";

using Tool = std::function<std::string(const std::filesystem::path&)>;

// Every tool that only reads a database file, through its engine: what it read, as drugCounts.
std::vector<std::pair<std::string, Tool>> readingTools() {
  return {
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
      {"SQL assistant",
       [](const std::filesystem::path& file) {
         const assist::code::SqlResult result = assist::code::executeSqlQuery(file.string(), "SELECT * FROM table1");
         if (result.error) throw Error(*result.error);
         return drugCountsOf(*result.table);
       }},
  };
}

TEST(ReadOnlyTools, ReadEveryCommittedRowAndNoCutOffChange) {
  const auto tools = readingTools();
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
      exec(file, kFill);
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

// A change cut off in a folder the user may not write (the file itself writable): SQLite can put
// the file's pages back but not remove the journal, so no tool reads the file and each says why;
// the journal stays for a program that may remove it.
TEST(ReadOnlyTools, ACutOffChangeInAFolderTheUserMayNotWriteIsSaidSo) {
  for (const auto& [tool, read] : readingTools()) {
    SCOPED_TRACE(tool);
    testing::TempFolder folder;
    std::filesystem::create_directory(folder / "reports");
    const auto file = folder / "reports" / "reports.db";
    exec(file, kFill);
    testing::killInsideAChange(file, "UPDATE table1 SET \"药品\" = 'cut off'");
    std::string counts;
    ::testing::internal::CaptureStdout();
    try {
      const testing::ReadOnlyFolder readOnly(file.parent_path());
      counts = read(file);
    } catch (const std::exception& failure) {
      counts = failure.what();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_THAT(counts, HasSubstr("数据库文件 " + file.string() +
                                  " 中有一次中断的修改须先撤销，但无法写入该文件（文件或所在文件夹只读？）"));
    EXPECT_TRUE(std::filesystem::exists(file.string() + "-journal"));
  }
}

// A file of 0 bytes, or one without `table1`: the tools that read `table1` say that it is missing,
// those that read the file's first table that there is none, naming the file.
TEST(ReadOnlyTools, FilesWithoutTheTableTheyReadSaySo) {
  testing::TempFolder folder;
  const auto empty = folder / "empty.db";
  platform::writeFileAtomically(empty, "");
  const auto other = folder / "other.db";
  exec(other, "CREATE TABLE reports (\"药品\" TEXT); INSERT INTO reports VALUES ('A');");
  const auto noTable1 = [](const std::filesystem::path& file) {
    return "数据库文件 " + file.string() + " 中没有表 table1";
  };
  const auto noTable = [](const std::filesystem::path& file) { return "数据库 " + file.string() + " 中没有表"; };
  struct Case {
    std::string tool;
    std::function<std::string(const std::filesystem::path&)> expected;
    bool readsTable1;  // false: reads the first table, which the other file has
  };
  const std::vector<Case> cases = {
      {"query builder", noTable, false},
      {"grouping", noTable, false},
      {"signal detection", noTable1, true},
      {"drill-down", noTable1, true},
      {"SQL assistant", noTable1, true},
      {"de-duplication's column list", noTable1, true},
      {"de-duplication", noTable1, true},
  };
  const auto reading = readingTools();
  std::map<std::string, Tool> tools(reading.begin(), reading.end());
  tools["de-duplication's column list"] = [](const std::filesystem::path& file) {
    WritableDatabase db(file, false);
    return std::to_string(tableColumns(db.handle(), "table1").size());
  };
  tools["de-duplication"] = [](const std::filesystem::path& file) {
    return std::to_string(remove_duplicates(file, {"药品"}).second);
  };
  for (const Case& c : cases) {
    for (const auto& file : {empty, other}) {
      if (file == other && !c.readsTable1) continue;
      SCOPED_TRACE(c.tool + ", " + file.filename().string());
      std::string done = "no error";
      try {
        tools.at(c.tool)(file);
      } catch (const std::exception& failure) {
        done = failure.what();
      }
      EXPECT_THAT(done, HasSubstr(c.expected(file)));
    }
  }
}

}  // namespace read_only_tools_test
}  // namespace veltora::workbench::database
