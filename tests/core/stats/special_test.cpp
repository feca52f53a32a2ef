/*
 * Checks digamma and trigamma in two implementations, a series and a library one, each called by
 * its own name. Both are held to closed-form values, to one table of NaN, infinite and pole
 * results, and to Boost.Math over a grid. The series gets extra tests for its asymptotic tail and
 * for the lower limit of its argument shift. The last test ties the unsuffixed functions, scalar
 * and vector, to the library versions by exact equality.
 */
#include "core/platform/numbers.h"
#include "core/stats/special.h"

#include <gtest/gtest.h>

#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/trigamma.hpp>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace veltora::stats {
namespace special_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEuler = 0.57721566490153286061;

// The tolerance is absolute. The row at -0.5 follows from the one at 0.5 by the recurrence:
// digamma gains 1/0.5 = 2 and trigamma gains 1/0.25 = 4.
struct Known {
  double x;
  double digamma;
  double trigamma;
  double tolerance;
};

// Known values; both implementations must agree with them.
const std::vector<Known> kKnown = {
    {1.0, -kEuler, std::numbers::pi * std::numbers::pi / 6, 1e-11},
    {0.5, -kEuler - 2 * std::numbers::ln2, std::numbers::pi * std::numbers::pi / 2, 1e-11},
    {10.0, 2.251752589066721, 0.10516633568168575, 1e-11},
    {-0.5, -kEuler - 2 * std::numbers::ln2 + 2, std::numbers::pi * std::numbers::pi / 2 + 4, 1e-10},
    {2.0, 1 - kEuler, std::numbers::pi * std::numbers::pi / 6 - 1, 1e-11},
};

TEST(Special, KnownValuesInBothImplementations) {
  for (const Known& k : kKnown) {
    SCOPED_TRACE(k.x);
    EXPECT_NEAR(digammaSeries(k.x), k.digamma, k.tolerance);
    EXPECT_NEAR(trigammaSeries(k.x), k.trigamma, k.tolerance);
    EXPECT_NEAR(digammaLibrary(k.x), k.digamma, k.tolerance);
    EXPECT_NEAR(trigammaLibrary(k.x), k.trigamma, k.tolerance);
  }
}

TEST(Special, SeriesAtEightIsTheTailAlone) {
  const double f = 1.0 / 8, f2 = f * f;
  // Exact equality holds only while the series evaluates its terms in this same nested order;
  // regrouping them can change the last bit.
  EXPECT_EQ(digammaSeries(8.0),
            std::log(8.0) - 0.5 * f - f2 * (1.0 / 12 - f2 * (1.0 / 120 - f2 * (1.0 / 252 - f2 * (1.0 / 240)))));
  EXPECT_EQ(trigammaSeries(8.0),
            f + 0.5 * f * f + f * f2 * (1.0 / 6 - f2 * (1.0 / 30 - f2 * (1.0 / 42 - f2 * (1.0 / 30)))));
}

// Same special values in both implementations.
TEST(Special, SpecialValues) {
  struct Case {
    double x;
    double digamma;
    double trigamma;
  };
  const std::vector<Case> cases = {
      {kNaN, kNaN, kNaN},   {kInf, kInf, 0.0},     {0.0, -kInf, kInf},    {-1.0, -kInf, kInf},
      {-7.0, -kInf, kInf},  {-kInf, kNaN, kNaN},
  };
  // NaN never equals itself, so it needs its own branch; infinities compare equal with ==, whereas
  // a difference of two would be NaN.
  auto same = [](double got, double want) { return std::isnan(want) ? std::isnan(got) : got == want; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_TRUE(same(digammaSeries(c.x), c.digamma)) << digammaSeries(c.x);
    EXPECT_TRUE(same(trigammaSeries(c.x), c.trigamma)) << trigammaSeries(c.x);
    EXPECT_TRUE(same(digammaLibrary(c.x), c.digamma)) << digammaLibrary(c.x);
    EXPECT_TRUE(same(trigammaLibrary(c.x), c.trigamma)) << trigammaLibrary(c.x);
  }
}

TEST(Special, SeriesGiveNaNWhereTheShiftWouldNotEnd) {
  EXPECT_TRUE(std::isnan(digammaSeries(-1e6 - 0.5)));
  // Adding 1 to -1e300 leaves it unchanged. It is also an integer, yet NaN is expected here, not
  // the infinity given at poles such as -7.
  EXPECT_TRUE(std::isnan(trigammaSeries(-1e300)));
  // Just above the floor the shift still runs and lands on the function's value.
  EXPECT_NEAR(digammaSeries(-1000.5), boost::math::digamma(-1000.5), 1e-7);
}

// The series and the no-throw library functions against Boost.Math (default policy) over a grid of
// positive and negative non-integer arguments.
TEST(Special, SeriesAgreeWithBoostOverAGrid) {
  std::vector<double> grid;
  for (double x = 1e-3; x < 1e6; x *= 1.37) grid.push_back(x);
  // Steps of 0.5 from -30.25 are exact in binary, so the points end in .25 or .75 and never hit a
  // pole.
  for (double x = -30.25; x < 0; x += 0.5) grid.push_back(x);
  for (double x : grid) {
    SCOPED_TRACE(x);
    const double d = boost::math::digamma(x), t = boost::math::trigamma(x);
    // The bound is relative above magnitude 1 and absolute below it, which keeps it usable near
    // digamma's zero around 1.46.
    EXPECT_NEAR(digammaSeries(x), d, 1e-10 * std::max(1.0, std::abs(d)));
    EXPECT_NEAR(trigammaSeries(x), t, 1e-10 * std::max(1.0, std::abs(t)));
    EXPECT_NEAR(digammaLibrary(x), d, 1e-14 * std::max(1.0, std::abs(d)));
    EXPECT_NEAR(trigammaLibrary(x), t, 1e-14 * std::max(1.0, std::abs(t)));
  }
}

TEST(Special, ColumnsKeepOrderAndTheEngineRunsTheLibrary) {
  // The NaN sits mid-column so that a dropped or shifted element would misalign the results after
  // it.
  const std::vector<double> x = {1.0, 0.5, kNaN, 10.0, 3.25};
  const std::vector<double> d = digamma(x), t = trigamma(x);
  ASSERT_EQ(d.size(), 5u);
  ASSERT_EQ(t.size(), 5u);
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::isnan(x[i])) {
      EXPECT_TRUE(std::isnan(d[i]) && std::isnan(t[i]));
      continue;
    }
    EXPECT_EQ(d[i], digammaLibrary(x[i]));
    EXPECT_EQ(t[i], trigammaLibrary(x[i]));
    EXPECT_EQ(digamma(x[i]), d[i]);
  }
  EXPECT_EQ(specialFunctionsInUse(), SpecialFunctions::Library);
  EXPECT_STREQ(specialFunctionsName(specialFunctionsInUse()), "Boost.Math");
}

}  // namespace special_test
}  // namespace veltora::stats
