/*
 * Checks the texts copied from a grid row and from the record pane. Each row text is compared with
 * its expected spelling and then read back with parsePyLiteral, so the writer and the reader are
 * held to the same quoting and escapes.
 */
#include "workbench/frame/copying.h"

#include <gtest/gtest.h>

#include "core/text/pyliteral.h"

namespace veltora::workbench {
namespace copying_test {

TEST(Copying, RowTextIsAMappingLiteralOfTheGridTexts) {
  const struct {
    RowRecord record;
    const char* text;
  } cases[] = {
      {{{"报告编码", "123"}, {"计数", "5"}}, "{'报告编码': '123', '计数': '5'}"},  // numbers are texts
      {{}, "{}"},
      {{{"名", "it's"}}, "{'名': \"it's\"}"},                 // a single quote: double quotes
      {{{"名", "it's \"x\""}}, "{'名': 'it\\'s \"x\"'}"},     // both kinds: escaped single quote
      {{{"描述", "第一行\n第二行\t完"}}, "{'描述': '第一行\\n第二行\\t完'}"},
      {{{"a\\b", "\x01"}}, "{'a\\\\b': '\\x01'}"},
      {{{"空", ""}, {"缺", "nan"}}, "{'空': '', '缺': 'nan'}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rowText(c.record), c.text);
    // The literal parser reads the text back as the same mapping.
    const text::PyValue parsed = text::parsePyLiteral(rowText(c.record));
    // These two checks end the test on a mismatch, because the loop below indexes the parsed
    // entries by the record's positions.
    ASSERT_TRUE(parsed.isDict());
    ASSERT_EQ(parsed.entries().size(), c.record.size());
    for (size_t i = 0; i < c.record.size(); ++i) {
      EXPECT_EQ(parsed.entries()[i].key.asStr(), c.record[i].first);
      EXPECT_EQ(parsed.entries()[i].value.asStr(), c.record[i].second);
    }
  }
  // The name a stands twice: it keeps its first place and takes its last text, 3.
  EXPECT_EQ(rowTextOf({"a", "b", "a"}, {"1", "2", "3"}), "{'a': '3', 'b': '2'}");
}

TEST(Copying, RecordPaneCopiesTheSelectionOrTheWholeText) {
  const std::string whole = "名称: 阿司匹林\n数量: 3\n\n";
  EXPECT_EQ(recordPaneCopyText(std::string("阿司匹"), whole), "阿司匹");
  EXPECT_EQ(recordPaneCopyText(std::nullopt, whole), whole);
}

}  // namespace copying_test
}  // namespace veltora::workbench
