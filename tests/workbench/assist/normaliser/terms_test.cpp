/*
 * Checks the text work around the term lists: counting column values into a prompt, reading the
 * model's answer back into three lists, and accepting what the user confirmed. termPrompt builds
 * on the counted values and the chosen mode. interpretTermAnswer takes JSON where it can and falls
 * back to numbered headings, the two forms that extractTermsFromJson and extractTerms cover
 * separately. acceptConfirmed comes last and turns an empty list into a cancellation. The
 * functions are called directly on small tables and strings, with no service or window involved.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/platform/error.h"
#include "core/table/table.h"
#include "workbench/assist/normaliser/terms.h"

namespace veltora::assist::normaliser {
namespace terms_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using nlohmann::json;
using table::Cell;
using table::Column;
using table::Table;

using Terms = std::vector<std::string>;

// A nullopt becomes a missing cell, which is not the same as an empty text: missing cells are left
// out of the counts.
Column textsWithGaps(const std::vector<std::optional<std::string>>& values) {
  std::vector<Cell> cells;
  for (const auto& value : values) cells.push_back(value ? Cell::text(*value) : Cell::missing());
  return Column::fromCells(cells);
}

// Known counts for the prompt: 报警 2 and 漏液 1 with one gap, 无 3 and 红肿 1, and 输液泵 in three of the
// four rows.
Table reports() {
  Table table;
  table.append("产品名称", Column::texts({"输液泵", "注射器", "输液泵", "输液泵"}));
  table.append("器械故障表现", textsWithGaps({"报警", "漏液", "报警", std::nullopt}));
  table.append("伤害表现", Column::texts({"无", "无", "红肿", "无"}));
  return table;
}

// Compares the whole prompt, so a change to a single space fails. The part section repeats the
// fault counts, since they serve for both. Counts are aligned by characters, not bytes: 无 is
// followed by five spaces and 红肿 by four.
TEST(TermPrompt, OwnTermsModeIsByteExact) {
  const std::string expected =
      "这是一份输液泵所发生的不良事件的情况，请结合该产品的机构特点，请分别从以下三类描述中归纳标准术语（每类不超过15"
      "个，并且最后一个为包括编号的'其他'：\n=== 故障表现 ===\n报警    2\n漏液    1\n\n=== 伤害表现 ===\n无     3\n红肿    1"
      "\n\n=== 故障部位 ===\n报警    2\n漏液    1\n\n格式要求：\n1. 故障表现术语（最多15"
      "个，要合并类似但不同表述的故障表现，每个术语尽量简短，不能有重复，从频次多到少排列，但不用列出频次"
      "）：\n  1.1 术语1\n  1.2 术语2\n  ...\n2. 伤害表现术语（最多15"
      "个，要合并类似但不同表述的伤害表现（注意区分故障表现），每个术语尽量简短，不能有重复，从频次多到少排列，但不用列出频次）："
      "\n  2.1 术语1\n  ...\n3. 故障部位术语（最多15"
      "个，要合并类似但不同表述的故障部位，注意列出的是部位或部件，每个术语尽量简短，不能有重复，从频次多到少排列，但不用列出频次）："
      "\n  3.1 术语1\n  ...";
  // The empty maximum parses to 15, the number that appears in the opening sentence and in the
  // three format rules.
  EXPECT_EQ(termPrompt(reports(), parseMaximum(""), kModeOwn), expected);
  EXPECT_EQ(termSystemMessage(15), "你是一个医疗设备和医疗耗材的管理专家，请从三类描述中分别提取不超过15个标准术语，返回JSON格式");
}

// The mode decides two things separately: whether the prompt names a product from the table or
// several categories, and whether the fixed list of fault terms is added. An unknown mode behaves
// like kModeSingleImdrf.
TEST(TermPrompt, ModesChooseProductAndImdrfSentence) {
  const std::string sentence = imdrfSentence();
  EXPECT_TRUE(sentence.starts_with("且故障表现术语严格在以下不良事件术语集选取（不能改变任何文字和符号，也要保留括号和括号里的内容）：['"
                                   "患者器械相互作用问题（生物相容性、排异反应、形状尺寸不当、过敏、患者感染等）', '包装或运输问题"));
  EXPECT_TRUE(sentence.ends_with("', '设计缺陷问题（器械设计缺陷）', '其他（不属于以上任何归类的）']"));
  const std::string lead = "但不用列出频次";
  struct Case {
    std::string mode, product;
    bool imdrf;
  } cases[] = {
      {std::string(kModeOwn), "这是一份输液泵所发生", false},
      {std::string(kModeSingleImdrf), "这是一份输液泵所发生", true},
      {"随便输入的模式", "这是一份输液泵所发生", true},
      {std::string(kModeMultiImdrf), "这是一份多个品类的医疗器械所发生", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string prompt = termPrompt(reports(), 7, c.mode);
    EXPECT_TRUE(prompt.starts_with(c.product));
    // The sentence has to sit inside the brackets of the fault rule, directly before "）：\n  1.1";
    // finding it elsewhere would not count.
    EXPECT_EQ(prompt.find(lead + sentence + "）：\n  1.1") != std::string::npos, c.imdrf);
    EXPECT_THAT(prompt, HasSubstr("（最多7个"));
  }
  // Without rows there is no product to name, so the own-terms mode throws, while the
  // multi-category mode needs no name and passes. The product column itself must still exist in
  // that mode, as the last check shows.
  Table empty = reports().take(std::vector<uint32_t>{});
  EXPECT_THROW(termPrompt(empty, 15, kModeOwn), Error);
  EXPECT_NO_THROW(termPrompt(empty, 15, kModeMultiImdrf));
  EXPECT_THROW(termPrompt(reports().drop({"产品名称"}), 15, kModeMultiImdrf), Error);
}

// There are 152 distinct values and the list stops at 100. 常见 (12) and the escaped text (2) come
// first, which leaves 98 places for the values seen once: 故障0 to 故障97.
TEST(ValueList, TopHundredEqualCountsInFirstOrderEscapesAndAlignment) {
  std::vector<std::string> faults;
  for (int i = 0; i < 150; ++i) faults.push_back("故障" + std::to_string(i));
  for (int i = 0; i < 12; ++i) faults.push_back("常见");
  // Tab, carriage return and newline must come out as backslash sequences; a raw newline would
  // split this value over two lines of the prompt.
  faults.push_back("带\t制表\r回车\n换行");
  faults.push_back("带\t制表\r回车\n换行");
  Table table;
  table.append("器械故障表现", Column::texts(faults));
  const std::string list = valueList(table, "器械故障表现");
  std::vector<std::string> lines;
  // The last piece is added before the loop ends, so a trailing newline in the list would show up
  // as an extra empty line and break the count of 100.
  for (std::size_t start = 0;;) {
    const std::size_t end = list.find('\n', start);
    lines.push_back(list.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_TRUE(lines[0].starts_with("常见 ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" 12"));
  EXPECT_TRUE(lines[1].starts_with("带\\t制表\\r回车\\n换行 ")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with("  2"));
  EXPECT_TRUE(lines[2].starts_with("故障0 "));
  EXPECT_TRUE(lines[99].starts_with("故障97 "));  // ties keep the order of first occurrence
  EXPECT_TRUE(lines[99].ends_with("  1"));

  Table gaps;
  // A column with nothing but missing cells gives an empty list, not an error.
  gaps.append("器械故障表现", textsWithGaps({std::nullopt, std::nullopt}));
  EXPECT_EQ(valueList(gaps, "器械故障表现"), "");
}

// Only a truly empty text means 15; blanks alone throw, although blanks around a number are
// accepted. Negative numbers pass here and get their meaning when the lists are cut.
TEST(ParseMaximum, EmptyMeansFifteenOtherwiseWholeNumbers) {
  EXPECT_EQ(parseMaximum(""), 15);
  EXPECT_EQ(parseMaximum(" 8 "), 8);
  EXPECT_EQ(parseMaximum("-2"), -2);
  for (const char* bad : {"15.0", "  ", "abc", "1e3", "-"}) EXPECT_THROW(parseMaximum(bad), Error) << bad;
}

TEST(ExtractTerms, HeadingSections) {
  // A section runs from its heading to the first blank line. Within it, lines that begin with a
  // digit count, and the term is what stands between the first and the second dot-plus-space: "1.
  // 报警. 多余" gives 报警, while "1.1 术语1" has no such break and stays whole. Without a blank line the
  // next heading is read as a term. A repeated heading is skipped, and a heading in bold marks is
  // not recognised.
  struct Case {
    const char* response;
    std::string_view heading;
    Terms expected;
  } cases[] = {
      {"1. 故障表现术语\n  1.1 术语1\n1.2 术语2\n\n2. 伤害表现术语\n2.1 x", kFaultHeading, {"1.1 术语1", "1.2 术语2"}},
      {"前言\n  1. 故障表现术语：\n1. 报警. 多余\n...\n- 跳过\n2. 漏液", kFaultHeading, {"报警", "漏液"}},
      {"1. 故障表现术语\n1. 报警\n2. 伤害表现术语\n2.1 红肿", kFaultHeading, {"报警", "伤害表现术语", "2.1 红肿"}},
      {"1. 故障表现术语\n\n1. 报警", kFaultHeading, {}},
      {"**1. 故障表现术语**\n1. 报警", kFaultHeading, {}},
      {"1. 故障表现术语\n1. . 空", kFaultHeading, {""}},
      {"1. 故障表现术语\n１. 全角\n①. 圈号\n一. 汉字", kFaultHeading, {"全角", "圈号"}},
      {"没有标题", kHarmHeading, {}},
      {"1. 故障表现术语\n1. a\n1. 故障表现术语\n2. b", kFaultHeading, {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response);
    EXPECT_EQ(extractTerms(c.response, c.heading), c.expected);
  }
}

TEST(ExtractTermsFromJson, NamesKindsAndCuts) {
  Terms twenty;
  for (int i = 1; i <= 20; ++i) twenty.push_back("t" + std::to_string(i));
  // The long name wins as soon as it is present, even with an empty array, so 不用 is not used. For
  // harm only the short name exists and is taken. An object in place of an array gives its keys as
  // terms.
  const json answer = {{"故障表现术语", json::array()},
                       {"故障表现", {"不用"}},
                       {"伤害表现", twenty},
                       {"故障部位术语", {{"外壳", 1}, {"电池", 2}}}};
  TermLists lists = extractTermsFromJson(answer, 15);
  EXPECT_THAT(lists.fault, IsEmpty());
  EXPECT_EQ(lists.harm, Terms(twenty.begin(), twenty.begin() + 15));
  EXPECT_THAT(lists.part, ElementsAre("外壳", "电池"));
  EXPECT_EQ(extractTermsFromJson(answer, std::nullopt).harm.size(), 20u);
  EXPECT_THAT(extractTermsFromJson(answer, 0).harm, IsEmpty());
  // A negative maximum drops that many terms from the end: 20 terms with -3 leave the first 17. No
  // maximum at all leaves the list uncut.
  EXPECT_EQ(extractTermsFromJson(answer, -3).harm, Terms(twenty.begin(), twenty.begin() + 17));
  EXPECT_THAT(extractTermsFromJson(json{{"故障表现", "报警"}}, 15).fault, ElementsAre("报警"));
  EXPECT_THAT(extractTermsFromJson(json{{"伤害表现", {1, "无"}}}, 15).harm, ElementsAre("1", "无"));

  // A known name with a number or null under it throws. An answer that is no object gives empty
  // lists if it does not mention a known name and throws if it does; a bare number throws as well.
  EXPECT_THROW(extractTermsFromJson(json{{"故障表现", 3}}, 15), Error);
  EXPECT_THROW(extractTermsFromJson(json{{"故障部位", nullptr}}, 15), Error);
  EXPECT_EQ(extractTermsFromJson(json::array({"a", "b"}), 15), TermLists{});
  EXPECT_EQ(extractTermsFromJson(json("无关文本"), 15), TermLists{});
  EXPECT_THROW(extractTermsFromJson(json::array({"故障表现"}), 15), Error);
  EXPECT_THROW(extractTermsFromJson(json("含故障部位的文本"), 15), Error);
  EXPECT_THROW(extractTermsFromJson(json(5), 15), Error);
}

TEST(InterpretTermAnswer, RoadsThroughTheAnswer) {
  const std::string headings = "1. 故障表现术语\n1. 报警\n\n2. 伤害表现术语\n1. 无\n\n3. 故障部位术语\n1. 外壳";
  const std::string object = R"({"故障表现术语": ["报警", "其他"], "伤害表现术语": ["无"], "故障部位术语": ["外壳"]})";
  const TermLists fromObject{{"报警", "其他"}, {"无"}, {"外壳"}};
  const TermLists fromHeadings{{"报警"}, {"无"}, {"外壳"}};
  // logged marks the one road that reports itself: an answer that is not JSON and is read by its
  // headings. Headings inside a choices message are read without a log line, and headings under an
  // unknown name are not searched at all.
  struct Case {
    std::string answer;
    TermLists expected;
    bool logged;
  } cases[] = {
      {object, fromObject, false},
      {"```json\n" + object + "\n```", fromObject, false},
      {headings, fromHeadings, true},
      {json{{"choices", {{{"message", {{"content", object}}}}}}}.dump(), fromObject, false},
      {json{{"choices", {{{"message", {{"content", headings}}}}}}}.dump(), fromHeadings, false},
      {json{{"其它", 1}}.dump(), TermLists{}, false},
      {json{{"说明", headings}}.dump(), TermLists{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    std::vector<std::string> logs;
    EXPECT_EQ(interpretTermAnswer(c.answer, 15, [&](const std::string& line) { logs.push_back(line); }), c.expected);
    EXPECT_EQ(logs.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_TRUE(logs[0].starts_with("JSON解析失败，使用原始提取方法: "));
    }
  }
  // An answer nested 100,000 levels deep falls back to the headings of its text, with the log line
  // saying why (the parsed answer used to be written back as text for that fallback, which
  // overflowed the stack).
  std::vector<std::string> logs;
  EXPECT_EQ(interpretTermAnswer(std::string(100'000, '[') + std::string(100'000, ']'), 15,
                                [&](const std::string& line) { logs.push_back(line); }),
            TermLists{});
  EXPECT_EQ(logs, std::vector<std::string>{"JSON解析失败，使用原始提取方法: 模型的回答的嵌套超过 100 层"});
  // With a maximum of 1 the second fault 其他 is cut. An empty log function is allowed here, since
  // this road logs nothing.
  EXPECT_EQ(interpretTermAnswer(object, 1, {}).fault, Terms{"报警"});
  // A choices answer with no entry, no message or no content throws instead of passing as empty
  // lists.
  for (const json& bad : {json{{"choices", json::array()}}, json{{"choices", {{{"text", "x"}}}}},
                          json{{"choices", {{{"message", {{"role", "assistant"}}}}}}}}) {
    EXPECT_THROW(interpretTermAnswer(bad.dump(), 15, {}), Error) << bad.dump();
  }
}

TEST(TermConfirmation, SeparatorTrimAndCancel) {
  // The ASCII semicolon is reserved, as it joins several terms in one result cell; the full-width
  // one is ordinary text.
  EXPECT_TRUE(hasReservedSeparator({{"报警;漏液"}, {"无"}, {"外壳"}}));
  EXPECT_FALSE(hasReservedSeparator({{"报警；漏液"}, {"无"}, {"外壳"}}));
  // Lines are trimmed and blank ones dropped, but a number such as 1.1 remains part of the term.
  const TermLists cleaned = cleanConfirmedLines({{"  1.1 报警 ", "", "   ", "漏液"}, {"无"}, {"\t外壳"}});
  EXPECT_EQ(cleaned, (TermLists{{"1.1 报警", "漏液"}, {"无"}, {"外壳"}}));
  EXPECT_EQ(acceptConfirmed(cleaned, 1), (TermLists{{"1.1 报警"}, {"无"}, {"外壳"}}));
  // One empty list is enough to count as cancelled. The filled lists are cut with a maximum of 0,
  // which empties them and so ends in the same error.
  for (const TermLists& cancelled : {TermLists{}, TermLists{{"a"}, {}, {"c"}}, cleaned}) {
    try {
      acceptConfirmed(cancelled, cancelled == cleaned ? 0 : 15);
      ADD_FAILURE();
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), "用户取消了术语确认");
    }
  }
}

}  // namespace terms_test
}  // namespace veltora::assist::normaliser
