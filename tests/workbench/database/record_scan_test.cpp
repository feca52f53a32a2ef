#include "workbench/database/record_scan.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/platform/error.h"
#include "workbench/database/pivot_tool.h"
#include "tests/support/temp_folder.h"
#include "tests/workbench/database/crafted_database.h"
#include "tests/workbench/database/sqlite_exec.h"

namespace veltora::workbench::database {
namespace record_scan_test {

// A value in a form that tells every difference (type, bits of a real, bytes).
std::string describe(const RecordValue& value) {
  switch (value.type) {
    case SQLITE_NULL: return "N";
    case SQLITE_INTEGER: return "I" + std::to_string(value.integer);
    case SQLITE_FLOAT: {
      uint64_t bits = 0;
      std::memcpy(&bits, &value.real, 8);
      return "F" + std::to_string(bits);
    }
    default: {
      // Long values by their size and a checksum, so that a failure prints readably.
      const std::string head = value.type == SQLITE_TEXT ? "T" : "B";
      if (value.bytes.size() <= 40) return head + std::string(value.bytes);
      return head + std::to_string(value.bytes.size()) + "#" + std::to_string(std::hash<std::string_view>()(value.bytes));
    }
  }
}

std::vector<std::string> direct(const SQL_PivotTool& tool, const std::string& table, const std::vector<std::string>& columns,
                                bool& read) {
  std::vector<std::string> rows;
  read = scanColumns(tool.connection().handle(), table, columns, [&](const RecordValue* values) {
    std::string row;
    for (size_t i = 0; i < columns.size(); ++i) row += describe(values[i]) + "|";
    rows.push_back(row);
  });
  return rows;
}

std::vector<std::string> selected(const SQL_PivotTool& tool, const std::string& table,
                                  const std::vector<std::string>& columns) {
  std::string sql = "SELECT ";
  for (size_t i = 0; i < columns.size(); ++i) sql += (i ? ", \"" : "\"") + columns[i] + "\"";
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(tool.connection().handle(), (sql + " FROM \"" + table + "\"").c_str(), -1, &stmt, nullptr),
            SQLITE_OK);
  std::vector<std::string> rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (size_t i = 0; i < columns.size(); ++i) row += describe(recordValue(stmt, static_cast<int>(i))) + "|";
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  return rows;
}

// Rows of every stored form: integers of each width, reals in columns that keep them, texts and
// blobs from empty to longer than several pages (spread over overflow pages), NULLs; enough rows for
// a tree of several levels at small page sizes.
std::string fillSql(int pageSize) {
  return "PRAGMA page_size=" + std::to_string(pageSize) +
         ";"
         "CREATE TABLE t (a, b TEXT, c BLOB, d NUMERIC, e TEXT);"
         "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999)"
         " INSERT INTO t SELECT"
         "  CASE i % 12 WHEN 0 THEN 0 WHEN 1 THEN 1 WHEN 2 THEN -128 WHEN 3 THEN 32767 WHEN 4 THEN -8388608"
         "   WHEN 5 THEN 2147483647 WHEN 6 THEN -140737488355328 WHEN 7 THEN 9223372036854775807"
         "   WHEN 8 THEN -9223372036854775808 WHEN 9 THEN 1.5 WHEN 10 THEN -0.0 ELSE NULL END,"
         "  CASE i % 7 WHEN 0 THEN '' WHEN 1 THEN '头痛, 恶心' WHEN 2 THEN NULL"
         "   WHEN 3 THEN printf('%.*c', 300 + i, 'x') WHEN 4 THEN printf('%.*c', CASE i % 70 WHEN 4 THEN 70000 ELSE 9000 END, 'y') ELSE 'v' || (i % 50) END,"
         "  CASE i % 5 WHEN 0 THEN x'' WHEN 1 THEN x'00ff10' WHEN 2 THEN zeroblob(5000) WHEN 3 THEN 2.25 ELSE NULL END,"
         "  CASE i % 4 WHEN 0 THEN '12' WHEN 1 THEN 3.0 WHEN 2 THEN 'abc' ELSE 7.25 END,"
         "  'tail' || i"
         " FROM n;";
}

TEST(RecordScanTest, ReadsWhatAStatementReadsAtEveryPageSize) {
  const std::vector<std::vector<std::string>> columnLists = {
      {"a", "b", "c", "d", "e"}, {"e", "a"}, {"B"}, {"d", "d", "c"}};
  for (const int pageSize : {512, 4096, 65536}) {
    testing::TempFolder folder;
    const auto path = folder / "r.db";
    exec(path, fillSql(pageSize));
    const SQL_PivotTool tool(path.string());
    for (const auto& columns : columnLists) {
      bool read = false;
      const std::vector<std::string> rows = direct(tool, "t", columns, read);
      EXPECT_TRUE(read) << pageSize;
      EXPECT_EQ(rows.size(), 3000u);
      EXPECT_EQ(rows, selected(tool, "t", columns)) << pageSize << " " << columns.front();
    }
  }
}

// Files and columns whose values a direct read would get wrong are left to SQLite.
TEST(RecordScanTest, LeavesToSqliteWhatTheFileLayoutCannotGiveDirectly) {
  struct Case {
    const char* what;
    std::string sql;
    std::string table;
    std::vector<std::string> columns;
  };
  const std::vector<Case> cases = {
      {"log mode", "PRAGMA journal_mode=WAL; CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('x');", "t", {"a"}},
      {"UTF-16 text", "PRAGMA encoding='UTF-16le'; CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('x');", "t", {"a"}},
      {"rowid alias", "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT); INSERT INTO t VALUES (5, 'x');", "t", {"id", "a"}},
      {"real column", "CREATE TABLE t (a REAL, b TEXT); INSERT INTO t VALUES (3, 'x');", "t", {"a"}},
      {"added column", "CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('x'); ALTER TABLE t ADD COLUMN b TEXT DEFAULT 'd';",
       "t", {"b"}},
      {"row older than a column", "CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('x'); ALTER TABLE t ADD COLUMN b;",
       "t", {"a"}},
      {"computed column", "CREATE TABLE t (a TEXT, b TEXT AS (a || '!'), c TEXT); INSERT INTO t (a, c) VALUES ('x', 'y');",
       "t", {"c"}},
      {"stored computed column",
       "CREATE TABLE t (a TEXT, b TEXT AS (a || '!') STORED, c TEXT); INSERT INTO t (a, c) VALUES ('x', 'y');", "t",
       {"c"}},
      {"no rowid", "CREATE TABLE t (a TEXT PRIMARY KEY, b TEXT) WITHOUT ROWID; INSERT INTO t VALUES ('x', 'y');", "t",
       {"b"}},
      {"rowid by name", "CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('x');", "t", {"rowid"}},
      {"unknown column", "CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('x');", "t", {"zz"}},
      {"view", "CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('x'); CREATE VIEW w AS SELECT a FROM t;", "w", {"a"}},
  };
  for (const Case& c : cases) {
    testing::TempFolder folder;
    const auto path = folder / "f.db";
    exec(path, c.sql);
    const SQL_PivotTool tool(path.string());
    bool read = true;
    direct(tool, c.table, c.columns, read);
    EXPECT_FALSE(read) << c.what;
  }
}

// A damaged page ends the direct read without reading past it; SQLite then reports the damage.
TEST(RecordScanTest, GivesUpOnDamagedPages) {
  struct Damage {
    const char* what;
    long offset;  // within the table's root page (page 2)
    std::string bytes;
  };
  const std::vector<Damage> damages = {
      {"cell count past the page", 3, "\xFF\xFF"},
      {"cell beyond the page", 8, "\xFF\xF0"},
      {"unknown page kind", 0, "\x07"},
      // The last row's record ends the page: its text 'x' (serial type 15) made an empty text
      // (13), so its fields fill two of its three bytes, which SQLite calls damage.
      {"a record its fields do not fill", 1022, "\x0D"},
  };
  for (const Damage& damage : damages) {
    testing::TempFolder folder;
    const auto path = folder / "d.db";
    exec(path, "PRAGMA page_size=1024; CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('x'), ('y');");
    {
      std::FILE* file = std::fopen(path.c_str(), "r+b");
      ASSERT_NE(file, nullptr);
      std::fseek(file, 1024 + damage.offset, SEEK_SET);
      std::fwrite(damage.bytes.data(), 1, damage.bytes.size(), file);
      std::fclose(file);
    }
    const SQL_PivotTool tool(path.string());
    bool read = true;
    direct(tool, "t", {"a"}, read);
    EXPECT_FALSE(read) << damage.what;
  }
}

// A page met twice (a leaf shared by the cells of its parent, an overflow chain shared by records
// or looping back on itself), an empty leaf below the root, a leaf of more cells than SQLite takes
// on a page, and a page past the header's page count are damage: the direct read gives up at once, and the grouping takes what SQLite makes of
// the file (its rows, or its refusal), in about the time SQLite takes, not once per row.
TEST(RecordScanTest, PagesMetTwiceEmptyLeavesAndPagesPastTheCountAreDamage) {
  struct Damage {
    const char* what;
    std::function<void(CraftedDatabase&)> make;
    size_t rows;  // what SQLite reads, or 0 when it refuses the file
  };
  const std::vector<Damage> damages = {
      {"84 cells of the root and its right child all name one leaf, of 84 cells of one record",
       [](CraftedDatabase& f) {
         f.interior(2, 84, 3);
         f.leaf(3, 84, 1000, 4);
         f.overflowPage(4, 4);
       },
       85 * 84},
      {"84 records share an overflow chain that loops on its one page",
       [](CraftedDatabase& f) {
         f.leaf(2, 84, 1000, 3);
         f.overflowPage(3, 3);
       },
       84},
      {"an empty leaf below the root",
       [](CraftedDatabase& f) {
         f.interior(2, 1, 3);
         f.leaf(3, 0);
       },
       0},
      {"a leaf of 85 cells, one more than a page of 512 bytes holds", [](CraftedDatabase& f) { f.leaf(2, 85); }, 0},
      {"the leaf is past the header's page count",
       [](CraftedDatabase& f) {
         f.interior(2, 1, 4);
         f.leaf(4, 1);
         f.setPageCount(3);
       },
       0},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    testing::TempFolder folder;
    const auto path = folder / "crafted.db";
    CraftedDatabase file(4);
    damage.make(file);
    file.write(path);
    const SQL_PivotTool tool(path.string());
    bool read = true;
    direct(tool, "t", {"a"}, read);
    EXPECT_FALSE(read);
    if (damage.rows == 0) {
      EXPECT_THROW(tool.ValueCounts("t", "a", false, {"a"}), Error);
      continue;
    }
    EXPECT_EQ(selected(tool, "t", {"a"}).size(), damage.rows);
    const std::vector<GroupCounts> lists = tool.ValueCounts("t", "a", false, {"a"});
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].text, "abc（" + std::to_string(damage.rows) + "）");
  }
}

