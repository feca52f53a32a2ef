/*
 * Runs run_regression on small hand-built tables and on studies drawn from a generated export,
 * then checks the failure messages, the result table and the run text. Failing requests go through
 * failure(), which turns a thrown Error into its message; successful ones are read from the
 * returned RegressionOutcome. The table is read by position: column 0 is the coefficient, 1 the
 * standard error, 3 the p value, 4 and 5 the interval, 6 to 8 the exponentials of 0, 4 and 5, and
 * 9 the term label. A reordered column therefore breaks tests throughout. No test depends on
 * another, as each builds its own data.
 */
#include "workbench/rws/regression_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/platform/error.h"
#include "core/table/cell.h"
#include "tests/support/export_generator.h"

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
  // Rows are the outcome level, columns the exposure, 85 observations in all. The counts fix the
  // odds ratios against level 0: 15 * 20 / (10 * 10) = 3 for level 1 and 25 * 20 / (5 * 10) = 10
  // for level 2, which the multinomial test expects back.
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
  // Digits stored as text: the refusal expected for these columns rests on the column's type, not
  // on whether its content would read as a number.
  t.append("文本", Column::texts(std::vector<std::string>(y.size(), "1")));
  t.append("文本2", Column::texts(std::vector<std::string>(y.size(), "2")));
  return t;
}

// Gives the message of a thrown Error, or an empty string when the run succeeds. As every expected
// message is non-empty, an unexpected success shows up as a mismatch; an exception that is not an
// Error passes through and fails the test.
std::string failure(const Table& t, const RegressionRequest& request) {
  try {
    run_regression(t, request);
  } catch (const Error& error) {
    return error.what();
  }
  return "";
}

