// Quantiles and tails of the distributions the statistics need (Boost.Math behind the header), and the
// summary of a list of counts by its mean, sample standard deviation and upper 95 % bound.
// Pure functions; safe on any thread.
#pragma once

#include <span>

namespace veltora::stats {

// The `probability` quantile of Student's t distribution with `degreesOfFreedom` (> 0); NaN for
// arguments outside the distribution's domain.
double studentTQuantile(double probability, double degreesOfFreedom);
// The `probability` quantile of the standard normal distribution; NaN outside (0, 1).
double normalQuantile(double probability);
// Cumulative distribution functions: P(T <= value) for Student's t with `degreesOfFreedom` (> 0)
// and P(Z <= value) for the standard normal; NaN for arguments outside the domain. Infinite values
// give 0 or 1.
double studentTCdf(double value, double degreesOfFreedom);
double normalCdf(double value);

// The upper tail P(Z > z) of the standard normal distribution (NaN for NaN).
double normalUpperTail(double z);
// The upper tail P(X > x) of the chi-square distribution with `degreesOfFreedom` (> 0); 1 for x ≤ 0,
// NaN for NaN arguments or degrees of freedom that are not positive.
double chiSquareUpperTail(double x, double degreesOfFreedom);

// Mean, sample standard deviation (divisor n − 1) and upper end of the two-sided 95 % confidence
// interval of the mean, m + q · s / √n, with q the 0.975 quantile of t with n − 1 degrees of freedom
// below 30 values and of the standard normal from 30 values. NaN where undefined: everything for no
// values, the deviation and the bound for one value, the bound when the deviation is 0. Unrounded.
struct CountSummary {
  double mean;
  double std;
  double upper95;
};
CountSummary summariseCounts(std::span<const double> counts);

}  // namespace veltora::stats
