/*
 * Checks the helpers that derive, level or join table columns: picking the last present value of
 * several columns, replacing values by the mode of their group, listing the values of a group's
 * other rows, and joining reports to a hierarchy table. The tests build small tables in memory,
 * call a helper and compare the cells as texts, where a missing cell reads "nan". Two of the
 * helpers change the table they are given and two return a new one, so the tests also look at the
 * input after a call or a failure. The workbook test replaces the installed dialog service by a
 * scripted one and puts the earlier one back as its last step.
 */
#include "workbench/tables/helpers_derive.h"

#include <sstream>

#include <gtest/gtest.h>

#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"

namespace veltora::workbench {
namespace helpers_derive_test {

using testsupport::I;
using testsupport::T;
using testsupport::column;
using testsupport::make;

using table::Cell;
using table::Column;
using table::Table;
using Cells = std::vector<Cell>;
using Texts = std::vector<std::string>;

const Cell NA;

TEST(LastNonNullValue, TakesTheLastValuePresent) {
  Table table = make({{"伤害", {T("A"), T("A"), NA, NA, T("A")}}, {"伤害.1", {NA, T("B"), T("B"), NA, T("")}}});
  SMALL_last_non_null_value(table, {"伤害", "伤害.1"}, "综合伤害");
  EXPECT_EQ(table.names(), (Texts{"伤害", "伤害.1", "综合伤害"}));
  // Row 4 ends as "" because an empty text counts as a value and beats the earlier "A". Row 3 is
  // missing in both sources, so it stays missing.
  EXPECT_EQ(column(table, "综合伤害"), (Texts{"A", "B", "B", "nan", ""}));
  SMALL_last_non_null_value(table, {"伤害.1", "伤害"}, "伤害");  // an existing column keeps its place
  EXPECT_EQ(table.names(), (Texts{"伤害", "伤害.1", "综合伤害"}));
  // The order of the names decides which source wins. With 伤害 named last it keeps its own values,
  // and just row 2, where it is missing, takes "B" from 伤害.1. The target is one of the sources
  // here, so its old cells must be read before they are replaced.
  EXPECT_EQ(column(table, "伤害"), (Texts{"A", "A", "B", "nan", "A"}));
  const Table before = table;
  // An unknown source column fails before the target 新 is added.
  EXPECT_THROW(SMALL_last_non_null_value(table, {"伤害", "缺"}, "新"), Error);
  EXPECT_EQ(table.names(), before.names());
}

TEST(AlignValuesToMostFrequent, ModesAndTies) {
  const struct {
    Cells values;
    const char* mode;
  } cases[] = {
      {{T("X"), T("X"), T("Y"), NA}, "X"},
      {{T("Y"), T("X"), NA, NA}, "X"},
      {{I(2), I(10), I(10), NA}, "10.0"},  // a number column with gaps holds floats
      {{I(10), I(2), NA, NA}, "2.0"},
      {{T("2"), T("10"), NA, NA}, "10"},
  };
  // The four rows share the group "k", so the mode lands in each of them, missing cells included.
  // A tie goes to the smallest value in the order of its kind: 2 before 10 as numbers, but "10"
  // before "2" as texts.
  for (const auto& c : cases) {
    const Table table = make({{"g", {T("k"), T("k"), T("k"), T("k")}}, {"v", c.values}});
    const Table out = SMALL_align_values_to_most_frequent(table, "g", {"v"});
    EXPECT_EQ(column(out, "v"), Texts(4, c.mode)) << c.mode;
  }
  // Groups apart; a row without a group value keeps its own value; the input is not changed.
  const Table table = make({{"g", {T("a"), T("b"), T("a"), NA}}, {"v", {T("x"), T("y"), T("x"), T("z")}},
                            {"w", {I(1), I(2), I(3), I(4)}}});
  const Table out = SMALL_align_values_to_most_frequent(table, "g", {"v", "w"});
  EXPECT_EQ(column(out, "v"), (Texts{"x", "y", "x", "z"}));
  // In group "a" the values 1 and 3 tie, so the third row changes from 3 to 1. The last row has no
  // group and keeps 4.
  EXPECT_EQ(column(out, "w"), (Texts{"1", "2", "1", "4"}));
  EXPECT_EQ(column(table, "w"), (Texts{"1", "2", "3", "4"}));
  // A whole real is one group with the integer it equals, up to the end of the integer range.
  const Table limits = make({{"g", {I(9200000000000000000), testsupport::F(9.2e18), I(9200000000000000000), testsupport::F(-0x1p63),
                                    I(INT64_MIN)}},
                             {"v", {T("x"), T("y"), T("y"), T("p"), T("q")}}});
  // The first three keys are the same number, so "y" wins there by two to one. The real -0x1p63
  // equals INT64_MIN, which puts "p" and "q" into one group, and the tie goes to "p".
  EXPECT_EQ(column(SMALL_align_values_to_most_frequent(limits, "g", {"v"}), "v"), (Texts{"y", "y", "y", "p", "p"}));

  // A group whose values are all missing has no mode, and that is an error rather than a missing
  // result.
  EXPECT_THROW(SMALL_align_values_to_most_frequent(make({{"g", {T("a")}}, {"v", {NA}}}), "g", {"v"}), Error);
  EXPECT_THROW(SMALL_align_values_to_most_frequent(table, "缺", {"v"}), Error);
  EXPECT_THROW(SMALL_align_values_to_most_frequent(table, "g", {"缺"}), Error);
}

TEST(FillColumnC, ConcomitantValues) {
  Table table = make({{"a", {T("r1"), T("r1"), T("r2"), T("r1"), NA, NA}},
                      {"b", {T("X"), T("Y"), T("Z"), T("X"), T("P"), T("Q")}}});
  CLEAN_fill_column_c_based_on_a_and_b(table, "a", "b", "c");
  // Each row lists the b values of the other rows with the same a, in row order and with repeats
  // kept. Row 1 therefore gets "X,X" from rows 0 and 3. Row 2 is alone in its group, and the two
  // rows without an a value do not form a group together.
  EXPECT_EQ(column(table, "c"), (Texts{"Y,X", "X,X", "", "X,Y", "", ""}));

  Table gaps = make({{"a", {I(1), I(1)}}, {"b", {Cell::number(3), NA}}});
  CLEAN_fill_column_c_based_on_a_and_b(gaps, "a", "b", "c");
  // A missing partner is written out as the text "nan", not skipped.
  EXPECT_EQ(column(gaps, "c"), (Texts{"nan", "3.0"}));

  Table same = make({{"a", {I(1), I(1)}}, {"b", {T("x"), T("y")}}});
  CLEAN_fill_column_c_based_on_a_and_b(same, "a", "b", "b");
  EXPECT_EQ(column(same, "b"), (Texts{"", ""}));  // emptied before it is read

  Table lonely = make({{"a", {I(1), I(2)}}});
  CLEAN_fill_column_c_based_on_a_and_b(lonely, "a", "缺", "c");  // no group of two: the column is not read
  EXPECT_EQ(column(lonely, "c"), (Texts{"", ""}));

  Table pair = make({{"a", {I(1), I(1)}}});
  EXPECT_THROW(CLEAN_fill_column_c_based_on_a_and_b(pair, "a", "缺", "c"), Error);
  EXPECT_THROW(CLEAN_fill_column_c_based_on_a_and_b(pair, "缺", "a", "c"), Error);
  // Neither failed call may leave a half-made column behind.
  EXPECT_FALSE(pair.has("c"));
}

// The key 皮疹 occurs twice so that one report can match two rows. The last row has no PT value and
// must not pair with a report whose reaction is missing.
Table meddra() {
  return make({{"code", {I(1), I(2), I(3), I(4)}},
               {"Chinese", {T("头痛"), T("皮疹"), T("皮疹"), T("空")}},
               {"级别", {T("PT"), T("PT"), T("PT"), T("PT")}},
               {"PT", {T("头痛"), T("皮疹"), T("皮疹"), NA}},
               {"HLT", {T("h1"), T("h2"), T("h3"), T("h4")}},
               {"HLGT", {T("g1"), T("g2"), T("g3"), T("g4")}},
               {"SOC", {T("神经"), T("皮肤"), T("皮肤2"), T("空")}},
               {"主SOC", {T("是"), T("是"), T("否"), T("是")}}});
}

TEST(MergeDataframes, JoinsTheHierarchy) {
  const Table reports = make({{"报告", {T("r1"), T("r2"), T("r3"), T("r4")}},
                              {"不良反应", {T("头痛"), T("皮疹"), T("头痛 "), NA}}});
  std::ostringstream console;
  const Table out = SMALL_merge_dataframes(reports, "不良反应", meddra(), "PT", &console);
  EXPECT_EQ(console.str(), "不良反应 PT\n");
  EXPECT_EQ(out.names(), (Texts{"报告", "不良反应", "code", "Chinese", "级别", "PT", "HLT", "HLGT", "SOC", "主SOC"}));
  // Reports are kept whether or not they match: r2 appears twice for its two hierarchy rows, while
  // r3 has a trailing space in its key, finds nothing and still stays.
  EXPECT_EQ(column(out, "报告"), (Texts{"r1", "r2", "r2", "r3", "r4"}));
  // Unmatched rows get the fixed group text in SOC, whereas the other joined columns stay missing.
  EXPECT_EQ(column(out, "SOC"), (Texts{"神经", "皮肤", "皮肤2", "其他（未规整）", "其他（未规整）"}));
  EXPECT_EQ(column(out, "HLT"), (Texts{"h1", "h2", "h3", "nan", "nan"}));  // a missing key matches nothing
  // Rows are numbered anew from 0, so the fifth row has label 4 although it came from the fourth
  // report.
  EXPECT_EQ(out.rowLabel(4), I(4));

  // Joining again replaces the eight columns; with the same key name the key appears once.
  const Table again = SMALL_merge_dataframes(out, "不良反应", meddra(), "PT", &console);
  EXPECT_EQ(again.names(), out.names());
  // The input already has two 皮疹 rows and each matches two hierarchy rows, which gives 1 + 2 + 2 +
  // 1 + 1 = 7 rows.
  EXPECT_EQ(column(again, "SOC"), (Texts{"神经", "皮肤", "皮肤2", "皮肤", "皮肤2", "其他（未规整）", "其他（未规整）"}));
  const Table sameKey = SMALL_merge_dataframes(make({{"PT", {T("皮疹")}}}), "PT", meddra(), "PT", &console);
  EXPECT_EQ(sameKey.names(), (Texts{"PT", "code", "Chinese", "级别", "HLT", "HLGT", "SOC", "主SOC"}));
  EXPECT_EQ(sameKey.rowCount(), 2u);

  // Seven of the eight columns stay; shared names get suffixes and SOC is not filled.
  const Table seven = SMALL_merge_dataframes(out.drop({"主SOC"}), "不良反应", meddra(), "PT", &console);
  EXPECT_TRUE(seven.has("SOC_x"));
  EXPECT_TRUE(seven.has("SOC_y"));
  EXPECT_TRUE(seven.has("PT_x"));
  EXPECT_FALSE(seven.has("SOC"));
  // 主SOC was dropped from the left table, so it comes from the hierarchy alone and needs no
  // suffix.
  EXPECT_EQ(seven.names().back(), "主SOC");

  EXPECT_THROW(SMALL_merge_dataframes(reports, "缺", meddra(), "PT", &console), Error);
  EXPECT_THROW(SMALL_merge_dataframes(reports, "不良反应", meddra(), "缺", &console), Error);
}

// The hierarchy table from a workbook: a path relative to the program folder, an absolute one, or
// the file dialog; no path and a cancelled dialog fail with the same message, changing nothing.
TEST(MergeDataframes, ReadsTheHierarchyFromAWorkbook) {
  testing::TempFolder program;
  io::writeXlsx(program / "词表.xlsx", std::vector<io::NamedTable>{{"Sheet1", meddra()}});
  const Table reports = make({{"不良反应", {T("皮疹"), T("头痛 ")}}});
  const Table before = reports;
  std::ostringstream console;
  auto script = std::make_shared<ui::ScriptedDialogs>();
  // The previous service is held so that it can be restored after the last check.
  const std::shared_ptr<ui::Dialogs> previous = ui::installDialogs(script);

  const Texts joinedSoc = {"皮肤", "皮肤2", "其他（未规整）"};
  EXPECT_EQ(column(SMALL_merge_dataframes(reports, "不良反应", std::string("词表.xlsx"), "PT", program.path(), &console),
                   "SOC"),
            joinedSoc);
  const std::string absolute = platform::pathToUtf8(program / "词表.xlsx");
  testing::TempFolder elsewhere;
  // The folder passed here does not hold the workbook, so the call succeeds just because an
  // absolute path is not resolved against it.
  EXPECT_EQ(column(SMALL_merge_dataframes(reports, "不良反应", absolute, "PT", elsewhere.path(), &console), "SOC"),
            joinedSoc);
  script->answer(absolute);
  EXPECT_EQ(column(SMALL_merge_dataframes(reports, "不良反应", std::nullopt, "PT", elsewhere.path(), &console), "SOC"),
            joinedSoc);
  // One request in total also shows that the two calls with a path opened no dialog.
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].kind, "open");
  EXPECT_EQ(script->asked()[0].file.title, "");
  EXPECT_TRUE(script->asked()[0].file.fileTypes.empty());

  script->answer(std::string());
  for (const std::optional<std::string>& path : {std::optional<std::string>(), std::optional<std::string>("")}) {
    try {
      SMALL_merge_dataframes(reports, "不良反应", path, "PT", program.path(), &console);
      // Without this a call that returned normally would pass unnoticed.
      ADD_FAILURE() << "no failure";
    } catch (const Error& failure) {
      EXPECT_STREQ(failure.what(), "没有给出第二个表格的文件，也没有选择文件");
    }
  }
  EXPECT_THROW(SMALL_merge_dataframes(reports, "不良反应", std::string("缺.xlsx"), "PT", program.path(), &console),
               std::exception);
  EXPECT_EQ(reports.names(), before.names());
  EXPECT_EQ(column(reports, "不良反应"), column(before, "不良反应"));
  ui::installDialogs(previous);
}

}  // namespace helpers_derive_test
}  // namespace veltora::workbench
