#include "core/text/regex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "core/platform/error.h"

namespace veltora::text {
namespace regex_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(Regex, SearchFindsMatchesAnywhereWithUnicodeClasses) {
  const struct {
    const char* pattern;
    const char* subject;
    const char* found;  // nullptr: no match
  } cases[] = {
      {"恶心", "头痛；恶心", "恶心"},
      {"头痛|乏力", "乏力；头痛", "乏力"},
      {R"(\d+)", "批号２０２４A", "２０２４"},  // full-width digits are digits
      {R"(\w+)", "——注射剂", "注射剂"},
      {R"(\s)", "a\u3000b", "\u3000"},
      {R"(\bé\b)", "x é y", "é"},
      {"[\\u4e00-\\u9fa5]+", "abc中文def", "中文"},  // \u escapes as the rule tables write them
      {"^b", "a\nb", nullptr},                         // ^ is the start of the text only
      {"a$", "xa\n", "a"},                             // $ also before a final line break
      {"a.b", "a\nb", nullptr},
      {"(?i)straße", "STRAßE", "STRAßE"},
      {"xyz", "abc", nullptr},
  };
  for (const auto& c : cases) {
    const auto match = Regex(c.pattern).search(c.subject);
    if (c.found == nullptr) {
      EXPECT_FALSE(match) << c.pattern;
    } else {
      ASSERT_TRUE(match) << c.pattern;
      EXPECT_EQ(*match->group(), c.found) << c.pattern;
    }
  }
}

TEST(Regex, IgnoreCaseFlagAndAnchoredForms) {
  EXPECT_TRUE(Regex("abc", Regex::kIgnoreCase).contains("xABCx"));
  EXPECT_FALSE(Regex("abc").contains("xABCx"));

  const Regex alternatives("a|ab");
  EXPECT_TRUE(alternatives.matchStart("abx"));
  EXPECT_FALSE(alternatives.matchStart("xab"));
  const auto full = alternatives.fullMatch("ab");  // backtracks to the alternative that covers all
  ASSERT_TRUE(full);
  EXPECT_EQ(*full->group(), "ab");
  EXPECT_FALSE(alternatives.fullMatch("abc"));
}

TEST(Regex, GroupsAndNamedGroups) {
  const Regex regex(R"((?P<year>\d{4})-(\d{2})(-(\d{2}))?)");
  EXPECT_EQ(regex.groupCount(), 4u);
  EXPECT_EQ(regex.groupIndex("year"), 1u);
  EXPECT_EQ(regex.groupIndex("month"), std::nullopt);
  const std::string subject = "于2024-03发生";
  const auto match = regex.search(subject);
  ASSERT_TRUE(match);
  EXPECT_EQ(*match->group(1), "2024");
  EXPECT_EQ(*match->group(2), "03");
  EXPECT_FALSE(match->group(3));  // did not take part
  EXPECT_EQ(match->begin(), std::string("于").size());

  const std::string twice = "2024-03、2025-04";
  const auto second = regex.search(twice, match->end());
  ASSERT_TRUE(second);
  EXPECT_EQ(*second->group(1), "2025");
}

TEST(Regex, FindAllFollowsTheEmptyMatchRules) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const Match& match : Regex(R"(\d*)").findAll("12a3")) {
    spans.emplace_back(match.begin(), match.end());
  }
  EXPECT_THAT(spans, ElementsAre(std::pair<std::size_t, std::size_t>{0, 2}, std::pair{2ul, 2ul},
                                 std::pair{3ul, 4ul}, std::pair{4ul, 4ul}));
  EXPECT_TRUE(Regex("x").findAll("").empty());
  EXPECT_EQ(Regex("").findAll("中文").size(), 3u);  // before, between and after the characters
}

