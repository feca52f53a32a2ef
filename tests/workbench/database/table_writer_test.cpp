#include "workbench/database/table_writer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/workbench/database/sqlite_exec.h"

namespace veltora::workbench::database {
namespace table_writer_test {

using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::T;

// Each row of a query as "value:storage type" cells joined by " | ".
std::vector<std::string> rows(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  std::vector<std::string> out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    out.push_back(std::string("error: ") + sqlite3_errmsg(db));
  } else {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string line;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        static const char* kTypes[] = {"", "int", "real", "text", "blob", "null"};
        line += (i ? " | " : "") + std::string(text ? text : "") + ":" + kTypes[sqlite3_column_type(stmt, i)];
      }
      out.push_back(line);
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(TableWriter, SavesTypesAndNullsAndReplacesOnlyItsTable) {
  testing::TempFolder folder;
  const auto path = folder / "out.db";
  exec(path, "CREATE TABLE table1 (old TEXT); CREATE TABLE other (k TEXT); INSERT INTO other VALUES ('kept');");
  table::Table df = testsupport::make({
      {"整数", {I(1), I(2)}},
      {"小数", {F(1.5), M()}},
      {"文本", {T("a'b"), M()}},
      {"混合", {I(7), T("x")}},
      {"报告编码", {I(7), I(8)}},
  });
  df.append("真假", table::Column::bools({1, 0}));
  df.append("时间", table::Column::fromCells({table::Cell::datetime({1714521600LL * 1000000000}), M()}));
  std::ostringstream console;
  saveTableAsDatabase(path, df, "table1", console);
  EXPECT_EQ(console.str(), "Saving DataFrame to " + path.string() + " as table table1...\n");
  EXPECT_EQ(rows(path, "SELECT name, type FROM pragma_table_info('table1')"),
            (std::vector<std::string>{"整数:text | INTEGER:text", "小数:text | REAL:text", "文本:text | TEXT:text",
                                      "混合:text | TEXT:text", "报告编码:text | TEXT:text", "真假:text | INTEGER:text",
                                      "时间:text | TIMESTAMP:text"}));
  EXPECT_EQ(rows(path, "SELECT * FROM table1"),
            (std::vector<std::string>{"1:int | 1.5:real | a'b:text | 7:text | 7:text | 1:int | 2024-05-01 00:00:00:text",
                                      "2:int | :null | :null | x:text | 8:text | 0:int | :null"}));
  EXPECT_EQ(rows(path, "SELECT * FROM other"), (std::vector<std::string>{"kept:text"}));
  EXPECT_EQ(savedMessage(path, "table1"), "\n数据已保存到数据库文件： " + path.string() + " 内部表单名： table1.");

  // A failing write (two columns of one name) leaves the file as it was.
  const std::string before = fileBytes(path);
  const table::Table twice = testsupport::make({{"a", {I(1)}}, {"a", {I(2)}}});
  EXPECT_THROW(saveTableAsDatabase(path, twice, "table1", console), SqliteError);
  EXPECT_EQ(fileBytes(path), before);
  // A file that cannot be made there: the cause names it in Chinese (SQLite's words go to the console).
  const auto nowhere = path.parent_path() / "没有的文件夹" / "x.db";
  try {
    saveTableAsDatabase(nowhere, twice, "table1", console);
    ADD_FAILURE() << "saved";
  } catch (const SqliteError& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "无法打开数据库文件 " + nowhere.string() + "（文件或文件夹不存在、文件夹不可写或没有权限？）");
  }

