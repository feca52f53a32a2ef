#include "workbench/store/store_engine.h"

#include <gtest/gtest.h>

#include "core/platform/error.h"
#include "tests/support/table_fixture.h"
#include "workbench/host/table_store.h"

namespace veltora::workbench {
namespace store_engine_test {

using testsupport::dump;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::make;
using testsupport::T;
using Lines = std::vector<std::string>;

Lines labels(const table::Table& t) {
  Lines out;
  for (std::size_t row = 0; row < t.rowCount(); ++row) out.push_back(table::textForm(t.rowLabel(row)));
  return out;
}

TEST(TableStore, KeepsInsertionOrderAndMovesRenamedEntriesToTheEnd) {
  TableStore store;
  const table::Table a = make({{"x", {I(1)}}});
  EXPECT_TRUE(store.add("b", a));
  EXPECT_TRUE(store.add("a", a));
  EXPECT_TRUE(store.add(" c", a));
  EXPECT_FALSE(store.add("a", a));
  EXPECT_FALSE(store.add("", a));
  EXPECT_EQ(store.names(), (Lines{"b", "a", " c"}));
  EXPECT_TRUE(store.rename("b", "B"));
  EXPECT_EQ(store.names(), (Lines{"a", " c", "B"}));
  EXPECT_FALSE(store.rename("a", " c"));  // taken: nothing changes
  EXPECT_FALSE(store.rename("gone", "z"));
  EXPECT_EQ(store.names(), (Lines{"a", " c", "B"}));
  EXPECT_TRUE(store.remove(" c"));
  EXPECT_FALSE(store.remove(" c"));
  EXPECT_EQ(store.names(), (Lines{"a", "B"}));
  // Stored tables share the buffers of the table stored (values, no copy).
  EXPECT_TRUE(store.find("a")->column(std::size_t{0}).sharesBufferWith(a.column(std::size_t{0})));
}

TEST(RowConcatenation, MatchesColumnsByPositionAndKeepsLabels) {
  const table::Table upper = make({{"A", {I(1), I(2)}}, {"B", {T("x"), T("y")}}});
  const table::Table lower = make({{"C", {I(3)}}, {"D", {T("z")}}});
  const table::Table result = concat_dfs_with_same_number_of_columns({upper, lower});
  EXPECT_EQ(dump(result), (Lines{"A | B", "1 | x", "2 | y", "3 | z"}));
  EXPECT_EQ(labels(result), (Lines{"0", "1", "0"}));
  EXPECT_EQ(lower.names(), (Lines{"C", "D"}));
  // Repeated labels in the first table survive; one table gives itself.
  EXPECT_EQ(dump(concat_dfs_with_same_number_of_columns({upper})), dump(upper));

  struct Case {
    std::vector<table::Table> dfs;
    std::string error;
  };
  for (const Case& one : {Case{{}, "输入必须是一个包含至少一个DataFrame的非空列表。"},
                          Case{{upper, make({{"A", {I(1)}}, {"B", {I(1)}}, {"C", {I(1)}}})}, "所有DataFrame必须具有相同数量的列。"}}) {
    try {
      concat_dfs_with_same_number_of_columns(one.dfs);
      ADD_FAILURE() << one.error;
    } catch (const Error& failure) {
      EXPECT_EQ(std::string(failure.what()), one.error);
    }
  }
}

TEST(KeyMerge, RefusesInEachProfileWithItsOwnTexts) {
  const table::Table main = make({{"编码", {T("1")}}, {"v", {I(1)}}});
  const table::Table append = make({{"报告编码", {T("2")}}, {"w", {I(2)}}});
  struct Case {
    MergeProfile profile;
    std::string left, right, text;
    bool isError;
  };
  for (const Case& one : {
           Case{MergeProfile::Store, "", "", "请选择合并依据列。", true},
           Case{MergeProfile::Tab, "", "报告编码", "没有正确选择列。", true},
           Case{MergeProfile::Store, "编码 ", "报告编码", "选择的列名不存在。", true},
           Case{MergeProfile::Tab, "编码", "nope", "没有正确选择列。", true},
           Case{MergeProfile::Store, "编码", "报告编码", "编码 和 报告编码 列没有相同项目，不予合并。", false},
           Case{MergeProfile::Tab, "编码", "报告编码", "编码 和 报告编码 列没有相同项目，不予合并。", false},
       }) {
    KeyMergeRequest request{main, append, one.left, one.right, std::nullopt, std::nullopt, one.profile};
    const KeyMergePlan plan = merge_on_key_columns_plan(request);
    ASSERT_TRUE(plan.refusal) << one.text;
    EXPECT_EQ(plan.refusal->text, one.text);
    EXPECT_EQ(plan.refusal->isError, one.isError);
    EXPECT_EQ(plan.refusal->title, one.isError ? "错误" : "警告");
  }
}

TEST(KeyMerge, JoinsOnKeyTextsAsALeftJoin) {
  const table::Table main = make({{"id", {I(1), I(2), I(5), I(3)}}, {"产品名称", {T("a"), T("b"), T("c"), T("d")}}});
  const table::Table append =
      make({{"key", {T("1"), T("2"), T("2"), M()}}, {"产品名称", {T("p"), T("q"), T("r"), T("s")}}, {"w", {I(7), I(8), I(9), I(0)}}});
  const table::Table sameKey = append.rename({{"key", "id"}});
  // Two key columns: number 1 matches text 1, a missing key matches nothing, rows repeat in
  // append order, and the shared name gets _x / _y.
  KeyMergePlan plan = merge_on_key_columns_plan({main, append, "id", "key", std::nullopt, std::nullopt, MergeProfile::Store});
  ASSERT_FALSE(plan.refusal);
  EXPECT_EQ(plan.shared, (Lines{"产品名称"}));
  EXPECT_EQ(plan.confirmationText(),
            "发现 1 个重复列:\n\n产品名称\n\n这些列将被重命名为 '列名_x' 和 '列名_y'。\n是否继续合并？");
  EXPECT_EQ(dump(merge_on_key_columns_join(plan)),
            (Lines{"id | 产品名称_x | key | 产品名称_y | w", "1 | a | 1 | p | 7.0", "2 | b | 2 | q | 8.0",
                   "2 | b | 2 | r | 9.0", "5 | c | nan | nan | nan", "3 | d | nan | nan | nan"}));
  // One key name: the key column once, with the main table's values.
  plan = merge_on_key_columns_plan({main, sameKey, "id", "id", std::nullopt, std::nullopt, MergeProfile::Store});
  EXPECT_EQ(dump(merge_on_key_columns_join(plan)).front(), "id | 产品名称_x | 产品名称_y | w");
  // Kept lists (tab profile): the key goes after the chosen columns; an empty list keeps the key.
  plan = merge_on_key_columns_plan({main, append, "id", "key", std::vector<std::string>{"产品名称"}, std::vector<std::string>{},
                                    MergeProfile::Tab});
  EXPECT_TRUE(plan.shared.empty());
  EXPECT_EQ(dump(merge_on_key_columns_join(plan)).front(), "产品名称 | id | key");
  // A table joined with itself lists every non-key column.
  plan = merge_on_key_columns_plan({append, append, "key", "key", std::nullopt, std::nullopt, MergeProfile::Store});
  EXPECT_EQ(plan.shared, (Lines{"产品名称", "w"}));
  EXPECT_EQ(dump(merge_on_key_columns_join(plan)).front(), "key | 产品名称_x | w_x | 产品名称_y | w_y");
  // Two exports merged: 60 shared columns. The box lists the first 30 on a few lines, so that its
  // question and its buttons stay on the screen.
  {
    testsupport::NamedCells columns = {{"编码", {T("1")}}};
    for (int c = 0; c < 60; ++c) columns.push_back({"列" + std::to_string(c), {T("v")}});
    const table::Table wide = make(columns);
    const KeyMergePlan many = merge_on_key_columns_plan({wide, wide, "编码", "编码", std::nullopt, std::nullopt, MergeProfile::Store});
    std::string first30;
    for (int c = 0; c < 30; ++c) first30 += (c ? "、列" : "列") + std::to_string(c);
    EXPECT_EQ(many.confirmationText(), "发现 60 个重复列:\n\n" + first30 +
                                           "等 60 个\n\n这些列将被重命名为 '列名_x' 和 '列名_y'。\n是否继续合并？");
  }
  EXPECT_EQ(merge_on_key_columns_join(plan).rowCount(), 6u);  // 1, 2×2, 2×2 ... and the missing key once
  // The inputs are unchanged.
  EXPECT_EQ(main.column("id").type(), table::ColumnType::Int64);
  // A missing key matches nothing, not even a missing key.
  const table::Table left = make({{"k", {T("x"), M()}}});
  const table::Table right = make({{"k", {M(), T("x")}}, {"v", {I(1), I(2)}}});
  plan = merge_on_key_columns_plan({left, right, "k", "k", std::nullopt, std::nullopt, MergeProfile::Store});
  EXPECT_EQ(dump(merge_on_key_columns_join(plan)), (Lines{"k | v", "x | 2.0", "nan | nan"}));
}

TEST(KeyMerge, AppendTableKeepsTheFirstRowOfEachKeyValue) {
  const table::Table df2 =
      make({{"k", {T("a"), T("b"), T("a"), M(), M(), T("1")}}, {"v", {I(1), I(2), I(3), I(4), I(5), I(6)}}});
  const table::Table reduced = firstRowPerKey(df2, "k");
  EXPECT_EQ(dump(reduced), (Lines{"k | v", "a | 1", "b | 2", "nan | 4", "1 | 6"}));
  EXPECT_EQ(labels(reduced), (Lines{"0", "1", "3", "5"}));
  // A number and a text that read alike are two values here, one text in the join.
  const table::Table mixed = make({{"k", {I(1), T("1")}}, {"v", {I(1), I(2)}}});
  EXPECT_EQ(firstRowPerKey(mixed, "k").rowCount(), 2u);
}

TEST(StoreUsage, TextsFrameTheirLines) {
  const std::string store = storeWindowUsage();
  EXPECT_EQ(store.substr(0, 84), std::string(84, '*'));
  EXPECT_NE(store.find("\n\n使用方法：\n"), std::string::npos);
  const std::string append = appendMergeUsage();
  EXPECT_EQ(append.substr(0, 5 + 46), "\n    " + std::string(46, '*'));
  EXPECT_NE(append.find("\n    追加合并工具\n\n    功能：\n"), std::string::npos);
  EXPECT_EQ(append.substr(append.size() - 5), "\n    ");
}

}  // namespace store_engine_test
}  // namespace veltora::workbench
