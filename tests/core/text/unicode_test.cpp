/*
 * Checks the text helpers that work on UTF-8 by character rather than by byte: trimming, counting,
 * replacing, case mapping, encoding and the short lists and grouped numbers put in messages. Most
 * tests run a table of inputs and expected results through one or more helpers. Several tables
 * include malformed bytes, because the helpers must give a defined result for them too.
 */
#include "core/text/unicode.h"

#include "core/text/pyformat.h"

#include <gtest/gtest.h>

namespace veltora::text {
namespace unicode_test {

// Up to 15 names keep the caller's separator; more become the first 30 joined by "、" with the count.
TEST(Unicode, BoxListsStaySmall) {
  const auto names = [](int count) {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) out.push_back("列" + std::to_string(i));
    return out;
  };
  // Builds the expected text apart from boxList, with the separator before every name but the
  // first.
  const auto first = [](int count, const char* separator) {
    std::string out;
    // The std::string in the middle is needed: the conditional yields a plain char pointer, and
    // two of those cannot be added.
    for (int i = 1; i <= count; ++i) out += (i > 1 ? separator : "") + std::string("列") + std::to_string(i);
    return out;
  };
  EXPECT_EQ(boxList({}, "\n"), "");
  EXPECT_EQ(boxList(names(1), "\n"), "列1");
  EXPECT_EQ(boxList(names(15), "\n"), first(15, "\n"));
  // One name past the limit already changes the form: the caller's line break gives way to "、" and
  // the count is added, though all 16 names still fit under the cap of 30.
  EXPECT_EQ(boxList(names(16), "\n"), first(16, "、") + "等 16 个");
  EXPECT_EQ(boxList(names(60), ", "), first(30, "、") + "等 60 个");
}

TEST(Unicode, StripRemovesPythonWhiteSpace) {
  // Each row gives the text, then the results of strip, lstrip and rstrip. Many of the spaces take
  // two or three bytes, so trimming has to go by whole characters.
  const struct {
    const char* text;
    const char* both;
    const char* left;
    const char* right;
  } cases[] = {
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\u3000头痛\u3000", "头痛", "头痛\u3000", "\u3000头痛"},
      {"\u00a0\t\n\r\v\fx\u2028\u2029\u0085", "x", "x\u2028\u2029\u0085", "\u00a0\t\n\r\v\fx"},
      {"\x1c\x1f\u1680\u2000\u200a\u202f\u205fy", "y", "y",
       "\x1c\x1f\u1680\u2000\u200a\u202f\u205fy"},
      {"\u200bz\u200b", "\u200bz\u200b", "\u200bz\u200b",
       "\u200bz\u200b"},  // zero-width: not space
      {"\ufeffz", "\ufeffz", "\ufeffz", "\ufeffz"},
      {" \u3000 ", "", "", ""},
      {"", "", "", ""},
      {" \xff ", "\xff", "\xff ", " \xff"},  // a stray byte is kept as a character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip(c.text), c.both) << c.text;
    EXPECT_EQ(lstrip(c.text), c.left) << c.text;
    EXPECT_EQ(rstrip(c.text), c.right) << c.text;
  }
}

TEST(Unicode, StripGivenCharacters) {
  // The second argument is a set of characters, not a prefix or suffix: "xx" goes from the front
  // and "xyx" from the end, in whatever order they stand.
  EXPECT_EQ(strip("xxaxyx", "xy"), "a");
  EXPECT_EQ(strip("；；头痛；", "；"), "头痛");
  EXPECT_EQ(lstrip("、；a、", "；、"), "a、");
  EXPECT_EQ(rstrip("、；a、", "；、"), "、；a");
  // An empty set strips nothing; it does not fall back to white space.
  EXPECT_EQ(strip(" a ", ""), " a ");
  // A character that shares its leading bytes with one to strip is kept.
  EXPECT_EQ(strip("；头痛；", "；"), "头痛");
  // 一 is E4 B8 80 and 丁 is E4 B8 81, so a strip by single bytes would remove E4 B8 and leave a
  // broken character.
  EXPECT_EQ(strip("一头痛一", "丁"), "一头痛一");
}

TEST(Unicode, LengthAndValidity) {
  // Malformed text still has a length. In these rows each byte that belongs to no valid character
  // counts as one, so the three bytes of a surrogate give 3, not 1.
  const struct {
    const char* text;
    std::size_t length;
    bool valid;
  } cases[] = {
      {"", 0, true},
      {"abc", 3, true},
      {"头痛；a", 4, true},
      {"😀", 1, true},
      {"\xef\xbf\xbd", 1, true},  // U+FFFD itself
      {"a\xc3", 2, false},         // truncated
      {"\xc0\xaf", 2, false},      // overlong
      {"\xed\xa0\x80", 3, false},  // surrogate
      {"\xf4\x90\x80\x80", 4, false},  // past U+10FFFF
      {"\x80", 1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codePointLength(c.text), c.length) << c.text;
    EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
  }
}

TEST(Unicode, ReplaceIsLiteral) {
  // Matches are taken from the left without overlap, so "aaaa" holds "aa" twice. An empty search
  // text matches before each character and at the end: two characters get three insertions.
  const struct {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
  } cases[] = {
      {"a.b.c", ".", "-", "a-b-c"},
      {"aaaa", "aa", "b", "bb"},
      {"头痛；恶心", "；", ";", "头痛;恶心"},
      {"(x)", "(x)", "[.*]", "[.*]"},
      {"ab", "", "-", "-a-b-"},
      {"中文", "", "|", "|中|文|"},
      {"", "", "-", "-"},
      {"abc", "x", "y", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(replaceAll(c.text, c.from, c.to), c.expected) << c.text;
}

TEST(Unicode, ContainsAndAffixes) {
  EXPECT_TRUE(contains("头痛；恶心", "；"));
  EXPECT_TRUE(contains("abc", ""));
  EXPECT_FALSE(contains("abc", "abcd"));
  EXPECT_TRUE(startsWith("ori_表", "ori_"));
  // The text is shorter than the prefix, so the answer must be false without reading past its end.
  EXPECT_FALSE(startsWith("or", "ori_"));
  EXPECT_TRUE(endsWith("报告编码合计", "合计"));
  EXPECT_TRUE(endsWith("x", ""));
}

TEST(Unicode, CaseMapping) {
  // Mapping can change the length, as ß becomes SS, and can depend on position, as the last Σ of a
  // word becomes ς. A stray byte comes out as U+FFFD in both directions.
  const struct {
    const char* text;
    const char* lowered;
    const char* uppered;
  } cases[] = {
      {"ABC def", "abc def", "ABC DEF"},
      {"ÀÉÎ", "àéî", "ÀÉÎ"},
      {"straße", "straße", "STRASSE"},
      {"ΌΣΟΣ", "όσος", "ΌΣΟΣ"},  // final sigma
      {"ﬁ", "ﬁ", "FI"},
      {"头痛AbC", "头痛abc", "头痛ABC"},
      {"Ǆ", "ǆ", "Ǆ"},
      {"", "", ""},
      {"A\xffZ", "a\uFFFDz", "A\uFFFDZ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lower(c.text), c.lowered) << c.text;
    EXPECT_EQ(upper(c.text), c.uppered) << c.text;
  }
  // The ASCII forms change only A to Z and leave À as it is.
  EXPECT_EQ(asciiLower("ÀBC"), "Àbc");
  EXPECT_EQ(asciiUpper("àbc"), "àBC");
}

TEST(Unicode, DecodeAndEncodeRoundTrip) {
  // These are the lowest and highest code points for each encoded length, from one byte to four.
  for (std::uint32_t codePoint :
       {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string encoded;
    appendUtf8(encoded, codePoint);
    std::size_t offset = 0;
    EXPECT_EQ(decodeUtf8(encoded, offset), codePoint);
    // decodeUtf8 moves the offset past what it read, so this shows that the whole sequence was
    // used.
    EXPECT_EQ(offset, encoded.size());
  }
}

TEST(Unicode, GroupedDigits) {
  // The last number is the largest 64-bit value, whose 20 digits need six commas.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {15001, "15,001"}, {12582912, "12,582,912"},
      {18446744073709551615ull, "18,446,744,073,709,551,615"}};
  for (const auto& [number, text] : cases) EXPECT_EQ(groupedDigits(number), text);
}

}  // namespace unicode_test
}  // namespace veltora::text