  // Columns without rows give the table with no rows.
  saveTableAsDatabase(path, testsupport::make({{"x", {}}}), "空表", console);
  EXPECT_EQ(rows(path, "SELECT COUNT(*) FROM 空表"), (std::vector<std::string>{"0:int"}));
}

TEST(TableWriter, AppendsByNameAfterTheColumnCheck) {
  testing::TempFolder folder;
  const auto path = folder / "a.db";
  exec(path, "CREATE TABLE table1 (\"报告编码\" TEXT, \"备注\" TEXT); INSERT INTO table1 VALUES ('001', 'x');"
             "CREATE TABLE zz (q TEXT); CREATE TABLE s (id INTEGER PRIMARY KEY AUTOINCREMENT);");
  exec(path, "DROP TABLE s;");  // sqlite_sequence stays and sorts first by name
  std::ostringstream console;

  const table::Table reordered = testsupport::make({{"备注", {T("y"), M()}}, {"报告编码", {T("002"), T("003")}}});
  const AppendResult ok = appendTable(path, reordered, console);
  EXPECT_TRUE(ok.appended);
  EXPECT_EQ(ok.tableName, "table1");
  EXPECT_EQ(rows(path, "SELECT * FROM table1"),
            (std::vector<std::string>{"001:text | x:text", "002:text | y:text", "003:text | :null"}));
  EXPECT_EQ(console.str(), "");

  const table::Table other = testsupport::make({{"报告编码", {T("9")}}, {"新列", {T("n")}}});
  const AppendResult refused = appendTable(path, other, console);
  EXPECT_FALSE(refused.appended);
  EXPECT_EQ(console.str(),
            "\n表单有的列但数据库没有的列: ['新列']，您需要保证具有相同的列才能够追加。\n\n"
            "表单没有的列但数据库有的列: ['备注']，您需要保证具有相同的列才能够追加。\n\n");
  EXPECT_EQ(rows(path, "SELECT COUNT(*) FROM table1"), (std::vector<std::string>{"3:int"}));
  EXPECT_EQ(appendedMessage("table1", path),
            "数据已经追加到 table1 表单 " + path.string() + "。数据库没有去重，如果您需要去重，请另外执行相关功能。");

  // The backup is a byte copy that replaces an older one.
  const auto backup = createBackup(path);
  EXPECT_EQ(backup, folder / "a.db.backup");
  EXPECT_EQ(fileBytes(backup), fileBytes(path));
  EXPECT_EQ(backupMessage(backup), "数据库已备份到: " + backup.string());
  EXPECT_THROW(createBackup(folder / "missing.db"), Error);

  // A file without tables, and one that is no database.
  exec(folder / "empty.db", "PRAGMA user_version = 3");
  EXPECT_THROW(appendTable(folder / "empty.db", reordered, console), Error);
  std::ofstream(folder / "text.db") << "plain text, not a database file; long enough to have a header";
  EXPECT_THROW(appendTable(folder / "text.db", reordered, console), SqliteError);
}

TEST(TableWriter, RemovesDuplicatesKeepingTheFirstOrTheLast) {
  testing::TempFolder folder;
  for (const bool keepFirst : {true, false}) {
    const auto path = folder / (keepFirst ? "first.db" : "last.db");
    exec(path, "CREATE TABLE table1 (\"a b\" TEXT, \"c\"\"d\" TEXT, n INTEGER);");
    // rowids 1, 5 and 9 are equal on the chosen columns; two NULL rows form one group.
    for (int rowid = 1; rowid <= 10; ++rowid) {
      std::string values;
      if (rowid == 1 || rowid == 5 || rowid == 9) values = "'k', 'v'";
      else if (rowid == 3 || rowid == 7) values = "NULL, NULL";
      else values = "'u" + std::to_string(rowid) + "', 'v'";
      exec(path, "INSERT INTO table1 (rowid, \"a b\", \"c\"\"d\", n) VALUES (" + std::to_string(rowid) + ", " + values +
                     ", " + std::to_string(rowid) + ")");
    }
    const auto [before, after] = remove_duplicates(path, {"a b", "c\"d"}, keepFirst);
    EXPECT_EQ(before, 10);
    EXPECT_EQ(after, 7);
    EXPECT_EQ(rows(path, "SELECT n FROM table1 WHERE \"a b\" = 'k' OR \"a b\" IS NULL ORDER BY n"),
              keepFirst ? (std::vector<std::string>{"1:int", "3:int"}) : (std::vector<std::string>{"7:int", "9:int"}));
    // Choosing every column removes only identical rows: none are left.
    EXPECT_EQ(remove_duplicates(path, {"a b", "c\"d", "n"}, keepFirst), std::make_pair(int64_t{7}, int64_t{7}));
    EXPECT_THROW(remove_duplicates(path, {"nosuch"}, keepFirst), SqliteError);
  }
}

}  // namespace table_writer_test
}  // namespace veltora::workbench::database
