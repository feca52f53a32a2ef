#include "core/text/alternatives.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/platform/error.h"

namespace veltora::text {
namespace alternatives_test {

using ::testing::HasSubstr;
using Texts = std::vector<std::string>;

std::string joinedWithBars(const Texts& alternatives) {
  std::string joined;
  for (const std::string& alternative : alternatives) joined += (joined.empty() ? "" : "|") + alternative;
  return joined;
}

// Lists whose values set options for the values after them, or open a group, class, comment or
// quoted text that spans values, and texts they match or do not.
const std::vector<Texts>& trickyLists() {
  static const std::vector<Texts> lists = {
      {"测试字段MMMMM", "(?i)qqqq", "xh-1$", "xh-2$"},
      {"测试字段MMMMM", "a", "(?i)", "b", "(?-i)c", "d"},
      {"测试字段MMMMM", "(?x) q q", "x h - 1 $", "y\\ z", "[ ]k"},
      {"测试字段MMMMM", "(?s)", "a.b", "(?m)", "^c$", "(?^)", "^d", "e.f"},
      {"测试字段MMMMM", "(?i:Q)", "xh", "(?x)", "k#note", "XH", "l"},
      {"测试字段MMMMM", "\\Qq", "XH-1", "(?i)k"},
      {"测试字段MMMMM", "[a", "XH]", "(?i)", "kk"},
      {"测试字段MMMMM", "(?J)(?<n>z)", "(?<n>y)", "(?-J)XH", "(?xi)j k"},
      {"测试字段MMMMM", "(?xx)[a b]", "c d", "(?-x)e f", "(?i)G"},
  };
  return lists;
}
const Texts& probeTexts() {
  static const Texts texts = {"----XH-1",     "----xh-2\nz",  "----XH-2",  "----Qq",      "----a\nb",     "----c\nd",
                       "----e\nf",     "----B",        "----C",     "----D",       "----|XH-1|(?i)", "----k#note",
                       "----kk",       "----K",        "----JK",    "----jk",      "----e f",     "----g",
                       "----ab",       "---- ",        "----y z",   "----yz",      "----xh",      "----XH]"};
  return texts;
}

// However a list is cut into parts, a text matches when the one pattern matches it: options set by
// a value hold for the values after it, also in later parts; a group, class, comment or quoted text
// that spans values keeps those values together.
TEST(Alternatives, PartsFindWhatTheOnePatternFinds) {
  const Texts& texts = probeTexts();
  for (const Texts& list : trickyLists()) {
    const Regex one(joinedWithBars(list));
    for (std::size_t limit = 1; limit <= list.size(); ++limit) {
      const Alternatives parts(list, limit);
      for (const std::string& text : texts)
        EXPECT_EQ(parts.contains(text), one.contains(text)) << joinedWithBars(list) << " in parts of " << limit << " on " << text;
    }
  }
  EXPECT_EQ(Alternatives({"a", "b", "c", "d"}, 2).partCount(), 2u);
  EXPECT_EQ(Alternatives({"a", "(b", "c)", "d"}, 1).partCount(), 3u);
}

// Plain text is a value with no character that means something in a pattern, standing at the top
// level with no option in force; the list less its plain values finds what the one pattern finds
// beyond them.
TEST(Alternatives, PlainTextsAreMatchedByTheirOwnTextAlone) {
  const struct {
    Texts list;
    std::vector<bool> plain;
  } cases[] = {
      {{"测试字段MMMMM", "国械注准20193", "a b", "x-1", "a.c", "xh$", "\\d"}, {true, true, true, true, false, false, false}},
      {{"测试字段MMMMM", "(?i)q", "abc", "(?-i)", "def"}, {true, false, false, false, true}},
      {{"测试字段MMMMM", "(a", "b", "c)", "d"}, {true, false, false, false, true}},
      {{"测试字段MMMMM", "\\Qa", "b", "c\\E", "d"}, {true, false, false, false, true}},
      {{"测试字段MMMMM", "(?i:a)", "b", "[x", "y]", "z"}, {true, false, true, false, false, true}},
      {{"测试字段MMMMM", "(?x)", "a b", "c"}, {true, false, false, false}},
      {{"测试字段MMMMM", "a{2}", "}", "]", "b"}, {true, false, false, false, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(Alternatives::plainTexts(c.list), c.plain) << joinedWithBars(c.list);

  std::vector<Texts> lists = trickyLists();
  for (const auto& c : cases) lists.push_back(c.list);
  Texts texts = probeTexts();
  for (const char* text : {"----国械注准20193", "----a b", "----x-1", "----abc", "----ABC", "----DEF", "----def",
                           "----aaxh", "----}", "----d", "----b", "----z", "----a.c", "----1"})
    texts.emplace_back(text);
  for (const Texts& list : lists) {
    const Regex one(joinedWithBars(list));
    const std::vector<bool> plain = Alternatives::plainTexts(list);
    Texts rest;
    for (std::size_t index = 0; index < list.size(); ++index)
      if (!plain[index]) rest.push_back(list[index]);
    const Alternatives others(rest);
    for (const std::string& text : texts) {
      bool found = others.contains(text);
      for (std::size_t index = 0; index < list.size(); ++index)
        found = found || (plain[index] && text.find(list[index]) != std::string::npos);
      EXPECT_EQ(found, one.contains(text)) << joinedWithBars(list) << " on " << text;
    }
  }
}

// A list that the one pattern refuses for another reason than its size is refused as a whole, also
// when it is cut into parts that each compile, naming the value at which joining fails; a value that
// is no pattern by itself is named as such.
TEST(Alternatives, ListsThatCannotBeJoinedAreRefused) {
  const struct {
    Texts list;
    const char* named;
    const char* cause;
  } cases[] = {
      {{"测试字段MMMMM", "(?<n>a)", "(?<n>b)", "c"}, "“(?<n>b)”", "无法与前面的值合成"},
      {{"测试字段MMMMM", "a", "(b", "c"}, "“(b”", "不是有效的正则表达式"},
      {{"测试字段MMMMM", "(?<x>a)", "\\k<y>", "c"}, "“\\k<y>”", "不是有效的正则表达式"},
  };
  for (const auto& c : cases) {
    for (const std::size_t limit : {std::size_t{1}, std::size_t{100}}) {
      try {
        Alternatives(c.list, limit);
        ADD_FAILURE() << c.named << " accepted";
      } catch (const Error& error) {
        EXPECT_THAT(error.what(), HasSubstr(c.named));
        EXPECT_THAT(error.what(), HasSubstr(c.cause));
        EXPECT_THAT(error.what(), ::testing::Not(HasSubstr("“c”")));
      }
    }
  }
  // Twenty thousand values that each name the same group: refused at once, not compiled one by one.
  Texts named = {"测试字段MMMMM"};
  for (int index = 0; index < 20000; ++index) named.push_back("(?<n>v" + std::to_string(index) + ")");
  try {
    Alternatives{named};
    ADD_FAILURE() << "accepted";
  } catch (const Error& error) {
    EXPECT_THAT(error.what(), HasSubstr("“(?<n>v1)”"));
  }
  // In a list cut into parts, a later part's value that refers to a group or the whole pattern by
  // number is refused: the numbers would mean other groups there.
  for (const char* numbered : {"(b)\\1", "(?1)", "(?R)", "\\g{1}", "(?(1)a|b)"}) {
    EXPECT_NO_THROW(Alternatives({"测试字段MMMMM", "(a)", numbered}));
    try {
      Alternatives({"测试字段MMMMM", "(a)", numbered}, 1);
      ADD_FAILURE() << numbered << " accepted";
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), HasSubstr(std::string("“") + numbered + "”"));
      // Those that compile alone are refused for their numbers, the others as no pattern.
      bool alone = true;
      try {
        Regex{numbered};
      } catch (const Error&) {
        alone = false;
      }
      EXPECT_THAT(error.what(), HasSubstr(alone ? "按编号引用分组" : "不是有效的正则表达式")) << numbered;
    }
  }
  EXPECT_NO_THROW(Alternatives({"测试字段MMMMM", "(a)", "(?<n>b)\\k<n>", "(c)(?-1)"}, 1));
  // Only the size splits a list: twenty thousand plain values make several parts.
  Texts plain = {"测试字段MMMMM"};
  for (int index = 0; index < 20000; ++index) plain.push_back("国械注准2019" + std::to_string(4000000 + index));
  const Alternatives large(plain);
  EXPECT_GT(large.partCount(), 1u);
  EXPECT_TRUE(large.contains("----国械注准20194019999"));
  EXPECT_FALSE(large.contains("----国械注准20194020000"));
}

// The value at fault for a text on which the list hits a limit.
TEST(Alternatives, CulpritIsTheValueThatBacktracks) {
  const Alternatives list({"测试字段MMMMM", "abc", "(?i)x", "(a+)+$", "b"}, 2);
  const std::string text = std::string(30, 'a') + "!";
  EXPECT_THROW((void)list.contains(text), RegexLimitError);
  const Alternatives::Culprit culprit = list.culprit(text);
  EXPECT_EQ(culprit.first, 3u);
  EXPECT_EQ(culprit.last, 3u);
  EXPECT_TRUE(culprit.alone);
}

// A value that backtracks only when joined (alone, PCRE2 sees that the text lacks the letter it
// needs and gives up at once) is still the one named, and the same one on every call: the limits
// decide, not the clock. Values that pass the limit only together are named as the run of the list
// that does.
TEST(Alternatives, CulpritsAreDecidedByTheLimitsAndMayBeARunOfTheList) {
  std::vector<std::string> values{"测试字段MMMMM"};
  for (int i = 0; i < 5'000; ++i) values.push_back("国械注准" + std::to_string(20194000000 + i));
  for (int i = 0; i < 7; ++i) values.insert(values.begin() + 3'001 + i * 200, "([\\s\\S]*)*Q");
  const Alternatives list(values);
  const std::string text = "----" + std::string(40, 'x');
  ASSERT_THROW((void)list.contains(text), RegexLimitError);
  EXPECT_FALSE(Regex(values[3'001]).contains(text));
  const Alternatives::Culprit culprit = list.culprit(text);
  EXPECT_TRUE(culprit.alone);
  EXPECT_EQ(culprit.first, 3'001u);
  EXPECT_EQ(list.describeCulprit(culprit, "值", 1), "值“([\\s\\S]*)*Q”");

  // Each of these stays under the limit on the text; 20 of them together pass it.
  std::vector<std::string> moderate{"测试字段MMMMM", "头痛", "恶心"};
  for (int i = 0; i < 20; ++i) moderate.push_back("(a+)+(?#" + std::to_string(i) + ")$");
  moderate.push_back("皮疹");
  const Alternatives together(moderate);
  const std::string letters = "----" + std::string(18, 'a') + "!";
  ASSERT_THROW((void)together.contains(letters), RegexLimitError);
  const Alternatives::Culprit first = together.culprit(letters);
  EXPECT_FALSE(first.alone);
  EXPECT_GE(first.first, 3u);
  EXPECT_LE(first.last, 22u);
  EXPECT_LT(first.first, first.last);
  const Alternatives::Culprit again = together.culprit(letters);
  EXPECT_EQ(again.first, first.first);
  EXPECT_EQ(again.last, first.last);
  EXPECT_EQ(together.describeCulprit(first, "值", 1),
            "第 " + std::to_string(first.first) + "–" + std::to_string(first.last) + " 个值（从“" + moderate[first.first] +
                "”到“" + moderate[first.last] + "”）合在一起");
  // The places the values have in a longer list of the caller's (one that holds values between them).
  std::vector<std::size_t> places(moderate.size());
  for (std::size_t index = 0; index < places.size(); ++index) places[index] = 10 * index;
  EXPECT_EQ(together.describeCulprit(first, "值", 1, places),
            "第 " + std::to_string(10 * first.first) + "–" + std::to_string(10 * first.last) + " 个值（从“" +
                moderate[first.first] + "”到“" + moderate[first.last] + "”）合在一起");
}

}  // namespace alternatives_test
}  // namespace veltora::text
