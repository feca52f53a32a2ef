/*
 * Follows report text from table cells to a tagged keyword table. Cells are split into tokens and
 * stop words are dropped, the words of the chosen columns are counted and ranked, rules add marks
 * beside the words, and the submit step joins these stages and appends a tag naming the source
 * columns. The tests build small in-memory tables, and where they compare whole dumps, the column
 * order, row order and number format are part of the check. One segmenter, loaded on first use, is
 * shared between the tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/platform/error.h"
#include "core/text/segmenter.h"
#include "workbench/tables/keyword_frequency.h"
#include "tests/support/table_fixture.h"

namespace veltora::workbench {
namespace keyword_frequency_test {

using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::T;
using testsupport::dump;
using testsupport::makeTable;

using table::Cell;
using table::Column;
using table::Table;
using Rows = std::vector<std::string>;
using Words = std::vector<std::string>;

const text::Segmenter& segmenter() {
  static const text::Segmenter loaded = text::Segmenter::load(VELTORA_SEGMENTER_DATA);
  return loaded;
}

Table stopSheet(std::vector<Cell> words) { return makeTable({{"stopword", std::move(words)}}); }

Table rules(std::vector<Cell> values) {
  // The length is taken before values is moved from, because the other three columns must have as
  // many rows as 值.
  const size_t n = values.size();
  return makeTable({
      {"结果列", std::vector<Cell>(n, T("事件分类"))},
      {"查找位置", std::vector<Cell>(n, T("器械故障表现"))},
      {"值", std::move(values)},
      {"排除值", std::vector<Cell>(n, M())},
  });
}

// Three device reports: a word twice in one cell, a missing cell in each text column, numbers.
Table reports() {
  return makeTable({
      {"器械故障表现", {T("导管断裂，导管漏液"), M(), T("导管断裂")}},
      {"编号", {I(1), I(2), I(1)}},
      {"伤害表现", {T("皮疹，瘙痒"), T("皮疹皮疹"), M()}},
      {"数值", {F(2.0), M(), F(0.5)}},
  });
}

TEST(KeywordFrequency, SegmentTextKeepsEveryTokenButStopWordsAndBlanks) {
  struct Case {
    std::string text;
    std::vector<std::string> stopwords;
    Words expected;
  };
  // A stop word removes a token equal to it, not part of a longer one: 皮 leaves 皮疹 in place.
  // Punctuation is a token like the others until it is listed, and repeated tokens stay in reading
  // order because counting comes later.
  const std::vector<Case> cases = {
      {"患者出现皮疹，皮疹伴瘙痒。", {}, {"患者", "出现", "皮疹", "，", "皮疹", "伴", "瘙痒", "。"}},
      {"患者出现皮疹，皮疹伴瘙痒。", {"患者", "。", "皮"}, {"出现", "皮疹", "，", "皮疹", "伴", "瘙痒"}},
      // Blank tokens never pass; an unknown name is one word.
      {"导管断裂  漏液\t", {}, {"导管", "断裂", "漏液"}},
      {"张伟芳使用后头晕", {}, {"张伟芳", "使用", "后", "头晕"}},
      // Latin and digits stay together; stop words are compared case-sensitively.
      {"iPhone12 电池 3.5V 过热", {"iphone12", "v"}, {"iPhone12", "电池", "3.5", "V", "过热"}},
      {"恶心、呕吐；头痛", {"、"}, {"恶心", "呕吐", "；", "头痛"}},
      {"", {}, {}},
      {"\u3000 \r\n\t", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(segment_text(segmenter(), c.text, StopWords(c.stopwords)), c.expected);
  }
}

TEST(KeywordFrequency, CountsWordsOfTheChosenColumnsRankedByFrequency) {
  // "，" is a stop word; the number 1, the empty cell and " 导管" (not trimmed) remove nothing.
  const Table sheet = stopSheet({T("，"), I(1), T(""), T(" 导管"), M()});
  // 导管 occurs twice in the first cell and once in the third, giving 3; 皮疹 occurs once in the first
  // 伤害表现 cell and twice in the second, also 3. The missing cell of each column counts as the word
  // nan, hence 2. Words with equal counts are ordered by their text, so nan stands before 断裂
  // although 断裂 is met first.
  EXPECT_EQ(dump(process_df(segmenter(), reports(), sheet, {"器械故障表现", "伤害表现"}, nullptr)),
            (Rows{
                "关键词 | 频次",
                "导管 | 3",
                "皮疹 | 3",
                "nan | 2",
                "断裂 | 2",
                "漏液 | 1",
                "瘙痒 | 1",
            }));
  // Numbers in their text form; a text stop word "2" removes the token 2, the number 1 does not.
  EXPECT_EQ(dump(process_df(segmenter(), reports(), stopSheet({I(1), T("2")}), {"编号", "数值"}, nullptr)),
            (Rows{
                "关键词 | 频次",
                "1 | 2",
                "0.5 | 1",
                "2.0 | 1",
                "nan | 1",
            }));
}

TEST(KeywordFrequency, RuleMarksInRuleOrderUntilARuleCannotBeUsed) {
  const Table sheet = stopSheet({T("，")});
  const Table words = process_df(segmenter(), reports(), sheet, {"器械故障表现", "伤害表现"}, nullptr);
  struct Case {
    const char* what;
    std::vector<Cell> values;
    Rows marks;  // 匹配情况 of 导管, 皮疹, nan, 断裂, 漏液, 瘙痒
  };
  // Each matching rule appends " ●" and its label. In the first case 断裂|漏液 marks 漏液 with the label
  // 断裂. The label of the second rule loses its （严重）, but its pattern keeps it, so the word 瘙痒
  // itself does not match and gets just the bare " ●" of the empty pattern. The rule after "(" is
  // not reached, so 断裂 is not marked again.
  const std::vector<Case> cases = {
      {"labels are first items; the empty pattern matches all; an invalid pattern stops",
       {T("断裂|漏液"), T("瘙痒（严重）|皮疹"), T("导管"), T(""), T("("), T("断裂")},
       {" ●导管 ●", " ●瘙痒 ●", " ●", " ●断裂 ●", " ●断裂 ●", " ●"}},
      {"a missing value stops", {T("导管"), M(), T("皮疹")}, {" ●导管", "", "", "", "", ""}},
      {"a number stops", {T("导管"), I(5), T("皮疹")}, {" ●导管", "", "", "", "", ""}},
      {"a column reference stops", {T("导管"), T("use(值).file"), T("皮疹")}, {" ●导管", "", "", "", "", ""}},
      {"two rules with one label mark twice", {T("导管|断裂"), T("导管|漏液")}, {" ●导管 ●导管", "", "", " ●导管", " ●导管", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // update_df1 changes the table it is given, so every case starts from a fresh copy of the
    // counted words.
    Table marked = words;
    update_df1(marked, rules(c.values));
    ASSERT_EQ(marked.names(), (std::vector<std::string>{"关键词", "频次", "匹配情况"}));
    Rows got;
    for (size_t r = 0; r < marked.rowCount(); ++r) got.push_back(marked.text(r, 2));
    EXPECT_EQ(got, c.marks);
  }
  // Without the column 值 the marks stay empty.
  Table unmarked = words;
  update_df1(unmarked, makeTable({{"结果列", {T("导管")}}}));
  EXPECT_EQ(unmarked.text(0, 2), "");
}

TEST(KeywordFrequency, SubmitTagsTheChosenColumnsInTableOrder) {
  const Table rule = rules({T("导管")});
  // The columns are passed in reverse to show that the tag follows the table's order, not the
  // order of selection.
  const std::optional<Table> result =
      on_submit(segmenter(), reports(), {"伤害表现", "器械故障表现"}, stopSheet({T("，")}), &rule);
  ASSERT_TRUE(result);
  const std::string tag = "{'fenci':['器械故障表现', '伤害表现']}";
  EXPECT_EQ(dump(*result), (Rows{
                               "关键词 | 频次 | 匹配情况 | 报表类型",
                               "导管 | 3 |  ●导管 | " + tag,
                               "皮疹 | 3 |  | " + tag,
                               "nan | 2 |  | " + tag,
                               "断裂 | 2 |  | " + tag,
                               "漏液 | 1 |  | " + tag,
                               "瘙痒 | 1 |  | " + tag,
                           }));
  // With the rule table unreadable there is no 匹配情况.
  const std::optional<Table> unmarked = on_submit(segmenter(), reports(), {"伤害表现"}, stopSheet({}), nullptr);
  ASSERT_TRUE(unmarked);
  EXPECT_EQ(dump(*unmarked)[0], "关键词 | 频次 | 报表类型");
  // Without 匹配情况 the tag column moves up from index 3 to index 2.
  EXPECT_EQ(unmarked->text(0, 2), "{'fenci':['伤害表现']}");
  // Nothing selected: the window warns and stays open.
  EXPECT_FALSE(on_submit(segmenter(), reports(), {}, stopSheet({}), nullptr));
}

TEST(KeywordFrequency, EmptyResultsKeepTheirColumns) {
  const Table rule = rules({T("导管")});
  // Two ways to end with no words: a table without rows, and cells whose tokens are all stop words
  // or blanks. Both must still give the full header, including the column of marks.
  const Table noRows = reports().take(std::vector<uint32_t>{});
  const Table onlyStopWords = makeTable({{"描述", {T("，， "), T("的")}}});
  for (const auto& [df, column] : {std::pair{noRows, std::string("伤害表现")}, std::pair{onlyStopWords, std::string("描述")}}) {
    const std::optional<Table> result = on_submit(segmenter(), df, {column}, stopSheet({T("，"), T("的")}), &rule);
    ASSERT_TRUE(result);
    EXPECT_EQ(dump(*result), (Rows{"关键词 | 频次 | 匹配情况 | 报表类型"}));
  }
}

TEST(KeywordFrequency, StopWordSheetsAndFailures) {
  EXPECT_EQ(stopWordSheetName(""), "无");
  EXPECT_EQ(stopWordSheetName("通用停用词"), "通用停用词");
  // Five cells give two stop words: the repeated 的 collapses, while the empty text and the number
  // 3 are skipped. "Ab " keeps its trailing space and its case, so a lookup must match it exactly.
  const StopWords words = stopWordsFromSheet(stopSheet({T("的"), T("的"), T(""), I(3), T("Ab ")}));
  EXPECT_EQ(words.size(), 2u);
  EXPECT_TRUE(words.contains("Ab "));
  EXPECT_FALSE(words.contains("ab "));
  EXPECT_FALSE(words.contains("3"));
  EXPECT_EQ(stopWordsFromSheet(stopSheet({})).size(), 0u);

  // The sheet is read by the column name stopword, and the error has to name that column so that a
  // user can tell what the sheet lacks.
  EXPECT_THAT([] { process_df(segmenter(), reports(), makeTable({{"词", {T("的")}}}), {"伤害表现"}, nullptr); },
              ::testing::ThrowsMessage<Error>(::testing::HasSubstr("stopword")));
  EXPECT_THROW(process_df(segmenter(), reports(), stopSheet({}), {"无此列"}, nullptr), Error);
  // Stored column names are reduced to those the table has: the unknown one is dropped, the
  // repeated 数值 appears once, and the result follows the table's order.
  EXPECT_EQ(keywordToolColumns(reports(), {"数值", "无此列", "器械故障表现", "数值"}),
            (std::vector<std::string>{"器械故障表现", "数值"}));
}

}  // namespace keyword_frequency_test
}  // namespace veltora::workbench
