/*
 * Evaluates digamma and trigamma in two independent ways. The scalar and vector entry points all
 * forward to the library functions, which settle NaN, infinities and poles before Boost is called.
 * The series functions share only the constants with them and get most special values from IEEE
 * arithmetic itself.
 */
#include "core/platform/numbers.h"
#include "core/stats/special.h"

#include <boost/math/policies/policy.hpp>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/trigamma.hpp>
#include <cmath>
#include <limits>

namespace veltora::stats {
namespace {

namespace bp = boost::math::policies;
using NoThrow = bp::policy<bp::domain_error<bp::ignore_error>, bp::pole_error<bp::ignore_error>,
                           bp::overflow_error<bp::ignore_error>, bp::underflow_error<bp::ignore_error>,
                           bp::evaluation_error<bp::ignore_error>, bp::rounding_error<bp::ignore_error>,
                           bp::promote_double<false>>;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Below this the upward shift of the series would take more than a million steps.
constexpr double kSeriesFloor = -1e6;

// Also true for −∞, which equals its own floor, so callers must test for −∞ first.
bool isPole(double x) { return x <= 0 && x == std::floor(x); }

template <double (*F)(double)>
std::vector<double> each(std::span<const double> x) {
  std::vector<double> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) out[i] = F(x[i]);
  return out;
}

}  // namespace

// A fixed answer, not derived from the forwarding functions at the end: redirecting those to the
// series means changing this too.
SpecialFunctions specialFunctionsInUse() { return SpecialFunctions::Library; }

const char* specialFunctionsName(SpecialFunctions which) {
  return which == SpecialFunctions::Library ? "Boost.Math" : "built-in series";
}

double digammaLibrary(double x) {
  if (std::isnan(x) || x == -kInf) return kNaN;
  if (x == kInf) return kInf;
  // Under the ignoring policy Boost would return NaN at a pole, hence the explicit infinity.
  if (isPole(x)) return -kInf;
  return boost::math::digamma(x, NoThrow());
}

double trigammaLibrary(double x) {
  if (std::isnan(x) || x == -kInf) return kNaN;
  if (x == kInf) return 0.0;
  if (isPole(x)) return kInf;
  return boost::math::trigamma(x, NoThrow());
}

double digammaSeries(double x) {
  if (x == -kInf || x < kSeriesFloor) return kNaN;
  double s = 0;
  // For 6.5 this subtracts 1/6.5 and 1/7.5 and leaves x = 8.5. A negative integer steps onto
  // exactly 0, where the division makes s infinite; NaN fails the comparison and passes through to
  // the result.
  while (x < 8) {
    s -= 1 / x;
    x += 1;
  }
  const double f = 1 / x;
  const double f2 = f * f;
  const double t = std::log(x) - 0.5 * f - f2 * (1.0 / 12 - f2 * (1.0 / 120 - f2 * (1.0 / 252 - f2 * (1.0 / 240))));
  return s + t;
}

double trigammaSeries(double x) {
  if (x == -kInf || x < kSeriesFloor) return kNaN;
  double s = 0;
  // The terms are squared, so a pole gives +∞ here.
  while (x < 8) {
    s += 1 / (x * x);
    x += 1;
  }
  const double f = 1 / x;
  const double f2 = f * f;
  // At x = +∞, f is 0 and so is the sum.
  const double t = f + 0.5 * f * f + f * f2 * (1.0 / 6 - f2 * (1.0 / 30 - f2 * (1.0 / 42 - f2 * (1.0 / 30))));
  return s + t;
}

double digamma(double x) { return digammaLibrary(x); }
double trigamma(double x) { return trigammaLibrary(x); }
std::vector<double> digamma(std::span<const double> x) { return each<digammaLibrary>(x); }
std::vector<double> trigamma(std::span<const double> x) { return each<trigammaLibrary>(x); }

}  // namespace veltora::stats
