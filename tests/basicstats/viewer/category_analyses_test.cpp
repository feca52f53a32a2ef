#include "basicstats/viewer/category_analyses.h"

#include <gtest/gtest.h>

#include "tests/support/table_fixture.h"

namespace veltora::basicstats {
namespace category_analyses_test {

using table::Table;
using testsupport::column;
using testsupport::I;
using testsupport::M;
using testsupport::makeTable;
using testsupport::T;
using Texts = std::vector<std::string>;

// Reports 1 and 3 carry exactly R1, report 2 has a former number beside it, report 4 has another
// number and a longer product name, and report 5 has no number, another class and category N.
// Changing a cell shifts the expected codes in both tests.
Table reports() {
  return makeTable({{"报告编码", {T("1"), T("2"), T("3"), T("4"), T("5")}},
                    {"注册证编号/曾用注册证编号", {T("R1"), T("R1;R0"), T("R1"), T("R2"), M()}},
                    {"产品名称", {T("输液器"), T("输液器"), T("输液器"), T("一次性输液器"), T("输液器")}},
                    {"产品类别", {T("无源"), T("无源"), T("无源"), T("无源"), T("有源")}},
                    {"规整后品类", {T("输液器具"), T("输液器具"), T("输液器具"), T("输液器具"), T("N")}},
                    {"报表类型", {T("x"), T("x"), T("x"), T("x"), T("x")}}});
}

// Stand-in statistics that record what they were handed.
struct Recorder {
  // Each statistic call appends one element here and one to the scopes, so equal positions
  // describe the same call and back() is the latest.
  std::vector<Texts> codes;
  std::vector<std::string> scopes;
  // The returned functions hold this recorder's address, so the recorder must outlive them.
  CategoryStatistics statistics() {
    CategoryStatistics s;
    s.psur = [this](const Table& data, const std::string&, const std::string& scope,
                    const std::string& category) -> std::optional<Table> {
      codes.push_back(column(data, "报告编码"));
      scopes.push_back(scope + "/" + category);
      // The call is recorded before this exit, so a refused category still counts as a call.
      if (category == "N") return std::nullopt;
      const int64_t n = static_cast<int64_t>(data.rowCount());
      // One class the data always has, one only a long period has.
      std::vector<table::Cell> marks = {T("断裂")}, totals = {I(n)}, rates = {I(50)};
      // One report gives only 断裂 with total 1; two reports give 断裂 with 2 and 渗漏 with 1. The two
      // periods therefore differ in their classes.
      if (n > 1) {
        marks.push_back(T("渗漏"));
        totals.push_back(I(n - 1));
        rates.push_back(I(0));
      }
      return makeTable({{"关键字标记", marks}, {"总数量", totals}, {"严重比", rates},
                        {"报表类型", std::vector<table::Cell>(marks.size(), T("PSUR"))}, {"其他", std::vector<table::Cell>(marks.size(), T("o"))}});
    };
    s.ror = [this](const Table& data, const std::vector<std::string>& groups, const std::string& scope,
                   const std::string& registration) {
      codes.push_back(column(data, "报告编码"));
      // Only the number of grouping columns is kept, as the last part of the scope text.
      scopes.push_back(scope + "/" + registration + "/" + std::to_string(groups.size()));
      return makeTable({{"ROR", {T("1.0")}}});
    };
    s.trend = [this](const Table& data, const std::string& time, const std::string& scope) {
      codes.push_back(column(data, "报告编码"));
      scopes.push_back(time + "/" + scope);
      return makeTable({{"趋势", {T("t")}}});
    };
    return s;
  }
};

// Pairs by position with the texts of a selected row, so both lists must keep the same order and
// length.
const Texts kColumns = {"注册证编号/曾用注册证编号", "规整后品类", "产品类别", "产品名称", "报表类型"};

TEST(CategoryAnalysesTest, FaultClassificationSetsBothPeriodsSideBySide) {
  Recorder recorder;
  const Texts texts = {"R1", "输液器具", "无源", "输液器", "dfx_zhenghao"};
  // One flag per row: the recent period holds report 1 alone.
  const Table recent = reports().filter({1, 0, 0, 0, 0});
  const CategoryOutcome outcome = faultClassification(recent, reports(), {kColumns, texts}, "通用无源", "器械", recorder.statistics());
  ASSERT_TRUE(outcome.table);
  // Exact registration numbers only: "R1;R0" is not the product's.
  EXPECT_EQ(recorder.codes, (std::vector<Texts>{{"1"}, {"1", "3"}}));
  EXPECT_EQ(recorder.scopes[0], "通用无源/输液器具");
  EXPECT_EQ(outcome.table->names(), (Texts{"关键字标记", "总数量", "严重比", "其他", "最近30天总数量", "最近30天严重比", "报表类型"}));
  // The recent call saw one report and so has no 渗漏 row; the class stays in the table through the
  // long period, with no value here. Beside that gap the count reads as the decimal "1.0".
  EXPECT_EQ(column(*outcome.table, "最近30天总数量"), (Texts{"1.0", "nan"}));
  EXPECT_EQ(column(*outcome.table, "报表类型"), (Texts{"PSUR", "PSUR"}));
  // The two rows are reports 1 and 3 of the long period. Their own "x" gives way to the selected
  // row's type with "1" appended.
  EXPECT_EQ(column(outcome.reports, "报表类型"), (Texts{"dfx_zhenghao1", "dfx_zhenghao1"}));
  EXPECT_EQ(column(reports(), "报表类型")[0], "x");
  // A scope without rules opens nothing.
  const Texts uncategorised = {"R1", "N", "无源", "输液器", "dfx_zhenghao"};
  EXPECT_FALSE(faultClassification(recent, reports(), {kColumns, uncategorised}, "特定品种", "器械", recorder.statistics()).table);
}

TEST(CategoryAnalysesTest, LikeProductsAndTrends) {
  Recorder recorder;
  const Texts texts = {"R1", "输液器具", "无源", "输液器", "dfx_zhenghao"};
  const CategoryOutcome like = likeProductComparison(reports(), {kColumns, texts}, "特定品种", recorder.statistics());
  ASSERT_TRUE(like.table);
  EXPECT_EQ(recorder.codes.back(), (Texts{"1", "2", "3", "4"}));
  // For 特定品种 the scope handed on is the category itself; other registration numbers stay in, which
  // is why report 4 is among the codes.
  EXPECT_EQ(recorder.scopes.back(), "输液器具/R1/4");

  // Without a category: by product name (literally contained), or the message for 特定品种.
  const Texts uncategorised = {"R1", "N", "无源", "输液器", "dfx_zhenghao"};
  const CategoryOutcome byName = likeProductComparison(reports(), {kColumns, uncategorised}, "无源", recorder.statistics());
  // 一次性输液器 contains 输液器, so report 4 counts. Report 5 has the very same name but differs in class
  // and has no number, and it stays out.
  EXPECT_EQ(recorder.codes.back(), (Texts{"1", "2", "3", "4"}));
  EXPECT_EQ(recorder.scopes.back(), "无源/R1/4");
  EXPECT_TRUE(byName.table);
  // Taken before the two refusals, to prove that they return their message without calling a
  // statistic.
  const std::size_t calls = recorder.codes.size();
  EXPECT_EQ(likeProductComparison(reports(), {kColumns, uncategorised}, "特定品种", recorder.statistics()).message,
            std::optional<std::string>(kNoCategoryRules));
  EXPECT_EQ(keywordTrend(reports(), {kColumns, uncategorised}, "特定品种", "产品批号", recorder.statistics()).message,
            std::optional<std::string>(kNoCategoryRules));
  EXPECT_EQ(recorder.codes.size(), calls);

  // The trend takes every report whose number holds the selected one, a former number beside it too.
  const CategoryOutcome trend = keywordTrend(reports(), {kColumns, texts}, "有源", "事件发生月份", recorder.statistics());
  ASSERT_TRUE(trend.table);
  EXPECT_EQ(recorder.codes.back(), (Texts{"1", "2", "3"}));
  EXPECT_EQ(recorder.scopes.back(), "事件发生月份/有源");
  EXPECT_EQ(column(trend.reports, "报表类型"), Texts(3, "dfx_zhenghao1"));
  // Literal containment: a number with pattern characters matches only itself.
  const Texts dotted = {"R.", "输液器具", "无源", "输液器", "t"};
  keywordTrend(reports(), {kColumns, dotted}, "无源", "产品批号", recorder.statistics());
  // As a pattern "R." would match R1 and R2. The empty list also shows that the statistic ran on
  // no reports: without a call, back() would still hold 1, 2 and 3.
  EXPECT_TRUE(recorder.codes.back().empty());
}

}  // namespace category_analyses_test
}  // namespace veltora::basicstats
