#include "workbench/rws/regression_run.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/platform/error.h"
#include "core/table/cell.h"

namespace veltora::workbench::rws {
namespace regression_run_test {

using table::Cell;
using table::Column;
using table::Table;
using Texts = std::vector<std::string>;

// Outcome levels 0, 1, 2 against a binary exposure, with a text column and a gap.
Table sample() {
  std::vector<int64_t> y, x;
  std::vector<double> c;
  const int n[3][2] = {{20, 10}, {10, 15}, {5, 25}};
  for (int level = 0; level < 3; ++level)
    for (int xv = 0; xv < 2; ++xv)
      for (int i = 0; i < n[level][xv]; ++i) {
        y.push_back(level);
        x.push_back(xv);
        c.push_back((i * 7 + level * 3 + xv) % 11);
      }
  Table t(y.size());
  t.append("Y", Column::int64s(y));
  t.append("X", Column::int64s(x));
  t.append("C", Column::float64s(c));
  t.append("文本", Column::texts(std::vector<std::string>(y.size(), "1")));
  return t;
}

std::string failure(const Table& t, const RegressionRequest& request) {
  try {
    run_regression(t, request);
  } catch (const Error& error) {
    return error.what();
  }
  return "";
}

TEST(RegressionRun, ChecksInOrder) {
  const Table t = sample();
  struct Case {
    RegressionRequest request;
    std::string expected;
  } cases[] = {
      {{"linear", "", "X", {}, "500", "bfgs"}, "请选择结果变量和暴露变量！"},
      {{"linear", "Y", "", {}, "500", "bfgs"}, "请选择结果变量和暴露变量！"},
      {{"linear", "Y", "文本", {"文本"}, "500", "bfgs"}, "回归分析失败: 变量 '文本' 不是数值类型！"},
      {{"probit", "Y", "X", {}, "500", "bfgs"}, "回归分析失败: 不支持的模型类型"},
      {{"logistic", "Y", "X", {}, "abc", "bfgs"}, "回归分析失败: 最大迭代次数不是整数: 'abc'"},
      {{"logistic", "Y", "X", {}, "500", "newton"}, "回归分析失败: 结果变量必须在 0 到 1 之间（逻辑回归）"},
      {{"linear", "Y", "无此列", {}, "500", "bfgs"}, "回归分析失败: 列 '无此列' 不存在"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(t, c.request), c.expected);
  // The iteration limit is not read for least squares.
  EXPECT_NO_THROW(run_regression(t, {"linear", "Y", "X", {}, "abc", "bfgs"}));
}

TEST(RegressionRun, TableCarriesOddsRatiosOfTheFullPrecisionValues) {
  Table t = sample();
  t.set(0, 2, Cell());  // a gap in C: that row is left out
  // The exposure chosen again as a confounder enters the design once.
  const RegressionOutcome run = run_regression(t, {"poisson", "Y", "X", {"X", "C"}, "500", "newton"});
  EXPECT_EQ(run.table.names(), (Texts{"系数", "标准误差", "z值", "P值", "[0.025", "0.975]", "OR值", "OR值_95%CI_下限",
                                      "OR值_95%CI_上限", "结果归属"}));
  ASSERT_EQ(run.table.rowCount(), 3u);
  EXPECT_EQ(run.table.text(0, 9), "Intercept");
  EXPECT_EQ(run.table.text(1, 9), "X");
  EXPECT_EQ(run.table.text(2, 9), "C");
  for (std::size_t row = 0; row < 3; ++row) {
    EXPECT_EQ(run.table.at(row, 6).asFloat(), std::exp(run.table.at(row, 0).asFloat()));
    EXPECT_EQ(run.table.at(row, 8).asFloat(), std::exp(run.table.at(row, 5).asFloat()));
  }
  EXPECT_EQ(run.runText.rfind("正在运行 poisson 回归分析...\n公式: Y ~ X + X + C\n", 0), 0u);
  EXPECT_NE(run.runText.find("No. Observations:     84"), std::string::npos);
  EXPECT_NE(run.runText.find("Converged:            True"), std::string::npos);
  EXPECT_NE(run.runText.find("\n整合后的回归结果:\n"), std::string::npos);
}

TEST(RegressionRun, MultinomialBlocksWithHeadingRows) {
  const Table t = sample();
  const RegressionOutcome run = run_regression(t, {"multinomial", "Y", "X", {}, "500", "newton"});
  ASSERT_EQ(run.table.rowCount(), 5u);
  const Texts labels{"Intercept", "X", "Y=2", "Intercept", "X"};
  for (std::size_t row = 0; row < 5; ++row) EXPECT_EQ(run.table.text(row, 9), labels[row]);
  EXPECT_EQ(run.table.text(2, 0), "coef");
  EXPECT_EQ(run.table.text(2, 6), "-");
  // Each term row has the odds ratio of its own coefficient: log(25 * 20 / (5 * 10)) for level 2.
  EXPECT_NEAR(run.table.at(4, 6).asFloat(), 25.0 * 20 / (5 * 10), 1e-9);
  EXPECT_NEAR(run.table.at(1, 6).asFloat(), 15.0 * 20 / (10 * 10), 1e-9);
  EXPECT_NE(run.runText.find("无法计算OR: could not convert string to float: 'coef', 行数据: "), std::string::npos);
  EXPECT_NE(run.runText.find("\nY=2  "), std::string::npos);  // the summary's second block
  // Linear fits get odds ratios too.
  const RegressionOutcome linear = run_regression(t, {"linear", "Y", "X", {"C"}, "", "bfgs"});
  EXPECT_EQ(linear.table.at(1, 7).asFloat(), std::exp(linear.table.at(1, 4).asFloat()));
}

}  // namespace regression_run_test
}  // namespace veltora::workbench::rws
