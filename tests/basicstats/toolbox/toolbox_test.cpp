/*
 * Runs the toolbox functions on small tables built in memory and compares whole result columns, so
 * a change in row order, number format or missing-cell text fails a test as surely as a wrong
 * count. Most grouping, join and SQL tests start from one shared five-row table. The save and web
 * view tests write into temporary folders and read the files back, judging a workbook by its
 * content as well as its name. The longer tests generate data by rule or from a fixed seed, then
 * check SQL copies and searches row by row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>

#include "basicstats/primitives/keyword_lists.h"
#include "basicstats/primitives/search_text.h"
#include "basicstats/toolbox/autotable.h"
#include "basicstats/toolbox/deep_view.h"
#include "basicstats/toolbox/saving.h"
#include "basicstats/toolbox/sql_query.h"
#include "basicstats/toolbox/views.h"
#include "basicstats/viewer/drill_down.h"
#include "core/io/read.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/thread_pool.h"
#include "core/text/regex.h"
#include "tests/support/save_losses.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::basicstats {
namespace toolbox_test {

using table::Cell;
using table::Column;
using table::Table;
using testsupport::column;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::T;

// Expected values below depend on the irregularities here. Rows 0 and 1 share report code 1, so
// counting rows and counting distinct reports give different answers. "A*B" and "AB" differ only
// by the asterisk, row 4 lacks product, dose and fault, and the fault texts include a quote, a
// trailing separator and an item starting with 分隔符. Changing a cell shifts results in several
// tests. Each call builds a fresh table.
Table reports() {
  return testsupport::makeTable({{"报告编码", {T("1"), T("1"), T("2"), T("3"), T("4")}},
                                 {"产品名称", {T("A*B"), T("A*B"), T("AB"), T("C"), M()}},
                                 {"伤害", {T("严重伤害"), T("其他"), T("其他"), T("死亡"), T("其他")}},
                                 {"剂量", {F(1.5), F(2.0), F(2.0), F(3.0), M()}},
                                 {"器械故障表现", {T("破裂；断裂"), T("破裂"), T("it's；"), T("分隔符x；破裂"), M()}}});
}

TEST(ToolboxTest, TermDictionaries) {
  std::vector<double> steps;
  AutotableRequest request{"拆分成字典(X-Y)", "产品名称", "器械故障表现"};
  // Called once per finished group here: two product groups give 1/2 and 2/2.
  request.progress = [&](double done, double all) { steps.push_back(done / all); };
  const AutotableOutcome outcome = TOOLS_Autotable_0(reports(), request);
  const Table& t = *outcome.table;
  // The dictionary path drops the asterisk, so "A*B" and "AB" form one group, while row 4 with its
  // missing product forms none.
  EXPECT_EQ(column(t, "产品名称"), (std::vector<std::string>{"AB", "C"}));
  // These are rows, not distinct reports: AB gathers rows 0, 1 and 2, although they hold only
  // report codes 1 and 2.
  EXPECT_EQ(column(t, "计数"), (std::vector<std::string>{"3", "1"}));
  // Row 0 gives 破裂 and 断裂, row 1 gives 破裂 again, and row 2 splits into "it's" and an empty term
  // after its trailing separator. A term with an apostrophe switches to double quotes. For C, the
  // item 分隔符x is left out and only 破裂 remains.
  EXPECT_EQ(column(t, "所有项目"), (std::vector<std::string>{"{'破裂':2,'断裂':1,\"it's\":1,'':1,}", "{'破裂':1,}"}));
  EXPECT_EQ(column(t, "报表类型")[0], "dfx_deepview_['产品名称']");
  EXPECT_EQ(steps, (std::vector<double>{0.5, 1.0}));
  EXPECT_TRUE(outcome.source.has("c"));
  // A number column groups by its text form.
  const Table numeric = *TOOLS_Autotable_0(reports(), {"拆分成字典(X-Y)", "剂量", "器械故障表现"}).table;
  // The most frequent group comes first: 2.0 has two rows, while 1.5 and 3.0 have one each. The
  // missing dose gets no group.
  EXPECT_EQ(column(numeric, "剂量"), (std::vector<std::string>{"2.0", "1.5", "3.0"}));
  EXPECT_EQ(TOOLS_Autotable_0(reports(), {"分组统计"}).notice, "分组项请选择至少一列。");
}

TEST(ToolboxTest, GroupingCrossTableAndElements) {
  const AutotableOutcome grouped = TOOLS_Autotable_0(reports(), {"分组统计", "产品名称", "产品名称"});
  // With no value item set, the count falls back to distinct report codes, and the log tells the
  // user so.
  EXPECT_EQ(grouped.log, "值项未配置,将使用报告编码进行唯一值计数。");
  EXPECT_EQ(column(*grouped.table, "产品名称"), (std::vector<std::string>{"A*B", "AB", "C", "这个没有填写"}));
  // Four groups hold one distinct report each, hence 25.0. Counting rows instead would give A*B
  // two of five, or 40.0. Unlike the dictionary path, this one keeps "A*B" apart from "AB" and
  // gives the missing product a group of its own.
  EXPECT_EQ(column(*grouped.table, "构成比(%)"), (std::vector<std::string>{"25.0", "25.0", "25.0", "25.0"}));
  // The filled copy is what the rows drill into; the shown table keeps its missing cell.
  const auto drilled = std::get<DrillResult>(trefun_1({*grouped.table, 3, grouped.source, 10, "器械"}));
  EXPECT_EQ(drilled.table.rowCount(), 1u);
  EXPECT_TRUE(reports().column("产品名称").isMissing(4));
  // A cross table under "nunique" with a report in two groups: "All" still reads 100.0.
  const AutotableOutcome cross = TOOLS_Autotable_0(reports(), {"数据透视", "产品名称", "伤害", "", "报告编码", "唯一值计数"});
  const Table& c = *cross.table;
  EXPECT_EQ(c.names(), (std::vector<std::string>{"产品名称", "严重伤害", "其他", "死亡", "计数", "构成比(%)", "报表类型"}));
  EXPECT_EQ(column(c, "产品名称"), (std::vector<std::string>{"All", "A*B", "AB", "C"}));
  // Report 1 appears in A*B under both 严重伤害 and 其他, yet A*B has the same share as AB, so it counts
  // once there. The three product shares add up to 75.0, which is why "All" cannot be checked as
  // their sum. The missing product has no row in this table.
  EXPECT_EQ(column(c, "构成比(%)"), (std::vector<std::string>{"100.0", "25.0", "25.0", "25.0"}));
  EXPECT_EQ(column(c, "死亡"), (std::vector<std::string>{"1", "0", "0", "1"}));
  EXPECT_THROW(TOOLS_deep_view(reports(), {"伤害"}, {"报告编码", "nunique"}, 1), Error);
  // Element counts: each distinct term once, in order; unmatched terms left out.
  const Table elements = TOOLS_count_elements(reports(), T("破裂|断裂|破裂|漏"), "器械故障表现");
  EXPECT_EQ(column(elements, "index"), (std::vector<std::string>{"破裂", "断裂"}));
  // 破裂 is found in rows 0, 1 and 3. Row 3 counts although its text begins with the 分隔符x item that
  // the dictionary path leaves out.
  EXPECT_EQ(column(elements, "计数"), (std::vector<std::string>{"3", "1"}));
  EXPECT_EQ(column(elements, "报表类型")[0], "dfx_deepvie2_['器械故障表现']");
}

TEST(ToolboxTest, Joins) {
  // The key AB occurs twice with different makers, one key is missing, and 伤害 exists in both
  // tables, so one join meets a duplicate key, an absent key and a name clash.
  const Table external = testsupport::makeTable(
      {{"产品名称", {T("AB"), T("AB"), T("C"), M()}}, {"伤害", {T("x"), T("y"), T("z"), T("w")}}, {"厂家", {T("甲"), T("乙"), T("丙"), T("丁")}}});
  AutotableRequest request{"追加外部表格信息", "产品名称"};
  request.externalTable = [&] { return std::optional<Table>(external); };
  const Table added = *TOOLS_Autotable_0(reports(), request).table;
  // A left join onto reports(): the second AB row in the external table must not multiply the
  // report row.
  EXPECT_EQ(added.rowCount(), 5u);
  // AB takes 甲, the first of its two external rows. "A*B" finds no partner because the join
  // compares names with the asterisk in place.
  EXPECT_EQ(column(added, "厂家"), (std::vector<std::string>{"nan", "nan", "甲", "丙", "nan"}));  // a missing key matches nothing
  EXPECT_TRUE(added.has("伤害_x") && added.has("伤害_y"));
  request.methon = "添加到外部表格";
  const Table into = *TOOLS_Autotable_0(reports(), request).table;
  // The direction is reversed: the four external rows are kept in order, so both AB rows receive
  // report 2, and the row without a key stays without a report.
  EXPECT_EQ(column(into, "报告编码"), (std::vector<std::string>{"2", "2", "3", "nan"}));
  request.externalTable = [] { return std::optional<Table>(); };
  // An empty optional means that no external table was supplied; the outcome then carries no
  // table, so callers have to test it before dereferencing.
  EXPECT_FALSE(TOOLS_Autotable_0(reports(), request).table);
}

TEST(ToolboxTest, SavedWorkbookReadsBack) {
  testing::TempFolder folder;
  Table data = reports();
  // Integer codes go in so that the type check after reading back proves the save turned them into
  // text.
  data.assign("报告编码", Column::int64s({11, 12, 13, 14, 15}));
  data.assign("详细描述T", Column::fromCells({T("{'a':1,}"), M(), T("1"), T("2"), T("3")}));
  for (const char* name : {"保存.xls", "保存.xlsx"}) {
    TOOLS_save_dict(data, folder / name);
    EXPECT_EQ(veltora::testing::sheetNames(folder / name), std::vector<std::string>{"字典数据"});
    const Table back = veltora::testing::readSheet(folder / name);
    // The row labels occupy the first column, which reads back under this name, so data columns
    // start at position 1.
    EXPECT_EQ(back.name(0), "Unnamed: 0");
    // Codes and details are text cells; a missing detail stays an empty cell.
    EXPECT_EQ(column(back, "报告编码"), (std::vector<std::string>{"11", "12", "13", "14", "15"}));
    EXPECT_EQ(back.column("报告编码").type(), table::ColumnType::Text);
    EXPECT_TRUE(back.column("详细描述T").isMissing(1));
    EXPECT_EQ(back.column("详细描述T").text(2), "1");
  }
  EXPECT_EQ(io::detectFormat(folder / "保存.xls"), io::FileFormat::Xls);
  // Beyond one XLS sheet (255 columns besides the row labels): an XLSX workbook under the ".xls"
  // name, read back whole.
  Table wide(1);
  for (int column = 0; column < 256; ++column) wide.append("c" + std::to_string(column), Column::int64s({1}));
  TOOLS_save_dict(wide, folder / "宽.xls");
  EXPECT_EQ(io::detectFormat(folder / "宽.xls"), io::FileFormat::Xlsx);
  // 256 data columns plus the row labels.
  EXPECT_EQ(veltora::testing::readSheet(folder / "宽.xls").columnCount(), 257u);
  TOOLS_savetxt("第一行\n", folder / "卡片.txt");
  TOOLS_savetxt("", folder / "卡片.txt");
  // The second save replaces the first text instead of appending to it, and saving an empty text
  // still leaves a file, of zero length.
  EXPECT_EQ(std::filesystem::file_size(folder / "卡片.txt"), 0u);
}

// The export and the web view's workbook say what they could not keep: the export in its report
// (the box that follows), the web view, which shows no box, on the console.
TEST(ToolboxTest, SavesReportWhatTheWorkbookCouldNotKeep) {
  testing::TempFolder folder;
  // The flag tells the helpers which format's losses to expect, since the two formats are not held
  // to the same list.
  for (const auto& [name, xls] : {std::pair{"保存.xls", true}, std::pair{"保存.xlsx", false}}) {
    SCOPED_TRACE(name);
    const io::WriteReport report = TOOLS_save_dict(testing::lossyTable(), folder / name);
    testing::expectLossesTold(report.warnings, "工作表“字典数据”的", xls);
    testing::expectWorkbookHolds(folder / name, xls);
  }
  std::ostringstream console;
  TOOLS_web_view(testing::lossyTable(), folder.path(), console);
  std::vector<std::string> lines;
  std::istringstream told(console.str());
  for (std::string line; std::getline(told, line);) {
    EXPECT_TRUE(line.starts_with("警告：")) << line;
    // Removing the prefix leaves the bare message, so the same helper can check console lines and
    // report warnings. The length is taken in bytes from the same literal, which matters because
    // its characters are multibyte.
    lines.push_back(line.substr(std::string("警告：").size()));
  }
  testing::expectLossesTold(lines, "工作表“temp_webview”的", true);
}

TEST(ToolboxTest, SqlOverTheTable) {
  SqlTable sql(reports());
  const Table all = sql.query("select * from data");
  EXPECT_EQ(all.names().front(), "index");
  EXPECT_EQ(all.rowCount(), 5u);
  // A closing semicolon followed by a comment still counts as one statement. The missing dose does
  // not disturb the maximum, because SQL aggregates skip NULL.
  EXPECT_EQ(column(sql.query("select max(剂量) as m from data;\n -- done\n"), "m"), std::vector<std::string>{"3.0"});
  EXPECT_THROW(sql.query("select 1; select 2"), Error);
  // The call throws, yet the deletion has already taken effect: rows 0 and 1 carry code 1, leaving
  // 3 of 5 for the next query.
  EXPECT_THROW(sql.query("delete from data where 报告编码 = '1'"), Error);
  EXPECT_EQ(sql.query("select * from data").rowCount(), 3u);  // the delete stays in this window's copy
  EXPECT_THROW(sql.query("attach database ':memory:' as other"), Error);
  EXPECT_THROW(sql.query("select load_extension('x')"), Error);
  // A result without rows still carries its headings: the five data columns plus "index".
  EXPECT_EQ(sql.query("select * from data where 1 = 0").columnCount(), 6u);
  // A table with its own column "index" keeps its row labels as level_0, left out of results.
  Table indexed = reports();
  indexed.insert(0, "index", Column::texts({"a", "b", "c", "d", "e"}));
  SqlTable second(indexed);
  EXPECT_EQ(second.query("select * from data").names(), indexed.names());
  // A decimal among texts keeps its shortest round-trip text (SQLite's own would have 15 digits).
  SqlTable mixed(testsupport::makeTable({{"混合", {F(0.1 + 0.2), T("x"), F(1e-300)}}}));
  EXPECT_EQ(column(mixed.query("select 混合 from data"), "混合"), (std::vector<std::string>{"0.30000000000000004", "x", "1e-300"}));
}

// A table longer than one insert batch (and than one multi-row insert) arrives whole: every row,
// its label, and each kind of cell in its place, on both sides of the batch bounds.
TEST(ToolboxTest, SqlCopiesEveryBatch) {
  // Zero rows still has to produce a table that can be queried.
  for (const size_t rows : {size_t{0}, size_t{1}, size_t{10000}, size_t{25003}}) {
    std::vector<int64_t> whole(rows), labels(rows);
    std::vector<double> decimals(rows);
    std::vector<Cell> texts(rows);
    for (size_t row = 0; row < rows; ++row) {
      whole[row] = static_cast<int64_t>(row) * 3;
      labels[row] = static_cast<int64_t>(row) + 100;
      // Decimals are missing at every 7th row and texts at every 5th, so row 0 lacks both, row 5
      // only the text and row 7 only the decimal. A value slipping into a neighbouring column or
      // row would show up.
      decimals[row] = row % 7 == 0 ? std::nan("") : static_cast<double>(row) / 4;
      texts[row] = row % 5 == 0 ? M() : T("第" + std::to_string(row) + "行");
    }
    Table data(rows);
    data.append("整数", Column::int64s(whole));
    data.append("小数", Column::float64s(decimals));
    data.append("文字", Column::fromCells(texts));
    data.setRowLabels(Column::int64s(labels));
    SqlTable sql(data);
    EXPECT_EQ(column(sql.query("select count(*) as n, count(小数) as d, count(文字) as t from data"), "n"),
              std::vector<std::string>{std::to_string(rows)});
    // SQL promises no row order without "order by", and index is an SQL keyword, so the name must
    // be quoted.
    const Table read = sql.query("select * from data order by \"index\"");
    ASSERT_EQ(read.rowCount(), rows);
    for (size_t row = 0; row < rows; ++row) {
      ASSERT_EQ(read.at(row, "index"), Cell::integer(labels[row])) << row;
      ASSERT_EQ(read.at(row, "整数"), Cell::integer(whole[row])) << row;
      // For a missing decimal this relies on Cell's own equality; comparing raw doubles would fail
      // at row 0, as NaN never equals itself.
      ASSERT_EQ(read.at(row, "小数"), Cell::number(decimals[row])) << row;
      ASSERT_EQ(read.at(row, "文字"), texts[row]) << row;
    }
  }
}

// The advanced find searches the shared search text: fields apart, no "nan" for a missing cell.
TEST(ToolboxTest, AdvancedFind) {
  const Table data = testsupport::makeTable({{"器械故障表现", {T("导管破"), T("断裂"), M(), T("ok")}},
                                             {"伤害表现", {T("裂"), M(), T("nan"), T("出血")}}});
  // Row 0 reads 破 at the end of one field and 裂 at the start of the next, so it must not match 破裂.
  // The harm cell of row 2 holds the literal text "nan", which may match, whereas the missing
  // fault cell beside it may not. "######" stands before every search text and so finds every row,
  // as does an empty pattern, even with a column listed twice.
  const struct {
    const char* keywords;
    const char* columns;
    std::vector<std::string> rows;
  } cases[] = {{"破裂|断裂", "器械故障表现|伤害表现", {"1"}},
               {"破.裂", "器械故障表现|伤害表现", {}},  // no match across two fields
               {"######", "器械故障表现|伤害表现", {"0", "1", "2", "3"}},
               {"^######nan", "器械故障表现", {}},
               {"nan", "伤害表现", {"2"}},
               {"", "器械故障表现|器械故障表现", {"0", "1", "2", "3"}}};
  for (const auto& c : cases) {
    const Table found = plok(c.keywords, c.columns, data);
    EXPECT_EQ(found.names(), data.names());
    std::vector<std::string> labels;
    // Rows found keep the labels they had in the searched table, which is how the expected lists
    // name them.
    for (size_t row = 0; row < found.rowCount(); ++row) labels.push_back(table::textForm(found.rowLabel(row)));
    EXPECT_EQ(labels, c.rows) << c.keywords;
  }
  EXPECT_THROW(plok("破", "器械故障表现|", data), Error);
  EXPECT_THROW(plok("(", "器械故障表现", data), Error);
}

// The find matches rows in parallel pieces (text columns) or once per distinct search text (other
// columns); either way the rows are those of matching "######" + searchText row by row, on any
// number of threads.
TEST(ToolboxTest, AdvancedFindEqualsRowByRowSearch) {
  const char* const words[] = {"破裂", "断裂", "nan", "#", "出血", "破", "裂", "\n"};
  // A fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 random(5);
  std::vector<Cell> faults, harms, doses;
  for (int row = 0; row < 12000; ++row) {
    const auto cell = [&] {
      if (random() % 5 == 0) return M();
      std::string text;
      // At most two words per cell, and possibly none: an empty text then stands beside missing
      // cells, and both are searched as empty.
      for (unsigned piece = random() % 3; piece > 0; --piece) text += words[random() % 8];
      return T(text);
    };
    faults.push_back(cell());
    harms.push_back(cell());
    // Only seven different doses, 0.0 to 3.0 in halves, over 12000 rows, so many rows share a
    // search text.
    doses.push_back(random() % 4 == 0 ? M() : F(random() % 7 / 2.0));
  }
  const Table data = testsupport::makeTable({{"器械故障表现", faults}, {"伤害表现", harms}, {"剂量", doses}});
  // The plain serial definition of the search, kept free of pieces and caching so that it can
  // serve as the yardstick for plok.
  const auto reference = [&](const std::string& pattern, const std::string& columns) {
    const Column texts = searchText(data, TOOLS_get_list(Cell::text(columns)));
    const text::Regex regex(pattern);
    std::vector<uint8_t> keep(data.rowCount());
    for (size_t row = 0; row < keep.size(); ++row)
      keep[row] = regex.contains("######" + (texts.isMissing(row) ? std::string() : std::string(texts.textAt(row))));
    return data.filter(keep);
  };
  // "裂\n破" needs three words, more than one cell can hold, so its matches run across two fields
  // joined by a newline. "#{7}" is the six-character prefix followed by a cell that itself starts
  // with "#". "^######$" on 剂量 finds the missing doses.
  const struct {
    const char* pattern;
    const char* columns;
  } cases[] = {{"破裂|断裂", "器械故障表现|伤害表现"}, {"^######$", "器械故障表现|伤害表现"}, {"^######破", "伤害表现"},
               {"裂\n破", "器械故障表现|伤害表现"},  {"#{7}", "器械故障表现"},             {"1\\.5|nan", "剂量|伤害表现"},
               {"^######$", "剂量"}};
  for (const size_t threads : {1, 8}) {
    platform::setThreadCount(threads);
    for (const auto& c : cases) {
      const Table want = reference(c.pattern, c.columns);
      const Table got = plok(c.pattern, c.columns, data);
      // Guards the comparison itself: two empty tables would agree without showing anything.
      EXPECT_GT(want.rowCount(), 0u) << c.pattern;
      EXPECT_EQ(testsupport::dump(got), testsupport::dump(want)) << c.pattern << " on " << threads << " threads";
      ASSERT_EQ(got.rowCount(), want.rowCount());
      for (size_t row = 0; row < got.rowCount(); ++row) ASSERT_EQ(got.rowLabel(row), want.rowLabel(row)) << c.pattern;
    }
  }
  // The thread count is set outside plok and outlives the loop, so without this call later tests
  // in the same process would run with the 8 set last.
  platform::setThreadCount(0);
}

TEST(ToolboxTest, WebPageEscapesEveryCell) {
  testing::TempFolder folder;
  // The first cell would close a script element and inject markup if written raw. The labels 7 and
  // 9 differ from row positions, so finding 7 in the page shows that real labels are used.
  Table data = testsupport::makeTable({{"名称", {T("</script><b>x</b>"), T("a&b")}}, {"数", {I(1), I(2)}}});
  data.setRowLabels(Column::int64s({7, 9}));
  const auto page = TOOLS_web_view(data, folder.path(), std::cout);
  EXPECT_TRUE(std::filesystem::exists(folder / "temp_webview.xls"));
  std::ifstream in(page);
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(html.find("</script><b>"), std::string::npos);
  EXPECT_NE(html.find("&lt;/script&gt;&lt;b&gt;x&lt;/b&gt;"), std::string::npos);
  EXPECT_NE(html.find("a&amp;b"), std::string::npos);
  EXPECT_NE(html.find("<td>7</td>"), std::string::npos);  // the row labels come first
  EXPECT_EQ(html.find("http"), std::string::npos);      // nothing is fetched
  size_t slicers = 0;
  for (size_t at = html.find("<select"); at != std::string::npos; at = html.find("<select", at + 1)) ++slicers;
  EXPECT_EQ(slicers, 3u);
}

// The page's workbook is an XLS workbook up to an XLS sheet's limits and an XLSX workbook under the
// same name beyond them (65,535 rows; 255 columns beside the row labels); the page is written
// either way, with every row and column.
TEST(ToolboxTest, WebViewBeyondAnXlsSheetWritesXlsxAndItsPage) {
  struct Case {
    size_t rows, columns;
    bool xlsx;
  };
  // Each limit is tested at its last fitting value and one beyond, with the other dimension small.
  // A heading row and a label column take one place each: 65,535 + 1 rows and 255 + 1 columns just
  // fill a sheet of 65,536 by 256.
  for (const Case& c : {Case{65'535, 1, false}, Case{65'536, 1, true}, Case{2, 255, false}, Case{2, 256, true}}) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.columns) + " columns");
    testing::TempFolder folder;
    Table data(c.rows);
    for (size_t position = 0; position < c.columns; ++position) {
      std::vector<std::string> cells(c.rows, "v");
      // Only the last row differs from "v", and it differs per column, so finding the last
      // column's text proves that the page reaches the far corner of the table.
      cells.back() = "末行" + std::to_string(position);
      data.append("列" + std::to_string(position), Column::texts(cells));
    }
    const auto page = TOOLS_web_view(data, folder.path(), std::cout);
    const std::string workbook = platform::readFile(folder / "temp_webview.xls");
    EXPECT_EQ(workbook.substr(0, 2) == "PK", c.xlsx);                      // a ZIP archive: XLSX
    EXPECT_EQ(workbook.substr(0, 4) == "\xD0\xCF\x11\xE0", !c.xlsx);  // a compound file: XLS
    const std::string html = platform::readFile(page);
    const std::string last = std::to_string(c.columns - 1);
    EXPECT_NE(html.find("列" + last), std::string::npos);
    EXPECT_NE(html.find("<td>末行" + last + "</td>"), std::string::npos);
    // Labels count from 0, so 65,536 rows end at 65535.
    EXPECT_NE(html.find("<td>" + std::to_string(c.rows - 1) + "</td>"), std::string::npos);  // the last row's label
  }
}

TEST(ToolboxTest, CompactTableAndDictionaryText) {
  testsupport::NamedCells columns;
  for (const char* name : {"报告编码", "报告日期", "单位名称", "产品名称", "注册证编号/曾用注册证编号", "产品批号", "型号", "规格",
                           "上市许可持有人名称", "管理类别", "伤害", "伤害表现", "器械故障表现", "经营企业使用单位报告状态", "监测机构",
                           "产品类别", "医疗机构类别", "年龄", "年龄类型", "性别", "事件原因分析", "事件原因分析描述",
                           "初步处置情况", "关联性评价", "调查情况", "具体控制措施", "未采取控制措施原因"})
    columns.push_back({name, {T(std::string(name) + "1"), T(std::string(name) + "2")}});
  columns.push_back({"使用过程", {M(), T("用")}});
  columns.push_back({"事件发生日期", {T("2024-01-01"), T("2024-03-01")}});
  const Table input = testsupport::makeTable(columns);
  const Table compact = TOOLS_lumoread2(input);
  EXPECT_EQ(compact.columnCount(), 23u);
  EXPECT_EQ(compact.name(0), "规整编码");
  // The later event comes first, so the output order is the reverse of the input here.
  EXPECT_EQ(column(compact, "事件发生日期"), (std::vector<std::string>{"2024-03-01", "2024-01-01"}));
  // Output row 1 is the first input row, as the suffix 1 shows. Its missing 使用过程 is joined in as
  // "nan" rather than skipped, which keeps the parts in fixed positions.
  EXPECT_EQ(compact.column("上报机构描述").text(1), "nan●事件原因分析1●事件原因分析描述1●初步处置情况1");
  EXPECT_FALSE(input.has("分隔符"));
  const Table pairs = testsupport::makeTable({{"index", {T("破裂"), T("断裂")}}, {"计数", {I(12), I(5)}}});
  // Each entry ends with a blank line, the last one included.
  EXPECT_EQ(dictionaryText(pairs), "破裂:12\n\n断裂:5\n\n");
}

}  // namespace toolbox_test
}  // namespace veltora::basicstats
