/*
 * Feeds clicked summary rows to SETTING_ReportType and checks the action, the rule and the source
 * rows that come back. The clicked row carries a tag in 报表类型 that picks the rule and names its
 * columns. Where a summary function of the workbench makes the row, its tag is tested together
 * with the code that reads it. Expected rows are listed by hand or found by naive(), and labels()
 * turns a result into source positions for the comparison. The SQL tests query a small SQLite file
 * of their own instead of the source table.
 */
#include "workbench/frame/drill_down.h"

#include <sqlite3.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "core/platform/error.h"
#include "tests/support/temp_folder.h"
#include "workbench/tables/helpers_count.h"
#include "workbench/tables/pivot_dialogs.h"
#include "workbench/tables/pivot_engine.h"
#include "tests/support/table_fixture.h"

namespace veltora::workbench {
namespace drill_down_test {

using testsupport::F;
using testsupport::I;
using testsupport::T;
using testsupport::make;

using table::Cell;
using table::Column;
using table::Table;
using Cells = std::vector<Cell>;
using Texts = std::vector<std::string>;

// A default-constructed cell is a missing value. The fixture also holds one Cell::none(), which
// group_nan must count as missing too.
const Cell NA;

// The source rows of the fixture: drug names with "(", "." and "+", multi-value reaction cells,
// missing cells in text, number and object columns.
Table source() {
  // The expected lists below are positions in these rows, so a row moved or a cell changed here
  // changes them. Row 7 repeats the drug, dose and score of row 0, which gives the grouped rule a
  // group with two rows.
  return make({
      {"报告编码", {T("r0"), T("r1"), T("r2"), T("r3"), T("r4"), T("r5"), T("r6"), T("r7")}},
      {"药品名称", {T("阿司匹林(肠溶)"), T("阿司匹林"), T("a.c"), T("abc"), T("C++"), T("C"), NA, T("阿司匹林(肠溶)")}},
      {"不良反应", {T("皮疹;瘙痒"), T("皮疹"), T("头痛(轻)"), T("a.c;abc"), NA, T("皮疹;头痛(轻)"), T("瘙痒"), T("C++")}},
      {"剂量", {I(1), I(2), I(3), I(1), I(2), I(3), I(1), I(1)}},
      {"评分", {F(1.5), NA, F(3.0), F(1.5), NA, F(2.0), F(3.0), F(1.5)}},
      {"备注", {T("x"), I(7), NA, Cell::none(), T("皮疹"), T("a.c"), T(""), T("C++(")}},
      {"grouped_flag", {T("y"), NA, T("y"), NA, T("y"), T("y"), T("y"), NA}},
  });
}

// Row labels of a drilled table, as positions in the source.
std::vector<int64_t> labels(const Table& rows) {
  // Compares rows by label rather than by content: rows 0 and 7 agree in several columns, and only
  // the label tells them apart. This needs a drilled table to keep the integer labels of its
  // source.
  std::vector<int64_t> out;
  for (size_t row = 0; row < rows.rowCount(); ++row) out.push_back(rows.rowLabel(row).asInt());
  return out;
}

// The naive reading of each rule: test every source row on its own.
std::vector<int64_t> naive(const Table& ori, const std::function<bool(size_t)>& keep) {
  // Positions are collected in ascending order, so comparing them with labels() also checks that
  // the drilled rows keep the order of the source.
  std::vector<int64_t> out;
  for (size_t row = 0; row < ori.rowCount(); ++row)
    if (keep(row)) out.push_back(static_cast<int64_t>(row));
  return out;
}

// A cell that is not text never matches, not even the empty part. The search is literal, so "(" or
// "+" needs no escaping.
bool textContains(const Cell& cell, const std::string& part) {
  return cell.isText() && cell.asText().find(part) != std::string::npos;
}

TEST(DrillDown, GroupedRowsOfACountTableMatchTheNaiveSelection) {
  const Table ori = source();
  const Table counts = SMALL_add_count_and_ratio(ori, {"药品名称", "剂量"});
  // Without this guard an almost empty count table would let the loop below pass while testing
  // next to nothing.
  ASSERT_GT(counts.rowCount(), 4u);
  for (size_t r = 0; r < counts.rowCount(); ++r) {
    const RowRecord record = rowRecordAt(counts, r);
    const DrillOutcome outcome = SETTING_ReportType(record, "psur", ori);
    ASSERT_EQ(outcome.action, DrillOutcome::Action::kOpenTab);
    EXPECT_EQ(outcome.rule, "grouped");
    // The methon given in must come out unchanged; the SQL rule, tested further down, answers "0"
    // instead.
    EXPECT_EQ(outcome.methon, "psur");
    EXPECT_EQ(outcome.rows.names(), ori.names());
    const std::string drug = *findInRecord(record, "药品名称");
    const std::string dose = *findInRecord(record, "剂量");
    // The record holds grid texts, so number cells of the source are compared by their text form:
    // dose 1 equals "1".
    EXPECT_EQ(labels(outcome.rows), naive(ori, [&](size_t row) {
                return table::textForm(ori.at(row, "药品名称")) == drug && table::textForm(ori.at(row, "剂量")) == dose;
              })) << drug << " " << dose;
    // The count shown in the row must equal the number of rows it opens. For 阿司匹林(肠溶) with dose 1
    // these are rows 0 and 7, so 2.
    EXPECT_EQ(static_cast<size_t>(std::stoi(*findInRecord(record, "计数"))), outcome.rows.rowCount());
  }
}

TEST(DrillDown, GroupedCasesByHand) {
  const Table ori = source();
  // A tag is the text of a Python mapping: its key picks the rule, and its list names the columns
  // whose clicked texts select the rows.
  const std::string tag = "{'grouped':['药品名称']}";
  const struct {
    const char* clicked;
    std::vector<int64_t> rows;
  } cases[] = {
      {"阿司匹林(肠溶)", {0, 7}},  // "(" is an ordinary character
      {"a.c", {2}},               // "." matches only itself
      {"C++", {4}},
      {"nan", {6}},   // the clicked text of a missing cell finds the missing cells
      {"合计", {}},   // the totals row: an empty tab
      {"阿司匹林", {1}},  // whole texts, not parts
  };
  for (const auto& c : cases) {
    const DrillOutcome outcome = SETTING_ReportType({{"药品名称", c.clicked}, {"报表类型", tag}}, "0", ori);
    ASSERT_EQ(outcome.action, DrillOutcome::Action::kOpenTab) << c.clicked;
    EXPECT_EQ(labels(outcome.rows), c.rows) << c.clicked;
    EXPECT_EQ(outcome.rows.names(), ori.names());
  }
  // Numbers in the source match their text form; an empty list opens the whole source.
  EXPECT_EQ(labels(SETTING_ReportType({{"评分", "1.5"}, {"报表类型", "{'grouped':['评分']}"}}, "0", ori).rows),
            (std::vector<int64_t>{0, 3, 7}));
  EXPECT_EQ(SETTING_ReportType({{"报表类型", "{'grouped':[]}"}}, "0", ori).rows.rowCount(), ori.rowCount());
  // A custom pivot's tag drills by its group columns; double-quoted names and no blanks read too.
  EXPECT_EQ(labels(SETTING_ReportType({{"药品名称", "abc"}, {"剂量", "1"},
                                       {"报表类型", "{'grouped':['药品名称','剂量'], 'custom_pivot':{'报告编码': '剂量'}}"}},
                                      "0", ori)
                       .rows),
            (std::vector<int64_t>{3}));
  // Whole texts are compared, so C opens row 5 and leaves out C++ in row 4.
  EXPECT_EQ(labels(SETTING_ReportType({{"药品名称", "C"}, {"报表类型", "{\"grouped\": [\"药品名称\"]}"}}, "0", ori).rows),
            (std::vector<int64_t>{5}));
}

TEST(DrillDown, TheTotalsRowOfAPivotOpensAnEmptyTab) {
  const Table ori = make({{"伤害", {T("严重"), T("一般"), T("严重")}},
                          {"性别", {T("男"), T("女"), T("女")}},
                          {"报告编码", {T("a"), T("b"), T("c")}}});
  PivotSpec spec;
  spec.row_labels = {"伤害"};
  spec.col_labels = std::vector<std::string>{"性别"};
  spec.value_cols = {"报告编码"};
  spec.agg_methods = {"count"};
  const Table pivot = TOOLS_create_pivot_tool(ori, spec).table;
  // Records that the totals row was met, since a pivot without one would otherwise pass without
  // testing the case this test is named for.
  bool sawTotals = false;
  for (size_t r = 0; r < pivot.rowCount(); ++r) {
    const RowRecord record = rowRecordAt(pivot, r);
    const DrillOutcome outcome = SETTING_ReportType(record, "0", ori);
    ASSERT_EQ(outcome.action, DrillOutcome::Action::kOpenTab);
    // No source row has 合计 as its 伤害, so the ordinary comparison finds nothing. The tab still
    // opens, with the columns of the source and no rows.
    if (*findInRecord(record, "伤害") == "合计") {
      sawTotals = true;
      EXPECT_EQ(outcome.rows.rowCount(), 0u);
      EXPECT_EQ(outcome.rows.names(), ori.names());
    } else {
      EXPECT_GT(outcome.rows.rowCount(), 0u);
    }
  }
  EXPECT_TRUE(sawTotals);
}

TEST(DrillDown, GroupSepFindsTheClickedItemLiterally) {
  const Table ori = source();
  const Table counts = SMALL_add_count_and_ratio_exp(ori, "不良反应", ";");
  for (size_t r = 0; r < counts.rowCount(); ++r) {
    const RowRecord record = rowRecordAt(counts, r);
    const DrillOutcome outcome = SETTING_ReportType(record, "0", ori);
    ASSERT_EQ(outcome.action, DrillOutcome::Action::kOpenTab);
    EXPECT_EQ(outcome.rule, "group_sep");
    const std::string item = *findInRecord(record, "不良反应");
    // The clicked item is one part of a multi-value cell, so a row belongs to the result when its
    // cell contains the item: 皮疹 is found in rows 0, 1 and 5.
    EXPECT_EQ(labels(outcome.rows), naive(ori, [&](size_t row) { return textContains(ori.at(row, "不良反应"), item); }))
        << item;
  }
  const struct {
    const char* column;
    const char* clicked;
    std::vector<int64_t> rows;
  } cases[] = {
      {"不良反应", "a.c", {3}},          // no longer matches "abc" alone
      {"不良反应", "头痛(", {2, 5}},     // an unbalanced parenthesis is just a character
      {"不良反应", "C++", {7}},
      {"不良反应", "瘙", {0, 6}},        // part of a longer item still matches
      {"不良反应", "Rash", {}},
      {"备注", "7", {}},                 // a number cell is no text
      {"备注", "nan", {}},               // nor is a missing cell
      {"备注", "", {0, 4, 5, 6, 7}},     // every text cell contains the empty text
  };
  for (const auto& c : cases) {
    // The tag names the same column as the clicked cell, because the rule looks up the clicked
    // text in the row under the column name from the tag.
    const std::string tag = std::string("{'group_sep':['") + c.column + "']}";
    const DrillOutcome outcome = SETTING_ReportType({{c.column, c.clicked}, {"报表类型", tag}}, "0", ori);
    EXPECT_EQ(labels(outcome.rows), c.rows) << c.column << " " << c.clicked;
  }
}

TEST(DrillDown, FenciNarrowsOverEveryListedColumn) {
  const Table ori = source();
  // The keyword is read from 关键词 and must stand in both columns of the same row. 皮疹 is in 不良反应 of
  // rows 0, 1 and 5 but in 备注 of row 4 alone, so nothing is left and an empty tab opens.
  const std::string tag = "{'fenci':['不良反应', '备注']}";
  for (const char* keyword : {"皮疹", "a.c", "(", "C", "+", "x"}) {
    const DrillOutcome outcome = SETTING_ReportType({{"关键词", keyword}, {"计数", "2"}, {"报表类型", tag}}, "0", ori);
    ASSERT_EQ(outcome.action, DrillOutcome::Action::kOpenTab);
    EXPECT_EQ(outcome.rule, "fenci");
    EXPECT_EQ(labels(outcome.rows), naive(ori, [&](size_t row) {
                return textContains(ori.at(row, "不良反应"), keyword) && textContains(ori.at(row, "备注"), keyword);
              })) << keyword;
  }
  // One answer fixed by hand, so that the comparison with naive() does not rest on empty results
  // alone: only row 7 has "+" in both columns.
  EXPECT_EQ(labels(SETTING_ReportType({{"关键词", "+"}, {"报表类型", tag}}, "0", ori).rows), (std::vector<int64_t>{7}));
}

TEST(DrillDown, GroupNanAndAKeyWordInsideAColumnName) {
  const Table ori = source();
  const struct {
    const char* tag;
    std::vector<int64_t> rows;
  } cases[] = {
      {"{'group_nan':['药品名称']}", {6}},
      {"{'group_nan':['评分']}", {1, 4}},
      {"{'group_nan':['备注']}", {2, 3}},  // None counts as missing, the empty text does not
      // The column name contains "grouped": the parsed keys decide, not the raw text.
      {"{'group_nan':['grouped_flag']}", {1, 3, 7}},
  };
  // The clicked row holds none of the tagged columns. This rule needs no clicked text, as it
  // selects by the missing cells of the source, whereas grouped fails on a column that the row
  // lacks.
  for (const auto& c : cases) {
    // Each row of a missing-value summary carries its own tag.
    const DrillOutcome outcome = SETTING_ReportType({{"列名", "x"}, {"报表类型", c.tag}}, "psur", ori);
    ASSERT_EQ(outcome.action, DrillOutcome::Action::kOpenTab) << c.tag;
    EXPECT_EQ(outcome.rule, "group_nan");
    EXPECT_EQ(outcome.methon, "psur");
    EXPECT_EQ(labels(outcome.rows), c.rows) << c.tag;
  }
  // A column named like a later key under grouped still reads as grouped.
  const Table other = make({{"group_nan", {T("a"), T("b"), T("a")}}});
  const DrillOutcome outcome = SETTING_ReportType({{"group_nan", "a"}, {"报表类型", "{'grouped':['group_nan']}"}}, "0", other);
  EXPECT_EQ(outcome.rule, "grouped");
  EXPECT_EQ(labels(outcome.rows), (std::vector<int64_t>{0, 2}));
}

TEST(DrillDown, TagsWithoutDrillDownAndBrokenTags) {
  const Table ori = source();
  // A tag that does not read as a mapping shows the clicked record, and a mapping without a known
  // key does nothing. A known key with an unusable list or row throws, as the failing tags further
  // down show.
  const struct {
    const char* tag;
    DrillOutcome::Action action;
  } cases[] = {
      {"逐条查看", DrillOutcome::Action::kShowRecord},
      {"", DrillOutcome::Action::kShowRecord},
      {"nan", DrillOutcome::Action::kShowRecord},
      {"['grouped']", DrillOutcome::Action::kShowRecord},  // a literal, but no mapping
      {"{'grouped':['药品名称']", DrillOutcome::Action::kShowRecord},
      {"__import__('os').system('true')", DrillOutcome::Action::kShowRecord},
      {"{'other':['药品名称']}", DrillOutcome::Action::kNothing},
      {"{'custom_pivot':{}}", DrillOutcome::Action::kNothing},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SETTING_ReportType({{"药品名称", "C"}, {"报表类型", c.tag}}, "0", ori).action, c.action) << c.tag;

  // A table without the tag column shows the record; so does drillDownRow.
  const Table plain = make({{"名称", {T("阿司匹林")}}, {"数量", {I(3)}}});
  // The same table serves as tab and source here. The record comes back with the grid texts it was
  // given, so the number 3 is the text "3".
  const DrillOutcome shown = drillDownRow(plain, {"阿司匹林", "3"}, "0", plain);
  EXPECT_EQ(shown.action, DrillOutcome::Action::kShowRecord);
  EXPECT_EQ(shown.record, (RowRecord{{"名称", "阿司匹林"}, {"数量", "3"}}));
  EXPECT_EQ(SETTING_ReportType({{"名称", "x"}, {"报表类型", "逐条查看"}}, "0", plain).record,
            (RowRecord{{"名称", "x"}, {"报表类型", "逐条查看"}}));

  // The clicked row for these tags has 药品名称 and 报表类型 only. 剂量 exists in the source but not in that
  // row, and this is enough to fail.
  const char* const failing[] = {
      "{'grouped':'药品名称'}",        // no list
      "{'grouped':[1.5]}",             // no column name
      "{'grouped':['不存在']}",        // a column the source lacks
      "{'grouped':['剂量']}",          // a column the clicked row lacks
      "{'group_sep':['剂量']}",
      "{'fenci':['不良反应']}",        // no 关键词 in the row
      "{'group_nan':[]}",
      "{'SQL':['药品名称']}",          // no 数据库文件 in the row
  };
  for (const char* tag : failing) {
    try {
      SETTING_ReportType({{"药品名称", "C"}, {"报表类型", tag}}, "0", ori);
      ADD_FAILURE() << tag;
    } catch (const Error& error) {
      // rfind from position 0 yields 0 only when the message starts with the prefix. An exception
      // of another type is not caught here and fails the test.
      EXPECT_EQ(std::string(error.what()).rfind("下钻失败：", 0), 0u) << error.what();
    }
  }
}

TEST(DrillDown, RowRecordsPairNamesWithGridTexts) {
  // There are fewer texts than names: c has no text and gets no entry, rather than an empty one.
  EXPECT_EQ(makeRowRecord({"a", "b", "c"}, {"1", "2"}), (RowRecord{{"a", "1"}, {"b", "2"}}));
  // A repeated name keeps its first place and takes the later text.
  EXPECT_EQ(makeRowRecord({"a", "b", "a"}, {"1", "2", "3"}), (RowRecord{{"a", "3"}, {"b", "2"}}));
  const Table ori = source();
  const RowRecord record = rowRecordAt(ori, 1);
  // A missing cell reads as "nan" in a record, which is the text the grouped rule matches against
  // missing cells of the source.
  EXPECT_EQ(*findInRecord(record, "评分"), "nan");
  EXPECT_EQ(*findInRecord(record, "剂量"), "2");
  // An absent column gives a null pointer, so the result may be dereferenced directly only where
  // the column is known to be in the record.
  EXPECT_EQ(findInRecord(record, "无此列"), nullptr);
  EXPECT_EQ(recordCells({{"a", "1"}}), (table::CellMap{{T("a"), T("1")}}));
  // drillDownRow pairs the tab's column names with the grid texts.
  const Table counts = SMALL_add_count_and_ratio(ori, {"药品名称"});
  // The grid texts of the first row, in column order. The single group column comes first and the
  // count second, hence values[1] below.
  std::vector<std::string> values;
  for (size_t c = 0; c < counts.columnCount(); ++c) values.push_back(counts.text(0, c));
  const DrillOutcome outcome = drillDownRow(counts, values, "0", ori);
  EXPECT_EQ(outcome.rows.rowCount(), static_cast<size_t>(std::stoi(values[1])));
}

TEST(DrillDown, BatchPivotRowsSelectThroughTheirColumnName) {
  Table working = source();
  BatchPivotRequest request;
  request.columns = {"药品名称", "不良反应"};
  request.method = "count";
  request.countColumn = "报告编码";
  const Table result = batchPivot(working, request);
  ASSERT_GT(result.rowCount(), 0u);
  for (size_t r = 0; r < result.rowCount(); ++r) {
    const RowRecord record = rowRecordAt(result, r);
    // Drills into the very table handed to batchPivot, not a fresh source(), so both sides of the
    // comparison below see the same cells.
    const DrillOutcome outcome = SETTING_ReportType(record, "0", working);
    ASSERT_EQ(outcome.action, DrillOutcome::Action::kOpenTab);
    EXPECT_EQ(outcome.rule, "batch");
    const std::string column = *findInRecord(record, "列名");
    const std::string item = *findInRecord(record, "项目");
    // Here the whole cell must equal the item, unlike group_sep: a cell reading 皮疹;瘙痒 does not
    // match the item 皮疹.
    EXPECT_EQ(labels(outcome.rows),
              naive(working, [&](size_t row) { return working.text(row, working.position(column)) == item; }))
        << column << " " << item;
  }
}

// ---- SQL ----

void execute(sqlite3* db, const char* sql) {
  // sqlite3_exec sets the message only on an error, so it may still be null when it is streamed. A
  // failed ASSERT leaves this function only, and the caller goes on.
  char* message = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
}

// Gives each test a new folder with its own database, so that nothing one test does to the file
// reaches the next.
class SqlDrillDown : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (folder_ / "分组.db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    // Inside a quoted SQL name a doubled quote stands for one, so the third column is called 说"明.
    // The column types differ so that the tests can check the cell types read back.
    execute(db, "CREATE TABLE table1 (\"药品\" TEXT, \"剂量\" INTEGER, \"说\"\"明\" TEXT, \"分数\" REAL)");
    // The last drug is stored as x' OR '1'='1, text that would change the condition if it were
    // pasted into the query. The NULL score tests how a missing value is read.
    execute(db,
            "INSERT INTO table1 VALUES ('阿司匹林(肠溶)', 1, 'x', 1.5), ('阿司匹林(肠溶)', 2, 'y', NULL), "
            "('C++', 1, 'z', 2.0), ('x'' OR ''1''=''1', 3, 'w', 0.5)");
    execute(db, "CREATE TABLE other (a TEXT)");
    sqlite3_close(db);
  }

