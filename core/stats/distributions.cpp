/*
 * Answers the edge arguments itself and hands the rest to Boost.Math under a policy that returns a
 * value instead of throwing on domain, overflow and evaluation errors. The functions share no
 * state; summariseCounts draws its 0.975 quantile from the two quantile functions here.
 */
#include "core/platform/numbers.h"
#include "core/stats/distributions.h"

#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/policies/policy.hpp>
#include <cmath>
#include <limits>

namespace veltora::stats {

namespace {

using Quiet = boost::math::policies::policy<boost::math::policies::domain_error<boost::math::policies::ignore_error>,
                                            boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
                                            boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;

}  // namespace

double studentTQuantile(double probability, double degreesOfFreedom) {
  // The negated comparisons also turn NaN away, since a comparison with NaN is false.
  // Probabilities of exactly 0 and 1, whose quantiles are infinite, give NaN as well.
  if (!(degreesOfFreedom > 0) || !(probability > 0 && probability < 1)) return kNaN;
  return boost::math::quantile(boost::math::students_t_distribution<double, Quiet>(degreesOfFreedom), probability);
}

double normalQuantile(double probability) {
  if (!(probability > 0 && probability < 1)) return kNaN;
  return boost::math::quantile(boost::math::normal_distribution<double, Quiet>(0.0, 1.0), probability);
}

double studentTCdf(double value, double degreesOfFreedom) {
  if (!(degreesOfFreedom > 0) || std::isnan(value)) return kNaN;
  if (std::isinf(value)) return value > 0 ? 1.0 : 0.0;
  return boost::math::cdf(boost::math::students_t_distribution<double, Quiet>(degreesOfFreedom), value);
}

double normalCdf(double value) {
  if (std::isnan(value)) return kNaN;
  if (std::isinf(value)) return value > 0 ? 1.0 : 0.0;
  return boost::math::cdf(boost::math::normal_distribution<double, Quiet>(0.0, 1.0), value);
}

double normalUpperTail(double z) {
  if (std::isnan(z)) return kNaN;
  // The complement computes the tail directly; 1 − normalCdf(z) would round to 0 from about z =
  // 8.3.
  return boost::math::cdf(boost::math::complement(boost::math::normal_distribution<double, Quiet>(0.0, 1.0), z));
}

double chiSquareUpperTail(double x, double degreesOfFreedom) {
  if (std::isnan(x) || !(degreesOfFreedom > 0)) return kNaN;
  if (x <= 0) return 1.0;
  if (std::isinf(x)) return 0.0;
  // The tail is the regularised upper incomplete gamma function Q(k/2, x/2): x = 3.841 with 1
  // degree of freedom gives Q(0.5, 1.9205), about 0.05.
  return boost::math::gamma_q(degreesOfFreedom / 2, x / 2, Quiet());
}

CountSummary summariseCounts(std::span<const double> counts) {
  const double n = static_cast<double>(counts.size());
  CountSummary summary{kNaN, kNaN, kNaN};
  if (counts.empty()) return summary;
  double sum = 0;
  for (double value : counts) sum += value;
  summary.mean = sum / n;
  // One value would make the divisor n − 1 zero, so only the mean is set.
  if (counts.size() < 2) return summary;
  double squares = 0;
  for (double value : counts) squares += (value - summary.mean) * (value - summary.mean);
  summary.std = std::sqrt(squares / (n - 1));
  const double error = summary.std / std::sqrt(n);
  if (error == 0) return summary;
  // For the counts 2, 4, 6 the mean is 4, the deviation 2 and the error 1.155; t with 2 degrees of
  // freedom gives 4.303, so the bound is about 8.97.
  const double quantile = counts.size() < 30 ? studentTQuantile(0.975, n - 1) : normalQuantile(0.975);
  summary.upper95 = summary.mean + quantile * error;
  return summary;
}

}  // namespace veltora::stats
