#include "workbench/database/table_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cut_off_change.h"
#include "tests/support/save_losses.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/workbench/database/sqlite_exec.h"
#include "workbench/database/duplicate_rows.h"

namespace veltora::workbench::database {
namespace table_writer_test {

using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::T;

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
  // A file that cannot be made there: the cause names it in Chinese (the system's words go to the console).
  const auto nowhere = path.parent_path() / "没有的文件夹" / "x.db";
  try {
    saveTableAsDatabase(nowhere, twice, "table1", console);
    ADD_FAILURE() << "saved";
  } catch (const Error& failure) {
    EXPECT_EQ(std::string(failure.what()), "无法写入数据库文件 " + nowhere.string() +
                                               "：无法在文件所在的文件夹中创建临时文件（文件或文件夹不存在）");
  }

  // Columns without rows give the table with no rows.
  saveTableAsDatabase(path, testsupport::make({{"x", {}}}), "空表", console);
  EXPECT_EQ(rows(path, "SELECT COUNT(*) FROM 空表"), (std::vector<std::string>{"0:int"}));
}

// A database holds every value as it was: a text of 40,000 characters, whole numbers beyond 2^53,
// and decimals, also where a column of TEXT affinity takes them (SQLite would write 0.1 + 0.2 there
// as "0.3"): their shortest round-trip text, as the other writers write them. Saved and appended.
TEST(TableWriter, KeepsEveryValueAsItWas) {
  testing::TempFolder folder;
  table::Table df = testing::lossyTable();
  df.append("混合", table::Column::objects({F(0.1 + 0.2), T("x")}));
  df.append("小数", table::Column::float64s({1e-300, 5e-324}));
  const std::vector<std::string> kept = {
      "R1:text | 40000:int | 9007199254740993:int | 0.30000000000000004:text",
      "R2:text | 1:int | 1234567890123456789:int | x:text"};
  const std::string select = "SELECT 报告编码, length(详细描述), 数量, 混合 FROM table1 ORDER BY rowid";
  std::ostringstream console;
  saveTableAsDatabase(folder / "saved.db", df, "table1", console);
  EXPECT_EQ(rows(folder / "saved.db", select), kept);
  // A REAL column keeps the double itself (which this reading turns into text of its own).
  EXPECT_EQ(rows(folder / "saved.db", "SELECT 小数 IN (1e-300, 5e-324), typeof(小数) FROM table1"),
            (std::vector<std::string>{"1:int | real:text", "1:int | real:text"}));

  const auto appended = folder / "appended.db";
  exec(appended, "CREATE TABLE table1 (报告编码 TEXT, 详细描述 TEXT, 数量 INTEGER, 混合 TEXT, 小数 VARCHAR(20))");
  ASSERT_TRUE(appendTable(appended, df, console).appended);
  EXPECT_EQ(rows(appended, select), kept);
  EXPECT_EQ(rows(appended, "SELECT 小数 FROM table1"), (std::vector<std::string>{"1e-300:text", "5e-324:text"}));
}

// Columns of calendar dates and of times of day are saved as DATE and TIME; date-times stay
// TIMESTAMP even when every time is 00:00; appended dates take the form of the file's column.
TEST(TableWriter, DatesAndTimesKeepTheirKind) {
  testing::TempFolder folder;
  const auto path = folder / "kinds.db";
  constexpr int64_t kDay = table::kNsPerDay;
  const table::Column days = table::Column::datetimes({19'844 * kDay, table::Column::kNaT});
  table::Table df(2);
  df.append("日期", days.withDateKind(table::DateKind::Date));
  df.append("报告日期", days);
  df.append("时刻", table::Column::fromCells({T("08:30:00"), M()}).withDateKind(table::DateKind::TimeOfDay));
  df.append("文本时刻", table::Column::fromCells({T("08:30:00"), M()}));
  df.append("报告编码", days.withDateKind(table::DateKind::Date));  // report codes are always text
  std::ostringstream console;
  saveTableAsDatabase(path, df, "table1", console);
  EXPECT_EQ(rows(path, "SELECT name, type FROM pragma_table_info('table1')"),
            (std::vector<std::string>{"日期:text | DATE:text", "报告日期:text | TIMESTAMP:text", "时刻:text | TIME:text",
                                      "文本时刻:text | TEXT:text", "报告编码:text | TEXT:text"}));
  EXPECT_EQ(rows(path, "SELECT * FROM table1"),
            (std::vector<std::string>{
                "2024-05-01:text | 2024-05-01 00:00:00:text | 08:30:00:text | 08:30:00:text | 2024-05-01 00:00:00:text",
                ":null | :null | :null | :null | :null"}));

  // Appending: the same day goes in as the file's column has it, whatever the kind of the table's
  // column; a time of day in a DATE column is kept.
  table::Table more(2);
  more.append("日期", table::Column::datetimes({19'845 * kDay, 19'845 * kDay + 3'600'000'000'000}));
  more.append("报告日期", table::Column::datetimes({19'845 * kDay, 19'845 * kDay}).withDateKind(table::DateKind::Date));
  more.append("时刻", table::Column::texts({"09:00:00", "10:00:00"}));
  more.append("文本时刻", table::Column::texts({"x", "y"}));
  more.append("报告编码", table::Column::texts({"1", "2"}));
  EXPECT_TRUE(appendTable(path, more, console).appended);
  EXPECT_EQ(rows(path, "SELECT \"日期\", \"报告日期\" FROM table1 WHERE rowid > 2"),
            (std::vector<std::string>{"2024-05-02:text | 2024-05-02 00:00:00:text",
                                      "2024-05-02 01:00:00:text | 2024-05-02 00:00:00:text"}));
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
  console.str("");
  EXPECT_EQ(appendedMessage("table1", path),
            "数据已经追加到 table1 表单 " + path.string() + "。数据库没有去重，如果您需要去重，请另外执行相关功能。");

  // Each backup is a copy of the database under the next free name: an earlier backup is never
  // replaced, so the state before an append and the state before a later de-duplication both stay.
  const auto state = [](const std::filesystem::path& file) {
    std::vector<std::string> all = rows(file, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
    for (const std::string& line : rows(file, "SELECT rowid, * FROM table1 ORDER BY rowid")) all.push_back(line);
    return all;
  };
  const auto firstState = state(path);
  const auto backup = createBackup(path);
  EXPECT_EQ(backup, folder / "a.db.backup");
  EXPECT_EQ(state(backup), firstState);
  EXPECT_EQ(backupMessage(backup), "数据库已备份到: " + backup.string());
  EXPECT_TRUE(appendTable(path, reordered, console).appended);
  const auto second = createBackup(path);
  EXPECT_EQ(second, folder / "a.db.backup.1");
  EXPECT_EQ(state(second), state(path));
  EXPECT_NE(state(second), firstState);
  EXPECT_EQ(state(backup), firstState);
  std::ofstream(folder / "a.db.backup.3") << "kept";  // a name already taken is skipped, gaps are filled
  EXPECT_EQ(createBackup(path), folder / "a.db.backup.2");
  EXPECT_EQ(createBackup(path), folder / "a.db.backup.4");
  EXPECT_EQ(fileBytes(folder / "a.db.backup.3"), "kept");
  EXPECT_THROW(createBackup(folder / "missing.db"), Error);
  // A backup that cannot be written leaves no file behind, under a backup name or any other.
  const auto locked = folder / "locked";
  std::filesystem::create_directory(locked);
  std::filesystem::copy_file(path, locked / "b.db");
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  if (::access(locked.c_str(), W_OK) != 0) {  // root writes anyway
    EXPECT_THROW(createBackup(locked / "b.db"), Error);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(locked)) ++files;
    EXPECT_EQ(files, 1u);
  }
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);

  // A file of 0 bytes is a database of no pages as SQLite reads it: its backup is the same nothing.
  std::ofstream(folder / "zero.db").flush();
  const auto zeroBackup = createBackup(folder / "zero.db");
  EXPECT_EQ(zeroBackup, folder / "zero.db.backup");
  EXPECT_EQ(fileBytes(zeroBackup), "");
  EXPECT_EQ(fileBytes(folder / "zero.db"), "");

  // A file without tables, and one that is no database.
  exec(folder / "empty.db", "PRAGMA user_version = 3");
  EXPECT_THROW(appendTable(folder / "empty.db", reordered, console), Error);
  std::ofstream(folder / "text.db") << "plain text, not a database file; long enough to have a header";
  EXPECT_THROW(appendTable(folder / "text.db", reordered, console), SqliteError);
  // A file that is no database has no backup (a copy of its bytes would be announced as one).
  try {
    createBackup(folder / "text.db");
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    const std::string textBackup = (folder / "text.db.backup").string();
    EXPECT_EQ(std::string(error.what()),
              "备份数据库失败：" + textBackup + "：文件 " + (folder / "text.db").string() + " 不是 SQLite 数据库");
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "text.db.backup"));
}

// A backup is the database as SQLite reads it: the rows another connection keeps in the file's
// write-ahead log are in it, and a change cut off by a crash is not (it is undone first, and the
// console says so). The backup reads back whole, and nothing else is left in the folder.
TEST(TableWriter, ABackupHoldsEveryCommittedRowAndNoCutOffChange) {
  const std::string fill =
      "CREATE TABLE table1 (\"报告编码\" TEXT, n INTEGER, v TEXT);"
      "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000) "
      "INSERT INTO table1 SELECT 'R' || i, i, hex(randomblob(100)) FROM c;";
  const std::string all = "SELECT rowid, * FROM table1 ORDER BY rowid";
  std::optional<testing::OpenLogWriter> writer;
  const auto cases = testing::leftByAnother(
      writer,
      "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2000) "
      "INSERT INTO table1 SELECT 'W' || i, -i, 'log' FROM c;",
      "UPDATE table1 SET n = n + 100000, v = 'cut off'");
  for (const testing::LeftByAnother& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempFolder folder;
    const auto path = folder / "reports.db";
    exec(path, fill);
    const std::vector<std::string> before = rows(path, all);
    c.leave(path);
    ::testing::internal::CaptureStdout();
    const std::filesystem::path backup = createBackup(path);
    const std::string console = ::testing::internal::GetCapturedStdout();
    writer.reset();
    EXPECT_EQ(backup, folder / "reports.db.backup");
    EXPECT_EQ(console.find("中有一次中断的修改") != std::string::npos, c.cutOff) << console;
    const std::vector<std::string> copied = rows(backup, all);
    EXPECT_EQ(copied.size(), c.cutOff ? 3000u : 5000u);
    EXPECT_EQ(copied, rows(path, all));
    EXPECT_EQ(std::vector<std::string>(copied.begin(), copied.begin() + 3000), before);
    EXPECT_EQ(rows(backup, "PRAGMA integrity_check"), std::vector<std::string>{"ok:text"});
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"reports.db", "reports.db.backup"}));
  }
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

