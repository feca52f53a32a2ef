#include "workbench/signals/signal_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform/error.h"
#include "tests/workbench/signals/helpers.h"

namespace veltora::workbench {
namespace signal_database_test {

using table::Column;
using table::Table;
using namespace testing;
namespace fs = std::filesystem;

// Column names with a blank, a parenthesis and a double quote.
const std::string kName = "品种 名称";
const std::string kPt = "PT";
const std::string kSoc = "SOC(系统)";
const std::string kPid = "报告\"编码";

struct DbRow {
  std::optional<std::string> name, pt, soc, pid;
  std::string role = "PS";
};

class SignalDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::path(::testing::TempDir()) /
            ("signals_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
    fs::remove(path_);
  }
  void TearDown() override { fs::remove(path_); }

  void write(const std::vector<DbRow>& rows) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    exec(db, "CREATE TABLE table1 (\"品种 名称\" TEXT, \"PT\" TEXT, \"SOC(系统)\" TEXT, \"报告\"\"编码\" TEXT, "
             "role_cod TEXT, 年龄 INTEGER)");
    exec(db, "BEGIN");  // one transaction: a thousand rows in one write
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO table1 VALUES (?, ?, ?, ?, ?, ?)", -1, &stmt, nullptr), SQLITE_OK);
    int age = 20;
    for (const DbRow& r : rows) {
      const std::optional<std::string>* values[] = {&r.name, &r.pt, &r.soc, &r.pid};
      for (int i = 0; i < 4; ++i) {
        if (*values[i]) {
          sqlite3_bind_text(stmt, i + 1, (*values[i])->c_str(), -1, SQLITE_TRANSIENT);
        } else {
          sqlite3_bind_null(stmt, i + 1);
        }
      }
      sqlite3_bind_text(stmt, 5, r.role.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(stmt, 6, age++);
      ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    exec(db, "COMMIT");
    sqlite3_close(db);
  }

  static void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  }

  DatabaseSignals run(const std::string& nameChar, const SignalSelection& selection = SignalSelection::of({}),
                      const std::string& condition = "", const std::string& display = "详细表") {
    const SignalDatabase db(path_.string());
    return TOOLS_ROR_from_DB(db, kName, kPt, kSoc, kPid, nameChar, selection, display, "count", condition, "",
                             &console_);
  }

  size_t rowOf(const Table& t, const std::string& name, const std::string& pt) {
    for (size_t r = 0; r < t.rowCount(); ++r)
      if (text(t, r, kName) == name && text(t, r, kPt) == pt) return r;
    ADD_FAILURE() << "no row " << name << " " << pt;
    return 0;
  }

  std::vector<double> abcd(const Table& t, size_t row) {
    return {num(t, row, "a"), num(t, row, "b"), num(t, row, "c"), num(t, row, "d")};
  }

