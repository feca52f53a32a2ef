/*
 * Checks version ordering and validation from three sides: hand-picked pairs with a known order,
 * texts that must be refused, and random texts judged by an independent pattern. Validation and
 * comparison are tested together, so a text that isVersion refuses must also make compareVersions
 * throw. Very long inputs check that both still give the right answer at that size.
 */
#include "launcher/version_order.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/platform/error.h"
#include "core/text/regex.h"

namespace veltora::launcher {
namespace version_order_test {

// Reduces a comparison result to -1, 0 or 1, so the tests rely on its sign and not its size: 7
// gives 1 - 0 = 1.
int sign(int value) { return (value > 0) - (value < 0); }

TEST(VersionOrder, OrdersVersionTexts) {
  const struct {
    const char* older;
    const char* newer;
  } ordered[] = {
      {"1.1.9", "1.2.0\n"},   {"1.9", "1.10"},         {"2.9.9", "3"},
      {"1.0.0", "1!0.1"},     {"1.0.dev1", "1.0a1"},   {"1.0a1", "1.0a2"},
      {"1.0a2", "1.0b1"},     {"1.0b1", "1.0rc1"},     {"1.0rc1", "1.0"},
      {"1.0", "1.0.post1"},   {"1.0.post1.dev1", "1.0.post1"},
      {"1.0", "1.0+local"},   {"1.0+abc", "1.0+1"},    {"1.0a1.dev1", "1.0a1"},
      {"0.0.0", "0.0.1"},     {"v1.0", "v1.1"},        {"1.0c1", "1.0"},
  };
  for (const auto& pair : ordered) {
    // Both directions are checked, since a comparison that ignored its argument order could pass
    // one of them.
    EXPECT_EQ(sign(compareVersions(pair.older, pair.newer)), -1) << pair.older << " < " << pair.newer;
    EXPECT_EQ(sign(compareVersions(pair.newer, pair.older)), 1) << pair.newer << " > " << pair.older;
  }
  const struct {
    const char* a;
    const char* b;
  } equal[] = {{"1.0", "1.0.0"}, {"  1.2.0 ", "1.2"}, {"V1.0", "1.0"}, {"1.0RC1", "1.0rc1"},
               {"1.0-1", "1.0.post1"}, {"0!1.0", "1.0"}};
  for (const auto& pair : equal) {
    EXPECT_EQ(compareVersions(pair.a, pair.b), 0) << pair.a << " == " << pair.b;
  }
}

TEST(VersionOrder, RejectsTextsThatAreNotVersions) {
  // The twenty sevens fit the grammar but exceed the largest unsigned 64-bit value, about 1.8e19,
  // so they are refused for size and not for form.
  for (const char* text : {"", "   ", "abc", "1.0.x", "1..0", ".1", "1.0 beta 2 extra", "77777777777777777777",
                           "1.0.post99999999999999999999"}) {
    EXPECT_FALSE(isVersion(text)) << text;
    EXPECT_THROW(compareVersions(text, "1.0"), Error) << text;
    EXPECT_THROW(compareVersions("1.0", text), Error) << text;
  }
}

TEST(VersionOrder, LongTextsAreReadInOnePass) {
  // A release of 200,000 numbers (400 KB): read without recursion, ordered by its last number.
  std::string many = "1";
  for (int index = 0; index < 200000; ++index) many += ".0";
  EXPECT_EQ(compareVersions(many, "1"), 0);
  EXPECT_EQ(sign(compareVersions(many + ".1", "1")), 1);
  // Here the long text is a local label, and a version with a label sorts after the same version
  // without one.
  EXPECT_EQ(sign(compareVersions("1+" + many, "1")), 1);

  const struct {
    std::string text;
    const char* why;
  } refused[] = {
      {many + ".x", "a stray word at the end"},
      {many + "..0", "an empty number"},
      {"1+" + many + ".", "a local label ending in a separator"},
      {std::string(100000, 'v') + "1", "letters before the number"},
      {"1" + std::string(100000, '-'), "a run of separators"},
  };
  for (const auto& c : refused) {
    // Failures print the reason, because the texts themselves run to 100,000 characters and more.
    EXPECT_FALSE(isVersion(c.text)) << c.why;
    EXPECT_THROW(compareVersions(c.text, "1.0"), Error) << c.why;
  }
  EXPECT_THROW(compareVersions(std::string(100000, '9'), "1.0"), Error);
}

// The texts accepted are exactly those of the version grammar, written here as a backtracking
// pattern and checked on texts drawn from its own pieces.
TEST(VersionOrder, AcceptsExactlyTheVersionGrammar) {
  // Alternatives may stand in any order because a full match backtracks: for "1alpha", "a" is
  // tried first, fails on "lpha", and "alpha" then matches.
  const text::Regex grammar(
      "v?(?:[0-9]+!)?[0-9]+(?:\\.[0-9]+)*"
      "(?:[-_.]?(?:a|b|c|rc|alpha|beta|pre|preview)[-_.]?[0-9]*)?"
      "(?:-[0-9]+|[-_.]?(?:post|rev|r)[-_.]?[0-9]*)?"
      "(?:[-_.]?dev[-_.]?[0-9]*)?"
      "(?:\\+[a-z0-9]+(?:[-_.][a-z0-9]+)*)?");
  const char* const pieces[] = {"v", "1", "12", "0", "!", ".", "-", "_", "+", "a", "b", "c", "rc",
                                "alpha", "beta", "pre", "preview", "post", "rev", "r", "dev", "x",
                                "e", "p"};
  std::mt19937 random(16);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  // Eight pieces after a leading "1" give at most 17 digits, so no drawn number reaches the size
  // at which numbers are refused and the pattern would disagree.
  std::uniform_int_distribution<int> length(1, 8);
  int accepted = 0;
  for (int round = 0; round < 200000; ++round) {
    // Only 4 of the 24 pieces can open a version, so every other round starts with "1" to get
    // enough accepted texts.
    std::string candidate = round % 2 ? "1" : "";
    for (int count = length(random); count > 0; --count) candidate += pieces[pick(random)];
    const bool expected = grammar.fullMatch(candidate).has_value();
    ASSERT_EQ(isVersion(candidate), expected) << candidate;
    accepted += expected;
  }
  EXPECT_GT(accepted, 5000);  // the drawing reaches the grammar's corners, not only refusals
}

}  // namespace version_order_test
}  // namespace veltora::launcher
