// The trail's literal text through a saved workbook, and the replay protocol.
#include <gtest/gtest.h>

#include <array>
#include <sstream>

#include "core/text/pyliteral.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "workbench/cleaning/operations.h"
#include "workbench/cleaning/replay.h"
#include "workbench/cleaning/session.h"
#include "workbench/cleaning/trail.h"
#include "workbench/tables/helpers_files.h"

namespace veltora::workbench {
namespace replay_test {

using table::Cell;
using table::Column;
using table::Table;
using testsupport::column;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;
using text::PyValue;

// A closing newline gives no extra empty element: "a\nb\n" yields two lines. The line counts below
// rely on this.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Each row is method, columns and parameters. The last two are literal text that is not checked
// here, so a test can pass a blank or malformed cell and see how the replay reports it.
Table trail(const std::vector<std::array<std::string, 3>>& rows) {
  std::vector<Cell> m, c, p;
  for (const auto& row : rows) {
    m.push_back(T(row[0]));
    c.push_back(T(row[1]));
    p.push_back(T(row[2]));
  }
  return make({{"方法", m}, {"作用列", c}, {"参数", p}});
}

TEST(TrailText, SavedAndReadBackEqual) {
  // Names and values that stress the literal writer: both quotes, a backslash, the ideographic
  // space, Chinese, floats, None and a nested trail.
  TrailRecord quoted{"复制合并", {"it's", "say \"hi\" it's", "年龄\u3000段", "a\\b"},
                     PyValue::dict({{PyValue::str("new_column_name"), PyValue::str("新\t列")},
                                    {PyValue::str("separator"), PyValue::str("；")}})};
  // 0.1 has no exact binary form, so the digits written must parse back to the very same double
  // for the comparison to hold.
  TrailRecord numbers{"填充空值", {"x"},
                      PyValue::dict({{PyValue::str("fill_value"), PyValue::real(0.1)},
                                     {PyValue::str("fill_method"), PyValue::str("均值填充")}})};
  // None has to come back as a value of its own, neither the text "None" nor a missing key.
  TrailRecord none{"填充空值", {"x"},
                   PyValue::dict({{PyValue::str("fill_value"), PyValue::none()},
                                  {PyValue::str("fill_method"), PyValue::str("最大值填充")}})};
  const Table inner = trail({{"重命名列", "['a']", "{'new_column_name': 'b'}"}});
  // A batch step carries its whole trail as a value under "guize", so one parameter cell contains
  // complete literals of other cells.
  TrailRecord nested{"批量规整", {}, PyValue::dict({{PyValue::str("guize"), columnForm(inner)}})};
  const std::vector<TrailRecord> records = {quoted, numbers, none, nested};

  testing::TempFolder folder;
  const auto path = folder.path() / "轨迹.xlsx";
  EXPECT_TRUE(saveTableWorkbook(path, trailTable(records)).warnings.empty());
  const Table back = readImportFile(path);
  ASSERT_EQ(back.rowCount(), records.size());
  EXPECT_EQ(column(back, "作用列")[0], R"(["it's", 'say "hi" it\'s', '年龄\u3000段', 'a\\b'])");
  for (size_t row = 0; row < records.size(); ++row) {
    EXPECT_EQ(back.at(row, "方法"), T(records[row].method));
    // Compares parsed values, not text, so this checks that nothing is lost on the way through the
    // file, whatever quoting was chosen.
    EXPECT_EQ(trailCellLiteral(back.at(row, "参数")), records[row].params) << row;
    PyValue::Items names;
    for (const auto& name : records[row].columns) names.push_back(PyValue::str(name));
    EXPECT_EQ(trailCellLiteral(back.at(row, "作用列")), PyValue::list(names)) << row;
  }
  // The inner cells of the nested trail are texts inside the outer mapping.
  EXPECT_NE(column(back, "参数")[3].find("\"['a']\""), std::string::npos) << column(back, "参数")[3];
}

TEST(TrailText, TrailTableAndConsoleForm) {
  const std::vector<TrailRecord> records = {{"查看数据", {}, PyValue::dict()}};
  const Table t = trailTable(records);
  // A record without columns or parameters is written as "[]" and "{}", not as blank cells. The
  // difference matters, because a blank column cell makes a row fail on replay, as the Protocol
  // test shows.
  EXPECT_EQ(testsupport::dump(t), (std::vector<std::string>{"方法 | 作用列 | 参数", "查看数据 | [] | {}"}));
  EXPECT_EQ(trailText(records), "[{'方法': '查看数据', '作用列': [], '参数': {}}]");
}

TEST(Replay, Protocol) {
  // Labels 5, 7, 9; a misspelt name (done nothing, so no completion line); a row missing a key; an
  // empty column cell; a view row; an unparsable cell; a skipped row; and a row that completes
  // after it.
  Table log = trail({{"查看数据", "[]", "{}"},
                     {"复制合并X", "['a']", "{}"},
                     {"复制合并", "['a']", "{'new_column_name': 'c'}"},
                     {"复制合并", "", "{'new_column_name': 'c', 'separator': ''}"},
                     {"复制合并", "['a']", "__import__('os')"},
                     {"复制合并", "['a']", "{'new_column_name': 'b', 'separator': ''}"},
                     {"复制合并", "['a', 'b']", "{'new_column_name': 'c', 'separator': '-'}"}});
  // Messages name a row by its label, not its position: the third row is reported as 9.
  log.setRowLabels(Column::int64s({5, 7, 9, 11, 13, 15, 17}));
  // A further column must not disturb the replay, and no message mentions it.
  log.append("源文件", Column::fromCells(std::vector<Cell>(7, T("x.xlsx"))));
  const Table df = make({{"a", {T("x"), M()}}, {"b", {I(1), I(2)}}});
  std::ostringstream console;
  const Table out = CLEAN_replay_operations(df, log, console);
  const std::vector<std::string> got = lines(console.str());
  // The view row, the misspelt name and the duplicate column give one line each, the three
  // failures give three, the last row gives two, and the closing line makes nine.
  ASSERT_EQ(got.size(), 9u) << console.str();
  EXPECT_EQ(got[0], "操作完成：5 查看数据");
  EXPECT_EQ(got[1], "不支持的操作：复制合并X");
  // rfind with position 0 tests for a prefix. The reason after it is left open here.
  EXPECT_EQ(got[2].rfind("操作失败：9 复制合并 原因：", 0), 0u) << got[2];
  EXPECT_EQ(got[3].rfind("操作失败：11 复制合并 原因：", 0), 0u) << got[3];
  EXPECT_EQ(got[4].rfind("操作失败：13 复制合并 原因：", 0), 0u) << got[4];
  // Row 15 asks for column b, which the table already has. The operation prints its own message
  // and changes nothing, so no completion line with the label follows.
  EXPECT_EQ(got[5], "错误：新列名与现有列名重复");
  EXPECT_EQ(got[6], "已合并列，并创建新列：c");
  EXPECT_EQ(got[7], "操作完成：17 复制合并");
  EXPECT_EQ(got[8], "所有批量规整工作完成。");
  // The empty cell in a is merged as the text "nan", so the second row becomes "nan-2" and not
  // "-2".
  EXPECT_EQ(column(out, "c"), (std::vector<std::string>{"x-1", "nan-2"}));
  EXPECT_FALSE(df.has("c"));  // the caller's table is not changed
}

// A trail's real fill value for a column of whole numbers is cut toward zero, and refused beyond
// 64 bits.
TEST(Replay, FillValuesOfWholeNumberColumns) {
  const Table df = make({{"i", {I(1), I(2)}}});
  // 3.9 becomes 3. The largest 64-bit integer is about 9.22e18, so 1e+19 lies just beyond it and
  // -1e+300 far below the smallest. Column i has no empty cell, so the value is judged even when
  // there is nothing to fill.
  for (const auto& [value, line] : {std::pair{"3.9", "已在列 ['i'] 中填充空值：3"}, std::pair{"1e+19", "错误：填充值与列的数据类型不匹配"},
                                    std::pair{"-1e+300", "错误：填充值与列的数据类型不匹配"}}) {
    SCOPED_TRACE(value);
    std::ostringstream console;
    // The value is pasted in without quotes, so that it parses as a number and not as text.
    CLEAN_replay_operations(df, trail({{"填充空值", "['i']", std::string("{'fill_value': ") + value + ", 'fill_method': '手工填写'}"}}),
                            console);
    EXPECT_EQ(lines(console.str())[0], line) << console.str();
  }
}

TEST(Replay, NestedTwoLevelsAndNoMethodColumn) {
  // The innermost trail creates k with "1" and the middle one then replaces "1" by "2". A final
  // "2" therefore shows that the steps ran in order and that each level handed its table up to the
  // next.
  const Table inner = trail({{"新建一列", "[]", "{'new_column_name': 'k', 'new_column_valuex': '1'}"}});
  // Each level must be turned into literal text before the next level can hold it in a cell, so
  // the innermost cells end up quoted twice.
  const std::string innerText = text::pyRepr(PyValue::dict({{PyValue::str("guize"), columnForm(inner)}}));
  const Table middle = trail({{"批量规整", "[]", innerText}, {"替换字符", "['k']", "{'find_text': '1', 'replace_text': '2'}"}});
  const std::string middleText = text::pyRepr(PyValue::dict({{PyValue::str("guize"), columnForm(middle)}}));
  const Table outer = trail({{"批量规整", "['a']", middleText}});
  std::ostringstream console;
  const Table out = CLEAN_replay_operations(make({{"a", {T("x")}}}), outer, console);
  EXPECT_EQ(column(out, "k"), (std::vector<std::string>{"2"}));
  const std::string all = console.str();
  size_t finals = 0;
  for (size_t at = all.find("所有批量规整工作完成。"); at != std::string::npos; at = all.find("所有批量规整工作完成。", at + 1)) ++finals;
  // Each of the three levels prints the closing line once.
  EXPECT_EQ(finals, 3u);
  const std::vector<std::string> got = lines(all);
  EXPECT_EQ(got[got.size() - 3], "已完成批量规整");
  EXPECT_EQ(got[got.size() - 2], "操作完成：0 批量规整");

  const Table noMethod = make({{"作用列", {T("[]")}}, {"参数", {T("{}")}}});
  std::ostringstream quiet;
  // A log without the method column throws before anything is printed, unlike a bad row, which is
  // reported while the replay goes on.
  EXPECT_THROW(CLEAN_replay_operations(make({{"a", {T("x")}}}), noMethod, quiet), Error);
  EXPECT_EQ(quiet.str(), "");
}

TEST(Session, DispatchRecordsCompletedOperationsOnly) {
  CleaningSession session(make({{"A", {T("x"), T("y")}}, {"C", {T("1"), T("2")}}}));
  std::ostringstream console;
  // Stands for a user who picks no trail file. A batch step then ends as Nothing and leaves no
  // record.
  const TrailFileReader none = [] { return std::nullopt; };
  using Kind = ConfirmResult::Kind;
  // No column is selected, so there is nothing to delete.
  EXPECT_EQ(session.on_confirm("删除本列", {}, {}, none, console).kind, Kind::Refused);
  // The log is still empty here. The same request returns ShowTrail further down, once operations
  // have been recorded.
  EXPECT_EQ(session.on_confirm("查看轨迹", {}, {}, none, console).kind, Kind::Nothing);
  // Refused because the new name A is already taken.
  EXPECT_EQ(session.on_confirm("复制合并", {"A", "C"}, {{"new_column_entry", "A"}}, none, console).kind, Kind::Refused);
  // "a+" is an incomplete expression, which ends as Failed and not as Refused.
  EXPECT_EQ(session.on_confirm("两列运算", {"A", "C"}, {{"Eseparator_entry", "a+"}, {"Enew_column_entry", "z"}}, none,
                               console).kind,
            Kind::Failed);
  EXPECT_EQ(session.on_confirm("批量规整", {}, {}, none, console).kind, Kind::Nothing);
  EXPECT_EQ(session.on_confirm("查看数据", {}, {}, none, console).kind, Kind::Completed);
  EXPECT_EQ(session.on_confirm("复制合并", {"A", "C"}, {{"new_column_entry", "AC"}, {"separator_entry", ";"}}, none,
                               console).kind,
            Kind::Completed);
  const Table five = trail({{"新建一列", "[]", "{'new_column_name': 'n', 'new_column_valuex': ''}"}});
  EXPECT_EQ(session.on_confirm("批量规整", {}, {}, [&] { return std::optional<Table>(five); }, console).kind,
            Kind::Completed);
  // Of the eight confirmations so far, three completed: the view, the merge and the batch. A view
  // counts although it changes no data.
  ASSERT_EQ(session.operation_log().size(), 3u);
  EXPECT_EQ(session.df().names(), (std::vector<std::string>{"A", "C", "AC", "n"}));
  const ConfirmResult shown = session.on_confirm("查看轨迹", {}, {}, none, console);
  ASSERT_EQ(shown.kind, Kind::ShowTrail);
  EXPECT_EQ(column(shown.trail, "方法"), (std::vector<std::string>{"查看数据", "复制合并", "批量规整"}));
  // The batch record replays its nested trail elsewhere.
  Table saved = shown.trail;
  // Positions 1 and 2 are 作用列 and 参数, in the order trailTable writes them. They are put into text
  // form before the replay, which reads its cells as literals.
  saved.replace(1, textColumn(saved.column(1)));
  saved.replace(2, textColumn(saved.column(2)));
  std::ostringstream again;
  const Table replayed = CLEAN_replay_operations(make({{"A", {T("p")}}, {"C", {T("q")}}}), saved, again);
  // Column n comes from the nested trail, so the batch record brings its own steps and needs no
  // file when replayed.
  EXPECT_EQ(replayed.names(), (std::vector<std::string>{"A", "C", "AC", "n"}));
  EXPECT_EQ(column(replayed, "AC"), (std::vector<std::string>{"p;q"}));
}

}  // namespace replay_test
}  // namespace veltora::workbench
