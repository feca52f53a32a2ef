#include "core/stats/quasi_newton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace veltora::stats {
namespace quasi_newton_test {

// f(x) = offset + scale · ½ Σ w_i (x_i − c_i)², with weights a million apart, and values that carry
// a rounding error of up to `jitter` (a fixed pseudo-random share of it at each point), as a sum of
// many large terms does; the gradient is exact.
struct Bowl {
  double offset = 0, scale = 1, jitter = 0, rounding = 0;
  std::vector<double> weights{1e-3, 1, 1e3}, centre{1, -2, 3};

  SmoothObjective objective() const {
    SmoothObjective out;
    out.size = weights.size();
    out.rounding = rounding;
    out.valueAndGradient = [this](std::span<const double> x, std::span<double> g) {
      double sum = 0;
      for (std::size_t i = 0; i < x.size(); ++i) {
        const double d = x[i] - centre[i];
        sum += 0.5 * weights[i] * d * d;
        g[i] = scale * weights[i] * d;
      }
      double hash = 0;
      for (std::size_t i = 0; i < x.size(); ++i) hash += x[i] * (12.9898 + 78.233 * static_cast<double>(i));
      const double share = std::sin(hash) * 43758.5453;
      return offset + scale * sum + jitter * (share - std::floor(share));
    };
    out.hessian = [this](std::span<const double>, std::span<double> h) {
      for (std::size_t i = 0; i < weights.size(); ++i)
        for (std::size_t j = 0; j < weights.size(); ++j) h[i * weights.size() + j] = i == j ? scale * weights[i] : 0;
    };
    return out;
  }
  // The Newton decrement at x: sqrt(scale · Σ w_i (x_i − c_i)²).
  double decrement(const std::vector<double>& x) const {
    double sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) sum += weights[i] * (x[i] - centre[i]) * (x[i] - centre[i]);
    return std::sqrt(scale * sum);
  }
};

// The search ends where the decrement meets the tolerance, whatever the scale of the function, and
// also where rounding buries the decrease in the values (errors of 1e-4, while the tolerance asks
// for a decrease of 1e-18): there the slope along the direction carries the search on, also where
// the values are near 0 and only the objective's own word tells how far rounding reaches.
TEST(QuasiNewton, StopsAtTheDecrementWhateverTheScaleAndTheRounding) {
  const std::vector<double> start{0, 0, 0};
  const double tolerance = 1e-9;
  struct Case {
    const char* what;
    double offset, scale, jitter, rounding = 0;
  };
  for (const Case& c : {Case{"plain", 0, 1, 0}, Case{"rounded to 1e-4", 1e6, 1, 1e-4}, Case{"under 1e12", 1e12, 1, 0},
                        Case{"scaled by 1e-8", 0, 1e-8, 0}, Case{"scaled by 1e8", 0, 1e8, 0},
                        Case{"scaled by 1e-8, rounded to 1e-10", 1, 1e-8, 1e-10},
                        Case{"near 0, rounded to 1e-4 as told", 0, 1, 1e-4, 1e-4}}) {
    for (QuasiNewtonUpdate update : {QuasiNewtonUpdate::Bfgs, QuasiNewtonUpdate::Lbfgs}) {
      SCOPED_TRACE(::testing::Message() << c.what << (update == QuasiNewtonUpdate::Bfgs ? " bfgs" : " lbfgs"));
      Bowl bowl;
      bowl.offset = c.offset;
      bowl.scale = c.scale;
      bowl.jitter = c.jitter;
      bowl.rounding = c.rounding;
      const QuasiNewtonOutcome found = minimiseQuasiNewton(bowl.objective(), start, update, 500, tolerance);
      EXPECT_TRUE(found.converged);
      EXPECT_LE(found.decrement, tolerance);
      EXPECT_NEAR(found.decrement, bowl.decrement(found.x), 1e-12);
      EXPECT_GT(found.iterations, 0);
      EXPECT_LT(found.iterations, 100);
      for (std::size_t i = 0; i < start.size(); ++i)
        EXPECT_NEAR(found.x[i], bowl.centre[i], tolerance / std::sqrt(c.scale * bowl.weights[i])) << i;
    }
  }
}

TEST(QuasiNewton, IterationLimitAndAStartAtTheMinimum) {
  const Bowl bowl;
  const std::vector<double> start{0, 0, 0};
  const QuasiNewtonOutcome none = minimiseQuasiNewton(bowl.objective(), start, QuasiNewtonUpdate::Bfgs, 0, 1e-9);
  EXPECT_FALSE(none.converged);
  EXPECT_EQ(none.iterations, 0);
  EXPECT_EQ(none.x, start);
  EXPECT_NEAR(none.decrement, bowl.decrement(start), 1e-9);
  const QuasiNewtonOutcome two = minimiseQuasiNewton(bowl.objective(), start, QuasiNewtonUpdate::Lbfgs, 2, 1e-9);
  EXPECT_FALSE(two.converged);
  EXPECT_EQ(two.iterations, 2);
  EXPECT_LT(bowl.decrement(two.x), bowl.decrement(start));
  // At the minimum already: converged without an iteration, also under a limit of 0.
  for (int limit : {0, 500}) {
    const QuasiNewtonOutcome there = minimiseQuasiNewton(bowl.objective(), bowl.centre, QuasiNewtonUpdate::Bfgs, limit, 1e-9);
    EXPECT_TRUE(there.converged);
    EXPECT_EQ(there.iterations, 0);
    EXPECT_EQ(there.x, bowl.centre);
  }
}

// A point where the function is not finite is never taken: outside x > 0 the value is infinite.
TEST(QuasiNewton, NeverStepsWhereTheFunctionIsNotFinite) {
  SmoothObjective barrier;
  barrier.size = 1;
  // f(x) = x − log x, minimum at 1; the full first step from 10 lands below 0.
  barrier.valueAndGradient = [](std::span<const double> x, std::span<double> g) {
    g[0] = 1 - 1 / x[0];
    return x[0] > 0 ? x[0] - std::log(x[0]) : INFINITY;
  };
  barrier.hessian = [](std::span<const double> x, std::span<double> h) { h[0] = 1 / (x[0] * x[0]); };
  for (QuasiNewtonUpdate update : {QuasiNewtonUpdate::Bfgs, QuasiNewtonUpdate::Lbfgs}) {
    const QuasiNewtonOutcome found = minimiseQuasiNewton(barrier, std::vector<double>{10.0}, update, 500, 1e-10);
    EXPECT_TRUE(found.converged);
    EXPECT_NEAR(found.x[0], 1.0, 1e-9);
  }
}

}  // namespace quasi_newton_test
}  // namespace veltora::stats
