#include "core/text/excerpt.h"

#include <gtest/gtest.h>

#include <string>

namespace veltora::text {
namespace excerpt_test {

// A text from outside is cut to its bound on a character boundary, and the cut names the whole
// length; a start of a longer text never shows half a character.
TEST(BoundedExcerpt, CutsOnCharactersAndNamesTheWholeLength) {
  std::string hanzi;
  for (int i = 0; i < 400; ++i) hanzi += "错";
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += "第" + std::to_string(i) + "行\n";
  const struct {
    std::string text;
    std::uint64_t wholeBytes;
    std::string expected;
  } cases[] = {
      {"服务器内部错误", 0, "服务器内部错误"},
      {"", 0, ""},
      {std::string(300, 'a'), 0, std::string(300, 'a')},
      {std::string(301, 'a'), 0, std::string(300, 'a') + "…（共 301 字节）"},
      {hanzi, 0, hanzi.substr(0, 900) + "…（共 1,200 字节）"},
      // The kept first bytes of an 11 MB answer end inside a character: that character is left out.
      {hanzi.substr(0, 10), 11'534'336, hanzi.substr(0, 9) + "…（共 11,534,336 字节）"},
      {hanzi.substr(0, 11), 12, hanzi.substr(0, 9) + "…（共 12 字节）"},
      // A text converted from a shorter encoding names the length it arrived with.
      {"短", 2, "短"},
      {hanzi, 800, hanzi.substr(0, 900) + "…（共 800 字节）"},
      // Bytes that are no UTF-8 are replaced, not dropped with the rest.
      {"a\xff" "b", 0, "a\xEF\xBF\xBD" "b"},
      {lines, 0, lines.substr(0, lines.find("第11行\n") + std::string("第11行").size()) + "…（共 " +
                     std::to_string(lines.size()) + " 字节）"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(boundedExcerpt(c.text, c.wholeBytes), c.expected) << c.text.substr(0, 40);
  }
}

// Every kind of line break counts towards the bound of lines, and what a box cannot show truly
// (NUL, the direction controls) is left out: the shown text reads as the text does.
TEST(BoundedExcerpt, CountsEveryLineBreakAndLeavesOutWhatABoxCannotShow) {
  const auto repeated = [](const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
  };
  const struct {
    const char* what;
    std::string text;
    std::string expected;
  } cases[] = {
      {"bare carriage returns", repeated("a\r", 20), repeated("a\r", 11) + "a…（共 40 字节）"},
      {"carriage return and line feed as one break", repeated("a\r\n", 20), repeated("a\r\n", 11) + "a…（共 60 字节）"},
      {"line separators", repeated("a\u2028", 20), repeated("a\u2028", 11) + "a…（共 80 字节）"},
      {"paragraph separators", repeated("a\u2029", 20), repeated("a\u2029", 11) + "a…（共 80 字节）"},
      {"twelve lines and a final break", repeated("a\n", 12), repeated("a\n", 12)},
      {"NUL", std::string("ab\0cd", 5), "abcd"},
      {"direction overrides", "report\u202Egnp.exe", "reportgnp.exe"},
      {"every direction control", "\u202A\u202B\u202C\u202D\u202E1\u2066\u2067\u2068\u20692", "12"},
      {"marks that keep their place", "\u200E左\u200F", "\u200E左\u200F"},
      {"dropped characters count for nothing", std::string(300, 'a') + std::string(5, '\0'),
       std::string(300, 'a') + "…（共 305 字节）"},
  };
  for (const auto& c : cases) EXPECT_EQ(boundedExcerpt(c.text), c.expected) << c.what;
}

}  // namespace excerpt_test
}  // namespace veltora::text
