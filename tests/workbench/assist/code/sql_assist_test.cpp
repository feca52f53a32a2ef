/*
 * Covers the way from a request in words to a table: the prompt is built, sent to a scripted chat
 * service, the SQL block is cut from the answer, and the statement runs on an SQLite file that may
 * only be read. A run ends in one of three ways, with a table, with an error text for a message
 * box, or as stopped, and the tests check that the others stay empty. Databases are made through a
 * separate writable connection in a temporary folder. The memory budget is tested twice, in this
 * process and in a child with a limited address space.
 */
#include "workbench/assist/code/sql_assist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/platform/error.h"
#include "core/text/unicode.h"
#include "workbench/database/connection.h"
#include "tests/support/fake_chat_service.h"
#include "tests/support/temp_folder.h"

namespace veltora::assist::code {
namespace sql_assist_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using veltora::testing::FakeChatService;
using veltora::testing::TempFolder;

TEST(SqlPrompt, CarriesColumnsTableNameSampleProgramAndRequest) {
  // Counting newlines and adding one gives the number of lines because the program's last line has
  // no newline; the prompt's own text follows directly after conn.close().
  EXPECT_EQ(std::count(kSqlSampleProgram.begin(), kSqlSampleProgram.end(), '\n') + 1, 176);
  // Counted in code points, not bytes: a Chinese character takes three bytes in UTF-8, so size()
  // would give a larger number.
  EXPECT_EQ(text::codePointLength(kSqlSampleProgram), 4834u);
  EXPECT_THAT(std::string(kSqlSampleProgram), StartsWith("import sqlite3\n        # 连接到SQLite数据库（如果不存在则创建）\n"));
  for (const char* part : {"INSERT INTO departments VALUES (?, ?)", "print(\"\n=== 测试嵌套查询5：销售业绩最高的员工 ===\")",
                           "销售冠军：{result[0]}，部门：{result[1]}，总销售额：{result[2]}", "HAVING emp_count >= 2",
                           "# 测试嵌套查询1：查询年龄大于平均年龄的员工"})
    EXPECT_THAT(std::string(kSqlSampleProgram), HasSubstr(part));

  // The request has spaces before it and a newline after it; the ending expected below shows that
  // both are trimmed.
  const std::string prompt = sqlPrompt({"报告编码", "年龄"}, "  查年龄大于60的报告\n");
  EXPECT_THAT(prompt, StartsWith("数据库表的列名有: 报告编码, 年龄,表单名为table1。请根据以下提示生成sqllite查询语句("
                                 "注意要能在python内置的sqllite3中使用，特别是嵌套语句，可以参考我测试程序import sqlite3\n"));
  // Compares the tail by the length of the expected text. Were the prompt shorter than that, the
  // subtraction would wrap and substr would throw, which fails the test as well.
  EXPECT_EQ(prompt.substr(prompt.size() - std::string("conn.close()）。 现在我的需求是：查年龄大于60的报告，注意，你返回的必须是SQL查询代码，不包括python代码。").size()),
            "conn.close()）。 现在我的需求是：查年龄大于60的报告，注意，你返回的必须是SQL查询代码，不包括python代码。");
}

TEST(SqlRequest, SendsTheOptionsAndSortsTheFailures) {
  FakeChatService service;
  // The service hands out scripted replies in order, one per request, so the five calls below must
  // stay in the same order as these five lines.
  service.script({200, FakeChatService::answerBody("  ```sql\nSELECT 1\n```  "), {}});
  service.script({200, "{\"choices\":[]}", {}});
  service.script({500, "down", {}});
  service.script({200, "not json", {}});
  service.script({200, "{\"choices\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}", {}});
  const ModelInfo model{"m", service.url(), "qwen", "sk-9"};
  auto client = platform::makeHttpClient();
  std::ostringstream console;
  const SqlReply ok = requestSql(*client, model, "P", console);
  EXPECT_EQ(ok.answer, "```sql\nSELECT 1\n```");
  const auto request = service.requests().front();
  EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(request.header("Authorization"), "Bearer sk-9");
  // ordered_json keeps the keys as they stood in the body, so this comparison pins their order
  // too, while differences in whitespace vanish.
  EXPECT_EQ(nlohmann::ordered_json::parse(request.body).dump(),
            R"({"model":"qwen","messages":[{"role":"user","content":"P"}],"temperature":0.3,"max_tokens":8000,)"
            R"("top_p":0.9,"frequency_penalty":1.0,"presence_penalty":1.0})");
  EXPECT_THAT(console.str(), StartsWith("返回结果： {"));
  EXPECT_EQ(requestSql(*client, model, "P", console).error, "未获取到有效的响应内容！");
  EXPECT_THAT(*requestSql(*client, model, "P", console).error, StartsWith("请求失败："));
  // Column 2, because the "n" of "not" could still begin null and the parser fails at the "o".
  EXPECT_THAT(*requestSql(*client, model, "P", console).error,
              StartsWith("处理返回结果时出错：模型服务的回答不是有效的 JSON：第 1 行第 2 列处有语法错误"));
  // An answer nested 100,000 levels deep is refused before the console line writes it back.
  EXPECT_EQ(requestSql(*client, model, "P", console).error, "处理返回结果时出错：模型服务的回答的嵌套超过 100 层");
}

// The opening fence must be exactly ```sql and a newline, in lower case with nothing between them,
// and the closing fence must follow a newline. Text after the closing fence does no harm, and the
// content is trimmed.
TEST(SqlAnswer, TakesTheFirstLowerCaseSqlBlock) {
  struct Case {
    std::string answer;
    std::optional<std::string> sql;
  };
  // An empty string and no value differ: "```sql\n\n```" has one newline for each fence and gives
  // "", whereas in "```sql\n```" the opening fence uses up the only newline, none is left for the
  // closing one, and there is no block.
  const std::vector<Case> cases = {
      {"```sql\nSELECT a FROM table1;\n```\n```sql\nSELECT 2\n```", "SELECT a FROM table1;"},
      {"```sql\nSELECT a\nFROM t\n```", "SELECT a\nFROM t"},
      {"```SQL\nSELECT 1\n```", std::nullopt},
      {"```sqlite\nSELECT 1\n```", std::nullopt},
      {"```sql \nSELECT 1\n```", std::nullopt},
      {"```sql\r\nSELECT 1\n```", std::nullopt},
      {"```sql\n  \n```", ""},
      {"SELECT 1", std::nullopt},
      {"```sql\n\n```", ""},
      {"```sql\n```", std::nullopt},
      {"```sql\nSELECT 1```", std::nullopt},
      {"```sql\nSELECT 1\n``` and ```sql\nSELECT 2\n```", "SELECT 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(extractSql(c.answer), c.sql) << c.answer;
  // A 47.5 MB answer whose closing fence is not on a line of its own is no SQL block: scanned, not
  // matched by backtracking, so it is never reported as the program's own pattern failing.
  std::string answer = "```sql\n";
  while (answer.size() < 47'500'000) answer += "SELECT a FROM t UNION ALL\n";
  // The answer holds about 1.8 million lines of 26 bytes, and each line end is a place where the
  // closing fence could have begun.
  EXPECT_EQ(extractSql(answer + "SELECT 1```"), std::nullopt);
}

// A database made with a writable connection of the test's own.
void makeDatabase(const std::filesystem::path& file, const std::string& sql) {
  // sqlite3_open creates a file that is not there and opens one that is, so a second call on the
  // same path adds to the database. The ASSERTs leave only this function; the calling test goes
  // on.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The message is copied before SQLite's buffer is freed, and the connection is closed before the
  // ASSERT can return, so a failing statement leaks neither.
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

// Each test gets a new folder and database. The table created first is not table1, so a reader
// that relied on that name would be found out.
class SqlRun : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = (temp_ / "reports.db").string();
    // In SQL a doubled quote inside a quoted name stands for one, so the table is called first
    // "t"; its space and quotes make any code that forgets to quote the name fail. The last column
    // has no declared type and holds an integer, a text and a real.
    makeDatabase(file_,
                 "CREATE TABLE \"first \"\"t\"\"\"(报告编码 TEXT, 年龄 INTEGER, 体重 REAL, 备注 TEXT, 混合);"
                 "INSERT INTO \"first \"\"t\"\"\" VALUES ('0001', 70, 60.5, '甲', 1),"
                 "('0002', NULL, NULL, NULL, 'x'), ('0003', 45, 2.0, '乙', 2.5);"
                 "CREATE TABLE table1(a INTEGER, b TEXT);");
  }
  // On failure it returns the error text in place of the count, so a comparison that fails shows
  // the reason.
  std::string rows(const std::string& table = "table1") {
    const SqlResult r = executeSqlQuery(file_, "SELECT COUNT(*) AS n FROM " + table);
    return r.table ? r.table->text(0, 0) : *r.error;
  }
  TempFolder temp_;
  std::string file_;
};

TEST_F(SqlRun, ReadsTheFirstTablesColumns) {
  EXPECT_THAT(firstTableColumns(file_), ElementsAre("报告编码", "年龄", "体重", "备注", "混合"));
  // SQLite creates a missing database when it is opened for writing, so the next check looks for a
  // file left behind by the attempt.
  EXPECT_THROW(firstTableColumns((temp_ / "missing.db").string()), Error);
  EXPECT_FALSE(std::filesystem::exists(temp_ / "missing.db"));
  // The unnamed stream is destroyed at the end of the statement, which puts the text on disk
  // before the next line reads it. SQLite reads a file's header only when it first needs the
  // content, so the fault may show after a successful open.
  std::ofstream(temp_ / "text.db") << "not a database at all, just some text here";
  EXPECT_THROW(firstTableColumns((temp_ / "text.db").string()), Error);
}

TEST_F(SqlRun, ResultsKeepTheirTypesAndHeaders) {
  const SqlResult r = executeSqlQuery(file_, "SELECT * FROM \"first \"\"t\"\"\" ORDER BY 报告编码");
  ASSERT_TRUE(r.table) << *r.error;
  const table::Table& t = *r.table;
  EXPECT_EQ(t.rowCount(), 3u);
  EXPECT_EQ(t.column("报告编码").type(), table::ColumnType::Text);
  EXPECT_EQ(t.text(0, 0), "0001");
  EXPECT_EQ(t.column("体重").type(), table::ColumnType::Float64);
  // Whole numbers with a NULL widen to float64, as the table library does.
  EXPECT_EQ(t.column("年龄").type(), table::ColumnType::Float64);
  EXPECT_TRUE(t.column("年龄").isMissing(1));
  // Row 2 is '0003' with age 45, shown as "45.0" because the NULL in row 1 made the whole column
  // float64.
  EXPECT_EQ(t.text(2, t.position("年龄")), "45.0");
  // The same column without its NULL keeps int64: the type follows the values returned, not the
  // declaration.
  const SqlResult whole = executeSqlQuery(file_, "SELECT 年龄 FROM \"first \"\"t\"\"\" WHERE 年龄 IS NOT NULL");
  ASSERT_TRUE(whole.table);
  EXPECT_EQ(whole.table->column(0).type(), table::ColumnType::Int64);
  EXPECT_TRUE(t.column("备注").isMissing(1));
  EXPECT_EQ(t.column("混合").type(), table::ColumnType::Object);

  // With no rows there are no values to look at, yet the two column names must still arrive.
  const SqlResult none = executeSqlQuery(file_, "SELECT a, b FROM table1 WHERE a > 5");
  ASSERT_TRUE(none.table);
  EXPECT_EQ(none.table->rowCount(), 0u);
  EXPECT_THAT(none.table->names(), ElementsAre("a", "b"));
}

TEST_F(SqlRun, RunsOneStatementWithATrailingSemicolonOrComment) {
  // After the first statement only spaces, comments and further semicolons may follow; a second
  // statement, as in the case after the loop, is refused.
  for (const char* sql : {"SELECT 1 AS x;", "SELECT 1 AS x; -- 说明\n", "SELECT 1 AS x /* 注 */ ;  \n\n", "SELECT 1 AS x;;"}) {
    const SqlResult r = executeSqlQuery(file_, sql);
    ASSERT_TRUE(r.table) << sql << ": " << r.error.value_or("");
    EXPECT_EQ(r.table->text(0, 0), "1");
  }
  const SqlResult two = executeSqlQuery(file_, "SELECT 1; SELECT 2");
  EXPECT_THAT(two.error.value_or(""), StartsWith("SQL查询执行失败："));
  // A Chinese sentence that names the file, and where SQLite found the fault when it tells;
  // SQLite's own words go to the console.
  EXPECT_EQ(executeSqlQuery(file_, "SELECT nope FROM table1").error.value_or(""),
            "SQL查询执行失败：数据库文件 " + std::string(file_) +
                " 无法执行该语句：语句有误，或其中的表或列不存在（语句的第 8 个字符附近）");
  // The position counts characters: "SELECT " has 7, the two Chinese characters are 8 and 9, the
  // comma 10, the space 11, so FROM begins at 12. In bytes it would be 16.
  EXPECT_EQ(executeSqlQuery(file_, "SELECT 名称, FROM table1").error.value_or(""),
            "SQL查询执行失败：数据库文件 " + std::string(file_) +
                " 无法执行该语句：语句有误，或其中的表或列不存在（语句的第 12 个字符附近）");
}

TEST_F(SqlRun, WritesAreRefusedAndTheFileStaysAsItWas) {
  makeDatabase(file_, "INSERT INTO table1 VALUES (1, 'a'), (2, 'b');");
  for (const char* sql : {"INSERT INTO table1 VALUES (3, 'c')", "DELETE FROM table1", "UPDATE table1 SET a = 9",
                          "DROP TABLE table1", "CREATE TABLE t2(x)", "ATTACH DATABASE 'other.db' AS o",
                          "PRAGMA writable_schema = 1", "SELECT load_extension('x')"}) {
    const SqlResult r = executeSqlQuery(file_, sql);
    EXPECT_FALSE(r.table) << sql;
    EXPECT_THAT(r.error.value_or(""), StartsWith("SQL查询执行失败：")) << sql;
    EXPECT_EQ(r.error.value_or(""), "SQL查询执行失败：数据库文件 " + std::string(file_) + " 在这里只能读取，这条语句不被允许")
        << sql;
  }
  // Two rows remain although a DELETE, an UPDATE and a DROP were tried on the table.
  EXPECT_EQ(rows(), "2");
  EXPECT_FALSE(std::filesystem::exists(temp_ / "other.db"));

  const SqlResult missing = executeSqlQuery((temp_ / "new.db").string(), "SELECT 1");
  EXPECT_THAT(missing.error.value_or(""), StartsWith("SQL查询执行失败："));
  EXPECT_FALSE(std::filesystem::exists(temp_ / "new.db"));
}

// A result is read up to the readers' cell limit and no further: past it the run ends with the
// box text naming the limit and no table. A stop flag that is set ends the run as stopped, with
// neither table nor box, however long the statement would run.
TEST_F(SqlRun, ResultsStopAtTheCellLimitAndAtTheStopFlag) {
  // Thirty rows of two columns are 60 cells, so a limit of 60 just fits and 59 is one too few.
  const std::string counting = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c LIMIT 30) SELECT x, x AS y FROM c";
  const SqlResult fits = executeSqlQuery(file_, counting, {nullptr, 60});
  ASSERT_TRUE(fits.table) << fits.error.value_or("");
  EXPECT_EQ(fits.table->rowCount(), 30u);
  const SqlResult over = executeSqlQuery(file_, counting, {nullptr, 59});
  EXPECT_FALSE(over.table);
  // Reaching a limit is an error with a text, not a stop; stopped is kept for the flag.
  EXPECT_FALSE(over.stopped);
  EXPECT_THAT(over.error.value_or(""), StartsWith("处理查询结果时出错：查询结果超过 59 个单元格的上限"));
  EXPECT_EQ(SqlRunLimits{}.maxCells, io::kMaxSheetCells);

  // The flag is set before the run begins, so the test needs no second thread. The statement has
  // no LIMIT, and only the flag or a result limit could end it.
  const auto stop = std::make_shared<std::atomic<bool>>(true);
  const std::string endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x FROM c";
  const SqlResult stopped = executeSqlQuery(file_, endless, {stop, io::kMaxSheetCells});
  EXPECT_TRUE(stopped.stopped);
  EXPECT_FALSE(stopped.table);
  EXPECT_FALSE(stopped.error);
}

// A statement that never ends by itself makes a result that grows until the memory budget stops it:
// the run ends with the box that names the bound, and no table. The test runs once as it is, and
// once more in a process of its own whose address space is limited to the budget plus 1.5 GB
// (SqlBudget.TheBudgetEndsTheRunBeforeTheAddressSpaceLimit); that process hands the budget over in
// VELTORA_SQL_BUDGET_CHILD.
TEST(SqlBudget, AnEndlessResultEndsAtTheBudget) {
  const char* given = std::getenv("VELTORA_SQL_BUDGET_CHILD");
  // Without the variable the budget is 16 MiB, which keeps the ordinary run short; in the child it
  // is the number of bytes its parent passed.
  const size_t budget = given != nullptr ? std::stoull(given) : size_t{16} << 20;
  TempFolder temp;
  const std::string file = (temp / "any.db").string();
  makeDatabase(file, "CREATE TABLE table1(x INTEGER);");
  // The text column makes each row heavier. The test relies on the budget being used up before
  // kMaxSheetCells, which would end the run with a different text.
  const std::string endless =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x, '第 ' || x || ' 行的一段较长的文字' AS t FROM c";
  const SqlResult r = executeSqlQuery(file, endless, {nullptr, io::kMaxSheetCells, budget});
  EXPECT_FALSE(r.table);
  EXPECT_FALSE(r.stopped);
  EXPECT_THAT(r.error.value_or(""),
              StartsWith("处理查询结果时出错：查询结果超过 " + workbench::database::memoryText(budget) + " 的内存上限（2 列，已读 "));
}

TEST(SqlBudget, TheBudgetEndsTheRunBeforeTheAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#else
  // The default is 1 GiB or a quarter of the physical memory, whichever is less.
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
  // With 2 GiB of memory a quarter is 512 MiB and that is the budget; from 4 GiB upwards it stays
  // at 1 GiB.
  EXPECT_EQ(defaultSqlResultBudget(),
            std::min<unsigned long long>(1ull << 30, static_cast<unsigned long long>(pages) * pageSize / 4));
  EXPECT_EQ(SqlRunLimits{}.maxBytes, defaultSqlResultBudget());
  for (const size_t budget : {size_t{64} << 20}) {
    SCOPED_TRACE(budget);
    // Writes out buffered output first, so that what the parent printed so far comes before the
    // child's lines.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // 3 << 29 is 1,610,612,736 bytes, 1.5 GiB, the room for the program itself and its libraries
      // beside the result.
      const rlim_t limit = budget + (size_t{3} << 29);  // the budget plus 1.5 GB
      const rlimit bound{limit, limit};
      ::setenv("VELTORA_SQL_BUDGET_CHILD", std::to_string(budget).c_str(), 1);
      // The limit survives the exec, and /proc/self/exe is this same test program. The filter
      // picks the one budget test, so the child does not fork again. If the limit or the exec
      // fails, the child leaves with 127 and the parent's last check reports it.
      if (::setrlimit(RLIMIT_AS, &bound) == 0)
        ::execl("/proc/self/exe", "sql_budget_child", "--gtest_filter=SqlBudget.AnEndlessResultEndsAtTheBudget", nullptr);
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status has a meaning only after a normal exit, so a child killed by a signal, such
    // as an abort when memory ran out, is told apart first.
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the run under the address-space limit did not end with the budget's box";
  }
#endif
}

}  // namespace sql_assist_test
}  // namespace veltora::assist::code
