/*
 * Checks how a keyword expression becomes a list of items and how the fields of a report row
 * become one searchable text. Small splitters and the two list orderings are tested directly; the
 * full parser runs through a fixture that supplies a temporary folder and records notices. That
 * parser takes its items from the expression itself, from a column of a passed table, or from a
 * workbook in the folder. Its failures come in two kinds: an Error thrown to the caller, or a
 * recorded notice with an empty optional. The search text is compared with a plain join of the
 * same cells.
 */
#include "basicstats/primitives/keyword_lists.h"
#include "basicstats/primitives/search_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/text/regex.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"

namespace veltora::basicstats {
namespace keyword_lists_test {

using table::Cell;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::T;
using Items = std::vector<std::string>;

TEST(KeywordLists, BarListsAndSplitLists) {
  EXPECT_EQ(TOOLS_get_list(T("A|B|A")), (Items{"A", "B"}));
  EXPECT_EQ(TOOLS_get_list(T("")), (Items{""}));
  EXPECT_EQ(TOOLS_get_list(T("A, B")), (Items{"A, B"}));
  // A missing cell is not an empty list: it yields the one item "nan", whereas empty text yields
  // one empty item.
  EXPECT_EQ(TOOLS_get_list(M()), (Items{"nan"}));
  EXPECT_EQ(TOOLS_get_list(F(3.0)), (Items{"3.0"}));

  EXPECT_EQ(TOOLS_get_list_m(T("a;b、c")), (Items{"a", "b", "c"}));
  EXPECT_EQ(TOOLS_get_list_m(T("a-b"), "-"), (Items{"a", "b"}));
  // With an empty separator argument the text is cut at the slashes and the empty pieces stay:
  // three slashes give four items.
  EXPECT_EQ(TOOLS_get_list_m(T("/a//"), ""), (Items{"", "a", "", ""}));
  // The separator is read as a pattern, so an unclosed group is an error even though the text
  // holds no bracket.
  EXPECT_THROW(TOOLS_get_list_m(T("a"), "("), Error);

  // Both orderings follow first appearance; regrouped keeps the repeats and moves them next to
  // their first occurrence, deduplicated drops them.
  EXPECT_EQ(regrouped({"a", "b", "a", "c", "b"}), (Items{"a", "a", "b", "b", "c"}));
  EXPECT_EQ(deduplicated({"a", "b", "a", "c", "b"}), (Items{"a", "b", "c"}));
}

// Points the parser's context at an empty temporary folder and collects each notice as
// "title|message", so a test can tell a reported failure from a thrown one.
class FullParserTest : public ::testing::Test {
 protected:
  FullParserTest() {
    context.peizhidir = folder.path();
    context.notify = [this](const std::string& title, const std::string& message) {
      notices.push_back(title + "|" + message);
    };
  }
  // An empty optional means that the parser gave up after a notice; a list holding one empty item
  // is a successful result.
  std::optional<Items> parse(const std::string& text, const table::Table* table = nullptr,
                             std::optional<double> mode = std::nullopt) {
    return TOOLS_get_list_r0(T(text), table, context, mode);
  }
  testing::TempFolder folder;
  KeywordListContext context;
  std::vector<std::string> notices;
};

TEST_F(FullParserTest, PlainTextsAndColumnReferences) {
  // For plain text no mode keeps the repeats, regrouped, and mode 1000 removes them. References
  // behave the other way round: there mode 1000 keeps the repeats.
  EXPECT_EQ(parse("头痛、发热,头痛"), (Items{"头痛", "头痛", "发热"}));
  EXPECT_EQ(parse("头痛、发热,头痛", nullptr, 1000), (Items{"头痛", "发热"}));
  // The ASCII semicolon does not separate items here, unlike in TOOLS_get_list_m.
  EXPECT_EQ(parse("头痛;发热"), (Items{"头痛;发热"}));
  EXPECT_EQ(parse("a,,b"), (Items{"a", "", "b"}));
  // A reference with neither .file nor .list after it yields one empty item, not an error.
  EXPECT_EQ(parse("use(x)"), (Items{""}));

  const table::Table drug = testsupport::makeTable(
      {{"器械故障表现", {T("头痛；发热"), T("头痛（严重）"), M()}}, {"报告类型-新的", {T("新的"), T("一般"), T("x")}}});
  // The two tables differ only in 报告类型-新的. With that column the bracketed part of 头痛（严重） is
  // dropped, which makes a second 头痛; without it the item stays whole.
  const table::Table device = drug.drop({"报告类型-新的"});
  EXPECT_EQ(parse("use(器械故障表现).file", &drug, 1000), (Items{"头痛", "头痛", "发热", "nan"}));
  EXPECT_EQ(parse("use(器械故障表现).file", &device, 1000), (Items{"头痛", "发热", "头痛（严重）", "nan"}));
  EXPECT_EQ(parse("use(器械故障表现).file", &drug), (Items{"头痛", "发热", "nan"}));
  EXPECT_THROW(parse("use(器械故障表现).file"), Error);
  EXPECT_THROW(parse("use(缺少).file", &drug), Error);
  EXPECT_THROW(parse("use(器械故障表现.file", &drug), Error);
  EXPECT_TRUE(notices.empty());
}

TEST_F(FullParserTest, ListReferencesReadBareWorkbooksOfTheFolder) {
  const table::Table keywords = testsupport::makeTable({{"检索关键字", {T("头晕┋眩晕"), M(), T("头晕")}}});
  const io::NamedTable sheets[] = {{"眩晕", keywords}};
  io::writeXls(folder / "眩晕.xls", sheets);

  // The plain 头痛 before the reference does not reach the result: the list comes from the workbook
  // alone, with cells split at ┋.
  EXPECT_EQ(parse("头痛，use(眩晕).list"), (Items{"头晕", "眩晕", "nan"}));
  EXPECT_EQ(parse("use(眩晕).list", nullptr, 1000), (Items{"头晕", "头晕", "眩晕", "nan"}));

  // A missing workbook, and a name that is not a bare file name of the folder, are errors.
  for (const std::string name : {"没有", "../眩晕", "sub/眩晕", "/tmp/眩晕", "C:眩晕", ".."}) {
    EXPECT_THROW(parse("use(" + name + ").list"), Error) << name;
  }
  // A workbook that cannot be read, or lacks the sheet: the box, and no list.
  std::ofstream(folder / "坏的.xls") << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << "damaged";
  const io::NamedTable other[] = {{"别的", keywords}};
  // The file name matches but its sheet is called 别的; the sheet must bear the workbook's name.
  io::writeXls(folder / "表单.xls", other);
  EXPECT_EQ(parse("use(坏的).list"), std::nullopt);
  EXPECT_EQ(parse("use(表单).list"), std::nullopt);
  // A list of no keyword at all (a header above blanks) is refused as the import door refuses it.
  const io::NamedTable blank[] = {{"空白", testsupport::makeTable({{"检索关键字", {T(" "), M()}}})}};
  io::writeXls(folder / "空白.xls", blank);
  // A missing cell counts as "nan" beside real keywords, as in 眩晕.xls, but does not make a list by
  // itself.
  EXPECT_EQ(parse("use(空白).list"), std::nullopt);
  // One notice for each of the three empty results; the rejected names above threw without adding
  // any.
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[0], "提示信息|创建单元格支持多个甚至表单（文件）传入的方法，返回一个经过整理的清单出错，任务终止。");
  // A sheet without the keyword column is an error for the caller.
  const io::NamedTable noColumn[] = {{"无列", testsupport::makeTable({{"别的列", {T("x")}}})}};
  io::writeXls(folder / "无列.xls", noColumn);
  EXPECT_THROW(parse("use(无列).list"), Error);
}

TEST(SearchText, FieldsApartAndMissingCellsWithoutText) {
  const table::Table reports = testsupport::makeTable({
      {"产品名称", {T("血糖仪"), M(), T("导管"), M(), T("")}},
      {"型号", {T("X1"), T("A-2"), M(), M(), T("")}},
      {"数量", {I(3), I(4), I(5), I(6), I(7)}},
  });
  const table::Column text = searchText(reports, {"产品名称", "型号"});
  EXPECT_EQ(text.text(0), "血糖仪\nX1");
  EXPECT_EQ(text.text(1), "\nA-2");
  // The separator stays when a field is missing, so the text still shows which field a value came
  // from.
  EXPECT_EQ(text.text(2), "导管\n");
  // A row is missing only if all its chosen cells are; the two empty texts of row 4 still give a
  // newline.
  EXPECT_TRUE(text.isMissing(3));
  EXPECT_EQ(text.text(4), "\n");
  EXPECT_EQ(searchText(reports, {"型号", "数量"}).text(3), "\n6");

  // A keyword split over two fields matches in neither way.
  for (const std::string pattern : {"血糖仪X1", "仪.X", "仪X"}) {
    // The newline stands between 仪 and X1, and the dot does not match it, so even "仪.X" fails.
    EXPECT_FALSE(text::Regex(pattern).contains(text.textAt(0))) << pattern;
  }
  EXPECT_TRUE(text::Regex("X1").contains(text.textAt(0)));
  EXPECT_FALSE(text::Regex("nan").contains(text.textAt(2)));
  EXPECT_THROW(searchText(reports, {"缺少"}), Error);
}

// Tens of thousands of distinct cell combinations, some rows without any cell: the same texts as a
// row-by-row join, and a dictionary holding each text once, in order of first appearance.
TEST(SearchText, ManyCombinationsAsARowByRowJoin) {
  const size_t rows = 20'000;
  std::vector<table::Cell> a, b, c;
  for (size_t row = 0; row < rows; ++row) {
    // Every seventh row has no cell at all, and b is also missing in every fifth. Row 5 gives
    // "故障5\n\n过程5", and row 11, where c is an empty text, gives "故障11\n伤害11\n".
    a.push_back(row % 7 == 0 ? M() : T("故障" + std::to_string(row % 1'000)));
    b.push_back(row % 7 == 0 || row % 5 == 0 ? M() : T("伤害" + std::to_string(row % 37)));
    c.push_back(row % 7 == 0 ? M() : T(row % 11 == 0 ? "" : "过程" + std::to_string(row % 13)));
  }
  const table::Table reports = testsupport::makeTable({{"a", a}, {"b", b}, {"c", c}});
  const table::Column text = searchText(reports, {"a", "b", "c"});
  std::vector<std::string> order;
  std::set<std::string> seen;
  for (size_t row = 0; row < rows; ++row) {
    if (row % 7 == 0) {
      EXPECT_TRUE(text.isMissing(row)) << row;
      continue;
    }
    const auto cell = [&](const std::vector<table::Cell>& column) { return column[row].isNa() ? "" : column[row].asText(); };
    const std::string joined = cell(a) + "\n" + cell(b) + "\n" + cell(c);
    ASSERT_EQ(text.text(row), joined) << row;
    // The insertion succeeds only for a text not seen before, so order lists the texts by first
    // appearance, which is the expected numbering of the dictionary.
    if (seen.insert(joined).second) order.push_back(joined);
  }
  // Equal sizes show that rows without cells add no entry, and stop the test before the loop could
  // index past the dictionary.
  ASSERT_EQ(text.dictionary().size(), order.size());
  for (size_t code = 0; code < order.size(); ++code) EXPECT_EQ(text.dictionary().at(code), order[code]) << code;
}

}  // namespace keyword_lists_test
}  // namespace veltora::basicstats

namespace veltora::basicstats {
namespace keyword_lists_test {

// Empty cells of a referenced column: "nan" once per cell with the mode 1000, once without.
TEST_F(FullParserTest, EmptyCellsOfAReferencedColumn) {
  const table::Table reports = testsupport::makeTable({{"器械故障表现", {M(), T("断裂"), M()}}});
  // The second "nan" moves ahead of 断裂 although its cell comes after it, because repeats are
  // grouped at their first appearance.
  EXPECT_EQ(parse("use(器械故障表现).file", &reports, 1000), (Items{"nan", "nan", "断裂"}));
  EXPECT_EQ(parse("use(器械故障表现).file", &reports), (Items{"nan", "断裂"}));
}

}  // namespace keyword_lists_test
}  // namespace veltora::basicstats
