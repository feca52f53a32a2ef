#include "core/stats/quasi_newton.h"

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <optional>

namespace veltora::stats {

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// The curvature pairs L-BFGS keeps.
constexpr std::size_t kMemory = 10;
// Armijo's sufficient decrease.
constexpr double kArmijo = 1e-4;
// The approximate Wolfe conditions: the slope along the direction shrinks to at most this share of
// its size, turns to at most kOvershoot of its size the other way, and the value stays within
// kValueAllowance of its size of the current value.
constexpr double kSlopeShrink = 0.9;
constexpr double kOvershoot = 0.8;
constexpr double kValueAllowance = 1e-6;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::span<const double> viewOf(const VectorXd& v) { return {v.data(), static_cast<std::size_t>(v.size())}; }

double evaluate(const SmoothObjective& objective, const VectorXd& x, VectorXd& gradient) {
  gradient.resize(static_cast<Eigen::Index>(objective.size));
  return objective.valueAndGradient(viewOf(x), {gradient.data(), objective.size});
}

// The Newton decrement sqrt(g' H⁻¹ g) with the objective's Hessian at `x`; infinity where that
// Hessian is not positive definite.
double trueDecrement(const SmoothObjective& objective, const VectorXd& x, const VectorXd& gradient) {
  const auto size = static_cast<Eigen::Index>(objective.size);
  MatrixXd hessian(size, size);
  objective.hessian(viewOf(x), {hessian.data(), objective.size * objective.size});
  if (!hessian.allFinite()) return kInfinity;
  const Eigen::LDLT<MatrixXd> ldlt(hessian);
  if (ldlt.info() != Eigen::Success || !ldlt.isPositive() || !(ldlt.vectorD().minCoeff() > 0)) return kInfinity;
  const double squared = gradient.dot(ldlt.solve(gradient));
  return squared >= 0 && std::isfinite(squared) ? std::sqrt(squared) : kInfinity;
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

bool lineSearchAccepts(double current, double slope, double alpha, double value, double nextSlope) {
  if (value <= current + kArmijo * alpha * slope) return true;
  // Where rounding hides the decrease in the values, the slope still shows where the minimum along
  // the direction lies.
  return value <= current + kValueAllowance * std::abs(current) && nextSlope >= kSlopeShrink * slope &&
         nextSlope <= -kOvershoot * slope;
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
  std::optional<double> decrement;  // the true decrement at u, once computed there
  bool stalled = false;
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
    if (!(std::sqrt(-slope) > tolerance)) {
      decrement = trueDecrement(objective, u, gradient);
      if (*decrement <= tolerance) {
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
      if (lineSearchAccepts(current, slope, alpha, value, nextGradient.dot(direction))) {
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
    decrement.reset();
  }
  if (!decrement) decrement = trueDecrement(objective, u, gradient);
  if (stalled) out.converged = *decrement <= tolerance * kStalledAllowance;
  out.decrement = *decrement;
  out.x.assign(u.data(), u.data() + size);
  return out;
}

}  // namespace veltora::stats