  fs::path path_;
  std::ostringstream console_;
};

// Two products with quotes and wildcard characters in their names, a report on several rows, one
// PT under two SOCs, a NULL object and a NULL PT.
std::vector<DbRow> fixture() {
  return {
      {"O'Neil 片", "恶心", "胃肠", "1"},  {"O'Neil 片", "恶心", "胃肠", "1"},  // one report, two rows
      {"O'Neil 片", "恶心", "胃肠", "2"},  {"O'Neil 片", "恶心", "胃肠", "3"},
      {"O'Neil 片", "头痛", "神经", "1"},  // report 1 again, under another PT
      {"O'Neil 片", "恶心", "妊娠", "4"},  // the same PT under another SOC
      {"50%_乳膏", "恶心", "胃肠", "5"},   {"50%_乳膏", "皮疹", "皮肤", "6"},
      {"50%_乳膏", "皮疹", "皮肤", "7", "C"},
      {"ABC", "皮疹", "皮肤", "8"},
      {std::nullopt, "恶心", "胃肠", "9"},
      {"50%_乳膏", std::nullopt, "皮肤", "10"},
  };
}

TEST_F(SignalDatabaseTest, CountsOfOneObject) {
  write(fixture());
  const DatabaseSignals s = run("O'Neil");
  const Table& t = s.table;
  std::vector<std::string> head(t.names().begin(), t.names().begin() + 9);
  EXPECT_EQ(head, (std::vector<std::string>{kName, kSoc, kPt, "a", "b", "c", "d", "a_total", "a_group_total"}));
  EXPECT_EQ(t.names().back(), "报表类型");
  EXPECT_EQ(text(t, 0, "报表类型"), "{'grouped':['品种 名称', 'PT', 'SOC(系统)']}");
  ASSERT_EQ(t.rowCount(), 3u);
  // Event counts: O'Neil (胃肠 恶心) 3, (神经 头痛) 1, (妊娠 恶心) 1; 50%_乳膏 (胃肠 恶心) 1,
  // (皮肤 皮疹) 2, (皮肤 NULL) 1; ABC 1; the NULL object (胃肠 恶心) 1. Total 11.
  EXPECT_EQ(abcd(t, rowOf(t, "O'Neil 片", "头痛")), (std::vector<double>{1, 4, 0, 6}));
  // The two 恶心 events differ by SOC.
  size_t gut = 0, pregnancy = 0;
  for (size_t r = 0; r < t.rowCount(); ++r) {
    if (text(t, r, kPt) != "恶心") continue;
    (text(t, r, kSoc) == "胃肠" ? gut : pregnancy) = r;
  }
  EXPECT_EQ(abcd(t, gut), (std::vector<double>{3, 2, 2, 4}));
  EXPECT_EQ(num(t, gut, "a_group_total"), 5);
  EXPECT_EQ(abcd(t, pregnancy), (std::vector<double>{1, 4, 0, 6}));
  EXPECT_EQ(num(t, pregnancy, "a_total"), 5);
  // Source rows: every column of the target rows, report codes as text.
  EXPECT_EQ(s.source.rowCount(), 6u);
  EXPECT_EQ(s.source.names(), (std::vector<std::string>{kName, kPt, kSoc, kPid, "role_cod", "年龄"}));
  EXPECT_EQ(s.source.column(kPid).type(), table::ColumnType::Text);
  EXPECT_EQ(s.source.column("年龄").type(), table::ColumnType::Int64);
  const std::string log = console_.str();
  EXPECT_NE(log.find("正在读取目标对象的数据作为溯源。"), std::string::npos);
  EXPECT_NE(log.find("限定条件：无。"), std::string::npos);
}

// The progress points are the console's steps, in order, with a share that only grows to 1; the
// source rows move it while they are read.
TEST_F(SignalDatabaseTest, ProgressFollowsTheStepsOfTheConsole) {
  std::vector<DbRow> rows;
  for (int i = 0; i < 20000; ++i) rows.push_back({"品" + std::to_string(i % 7), "恶心", "胃肠", std::to_string(i)});
  write(rows);
  const SignalDatabase db(path_.string());
  std::vector<std::pair<double, std::string>> seen;
  TOOLS_ROR_from_DB(db, kName, kPt, kSoc, kPid, "", SignalSelection::all(), "详细表", "count", "", "", &console_,
                    [&seen](double share, const std::string& step) { seen.emplace_back(share, step); });
  std::vector<std::string> steps;
  for (size_t i = 0; i < seen.size(); ++i) {
    if (i > 0) {
      EXPECT_GE(seen[i].first, seen[i - 1].first) << i;
    }
    if (steps.empty() || steps.back() != seen[i].second) steps.push_back(seen[i].second);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"正在读取目标对象的数据作为溯源。", "正在读取数据库计算所有品种的a值...。",
                                             "正在计算abcd值...", "正在计算ROR值..."}));
  EXPECT_EQ(seen.back().first, 1.0);
  const auto reading = std::count_if(seen.begin(), seen.end(), [](const auto& one) {
    return one.second == "正在读取目标对象的数据作为溯源。" && one.first > 0 && one.first < 0.6;
  });
  EXPECT_GE(reading, 3);
}