  // Builds a clicked row as the SQL rule needs it: the cells, then the database path and the tag.
  // It relies on path_, which SetUp fills.
  RowRecord row(std::vector<std::pair<std::string, std::string>> cells, const std::string& tag) const {
    RowRecord record(cells.begin(), cells.end());
    record.emplace_back("数据库文件", path_);
    record.emplace_back("报表类型", tag);
    return record;
  }

  testing::TempFolder folder_;
  std::string path_;
};

TEST_F(SqlDrillDown, QueriesTable1WithBoundValues) {
  const Table ori = source();
  // Clicked values are texts even for the INTEGER column 剂量; SQLite converts a text compared with
  // such a column, so "2" finds the number 2.
  const struct {
    RowRecord cells;
    const char* tag;
    size_t rows;
  } cases[] = {
      {{{"药品", "阿司匹林(肠溶)"}, {"剂量", "2"}}, "{'SQL':['药品', '剂量']}", 1},
      {{{"药品", "阿司匹林(肠溶)"}}, "{'SQL':['药品', '剂量']}", 2},  // 剂量 is not in the row: skipped
      {{{"药品", "C++"}}, "{'SQL':['药品']}", 1},
      {{{"说\"明", "y"}}, "{'SQL':['说\"明']}", 1},                    // a quote inside a column name
      {{{"药品", "x' OR '1'='1"}}, "{'SQL':['药品']}", 1},            // a bound value, not SQL
      {{{"药品", "' OR 1=1 --"}}, "{'SQL':['药品']}", 0},
      {{}, "{'SQL':['药品', '剂量']}", 4},                              // no condition: all of table1
  };
  for (const auto& c : cases) {
    const DrillOutcome outcome = SETTING_ReportType(row(c.cells, c.tag), "psur", ori);
    ASSERT_EQ(outcome.action, DrillOutcome::Action::kOpenTab) << c.tag;
    EXPECT_EQ(outcome.rule, "SQL");
    // psur goes in, but a tab opened from the database answers "0".
    EXPECT_EQ(outcome.methon, "0");
    EXPECT_EQ(outcome.rows.rowCount(), c.rows) << c.tag;
    // An empty query result has no columns at all, while the other rules keep the source's columns
    // even without rows.
    if (c.rows > 0) EXPECT_EQ(outcome.rows.names(), (Texts{"药品", "剂量", "说\"明", "分数"}));
    else EXPECT_EQ(outcome.rows.columnCount(), 0u);
  }
  const Table both = SETTING_ReportType(row({{"药品", "阿司匹林(肠溶)"}}, "{'SQL':['药品']}"), "0", ori).rows;
  // Cells keep the types of the database: an INTEGER becomes a whole number, a REAL a floating
  // one, and NULL reads as "nan". Row 0 is taken to be the first row inserted.
  EXPECT_EQ(both.at(0, "剂量"), I(1));
  EXPECT_EQ(both.text(1, both.position("分数")), "nan");
  EXPECT_EQ(both.at(0, "分数"), F(1.5));
}

TEST_F(SqlDrillDown, FailuresNameTheCauseAndCreateNothing) {
  const Table ori = source();
  const std::string missing = (folder_ / "无此文件.db").string();
  RowRecord record = {{"药品", "C++"}, {"数据库文件", missing}, {"报表类型", "{'SQL':['药品']}"}};
  try {
    SETTING_ReportType(record, "0", ori);
    ADD_FAILURE();
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("数据库文件不存在"), std::string::npos) << error.what();
  }
  // A plain sqlite3_open creates a file that does not exist, so the drill-down must fail without
  // leaving an empty database behind.
  EXPECT_FALSE(std::filesystem::exists(missing));