// A file in WAL mode is changed through its log as SQLite's own connections change it: the
// de-duplication (left to SQLite there) and an append give the rows they give on any file, the
// file stays in WAL mode and sound.
TEST(TableWriter, ChangesAFileInWalMode) {
  testing::TempFolder folder;
  const auto path = folder / "logged.db";
  exec(path, "PRAGMA journal_mode=WAL; CREATE TABLE table1 (\"报告编码\" TEXT, n INTEGER);"
             "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000) "
             "INSERT INTO table1 SELECT 'r' || (i % 1000), i FROM c;");
  EXPECT_EQ(remove_duplicates(path, {"报告编码"}, false), std::make_pair(int64_t{3000}, int64_t{1000}));
  EXPECT_EQ(rows(path, "SELECT MIN(n), MAX(n) FROM table1"), std::vector<std::string>{"2001:int | 3000:int"});
  std::ostringstream console;
  const table::Table more = testsupport::make({{"报告编码", {T("r1"), T("x")}}, {"n", {I(1), I(2)}}});
  EXPECT_TRUE(appendTable(path, more, console).appended);
  EXPECT_EQ(rows(path, "SELECT COUNT(*), COUNT(DISTINCT \"报告编码\") FROM table1"),
            std::vector<std::string>{"1002:int | 1001:int"});
  EXPECT_EQ(rows(path, "PRAGMA journal_mode"), std::vector<std::string>{"wal:text"});
  EXPECT_EQ(rows(path, "PRAGMA integrity_check"), std::vector<std::string>{"ok:text"});
}

