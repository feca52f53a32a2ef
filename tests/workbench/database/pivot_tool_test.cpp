/*
 * Checks grouping on SQLite files by building small databases with known rows and comparing the
 * result tables and value lists with counts worked out by hand or by a plain tally. A tool is
 * opened on a path, picks its table, and then answers through create_pivot_tool for a whole result
 * or through ValueCounts for the lists alone. Both must agree with SQLite's own GROUP BY on which
 * rows belong together, so much of the data sits where that is easy to get wrong: NULL keys,
 * integers beside equal reals, collations and the ends of the integer range.
 */
#include "workbench/database/pivot_tool.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/platform/error.h"
#include "core/text/pyliteral.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/workbench/database/sqlite_exec.h"

namespace veltora::workbench::database {
namespace pivot_tool_test {

class PivotToolTest : public ::testing::Test {
 protected:
  // The keys ('a_b', 'c') and ('a', 'b_c') would both read a_b_c if they were joined with an
  // underscore, so they show whether the columns of a key are kept apart. Columns g and n each
  // hold a NULL, to be met once as a key and once as a value.
  void SetUp() override {
    // Group g: NULL, 3 and 3.0 (one group), 'a_b'; h splits a_b into two groups.
    exec(path(),
         "CREATE TABLE aaa (x TEXT);"
         "CREATE TABLE table1 (g, h TEXT, v TEXT, n REAL, \"报告编码\" TEXT, \"it's\" TEXT);"
         "INSERT INTO table1 VALUES"
         " ('p', 'x', 'A', 1, '001', 'q'),"
         " ('p', 'x', 'B', 2, '002', 'q'),"
         " ('p', 'x', 'B', NULL, '003', 'q'),"
         " ('p', 'x', 'C', 4, '004', 'q'),"
         " ('p', 'x', 'C', 5, '005', 'q'),"
         " ('p', 'x', 'B', 6, '006', 'q'),"
         " ('p', 'x', 'C', 7, '007', 'q'),"
         " (NULL, 'y', '头痛, 恶心。 头痛', 1, '008', NULL),"
         " (3, 'z', ' 皮疹 ；皮疹、.', 2, '009', NULL),"
         " (3.0, 'z', NULL, 3, '010', NULL),"
         " ('a_b', 'c', '1.5', 1, '011', NULL),"
         " ('a', 'b_c', 'A;B', 1, '012', NULL);");
  }
  std::filesystem::path path() const { return folder_ / "g.db"; }
  testing::TempFolder folder_;
};

TEST_F(PivotToolTest, GroupsWithEveryAggregationAndTagsTheResult) {
  const SQL_PivotTool tool(path().string());
  EXPECT_EQ(tool.table_name(), "table1");  // not aaa, which the schema lists first
  PivotRequest request;
  request.groupColumns = {"g", "h"};
  request.values = {{"n", "sum"}, {"v", "ValueCounts"}, {"报告编码", "nunique"}, {"n", "median"},
                    {"v", "count_all"}, {"n", "avg"}, {"n", "min"}, {"n", "max"}, {"v", "count"}};
  const table::Table result = tool.create_pivot_tool(tool.table_name(), request);
  // The list columns come after the plain ones whatever the order of the request: v_ValueCounts
  // was asked for second and stands behind v_count, which was asked for last. The request for
  // median comes back as a count, under the name n_count.
  EXPECT_EQ(result.names(),
            (std::vector<std::string>{"g", "h", "n_sum", "报告编码_nunique", "n_count", "n_avg", "n_min", "n_max",
                                      "v_count", "v_ValueCounts", "v_count_all", "报表类型", "数据库文件"}));
  const std::vector<std::string> tag(result.rowCount(), "{'SQL':['g', 'h']}");
  EXPECT_EQ(testsupport::column(result, "报表类型"), tag);
  EXPECT_EQ(testsupport::column(result, "数据库文件"), std::vector<std::string>(result.rowCount(), path().string()));
  // SQLite sorts NULL before numbers and numbers before text, which gives nan, 3.0, a, a_b, p. The
  // expected values of the other columns follow this order.
  EXPECT_EQ(testsupport::column(result, "g"), (std::vector<std::string>{"nan", "3.0", "a", "a_b", "p"}));
  // Whole values are counted here, with their spaces and separators. In group p, B and C both
  // occur three times and B comes first because it was met first; A was met before both but occurs
  // once.
  EXPECT_EQ(testsupport::column(result, "v_ValueCounts"),
            (std::vector<std::string>{"头痛, 恶心。 头痛（1）", " 皮疹 ；皮疹、.（1）", "A;B（1）", "1.5（1）",
                                      "B（3）、C（3）、A（1）"}));
  // Here the values are split, the pieces trimmed and empty ones dropped, so " 皮疹 ；皮疹、." gives 皮疹
  // twice. A full stop separates, which turns 1.5 into 1 and 5, but the ASCII semicolon does not,
  // so A;B stays whole.
  EXPECT_EQ(testsupport::column(result, "v_count_all"),
            (std::vector<std::string>{"头痛（2）、恶心（1）", "皮疹（2）", "A;B（1）", "1（1）、5（1）", "B（3）、C（3）、A（1）"}));
  // The NULL in group p is left out of the sum, 1+2+4+5+6+7 = 25, and of n_count, which is 6 for 7
  // rows.
  EXPECT_EQ(testsupport::column(result, "n_sum"), (std::vector<std::string>{"1.0", "5.0", "1.0", "1.0", "25.0"}));
  EXPECT_EQ(testsupport::column(result, "报告编码_nunique"), (std::vector<std::string>{"1", "2", "1", "1", "7"}));
  EXPECT_EQ(testsupport::column(result, "n_count"), (std::vector<std::string>{"1", "2", "1", "1", "6"}));
  EXPECT_EQ(testsupport::column(result, "v_count"), (std::vector<std::string>{"1", "1", "1", "1", "7"}));

  // The tag reads back as the literal the drill-down expects.
  const text::PyValue parsed = text::parsePyLiteral(tag[0]);
  ASSERT_NE(parsed.find("SQL"), nullptr);
  // A name with an apostrophe is put in double quotes, as Python writes such a string; in single
  // quotes it would end the literal early.
  EXPECT_EQ(sqlTag({"it's", "注册人"}), "{'SQL':[\"it's\", '注册人']}");
}

TEST_F(PivotToolTest, ValueCountsOrdersByCountAndKeepsNumbersAndNullKeys) {
  const SQL_PivotTool tool(path().string());
  const std::vector<GroupCounts> whole = tool.ValueCounts("table1", "n", false, {"h"});
  ASSERT_EQ(whole.size(), 5u);
  // The column is REAL, so whole numbers keep their ".0". The row whose n is NULL adds nothing to
  // the list.
  EXPECT_EQ(whole[0].text, "1.0（1）、2.0（1）、4.0（1）、5.0（1）、6.0（1）、7.0（1）");
  const std::vector<GroupCounts> byG = tool.ValueCounts("table1", "it's", false, {"g"});
  // Groups whose values are all NULL have no entry in the lists, so of the five values of g only p
  // is left.
  ASSERT_EQ(byG.size(), 1u);
  EXPECT_EQ(byG[0].text, "q（7）");
  // Splitting a column stored as numbers is refused.
  EXPECT_THROW(tool.ValueCounts("table1", "n", true, {"h"}), Error);

  PivotRequest byNull;
  byNull.groupColumns = {"h"};
  byNull.values = {{"it's", "ValueCounts"}, {"it's", "count"}};
  const table::Table result = tool.create_pivot_tool("table1", byNull);
  // The result has a row for each group, even one the lists leave out: the missing list becomes
  // nan, while the count of the same group is 0. The third row is x, after b_c and c.
  EXPECT_EQ(testsupport::column(result, "it's_ValueCounts"), (std::vector<std::string>{"nan", "nan", "q（7）", "nan", "nan"}));
  EXPECT_EQ(testsupport::column(result, "it's_count"), (std::vector<std::string>{"0", "0", "7", "0", "0"}));
}

// Thousands of rows with many groups and values, so that every counting table grows and the
// rows span several counting batches; the lists must match a plain count in first-met order.
TEST_F(PivotToolTest, ManyGroupsAndValuesCountAsAPlainTallyDoes) {
  // The reference count remembers the order in which items were first met, because ties in the
  // tool's lists are settled by it.
  struct Tally {
    std::vector<std::string> order;
    std::map<std::string, int64_t> rows;
    void add(const std::string& item, int64_t n) {
      if (rows.emplace(item, 0).second) order.push_back(item);
      rows[item] += n;
    }
    std::string text() const {
      std::vector<std::string> sorted = order;
      // The sort must be stable: items with equal counts have to keep their first-met order, which
      // std::sort would not promise.
      std::stable_sort(sorted.begin(), sorted.end(),
                       [&](const std::string& a, const std::string& b) { return rows.at(a) > rows.at(b); });
      std::string out;
      for (const std::string& item : sorted) out += (out.empty() ? "" : "、") + item + "（" + std::to_string(rows.at(item)) + "）";
      return out;
    }
  };
  const auto big = folder_ / "big.db";
  std::string sql = "CREATE TABLE table1 (a TEXT, b, v TEXT); INSERT INTO table1 VALUES ";
  std::vector<std::string> groupOrder;
  std::map<std::string, Tally> whole, items;
  for (int i = 0; i < 20000; ++i) {
    const std::string a = "持有人" + std::to_string(i % 23);
    // The remainders by 23 and 5 combine to 115 groups. Every eleventh row has no value, and since
    // 11 shares no factor with either, each group still gets values.
    const int b = (i * 7) % 5;
    const std::string v = i % 11 == 0 ? "" : "x" + std::to_string((i * i) % 41) + "，y" + std::to_string(i % 3);
    // Half of the 4s are written as 4.0. The column has no type, so SQLite stores both an integer
    // and a real, which must end up in one group.
    sql += std::string(i ? ", " : "") + "('" + a + "', " + (b == 4 && i % 2 == 0 ? "4.0" : std::to_string(b)) + ", " +
           (v.empty() ? "NULL" : "'" + v + "'") + ")";
    // A row without a value must not open a group in the tally, since the tool's lists leave such
    // rows out. The order of the groups is that of their first row with a value.
    if (v.empty()) continue;
    const std::string group = a + "|" + std::to_string(b);
    if (!whole.count(group)) groupOrder.push_back(group);
    whole[group].add(v, 1);
  }
  // The split counts are derived from the whole ones by adding each value's count to both of its
  // pieces. The first-met order stays right, because a value seen again brings no new piece.
  for (const std::string& group : groupOrder)
    for (const std::string& value : whole[group].order) {
      const size_t cut = value.find("，");
      items[group].add(value.substr(0, cut), whole[group].rows[value]);
      items[group].add(value.substr(cut + std::string("，").size()), whole[group].rows[value]);
    }
  exec(big, sql);

  const SQL_PivotTool tool(big.string());
  for (const bool split : {false, true}) {
    const std::vector<GroupCounts> lists = tool.ValueCounts("table1", "v", split, {"a", "b"});
    // The sizes have to agree before the loop, which uses the same index for both lists.
    ASSERT_EQ(lists.size(), groupOrder.size());
    for (size_t g = 0; g < lists.size(); ++g) {
      ASSERT_EQ(lists[g].key.size(), 2u);
      // 4 and 4.0 are one group, keyed by whichever came first.
      const table::Cell& b = lists[g].key[1];
      const int64_t whole_b = b.kind() == table::Cell::Kind::Float ? static_cast<int64_t>(b.asFloat()) : b.asInt();
      const std::string group = lists[g].key[0].asText() + "|" + std::to_string(whole_b);
      ASSERT_EQ(group, groupOrder[g]) << split;
      EXPECT_EQ(lists[g].text, (split ? items : whole)[group].text()) << group << " split " << split;
    }
  }
}

// A group column with a collation: SQLite's GROUP BY counts "Aspirin", "aspirin" and "ASPIRIN" of
// a NOCASE column as one group, and "x", "x " and "x  " of an RTRIM one; the value lists gather the
// same rows, read from the file directly or through SQLite (a log-mode file).
TEST_F(PivotToolTest, ValueListsGroupTextsUnderTheColumnsCollation) {
  struct Case {
    const char* collation;
    const char* names[3];
  };
  const Case cases[] = {{"NOCASE", {"Aspirin", "aspirin", "ASPIRIN"}}, {"RTRIM", {"x", "x ", "x  "}}};
  for (const Case& c : cases) {
    // Both ways of reading must give the same groups, so each collation is tried in either journal
    // mode, on a file of its own.
    for (const char* journal : {"DELETE", "WAL"}) {
      SCOPED_TRACE(std::string(c.collation) + " " + journal);
      const auto file = folder_ / (std::string(c.collation) + journal + ".db");
      exec(file, std::string("PRAGMA journal_mode=") + journal + "; CREATE TABLE table1(name TEXT COLLATE " +
                     c.collation + ", 不良反应 TEXT); INSERT INTO table1 VALUES ('" + c.names[0] + "', '头痛'), ('" +
                     c.names[1] + "', '恶心'), ('" + c.names[2] + "', '皮疹,头痛');");
      const SQL_PivotTool tool(file.string());
      PivotRequest request;
      request.groupColumns = {"name"};
      request.values = {{"不良反应", "count"}, {"不良反应", "ValueCounts"}, {"不良反应", "count_all"}};
      const table::Table result = tool.create_pivot_tool(tool.table_name(), request);
      ASSERT_EQ(result.rowCount(), 1u);
      EXPECT_EQ(testsupport::column(result, "不良反应_count"), std::vector<std::string>{"3"});
      // The value 皮疹,头痛 counts as one item here. The split list below takes it apart, which raises
      // 头痛 to 2.
      EXPECT_EQ(testsupport::column(result, "不良反应_ValueCounts"),
                std::vector<std::string>{"头痛（1）、恶心（1）、皮疹,头痛（1）"});
      EXPECT_EQ(testsupport::column(result, "不良反应_count_all"), std::vector<std::string>{"头痛（2）、恶心（1）、皮疹（1）"});
      EXPECT_EQ(tool.ValueCounts("table1", "不良反应", false, {"name"}).size(), 1u);
    }
  }
  // Only ASCII letters fold under NOCASE, as in SQLite: "É" and "é" stay two groups.
  exec(folder_ / "accents.db",
       "CREATE TABLE table1(name TEXT COLLATE NOCASE, v TEXT); INSERT INTO table1 VALUES ('É', 'a'), ('é', 'b');");
  const SQL_PivotTool accents((folder_ / "accents.db").string());
  const table::Table two = accents.create_pivot_tool("table1", {{"name"}, {{"v", "ValueCounts"}}});
  // Two groups remain, in the order of their bytes: the UTF-8 form of É is smaller than that of é.
  EXPECT_EQ(testsupport::column(two, "v_ValueCounts"), (std::vector<std::string>{"a（1）", "b（1）"}));
}

TEST_F(PivotToolTest, ValueListsKeepWholeRealsNearTheIntegerLimitsWithTheirGroup) {
  // SQLite groups an integer with the real of the same value; so must the value lists, up to the
  // very ends of the integer range (−2^63 itself, and the last reals below 2^63).
  exec(folder_ / "limits.db",
       "CREATE TABLE table1(g, v TEXT); INSERT INTO table1 VALUES"
       " (9200000000000000000, 'a'), (9.2e18, 'a'), (9200000000000000000, 'a'),"
       " (-9223372036854775808, 'b'), (-9223372036854775808.0, 'b'),"
       " (9223372036854774784, 'c'), (9223372036854774784.0, 'c'),"
       " (9223372036854775807, 'd'), (9223372036854775808.0, 'e');");
  const SQL_PivotTool tool((folder_ / "limits.db").string());
  PivotRequest request;
  request.groupColumns = {"g"};
  request.values = {{"v", "count"}, {"v", "ValueCounts"}, {"v", "count_all"}};
  const table::Table result = tool.create_pivot_tool("table1", request);
  // The rows run from −2^63 up to 2^63. The integer 2^63−1 and the real 2^63 must stay apart
  // although the integer turns into just that real when converted to a double, so the keys cannot
  // simply be compared as doubles.
  EXPECT_EQ(testsupport::column(result, "v_count"), (std::vector<std::string>{"2", "3", "2", "1", "1"}));
  EXPECT_EQ(testsupport::column(result, "v_ValueCounts"),
            (std::vector<std::string>{"b（2）", "a（3）", "c（2）", "d（1）", "e（1）"}));
  EXPECT_EQ(testsupport::column(result, "v_count_all"),
            (std::vector<std::string>{"b（2）", "a（3）", "c（2）", "d（1）", "e（1）"}));
}

TEST_F(PivotToolTest, SqliteFailuresStartWithAChineseSentenceNamingTheFile) {
  // A collation only the writing program knew, and virtual tables the read-only connection cannot
  // build: a Chinese sentence that names the file, from SQLite's code; SQLite's English goes to the
  // console.
  const auto collated = folder_ / "collated.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(collated.c_str(), &db), SQLITE_OK);
    // A collation is registered with one connection, and the file records only its name. Once this
    // connection is closed, the tool meets a table whose name column it cannot compare.
    sqlite3_create_collation(db, "pinyin", SQLITE_UTF8, nullptr,
                             [](void*, int a, const void* x, int b, const void* y) {
                               // The common length is compared first and the lengths decide a tie,
                               // so the shorter of two texts with the same beginning sorts first.
                               const int common = std::memcmp(x, y, static_cast<size_t>(std::min(a, b)));
                               return common != 0 ? common : a - b;
                             });
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE table1(name TEXT COLLATE pinyin, v TEXT); INSERT INTO table1 VALUES ('a', 'b');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  exec(folder_ / "fts.db", "CREATE VIRTUAL TABLE table1 USING fts5(name, v); INSERT INTO table1 VALUES ('a', 'b');");
  exec(folder_ / "rtree.db", "CREATE VIRTUAL TABLE table1 USING rtree(id, x0, x1); INSERT INTO table1 VALUES (1, 0, 1);");
  struct Case {
    const char* name;
    const char* sentence;
  };
  for (const Case& c : {Case{"collated.db", "无法执行该语句：语句有误，或其中的表或列不存在"},
                        Case{"fts.db", "无法执行该语句：语句有误，或其中的表或列不存在"},
                        Case{"rtree.db", "在这里只能读取，这条语句不被允许"}}) {
    const char* name = c.name;
    const std::string file = (folder_ / name).string();
    try {
      // The tool is created inside the try block because the three files need not fail at the same
      // step: opening, listing the columns and grouping may each be the one that throws.
      const SQL_PivotTool tool(file);
      const std::vector<std::string> columns = tool.columns();
      PivotRequest request;
      request.groupColumns = {columns.at(0)};
      request.values = {{columns.at(1), "count"}, {columns.at(1), "ValueCounts"}};
      tool.create_pivot_tool(tool.table_name(), request);
      ADD_FAILURE() << "no error for " << name;
    } catch (const Error& failure) {
      std::string what = failure.what();
      // Failures of the grouping carry this prefix and earlier ones do not. Taking it off lets one
      // comparison serve both, and as that compares the whole text, SQLite's own English words
      // would make it fail.
      if (what.starts_with("分组失败：")) what.erase(0, std::string("分组失败：").size());
      EXPECT_EQ(what, "数据库文件 " + file + " " + c.sentence);
    }
  }
}

TEST_F(PivotToolTest, RefusesFilesWithoutTablesAndRequestsWithoutGroups) {
  const SQL_PivotTool tool(path().string());
  EXPECT_THROW(tool.create_pivot_tool("table1", PivotRequest{}), Error);
  PivotRequest unknown;
  unknown.groupColumns = {"nosuch"};
  EXPECT_THROW(tool.create_pivot_tool("table1", unknown), Error);
  // Setting the user version makes SQLite write its header, so this is a valid database without a
  // table and not merely an empty file.
  exec(folder_ / "empty.db", "PRAGMA user_version = 1");
  EXPECT_THROW(SQL_PivotTool((folder_ / "empty.db").string()), Error);
  EXPECT_THROW(SQL_PivotTool((folder_ / "missing.db").string()), Error);
  // Opening with SQLite's default flags would create the missing file, so a mistyped path would
  // leave an empty database behind.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "missing.db"));

  // A backtick inside a name quoted with backticks is doubled, so the table is really called
  // we`ird. The tool has to quote it again in its own statements, and with no table1 in the file
  // it takes this one.
  exec(folder_ / "other.db", "CREATE TABLE `we``ird` (k TEXT); INSERT INTO `we``ird` VALUES ('a'), ('a');");
  const SQL_PivotTool other((folder_ / "other.db").string());
  EXPECT_EQ(other.table_name(), "we`ird");
  EXPECT_EQ(other.columns(), (std::vector<std::string>{"k"}));
  PivotRequest byK;
  byK.groupColumns = {"k"};
  // A request without values is allowed: it gives one row for each distinct key, so the two rows
  // of 'a' become one, followed by the two tag columns.
  EXPECT_EQ(testsupport::dump(other.create_pivot_tool(other.table_name(), byK)),
            (std::vector<std::string>{"k | 报表类型 | 数据库文件", "a | {'SQL':['k']} | " + (folder_ / "other.db").string()}));
}

}  // namespace pivot_tool_test
}  // namespace veltora::workbench::database
