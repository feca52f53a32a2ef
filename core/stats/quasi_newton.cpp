#include "core/stats/quasi_newton.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

namespace veltora::stats {

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// The curvature pairs L-BFGS keeps.
constexpr std::size_t kMemory = 10;
// Armijo's sufficient decrease.
constexpr double kArmijo = 1e-4;
// The approximate Wolfe conditions: the slope along the direction does not grow, turns to at most
// kOvershoot of its size the other way, and the value stays within kValueAllowance of its size (or
// within its rounding) of the current value.
constexpr double kOvershoot = 0.8;
constexpr double kValueAllowance = 1e-6;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::span<const double> viewOf(const VectorXd& v) { return {v.data(), static_cast<std::size_t>(v.size())}; }

double evaluate(const SmoothObjective& objective, const VectorXd& x, VectorXd& gradient) {
  gradient.resize(static_cast<Eigen::Index>(objective.size));
  return objective.valueAndGradient(viewOf(x), {gradient.data(), objective.size});
}

// The Newton decrement sqrt(g' H⁻¹ g) with the objective's Hessian at `x` (infinity where that
// Hessian is not positive definite), and the point's resolution with the same Hessian.
struct Confirmation {
  double decrement = kInfinity;
  double resolution = 0;
};
Confirmation confirm(const SmoothObjective& objective, const VectorXd& x, const VectorXd& gradient) {
  const auto size = static_cast<Eigen::Index>(objective.size);
  MatrixXd hessian(size, size);
  objective.hessian(viewOf(x), {hessian.data(), objective.size * objective.size});
  Confirmation out;
  if (!hessian.allFinite()) return out;
  if (objective.resolution) out.resolution = objective.resolution(viewOf(x), {hessian.data(), objective.size * objective.size});
  const Eigen::LDLT<MatrixXd> ldlt(hessian);
  if (ldlt.info() != Eigen::Success || !ldlt.isPositive() || !(ldlt.vectorD().minCoeff() > 0)) return out;
  const double squared = gradient.dot(ldlt.solve(gradient));
  if (squared >= 0 && std::isfinite(squared)) out.decrement = std::sqrt(squared);
  return out;
}

// L-BFGS's descent direction: the inverse-Hessian approximation of the kept pairs (oldest first in
// `steps` and `changes`, scaled by the newest pair's s'y / y'y) applied to −gradient by the
// two-loop recursion.
VectorXd limitedMemoryDirection(const std::vector<VectorXd>& steps, const std::vector<VectorXd>& changes,
                                const VectorXd& gradient) {
  VectorXd q = gradient;
  std::vector<double> alpha(steps.size()), rho(steps.size());
  for (std::size_t i = steps.size(); i-- > 0;) {
    rho[i] = 1 / steps[i].dot(changes[i]);
    alpha[i] = rho[i] * steps[i].dot(q);
    q -= alpha[i] * changes[i];
  }
  if (!steps.empty()) q *= steps.back().dot(changes.back()) / changes.back().squaredNorm();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const double beta = rho[i] * changes[i].dot(q);
    q += (alpha[i] - beta) * steps[i];
  }
  return -q;
}

}  // namespace

bool lineSearchAccepts(double current, double slope, double alpha, double value, double nextSlope,
                       double rounding) {
  // A decrease the rounding could have made is no decrease.
  if (value <= current + kArmijo * alpha * slope - rounding) return true;
  // Where rounding hides the decrease in the values, the slope still shows it: along a descent
  // direction of a convex function the value goes down while the slope has not turned, and not far
  // up again after the minimum along the line while it has turned to a small share of its size.
  return value <= current + std::max(kValueAllowance * std::abs(current), rounding) && nextSlope >= slope &&
         nextSlope <= -kOvershoot * slope;
}

double roundingDecrement(std::span<const double> hessian, std::span<const double> spacing) {
  const auto size = static_cast<Eigen::Index>(spacing.size());
  const Eigen::Map<const MatrixXd> h(hessian.data(), size, size);
  const Eigen::Map<const VectorXd> s(spacing.data(), size);
  return std::sqrt(s.dot(h.cwiseAbs() * s));
}