// Source rows are typed as their values come, however many rows pass before a value of another
// kind: texts whose encoding went ahead on other threads keep their order when a number makes the
// column mixed, and a column of texts and NULLs stays text.
TEST_F(SignalDatabaseTest, SourceColumnsKeepTheirValuesAcrossLongRuns) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  exec(db, "CREATE TABLE table1 (\"品种 名称\" TEXT, \"PT\" TEXT, \"SOC(系统)\" TEXT, \"报告\"\"编码\" TEXT, 混合, 文本)");
  exec(db, "BEGIN");
  for (int i = 0; i < 20000; ++i) {
    const std::string mixed = i == 15000 ? "7" : i % 5 == 0 ? "NULL" : "'m" + std::to_string(i % 100) + "'";
    const std::string text = i % 3 == 0 ? "NULL" : "'t" + std::to_string(i % 1000) + "'";
    exec(db, "INSERT INTO table1 VALUES ('品', '恶心', '胃肠', '" + std::to_string(i) + "', " + mixed + ", " + text + ")");
  }
  exec(db, "COMMIT");
  sqlite3_close(db);
  const DatabaseSignals s = run("");
  ASSERT_EQ(s.source.rowCount(), 20000u);
  const Column& mixed = s.source.column("混合");
  const Column& texts = s.source.column("文本");
  EXPECT_EQ(mixed.type(), table::ColumnType::Object);
  EXPECT_EQ(texts.type(), table::ColumnType::Text);
  for (size_t i = 0; i < 20000; ++i) {
    const table::Cell expected = i == 15000 ? table::Cell::integer(7)
                                 : i % 5 == 0 ? table::Cell()
                                              : table::Cell::text("m" + std::to_string(i % 100));
    ASSERT_EQ(mixed.at(i), expected) << i;
    ASSERT_EQ(texts.at(i), i % 3 == 0 ? table::Cell() : table::Cell::text("t" + std::to_string(i % 1000))) << i;
    ASSERT_EQ(s.source.column(kPid).at(i), table::Cell::text(std::to_string(i))) << i;
  }
}