TEST(Regex, ReplaceAndSubstitute) {
  const struct {
    const char* pattern;
    const char* subject;
    const char* replacement;
    bool literal;
    std::size_t count;
    const char* expected;
  } cases[] = {
      {"x*", "abxd", "-", true, 0, "-a-b--d-"},
      {"", "ab", "-", true, 0, "-a-b-"},
      {"；|;", "a；b;c", "、", true, 0, "a、b、c"},
      {"a", "aaa", "b", true, 2, "bba"},
      {"(a)", "a", R"(\1$0\g)", true, 0, R"(\1$0\g)"},  // literal: nothing is special
      {R"((\w+)@(\w+))", "x a@b y c@d", R"(\2 at \1)", false, 0, "x b at a y d at c"},
      {R"((a)|b)", "ab", R"([\1])", false, 0, "[a][]"},  // unmatched group inserts nothing
      {R"((?P<w>\w))", "ab", R"(\g<w>\g<0>\101\n)", false, 0, "aaA\nbbA\n"},
      {"a", "a", R"(\\ \t \')", false, 0, "\\ \t \\'"},
      {R"((\d)(\d)(\d)(\d)(\d)(\d)(\d)(\d)(\d)(\d)(\d))", "01234567890", R"(\11\10)", false, 0,
       "09"},
  };
  for (const auto& c : cases) {
    const Regex regex(c.pattern);
    const std::string result = c.literal ? regex.replaceLiteral(c.subject, c.replacement, c.count)
                                         : regex.substitute(c.subject, c.replacement, c.count);
    EXPECT_EQ(result, c.expected)
        << c.pattern << " / " << c.replacement;
  }
  EXPECT_EQ(Regex("a").substitute("a", R"(\0\07)"), std::string("\0\a", 2));  // octal escapes
}

TEST(Regex, BadSubstitutionTemplatesAreReported) {
  const struct {
    const char* pattern;
    const char* replacement;
    const char* cause;
  } cases[] = {
      {"(a)", R"(\2)", "分组 2"},
      {"(a)", R"(\g<name>)", "分组名 name"},
      {"(a)", R"(\g<1)", ">"},
      {"(a)", R"(\g1)", "<"},
      {"(a)", R"(\d)", R"(\d)"},
      {"(a)", "\\", "反斜杠"},
      {"(a)", R"(\777)", "八进制"},
  };
  for (const auto& c : cases) {
    try {
      Regex(c.pattern).substitute("a", c.replacement);
      ADD_FAILURE() << c.replacement << " was accepted";
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.cause)) << c.replacement;
      EXPECT_THAT(error.what(), HasSubstr(c.replacement));
    }
  }
}

TEST(Regex, SplitKeepsEmptyPiecesAndCutsAtEmptyMatches) {
  const struct {
    const char* pattern;
    const char* subject;
    std::vector<std::string> pieces;
  } cases[] = {
      {"；|;", "头痛；恶心;乏力", {"头痛", "恶心", "乏力"}},
      {";", "a;;b;", {"a", "", "b", ""}},
      {";", "", {""}},
      {";", "abc", {"abc"}},
      {"", "ab", {"", "a", "b", ""}},
      {"", "", {"", ""}},
      {";*", "a;b", {"", "a", "", "b", ""}},
      {R"(\s+)", " a\u3000b ", {"", "a", "b", ""}},
      {"(;)", "a;b", {"a", "b"}},  // captured separators are not pieces
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Regex(c.pattern).split(c.subject), c.pieces) << c.pattern << " on " << c.subject;
  }
}

TEST(Regex, InvalidPatternNamesPatternAndReason) {
  const struct {
    const char* pattern;
    const char* reason;
  } cases[] = {
      {"(ab", "出错：缺少右括号"},
      {"[a-", "出错：字符类缺少结尾的 ]"},
      {"*a", "出错：重复符号前面没有可以重复的内容"},
      {"a{2,1}", "出错：{} 中的数字前大后小"},
      {"头痛(", "出错：缺少右括号"},
      {"a)", "出错：右括号没有对应的左括号"},
      {"(?<=a+)b", "出错：向后查找的内容长度不固定"},
      {"a\\", "出错：表达式以单独的反斜杠结束"},
  };
  for (const auto& c : cases) {
    try {
      Regex regex(c.pattern);
      ADD_FAILURE() << c.pattern << " compiled";
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), HasSubstr(std::string("“") + c.pattern + "”"));
      EXPECT_THAT(error.what(), HasSubstr(c.reason));
    }
  }
  EXPECT_THROW(Regex("\xff"), Error);
  EXPECT_THROW(Regex::cached("(ab"), Error);
}

// The text between the first “ and ” of an error message.
std::string quotedIn(const std::string& message) {
  const std::size_t open = message.find("“");
  const std::size_t close = message.find("”", open);
  if (open == std::string::npos || close == std::string::npos) return "<no quote>";
  return message.substr(open + std::string("“").size(), close - open - std::string("“").size());
}