QuasiNewtonOutcome minimiseQuasiNewton(const SmoothObjective& objective, std::span<const double> start,
                                       QuasiNewtonUpdate update, int maxiter, double tolerance) {
  const auto size = static_cast<Eigen::Index>(objective.size);
  const bool limitedMemory = update == QuasiNewtonUpdate::Lbfgs;
  VectorXd u = Eigen::Map<const VectorXd>(start.data(), size);
  VectorXd gradient;
  double current = evaluate(objective, u, gradient);
  MatrixXd inverse;
  if (!limitedMemory) inverse = MatrixXd::Identity(size, size);
  bool scaled = false;  // the dense approximation takes the scale of the first curvature pair it learns
  std::vector<VectorXd> steps, changes;
  QuasiNewtonOutcome out;
  Confirmation confirmed;  // the true decrement at u, once computed there
  bool confirmedHere = false;
  bool stalled = false;
  // The decrement that counts as converged: the tolerance, or the resolution where that is larger
  // (as last computed; it changes little near the minimum).
  double reached = tolerance;
  for (;;) {
    VectorXd direction = limitedMemory ? limitedMemoryDirection(steps, changes, gradient) : VectorXd(-inverse * gradient);
    double slope = gradient.dot(direction);
    if (!(slope < 0)) {  // not a descent direction: start again from the gradient
      if (!limitedMemory) inverse.setIdentity();
      scaled = false;
      steps.clear();
      changes.clear();
      direction = -gradient;
      slope = -gradient.squaredNorm();
    }
    // −slope is the approximation's g' H⁻¹ g; only the true Hessian may confirm convergence.
    if (!(std::sqrt(-slope) > reached)) {
      confirmed = confirm(objective, u, gradient);
      confirmedHere = true;
      reached = std::max(tolerance, confirmed.resolution);
      if (confirmed.decrement <= reached) {
        out.converged = true;
        break;
      }
    }
    if (out.iterations >= maxiter) break;

    VectorXd next, nextGradient;
    double value = 0;
    bool found = false;
    const double length = direction.cwiseAbs().maxCoeff(), reach = 1e-15 * (1 + u.cwiseAbs().maxCoeff());
    double alpha = 1.0;
    for (int tries = 0; tries < 60 && alpha * length >= reach; ++tries, alpha /= 2) {
      next = u + alpha * direction;
      value = evaluate(objective, next, nextGradient);
      if (!std::isfinite(value) || !nextGradient.allFinite()) continue;
      if (lineSearchAccepts(current, slope, alpha, value, nextGradient.dot(direction), objective.rounding)) {
        found = true;
        break;
      }
    }
    ++out.iterations;
    if (!found) {
      stalled = true;
      break;
    }
    const VectorXd s = next - u;
    const VectorXd y = nextGradient - gradient;
    const double sy = s.dot(y);
    if (sy > 1e-12 * s.norm() * y.norm()) {  // curvature enough to learn from
      if (limitedMemory) {
        if (steps.size() == kMemory) {
          steps.erase(steps.begin());
          changes.erase(changes.begin());
        }
        steps.push_back(s);
        changes.push_back(y);
      } else {
        if (!scaled) inverse *= sy / y.squaredNorm();
        scaled = true;
        const double rho = 1.0 / sy;
        const VectorXd hy = inverse * y;
        inverse += ((sy + y.dot(hy)) * rho * rho) * (s * s.transpose()) - rho * (hy * s.transpose() + s * hy.transpose());
      }
    }
    u = std::move(next);
    gradient = std::move(nextGradient);
    current = value;
    confirmedHere = false;
  }
  if (!confirmedHere) confirmed = confirm(objective, u, gradient);
  if (stalled) out.converged = confirmed.decrement <= std::max(tolerance * kStalledAllowance, confirmed.resolution);
  out.decrement = confirmed.decrement;
  out.x.assign(u.data(), u.data() + size);
  return out;
}

}  // namespace veltora::stats
