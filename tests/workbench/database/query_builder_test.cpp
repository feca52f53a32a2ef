/*
 * These tests pin the SQL text that the query builder makes from a column and a typed condition,
 * for both builder variants, and then run such text against a real SQLite file. The first three
 * tests are pure string work: buildCondition turns input into one condition, mergeCondition adds
 * it to a clause, and handBack takes the leading keyword off again. The fixture tests chain the
 * same steps, feeding merged clauses to runClause on a read-only connection and checking rows,
 * column names and the wording of errors. Both variants appear throughout because they differ in
 * parentheses, in recognising input and in what they refuse.
 */
#include "workbench/database/query_builder.h"

#include <gtest/gtest.h>
#include <fstream>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"

namespace veltora::workbench::database {
namespace query_builder_test {

using testsupport::I;
using testsupport::M;
using testsupport::T;
using Kind = ConditionOutcome::Kind;

// One row of the grammar table: buildCondition called with the first three fields must give this
// kind and this text. Rows of kind Ignored expect an empty text.
struct GrammarCase {
  BuilderVariant variant;
  std::string column;
  std::string text;
  Kind kind;
  std::string expected;  // the condition, or the refusal's text
};

const auto C = BuilderVariant::Current;
const auto E = BuilderVariant::Earlier;

TEST(QueryGrammar, FormsOfBothVariants) {
  // The first column holds a repeat, a missing value and every character that needs care in a LIKE
  // pattern. Its five cells give three tests: "A%" once with its percent sign escaped, "b'c" with
  // the quote doubled and no ESCAPE since it has no wildcard, and "x_y\" with both the underscore
  // and the backslash escaped. The second column has only missing values, which gives an error and
  // not an empty condition.
  const table::Table df = testsupport::make({
      {"名称", {T("A%"), T("b'c"), M(), T("A%"), T("x_y\\")}},
      {"空", {M(), M(), M(), M(), M()}},
      {"数", {I(3), I(4), I(3), I(5), I(6)}},
  });
  // The first characters decide the form: "!5" is refused as a bad comparison, while " >5" with
  // its leading space is plain text to search for. Column names are quoted with inner double
  // quotes doubled, so a"b becomes "a""b". Several rows differ only in the variant, so a change to
  // one variant's rules should leave the other's rows as they are.
  const std::vector<GrammarCase> cases = {
      // comparison form: the number compares as a number, text-stored or not
      {C, "年龄", ">5", Kind::Condition, "\"年龄\" > CAST(5 AS NUMERIC)"},
      {C, "年龄", "> 5", Kind::Condition, "\"年龄\" > CAST(5 AS NUMERIC)"},
      {C, "年龄", "!=5", Kind::Condition, "\"年龄\" <> CAST(5 AS NUMERIC)"},
      {C, "年龄", ">= 12.5", Kind::Condition, "\"年龄\" >= CAST(12 AS NUMERIC)"},
      {C, "年龄", ">5|<3", Kind::Condition, "\"年龄\" > CAST(5 AS NUMERIC)"},
      {C, "年龄", "!5", Kind::Error, "比较符号无效，请使用 >、<、>=、<=、!= 或 =。"},
      {C, "年龄", "==5", Kind::Error, "比较符号无效，请使用 >、<、>=、<=、!= 或 =。"},
      {C, "年龄", "<>5", Kind::Condition, "\"年龄\" LIKE '%<>5%'"},
      {C, "年龄", " >5", Kind::Condition, "\"年龄\" LIKE '% >5%'"},
      {C, "a\"b", "=1", Kind::Condition, "\"a\"\"b\" = CAST(1 AS NUMERIC)"},
      // date range: the whole end day, cut at fixed places without validation
      {C, "报告日期", "time(20240501-20240531)", Kind::Condition,
       "substr(\"报告日期\", 1, 10) BETWEEN '2024-05-01' AND '2024-05-31'"},
      {C, "报告日期", "time(202405-202406)", Kind::Condition,
       "substr(\"报告日期\", 1, 10) BETWEEN '2024-05-' AND '2024-06-'"},
      {C, "报告日期", "time(2024-05-01-2024-05-31)", Kind::Error,
       "日期范围的格式无效，请写成 'time(YYYYMMDD-YYYYMMDD)'。"},
      {C, "报告日期", "time()", Kind::Error, "日期范围的格式无效，请写成 'time(YYYYMMDD-YYYYMMDD)'。"},
      {C, "报告日期", "TIME(20240501-20240531)", Kind::Condition, "\"报告日期\" LIKE '%TIME(20240501-20240531)%'"},
      // table column: literal matches, first appearance, no missing values
      {C, "品名", "df['名称']", Kind::Condition,
       "(\"品名\" LIKE '%A\\%%' ESCAPE '\\' OR \"品名\" LIKE '%b''c%' OR \"品名\" LIKE '%x\\_y\\\\%' ESCAPE '\\')"},
      {C, "品名", "df['名称']|x", Kind::Condition,
       "(\"品名\" LIKE '%A\\%%' ESCAPE '\\' OR \"品名\" LIKE '%b''c%' OR \"品名\" LIKE '%x\\_y\\\\%' ESCAPE '\\')"},
      {C, "品名", "df['数']", Kind::Condition, "(\"品名\" LIKE '%3%' OR \"品名\" LIKE '%4%' OR \"品名\" LIKE '%5%' OR \"品名\" LIKE '%6%')"},
      {C, "品名", "df['无']", Kind::Error, "列名 '无' 不存在于 DataFrame 中。"},
      {C, "品名", "df['空']", Kind::Error, "列 '空' 中没有有效数据。"},
      {C, "品名", "df['']", Kind::Condition, "\"品名\" LIKE '%df['''']%'"},
      // alternatives and substring
      {C, "x", "a|b", Kind::Condition, "(\"x\" LIKE '%a%' OR \"x\" LIKE '%b%')"},
      {C, "x", "a|", Kind::Condition, "(\"x\" LIKE '%a%' OR \"x\" LIKE '%%')"},
      {C, "x", "it's", Kind::Condition, "\"x\" LIKE '%it''s%'"},
      {C, "", "a", Kind::Warning, "请先选择列名"},
      {C, "x", "", Kind::Warning, "请输入查询条件"},
      {C, "x", " ", Kind::Condition, "\"x\" LIKE '% %'"},
      // the earlier dialog: no parentheses of its own, recognition by the ends, empty input ignored
      {E, "x", ">=18", Kind::Condition, "\"x\" >= CAST(18 AS NUMERIC)"},
      {E, "x", "a|b", Kind::Condition, "\"x\" LIKE '%a%' OR \"x\" LIKE '%b%'"},
      {E, "x", "abc", Kind::Condition, "\"x\" LIKE '%abc%'"},
      {E, "x", "df['名称'] ", Kind::Condition, "\"x\" LIKE '%df[''名称''] %'"},
      {E, "x", "df['名称']|x", Kind::Condition, "\"x\" LIKE '%df[''名称'']%' OR \"x\" LIKE '%x%'"},
      {E, "x", "df['']", Kind::Error, "列名 '' 不存在于 DataFrame 中。"},
      {E, "x", "df['数']", Kind::Condition, "\"x\" LIKE '%3%' OR \"x\" LIKE '%4%' OR \"x\" LIKE '%5%' OR \"x\" LIKE '%6%'"},
      {E, "", "a", Kind::Ignored, ""},
      {E, "x", "", Kind::Ignored, ""},
  };
  for (const GrammarCase& c : cases) {
    const ConditionOutcome out = buildCondition(c.variant, c.column, c.text, &df);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(out.kind, c.kind);
    // The field to compare is picked by the kind that came back, not the expected one, so a row of
    // the wrong kind also shows the text it really produced.
    EXPECT_EQ(out.kind == Kind::Condition ? out.condition : out.text, c.expected);
    if (c.kind == Kind::Error || c.kind == Kind::Warning) {
      EXPECT_EQ(out.title, c.kind == Kind::Error ? "Error" : "警告");
    }
  }
  // Kept out of the table because the loop passes a table for every row; here the pointer is null
  // and the table form must answer with its own message.
  EXPECT_EQ(buildCondition(C, "x", "df['名称']", nullptr).text, "未提供 DataFrame。");
}

TEST(QueryGrammar, NineHundredValuesGiveLikeTestsAndMoreGiveAnInList) {
  // Both sides of the limit: 900 distinct values still give LIKE tests, 901 switch to the IN list
  // and a console warning.
  for (size_t count : {size_t{900}, size_t{901}}) {
    std::vector<table::Cell> cells;
    for (size_t i = 0; i < count; ++i) cells.push_back(T("v" + std::to_string(i)));
    // The repeated value makes 901 cells out of 900 distinct ones, so counting cells instead of
    // distinct values would cross the limit in the first round.
    cells.push_back(T("v0"));
    const table::Table df = testsupport::make({{"c", cells}});
    for (BuilderVariant variant : {C, E}) {
      const ConditionOutcome out = buildCondition(variant, "x", "df['c']", &df);
      ASSERT_EQ(out.kind, Kind::Condition);
      if (count == 900) {
        EXPECT_TRUE(out.consoleLine.empty());
        // rfind with position 0 can only match at the start, so this is a prefix test. The current
        // variant opens a parenthesis before the OR chain, the earlier one does not.
        EXPECT_EQ(out.condition.rfind(variant == C ? "(\"x\" LIKE '%v0%' OR " : "\"x\" LIKE '%v0%' OR ", 0), 0u);
      } else {
        EXPECT_EQ(out.consoleLine, "警告：列 'c' 中有 901 个唯一值，可能会导致性能问题。");
        // The IN list is the same for both variants and needs no parentheses, being a single test.
        // It matches whole values, where the LIKE tests match parts.
        EXPECT_EQ(out.condition.rfind("\"x\" IN ('v0', 'v1', ", 0), 0u);
        // The last seven characters are 'v900') and show that the list runs to the final value
        // without being cut.
        EXPECT_EQ(out.condition.substr(out.condition.size() - 7), "'v900')");
      }
    }
  }
}

TEST(QueryGrammar, MergingAndHandBack) {
  struct MergeCase {
    BuilderVariant variant;
    std::string clause, condition, expected;
  };
  // Parentheses come from different places: the current variant joins with a bare AND, relying on
  // buildCondition to have wrapped its OR chains, while the earlier one wraps each condition here.
  // Mixing the two would let AND bind tighter than OR and change which rows match. The current
  // variant also normalises the clause and drops one that does not begin with WHERE; the earlier
  // one keeps the existing text untouched, blanks included.
  const std::vector<MergeCase> merges = {
      {C, "", "A", "WHERE A"},
      {C, "WHERE A", "B", "WHERE A AND B"},
      {C, "  where  A \n", "B", "WHERE A AND B"},
      {C, "WHERE", "B", "WHERE B"},
      {C, "ORDER BY x", "B", "WHERE B"},
      {E, "", "A", "WHERE (A)"},
      {E, "WHERE (A)", "B", "WHERE (A) AND (B)"},
      {E, " \n ", "B", " \n WHERE (B)"},
      {E, "ORDER BY x", "B", "ORDER BY x AND (B)"},
      {E, "where (a)", "B", "where (a) AND (B)"},
  };
  for (const MergeCase& m : merges) EXPECT_EQ(mergeCondition(m.variant, m.clause, m.condition), m.expected) << m.clause;

  // One leading WHERE is removed, in either case and only as a whole word, along with the blanks
  // around the clause. The word stays where it is part of a name or inside a quoted value, and so
  // do the condition's own parentheses.
  const std::vector<std::pair<std::string, std::string>> backs = {
      {" WHERE \"x\" > CAST(1 AS NUMERIC) \n", "\"x\" > CAST(1 AS NUMERIC)"},
      {"where a = 1", "a = 1"},
      {"WHERE (\"x\" >= 18)", "(\"x\" >= 18)"},
      {"\"x\" LIKE '%NOWHERE%'", "\"x\" LIKE '%NOWHERE%'"},
      {"WHERE \"x\" LIKE '%WHERE%'", "\"x\" LIKE '%WHERE%'"},
      {"WHEREVER = 1", "WHEREVER = 1"},
      {"", ""},
  };
  for (const auto& [clause, expected] : backs) EXPECT_EQ(handBack(clause), expected) << clause;
}

// GoogleTest builds a new fixture object for each test, so each gets its own folder and a freshly
// filled database.
class QueryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    // The ages are stored as text on purpose: compared as text, '9' would sort after '18'. The
    // table name contains spaces and double quotes to exercise quoting, and the AUTOINCREMENT
    // column makes SQLite create its internal sqlite_sequence table.
    const char* sql =
        "CREATE TABLE \"t \"\"q\"\" 1\" (\"年龄\" TEXT, \"报告编码\" INTEGER, \"报告日期\" TEXT);"
        "INSERT INTO \"t \"\"q\"\" 1\" VALUES ('9', 7, '2024-05-31 23:10:00'), ('18', 8, '2024-06-01'),"
        " ('30', 9, '2024-05-01');"
        "CREATE TABLE zeta (a TEXT);"
        "CREATE TABLE seq (id INTEGER PRIMARY KEY AUTOINCREMENT);";
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  std::filesystem::path path() const { return folder_ / "q.db"; }
  testing::TempFolder folder_;
};

TEST_F(QueryRunTest, RunsTheClauseOnAQuotedTableAndRefusesWrites) {
  const auto opened = openReadOnly(path().string());
  const SignalDatabase& db = *opened;
  // The expected table is the last one created but the first by name, so creation order does not
  // decide.
  const std::string table = builderTable(db);
  EXPECT_EQ(table, "seq");  // sqlite_sequence is not a table of the user's
  const std::string name = "t \"q\" 1";

  // These two forms never look at a table, so null is fine. Merged, they leave one row: age 9
  // fails the numeric test against 18, age 18 is dated 2024-06-01 and falls outside the range, and
  // age 30 on 2024-05-01 passes both.
  std::string clause = mergeCondition(C, "", buildCondition(C, "年龄", ">=18", nullptr).condition);
  clause = mergeCondition(C, clause, buildCondition(C, "报告日期", "time(20240501-20240531)", nullptr).condition);
  const auto rows = runClause(C, db, name, clause);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(testsupport::dump(*rows), (std::vector<std::string>{"年龄 | 报告编码 | 报告日期", "30 | 9 | 2024-05-01"}));
  // The column is declared INTEGER in the database, yet the result delivers it as text.
  EXPECT_EQ(rows->column("报告编码").type(), table::ColumnType::Text);

  // A query without matches still returns a table with its column names, which is different from
  // the empty optional below.
  const auto none = runClause(C, db, name, "WHERE 年龄 = 'x'");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->rowCount(), 0u);
  EXPECT_EQ(none->names(), (std::vector<std::string>{"年龄", "报告编码", "报告日期"}));