TEST_F(SignalDatabaseTest, ObjectTextIsALiteralCaseSensitiveSubstring) {
  write(fixture());
  struct Case {
    std::string text;
    size_t sourceRows;
    size_t pairs;
  };
  const std::vector<Case> cases = {
      {"", 11, 7},           // every row with an object; the NULL object never
      {"%", 4, 3},           // only the name that holds a percent sign
      {"_", 4, 3},
      {"%_乳", 4, 3},
      {"abc", 0, 0},         // case differs: neither source rows nor pairs
      {"ABC", 1, 1},
      {"'", 6, 3},
      {"O'Neil 片x", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const DatabaseSignals s = run(c.text);
    EXPECT_EQ(s.source.rowCount(), c.sourceRows);
    EXPECT_EQ(s.table.rowCount(), c.pairs);
    EXPECT_TRUE(s.table.has("MGPS_signal"));
    // The pairs' objects are exactly the source rows' objects.
    for (size_t r = 0; r < s.table.rowCount(); ++r) {
      bool found = false;
      for (size_t k = 0; k < s.source.rowCount() && !found; ++k)
        found = text(s.source, k, kName) == text(s.table, r, kName);
      EXPECT_TRUE(found) << text(s.table, r, kName);
    }
  }
}

TEST_F(SignalDatabaseTest, MissingPtGivesZeros) {
  write(fixture());
  const Table& t = run("50%").table;
  size_t missing = t.rowCount();
  for (size_t r = 0; r < t.rowCount(); ++r)
    if (t.at(r, kPt).isNumber()) missing = r;
  ASSERT_LT(missing, t.rowCount());
  EXPECT_EQ(t.at(missing, kPt).asFloat(), 0);
  EXPECT_EQ(num(t, missing, "c"), 0);
  EXPECT_EQ(num(t, missing, "d"), 0);
  EXPECT_EQ(num(t, missing, "a_group_total"), 0);
  EXPECT_EQ(num(t, missing, "b"), 3);
  // The comparison view takes the filled row like any other.
  const Table c = run("50%", SignalSelection::all(), "", "对比表").table;
  EXPECT_EQ(text(c, c.rowCount() - 1, kSoc), "合计");
  EXPECT_TRUE(c.has("a50%_乳膏"));
}

TEST_F(SignalDatabaseTest, ConditionRestrictsCountsAndSourceRows) {
  write(fixture());
  const DatabaseSignals s = run("乳膏", SignalSelection::of({}), "  role_cod LIKE '%PS%'\n");
  EXPECT_EQ(s.source.rowCount(), 3u);  // the row with role C is left out
  const size_t rash = rowOf(s.table, "50%_乳膏", "皮疹");
  // Without the C row: 皮疹 has one report of 乳膏 and one of ABC; total 10.
  EXPECT_EQ(abcd(s.table, rash), (std::vector<double>{1, 2, 1, 6}));
  EXPECT_NE(console_.str().find("限定条件：  role_cod LIKE '%PS%'"), std::string::npos);
  // Blanks and line breaks only: no condition.
  const DatabaseSignals blank = run("乳膏", SignalSelection::of({}), " \n\t ");
  EXPECT_EQ(blank.source.rowCount(), 4u);
  // A trailing comment ends at the line break.
  EXPECT_EQ(run("乳膏", SignalSelection::of({}), "role_cod = 'PS' -- 仅首要怀疑").source.rowCount(), 3u);
}

TEST_F(SignalDatabaseTest, EveryPairAndCriteria) {
  std::vector<DbRow> rows;
  int code = 0;
  auto add = [&](const std::string& name, const std::string& pt, int n) {
    for (int i = 0; i < n; ++i) rows.push_back({name, pt, "S", std::to_string(code++)});
  };
  add("甲", "E", 10);
  add("甲", "F", 20);
  add("乙", "E", 30);
  add("乙", "F", 1000);
  add("丙", "E", 2);
  write(rows);
  const DatabaseSignals all = run("", SignalSelection::all());
  ASSERT_EQ(all.table.rowCount(), 5u);
  for (size_t r = 0; r < 5; ++r) {
    EXPECT_TRUE(flag(all.table, r, "Any_signal"));
    EXPECT_EQ(text(all.table, r, "信号判断标准"), "全部");
    if (r > 0) {
      EXPECT_GE(num(all.table, r - 1, "ROR"), num(all.table, r, "ROR"));
    }
  }
  const DatabaseSignals both = run("", SignalSelection::of({"ROR", "BCPNN", "其他"}));
  EXPECT_EQ(text(both.table, 0, "信号判断标准"), "ROR (a>=3 & ROR_CI_95_low>1) & BCPNN (a>=3 & BCPNN_IC_CI_95_low>0)");
  for (size_t r = 0; r < both.table.rowCount(); ++r) {
    EXPECT_GE(num(both.table, r, "a"), 3);
    EXPECT_GT(num(both.table, r, "ROR_CI_95_low"), 1);
    EXPECT_GT(num(both.table, r, "BCPNN_IC_CI_95_low"), 0);
  }
  EXPECT_EQ(both.table.rowCount(), 1u);  // (甲, E)
  // MGPS keeps a pair with a = 2 when its EB05 is above 2; the other criteria never do.
  EXPECT_EQ(run("丙", SignalSelection::of({"ROR"})).table.rowCount(), 0u);
  // Unknown names only: every pair, Any_signal true, an empty criteria text.
  const DatabaseSignals unknown = run("", SignalSelection::of({"MHRA"}));
  EXPECT_EQ(unknown.table.rowCount(), 5u);
  EXPECT_EQ(text(unknown.table, 0, "信号判断标准"), "");

  const DatabaseSignals comparison = run("", SignalSelection::all(), "", "对比表");
  EXPECT_FALSE(comparison.table.has("ROR合计"));
  EXPECT_TRUE(comparison.table.has("ROR甲"));
  EXPECT_TRUE(comparison.table.has("Any_signal合计"));
  EXPECT_EQ(text(comparison.table, 0, "报表类型"), "{'grouped':['SOC(系统)', 'PT']}");
}

// "MGPS" keeps a pair with a = 2 where the prior fitted to the target pairs is concentrated far
// above 2: twenty objects of two or three reports, each with an event of its own, beside a
// background object of 60 reports (ratios a / E of 55 and 36.7). The other criteria need a ≥ 3.
TEST_F(SignalDatabaseTest, MgpsKeepsPairsWithTwoReports) {
  std::vector<DbRow> rows;
  int code = 0;
  for (int object = 10; object < 30; ++object)
    for (int i = 0; i < 2 + object % 2; ++i)
      rows.push_back({"丙" + std::to_string(object), "E" + std::to_string(object), "S", std::to_string(code++)});
  for (int i = 0; i < 60; ++i) rows.push_back({"乙", "F", "S", std::to_string(code++)});
  write(rows);
  const DatabaseSignals mgps = run("丙", SignalSelection::of({"MGPS"}));
  ASSERT_EQ(mgps.table.rowCount(), 20u);
  std::size_t pairsOfTwo = 0;
  for (size_t r = 0; r < mgps.table.rowCount(); ++r) {
    pairsOfTwo += num(mgps.table, r, "a") == 2;
    EXPECT_GT(num(mgps.table, r, "MGPS_EB05"), 2);
  }
  EXPECT_EQ(pairsOfTwo, 10u);
  for (const char* other : {"ROR", "PRR", "BCPNN"}) {
    const DatabaseSignals kept = run("丙", SignalSelection::of({other}));
    for (size_t r = 0; r < kept.table.rowCount(); ++r) EXPECT_GE(num(kept.table, r, "a"), 3) << other;
  }
}

TEST_F(SignalDatabaseTest, ReadsOnly) {
  write(fixture());
  const std::vector<std::string> refused = {
      "1=1); DELETE FROM table1; SELECT (1",
      "1=1) GROUP BY 1; DROP TABLE table1; --",
      "load_extension('x') IS NULL",
      "(SELECT count(*) FROM pragma_table_info('table1')) > 0 AND 1",
  };
  for (const std::string& condition : refused) {
    SCOPED_TRACE(condition);
    EXPECT_THROW(run("", SignalSelection::of({}), condition), Error);
  }
  try {
    run("", SignalSelection::of({}), "load_extension('x') IS NULL");
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("限定条件只能读取数据"), std::string::npos) << e.what();
  }
  const SignalDatabase db(path_.string());
  EXPECT_EQ(sqlite3_db_readonly(db.handle(), "main"), 1);
  char* message = nullptr;
  EXPECT_NE(sqlite3_exec(db.handle(), "ATTACH DATABASE ':memory:' AS other", nullptr, nullptr, &message), SQLITE_OK);
  sqlite3_free(message);
  EXPECT_NE(sqlite3_exec(db.handle(), "DELETE FROM table1", nullptr, nullptr, nullptr), SQLITE_OK);
  // A reading subquery in the user's condition is fine.
  EXPECT_EQ(run("", SignalSelection::of({}), "年龄 > (SELECT min(年龄) FROM table1)").source.rowCount(), 10u);
  EXPECT_EQ(run("").source.rowCount(), 11u);  // nothing was deleted
}