// Some requests break two rules at once, and the message expected shows which check comes first. Y
// reaches 2, outside the logistic range, yet with the limit 'abc' it is the limit that is
// reported; the range message appears only once the limit reads as 500.
TEST(RegressionRun, ChecksInOrder) {
  const Table t = sample();
  struct Case {
    // Filled by position: model, outcome, exposure, confounders, iteration limit, method. The
    // limit is text, as typed in the window, so a value that is no integer can reach the run.
    RegressionRequest request;
    std::string expected;
  } cases[] = {
      {{"linear", "", "X", {}, "500", "bfgs"}, "请选择结果变量和暴露变量！"},
      {{"linear", "Y", "", {}, "500", "bfgs"}, "请选择结果变量和暴露变量！"},
      {{"linear", "Y", "文本", {"文本"}, "500", "bfgs"}, "回归分析失败: 变量 '文本' 不是数值类型！"},
      // The first failing variable in the order outcome, exposure, confounders.
      {{"logistic", "Y", "文本", {"C", "文本2"}, "500", "bfgs"}, "回归分析失败: 变量 '文本' 不是数值类型！"},
      {{"logistic", "文本2", "文本", {}, "500", "bfgs"}, "回归分析失败: 变量 '文本2' 不是数值类型！"},
      {{"probit", "Y", "X", {}, "500", "bfgs"}, "回归分析失败: 不支持的模型类型"},
      {{"logistic", "Y", "X", {}, "abc", "bfgs"}, "回归分析失败: 最大迭代次数不是整数: 'abc'"},
      {{"logistic", "Y", "X", {}, "500", "newton"}, "回归分析失败: 结果变量必须在 0 到 1 之间（逻辑回归）"},
      {{"linear", "Y", "无此列", {}, "500", "bfgs"}, "回归分析失败: 列 '无此列' 不存在"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(t, c.request), c.expected);
  EXPECT_EQ(modelFormula("Y", {"X"}), "Y ~ X");
  EXPECT_EQ(modelFormula("Y", {"X", "C1", "C2"}), "Y ~ X + C1 + C2");
  // The iteration limit is not read for least squares.
  EXPECT_NO_THROW(run_regression(t, {"linear", "Y", "X", {}, "abc", "bfgs"}));
}

// Outcomes without estimates reach the error box with their cause, by every method.
TEST(RegressionRun, OutcomesWithoutEstimatesFailWithTheirCause) {
  // A cut between x = 3 and x = 4 splits the column divided perfectly, so the logistic slope has
  // no finite optimum. An all-zero count does the same to the Poisson constant, which drifts to
  // minus infinity. x2 repeats x exactly, for the rank check.
  Table t(6);
  t.append("x", Column::int64s({1, 2, 3, 4, 5, 6}));
  t.append("divided", Column::int64s({0, 0, 0, 1, 1, 1}));
  t.append("none", Column::int64s({0, 0, 0, 0, 0, 0}));
  t.append("x2", Column::int64s({1, 2, 3, 4, 5, 6}));
  struct Case {
    const char* model;
    const char* outcome;
    std::vector<std::string> covariates;
    std::string expected;
  } cases[] = {
      {"logistic", "divided", {}, "回归分析失败: 数据完全分离：结果变量可由自变量完全预测，无法得到有限的估计值"},
      {"multinomial", "divided", {}, "回归分析失败: 数据完全分离：结果变量可由自变量完全预测，无法得到有限的估计值"},
      {"logistic", "none", {}, "回归分析失败: 结果变量至少需要两个不同的值"},
      {"poisson", "none", {}, "回归分析失败: 估计值趋于无穷：部分观测的计数全为 0，无法得到有限的估计值"},
      {"logistic", "divided", {"x2"}, "回归分析失败: 设计矩阵不满秩，无法估计模型：变量 'x2' 与 'x' 完全共线"},
      {"linear", "divided", {"x2"}, "回归分析失败: 设计矩阵不满秩，无法估计模型：变量 'x2' 与 'x' 完全共线"},
  };
  for (const Case& c : cases) {
    // The cause must not depend on the optimiser. The logistic case with x2 is both separated and
    // collinear, and the collinearity is what has to be named.
    for (const char* method : {"newton", "bfgs", "lbfgs"}) {
      SCOPED_TRACE(::testing::Message() << c.model << " " << c.outcome << " " << method);
      EXPECT_EQ(failure(t, {c.model, c.outcome, "x", c.covariates, "500", method}), c.expected);
    }
  }
}

// A date code is a day number moved by a constant: every model on 日期码 (20240101…) has the
// slope, standard error and p value that it has on the day 0…30, and only the constant moves; a
// column that differs from another in its last digits is refused as near-collinear.
TEST(RegressionRun, ADateCodeFitsAsItsDayNumber) {
  std::vector<int64_t> day, date, counts, binary, levels;
  std::vector<double> linear, nearby;
  for (int i = 0; i < 31; ++i) {
    day.push_back(i);
    date.push_back(20240101 + i);
    linear.push_back(3 + 0.05 * i + ((i * 17) % 11 - 5) / 5.0);
    counts.push_back(10 + i + (i * i) / 20 + (i * 7) % 5);
    // The two classes must overlap along the day, or the logistic fit would be refused as
    // separated. Day 4 gives 28 + 4 = 32, a 1, while the later day 5 gives 4 + 5 = 9, a 0.
    binary.push_back((i * 7) % 31 + i > 30 ? 1 : 0);
    levels.push_back(((i * 5) % 3 + i / 11) % 3);
    // The factor differs from 1 by at most 8e-13, which moves a code near 20240101 by up to about
    // 0.000016. That is enough to keep the column from being an exact copy, but too little to tell
    // the two apart reliably in a fit.
    nearby.push_back(static_cast<double>(date.back()) * (1 + 1e-13 * ((i * 53) % 17 - 8)));
  }
  Table t(day.size());
  t.append("天", Column::int64s(day));
  t.append("日期码", Column::int64s(date));
  t.append("近日期码", Column::float64s(nearby));
  t.append("y", Column::float64s(linear));
  t.append("计数", Column::int64s(counts));
  t.append("是否", Column::int64s(binary));
  t.append("等级", Column::int64s(levels));
  const char* runs[][2] = {{"linear", "y"}, {"poisson", "计数"}, {"logistic", "是否"}, {"multinomial", "等级"}};
  for (const auto& [model, outcome] : runs) {
    for (const char* method : {"newton", "bfgs", "lbfgs"}) {
      SCOPED_TRACE(::testing::Message() << model << " " << method);
      const RegressionOutcome byDay = run_regression(t, {model, outcome, "天", {}, "500", method});
      RegressionOutcome byDate;
      ASSERT_NO_THROW(byDate = run_regression(t, {model, outcome, "日期码", {}, "500", method}));
      ASSERT_EQ(byDate.table.rowCount(), byDay.table.rowCount());
      // Least squares and Newton are held to 1e-9; the quasi-Newton fits, which stop a little
      // short of the optimum, to 1e-5. The std::string wrappers make this compare text, where ==
      // on the char pointers would compare addresses.
      const double tolerance = std::string(method) == "newton" || std::string(model) == "linear" ? 1e-9 : 1e-5;
      for (std::size_t row = 0; row < byDay.table.rowCount(); ++row) {
        // Keeps only the slope rows. The constant is skipped because it does move, by 20240101
        // times the slope, and the heading rows of a multinomial table hold no numbers to compare.
        if (!byDay.table.at(row, 0).isNumber() || byDay.table.text(row, 9) != "天") continue;
        EXPECT_EQ(byDate.table.text(row, 9), "日期码");
        const double se = byDay.table.at(row, 1).asFloat();
        // The slope's difference is measured in standard errors, so one tolerance suits models
        // whose coefficients differ in scale.
        EXPECT_NEAR(byDate.table.at(row, 0).asFloat(), byDay.table.at(row, 0).asFloat(), tolerance * se);
        EXPECT_NEAR(byDate.table.at(row, 1).asFloat() / se, 1, tolerance);
        // The p value gets a bound 1000 times wider: far out in the tail, a tiny change in the
        // statistic is a much larger relative change in the probability.
        EXPECT_NEAR(byDate.table.at(row, 3).asFloat() / byDay.table.at(row, 3).asFloat(), 1, 1000 * tolerance);
      }
    }
    EXPECT_EQ(failure(t, {model, outcome, "日期码", {"近日期码"}, "500", "newton"}),
              "回归分析失败: 设计矩阵接近奇异，无法可靠地估计模型：变量 '近日期码' 与 '日期码' 数值上接近共线");
    // The day equals the date code minus 20240101 times the constant, so it is an exact
    // combination of the two. The message has to name the constant as well, unlike the
    // near-collinear case above.
    EXPECT_EQ(failure(t, {model, outcome, "日期码", {"天"}, "500", "newton"}),
              "回归分析失败: 设计矩阵不满秩，无法估计模型：变量 '天' 与常数项、'日期码' 完全共线");
  }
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
    // Compared for exact equality, so an odds ratio computed from a rounded coefficient or bound
    // would fail here.
    EXPECT_EQ(run.table.at(row, 6).asFloat(), std::exp(run.table.at(row, 0).asFloat()));
    EXPECT_EQ(run.table.at(row, 8).asFloat(), std::exp(run.table.at(row, 5).asFloat()));
  }
  EXPECT_EQ(run.runText.rfind("正在运行 poisson 回归分析...\n公式: Y ~ X + X + C\n", 0), 0u);
  // 85 sample rows less the one with the gap in C.
  EXPECT_NE(run.runText.find("No. Observations:     84"), std::string::npos);
  EXPECT_NE(run.runText.find("Converged:            True"), std::string::npos);
  EXPECT_NE(run.runText.find("\n整合后的回归结果:\n"), std::string::npos);
}

