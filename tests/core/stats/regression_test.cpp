#include "core/stats/regression.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/platform/error.h"
#include "core/stats/distributions.h"
#include "core/stats/ranks.h"

namespace veltora::stats {
namespace regression_test {

// A design with a constant and the given columns.
Design designOf(const std::vector<std::pair<std::string, std::vector<double>>>& columns) {
  Design design;
  std::vector<double> ones(columns.front().second.size(), 1.0);
  design.addConstant(ones.size());
  for (const auto& [name, cells] : columns) design.addColumn(name, cells);
  return design;
}

// Rows for a 2×2 table: `counts[x][y]` rows with covariate x and outcome y.
void addCells(std::vector<double>& x, std::vector<double>& y, double xv, double yv, int count) {
  for (int i = 0; i < count; ++i) {
    x.push_back(xv);
    y.push_back(yv);
  }
}

TEST(Distributions, CdfsAgreeWithTheQuantiles) {
  EXPECT_NEAR(studentTCdf(2.2281388519649385, 10), 0.975, 1e-12);
  EXPECT_NEAR(normalCdf(1.959963984540054), 0.975, 1e-12);
  EXPECT_NEAR(normalCdf(-1.959963984540054), 0.025, 1e-12);
  EXPECT_NEAR(studentTQuantile(0.975, 10), 2.2281388519649385, 1e-10);
  EXPECT_EQ(normalCdf(-INFINITY), 0.0);
  EXPECT_TRUE(std::isnan(studentTCdf(1, 0)));
}

TEST(LeastSquares, MatchesTheClosedForm) {
  // y = 1 + 2x with residuals +-1 about it: slope 2, intercept 1 exactly.
  const std::vector<double> x{0, 1, 2, 3}, y{2, 2, 6, 6};
  const FitResult fit = fitLeastSquares(designOf({{"x", x}}), y);
  ASSERT_EQ(fit.blocks.size(), 1u);
  const auto& b = fit.blocks[0];
  EXPECT_EQ(b[0].term, "Intercept");
  EXPECT_NEAR(b[0].coef, 1.6, 1e-12);
  EXPECT_NEAR(b[1].coef, 1.6, 1e-12);
  // RSS = 3.2 on 2 df: sigma^2 = 1.6; var(slope) = sigma^2 / Sxx = 1.6 / 5.
  EXPECT_NEAR(b[1].stdErr, std::sqrt(1.6 / 5), 1e-12);
  EXPECT_NEAR(b[0].stdErr, std::sqrt(1.6 * (0.25 + 2.25 / 5)), 1e-12);
  const double q = studentTQuantile(0.975, 2);
  EXPECT_NEAR(b[1].lower, 1.6 - q * b[1].stdErr, 1e-12);
  EXPECT_NEAR(b[1].pValue, 2 * studentTCdf(-b[1].statistic, 2), 1e-12);
  EXPECT_TRUE(fit.tStatistics);
  EXPECT_EQ(fit.dfResid, 2);
  // A repeated column cannot be estimated.
  EXPECT_THROW(fitLeastSquares(designOf({{"x", x}, {"x2", x}}), y), Error);
}

TEST(Logistic, OneBinaryCovariateGivesTheLogOddsRatioOfItsTable) {
  // exposed: 30 cases, 10 non-cases; unexposed: 15 cases, 45 non-cases.
  std::vector<double> x, y;
  addCells(x, y, 1, 1, 30);
  addCells(x, y, 1, 0, 10);
  addCells(x, y, 0, 1, 15);
  addCells(x, y, 0, 0, 45);
  for (Optimizer optimizer : {Optimizer::Newton, Optimizer::Bfgs, Optimizer::Lbfgs}) {
    SCOPED_TRACE(static_cast<int>(optimizer));
    const FitResult fit = fitLogistic(designOf({{"x", x}}), y, optimizer, 500);
    const auto& b = fit.blocks[0];
    const double tolerance = optimizer == Optimizer::Newton ? 1e-10 : 1e-6;
    EXPECT_NEAR(b[0].coef, std::log(15.0 / 45), tolerance);
    EXPECT_NEAR(b[1].coef, std::log(30.0 * 45 / (10 * 15)), tolerance);
    EXPECT_NEAR(b[1].stdErr, std::sqrt(1.0 / 30 + 1.0 / 10 + 1.0 / 15 + 1.0 / 45), 1e-6);
    EXPECT_NEAR(b[1].lower, b[1].coef - normalQuantile(0.975) * b[1].stdErr, 1e-12);
    EXPECT_NEAR(b[1].pValue, 2 * normalCdf(-std::abs(b[1].coef / b[1].stdErr)), 1e-12);
    EXPECT_TRUE(fit.converged);
    EXPECT_GT(fit.iterations, 0);
    const auto p = logisticProbabilities(designOf({{"x", x}}), fit.params);
    EXPECT_NEAR(p.front(), 0.75, 1e-6);
    EXPECT_NEAR(p.back(), 0.25, 1e-6);
  }
  // An iteration limit of 0 reports the start values as not converged.
  const FitResult none = fitLogistic(designOf({{"x", x}}), y, Optimizer::Newton, 0);
  EXPECT_FALSE(none.converged);
  EXPECT_EQ(none.blocks[0][1].coef, 0);
  const std::vector<double> outside{0, 2, 1, 0};
  EXPECT_THROW(fitLogistic(designOf({{"x", {0, 1, 0, 1}}}), outside, Optimizer::Newton, 10), Error);
}

std::string failureOf(const std::function<void()>& fit) {
  try {
    fit();
  } catch (const Error& error) {
    return error.what();
  }
  return "(no failure)";
}

constexpr const char* kAllOptimizers = "newton bfgs lbfgs";
const Optimizer kOptimizers[] = {Optimizer::Newton, Optimizer::Bfgs, Optimizer::Lbfgs};

// Designs and outcomes that have no estimate are refused by every method at every iteration limit,
// with a cause that says why in Chinese: a repeated variable is collinear, an outcome that a plane
// of the regressors divides (or that leaves a count of 0 to a group) has estimates that run off to
// infinity, an outcome of one value is no outcome for a logistic or multinomial model.
TEST(MaximumLikelihood, FailuresNameTheirCause) {
  const std::string collinear = "设计矩阵不满秩，无法估计模型：变量 'x2' 与 'x' 完全共线";
  const std::string separated = "数据完全分离：结果变量可由自变量完全预测，无法得到有限的估计值";
  const std::string vanish = "估计值趋于无穷：部分观测的计数全为 0，无法得到有限的估计值";
  const std::string oneLevel = "结果变量至少需要两个不同的值";
  std::vector<double> x, y;
  addCells(x, y, 1, 1, 30);
  addCells(x, y, 1, 0, 10);
  addCells(x, y, 0, 1, 15);
  addCells(x, y, 0, 0, 45);
  const std::vector<double> steps{1, 2, 3, 4, 5, 6}, tiedSteps{1, 2, 3, 3, 4, 5};
  const std::vector<double> divided{0, 0, 0, 1, 1, 1}, threeWays{0, 0, 1, 1, 2, 2};
  const std::vector<double> zeros(6, 0.0), ones(6, 1.0), zeroInGroup{0, 0, 0, 2, 1, 3};
  const std::vector<double> group{1, 1, 1, 0, 0, 0};
  // Beyond 2^53 a double holds no longer every whole count; up to it the fit holds.
  const std::vector<double> beyond{1e6, 2e6, 3e6, 4e6, 5e6, 9007199254740994.0};
  const std::string tooLarge = "结果变量的计数超过 2^53（9007199254740992），超出泊松回归能精确计算的范围，无法拟合";
  const std::vector<double> infinite{1, 2, INFINITY, 4, 5, 6}, missing{1, 2, NAN, 4, 5, 6};
  const std::string infinity = "变量 'x' 含有无穷大的值，无法拟合模型", gap = "变量 'x' 含有缺失值，无法拟合模型";
  struct Case {
    const char* what;
    std::function<FitResult(Optimizer, int)> fit;
    std::string expected;
  };
  const Case cases[] = {
      {"repeated variable", [&](Optimizer o, int limit) { return fitLogistic(designOf({{"x", x}, {"x2", x}}), y, o, limit); }, collinear},
      {"repeated count variable", [&](Optimizer o, int limit) { return fitPoisson(designOf({{"x", x}, {"x2", x}}), y, o, limit); }, collinear},
      {"separated", [&](Optimizer o, int limit) { return fitLogistic(designOf({{"x", steps}}), divided, o, limit); }, separated},
      {"separated with a tie", [&](Optimizer o, int limit) { return fitLogistic(designOf({{"x", tiedSteps}}), divided, o, limit); }, separated},
      {"three levels separated", [&](Optimizer o, int limit) { return fitMultinomial(designOf({{"x", steps}}), threeWays, o, limit); }, separated},
      {"all zero", [&](Optimizer o, int limit) { return fitLogistic(designOf({{"x", steps}}), zeros, o, limit); }, oneLevel},
      {"all one", [&](Optimizer o, int limit) { return fitLogistic(designOf({{"x", steps}}), ones, o, limit); }, oneLevel},
      {"one level of three", [&](Optimizer o, int limit) { return fitMultinomial(designOf({{"x", steps}}), ones, o, limit); }, oneLevel},
      {"no count at all", [&](Optimizer o, int limit) { return fitPoisson(designOf({{"x", steps}}), zeros, o, limit); }, vanish},
      {"a group without counts", [&](Optimizer o, int limit) { return fitPoisson(designOf({{"g", group}}), zeroInGroup, o, limit); }, vanish},
      {"counts beyond 2^53", [&](Optimizer o, int limit) { return fitPoisson(designOf({{"x", steps}}), beyond, o, limit); }, tooLarge},
      {"an infinite cell", [&](Optimizer o, int limit) { return fitLogistic(designOf({{"x", infinite}}), divided, o, limit); }, infinity},
      {"a missing cell", [&](Optimizer o, int limit) { return fitMultinomial(designOf({{"x", missing}}), threeWays, o, limit); }, gap},
  };
  for (const Case& c : cases) {
    for (Optimizer optimizer : kOptimizers) {
      for (int limit : {500, 50}) {
        SCOPED_TRACE(::testing::Message() << c.what << ", optimiser " << static_cast<int>(optimizer) << " of " << kAllOptimizers
                                          << ", limit " << limit);
        EXPECT_EQ(failureOf([&] { c.fit(optimizer, limit); }), c.expected);
      }
    }
  }
  EXPECT_EQ(failureOf([&] { fitLeastSquares(designOf({{"x", x}, {"x2", x}}), y); }), collinear);
  EXPECT_EQ(failureOf([&] { fitLeastSquares(designOf({{"x", infinite}}), steps); }), infinity);
  EXPECT_EQ(failureOf([&] { fitLeastSquares(designOf({{"x", steps}}), infinite); }),
            "结果变量含有缺失值或无穷大的值，无法拟合模型");
  for (Optimizer optimizer : kOptimizers) {
    std::vector<double> largest = beyond;
    largest.back() = 9007199254740992.0;
    const FitResult fit = fitPoisson(designOf({{"x", steps}}), largest, optimizer, 500);
    EXPECT_TRUE(fit.converged);
    EXPECT_LT(fit.logLikelihood, 0);
  }
}

// A design that cannot be estimated names its columns: the one the columns before it make up (in
// design order) and those it is made of, a constant beside the constant term, a column of zeros.
// Every fit refuses it alike, before any iteration.
TEST(MaximumLikelihood, CollinearDesignsNameTheirColumns) {
  const std::vector<double> a{1, 2, 3, 4, 5, 7}, b{0, 1, 0, 1, 1, 0}, y{0, 1, 0, 1, 1, 1};
  std::vector<double> sum(a.size()), fives(a.size(), 5.0), zeros(a.size(), 0.0), notB(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    sum[i] = a[i] + 2 * b[i];
    notB[i] = 1 - b[i];
  }
  std::string longName;
  while (longName.size() < 2000) longName += "很长的列名";
  Design constantsOnly;
  constantsOnly.addColumn("甲", fives);
  constantsOnly.addColumn("乙", std::vector<double>(a.size(), -2.0));
  const std::string head = "设计矩阵不满秩，无法估计模型：";
  const std::pair<Design, std::string> cases[] = {
      {designOf({{"年龄", a}, {"常数列", fives}}), head + "变量 '常数列' 是常数（每行取值相同），与常数项完全共线"},
      {designOf({{"年龄", a}, {"年龄2", a}}), head + "变量 '年龄2' 与 '年龄' 完全共线"},
      {designOf({{"a", a}, {"b", b}, {"a+2b", sum}}), head + "变量 'a+2b' 与 'a'、'b' 完全共线"},
      {designOf({{"男", b}, {"女", notB}, {"年龄", a}}), head + "变量 '女' 与常数项、'男' 完全共线"},
      {designOf({{"a", a}, {"空", zeros}}), head + "变量 '空' 全为 0"},
      {constantsOnly, head + "变量 '乙' 是常数（每行取值相同），与 '甲' 完全共线"},
      {designOf({{longName, a}, {"x", a}}), "字节）' 完全共线"},
  };
  for (const auto& [design, expected] : cases) {
    SCOPED_TRACE(design.names.back().substr(0, 30));
    EXPECT_THAT(failureOf([&] { fitLeastSquares(design, y); }), ::testing::HasSubstr(expected));
    for (Optimizer optimizer : kOptimizers) {
      EXPECT_THAT(failureOf([&] { fitLogistic(design, y, optimizer, 100); }), ::testing::HasSubstr(expected));
      EXPECT_THAT(failureOf([&] { fitPoisson(design, y, optimizer, 100); }), ::testing::HasSubstr(expected));
    }
  }
  // The long name is cut to its first characters.
  EXPECT_LT(failureOf([&] { fitLeastSquares(designOf({{longName, a}, {"x", a}}), y); }).size(), 1500u);
}

// Columns that the cells' digits cannot tell apart are collinear exactly: a copy, a code that
// moves with a day count, a count doubled and shifted, a combination whose cells were rounded
// (named with the constant where it takes part). Columns only a few digits apart are near-collinear
// and said so. A column a millionth apart is fitted (ScaledDesigns).
TEST(MaximumLikelihood, ExactAndNearCollinearityAreToldApart) {
  const std::string exact = "设计矩阵不满秩，无法估计模型：", near = "设计矩阵接近奇异，无法可靠地估计模型：";
  std::vector<double> x1, copy, nearby, a, b, combined, count, doubled, y;
  for (int i = 0; i < 60; ++i) {
    x1.push_back(1e6 * (1 + ((i * 37) % 101) / 101.0));
    copy.push_back(x1.back());
    nearby.push_back(x1.back() * (1 + 1e-12 * (((i * 53) % 17) - 8) / 8.0));
    a.push_back(1e5 + 0.1 * i);
    b.push_back(std::sqrt(i + 1.0));
    combined.push_back(0.1 * a.back() + 0.3 * b.back());
    count.push_back(1e8 + i);
    doubled.push_back(2 * count.back() + 3);
    y.push_back((i * 7) % 60 + i > 60 ? 1 : 0);
  }
  std::vector<double> date, days, dateY;
  for (int i = 0; i < 31; ++i) {
    date.push_back(20240101.0 + i);
    days.push_back(19723.0 + i);
    dateY.push_back((i * 7) % 31 + i > 30 ? 1 : 0);
  }
  struct Case {
    Design design;
    const std::vector<double>& y;
    std::string expected;
  };
  const Case cases[] = {
      {designOf({{"x1", x1}, {"x2", copy}}), y, exact + "变量 'x2' 与 'x1' 完全共线"},
      {designOf({{"x1", x1}, {"x2", nearby}}), y, near + "变量 'x2' 与 'x1' 数值上接近共线"},
      {designOf({{"a", a}, {"b", b}, {"c", combined}}), y, exact + "变量 'c' 与 'a'、'b' 完全共线"},
      {designOf({{"计数", count}, {"计数2", doubled}}), y, exact + "变量 '计数2' 与常数项、'计数' 完全共线"},
      {designOf({{"日期码", date}, {"天数", days}}), dateY, exact + "变量 '天数' 与常数项、'日期码' 完全共线"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(failureOf([&] { fitLeastSquares(c.design, c.y); }), c.expected);
    for (Optimizer optimizer : kOptimizers) {
      EXPECT_EQ(failureOf([&] { fitLogistic(c.design, c.y, optimizer, 100); }), c.expected);
      EXPECT_EQ(failureOf([&] { fitPoisson(c.design, c.y, optimizer, 100); }), c.expected);
      EXPECT_EQ(failureOf([&] { fitMultinomial(c.design, c.y, optimizer, 100); }), c.expected);
    }
  }
}

// Designs of full rank whose raw cross product X'X cannot tell their columns apart, with their
// four outcomes: a date code 20240101…20240131 beside the constant, a count 1e8 + 0…99, and a
// column a millionth (relative) from another. Built as scaled_designs_statsmodels.py builds them.
struct ScaledDesign {
  const char* what;
  Design design;
  std::vector<double> linear, counts, binary, levels;
};
double noiseAt(int i) { return ((i * 17) % 11 - 5) / 5.0; }
std::vector<ScaledDesign> scaledDesigns() {
  std::vector<ScaledDesign> out;
  {
    ScaledDesign c{"date code", {}, {}, {}, {}, {}};
    std::vector<double> date;
    for (int i = 0; i < 31; ++i) {
      date.push_back(20240101.0 + i);
      c.linear.push_back(3 + 0.05 * i + noiseAt(i));
      c.counts.push_back(10 + i + (i * i) / 20 + (i * 7) % 5);
      c.binary.push_back((i * 7) % 31 + i > 30 ? 1 : 0);
      c.levels.push_back(((i * 5) % 3 + i / 11) % 3);
    }
    c.design = designOf({{"日期码", date}});
    out.push_back(std::move(c));
  }
  {
    ScaledDesign c{"1e8 + 0…99", {}, {}, {}, {}, {}};
    std::vector<double> count;
    for (int i = 0; i < 100; ++i) {
      count.push_back(1e8 + i);
      c.linear.push_back(3 + 0.02 * i + noiseAt(i));
      c.counts.push_back(5 + i / 10 + (i * 7) % 5);
      c.binary.push_back((i * 7) % 100 + i > 100 ? 1 : 0);
      c.levels.push_back(((i * 5) % 3 + i / 34) % 3);
    }
    c.design = designOf({{"计数", count}});
    out.push_back(std::move(c));
  }
  {
    ScaledDesign c{"a millionth apart", {}, {}, {}, {}, {}};
    std::vector<double> x1, x2;
    for (int i = 0; i < 60; ++i) {
      x1.push_back(1e6 * (1 + ((i * 37) % 101) / 101.0));
      x2.push_back(x1.back() * (1 + 1e-6 * (((i * 53) % 17) - 8) / 8.0));
      c.linear.push_back(1 + 1e-6 * x1.back() + noiseAt(i));
      c.counts.push_back(3 + (i * 7) % 5 + i / 20);
      c.binary.push_back((i * 7) % 60 + i > 60 ? 1 : 0);
      c.levels.push_back(((i * 5) % 3 + i / 20) % 3);
    }
    c.design = designOf({{"x1", x1}, {"x2", x2}});
    out.push_back(std::move(c));
  }
  return out;
}

// Every fit of them equals statsmodels' (scaled_designs_statsmodels.py: statsmodels 0.13 in
// well-apart coordinates, confirmed in 50 digits): each coefficient within 1e-9 of its standard
// error by least squares and Newton (1e-6 by BFGS and L-BFGS), the standard errors and p values
// alike. The raw cross product refused all three as collinear.
TEST(ScaledDesigns, FullRankDesignsEqualStatsmodels) {
  struct Expected {
    const char* model;
    std::vector<double> coef, stdErr, pValue;
  };
  const std::vector<std::vector<Expected>> expected = {
      {
          {"linear", {-1150744.8129032254, 0.056854838709677405}, {262001.3199093796, 0.012944655055798794}, {0.0001367430456956793, 0.00013673769804420916}},
          {"poisson", {-1284446.2905252455, 0.06346059819671271}, {68841.23957015424, 0.0034012267184594857}, {1.0853477520875401e-77, 1.0842032917487697e-77}},
          {"logistic", {-2755253.304495906, 0.1361283313614657}, {1078118.8769710192, 0.05326643684454508}, {0.010600130829660168, 0.010600132104351368}},
          {"multinomial", {-304228.8895752455, 0.015030985473366136, -152114.34722177708, 0.00751549273668306}, {1015142.9414302149, 0.05015499621791278, 990316.5378913035, 0.04892840304314998}, {0.7644130999370622, 0.7644130999370399, 0.877923761835105, 0.87792368603258}},
      },
      {
          {"linear", {-2059402.9800000011, 0.020594059405940605}, {222870.02897765522, 0.0022286991865703622}, {5.390899125722029e-15, 5.3904184211646435e-15}},
          {"poisson", {-882642.6924599983, 0.008826446656484436}, {104142.38593819308, 0.0010414232682609862}, {2.343830693848009e-17, 2.3433524015555192e-17}},
          {"logistic", {-5287241.706562147, 0.052872389674096396}, {1044960.9483936387, 0.01044960416148487}, {4.1980537554810174e-07, 4.198054727270266e-07}},
          {"multinomial", {-49404.00390857384, 0.0004940388995860569, -113168.6184536227, 0.0011316850356237612}, {847378.3498398473, 0.00847377932318513, 840733.3800882669, 0.008407329635685735}, {0.953507932183598, 0.9535080164141163, 0.8929225876357518, 0.8929226429590068}},
      },
      {
          {"linear", {0.5475552384863682, 0.005174646642694674, -0.005173363135644508}, {0.43918560243371746, 0.09037433236596422, 0.09037431270590218}, {0.21758776181774372, 0.9545399879319765, 0.9545512413213659}},
          {"poisson", {1.7932817707246556, -0.012589011410090575, 0.012589010252532234}, {0.27772727880652437, 0.05716221500130773, 0.057162201936554406}, {1.0680720008054422e-10, 0.825689624811411, 0.825689601382082}},
          {"logistic", {-0.9189459999495175, -1.2783070456807328, 1.2783075442062573}, {1.551742638498007, 0.373049186146039, 0.37304918958249006}, {0.5537149394268186, 0.0006110879020963268, 0.0006110849660764321}},
          {"multinomial", {-4.418462668003597, -0.04542276647642983, 0.04542589859022085, -7.223347203569042, 0.16601302224590758, -0.16600811669629773}, {1.888782454028237, 0.3837750918436204, 0.3837750162136979, 2.1781164691622203, 0.3978482477950714, 0.3978481400617595}, {0.01931898522715419, 0.9057841801734331, 0.9057776953496357, 0.0009120892627021632, 0.6764756277813138, 0.6764845629658126}},
      },
  };
  const std::vector<ScaledDesign> designs = scaledDesigns();
  for (std::size_t d = 0; d < designs.size(); ++d) {
    const ScaledDesign& c = designs[d];
    for (const Expected& e : expected[d]) {
      const std::string model = e.model;
      const std::vector<double>& y = model == "linear" ? c.linear : model == "poisson" ? c.counts
                                     : model == "logistic" ? c.binary : c.levels;
      const auto fit = [&](Optimizer optimizer) {
        if (model == "linear") return fitLeastSquares(c.design, y);
        if (model == "poisson") return fitPoisson(c.design, y, optimizer, 500);
        if (model == "logistic") return fitLogistic(c.design, y, optimizer, 500);
        return fitMultinomial(c.design, y, optimizer, 500);
      };
      for (Optimizer optimizer : kOptimizers) {
        if (model == "linear" && optimizer != Optimizer::Newton) continue;
        SCOPED_TRACE(::testing::Message() << c.what << ", " << model << ", optimiser " << static_cast<int>(optimizer)
                                          << " of " << kAllOptimizers);
        const double tolerance = optimizer == Optimizer::Newton ? 1e-9 : 1e-6;
        FitResult result;
        ASSERT_NO_THROW(result = fit(optimizer));
        EXPECT_TRUE(result.converged);
        std::size_t at = 0;
        for (const auto& block : result.blocks) {
          for (const Estimate& estimate : block) {
            ASSERT_LT(at, e.coef.size());
            EXPECT_LT(std::abs(estimate.coef - e.coef[at]), tolerance * e.stdErr[at]) << estimate.term << " " << at;
            EXPECT_NEAR(estimate.stdErr / e.stdErr[at], 1, tolerance) << estimate.term << " " << at;
            EXPECT_NEAR(estimate.pValue / e.pValue[at], 1, 1000 * tolerance) << estimate.term << " " << at;
            ++at;
          }
        }
        EXPECT_EQ(at, e.coef.size());
      }
    }
  }
}

// The propensity score models its treatment: its failures name it, as the caller calls it.
TEST(Logistic, FailuresNameTheVariableModelled) {
  const std::vector<double> steps{1, 2, 3, 4, 5, 6}, divided{0, 0, 0, 1, 1, 1}, twos{0, 2, 0, 2, 2, 0};
  const std::string treatment = "处理变量“用药”";
  for (Optimizer optimizer : kOptimizers) {
    EXPECT_EQ(failureOf([&] { fitLogistic(designOf({{"x", steps}}), divided, optimizer, 100, treatment); }),
              "数据完全分离：处理变量“用药”可由自变量完全预测，无法得到有限的估计值");
    EXPECT_EQ(failureOf([&] { fitLogistic(designOf({{"x", steps}}), twos, optimizer, 100, treatment); }),
              "处理变量“用药”必须在 0 到 1 之间（逻辑回归）");
    EXPECT_EQ(failureOf([&] { fitLogistic(designOf({{"x", steps}}), std::vector<double>(6, 1.0), optimizer, 100, treatment); }),
              "处理变量“用药”至少需要两个不同的值");
  }
}

// Data for a fit: a constant, a standard normal column x (times `unit`) and a 0/1 flag, with the
// outcome drawn from the model.
struct Drawn {
  Design design;
  std::vector<double> y;
};
enum class Model { Logistic, Multinomial, Poisson };
Drawn drawn(Model model, double mean, double unit, std::size_t rows, unsigned seed) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> normal;
  std::bernoulli_distribution flag(0.4);
  std::uniform_real_distribution<double> uniform;
  std::vector<double> ones(rows, 1.0), x(rows), f(rows);
  Drawn out;
  for (std::size_t i = 0; i < rows; ++i) {
    x[i] = normal(random) * unit;
    f[i] = flag(random) ? 1 : 0;
    const double z = x[i] / unit;
    if (model == Model::Poisson) {
      // log μ = log mean + 0.2 z − 0.3 flag
      std::poisson_distribution<long long> count(mean * std::exp(0.2 * z - 0.3 * f[i]));
      out.y.push_back(static_cast<double>(count(random)));
    } else {
      const double e1 = std::exp(-0.5 + 0.8 * z + 0.3 * f[i]), e2 = model == Model::Multinomial ? std::exp(0.2 - 0.4 * z) : 0;
      const double u = uniform(random) * (1 + e1 + e2);
      out.y.push_back(u < 1 ? 0 : u < 1 + e1 ? 1 : 2);
    }
  }
  out.design.addConstant(ones.size());
  out.design.addColumn("x", x);
  out.design.addColumn("flag", f);
  return out;
}

// Every optimiser stops by the distance to the optimum in standard errors, so that large counts
// (whose log-likelihood sums terms of millions, rounding away the last digits of its value) and
// columns in large or small units converge with BFGS and L-BFGS at Newton's estimate. The fits of
// 30,000 rows with counts of 190,000 are the ones where Newton's own safeguard used to stop short.
TEST(MaximumLikelihood, LargeCountsAndScaledColumnsConvergeAtNewtonsEstimate) {
  struct Case {
    Model model;
    double mean, unit;
    std::size_t rows;
    unsigned seed;
  };
  const Case cases[] = {
      {Model::Poisson, 3400, 1, 2000, 5},      {Model::Poisson, 25000, 1, 2000, 5},
      {Model::Poisson, 190000, 1, 2000, 5},    {Model::Poisson, 1.4e6, 1, 2000, 5},
      {Model::Poisson, 20, 1e6, 2000, 5},      {Model::Poisson, 1.4e6, 1e6, 2000, 5},
      {Model::Poisson, 190000, 1, 30000, 1},   {Model::Poisson, 5, 1e-6, 2000, 2},
      {Model::Logistic, 0, 1e6, 2000, 3},      {Model::Logistic, 0, 1e-6, 2000, 3},
      {Model::Multinomial, 0, 1e6, 2000, 4},   {Model::Multinomial, 0, 1e-6, 2000, 4},
  };
  for (const Case& c : cases) {
    const Drawn data = drawn(c.model, c.mean, c.unit, c.rows, c.seed);
    const auto fit = [&](Optimizer optimizer) {
      switch (c.model) {
        case Model::Logistic: return fitLogistic(data.design, data.y, optimizer, 500);
        case Model::Multinomial: return fitMultinomial(data.design, data.y, optimizer, 500);
        case Model::Poisson: break;
      }
      return fitPoisson(data.design, data.y, optimizer, 500);
    };
    const FitResult newton = fit(Optimizer::Newton);
    for (Optimizer optimizer : kOptimizers) {
      SCOPED_TRACE(::testing::Message() << "model " << static_cast<int>(c.model) << ", mean " << c.mean << ", unit "
                                        << c.unit << ", " << c.rows << " rows, optimiser " << static_cast<int>(optimizer)
                                        << " of " << kAllOptimizers);
      const FitResult result = fit(optimizer);
      EXPECT_TRUE(result.converged);
      std::size_t at = 0;
      for (const auto& block : newton.blocks) {
        for (const Estimate& e : block) {
          EXPECT_LT(std::abs(result.params[at] - e.coef), 1e-5 * e.stdErr) << e.term;
          ++at;
        }
      }
    }
  }
}

// The Poisson optimum by Newton's method in long double, with its standard errors: a reference
// computed apart from the fits, whose value and gradient keep three more digits than a double's.
struct Reference {
  std::vector<long double> coef, stdErr;
};

// The solution of h · x = rhs by Gauss-Jordan elimination in long double (h is positive definite:
// no pivoting needed).
std::vector<long double> solved(std::vector<std::vector<long double>> h, std::vector<long double> rhs) {
  const std::size_t k = rhs.size();
  for (std::size_t c = 0; c < k; ++c) {
    for (std::size_t r = 0; r < k; ++r) {
      if (r == c) continue;
      const long double f = h[r][c] / h[c][c];
      for (std::size_t l = 0; l < k; ++l) h[r][l] -= f * h[c][l];
      rhs[r] -= f * rhs[c];
    }
  }
  for (std::size_t j = 0; j < k; ++j) rhs[j] /= h[j][j];
  return rhs;
}
Reference poissonReference(const Design& design, const std::vector<double>& y) {
  const std::size_t k = design.names.size(), n = design.rows;
  const auto x = [&](std::size_t i, std::size_t j) { return static_cast<long double>(design.values[j * n + i]); };
  long double mean = 0;
  for (double v : y) mean += v;
  mean /= static_cast<long double>(n);
  std::vector<long double> b(k, 0.0L);
  b[0] = std::log(mean);  // the constant comes first
  std::vector<std::vector<long double>> h;
  for (int iteration = 0; iteration < 100; ++iteration) {
    std::vector<long double> g(k, 0.0L);
    h.assign(k, std::vector<long double>(k, 0.0L));
    for (std::size_t i = 0; i < n; ++i) {
      long double eta = 0;
      for (std::size_t j = 0; j < k; ++j) eta += x(i, j) * b[j];
      const long double mu = std::exp(eta);
      for (std::size_t j = 0; j < k; ++j) {
        g[j] += x(i, j) * (mu - static_cast<long double>(y[i]));
        for (std::size_t l = 0; l < k; ++l) h[j][l] += x(i, j) * x(i, l) * mu;
      }
    }
    const std::vector<long double> step = solved(h, g);
    long double largest = 0;
    for (std::size_t j = 0; j < k; ++j) {
      b[j] -= step[j];
      largest = std::max(largest, std::abs(step[j]));
    }
    if (largest < 1e-17L) break;
  }
  // The diagonal of h⁻¹, column by column.
  Reference out{b, std::vector<long double>(k)};
  for (std::size_t j = 0; j < k; ++j) {
    std::vector<long double> unit(k, 0.0L);
    unit[j] = 1;
    out.stdErr[j] = std::sqrt(solved(h, unit)[j]);
  }
  return out;
}

// Counts of 1e10 and more: the log-likelihood sums terms whose rounding hides differences of many
// standard errors, so only the gradient shows where the optimum is; and from counts of about 1e13
// over thousands of rows, the doubles of the linear predictors themselves are a millionth of a
// standard error apart. Every optimiser still reaches the long-double optimum, within a millionth
// of a standard error or within what doubles can tell (16 units of the last digit of every row's
// linear predictor), and says it converged; the standard errors agree to six digits.
TEST(Poisson, HugeCountsConvergeAtTheLongDoubleOptimum) {
  for (const double mean : {1e10, 1e12, 1e13, 1e15}) {
    for (const std::size_t rows : {std::size_t{200}, std::size_t{2000}, std::size_t{50000}}) {
      const Drawn data = drawn(Model::Poisson, mean, 1, rows, 7);
      const Reference reference = poissonReference(data.design, data.y);
      // How far apart, in standard errors, estimates are whose linear predictors differ by one unit
      // of their last digit in every row.
      double spacing = 0;
      for (std::size_t i = 0; i < rows; ++i) {
        long double eta = 0;
        for (std::size_t j = 0; j < reference.coef.size(); ++j) eta += data.design.values[j * rows + i] * reference.coef[j];
        const double rounded = static_cast<double>(eta);
        const double unit = std::nextafter(std::abs(rounded), INFINITY) - std::abs(rounded);
        spacing += std::exp(rounded) * unit * unit;
      }
      const double allowed = std::max(1e-6, 16 * std::sqrt(spacing));
      for (Optimizer optimizer : kOptimizers) {
        SCOPED_TRACE(::testing::Message() << "mean " << mean << ", " << rows << " rows, optimiser "
                                          << static_cast<int>(optimizer) << " of " << kAllOptimizers);
        const FitResult fit = fitPoisson(data.design, data.y, optimizer, 500);
        EXPECT_TRUE(fit.converged) << fit.iterations << " iterations";
        for (std::size_t j = 0; j < reference.coef.size(); ++j) {
          const Estimate& e = fit.blocks[0][j];
          const long double off = std::abs(static_cast<long double>(e.coef) - reference.coef[j]) / reference.stdErr[j];
          EXPECT_LT(static_cast<double>(off), allowed) << e.term << " after " << fit.iterations << " iterations";
          EXPECT_NEAR(e.stdErr / static_cast<double>(reference.stdErr[j]), 1.0, 1e-6) << e.term;
        }
      }
    }
  }
}

TEST(Poisson, CategoricalCovariateGivesLogGroupMeans) {
  // Three groups with means 2, 5 and 0.5 (indicators for groups b and c).
  const std::vector<double> counts{1, 3, 2, 4, 6, 5, 0, 1, 0.5};
  const std::vector<double> b{0, 0, 0, 1, 1, 1, 0, 0, 0}, c{0, 0, 0, 0, 0, 0, 1, 1, 1};
  for (Optimizer optimizer : {Optimizer::Newton, Optimizer::Bfgs, Optimizer::Lbfgs}) {
    const FitResult fit = fitPoisson(designOf({{"b", b}, {"c", c}}), counts, optimizer, 500);
    const auto& e = fit.blocks[0];
    const double tolerance = optimizer == Optimizer::Newton ? 1e-10 : 1e-6;
    EXPECT_NEAR(e[0].coef, std::log(2.0), tolerance);
    EXPECT_NEAR(e[1].coef, std::log(5.0 / 2), tolerance);
    EXPECT_NEAR(e[2].coef, std::log(0.5 / 2), tolerance);
    // Var(log mean) = 1 / (group total).
    EXPECT_NEAR(e[0].stdErr, std::sqrt(1.0 / 6), 1e-6);
    EXPECT_NEAR(e[1].stdErr, std::sqrt(1.0 / 6 + 1.0 / 15), 1e-6);
  }
}

TEST(Multinomial, BinaryCovariateGivesLogRatiosOfTheCellCounts) {
  // Outcome levels 0 (reference), 1 and 2 against x = 0/1.
  const int n[3][2] = {{20, 10}, {10, 15}, {5, 25}};  // n[level][x]
  std::vector<double> x, y;
  for (int level = 0; level < 3; ++level)
    for (int xv = 0; xv < 2; ++xv) addCells(x, y, xv, level, n[level][xv]);
  for (Optimizer optimizer : {Optimizer::Newton, Optimizer::Bfgs, Optimizer::Lbfgs}) {
    const FitResult fit = fitMultinomial(designOf({{"x", x}}), y, optimizer, 500);
    ASSERT_EQ(fit.blocks.size(), 2u);
    EXPECT_EQ(fit.levels, (std::vector<double>{0, 1, 2}));
    const double tolerance = optimizer == Optimizer::Newton ? 1e-10 : 1e-6;
    for (int level = 1; level < 3; ++level) {
      const auto& e = fit.blocks[level - 1];
      EXPECT_NEAR(e[0].coef, std::log(double(n[level][0]) / n[0][0]), tolerance);
      EXPECT_NEAR(e[1].coef, std::log(double(n[level][1]) * n[0][0] / (double(n[level][0]) * n[0][1])), tolerance);
      EXPECT_NEAR(e[1].stdErr,
                  std::sqrt(1.0 / n[level][1] + 1.0 / n[0][0] + 1.0 / n[level][0] + 1.0 / n[0][1]), 1e-6);
    }
  }
}

TEST(Ranks, AucCountsPairsWithTiesAsHalf) {
  const std::vector<double> scores{0.1, 0.4, 0.4, 0.8, 0.35, 0.4, 0.9, 0.1};
  const std::vector<uint8_t> positive{0, 0, 1, 1, 0, 1, 1, 1};
  double pairs = 0, wins = 0;
  for (size_t i = 0; i < scores.size(); ++i)
    for (size_t j = 0; j < scores.size(); ++j)
      if (positive[i] && !positive[j]) {
        pairs += 1;
        wins += scores[i] > scores[j] ? 1 : scores[i] == scores[j] ? 0.5 : 0;
      }
  EXPECT_DOUBLE_EQ(rocAuc(scores, positive), wins / pairs);
  EXPECT_EQ(averageRanks(std::vector<double>{3, 1, 3, 2}), (std::vector<double>{3.5, 1, 3.5, 2}));
  EXPECT_TRUE(std::isnan(rocAuc(std::vector<double>{1, 2}, std::vector<uint8_t>{1, 1})));
}

TEST(Quantiles, InterpolateBetweenNeighbours) {
  const std::vector<double> ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_DOUBLE_EQ(quantileSorted(ten, 0.2), 1.8);
  EXPECT_DOUBLE_EQ(quantileSorted(ten, 0.0), 0);
  EXPECT_DOUBLE_EQ(quantileSorted(ten, 1.0), 9);
  EXPECT_DOUBLE_EQ(quantileSorted(std::vector<double>{4}, 0.99), 4);
  EXPECT_TRUE(std::isnan(quantileSorted({}, 0.5)));
  EXPECT_EQ(quantileSorted(std::vector<double>{1, 2, INFINITY}, 0.99), INFINITY);
}

TEST(NearestNeighbours, ExactWithTheFirstOfEquallyNear) {
  const std::vector<double> controls{0.41, 0.80, 0.30, 0.41};
  const auto found = nearestNeighbours(controls, std::vector<double>{0.40, 0.42, 0.90, 0.34, 0.0});
  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(found[0].position, 0u);
  EXPECT_NEAR(found[0].distance, 0.01, 1e-12);
  EXPECT_EQ(found[1].position, 0u);
  EXPECT_EQ(found[2].position, 1u);
  EXPECT_EQ(found[3].position, 2u);
  EXPECT_EQ(found[4].position, 2u);
  EXPECT_THROW(nearestNeighbours({}, std::vector<double>{1}), Error);
  EXPECT_THROW(nearestNeighbours(controls, std::vector<double>{NAN}), Error);
}

}  // namespace regression_test
}  // namespace veltora::stats