// How many of this process's open files are `file`.
int openHandlesOn(const fs::path& file) {
  int count = 0;
  std::error_code error;
  const fs::path wanted = fs::weakly_canonical(file, error);
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
    std::error_code linkError;
    const fs::path target = fs::read_symlink(entry.path(), linkError);
    if (!linkError && target == wanted) ++count;
  }
  return count;
}

TEST_F(SignalDatabaseTest, ARefusedConditionLeavesNoHandleOpen) {
  write(fixture());
  const struct {
    const char* why;
    std::string condition;
  } refused[] = {
      {"a second statement after the prepared one", "1=1); SELECT (1"},
      {"a guarded action", "load_extension('x') IS NULL"},
      {"not SQL", "1 ==== 1"},
      {"an error while the rows are read", "abs(-9223372036854775807 - 1) > 0"},
  };
  ASSERT_EQ(openHandlesOn(path_), 0);
  for (const auto& c : refused) {
    SCOPED_TRACE(c.why);
    for (int press = 0; press < 3; ++press)
      EXPECT_THROW(run("", SignalSelection::of({}), c.condition), Error);
    EXPECT_EQ(openHandlesOn(path_), 0);
    {
      // On a connection the caller keeps: no statement outlives the refusal.
      const SignalDatabase db(path_.string());
      EXPECT_THROW(TOOLS_ROR_from_DB(db, kName, kPt, kSoc, kPid, "", SignalSelection::of({}), "详细表", "count",
                                     c.condition, "", &console_),
                   Error);
      EXPECT_EQ(sqlite3_next_stmt(db.handle(), nullptr), nullptr);
    }
    EXPECT_EQ(openHandlesOn(path_), 0);
  }
}