std::size_t codePoints(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
  return count;
}

// A long pattern (a batch filter's alternatives run to tens of kilobytes) is quoted by one line of
// at most 80 characters around the error, never whole; the position still counts from the start.
TEST(Regex, ErrorsQuoteOneShortLineOfALongPattern) {
  std::string alternatives;
  for (int i = 0; alternatives.size() < 48 * 1024; ++i) alternatives += (i ? "|" : "") + std::string("不良事件") + std::to_string(i);
  const struct {
    std::string pattern;
    std::string quoted;    // expected quote; empty: only its bounds are checked
    std::string position;  // expected "第 N 个字符"; empty: not checked
    std::string reason;
  } cases[] = {
      {"(ab", "(ab", "第 3 个字符", "缺少右括号"},
      {alternatives + "|(", "", "第 " + std::to_string(codePoints(alternatives) + 2) + " 个字符", "缺少右括号"},
      {"(" + alternatives, "", "", "缺少右括号"},
      {"a\nb{2,1}c\nd", "…b{2,1}c…", "", "{} 中的数字前大后小"},
  };
  for (const auto& c : cases) {
    try {
      Regex regex(c.pattern);
      ADD_FAILURE() << c.pattern.substr(0, 20) << " compiled";
    } catch (const Error& error) {
      const std::string message = error.what();
      const std::string quoted = quotedIn(message);
      if (!c.quoted.empty()) {
        EXPECT_EQ(quoted, c.quoted) << message;
      }
      EXPECT_LE(codePoints(quoted), 82u) << message;  // 80 and the two marks of a cut
      EXPECT_EQ(quoted.find('\n'), std::string::npos) << message;
      EXPECT_LT(message.size(), 400u);
      if (!c.position.empty()) {
        EXPECT_THAT(message, HasSubstr(c.position));
      }
      EXPECT_THAT(message, HasSubstr(c.reason));
    }
  }
  // Bytes that are not UTF-8 are never quoted: the message stays valid text.
  try {
    Regex regex(std::string(200, 'a') + "\xff" + std::string(200, 'b'));
    ADD_FAILURE() << "compiled";
  } catch (const Error& error) {
    const std::string message = error.what();
    EXPECT_EQ(message.find('\xff'), std::string::npos);
    EXPECT_THAT(message, HasSubstr("第 201 个字节起不是有效的 UTF-8 文本"));
    EXPECT_LE(codePoints(quotedIn(message)), 82u);
  }
  // A runaway match on a long pattern quotes its first line only.
  try {
    Regex("(a+)+$|" + alternatives).search(std::string(40, 'a') + "b");
    ADD_FAILURE() << "no limit";
  } catch (const Error& error) {
    EXPECT_EQ(quotedIn(error.what()).rfind("(a+)+$|不良事件0|", 0), 0u) << error.what();
    EXPECT_LE(codePoints(quotedIn(error.what())), 82u);
  }
}

TEST(Regex, RunawayMatchStopsAtTheLimit) {
  const std::string subject = std::string(40, 'a') + "b";
  const Regex runaway("(a+)+$");
  try {
    runaway.search(subject);
    ADD_FAILURE() << "no limit";
  } catch (const RegexLimitError& error) {
    EXPECT_THAT(error.what(), HasSubstr("(a+)+$"));
    EXPECT_THAT(error.what(), HasSubstr("匹配限制"));
  }
  // Limits are per pattern: a tiny match limit stops even a harmless search.
  Regex::Limits tight;
  tight.matchLimit = 1;
  EXPECT_THROW(Regex("(a|b)*(a|b)*[0-9]", Regex::kNone, tight).search(std::string(200, 'a')),
               Error);
}

// Runs `call` on a thread of its own and reports whether it ended within `wait`; a call that hangs
// is left running (the test fails, the program goes on).
bool endsWithin(std::chrono::seconds wait, std::function<void()> call) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ended = done->get_future();
  std::thread([done, call = std::move(call)] {
    call();
    done->set_value();
  }).detach();
  return ended.wait_for(wait) == std::future_status::ready;
}

