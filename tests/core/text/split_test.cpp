/*
 * Checks how text is cut into parts at a separator, through the one-shot splitParts and through a
 * Separator prepared once for many texts. Both are held to the same rule, that one character is
 * matched as itself while a longer separator is a pattern. The prepared form writes into a vector
 * the caller passes again for each text.
 */
#include "core/text/split.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/platform/error.h"

namespace veltora::text {
namespace split_test {

TEST(SplitParts, OneCharacterIsLiteralLongerIsPattern) {
  // Traced for "a;b" at ";*": an empty match before a, the semicolon, an empty match before b and
  // one at the end make four cuts, so five parts.
  const struct {
    const char* text;
    const char* separator;
    std::vector<std::string> parts;
  } cases[] = {
      {"a;;b", ";", {"a", "", "b"}},
      {"a;", ";", {"a", ""}},
      {";a", ";", {"", "a"}},
      {"a; b", ";", {"a", " b"}},  // nothing is trimmed
      {"", ";", {""}},
      {"abc", ";", {"abc"}},
      {"头痛；恶心;乏力", "；", {"头痛", "恶心;乏力"}},
      {"头痛；恶心;乏力", "；|;", {"头痛", "恶心", "乏力"}},
      {"a.b", ".", {"a", "b"}},        // one character: a literal dot
      {"a|b", "|", {"a", "b"}},
      {"a.b", "\\.", {"a", "b"}},      // two characters: a pattern
      {"a1b22c", "\\d+", {"a", "b", "c"}},
      {"头痛。恶心、乏力/x", "。|；|，|、|,|;|/", {"头痛", "恶心", "乏力", "x"}},
      {"", "；|;", {""}},
      // Separators that match the empty text cut between characters.
      {"ab", "", {"", "a", "b", ""}},
      {"头痛", "", {"", "头", "痛", ""}},
      {"", "", {"", ""}},
      {"a;b", ";*", {"", "a", "", "b", ""}},
      {"a;b", "x?", {"", "a", ";", "b", ""}},
      {"a；b;c", "(；|;)", {"a", "b", "c"}},  // groups add no parts
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splitParts(c.text, c.separator), c.parts) << c.text << " at " << c.separator;
  }
}

TEST(SplitParts, PreparedSeparatorReusesItsBuffer) {
  // The length that decides is in characters: "；" takes three bytes in UTF-8 but is still a
  // literal.
  const Separator literal("；");
  const Separator pattern("；|;");
  EXPECT_TRUE(literal.isLiteral());
  EXPECT_FALSE(pattern.isLiteral());
  std::vector<std::string_view> parts;
  const std::string cells[] = {"头痛；恶心;乏力", "", "x"};
  pattern.split(cells[0], parts);
  EXPECT_EQ(parts, (std::vector<std::string_view>{"头痛", "恶心", "乏力"}));
  // An empty text gives one empty part, not none. Parts left over from the first cell would make
  // four here.
  pattern.split(cells[1], parts);
  EXPECT_EQ(parts, (std::vector<std::string_view>{""}));
  literal.split(cells[0], parts);
  EXPECT_EQ(parts, (std::vector<std::string_view>{"头痛", "恶心;乏力"}));
  literal.split(cells[2], parts);
  EXPECT_EQ(parts, (std::vector<std::string_view>{"x"}));
}

TEST(SplitParts, BadSeparatorsAreReported) {
  try {
    // The group is never closed, so the pattern cannot be compiled; the message has to quote the
    // separator.
    splitParts("a(b", "a(");
    ADD_FAILURE() << "invalid pattern accepted";
  } catch (const Error& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("“a(”"));
  }
  // These are the first two bytes of a three-byte character, so the separator is not valid UTF-8.
  EXPECT_THROW(splitParts("a", "\xe3\x80"), Error);
}

}  // namespace split_test
}  // namespace veltora::text