TEST_F(SignalDatabaseTest, FileNamesWithUriCharacters) {
  write(fixture());
  const fs::path odd = path_.parent_path() / "报告 库?a=1#b%20.db";
  fs::copy_file(path_, odd, fs::copy_options::overwrite_existing);
  std::ostringstream console;
  {
    const SignalDatabase db(odd.string());
    EXPECT_EQ(TOOLS_ROR_from_DB(db, kName, kPt, kSoc, kPid, "ABC", SignalSelection::all(), "详细表", "count", "", "",
                                &console)
                  .table.rowCount(),
              1u);
    const SignalDatabase doubled("/" + odd.string());  // "//…" is still a path
    EXPECT_EQ(sqlite3_db_readonly(doubled.handle(), "main"), 1);
  }
  fs::remove(odd);
}

TEST_F(SignalDatabaseTest, OpenAndQueryErrors) {
  const fs::path missing = path_.string() + ".none";
  EXPECT_THROW(SignalDatabase(missing.string()), Error);
  EXPECT_FALSE(fs::exists(missing));  // never created
  write(fixture());
  EXPECT_THROW(run("", SignalSelection::of({}), "no_such_column = 1"), Error);
  const SignalDatabase db(path_.string());
  EXPECT_THROW(TOOLS_ROR_from_DB(db, "无此列", kPt, kSoc, kPid, "", SignalSelection::all(), "详细表", "count", "", "",
                                 &console_),
               Error);
  EXPECT_THROW(TOOLS_ROR_from_DB(db, kName, kPt, kSoc, kPid, "", SignalSelection::all(), "详细表", "count", "", "x",
                                 &console_),
               Error);
}

TEST(GetAbcd, DerivesFromEventCounts) {
  table::TextColumnBuilder drug, soc, pts;
  for (const char* v : {"A", "A", "B", "B"}) drug.append(v);
  pts.append("p1");
  pts.append("p2");
  pts.append("p1");
  pts.appendMissing();
  for (const char* v : {"s", "s", "s", "s"}) soc.append(v);
  Table df(4);
  df.append("drugname", drug.finish());
  df.append("soc_name", soc.finish());
  df.append("pt", pts.finish());
  df.append("n", Column::int64s({3, 1, 2, 4}));
  const Table t = TOOLS_ROR_from_DB_get_abcd(df, "B", "drugname", "pt", "soc_name", "n");
  EXPECT_EQ(t.names(), (std::vector<std::string>{"drugname", "soc_name", "pt", "n", "b", "c", "d", "n_total",
                                                 "n_group_total"}));
  ASSERT_EQ(t.rowCount(), 2u);
  EXPECT_EQ(num(t, 0, "b"), 4);
  EXPECT_EQ(num(t, 0, "c"), 3);
  EXPECT_EQ(num(t, 0, "d"), 1);
  EXPECT_TRUE(std::isnan(num(t, 1, "c")));  // missing PT: no event total
  EXPECT_TRUE(std::isnan(num(t, 1, "d")));
  EXPECT_EQ(df.rowCount(), 4u);
}

}  // namespace signal_database_test
}  // namespace veltora::workbench
