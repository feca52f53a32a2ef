// Quasi-Newton minimisation of a smooth convex function: BFGS (a dense inverse-Hessian update) or
// L-BFGS (the last ten curvature pairs). The maximum-likelihood fits of regression.h run it on a
// mean negative log-likelihood.
//
// Steps. The direction is the approximation's Newton step, or the steepest descent where that is no
// descent direction. A backtracking line search from the full step (halving, at most 60 tries)
// takes the first finite point that either lowers the value enough (Armijo's condition, by more
// than the value's rounding) or, where rounding no longer lets the values show a decrease (large
// sums of large terms, as Poisson counts in the millions give), meets the approximate Wolfe
// conditions on the slope along the direction: the value stays within its rounding, or a
// millionth of its size, of the current one, and the slope has not grown and has turned to no more
// than 0.8 of its size the other way (of a convex function the value has then gone down, or come
// up again only a little after the minimum along the line).
//
// Stopping. The rule is the Newton decrement sqrt(g' H⁻¹ g) of the true Hessian H at the current
// point, which does not change when the objective or a coordinate is scaled: for a mean
// log-likelihood over n rows, sqrt(n) times it bounds every coefficient's distance to the optimum in
// its standard errors. The approximation's own estimate of it is checked every iteration; the true
// Hessian is asked for only to confirm an estimate at or below the tolerance. The search ends
// - converged, once the confirmed decrement is at or below `tolerance` or the point's resolution;
// - when no step is found (the point cannot be improved at double precision): converged when the
//   decrement is at or below `tolerance` times kStalledAllowance, or within the point's resolution;
// - not converged, at the iteration limit (no iteration for a limit of 0 or below).
// It never leaves the last accepted point.
//
// Pure function of its arguments; thread-safe when the objective is. Throws nothing of its own.
#pragma once

#include <functional>
#include <span>
#include <vector>

namespace veltora::stats {

enum class QuasiNewtonUpdate { Bfgs, Lbfgs };

struct SmoothObjective {
  std::size_t size = 0;  // the number of coordinates
  // The value at `x`, with the gradient written into `gradient` (size entries). A value or gradient
  // that is not finite marks a point the search must not take.
  std::function<double(std::span<const double> x, std::span<double> gradient)> valueAndGradient;
  // The Hessian at `x` into `hessian` (size × size, column after column).
  std::function<void(std::span<const double> x, std::span<double> hessian)> hessian;
  // How far rounding may put a value off near the minimum (0: only its last digits). Below it a
  // difference of two values tells nothing, and only the slopes show the way.
  double rounding = 0;
  // The decrement that rounding `x` (and what is computed from it) to its last digits can leave,
  // given the Hessian there (none: 0). Doubles get no closer to the minimum than that.
  std::function<double(std::span<const double> x, std::span<const double> hessian)> resolution;
};

// A stalled search still counts as converged within this many times the tolerance.
inline constexpr double kStalledAllowance = 10;

struct QuasiNewtonOutcome {
  std::vector<double> x;
  bool converged = false;
  int iterations = 0;
  // The Newton decrement at `x` with the true Hessian; infinity where that Hessian is not positive
  // definite.
  double decrement = 0;
};

// The line search's test of a trial point `alpha` along a descent direction (finite value and
// gradient): `current` and `slope` are the value and the slope along the direction at the start,
// `value` and `nextSlope` those at the trial point, `rounding` the values' rounding (as
// SmoothObjective::rounding). Armijo's condition, or the approximate Wolfe conditions described
// above. Newton's safeguard uses it too.
bool lineSearchAccepts(double current, double slope, double alpha, double value, double nextSlope,
                       double rounding = 0);

// The decrement that coefficients off by `spacing` (a rounding of their last digits, of either
// sign) make on a function of that Hessian (size × size, column after column), at most.
double roundingDecrement(std::span<const double> hessian, std::span<const double> spacing);

QuasiNewtonOutcome minimiseQuasiNewton(const SmoothObjective& objective, std::span<const double> start,
                                       QuasiNewtonUpdate update, int maxiter, double tolerance);

}  // namespace veltora::stats
