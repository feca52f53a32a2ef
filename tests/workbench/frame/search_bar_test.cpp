#include "workbench/frame/search_bar.h"

#include <gtest/gtest.h>

#include "core/platform/error.h"
#include "workbench/frame/drill_down.h"
#include "tests/support/table_fixture.h"

namespace veltora::workbench {
namespace search_bar_test {

using testsupport::F;
using testsupport::I;
using testsupport::T;
using testsupport::column;
using testsupport::make;

using table::Cell;
using table::Column;
using table::Table;
using Cells = std::vector<Cell>;
using Texts = std::vector<std::string>;
using Rows = std::vector<int64_t>;

const Cell NA;

Table fixture() {
  Table df = make({
      {"名称", {T("阿司匹林"), T("关键词1"), NA, T("nan"), T("")}},
      {"数量", {F(1), F(3), F(5), NA, F(3)}},
      {"文本数", {T("10"), T("2"), T(" 3 "), T("-1e1"), T("5.")}},
      {"混合", {I(1), T("x"), I(2), NA, F(2.5)}},
      {"编码", {T("a"), T("a"), NA, T("b"), T("c")}},
      {"多值", {T("a;b"), T("a"), NA, T("b;c"), T("")}},
      {"字典", {T("{'k': 1}"), T("{'k': 2, 'j': 'x'}"), NA, T("no dict"), T("{}")}},
  });
  df.append("长文本", Column::texts({std::string(40, 'a') + "b", "", "", "", ""}));
  df.append("日期", Column::datetimes({0, 86'400'000'000'000, Column::kNaT, 0, 0}));
  return df;
}

// The tab's source table, told apart from the tab's table by its one column.
Table tabSource() { return make({{"源", {T("s")}}}); }

Rows labels(const Table& rows) {
  Rows out;
  for (size_t row = 0; row < rows.rowCount(); ++row) out.push_back(rows.rowLabel(row).asInt());
  return out;
}

SearchBarAction press(const char* button, const std::string& col, const std::string& text,
                      const std::string& methon = "psur") {
  return pressSearchButton(button, SearchBarRequest{fixture(), methon, tabSource(), col, text});
}

// Filters and sorts: the rows kept, in order, with the tab's mode and source table passed on.
TEST(SearchBar, FiltersAndSortsKeepRowsInOrder) {
  const struct {
    const char* button;
    const char* column;
    const char* text;
    Rows rows;
  } cases[] = {
      {"含", "名称", "阿司|关键词", {0, 1}},
      {"含", "名称", "关键词1|关键词2", {1}},  // the pre-filled example
      {"含", "名称", "", {0, 1, 2, 3, 4}},     // missing cells too
      {"含", "名称", "nan", {2, 3}},           // a missing cell reads nan
      {"含", "名称", "^关", {1}},
      {"含", "名称", "阿.匹", {0}},
      {"含", "数量", "3", {1, 4}},             // 3.0
      {"含", "名称", "  阿司  \n", {0}},       // the text is trimmed
      {"无", "名称", "阿司|关键词", {2, 3, 4}},
      {"无", "名称", "", {}},
      {"是", "名称", "nan", {2, 3}},
      {"是", "名称", "", {4}},                 // the empty text, not the missing cell
      {"等", "名称", "", {4}},
      {"是", "数量", "3", {}},                 // a float three reads 3.0
      {"等", "数量", "3.0", {1, 4}},
      {"等", "日期", "1970-01-02 00:00:00", {1}},  // dates in their text form
      {"是", "日期", "NaT", {2}},
      {"是", "文本数", "3", {}},               // cells are not trimmed
      {"大", "数量", "3", {2}},
      {"小", "数量", "3", {0}},
      {"大", "文本数", "5", {0}},              // 10 > 5 as numbers; " 3 ", "-1e1" and "5." read too
      {"小", "文本数", "3", {1, 3}},
      {"升", "数量", "", {0, 1, 4, 2, 3}},     // missing last, equal values keep their order
      {"降", "数量", "", {2, 1, 4, 0, 3}},
      {"升", "名称", "", {4, 3, 1, 0, 2}},     // texts by code point
      {"降", "名称", "", {0, 1, 3, 4, 2}},
      {"降", "日期", "", {1, 0, 3, 4, 2}},
  };
  for (const auto& c : cases) {
    const SearchBarAction action = press(c.button, c.column, c.text);
    const std::string what = std::string(c.button) + " " + c.column + " '" + c.text + "'";
    ASSERT_EQ(action.kind, SearchBarAction::Kind::kOpenTab) << what;
    EXPECT_EQ(labels(action.table), c.rows) << what;
    EXPECT_EQ(action.table.names(), fixture().names()) << what;
    EXPECT_EQ(action.methon, "psur") << what;
    ASSERT_TRUE(action.ori.has_value()) << what;
    EXPECT_EQ(action.ori->names(), Texts{"源"}) << what;
  }
}

TEST(SearchBar, FailuresNameTheButtonAndTheCause) {
  const struct {
    const char* button;
    const char* column;
    const char* text;
    const char* cause;
  } cases[] = {
      {"含", "列名", "a", "列 '列名' 不存在"},  // no column chosen yet
      {"含", "名称", "(", "("},                   // an invalid pattern
      {"无", "名称", "[", "["},
      {"含", "长文本", "(a+)+$", "匹配限制"},     // a runaway pattern stops at the match limit
      {"是", "列名", "a", "列名"},
      {"大", "名称", "1", "不是数字"},             // a word in the column
      {"大", "数量", "关键词1|关键词2", "不是数字"},  // the pre-filled text
      {"小", "数量", "", "不是数字"},
      {"大", "日期", "1", "日期"},
      {"大", "混合", "a", "不是数字"},
      {"升", "混合", "", "无法排序"},              // numbers and texts mixed
      {"降", "列名", "", "列名"},
      {"扩", "数量", ";", ""},                     // a column without text
      {"扩", "列名", ";", "列名"},
      {"列", "列名", "", "列 '列名' 不存在于 DataFrame 中！"},
      {"找", "列名", "关键词1|关键词2", "无法解析表达式: "},
      {"透", "列名", "", "列名"},
      {"拆", "列名", ";", "列名"},
      {"浏", "列名", "", "列名"},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.button) + " " + c.column + " '" + c.text + "'";
    try {
      press(c.button, c.column, c.text);
      ADD_FAILURE() << what;
    } catch (const Error& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind("操作“" + std::string(c.button) + "”失败：", 0), 0u) << message;
      EXPECT_NE(message.find(c.cause), std::string::npos) << message;
    }
  }
}