// The rows found by reading the file group exactly as SQLite's GROUP BY groups them, on a seeded
// table of every storage class (2 and 2.0 equal, '2' and x'32' not), long texts on overflow pages
// and NULLs, for the first and the last row kept; columns that group otherwise are left to SQLite.
TEST(TableWriter, DuplicatesFoundFromTheFileAreThoseSQLiteGroups) {
  testing::TempFolder folder;
  const auto path = folder / "mixed.db";
  exec(path, "CREATE TABLE table1 (a, b TEXT, c INTEGER, nocase TEXT COLLATE NOCASE, r REAL)");
  std::mt19937 random(7);
  const std::vector<std::string> values = {"NULL", "2", "2.0", "'2'", "x'32'", "-0.0", "0", "'a'", "'A'",
                                           "9223372036854775807", "9.2233720368547758e18", "1.5",
                                           "'" + std::string(5000, 'x') + "'", "'" + std::string(5000, 'x') + "y'"};
  std::string inserts = "BEGIN;";
  for (int row = 0; row < 600; ++row) {
    auto pick = [&] { return values[random() % (row % 3 == 0 ? values.size() : 4)]; };
    inserts += "INSERT INTO table1 VALUES (" + pick() + ", " + pick() + ", " + pick() + ", " + pick() + ", " + pick() + ");";
  }
  exec(path, inserts + "COMMIT;");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const auto bySqlite = [db](const std::vector<std::string>& columns, bool keepFirst) {
    std::string keys;
    for (const std::string& c : columns) keys += (keys.empty() ? "" : ", ") + quoteDouble(c);
    const std::string sql = "SELECT rowid FROM table1 WHERE rowid NOT IN (SELECT " + std::string(keepFirst ? "MIN" : "MAX") +
                            "(rowid) FROM table1 GROUP BY " + keys + ") ORDER BY rowid";
    std::vector<int64_t> out;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    while (sqlite3_step(stmt) == SQLITE_ROW) out.push_back(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
    return out;
  };
  for (const bool keepFirst : {true, false}) {
    for (const std::vector<std::string>& columns :
         {std::vector<std::string>{"a"}, {"a", "b"}, {"b", "c"}, {"A", "B", "C"}, {"c", "c"}}) {
      const auto found = duplicateRowids(db, "table1", columns, keepFirst);
      ASSERT_TRUE(found.has_value()) << columns.size();
      EXPECT_FALSE(found->empty());
      EXPECT_EQ(*found, bySqlite(columns, keepFirst)) << columns.front() << " " << keepFirst;
    }
    // NOCASE texts and a REAL column, and a name that is no column, are SQLite's to group.
    EXPECT_FALSE(duplicateRowids(db, "table1", {"nocase"}, keepFirst).has_value());
    EXPECT_FALSE(duplicateRowids(db, "table1", {"a", "r"}, keepFirst).has_value());
    EXPECT_FALSE(duplicateRowids(db, "table1", {"nosuch"}, keepFirst).has_value());
  }
  sqlite3_close(db);

  // remove_duplicates takes either way to the same file.
  for (const std::vector<std::string>& columns : {std::vector<std::string>{"a", "b"}, {"nocase", "a"}}) {
    const auto copy = folder / "copy.db";
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    std::vector<double> shares;
    const auto [before, after] = remove_duplicates(copy, columns, false, [&shares](double share) { shares.push_back(share); });
    EXPECT_EQ(before, 600);
    std::string keys = quoteDouble(columns[0]) + ", " + quoteDouble(columns[1]);
    EXPECT_EQ(rows(copy, "SELECT COUNT(*) FROM table1"), rows(path, "SELECT COUNT(*) FROM (SELECT 1 FROM table1 GROUP BY " + keys + ")"));
    EXPECT_EQ(rows(copy, "SELECT COUNT(*) FROM table1"), (std::vector<std::string>{std::to_string(after) + ":int"}));
    ASSERT_FALSE(shares.empty());
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_EQ(shares.back(), 1.0);
  }
}

}  // namespace table_writer_test
}  // namespace veltora::workbench::database
