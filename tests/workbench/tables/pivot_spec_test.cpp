/*
 * Checks the parts a pivot specification is made of: counting cell values under the count codes,
 * the lists of aggregation names, and the texts that describe a pivot. A count code is first
 * turned into a separator by countCodeSeparator, and ValueCounts then splits and counts with it.
 * Report tags are tested in both directions, written by groupedTag and its relatives and read back
 * by readReportTag into a key and its columns. The texts are compared exactly, so a changed blank
 * or quote fails a test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/platform/error.h"
#include "workbench/tables/pivot_spec.h"

namespace veltora::workbench {
namespace pivot_spec_test {

using table::Cell;
using table::CellMap;
using table::Column;

Cell T(std::string v) { return Cell::text(std::move(v)); }
Cell I(int64_t v) { return Cell::integer(v); }

// The count mapping as "key（n）" items, the way count lists show it.
std::string counted(const CellMap& map) {
  // The mark goes in front of each item but the first, so an empty map gives an empty text. Items
  // keep the map's own order, which makes that order part of each expected text.
  std::string out;
  for (const auto& [key, count] : map) {
    if (!out.empty()) out += "、";
    out += table::textForm(key) + "（" + table::textForm(count) + "）";
  }
  return out;
}

struct CountCase {
  std::vector<Cell> cells;
  std::string code;
  std::string expected;
};

TEST(ValueCounts, CountsAndSplitsAsTheCountCodesSay) {
  // Splitting trims each piece, including the full-width blank, and drops empty ones; whole values
  // are left untouched, so "A " and "A" stay apart. Whole values come with the highest count
  // first, but split ones do not: A（2） stands before B（3）.
  const std::vector<CountCase> cases = {
      // Split values: A;B, B, a missing cell and A;B.
      {{T("A;B"), T("B"), Cell(), T("A;B")}, "count_EN_semicolon", "A（2）、B（3）"},
      // Whole values: a trailing blank makes another value, highest count first.
      {{T("A "), T("A"), T("A")}, "ValueCounts", "A（2）、A （1）"},
      {{T("A "), T("A")}, "count_EN_semicolon", "A（2）"},
      {{T("A;;B")}, "count_EN_semicolon", "A（1）、B（1）"},
      {{T(";A")}, "count_EN_semicolon", "A（1）"},
      {{T("A；B")}, "count_EN_semicolon", "A；B（1）"},
      {{T("A；B")}, "count_ALL", "A（1）、B（1）"},
      {{T("A。B")}, "count_CH_comma", "A。B（1）"},
      {{T("A。B/C、D，E,F")}, "count_ALL", "A（1）、B（1）、C（1）、D（1）、E（1）、F（1）"},
      {{T("A;A")}, "count_EN_semicolon", "A（2）"},
      {{Cell(), Cell()}, "count_ALL", ""},
      {{T("; ;\u3000;")}, "count_EN_semicolon", ""},
      {{T("头痛\u3000；恶心")}, "count_CH_semicolon", "头痛（1）、恶心（1）"},
      {{T("a、b"), T("b")}, "count_CH_commas", "a（1）、b（2）"},
      // Equal counts keep the order of first appearance; numbers stay numbers without splitting.
      {{I(3), T("x"), I(3), T("x"), T("")}, "ValueCounts", "3（2）、x（2）、（1）"},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.code + " → " + c.expected);
    // An empty separator is a valid answer and means no splitting, so the assertion tests for
    // presence, not for content.
    const std::optional<std::string> separator = countCodeSeparator(c.code);
    ASSERT_TRUE(separator);
    EXPECT_EQ(counted(ValueCounts(Column::fromCells(c.cells), *separator)), c.expected);
  }
}

TEST(ValueCounts, SplittingANumberFails) {
  // The third argument is the column name, which must appear in the error so that a user can find
  // the column. The number is what fails; the text before it splits normally.
  EXPECT_THAT([] { ValueCounts(Column::fromCells({T("a;b"), I(5)}), ";", "伤害表现"); },
              ::testing::ThrowsMessage<Error>(::testing::HasSubstr("伤害表现")));
  // The same cells pass with an empty separator, because a number can be counted whole.
  EXPECT_NO_THROW(ValueCounts(Column::fromCells({T("a;b"), I(5)}), ""));
}

TEST(CountCodes, SevenCodesWithTheirSeparators) {
  EXPECT_EQ(countCodeSeparator("ValueCounts"), "");
  EXPECT_EQ(countCodeSeparator("count_CH_semicolon"), "；");
  EXPECT_EQ(countCodeSeparator("count_EN_semicolon"), ";");
  EXPECT_EQ(countCodeSeparator("count_CH_comma"), "，");
  EXPECT_EQ(countCodeSeparator("count_EN_comma"), ",");
  EXPECT_EQ(countCodeSeparator("count_CH_commas"), "、");
  // Seven marks in one text, with "|" standing between the alternatives and not being a mark
  // itself.
  EXPECT_EQ(countCodeSeparator("count_ALL"), "。|；|，|、|,|;|/");
  // No value, in contrast to the empty text of ValueCounts, says that the name is not a count code
  // at all.
  EXPECT_EQ(countCodeSeparator("count"), std::nullopt);
  EXPECT_EQ(countCodeSeparator("nunique"), std::nullopt);
}

TEST(AggregationNames, DialogAndPickerOrders) {
  // Both lists hold the same sixteen names in different orders. ElementsAre checks order and
  // length, so a new aggregation has to be added in both.
  EXPECT_THAT(dialogAggregationNames(),
              ::testing::ElementsAre("count", "nunique", "ValueCounts", "sum", "unique", "mean", "median", "std", "size",
                                   "cumsum", "count_CH_semicolon", "count_EN_semicolon", "count_CH_comma",
                                   "count_EN_comma", "count_CH_commas", "count_ALL"));
  EXPECT_THAT(pickerAggregationNames(),
              ::testing::ElementsAre("sum", "count", "nunique", "unique", "mean", "median", "std", "size", "cumsum",
                                   "ValueCounts", "count_CH_semicolon", "count_EN_semicolon", "count_CH_comma",
                                   "count_EN_comma", "count_CH_commas", "count_ALL"));
}

TEST(ReportTag, TextsAsWritten) {
  // No blank follows the colon of 'grouped', while the inner mapping of a custom pivot does have
  // one.
  EXPECT_EQ(groupedTag({"伤害", "SOC"}), "{'grouped':['伤害', 'SOC']}");
  EXPECT_EQ(customPivotTag({"伤害"}, {{"报告编码", "性别"}}), "{'grouped':['伤害'], 'custom_pivot':{'报告编码': '性别'}}");
  EXPECT_EQ(customPivotTag({"伤害"}, {}), "{'grouped':['伤害'], 'custom_pivot':{}}");
  EXPECT_EQ(listTag("group_sep", {"症状"}), "{'group_sep':['症状']}");
  EXPECT_EQ(listTag("fenci", {"描述", "备注"}), "{'fenci':['描述', '备注']}");
  EXPECT_EQ(groupNanTag("年龄"), "{'group_nan':['年龄']}");
  // Single quotes are the default. A name with an apostrophe gets double quotes, and a name with
  // both kinds goes back to single quotes with the apostrophe escaped.
  EXPECT_EQ(groupedTag({"it's"}), "{'grouped':[\"it's\"]}");
  EXPECT_EQ(groupedTag({"a'b\"c"}), "{'grouped':['a\\'b\"c']}");
  EXPECT_EQ(groupedTag({"a\\b\tc\nd"}), "{'grouped':['a\\\\b\\tc\\nd']}");
  EXPECT_EQ(writtenMap({{"器械故障表现", "count_ALL"}, {"伤害表现", "count_ALL"}}),
            "{'器械故障表现': 'count_ALL', '伤害表现': 'count_ALL'}");
  EXPECT_EQ(writtenMap({}), "{}");
}

struct ReadCase {
  std::string tag;
  std::optional<TagDrillDown> expected;
};

TEST(ReportTag, ReaderPicksTheFirstKeyWordAndItsList) {
  auto dd = [](std::string key, std::vector<std::string> columns) {
    return std::optional<TagDrillDown>(TagDrillDown{std::move(key), std::move(columns)});
  };
  // The reader accepts double quotes, extra blanks and trailing commas, but not an unclosed list
  // or text after the closing brace. From a custom pivot's tag it takes only the grouped columns.
  const std::vector<ReadCase> cases = {
      {"{'grouped':['伤害', 'SOC']}", dd("grouped", {"伤害", "SOC"})},
      {"{'grouped':['伤害'], 'custom_pivot':{'报告编码': '性别'}}", dd("grouped", {"伤害"})},
      {"{'grouped':['上市许可持有人名称','产品类别','产品名称','注册证编号/曾用注册证编号']}",
       dd("grouped", {"上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号"})},
      {"{\"grouped\" : [\"it's\", ] ,\n}", dd("grouped", {"it's"})},
      {"{'group_sep':['症状']}", dd("group_sep", {"症状"})},
      {"{'fenci':['描述']}", dd("fenci", {"描述"})},
      {"{'group_nan':['年龄']}", dd("group_nan", {"年龄"})},
      {"{'SQL':['产品名称']}", dd("SQL", {"产品名称"})},
      {"逐条查看", std::nullopt},
      {"{'grouped':['a'", std::nullopt},
      {"{'grouped':['a']} + 1", std::nullopt},
      {"", std::nullopt},
      // The key word appears inside a name only: no drill-down.
      {"{'group_sep':['grouped列']}", std::nullopt},
      {"{'x':['a']}", std::nullopt},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::optional<TagDrillDown> got = readReportTag(c.tag);
    // Stops the test on a mismatch, so that inside the branch below both optionals are known to
    // hold a value.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->key, c.expected->key);
      EXPECT_EQ(got->columns, c.expected->columns);
    }
  }
}

TEST(ReportTag, GroupSepRetagOfAStandardTagParses) {
  std::string tag = groupedTag({"敏感词"});
  // 7 is the length of "grouped". The first match is the key, since it precedes the column list.
  tag.replace(tag.find("grouped"), 7, "group_sep");
  const std::optional<TagDrillDown> got = readReportTag(tag);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->key, "group_sep");
  EXPECT_EQ(got->columns, std::vector<std::string>{"敏感词"});
}

TEST(PivotSpecText, AsTheConsoleShowsIt) {
  PivotSpec spec;
  spec.row_labels = {"伤害"};
  spec.col_labels = NameMap{{"报告编码", "性别"}};
  spec.value_cols = {"报告编码"};
  spec.agg_methods = {"count"};
  // Six parts in fixed order; an unset multi-value mapping and an unset ratio each show as ''.
  EXPECT_EQ(writtenSpec(spec), "[['伤害'], {'报告编码': '性别'}, ['报告编码'], ['count'], '', '']");
  spec.col_labels = std::vector<std::string>{"性别"};
  spec.text_content = {{"伤害表现", "count_ALL"}};
  spec.all_ratio.composition = "报告编码合计";
  spec.all_ratio.pairs = {{"a"}, {"b"}};
  // The label part changes from a mapping to a list with the type held in col_labels. The ratio
  // part is one flat list: the composition column, then the numerators, then the denominators.
  EXPECT_EQ(writtenSpec(spec),
            "[['伤害'], ['性别'], ['报告编码'], ['count'], {'伤害表现': 'count_ALL'}, ['报告编码合计', ['a'], ['b']]]");
}

}  // namespace pivot_spec_test
}  // namespace veltora::workbench
