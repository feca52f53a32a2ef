#include "workbench/rws/propensity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/platform/error.h"
#include "core/stats/ranks.h"
#include "core/table/cell.h"

namespace veltora::workbench::rws {
namespace propensity_test {

using table::Cell;
using table::Column;
using table::Table;
using Texts = std::vector<std::string>;

Table scored(std::vector<int64_t> treatment, std::vector<double> score) {
  Table t(score.size());
  t.append("T", Column::int64s(std::move(treatment)));
  t.append("propensity_score", Column::float64s(std::move(score)));
  return t;
}

Texts labels(const Table& t) {
  Texts out;
  for (std::size_t row = 0; row < t.rowCount(); ++row) out.push_back(table::textForm(t.rowLabel(row)));
  return out;
}

std::string failure(const std::function<void()>& run) {
  try {
    run();
  } catch (const Error& error) {
    return error.what();
  }
  return "";
}

TEST(Matching, NearestWithReplacementAndCaliper) {
  std::ostringstream console;
  const Table two = scored({1, 0, 1, 0}, {0.40, 0.41, 0.42, 0.80});
  const Table matched = propensity_score_matching(two, "T", "propensity_score", "最近邻匹配", 0.0, console);
  EXPECT_EQ(labels(matched), (Texts{"0", "2", "1", "1"}));
  EXPECT_EQ(console.str(), "\n=== 匹配前的样本量 ===\n处理组: 2, 对照组: 2\n\n=== 匹配后的样本量 ===\n处理组: 2, 对照组: 2\n");

  // Rows whose treatment is neither 0 nor 1 take no part.
  const Table three = scored({1, 1, 1, 0, 0, 0, 2}, {0.30, 0.50, 0.70, 0.32, 0.45, 0.90, 0.7});
  EXPECT_EQ(labels(propensity_score_matching(three, "T", "propensity_score", "最近邻匹配", std::nullopt, console)),
            (Texts{"0", "1", "2", "3", "4", "5"}));
  EXPECT_EQ(labels(propensity_score_matching(three, "T", "propensity_score", "卡钳匹配", 0.1, console)),
            (Texts{"0", "1", "3", "4"}));
  // A pair exactly at the caliper is taken.
  const Table edge = scored({1, 0}, {0.5, 0.25});
  EXPECT_EQ(propensity_score_matching(edge, "T", "propensity_score", "卡钳匹配", 0.25, console).rowCount(), 2u);
  struct Case {
    std::string method;
    std::optional<double> caliper;
    std::string expected;
  } cases[] = {
      {"卡钳匹配", std::nullopt, "卡钳匹配需要指定 caliper 值"},
      {"卡钳匹配", -0.1, "卡钳值过小，没有匹配对。请调整卡钳值。"},
      {"卡钳匹配", 0.0, "卡钳值过小，没有匹配对。请调整卡钳值。"},
      {"其他", 0.1, "匹配方法必须是 '最近邻匹配' 或 '卡钳匹配'"},
  };
  for (const Case& c : cases) {
    std::ostringstream lines;
    EXPECT_EQ(failure([&] { propensity_score_matching(three, "T", "propensity_score", c.method, c.caliper, lines); }),
              c.expected);
    EXPECT_EQ(lines.str(), "\n=== 匹配前的样本量 ===\n处理组: 3, 对照组: 3\n");
  }
  EXPECT_EQ(three.rowCount(), 7u);
  // The caliper run counts 2 and 2 after matching.
  std::ostringstream caliperLines;
  propensity_score_matching(three, "T", "propensity_score", "卡钳匹配", 0.1, caliperLines);
  EXPECT_EQ(caliperLines.str().substr(caliperLines.str().rfind("\n=== 匹配后")),
            "\n=== 匹配后的样本量 ===\n处理组: 2, 对照组: 2\n");
  // A caliper of 0 keeps the pairs of equal score only.
  const Table equalPair = scored({1, 0, 1, 0}, {0.3, 0.3, 0.6, 0.65});
  EXPECT_EQ(labels(propensity_score_matching(equalPair, "T", "propensity_score", "卡钳匹配", 0.0, console)),
            (Texts{"0", "1"}));
  // No control row, or a missing score: the nearest-control search fails.
  EXPECT_NE(failure([&] { propensity_score_matching(scored({1, 1}, {0.2, 0.4}), "T", "propensity_score", "最近邻匹配", std::nullopt, console); }), "");
  EXPECT_NE(failure([&] { propensity_score_matching(scored({1, 0}, {NAN, 0.4}), "T", "propensity_score", "最近邻匹配", std::nullopt, console); }), "");
}

TEST(Stratification, QuantileCutPoints) {
  std::ostringstream console;
  std::vector<double> ten;
  for (int i = 9; i >= 0; --i) ten.push_back(0.05 + i * 0.09);
  Table t = scored(std::vector<int64_t>(10, 0), ten);
  propensity_score_stratification(t, "propensity_score", 5, console);
  // Two rows a stratum, the two smallest scores (the last rows) in stratum 0.
  EXPECT_EQ(t.column("strata").text(9), "0");
  EXPECT_EQ(t.column("strata").text(8), "0");
  EXPECT_EQ(t.column("strata").text(0), "4");
  EXPECT_EQ(strataSizesText(t), "0    2\n1    2\n2    2\n3    2\n4    2");

  Table sparse = scored({0, 0, 0, 0}, {0.1, 0.5, 0.9, NAN});
  propensity_score_stratification(sparse, "propensity_score", 5, console);
  EXPECT_EQ(sparse.column("strata").text(0), "0.0");
  EXPECT_EQ(sparse.column("strata").text(1), "2.0");
  EXPECT_EQ(sparse.column("strata").text(2), "4.0");
  EXPECT_EQ(sparse.column("strata").text(3), "nan");

  Table equal = scored({0, 0, 0}, {0.3, 0.3, 0.3});
  propensity_score_stratification(equal, "propensity_score", 1, console);
  EXPECT_EQ(equal.column("strata").text(2), "0");
  Table refused = scored({0, 0, 0}, {0.3, 0.3, 0.3});
  EXPECT_THROW(propensity_score_stratification(refused, "propensity_score", 3, console), Error);
  EXPECT_FALSE(refused.has("strata"));
}

TEST(Weighting, RawWeightsClippedAtThePercentiles) {
  Table t = scored({1, 0, 0, 2}, {0.25, 0.25, 0.75, 0.5});
  inverse_probability_weighting(t, "T", "propensity_score");
  const auto w = t.column("weight").float64s();
  // Raw weights 4, 4/3, 4, 2: the bounds lie at 1.3333 + 0.03·(2 − 1.3333) and 4.
  const double lower = 4.0 / 3 + 0.03 * (2 - 4.0 / 3);
  EXPECT_NEAR(w[0], 4, 1e-12);
  EXPECT_NEAR(w[1], lower, 1e-12);
  EXPECT_NEAR(w[3], 2, 1e-12);
  // 100 distinct weights: only the smallest and the largest change.
  std::vector<double> scores;
  for (int i = 0; i < 100; ++i) scores.push_back(0.01 + i * 0.0098);
  Table hundred = scored(std::vector<int64_t>(100, 1), scores);
  inverse_probability_weighting(hundred, "T", "propensity_score");
  const auto h = hundred.column("weight").float64s();
  EXPECT_LT(h[0], 1 / 0.01);
  EXPECT_NEAR(h[0], 1 / scores[1] + 0.01 * (1 / scores[0] - 1 / scores[1]), 1e-9);
  EXPECT_EQ(h[50], 1 / scores[50]);
  EXPECT_GT(h[99], 1 / scores[99]);
  // A single row keeps its raw weight.
  Table single = scored({0}, {0.75});
  inverse_probability_weighting(single, "T", "propensity_score");
  EXPECT_EQ(single.column("weight").float64s()[0], 4);
  // Stratifying and weighting again replace their columns; both stay side by side.
  std::ostringstream console;
  propensity_score_stratification(t, "propensity_score", 2, console);
  propensity_score_stratification(t, "propensity_score", 1, console);
  inverse_probability_weighting(t, "T", "propensity_score");
  EXPECT_EQ(t.names(), (Texts{"T", "propensity_score", "weight", "strata"}));
  EXPECT_EQ(t.column("strata").text(0), "0");
  // An infinite raw weight takes the upper bound of the finite ones.
  Table infinite = scored({1, 0, 0}, {0.5, 1.0, 0.5});
  inverse_probability_weighting(infinite, "T", "propensity_score");
  EXPECT_EQ(infinite.column("weight").float64s()[1], 2);
}

class Analysis : public ::testing::Test {
 protected:
  Analysis() {
    // Treatment depends on age and sex; the outcome has two values.
    std::vector<int64_t> treatment, outcome;
    std::vector<double> age;
    Texts sex;
    for (int i = 0; i < 40; ++i) {
      age.push_back(20 + (i * 37) % 50);
      sex.push_back(i % 3 == 0 ? "女" : "男");
      treatment.push_back((age.back() > 45) != (i % 5 == 0) ? 1 : 0);
      outcome.push_back(i % 2);
    }
    table = Table(40);
    table.append("T", Column::int64s(treatment));
    table.append("Y", Column::int64s(outcome));
    table.append("年龄", Column::float64s(age));
    table.append("性别", Column::texts(sex));
  }
  std::string run(PropensityRequest request, Table* shown = nullptr) {
    try {
      Table result = run_analysis(table, request, reportTo, console);
      if (shown) *shown = result;
    } catch (const Error& error) {
      return error.what();
    }
    return "";
  }
  Table table;
  std::string box = "old\n";
  PropensityReport reportTo{[this] { box.clear(); }, [this](const std::string& text) { box += text; }};
  std::ostringstream console;
};

TEST_F(Analysis, ChecksAndTheirMessages) {
  EXPECT_EQ(missingChoice({"T", "Y", {}, "匹配", "最近邻匹配", "0.2", "5"}), "请选择所有变量！");
  EXPECT_EQ(missingChoice({"T", "Y", {"年龄"}, "匹配", "", "", ""}), std::nullopt);
  Table withGap = table;
  withGap.set(0, 0, Cell());
  std::swap(withGap, table);
  EXPECT_EQ(run({"T", "Y", {"年龄"}, "匹配", "最近邻匹配", "", ""}), "处理变量必须是二分类变量（0 或 1）");
  std::swap(withGap, table);
  EXPECT_EQ(run({"T", "性别", {"年龄"}, "匹配", "最近邻匹配", "", ""}), "");
  EXPECT_EQ(run({"T", "年龄", {"年龄"}, "匹配", "最近邻匹配", "", ""}), "结果变量必须是二分类变量（0 或 1）");
  EXPECT_EQ(box.rfind("正在运行倾向性评分分析...\n", 0), 0u);  // the earlier run's report stays
  table.set(3, 2, Cell());
  EXPECT_EQ(run({"T", "Y", {"年龄"}, "匹配", "最近邻匹配", "", ""}), "数据中存在缺失值，请处理后再进行分析");
  table.set(3, 2, Cell::number(30));
  // A treatment of 1 and 2 passes the two-value test and fails in the fit.
  Table twoValues = table;
  twoValues.assign("T", Column::int64s(std::vector<int64_t>(40, 1)));
  twoValues.set(0, 0, Cell::integer(2));
  std::swap(twoValues, table);
  EXPECT_EQ(run({"T", "Y", {"年龄"}, "逆概率加权", "", "", ""}), "逻辑回归拟合失败: 处理变量“T”必须在 0 到 1 之间（逻辑回归）");
  EXPECT_NE(box.find("正在使用逻辑回归生成倾向性评分\n"), std::string::npos);
  std::swap(twoValues, table);
  // A treatment of 1 and missing cells passes too; on the rows with a value it has one level.
  Table oneLevel = table;
  oneLevel.assign("T", Column::float64s(std::vector<double>(40, 1.0)));
  oneLevel.set(5, 0, Cell());
  std::swap(oneLevel, table);
  EXPECT_EQ(run({"T", "Y", {"年龄"}, "逆概率加权", "", "", ""}), "逻辑回归拟合失败: 处理变量“T”至少需要两个不同的值");
  std::swap(oneLevel, table);
  // A treatment that age separates: the fit names the treatment, not the window's outcome; and two
  // confounders that are one column name that column.
  Table separated = table;
  std::vector<int64_t> byAge;
  for (std::size_t row = 0; row < separated.rowCount(); ++row) byAge.push_back(separated.at(row, "年龄").asFloat() > 45 ? 1 : 0);
  separated.assign("T", Column::int64s(byAge));
  separated.assign("年龄2", separated.column("年龄"));
  std::swap(separated, table);
  EXPECT_EQ(run({"T", "Y", {"年龄"}, "匹配", "最近邻匹配", "", ""}),
            "逻辑回归拟合失败: 数据完全分离：处理变量“T”可由自变量完全预测，无法得到有限的估计值");
  std::swap(separated, table);
  table.assign("年龄2", table.column("年龄"));
  EXPECT_EQ(run({"T", "Y", {"年龄", "年龄2"}, "匹配", "最近邻匹配", "", ""}),
            "逻辑回归拟合失败: 设计矩阵不满秩，无法估计模型：变量 '年龄2' 与 '年龄' 完全共线");
  EXPECT_EQ(run({"T", "Y", {"年龄"}, "卡钳匹配?", "卡钳匹配", "abc", ""}), "方法必须是 '匹配'、'分层' 或 '逆概率加权'");
  EXPECT_EQ(run({"T", "Y", {"年龄"}, "匹配", "卡钳匹配", "abc", ""}), "值“abc”不是数字");
  EXPECT_TRUE(table.has("propensity_score"));
}

// The score on a date code (a day number moved by a constant) is the score on the day number; a
// covariate that its text levels make up names the constant as 常数项, one a few digits from
// another is refused as near-collinear.
TEST_F(Analysis, ScoresOnADateCodeAndCollinearCovariates) {
  std::vector<int64_t> date;
  std::vector<double> female, nearby;
  for (std::size_t row = 0; row < table.rowCount(); ++row) {
    date.push_back(20240101 + static_cast<int64_t>(table.at(row, "年龄").asFloat()));
    female.push_back(table.column("性别").text(row) == "女" ? 1 : 0);
    nearby.push_back(table.at(row, "年龄").asFloat() * (1 + 1e-12 * static_cast<double>(row % 7)));
  }
  table.append("日期码", Column::int64s(date));
  table.append("女", Column::float64s(female));
  table.append("近年龄", Column::float64s(nearby));
  ASSERT_EQ(run({"T", "Y", {"年龄", "性别"}, "逆概率加权", "", "", ""}), "");
  const auto byAge = table.column("propensity_score").float64s();
  const std::vector<double> expected(byAge.begin(), byAge.end());
  ASSERT_EQ(run({"T", "Y", {"日期码", "性别"}, "逆概率加权", "", "", ""}), "");
  const auto byDate = table.column("propensity_score").float64s();
  for (std::size_t row = 0; row < expected.size(); ++row) EXPECT_NEAR(byDate[row], expected[row], 1e-9) << row;
  EXPECT_EQ(run({"T", "Y", {"性别", "女"}, "逆概率加权", "", "", ""}),
            "逻辑回归拟合失败: 设计矩阵不满秩，无法估计模型：变量 '女' 与常数项、'性别[T.男]' 完全共线");
  EXPECT_EQ(run({"T", "Y", {"年龄", "近年龄"}, "逆概率加权", "", "", ""}),
            "逻辑回归拟合失败: 设计矩阵接近奇异，无法可靠地估计模型：变量 '近年龄' 与 '年龄' 数值上接近共线");
}

TEST_F(Analysis, ReportScoresAndMethods) {
  Table shown;
  ASSERT_EQ(run({"T", "Y", {"年龄", "性别"}, "分层", "卡钳匹配", "not read", "4.9"}, &shown), "");
  EXPECT_EQ(box.rfind("正在运行倾向性评分分析...\n处理变量: T\n结果变量: Y\n混杂因素: ['年龄', '性别']\n方法: 分层\n"
                      "正在使用逻辑回归生成倾向性评分\n\n逻辑回归拟合质量 (AUC): ",
                      0),
            0u);
  EXPECT_NE(box.find("\n=== 每层样本量 ===\n"), std::string::npos);
  EXPECT_EQ(shown.column("strata").type(), table::ColumnType::Int64);
  EXPECT_TRUE(table.has("strata"));
  // The AUC line is the rank AUC of the stored scores against the treatment.
  const auto p = table.column("propensity_score").float64s();
  std::vector<uint8_t> treated;
  for (std::size_t row = 0; row < 40; ++row) treated.push_back(table.column("T").int64s()[row] == 1);
  char expected[32];
  std::snprintf(expected, sizeof expected, "(AUC): %.3f\n", stats::rocAuc(std::vector<double>(p.begin(), p.end()), treated));
  EXPECT_NE(box.find(expected), std::string::npos);
  // The probabilities are the fitted logistic ones: they average to the treated share.
  double sum = 0;
  for (double v : p) sum += v;
  double share = 0;
  for (uint8_t v : treated) share += v;
  EXPECT_NEAR(sum, share, 1e-6);

  ASSERT_EQ(run({"T", "Y", {"年龄"}, "逆概率加权", "", "", ""}, &shown), "");
  EXPECT_NE(box.find("\n=== 权重分布 ===\ncount   40.0\nmean    "), std::string::npos);
  EXPECT_TRUE(table.has("weight"));
  EXPECT_TRUE(table.has("strata"));
  ASSERT_EQ(run({"T", "Y", {"年龄"}, "匹配", "最近邻匹配", "abc", ""}, &shown), "");
  EXPECT_EQ(shown.rowCount() % 2, 0u);
  EXPECT_NE(box.find("\n=== 匹配后的数据 ===\n"), std::string::npos);
  EXPECT_NE(console.str().find("=== 匹配后的样本量 ==="), std::string::npos);
}

}  // namespace propensity_test
}  // namespace veltora::workbench::rws