TEST(SearchBar, SplitExpandAndFind) {
  // 扩: one row per part, split column first, the source row in groupby_column_0, its own source.
  const SearchBarAction expanded = press("扩", "多值", ";");
  EXPECT_EQ(expanded.methon, "0");
  EXPECT_FALSE(expanded.ori.has_value());
  EXPECT_EQ(column(expanded.table, "多值"), (Texts{"a", "b", "a", "b", "c", ""}));
  EXPECT_EQ(column(expanded.table, "groupby_column_0"), (Texts{"0", "0", "1", "3", "3", "4"}));
  EXPECT_EQ(column(expanded.table, "名称"), (Texts{"阿司匹林", "阿司匹林", "关键词1", "nan", "nan", ""}));
  EXPECT_EQ(expanded.table.name(0), "多值");
  // The pre-filled text is a pattern: it cuts only where 关键词1 or 关键词2 stand.
  EXPECT_EQ(column(press("扩", "名称", "关键词1|关键词2").table, "名称"), (Texts{"阿司匹林", "", "", "nan", ""}));

  // 列: the keys of the mapping cells become columns.
  const SearchBarAction spread = press("列", "字典", "ignored");
  EXPECT_EQ(spread.methon, "0");
  EXPECT_FALSE(spread.ori.has_value());
  EXPECT_FALSE(spread.table.has("字典"));
  EXPECT_EQ(column(spread.table, "k"), (Texts{"1.0", "2.0", "nan", "nan", "nan"}));
  EXPECT_EQ(column(spread.table, "j"), (Texts{"nan", "x", "nan", "nan", "nan"}));

  // 找: the expression language; the new tab's source is the tab's table.
  const SearchBarAction found = press("找", "列名", " df['数量'] > 2 ");
  EXPECT_EQ(labels(found.table), (Rows{1, 2, 4}));
  EXPECT_EQ(found.methon, "psur");
  ASSERT_TRUE(found.ori.has_value());
  EXPECT_EQ(found.ori->names(), fixture().names());
  EXPECT_EQ(labels(press("找", "列名", "(df['编码'] == 'a') | (df['数量'] < 2)").table), (Rows{0, 1}));
}