TEST(RegressionRun, MultinomialBlocksWithHeadingRows) {
  const Table t = sample();
  const RegressionOutcome run = run_regression(t, {"multinomial", "Y", "X", {}, "500", "newton"});
  // Level 0 is the reference, leaving two blocks of two terms. Only the second block has a heading
  // row, which makes 2 + 1 + 2 = 5.
  ASSERT_EQ(run.table.rowCount(), 5u);
  const Texts labels{"Intercept", "X", "Y=2", "Intercept", "X"};
  for (std::size_t row = 0; row < 5; ++row) EXPECT_EQ(run.table.text(row, 9), labels[row]);
  // The heading row repeats the column titles as text, so it has no coefficient to exponentiate:
  // its odds ratio is a dash and the run text notes the row. Code that walks such a table has to
  // test isNumber first.
  EXPECT_EQ(run.table.text(2, 0), "coef");
  EXPECT_EQ(run.table.text(2, 6), "-");
  // Each term row has the odds ratio of its own coefficient: log(25 * 20 / (5 * 10)) for level 2.
  EXPECT_NEAR(run.table.at(4, 6).asFloat(), 25.0 * 20 / (5 * 10), 1e-9);
  // With a single binary exposure the model reproduces the observed odds exactly, so the counts in
  // sample() give the answer: 3 for level 1.
  EXPECT_NEAR(run.table.at(1, 6).asFloat(), 15.0 * 20 / (10 * 10), 1e-9);
  EXPECT_NE(run.runText.find("无法计算OR: “coef”不是数值, 行数据: "), std::string::npos);
  EXPECT_NE(run.runText.find("\nY=2  "), std::string::npos);  // the summary's second block
  // Linear fits get odds ratios too.
  const RegressionOutcome linear = run_regression(t, {"linear", "Y", "X", {"C"}, "", "bfgs"});
  EXPECT_EQ(linear.table.at(1, 7).asFloat(), std::exp(linear.table.at(1, 4).asFloat()));
}