// A pattern that recurses into itself without end stops every call that matches many times (the
// JIT stack is bounded, the interpreter takes over under the depth and heap limits, and all the
// matches of one call share one budget), each long before the hang guard of ten seconds, which
// the same calls exceeded before: each took half a minute or more.
TEST(Regex, RecursivePatternStopsEveryCall) {
  const Regex recursive("|(?0)");
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"findAll", [&] { (void)recursive.findAll("i"); }},
      {"replaceLiteral", [&] { (void)recursive.replaceLiteral("i", "-"); }},
      {"substitute", [&] { (void)recursive.substitute("i", "-"); }},
      {"split", [&] { (void)recursive.split("i"); }},
      {"search", [&] { (void)recursive.search(std::string(200, 'i')); }},
  };
  for (const auto& [name, call] : calls) {
    EXPECT_TRUE(endsWithin(std::chrono::seconds(10), [call = call] {
      try {
        call();
      } catch (const RegexLimitError&) {
      }
    })) << name;
  }
}

// A budget spans the calls made with it: once spent, every further match fails with the limit
// error, also of a harmless pattern; a fresh budget lets the same match through.
TEST(Regex, OneBudgetSpansManyCalls) {
  const Regex runaway("(a+)+$");
  const std::string slow = std::string(20, 'a') + "!";
  const RegexBudget budget(std::chrono::milliseconds(200));
  EXPECT_EQ(budget.allowance(), std::chrono::milliseconds(200));
  std::size_t calls = 0;
  try {
    for (; calls < 100000; ++calls) (void)runaway.contains(slow, &budget);
    ADD_FAILURE() << "the budget was never spent";
  } catch (const RegexLimitError& error) {
    EXPECT_THAT(error.what(), HasSubstr("(a+)+$"));
    EXPECT_THAT(error.what(), HasSubstr("200 毫秒"));
  }
  EXPECT_TRUE(budget.spent());
  const Regex harmless("b");
  EXPECT_THROW((void)harmless.contains("abc", &budget), RegexLimitError);
  EXPECT_THROW((void)harmless.findAll("abc", &budget), RegexLimitError);
  EXPECT_THROW((void)harmless.split("abc", &budget), RegexLimitError);
  const RegexBudget fresh;
  EXPECT_TRUE(harmless.contains("abc", &fresh));
  EXPECT_EQ(harmless.replaceLiteral("abcb", "x", 0, &fresh), "axcx");
}

TEST(Regex, InvalidSubjectIsReported) {
  EXPECT_THROW(Regex("a").search("a\xc3"), Error);
  EXPECT_THROW(Regex("a").split("\xed\xa0\x80"), Error);  // an encoded surrogate
}

TEST(Regex, EscapeMatchesTextLiterally) {
  EXPECT_EQ(escape("a.b c#&~-_é"), R"(a\.b\ c\#\&\~\-_é)");
  EXPECT_EQ(escape("头痛（重度）"), "头痛（重度）");
  const std::string texts[] = {"a+b", "(1)[2]{3}", "x|y", "^$.*?", "\\d\\", "注册证编号/曾用 号",
                               "tab\tline\nend", "#~&-"};
  for (const std::string& text : texts) {
    const std::string subject = "前" + text + "后";
    const auto match = Regex(escape(text)).search(subject);
    ASSERT_TRUE(match) << text;
    EXPECT_EQ(*match->group(), text);
  }
}

TEST(Regex, CacheSharesCompiledPatternsAcrossThreads) {
  const Regex first = Regex::cached("头痛|恶心");
  EXPECT_EQ(first.pattern(), "头痛|恶心");
  EXPECT_EQ(Regex::cached("头痛|恶心", Regex::kIgnoreCase).flags(), Regex::kIgnoreCase);

  // More distinct patterns than the cache holds: old ones are dropped and compiled again.
  for (int pattern = 0; pattern < 700; ++pattern) {
    std::string word = "q";
    word += std::to_string(pattern);
    EXPECT_TRUE(Regex::cached(word).contains(word));
  }
  EXPECT_TRUE(Regex::cached("头痛|恶心").contains("恶心"));

  std::atomic<int> found{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 4; ++thread) {
    threads.emplace_back([&found, thread] {
      for (int round = 0; round < 500; ++round) {
        std::string word = "p";
        word += std::to_string((round + thread) % 40);
        const Regex regex = Regex::cached(word + "x?");
        if (regex.contains(word)) ++found;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(found.load(), 2000);
}

}  // namespace regex_test
}  // namespace veltora::text