  // A file without table1, a condition column that table1 lacks, a file that is no database.
  const std::string noTable = (folder_ / "空.db").string();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(noTable.c_str(), &db), SQLITE_OK);
    execute(db, "CREATE TABLE other (a TEXT)");
    sqlite3_close(db);
  }
  const std::string text = (folder_ / "文本.db").string();
  { FILE* file = fopen(text.c_str(), "w"); fputs("not a database, just some text that is long enough", file); fclose(file); }
  // The second case matters because SQLite can take a double-quoted name that matches no column
  // for a string, which would give an empty result instead of an error. For the text file, opening
  // alone reports nothing; the error comes with the first read.
  const struct {
    std::string file;
    const char* column;
  } cases[] = {{noTable, "药品"}, {path_, "不在表中"}, {text, "药品"}};
  for (const auto& c : cases) {
    // The size is compared after the failure to show that the failed query wrote nothing to the
    // file.
    const auto before = std::filesystem::file_size(c.file);
    try {
      SETTING_ReportType({{c.column, "C++"}, {"数据库文件", c.file}, {"报表类型", std::string("{'SQL':['") + c.column + "']}"}},
                         "0", ori);
      ADD_FAILURE() << c.file;
    } catch (const Error& error) {
      // Errors from SQLite itself carry this prefix, unlike the 下钻失败 messages for unusable tags.
      EXPECT_EQ(std::string(error.what()).rfind("SQLite Error: ", 0), 0u) << error.what();
    }
    EXPECT_EQ(std::filesystem::file_size(c.file), before);
  }
}

}  // namespace drill_down_test
}  // namespace veltora::workbench
