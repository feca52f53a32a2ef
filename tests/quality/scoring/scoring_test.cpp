/*
 * Checks the text side of scoring without any network: the prompt built for a report, the parsing
 * of the model's answer, and the writing of scores into the table. The prompt names each item by
 * its id, the answer refers to these ids, parseScoringResponse turns it into scores kept per id,
 * and updateScores finds the rows by report number and item name. Most parser tests share one
 * report of three items and its two criteria. Odd entries lead to warnings through a callback,
 * while an answer that cannot be read fails as a whole.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/platform/error.h"
#include "core/table/table.h"
#include "quality/scoring/scoring.h"

namespace veltora::quality::scoring {
namespace scoring_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using table::Cell;

// The wording is written out here instead of taken from the code under test, so any change to the
// prompt, even of a line break, has to be made here as well.
const std::string kInstruction =
    "请根据以下医疗器械不良事件报告内容和评分标准，为报告的每个子项目严格打分。\n重要评分规则:\n"
    "1. 必须逐项检查是否符合评分标准中的每个要求\n2. 完全符合所有要求才给满分，部分符合按比例扣分\n"
    "3. 完全不符合或缺失必要内容给0分\n4. 要综合考虑整个报告来给每个子项目的评分项（如果有关联）\n"
    "5. 使用过程（或调查过程）这个子项目不能给满分，要参照评分标准考虑填写的情况，如果过于简单要给低分\n"
    "6. 返回格式必须包含实际报告ID和扣分原因\n\n=== 报告内容 ===\n";

// The report id is the only part of the closing text that varies; the two item ids in it are
// placeholders, which a model may copy into its answer.
std::string format(const std::string& id) {
  return "\n\n=== 评分结果格式 ===\n请返回如下格式的JSON (必须包含实际report_id和扣分原因):\n{\n  \"report_id\": \"" + id +
         "\",\n  \"scores\": [\n"
         "    {\"item_id\": \"子项目ID1\", \"score\": 分数, \"deduction_reason\": \"扣分原因(如果有)\"},\n"
         "    {\"item_id\": \"子项目ID2\", \"score\": 分数, \"deduction_reason\": \"扣分原因(如果有)\"}\n  ]\n}\n\n评分示例:\n"
         "- 如果'产品名称'填写正确且与注册证匹配，给满分4分，扣分原因留空\n"
         "- 如果'事件发生日期'未填写，给0分，扣分原因:'缺失事件发生日期'\n"
         "- 如果'使用过程'描述过于简单(如少于15字)，给8分，扣分原因:'使用过程描述过于简单，未达到字数要求'";
}

// Three kinds of item: one with carried columns and a criterion, one with a zero description and
// no carried columns, and one without a description or a criterion.
Report sample() {
  Report report;
  report.items.push_back({"0a1b2c3d", Cell::integer(12), Cell::text("产品名称"), Cell::text("输液泵"),
                          {{"序号", Cell::integer(12)}, {"条目", Cell::text("产品名称")}, {"详细描述", Cell::text("输液泵")},
                           {"满分", Cell::integer(4)}},
                          std::string("s1")});
  // The zero is treated like an empty description: the expected prompt has no 详细描述 line for this
  // item.
  report.items.push_back({"ffee0011", Cell::integer(12), Cell::text("使用过程"), Cell::integer(0), {}, std::string("s2")});
  report.items.push_back({"12345678", Cell::integer(12), Cell::text("备注"), Cell::missing(), {}, std::nullopt});
  return report;
}
// One maximum is an integer and the other a decimal, because the prompt writes them differently,
// as 4 and 10.0.
const Standards kStandards{{"s1", {Cell::integer(4), "与注册证一致", {}, {}, {}}},
                           {"s2", {Cell::number(10.0), "描述完整", {}, {}, {}}}};

TEST(ScoringPrompt, ItemsCriteriaAndFormatAreByteExact) {
  // 条目 and 详细描述 are written once although they are also among the carried columns; 序号 and 满分
  // follow from there. The item without a criterion has no line for one.
  const std::string expected = kInstruction +
                               "\n### 子项目 0a1b2c3d ###\n条目: 产品名称\n详细描述: 输液泵\n序号: 12\n满分: 4\n"
                               "\n评分标准 (满分4分): 与注册证一致\n" +
                               "\n" + "\n### 子项目 ffee0011 ###\n条目: 使用过程\n\n评分标准 (满分10.0分): 描述完整\n" + "\n" +
                               "\n### 子项目 12345678 ###\n条目: 备注\n" + format("12");
  EXPECT_EQ(scoringPrompt(Cell::integer(12), sample(), kStandards), expected);
  // A report without items still gets the instruction and the format. The decimal id keeps its
  // fraction and reads 3.0.
  EXPECT_EQ(scoringPrompt(Cell::number(3.0), Report{}, kStandards), kInstruction + format("3.0"));
}

TEST(ScoringPrompt, PreviewCountsCharacters) {
  const std::string shortPrompt(1500, 'a');
  // The dots are added even when nothing was cut off.
  EXPECT_EQ(promptPreview(Cell::integer(1), shortPrompt), "\n=== 构建的提示词 (报告 1) ===\n" + shortPrompt + "...");
  std::string longPrompt;
  // Each character takes three bytes in UTF-8, so the limit of 2000 characters is 6000 of these
  // 7500 bytes. A cut counted in bytes would end inside a character.
  for (int i = 0; i < 2500; ++i) longPrompt += "评";
  const std::string preview = promptPreview(Cell::integer(1), longPrompt);
  EXPECT_EQ(preview, "\n=== 构建的提示词 (报告 1) ===\n" + longPrompt.substr(0, 2000 * 3) + "...");
}

struct Parsed {
  ScoreDetails details;
  std::vector<std::string> warnings;
};
// Parses against the sample report with the expected id 12 and collects the warnings in the order
// they come.
Parsed parse(const std::string& answer) {
  Parsed out;
  out.details = parseScoringResponse(answer, Cell::integer(12), sample(), kStandards,
                                     [&](const std::string& line) { out.warnings.push_back(line); });
  return out;
}

TEST(ParseScoringResponse, ConversionsClampsAndChecks) {
  // The entries cover a score above the maximum, a number sent as text, a negative score, a
  // placeholder id copied from the prompt, and an item that is scored twice.
  const Parsed parsed = parse(
      "```json\n{\"report_id\": 12, \"scores\": ["
      "{\"item_id\": \"0a1b2c3d\", \"score\": 6, \"deduction_reason\": \"多给\"},"
      "{\"item_id\": \"ffee0011\", \"score\": \"7\", \"deduction_reason\": null},"
      "{\"item_id\": \"12345678\", \"score\": -2, \"deduction_reason\": \"负分\"},"
      "{\"item_id\": \"子项目ID1\", \"score\": 1},"
      "{\"item_id\": \"ffee0011\", \"score\": 7.9, \"deduction_reason\": \"后者为准\"}]}\n```");
  // Lowering 6 to the maximum 4 also drops the reason, since full marks have no deduction to
  // explain.
  EXPECT_EQ(parsed.details.at("0a1b2c3d"), (ItemScore{Cell::integer(4), ""}));
  // The later entry for the item replaces the earlier one, and 7.9 is cut to 7, not rounded to 8.
  EXPECT_EQ(parsed.details.at("ffee0011"), (ItemScore{Cell::integer(7), "后者为准"}));
  // No lower bound: a negative score for an item without a criterion (maximum 0) keeps its reason.
  EXPECT_EQ(parsed.details.at("12345678"), (ItemScore{Cell::integer(-2), "负分"}));
  // Of the five entries one repeats an item and one names an unknown id, which leaves three.
  EXPECT_EQ(parsed.details.size(), 3u);
  EXPECT_THAT(parsed.warnings, ElementsAre("警告: 分数超过满分 (item_id:0a1b2c3d, 分数:6, 满分:4)",
                                           "警告: 无效的子项目ID: 子项目ID1"));

  // Below the maximum, a null reason is stored as the text None.
  EXPECT_EQ(parse(R"({"report_id": "12", "scores": [{"item_id": "ffee0011", "score": 3, "deduction_reason": null}]})")
                .details.at("ffee0011"),
            (ItemScore{Cell::integer(3), "None"}));
  // A score equal to the maximum loses its reason too, but without a warning.
  EXPECT_EQ(parse(R"({"report_id": "12", "scores": [{"item_id": "0a1b2c3d", "score": 4, "deduction_reason": "x"}]})")
                .details.at("0a1b2c3d")
                .reason,
            "");
}

// Scores of every size through the parser: cut toward zero, lowered to a maximum above them with the
// warning, kept as read below it (negative ones too) or when the maximum is missing; a whole number
// beyond 64 bits exact, as its digits (compared exactly with the maximum), a number with a point
// or an exponent beyond them as the whole double it reads as. Items: "a" of maximum 4, "m" of a
// missing maximum, "z" without a criterion (maximum 0), "b" of maximum 1e20. An infinity (also a
// number beyond a double's range), NaN or a text that is no whole number fails the whole answer.
TEST(ParseScoringResponse, ScoresOfEverySize) {
  Report report;
  report.items.push_back({"a", Cell::integer(1), Cell::text("甲"), {}, {}, std::string("four")});
  report.items.push_back({"m", Cell::integer(2), Cell::text("乙"), {}, {}, std::string("unknown")});
  report.items.push_back({"z", Cell::integer(3), Cell::text("丙"), {}, {}, std::nullopt});
  report.items.push_back({"b", Cell::integer(4), Cell::text("丁"), {}, {}, std::string("big")});
  const Standards standards{{"four", {Cell::integer(4), "", {}, {}, {}}},
                            {"unknown", {Cell::missing(), "", {}, {}, {}}},
                            {"big", {Cell::number(1e20), "", {}, {}, {}}}};
  // At 400 digits this is past the largest double, about 1.8e308, and also past the 300 bytes a
  // warning shows of a score.
  const std::string nines(400, '9');
  struct Case {
    // The score is put into the JSON as it stands, so a case that means a text brings its own
    // quotes.
    std::string item, score;
    Cell stored;
    std::string reason, warning;  // the reason stored, the warning written ("" for none)
  };
  // The start of the warning for item "a"; each case adds the score as the parser writes it and
  // the maximum.
  const std::string capped = "警告: 分数超过满分 (item_id:a, 分数:";
  // 4.99 is cut to 4 and so reaches the maximum without a warning, but its reason goes. For "b", a
  // score of 1e20 + 1 would equal the maximum if it were turned into a double; only the exact
  // comparison sees that it is larger. Item "m" loses its reason at every score, even at -3,
  // because a missing maximum cannot show a deduction. Whole numbers outside the signed 64-bit
  // range are stored as text, while -1e19, written with an exponent, stays a double.
  const Case cases[] = {
      {"a", "6", Cell::integer(4), "", capped + "6, 满分:4)"},
      {"a", "4.99", Cell::integer(4), "", ""},
      {"a", "1e19", Cell::integer(4), "", capped + "10000000000000000000, 满分:4)"},
      {"a", "4e28", Cell::integer(4), "", capped + "39999999999999998332478947328, 满分:4)"},
      {"a", "18446744073709551615", Cell::integer(4), "", capped + "18446744073709551615, 满分:4)"},
      {"a", "9223372036854775807", Cell::integer(4), "", capped + "9223372036854775807, 满分:4)"},
      {"a", "123456789012345678901234567890", Cell::integer(4), "", capped + "123456789012345678901234567890, 满分:4)"},
      {"a", nines, Cell::integer(4), "", capped + std::string(300, '9') + "…（共 400 字节）, 满分:4)"},
      {"a", "\"" + nines + "\"", Cell::integer(4), "", capped + std::string(300, '9') + "…（共 400 字节）, 满分:4)"},
      {"a", "\"  +00012 \"", Cell::integer(4), "", capped + "12, 满分:4)"},
      {"a", "\"98765432109876543210\"", Cell::integer(4), "", capped + "98765432109876543210, 满分:4)"},
      {"a", "true", Cell::integer(1), "原因", ""},
      {"a", "-0.5", Cell::integer(0), "原因", ""},
      {"a", "-7.9", Cell::integer(-7), "原因", ""},
      {"a", "-9223372036854775808", Cell::integer(std::numeric_limits<std::int64_t>::min()), "原因", ""},
      {"a", "-1e19", Cell::number(-1e19), "原因", ""},
      {"a", "-4e28", Cell::number(-4e28), "原因", ""},
      {"a", "\"-18446744073709551616\"", Cell::text("-18446744073709551616"), "原因", ""},
      {"a", "-18446744073709551617", Cell::text("-18446744073709551617"), "原因", ""},
      {"a", "-" + nines, Cell::text("-" + nines), "原因", ""},
      {"a", "1e-400", Cell::integer(0), "原因", ""},
      {"m", "1e19", Cell::number(1e19), "", ""},
      {"m", "18446744073709551615", Cell::text("18446744073709551615"), "", ""},
      {"m", nines, Cell::text(nines), "", ""},
      {"b", "100000000000000000000", Cell::text("100000000000000000000"), "", ""},
      {"b", "99999999999999999999", Cell::text("99999999999999999999"), "原因", ""},
      {"b", "100000000000000000001", Cell::number(1e20), "",
       "警告: 分数超过满分 (item_id:b, 分数:100000000000000000001, 满分:1e+20)"},
      {"b", "-100000000000000000001", Cell::text("-100000000000000000001"), "原因", ""},
      {"m", "-3", Cell::integer(-3), "", ""},
      {"z", "3", Cell::integer(0), "", "警告: 分数超过满分 (item_id:z, 分数:3, 满分:0)"},
      {"z", "-2", Cell::integer(-2), "原因", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item + " " + c.score);
    std::vector<std::string> warnings;
    // Every answer sends the reason 原因, so an empty stored reason means that the parser removed
    // it.
    const ScoreDetails details = parseScoringResponse(
        R"({"report_id": 1, "scores": [{"item_id": ")" + c.item + R"(", "score": )" + c.score +
            R"(, "deduction_reason": "原因"}]})",
        Cell::integer(1), report, standards, [&](const std::string& line) { warnings.push_back(line); });
    // An assertion, because looking up an absent item below would throw.
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details.at(c.item), (ItemScore{c.stored, c.reason}));
    if (c.warning.empty()) {
      EXPECT_THAT(warnings, IsEmpty());
    } else {
      EXPECT_THAT(warnings, ElementsAre(c.warning));
    }
  }
  // Refused with the cause: a number the reader takes for an infinity is no valid JSON's fault.
  const std::pair<std::string, std::string> refused[] = {
      {"1e400", "分数不是有限数: 1e400（超出双精度数的范围）"},
      {"-1e400", "分数不是有限数: -1e400（超出双精度数的范围）"},
      {"Infinity", "分数不是有限数: Infinity"},
      {"-Infinity", "分数不是有限数: -Infinity"},
      {"NaN", "无法转换为整数的分数: nan"},
      {"\"+-5\"", "无法转换为整数的分数: +-5"},
      {"\"1e3\"", "无法转换为整数的分数: 1e3"},
      {"\"\"", "无法转换为整数的分数: "},
      {"\"12 3\"", "无法转换为整数的分数: 12 3"},
      {"null", "无法转换为整数的分数: None"},
      {"[4]", "无法转换为整数的分数: [4]"},
  };
  // Item "m" has no maximum to compare with, so the failure comes from converting the score alone.
  for (const auto& [score, cause] : refused) {
    SCOPED_TRACE(score);
    const std::string answer = R"({"report_id": 1, "scores": [{"item_id": "m", "score": )" + score + "}]}";
    try {
      parseScoringResponse(answer, Cell::integer(1), report, standards, {});
      // Does not end the test, so the remaining scores are still tried.
      ADD_FAILURE() << "no failure";
    } catch (const Error& error) {
      // The message holds the cause and the answer itself, which is short enough here to appear
      // whole.
      EXPECT_EQ(std::string(error.what()), "解析评分响应失败: " + cause + "\n响应内容: " + answer);
    }
  }
}

TEST(ParseScoringResponse, ReportIdWarnings) {
  // The placeholder sent back unchanged has a warning of its own; any other difference gives the
  // expected and the actual id. None of them stops the parsing.
  EXPECT_THAT(parse(R"({"report_id": "报告ID", "scores": []})").warnings,
              ElementsAre("警告: 报告ID未正确替换，但继续处理 (预期:12)"));
  EXPECT_THAT(parse(R"({"scores": []})").warnings, ElementsAre("警告: 报告ID不匹配 (预期:12, 实际:None)"));
  // The number 12 and the text "12" are both accepted elsewhere in these tests, but 12.0 does not
  // match.
  EXPECT_THAT(parse(R"({"report_id": 12.0})").warnings, ElementsAre("警告: 报告ID不匹配 (预期:12, 实际:12.0)"));
  EXPECT_THAT(parse(R"({"report_id": NaN, "scores": {}})").warnings, ElementsAre("警告: 报告ID不匹配 (预期:12, 实际:nan)"));
  EXPECT_THAT(parse(R"({"report_id": 123456789012345678901234567890})").warnings,
              ElementsAre("警告: 报告ID不匹配 (预期:12, 实际:123456789012345678901234567890)"));
  // An infinity is only reported when it stands as the id, while as a score it fails the whole
  // answer.
  EXPECT_THAT(parse(R"({"report_id": -1e400})").warnings, ElementsAre("警告: 报告ID不匹配 (预期:12, 实际:-inf)"));
  // Scores that are absent, an empty text or an empty object all count as no scores.
  EXPECT_THAT(parse(R"({"report_id": "12", "scores": ""})").details, IsEmpty());
}

// A reason holding an escape of an unpaired surrogate is JSON: the answer is read, the escape as
// U+FFFD, and a warning says what was made of it; a pair is a character like any other.
TEST(ParseScoringResponse, AnUnpairedSurrogateEscapeIsReadAndSaid) {
  // The raw string keeps the backslash, so the parser receives the escape itself and not a
  // character already converted by C++.
  const Parsed lone = parse(R"({"report_id": "12", "scores": [{"item_id": "ffee0011", "score": 3, "deduction_reason": "缺少\ud800描述"}]})");
  EXPECT_EQ(lone.details.at("ffee0011"), (ItemScore{Cell::integer(3), "缺少\xEF\xBF\xBD描述"}));
  EXPECT_THAT(lone.warnings, ElementsAre("警告: 模型的回答中有 1 个未配对的代理项转义（如 \\ud800），不代表任何字符，"
                                         "已读作替换字符 U+FFFD（\xEF\xBF\xBD）"));
  // The two escapes form one character outside the 16-bit range, which takes four bytes in UTF-8.
  const Parsed pair = parse(R"({"report_id": "12", "scores": [{"item_id": "ffee0011", "score": 3, "deduction_reason": "\ud83d\ude00"}]})");
  EXPECT_EQ(pair.details.at("ffee0011").reason, "\xF0\x9F\x98\x80");
  EXPECT_THAT(pair.warnings, IsEmpty());
}

TEST(ParseScoringResponse, UnreadableAnswersFailWhole) {
  // A fence is accepted only with the json tag and with nothing after it, and no text may come
  // before the JSON. The text "7.5" is refused although the number 7.9 is cut to 7: a text must be
  // a whole number. Scores must be a list of objects, so 3 and [1] fail, and so does a list at the
  // top level.
  for (const char* answer : {
           "```\n{\"report_id\": \"12\"}\n```",
           "结果如下 {\"report_id\": \"12\"}",
           "```json\n{\"report_id\": \"12\"}\n```\n以上",
           R"({"report_id": "12", "scores": [{"item_id": "0a1b2c3d", "score": "7.5"}]})",
           R"({"report_id": "12", "scores": [{"item_id": "0a1b2c3d", "score": NaN}]})",
           R"({"report_id": "12", "scores": [{"item_id": "0a1b2c3d", "score": Infinity}]})",
           R"({"report_id": "12", "scores": [{"item_id": "0a1b2c3d", "score": null}]})",
           R"({"report_id": "12", "scores": 3})",
           R"({"report_id": "12", "scores": [1]})",
           "[1, 2]",
       }) {
    try {
      parse(answer);
      ADD_FAILURE() << answer;
    } catch (const Error& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with("解析评分响应失败: ")) << error.what();
      EXPECT_NE(std::string(error.what()).find("\n响应内容: "), std::string::npos);
    }
  }
  // The causes from the reader name the answer first. Scores nested 100,000 levels deep are refused
  // as they are read (the first entry used to be written back as text for the message, which
  // overflowed the stack).
  const std::vector<std::pair<std::string, std::string>> causes = {
      {"结果如下 {\"report_id\": \"12\"}",
       "解析评分响应失败: 模型的回答不是有效的 JSON：第 1 行第 1 列处有语法错误\n响应内容: 结果如下 {\"report_id\": \"12\"}"},
      // A long answer is shown by its start only: the log line stays a few hundred characters long.
      {std::string(2'000'000, 'x'),
       "解析评分响应失败: 模型的回答不是有效的 JSON：第 1 行第 1 列处有语法错误\n响应内容: " + std::string(300, 'x') +
           "…（共 2,000,000 字节）"},
      {"{\"report_id\": \"12\", \"scores\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}",
       "解析评分响应失败: 模型的回答的嵌套超过 100 层\n响应内容: {\"report_id\""},
  };
  for (const auto& [answer, cause] : causes) {
    try {
      parse(answer);
      ADD_FAILURE() << cause;
    } catch (const Error& error) {
      // Only the start is compared, because the quoted answer that follows can be long; the output
      // of a failed check is cut to 200 bytes for the same reason.
      EXPECT_TRUE(std::string(error.what()).starts_with(cause)) << std::string(error.what()).substr(0, 200);
    }
  }
}

TEST(UpdateScores, WritesMatchingRowsAndCountsItems) {
  table::Table df;
  // Four rows belong to report 12, and the last one belongs to report 13 but has an item name that
  // also occurs in 12.
  df.append("序号", table::Column::int64s({12, 12, 12, 12, 13}));
  df.append("条目", table::Column::texts({"产品名称", "产品名称", "使用过程", "备注", "产品名称"}));
  // Every score starts at 1, so a row that was not written can be told from one that was.
  df.append("评分", table::Column::float64s({1, 1, 1, 1, 1}));
  // The last id belongs to no item of the report, and it leads to neither a row nor a line in the
  // log.
  ScoreDetails scores{{"0a1b2c3d", {Cell::integer(4), ""}},
                      {"ffee0011", {Cell::integer(6), "简单"}},
                      {"99999999", {Cell::integer(1), ""}}};
  Report report = sample();
  report.items[1].name = Cell::text("调查过程");  // no row carries it
  std::vector<std::string> lines;
  // The result counts items, not rows: two rows are written, but they belong to one item.
  EXPECT_EQ(updateScores(df, Cell::integer(12), report, scores, [&](const std::string& l) { lines.push_back(l); }), 1u);
  // The integer 4 goes into a decimal column and therefore reads 4.0.
  EXPECT_EQ(df.text(0, 2), "4.0");
  EXPECT_EQ(df.text(1, 2), "4.0");  // both rows of the item
  // This row still says 使用过程, so the renamed item does not find it and its score of 6 is not used.
  EXPECT_EQ(df.text(2, 2), "1.0");
  EXPECT_EQ(df.text(4, 2), "1.0");  // another report's row
  // The table had no 扣分原因 column; updateScores adds it.
  EXPECT_EQ(df.column("扣分原因").text(0), "");
  // The 3 counts the items of the report. 备注 has no score and adds no line of its own, and the
  // renamed item gives the warning.
  EXPECT_THAT(lines, ElementsAre("更新评分 - 报告 12 子项目 0a1b2c3d: 4分 (条目:产品名称), 扣分原因: ",
                                 "警告: 未找到匹配行 (序号:12, 条目:调查过程)", "报告 12 完成评分更新，共更新 1/3 项"));
}

}  // namespace scoring_test
}  // namespace veltora::quality::scoring