TEST(SearchBar, CountsDrillBackIntoTheTab) {
  // 透: count and share per value, mode 1, the tab's table as source.
  const SearchBarAction counted = press("透", "编码", "");
  EXPECT_EQ(counted.methon, "1");
  ASSERT_TRUE(counted.ori.has_value());
  EXPECT_EQ(column(counted.table, "编码"), (Texts{"a", "b", "c"}));
  EXPECT_EQ(column(counted.table, "计数"), (Texts{"2", "1", "1"}));
  EXPECT_EQ(column(counted.table, "构成比"), (Texts{"50.0", "25.0", "25.0"}));
  EXPECT_EQ(column(counted.table, "报表类型")[0], "{'grouped':['编码']}");
  const DrillOutcome drilled = SETTING_ReportType(rowRecordAt(counted.table, 0), counted.methon, *counted.ori);
  EXPECT_EQ(labels(drilled.rows), (Rows{0, 1}));

  // 拆: split on the text, count the parts, tagged group_sep, the tab's mode.
  const SearchBarAction split = press("拆", "多值", ";");
  EXPECT_EQ(split.methon, "psur");
  EXPECT_EQ(column(split.table, "报表类型")[0], "{'group_sep':['多值']}");
  EXPECT_EQ(column(split.table, "多值"), (Texts{"a", "b", "", "c"}));
  EXPECT_EQ(column(split.table, "计数"), (Texts{"2", "2", "1", "1"}));
  const DrillOutcome parts = SETTING_ReportType(rowRecordAt(split.table, 1), split.methon, *split.ori);
  EXPECT_EQ(labels(parts.rows), (Rows{0, 3}));
}

TEST(SearchBar, BrowseStoreAndClose) {
  const SearchBarAction browse = press("浏", "编码", "x");
  EXPECT_EQ(browse.kind, SearchBarAction::Kind::kReportBrowser);
  EXPECT_EQ(browse.column, "编码");
  EXPECT_EQ(browse.table.rowCount(), 5u);
  EXPECT_EQ(press("存", "列名", "").kind, SearchBarAction::Kind::kTableStore);
  EXPECT_EQ(press("存", "列名", "").table.rowCount(), 5u);
  EXPECT_EQ(press("关", "列名", "").kind, SearchBarAction::Kind::kCloseTab);
  EXPECT_EQ(searchBarButtons(),
            (Texts{"含", "无", "是", "大", "小", "等", "升", "降", "扩", "浏", "列", "找", "透", "拆", "存", "关"}));
}

TEST(SearchBar, EntryTextAndNumbers) {
  EXPECT_EQ(searchEntryText("  a|b \n"), "a|b");
  EXPECT_EQ(searchEntryText("\ta\nb\r\n"), "a\nb");
  EXPECT_EQ(searchEntryText(" \n\t"), "");
  const struct {
    const char* text;
    std::optional<double> number;
  } numbers[] = {
      {"3", 3.0},  {" -2.5e3 ", -2500.0}, {".5", 0.5},         {"5.", 5.0},          {"+7", 7.0},
      {"1E2", 100.0}, {"", std::nullopt}, {"1e", std::nullopt}, {"abc", std::nullopt}, {"1,000", std::nullopt},
      {"e5", std::nullopt}, {".", std::nullopt}, {"--1", std::nullopt}, {"nan", std::nullopt},
  };
  for (const auto& n : numbers) EXPECT_EQ(readSearchNumber(n.text), n.number) << n.text;
}

TEST(SearchBar, TheTabsTableIsNotChanged) {
  const Table df = fixture();
  for (const std::string& button : searchBarButtons()) {
    try {
      pressSearchButton(button, SearchBarRequest{df, "0", df, "多值", ";"});
    } catch (const Error&) {
    }
  }
  EXPECT_EQ(column(df, "多值"), column(fixture(), "多值"));
  EXPECT_EQ(labels(df), (Rows{0, 1, 2, 3, 4}));
}

}  // namespace search_bar_test
}  // namespace veltora::workbench