// The value lists come out the same whether the rows are read directly or through SQLite (the
// same rows in a log-mode file, which is never read directly).
TEST(RecordScanTest, ValueListsEqualTheStatementPath) {
  testing::TempFolder folder;
  const auto plain = folder / "plain.db";
  const auto logged = folder / "logged.db";
  exec(plain, fillSql(1024));
  exec(logged, "PRAGMA journal_mode=WAL;" + fillSql(1024));
  const SQL_PivotTool fromFile(plain.string()), fromStatement(logged.string());
  auto none = [](const RecordValue*) {};
  ASSERT_TRUE(scanColumns(fromFile.connection().handle(), "t", {"a"}, none));
  ASSERT_FALSE(scanColumns(fromStatement.connection().handle(), "t", {"a"}, none));
  for (const bool split : {false, true}) {
    for (const auto& [column, groups] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{{"b", {"a"}}, {"e", {"a", "d"}}, {"d", {"c"}}}) {
      if (split && column == "d") continue;  // numbers cannot be cut
      const std::vector<GroupCounts> expected = fromStatement.ValueCounts("t", column, split, groups);
      const std::vector<GroupCounts> actual = fromFile.ValueCounts("t", column, split, groups);
      ASSERT_EQ(actual.size(), expected.size()) << column;
      for (size_t g = 0; g < expected.size(); ++g) {
        EXPECT_EQ(actual[g].rawKey, expected[g].rawKey);
        EXPECT_EQ(actual[g].text, expected[g].text);
      }
    }
  }
}

}  // namespace record_scan_test
}  // namespace veltora::workbench::database
