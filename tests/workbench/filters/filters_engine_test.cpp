/*
 * Checks the engines behind the filter tools without any window: conditions on tables, row choices
 * typed as text, lists of counted items inside cells, and the update of one table from another.
 * Most tests run a table of cases through one function and compare kept rows or text exactly. Rows
 * are followed by their labels, which survive filtering, while typed row numbers count from 1 and
 * parsed positions from 0. Unusable input has two outcomes here: a filter condition is skipped and
 * reported, whereas a bad row number or update key throws.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "core/platform/error.h"
#include "core/table/dates.h"
#include "tests/support/table_fixture.h"
#include "workbench/filters/advanced_filter.h"
#include "workbench/filters/count_list.h"
#include "workbench/filters/row_selection.h"
#include "workbench/filters/table_update.h"

namespace veltora::workbench {
namespace {

using testsupport::dump;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;
using Lines = std::vector<std::string>;

table::Cell D(int y, unsigned m, unsigned d, unsigned h = 0) { return table::Cell::datetime(table::makeDateTime(y, m, d, h)); }

// Positions (from 1) of the kept rows, by the row labels.
std::vector<int64_t> kept(const table::Table& t) {
  std::vector<int64_t> out;
  // Labels start at 0 in a table built by make, so adding 1 gives the row numbers used in the
  // cases.
  for (std::size_t row = 0; row < t.rowCount(); ++row) out.push_back(t.rowLabel(row).asInt() + 1);
  return out;
}

TEST(AdvancedFilter, AppliesEachOperatorAsTheToolDoes) {
  // Rows 1 to 8.
  const table::Table df = make({
      {"文本", {T("abc"), T("ABC"), T("北京市"), T("南北京"), M(), T("a.c"), T("x"), T("xyz")}},
      {"数", {T("7"), I(5), T("abc"), M(), T("2.4"), T("05"), T("5.0"), T("001")}},
      {"日期", {D(2023, 1, 1), D(2023, 12, 31), D(2023, 12, 31, 10), D(2022, 12, 31), M(), D(2023, 6, 1), D(2024, 1, 1),
                D(2023, 5, 5)}},
      {"日期文本", {T("2023-01-05"), T("不是日期"), M(), T("2023/3/1"), T("20230601"), T("2024-01-01"), T("x"), T("2023年2月1日")}},
  });
  struct Case {
    FilterCondition condition;
    std::vector<int64_t> rows;
  };
  // "包含" takes a regular expression and minds case: "a.c" finds "abc" and "a.c" but not "ABC". A
  // missing cell reads as "nan", so it passes "不含 北京". Numbers stored as text compare by value, so
  // 5, "05" and "5.0" all equal 5, and "001" is below 2.5; cells that are no number fail the
  // comparison. A value that is no number, such as "abc", can still be compared for equality as
  // text.
  for (const Case& one : {
           Case{{"文本", "包含", "abc"}, {1}},
           Case{{"文本", "包含", "a.c"}, {1, 6}},
           Case{{"文本", "包含", "^北京"}, {3}},
           Case{{"文本", "不含", "北京"}, {1, 2, 5, 6, 7, 8}},
           Case{{"文本", "包含", "nan"}, {5}},  // a missing cell is tested as its text form
           Case{{"数", "大于", "5"}, {1}},
           Case{{"数", "小于", "2.5"}, {5, 8}},
           Case{{"数", "等于", "5"}, {2, 6, 7}},
           Case{{"数", "等于", "001"}, {8}},
           Case{{"数", "等于", "abc"}, {3}},
           Case{{"日期", "时间段", "20230101 至 20231231"}, {1, 2, 6, 8}},
           Case{{"日期", "时间段", "20231231 至 20230101"}, {}},
           Case{{"日期文本", "时间段", "20230101 至 20231231"}, {1, 4, 5, 8}},
       }) {
    std::ostringstream console;
    const FilterResult result = Clean_advanced_filter(df, {one.condition}, "AND", console);
    // A time span ends at midnight at the start of its last day: 2023-12-31 00:00 is kept, 10:00
    // on that day is not. A span whose end lies before its start keeps nothing but still counts as
    // valid. Text cells are read in several date forms, and those that are no date just fail to
    // match.
    EXPECT_EQ(kept(result.table), one.rows) << one.condition.field << one.condition.condition << one.condition.value;
    EXPECT_TRUE(result.skipped.empty());
    EXPECT_EQ(console.str(), "");
  }
}

TEST(AdvancedFilter, CombinesAndSkipsUnusableConditions) {
  const table::Table df = make({{"A", {T("x1"), T("y"), T("x2"), T("z")}}, {"B", {I(9), I(9), I(1), I(1)}}});
  std::ostringstream console;
  // Alone, the first condition keeps rows 1 and 3 and the second rows 1 and 2.
  const std::vector<FilterCondition> both = {{"A", "包含", "x"}, {"B", "大于", "5"}};
  EXPECT_EQ(kept(Clean_advanced_filter(df, both, "AND", console).table), (std::vector<int64_t>{1}));
  EXPECT_EQ(kept(Clean_advanced_filter(df, both, "OR", console).table), (std::vector<int64_t>{1, 2, 3}));
  // Only the exact text "AND" intersects; the lower-case "and" gives the union.
  EXPECT_EQ(kept(Clean_advanced_filter(df, both, "and", console).table), (std::vector<int64_t>{1, 2, 3}));

  // Each of these is unusable for its own reason: a broken pattern, an absent column, a number in
  // exponent form, an unknown operator, a thirteenth month, an absent column under a time span,
  // and a span without its second date.
  const std::vector<FilterCondition> bad = {{"A", "包含", "("},           {"缺", "等于", "1"},
                                            {"B", "大于", "1e3"},         {"A", "约等于", "x"},
                                            {"B", "时间段", "20231301 至 20231231"}, {"缺", "时间段", "20230101 至 20231231"},
                                            {"B", "时间段", "20230101"}};
  std::ostringstream lines;
  const FilterResult all = Clean_advanced_filter(df, bad, "AND", lines);
  // With every condition skipped, AND keeps all rows and OR keeps none.
  EXPECT_EQ(all.table.rowCount(), 4u);
  EXPECT_EQ(Clean_advanced_filter(df, bad, "OR", console).table.rowCount(), 0u);
  ASSERT_EQ(all.skipped.size(), bad.size());
  // The console keeps its lines; the skipped list gives the warning a cause for every condition.
  const std::string text = lines.str();
  EXPECT_EQ(text.find("跳过无效条件: {'field': 'A', 'condition': '包含', 'value': '('}, 错误: "), 0u);
  EXPECT_NE(text.find("跳过无效条件: {'field': '缺', 'condition': '等于', 'value': '1'}, 错误: 列 '缺' 不存在"),
            std::string::npos);
  EXPECT_NE(text.find("时间段筛选错误: 无法识别的日期: 2023-13-01"), std::string::npos);
  // Seven conditions are skipped but only five write a console line, so the console alone does not
  // account for every skip.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);  // no line for 1e3 and the operator
  const std::string warning = skippedConditionsWarning(all.skipped);
  EXPECT_EQ(warning.substr(0, warning.find('\n')), "以下筛选条件无效，已跳过：");
  EXPECT_NE(warning.find("\nB 大于 1e3：值不是数字"), std::string::npos);
  EXPECT_NE(warning.find("\nA 约等于 x：不支持的运算符"), std::string::npos);
  EXPECT_NE(warning.find("\n缺 等于 1：列 '缺' 不存在"), std::string::npos);
  // No rows in, no rows out.
  EXPECT_EQ(Clean_advanced_filter(df.filter({0, 0, 0, 0}), both, "AND", console).table.rowCount(), 0u);
}

TEST(RowSelection, ParsesCountsRangesAndDraws) {
  using P = RowPositions;
  // Turns an inclusive span of row numbers from 1 into positions from 0: range(2, 5) is {1, 2, 3,
  // 4}.
  const auto range = [](uint32_t from, uint32_t to) {
    P out;
    for (uint32_t k = from; k <= to; ++k) out.push_back(k - 1);
    return out;
  };
  // Too large for 64 bits. Such a number has to act as "beyond the last row", not wrap round or
  // fail.
  const std::string huge(25, '9');
  struct Case {
    std::string_view mode;
    std::string input;
    std::size_t rows;
    P positions;
  };
  // Ranges are put in ascending order first and cut to the table afterwards: "20-8" becomes 8 to
  // 20 and then 8 to 10, and "3-0" becomes 0 to 3 and then 1 to 3. Numbers outside the table are
  // dropped silently, repeated ones count once, and the result is sorted. Full-width digits are
  // read as digits, so "１２" asks for 12 rows and gets 10. Empty parts between commas are ignored.
  for (const Case& one : {
           Case{kRowModeTop, "3", 10, range(1, 3)},
           Case{kRowModeTop, "100", 10, range(1, 10)},
           Case{kRowModeTop, "１２", 10, range(1, 10)},
           Case{kRowModeTop, huge, 10, range(1, 10)},
           Case{kRowModeTop, "0", 10, {}},
           Case{kRowModeRange, "2-5", 10, range(2, 5)},
           Case{kRowModeRange, "1,3,5", 10, {0, 2, 4}},
           Case{kRowModeRange, "3-9,11-15", 20, [&] {
                  P p = range(3, 9);
                  for (uint32_t k : range(11, 15)) p.push_back(k);
                  return p;
                }()},
           Case{kRowModeRange, "5,1,3,3", 10, {0, 2, 4}},
           Case{kRowModeRange, "5-2", 10, range(2, 5)},
           Case{kRowModeRange, "20-8", 10, range(8, 10)},
           Case{kRowModeRange, "3-0", 10, range(1, 3)},
           Case{kRowModeRange, huge + "-1", 10, range(1, 10)},
           Case{kRowModeRange, "15-20", 10, {}},
           Case{kRowModeRange, "0,11", 10, {}},
           Case{kRowModeRange, "2 - 4 , 7", 10, {1, 2, 3, 6}},
           Case{kRowModeRange, "1,,3,", 10, {0, 2}},
           Case{kRowModeRange, "", 10, {}},
       }) {
    const P got = one.mode == kRowModeTop ? parse_top_n(one.input, one.rows) : parse_range_selection(one.input, one.rows);
    EXPECT_EQ(got, one.positions) << one.input;
  }
  // An empty entry is an error for a count, though an empty range selection above simply picks no
  // rows.
  for (const char* input : {"", "abc", "-5", "3.5", "1 0"}) {
    try {
      parse_top_n(input, 10);
      // Reached only when the call did not throw.
      ADD_FAILURE() << input;
    } catch (const Error& failure) {
      EXPECT_EQ(std::string(failure.what()), "请输入有效数字");
    }
    EXPECT_THROW(parse_random_selection(input, 10), Error) << input;
  }
  // The last input uses a full-width comma, which does not separate parts even though full-width
  // digits are accepted.
  for (const char* input : {"a", "3-", "-3", "1-2-3", "1，3"}) EXPECT_THROW(parse_range_selection(input, 10), Error) << input;

  // Draws: distinct rows in draw order, the same for the same seed.
  std::mt19937_64 first(42), again(42);
  const P drawn = parse_random_selection("3", 10, first);
  EXPECT_EQ(drawn, parse_random_selection("3", 10, again));
  // A set drops repeats, so a size of 3 proves that the three rows differ.
  EXPECT_EQ(std::set<uint32_t>(drawn.begin(), drawn.end()).size(), 3u);
  // Asking for more rows than there are draws every row once the count is cut to 10.
  const P all = parse_random_selection("50", 10, first);
  EXPECT_EQ(std::set<uint32_t>(all.begin(), all.end()).size(), 10u);
  EXPECT_TRUE(parse_random_selection("0", 10).empty());
  EXPECT_TRUE(parse_random_selection("5", 0).empty());
}

TEST(CountList, KeepsItemsByThresholdOrTopK) {
  const std::string cell = "头痛（5）、恶心（3）、皮疹（3）";
  struct Case {
    std::string cell;
    // n is a threshold a count must exceed; k is the number of top items to keep. Each case sets
    // one of the two.
    std::optional<int64_t> n, k;
    std::string result;
  };
  // The threshold is strict: 3 drops the items counted 3. Top-k sorts by falling count and breaks
  // ties by character code, so "B" precedes "a". A negative k leaves out that many from the end:
  // -1 keeps two of three. Only "name（digits）" between "、" counts as an item, with full-width
  // brackets; other forms vanish, and a full-width comma sticks to the next name. Counts are
  // written anew without leading zeros, and one beyond 64 bits still compares and prints in full.
  for (const Case& one : {
           Case{cell, 3, {}, "头痛（5）"},
           Case{cell, 2, {}, cell},
           Case{cell, -1, {}, cell},
           Case{cell, {}, 2, "头痛（5）、恶心（3）"},
           Case{"皮疹（3）、恶心（3）、头痛（5）", {}, 2, "头痛（5）、恶心（3）"},
           Case{cell, {}, 0, ""},
           Case{cell, {}, 10, "头痛（5）、恶心（3）、皮疹（3）"},
           Case{cell, {}, -1, "头痛（5）、恶心（3）"},
           Case{cell, {}, INT64_MIN, ""},
           Case{"b（2）、a（2）、B（2）", {}, 3, "B（2）、a（2）、b（2）"},
           Case{"头痛（5）、头痛（7）", {}, 1, "头痛（7）"},
           Case{"头痛（１２）", -1, {}, "头痛（12）"},
           // Digits of any script count by their value: U+1D7D3 and U+0AEB (Gujarati) are fives.
           Case{"头痛（\U0001D7D3）", -1, {}, "头痛（5）"},
           Case{"头痛（\u0AEB\u0AE6）、恶心（3）", 10, {}, "头痛（50）"},
           Case{"头痛（5），恶心（3）", -1, {}, "头痛（5）、，恶心（3）"},
           Case{"头痛（5例）、恶心（3）", -1, {}, "恶心（3）"},
           Case{"A（B）（3）、C（2）", -1, {}, "C（2）"},
           Case{"头痛(5)", -1, {}, ""},
           Case{"（3）", -1, {}, ""},
           Case{"头痛 （ 05 ）", -1, {}, "头痛（5）"},
           Case{"\u3000头痛\u3000（2）", -1, {}, "头痛（2）"},
           Case{"甲（00000000000000000000000012）、乙（99999999999999999999）", INT64_MAX, {}, "乙（99999999999999999999）"},
           Case{"甲（12）、乙（99999999999999999999）", {}, 1, "乙（99999999999999999999）"},
       }) {
    EXPECT_EQ(process_column(T(one.cell), one.n, one.k), one.result) << one.cell;
  }
  // A cell that holds a number instead of text has no items, so even a threshold of -1 leaves it
  // empty.
  EXPECT_EQ(process_column(I(5), -1), "");
  const table::Table df = make({{"c", {T(cell), M(), I(3)}}, {"o", {M(), T("x"), T("y")}}});
  // Missing cells become empty text in all columns, also in "o", which process_df is not asked to
  // work on. The check on df below shows that its own cells stay missing.
  const table::Table done = process_df(missingAsEmptyText(df), "c", 3);
  EXPECT_EQ(dump(done), (Lines{"c | o", "头痛（5） | ", " | x", " | y"}));
  EXPECT_EQ(df.column("o").isMissing(0), true);
  // Blanks and a sign are accepted, decimal and exponent forms are not, and a number too large for
  // 64 bits is held at INT64_MAX instead of being refused.
  for (const auto& [text, value] : std::vector<std::pair<std::string, std::optional<int64_t>>>{
           {" +2 ", 2}, {"-3", -3}, {"2.0", std::nullopt}, {"1e3", std::nullopt}, {"", std::nullopt},
           {"二", std::nullopt}, {std::string(25, '9'), INT64_MAX}}) {
    EXPECT_EQ(readEntryNumber(text), value) << text;
  }
}

TEST(TableUpdate, UpdatesMatchedRowsAndKeepsTheOthers) {
  const table::Table first = make({{"id", {I(1), I(2), I(3)}}, {"dose", {I(10), I(20), I(30)}}, {"name", {T("A"), T("B"), T("C")}}});
  const table::Table second = make({{"id", {I(2), I(2), I(4)}}, {"dose", {I(25), I(26), I(40)}}, {"extra", {T("x"), T("y"), T("z")}}});
  EXPECT_EQ(commonColumns(first, second), (Lines{"id", "dose"}));
  const table::Table result = Small_update_df(first, second, "id");
  // Matched rows come first, one for each match in the second table, so id 2 appears twice.
  // Unmatched rows of the first table follow unchanged. Id 4 and the column "extra", found only in
  // the second table, are not taken over, and the updated column moves behind those only the first
  // table has.
  EXPECT_EQ(dump(result), (Lines{"id | name | dose", "2 | B | 25", "2 | B | 26", "1 | A | 10", "3 | C | 30"}));
  std::vector<int64_t> labels;
  for (std::size_t row = 0; row < result.rowCount(); ++row) labels.push_back(result.rowLabel(row).asInt());
  // Matched rows are numbered afresh from 0 while the others keep their old labels, so label 0
  // occurs twice and does not identify a row of the result.
  EXPECT_EQ(labels, (std::vector<int64_t>{0, 1, 0, 2}));

  // Keys as stored: a number never matches a text; a missing key matches nothing; the empty text
  // is a value and matches itself.
  const table::Table left = make({{"k", {I(1), T("1"), M(), T("")}}, {"v", {T("a"), T("b"), T("c"), T("d")}}});
  const table::Table right = make({{"k", {T("1"), M(), T("")}}, {"v", {T("A"), T("C"), M()}}});
  // The empty key matches and its missing value replaces "d": a missing cell in the second table
  // overwrites too. The number 1 and the missing key stay unmatched and keep "a" and "c".
  EXPECT_EQ(dump(Small_update_df(left, right, "k")), (Lines{"k | v", "1 | A", " | nan", "1 | a", "nan | c"}));
  // "name" exists only in the first table, and a key has to be in both.
  EXPECT_THROW(Small_update_df(first, second, "name"), Error);
}

}  // namespace
}  // namespace veltora::workbench