  // The current variant declines a blank clause, or one that does not start with WHERE, by
  // returning no value. The earlier variant runs both kinds, so an empty clause reads all three
  // rows.
  EXPECT_FALSE(runClause(C, db, name, "  ").has_value());
  EXPECT_FALSE(runClause(C, db, name, "ORDER BY 1").has_value());
  EXPECT_EQ(runClause(E, db, name, "LIMIT 1")->rowCount(), 1u);
  EXPECT_EQ(runClause(E, db, name, "")->rowCount(), 3u);

  EXPECT_THROW(runClause(C, db, name, "WHERE 1; DELETE FROM zeta"), SqliteError);
  // zeta has a single column, so the UNION is well formed by itself and a column count mismatch
  // cannot be what makes this throw.
  EXPECT_THROW(runClause(E, db, "zeta", "WHERE 1=1 UNION SELECT sql FROM sqlite_master; DROP TABLE zeta"), SqliteError);
  // A column the table does not have is named as the user wrote it; any other fault of the statement
  // keeps SQLite's sentence, which says where in the statement it found the fault. SQLite's words
  // stay on the console.
  const std::pair<std::string, std::string> faults[] = {
      {"WHERE nosuch = 1", "列“nosuch”不存在"},
      {"WHERE \"no \"\"such\"\"\" = 1", "列“no \"such\"”不存在"},
      {"WHERE 年龄 > 1 AND [缺少的列] < 2", "列“缺少的列”不存在"},
      {"WHERE 年龄 >", "无法执行该语句：语句有误，或其中的表或列不存在"},
      {"WHERE 年龄 AN 1", "无法执行该语句：语句有误，或其中的表或列不存在（语句的第 "},
      {"WHERE nosuchfunction(年龄) = 1", "无法执行该语句：语句有误，或其中的表或列不存在"},
  };
  // Each expected text is searched for as a part of the message, since one of them stops just
  // before the position number.
  for (const auto& [where, told] : faults) {
    try {
      runClause(C, db, name, where);
      // Reached only if the statement ran; without it a missing exception would pass unnoticed.
      ADD_FAILURE() << "ran: " << where;
    } catch (const SqliteError& e) {
      EXPECT_NE(std::string(e.what()).find(told), std::string::npos) << where << ": " << e.what();
    }
  }
}

TEST_F(QueryRunTest, AFileThatIsNoDatabaseOrHasNoTableIsRefused) {
  {
    // The inner scope closes the stream, so the text is on disk before the file is opened as a
    // database.
    std::ofstream out(folder_ / "text.db");
    out << "not a database at all, just text that is long enough to be looked at";
  }
  // Opening and looking up the table sit in one expression because SQLite may not read the file's
  // header until the first query; the error may come from either step.
  EXPECT_THROW(builderTable(SignalDatabase((folder_ / "text.db").string())), SqliteError);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder_ / "empty.db").c_str(), &db), SQLITE_OK);
  // SQLite writes nothing for a new file until something is stored, so setting user_version yields
  // a real database without tables instead of a file of 0 bytes.
  sqlite3_exec(db, "PRAGMA user_version = 1", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_THROW(builderTable(SignalDatabase((folder_ / "empty.db").string())), SqliteError);
}

}  // namespace query_builder_test
}  // namespace veltora::workbench::database