// One row per report of a generated device export: 严重 (1 for a death or a serious injury, 0 for
// another harm), 伤害等级 (0 other, 1 serious injury, 2 death), 伤害表现数 (the harm signs named),
// 年龄, 男性 and 有源 (an active device); a missing harm, age or sex stays missing.
Table deviceStudy(std::size_t rows, uint64_t seed) {
  const Table exported = testing::generateExport(testing::ExportKind::Device, rows, seed);
  const Column &codes = exported.column("报告编码"), &harm = exported.column("伤害"), &signs = exported.column("伤害表现"),
               &age = exported.column("年龄"), &sex = exported.column("性别"), &kind = exported.column("产品类别");
  std::vector<double> serious, level, signCount, ages, male, active;
  std::set<std::string> seen;
  for (std::size_t row = 0; row < exported.rowCount(); ++row) {
    // An export can hold several rows with the same report code; the first one stands for the
    // report and the rest are dropped.
    if (!seen.insert(codes.text(row)).second) continue;
    const std::string h = harm.isMissing(row) ? "" : harm.text(row);
    level.push_back(h == "死亡" ? 2 : h == "严重伤害" ? 1 : h == "其他" ? 0 : NAN);
    // The NaN test has to come first: NaN > 0 is false, so a missing harm would otherwise be
    // counted as not serious.
    serious.push_back(std::isnan(level.back()) ? NAN : level.back() > 0 ? 1 : 0);
    const std::string named = signs.isMissing(row) ? "" : signs.text(row);
    // Signs are separated by semicolons, so two semicolons mean three signs. The empty text is
    // handled apart, as it would otherwise count as one.
    signCount.push_back(named.empty() ? 0 : 1 + static_cast<double>(std::count(named.begin(), named.end(), ';')));
    ages.push_back(age.at(row).isNa() ? NAN : age.at(row).asFloat());
    male.push_back(sex.isMissing(row) ? NAN : sex.text(row) == "男" ? 1 : 0);
    // Unlike harm, age and sex, a missing category becomes 0 here and does not remove the report
    // from a fit.
    active.push_back(!kind.isMissing(row) && kind.text(row) == "有源" ? 1 : 0);
  }
  Table study(serious.size());
  study.append("严重", Column::float64s(serious));
  study.append("伤害等级", Column::float64s(level));
  study.append("伤害表现数", Column::float64s(signCount));
  study.append("年龄", Column::float64s(ages));
  study.append("男性", Column::float64s(male));
  study.append("有源", Column::float64s(active));
  return study;
}

// The coefficients of a run's table (heading rows of a multinomial run left out).
std::vector<double> coefficients(const RegressionOutcome& run) {
  std::vector<double> out;
  for (std::size_t row = 0; row < run.table.rowCount(); ++row) {
    if (run.table.at(row, 0).isNumber()) out.push_back(run.table.at(row, 0).asFloat());
  }
  return out;
}

// Newton's fits of the first export equal statsmodels' (0.13, method "newton"), coefficient and
// standard error, block after block.
TEST(RegressionRun, NewtonFitsOfAnExportEqualStatsmodels) {
  struct Case {
    const char* model;
    const char* outcome;
    // In table order: the constant, 年龄, 男性, 有源. The multinomial case holds these four for level 1
    // and then again for level 2.
    std::vector<double> coef, stdErr;
  };
  const Case cases[] = {
      {"logistic", "严重",
       {0.6643807828929861, -0.0024146863583044587, 0.10488658862315187, 0.12265993553966506},
       {0.09635294434513891, 0.0014778099166431926, 0.08238089081443346, 0.08877922507976212}},
      {"multinomial", "伤害等级",
       {-0.05764336516169506, -0.001987030934929257, 0.1183267042240218, 0.11518137521605243,
        -0.00029332251140863023, -0.0028388888496285744, 0.09155055435901345, 0.13006180292208672},
       {0.11200399269911417, 0.0017153516180086084, 0.09563018610906827, 0.10273053270782884, 0.1112417438629583,
        0.001712076279175261, 0.09544450633259684, 0.10241293686158605}},
      {"poisson", "伤害表现数",
       {0.6863829486695472, -0.0003360606344249686, -0.006957195646987695, -0.03497169820759546},
       {0.03260898339421318, 0.0005030579603089742, 0.028009884590345202, 0.030130466013758572}},
  };
  const Table study = deviceStudy(3000, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const RegressionOutcome run = run_regression(study, {c.model, c.outcome, "年龄", {"男性", "有源"}, "500", "newton"});
    std::vector<double> coef, stdErr;
    for (std::size_t row = 0; row < run.table.rowCount(); ++row) {
      if (!run.table.at(row, 0).isNumber()) continue;
      coef.push_back(run.table.at(row, 0).asFloat());
      stdErr.push_back(run.table.at(row, 1).asFloat());
    }
    ASSERT_EQ(coef.size(), c.coef.size());
    for (std::size_t j = 0; j < coef.size(); ++j) {
      // An absolute bound for coefficients below 1, relative above that. Standard errors are
      // compared as ratios instead, since the one for age is near 0.0015 and an absolute bound
      // would be far looser for it.
      EXPECT_NEAR(coef[j], c.coef[j], 1e-12 * std::max(1.0, std::abs(c.coef[j]))) << j;
      EXPECT_NEAR(stdErr[j] / c.stdErr[j], 1.0, 1e-12) << j;
    }
  }
  // 2,614 complete rows of the logistic model's columns (of 2,895 reports).
  EXPECT_NE(run_regression(study, {"logistic", "严重", "年龄", {"男性", "有源"}, "500", "newton"})
                .runText.find("No. Observations:     2614"),
            std::string::npos);
}

// On ordinary data every method ends without failure at the window's limit of 500 iterations and
// at 50, converged at Newton's optimum.
TEST(RegressionRun, QuasiNewtonFitsOfExportsMeetNewtonsOptimum) {
  const char* outcomes[][2] = {{"logistic", "严重"}, {"multinomial", "伤害等级"}, {"poisson", "伤害表现数"}};
  for (uint64_t seed : {1, 2, 3, 4}) {
    const Table study = deviceStudy(3000, seed);
    for (const auto& [model, outcome] : outcomes) {
      const RegressionRequest newtonRequest{model, outcome, "年龄", {"男性", "有源"}, "500", "newton"};
      // One Newton fit per study and model serves as the reference for the four quasi-Newton runs
      // below.
      const std::vector<double> newton = coefficients(run_regression(study, newtonRequest));
      for (const char* method : {"bfgs", "lbfgs"}) {
        for (const char* limit : {"500", "50"}) {
          SCOPED_TRACE(::testing::Message() << "seed " << seed << " " << model << " " << method << " " << limit);
          RegressionRequest request = newtonRequest;
          request.method = method;
          request.maxiter = limit;
          RegressionOutcome run;
          ASSERT_NO_THROW(run = run_regression(study, request));
          // Checked apart from the coefficients, as close values alone would not show that the run
          // ended by converging.
          EXPECT_NE(run.runText.find("Converged:            True"), std::string::npos);
          const std::vector<double> fitted = coefficients(run);
          ASSERT_EQ(fitted.size(), newton.size());
          for (std::size_t j = 0; j < fitted.size(); ++j)
            EXPECT_NEAR(fitted[j], newton[j], 1e-6 * std::max(1.0, std::abs(newton[j]))) << j;
        }
      }
    }
  }
}

}  // namespace regression_run_test
}  // namespace veltora::workbench::rws
