#include "core/stats/regression.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>

#include "core/platform/error.h"
#include "core/platform/numbers.h"
#include "core/platform/thread_pool.h"
#include "core/stats/compensated_sum.h"
#include "core/stats/distributions.h"
#include "core/stats/quasi_newton.h"
#include "core/text/excerpt.h"

namespace veltora::stats {

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using ConstMatrixMap = Eigen::Map<const MatrixXd>;
using ConstVectorMap = Eigen::Map<const VectorXd>;

// Every optimiser stops once every coefficient is within this many of its standard errors of the
// optimum (judged by the Newton decrement, so that the size of the counts and the units of the
// columns do not matter).
constexpr double kStandardErrors = 1e-7;

// A design whose columns are linearly dependent (a repeated variable, an indicator of every level):
// the start of the failure text, which goes on to name the columns.
constexpr const char* kCollinear = "设计矩阵不满秩，无法估计模型：";
// With a design of full rank, an information matrix that cannot be inverted or estimates that are
// not finite mean that the likelihood has no maximum: the estimates run off to infinity.
std::string separated(std::string_view modelled) {
  return "数据完全分离：" + std::string(modelled) + "可由自变量完全预测，无法得到有限的估计值";
}
constexpr const char* kCountsVanish = "估计值趋于无穷：部分观测的计数全为 0，无法得到有限的估计值";
std::string oneLevel(std::string_view modelled) { return std::string(modelled) + "至少需要两个不同的值"; }

ConstMatrixMap matrixOf(const Design& design) {
  return ConstMatrixMap(design.values.data(), static_cast<Eigen::Index>(design.rows),
                        static_cast<Eigen::Index>(design.names.size()));
}

double sigmoid(double x) {
  if (x >= 0) return 1.0 / (1.0 + std::exp(-x));
  const double e = std::exp(x);
  return e / (1.0 + e);
}

// A model's negative log-likelihood with its analytic gradient and Hessian, computed in one pass
// over the rows: `evaluate` fills the gradient and the Hessian when asked for them.
// `divergence` is the failure text for a fit whose estimates run off to infinity (separated()).
struct Likelihood {
  Eigen::Index size = 0;
  std::function<double(const VectorXd&, VectorXd*, MatrixXd*)> evaluate;
  std::string divergence;
  // How far rounding may put a value off near the optimum (SmoothObjective::rounding); 0 where the
  // terms are too small for it to matter.
  double rounding = 0;

  double value(const VectorXd& b) const { return evaluate(b, nullptr, nullptr); }
  double valueAndGradient(const VectorXd& b, VectorXd& g) const { return evaluate(b, &g, nullptr); }
  MatrixXd hessian(const VectorXd& b) const {
    MatrixXd h;
    evaluate(b, nullptr, &h);
    return h;
  }
};

// X' diag(w) X.
template <class Rows>
MatrixXd weightedCrossProduct(const Rows& x, const VectorXd& w) {
  const MatrixXd weighted = x.array().colwise() * w.array();
  return x.transpose() * weighted;
}

// How many units of the last digit of its largest terms, summed over the rows, a log-likelihood's
// rounding is taken to reach (each row's terms are rounded once or twice, and their errors mostly
// cancel out over the rows).
constexpr double kRoundingUnits = 4;

// Rows a piece of a likelihood evaluation covers; the pieces depend on the row count only, and
// their sums are added in order, so a fit gives the same result on any number of threads.
constexpr std::size_t kRowGrain = 16384;

// The value (and the gradient and Hessian when asked) summed over pieces of the rows, computed on
// the worker threads. `piece(begin, end, g, h)` returns the piece's value and fills its own g and h.
template <class Piece>
double sumOverRows(std::size_t rows, Eigen::Index size, VectorXd* g, MatrixXd* h, const Piece& piece) {
  struct Part {
    double value = 0;
    VectorXd g;
    MatrixXd h;
  };
  std::vector<Part> parts((rows + kRowGrain - 1) / kRowGrain);
  platform::parallelFor(rows, kRowGrain, [&](std::size_t begin, std::size_t end) {
    Part& part = parts[begin / kRowGrain];
    part.value = piece(static_cast<Eigen::Index>(begin), static_cast<Eigen::Index>(end - begin), g ? &part.g : nullptr,
                       h ? &part.h : nullptr);
  });
  double value = 0;
  if (g) g->setZero(size);
  if (h) h->setZero(size, size);
  for (const Part& part : parts) {
    value += part.value;
    if (g) *g += part.g;
    if (h) *h += part.h;
  }
  return value;
}

// Dekker's splitter 2^27 + 1: a double times it gives halves of 26 bits whose products are exact.
constexpr double kSplitter = 134217729.0;

// Every row's X·b as the double nearest it and what that rounding left out (`rest`): each
// product's error by Dekker's split, each sum's by Knuth's two-sum, column by column over the rows.
template <class Rows>
void compensatedProducts(const Rows& x, const VectorXd& b, VectorXd& eta, VectorXd& rest) {
  using Eigen::ArrayXd;
  const Eigen::Index n = x.rows();
  ArrayXd sum = ArrayXd::Zero(n), error = ArrayXd::Zero(n);
  for (Eigen::Index j = 0; j < x.cols(); ++j) {
    const double coefficient = b[j];
    const double scaledCoefficient = coefficient * kSplitter;
    const double cHigh = scaledCoefficient - (scaledCoefficient - coefficient), cLow = coefficient - cHigh;
    const auto column = x.col(j).array();
    const ArrayXd scaled = column * kSplitter;
    const ArrayXd high = scaled - (scaled - column);
    const ArrayXd low = column - high;
    const ArrayXd product = column * coefficient;
    const ArrayXd productError = ((high * cHigh - product) + high * cLow + low * cHigh) + low * cLow;
    const ArrayXd next = sum + product;
    const ArrayXd back = next - sum;
    error += productError + ((sum - (next - back)) + (product - back));
    sum = next;
  }
  // The two parts added and rounded once more, so that `eta` is the nearest double.
  eta = sum + error;
  rest = error - (eta.array() - sum);
}

struct Optimum {
  VectorXd params;
  bool converged = false;
  int iterations = 0;
};

// A column's name as a failure text quotes it.
std::string quoted(const std::string& name) { return "'" + text::boundedExcerpt(name) + "'"; }

// Why a design whose cross product has not full rank cannot be estimated, naming its columns: a
// column of zeros, a constant column beside another constant (the constant term), or the first
// column, in design order, that the columns before it give exactly, with those of them it is made
// of. `scaled` is X'X scaled to a unit diagonal where the diagonal is not 0.
std::string collinearCause(const Design& design, const VectorXd& diagonal, const MatrixXd& scaled) {
  const Eigen::Index k = scaled.cols();
  for (Eigen::Index j = 0; j < k; ++j) {
    if (!(diagonal[j] > 0)) return kCollinear + ("变量 " + quoted(design.names[static_cast<std::size_t>(j)])) + " 全为 0";
  }
  const auto constant = [&](Eigen::Index j) {
    const auto cells = design.column(static_cast<std::size_t>(j));
    return std::all_of(cells.begin(), cells.end(), [&](double v) { return v == cells.front(); });
  };
  // Columns taken in design order into a Cholesky factor of the independent ones so far; a column
  // whose part outside their span is (next to) nothing is made of them.
  std::vector<Eigen::Index> independent;
  MatrixXd factor(k, k);
  Eigen::Index worst = -1;
  double worstRest = 2;
  VectorXd worstWeights;
  for (Eigen::Index j = 0; j < k; ++j) {
    const auto m = static_cast<Eigen::Index>(independent.size());
    VectorXd cross(m);
    for (Eigen::Index i = 0; i < m; ++i) cross[i] = scaled(independent[static_cast<std::size_t>(i)], j);
    const VectorXd w = factor.topLeftCorner(m, m).triangularView<Eigen::Lower>().solve(cross);
    const double rest = scaled(j, j) - w.squaredNorm();
    if (rest < worstRest) {
      worst = j;
      worstRest = rest;
      worstWeights = factor.topLeftCorner(m, m).transpose().triangularView<Eigen::Upper>().solve(w);
      if (rest < 1e-10) break;
    }
    if (rest < 1e-10) continue;
    factor.row(m).head(m) = w.transpose();
    factor(m, m) = std::sqrt(rest);
    independent.push_back(j);
    if (independent.size() == static_cast<std::size_t>(k)) break;
  }
  const std::string name = quoted(design.names[static_cast<std::size_t>(worst)]);
  std::vector<Eigen::Index> parts;
  for (Eigen::Index i = 0; i < worstWeights.size(); ++i) {
    if (std::abs(worstWeights[i]) > 1e-6) parts.push_back(independent[static_cast<std::size_t>(i)]);
  }
  if (parts.empty()) return kCollinear + ("变量 " + name) + " 与其他变量完全共线";
  std::string others;
  for (std::size_t i = 0; i < parts.size(); ++i)
    others += (i ? "、" : "") + quoted(design.names[static_cast<std::size_t>(parts[i])]);
  if (parts.size() == 1 && constant(worst) && constant(parts.front()))
    return kCollinear + ("变量 " + name) + " 是常数（每行取值相同），与 " + others + " 完全共线";
  return kCollinear + ("变量 " + name) + " 与 " + others + " 完全共线";
}

// Throws the collinearity failure unless the cross product X'X of `design` has full rank. The rank
// is judged on X'X scaled to a unit diagonal, so that the units of a column do not matter.
void requireFullRank(const Design& design, const MatrixXd& crossProduct) {
  const VectorXd diagonal = crossProduct.diagonal();
  const VectorXd inverseRoot = diagonal.unaryExpr([](double d) { return d > 0 ? 1 / std::sqrt(d) : 0.0; });
  const MatrixXd scaled = inverseRoot.asDiagonal() * crossProduct * inverseRoot.asDiagonal();
  if (!(diagonal.minCoeff() > 0)) throw Error(collinearCause(design, diagonal, scaled));
  Eigen::ColPivHouseholderQR<MatrixXd> rank(scaled);
  rank.setThreshold(1e-12);
  if (rank.rank() < scaled.cols()) throw Error(collinearCause(design, diagonal, scaled));
}

// The first column of ones, the model's constant term.
std::optional<std::size_t> constantColumn(const Design& design) {
  for (std::size_t j = 0; j < design.names.size(); ++j) {
    const auto cells = design.column(j);
    if (std::all_of(cells.begin(), cells.end(), [](double v) { return v == 1.0; })) return j;
  }
  return std::nullopt;
}

// Standardised coordinates of a design, b = toOriginal · u per block of coefficients: every column
// but the constant centred (when there is a constant) and divided by its standard deviation (by
// its root mean square without a constant). The quasi-Newton methods search there, so that a
// column of ages in years and a 0/1 flag weigh alike, and the standard errors are inverted there;
// the optimum is the same point.
MatrixXd standardisation(const Design& design) {
  const std::size_t k = design.names.size();
  MatrixXd toOriginal = MatrixXd::Identity(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(k));
  const std::optional<std::size_t> constant = constantColumn(design);
  const double n = static_cast<double>(design.rows);
  for (std::size_t j = 0; j < k; ++j) {
    if (j == constant) continue;
    const auto cells = design.column(j);
    const double mean = constant ? std::accumulate(cells.begin(), cells.end(), 0.0) / n : 0.0;
    double squares = 0;
    for (double v : cells) squares += (v - mean) * (v - mean);
    const double spread = std::sqrt(squares / n);
    if (!(spread > 0) || !std::isfinite(spread)) continue;
    const auto at = static_cast<Eigen::Index>(j);
    toOriginal(at, at) = 1 / spread;
    if (constant) toOriginal(static_cast<Eigen::Index>(*constant), at) = -mean / spread;
  }
  return toOriginal;
}

// A design's standardised coordinates b = toOriginal · u (per block of coefficients) and the
// design's own information Z'Z / n in them.
struct Coordinates {
  MatrixXd toOriginal;
  MatrixXd designInformation;
};

// Every block of k coefficients (or gradient entries) of `values` mapped by the k × k `map`.
VectorXd perBlock(const MatrixXd& map, const VectorXd& values) {
  const Eigen::Index k = map.cols(), blocks = values.size() / k;
  const Eigen::Map<const MatrixXd> byBlock(values.data(), k, blocks);
  const MatrixXd mapped = map * byBlock;
  return Eigen::Map<const VectorXd>(mapped.data(), mapped.size());
}

// The decrement that coefficients off by a few units of their last digits make: no estimate in
// doubles gets closer to the optimum. With counts of 1e13 an intercept of 30 is known to a few
// millionths of its standard error only.
double resolutionOf(const MatrixXd& hessian, const VectorXd& spacing) {
  return roundingDecrement({hessian.data(), static_cast<std::size_t>(hessian.size())},
                           {spacing.data(), static_cast<std::size_t>(spacing.size())});
}

// Newton-Raphson on the negative log-likelihood. A step that the line search of quasi_newton.h does
// not accept is halved (a safeguard far from the optimum, at most 40 times). It stops after the step
// taken from a point whose Newton decrement — on the whole likelihood, the distance to the optimum
// in standard errors — is at most kStandardErrors, or the coefficients' resolution where that is
// larger; where no step is accepted, it stays and counts as converged within kStalledAllowance
// times kStandardErrors, or the resolution.
Optimum newton(const Likelihood& model, VectorXd start, int maxiter) {
  Optimum out{std::move(start), false, 0};
  VectorXd gradient(model.size), nextGradient(model.size);
  MatrixXd hessian, nextHessian;
  double current = model.evaluate(out.params, &gradient, &hessian);
  while (out.iterations < maxiter) {
    Eigen::LDLT<MatrixXd> ldlt(hessian);
    if (ldlt.info() != Eigen::Success || !ldlt.isPositive() || ldlt.vectorD().minCoeff() <= 0)
      throw Error(model.divergence);
    const VectorXd direction = -ldlt.solve(gradient);
    const double slope = gradient.dot(direction);
    const double decrement = std::sqrt(std::max(-slope, 0.0));
    VectorXd next;
    double value = 0;
    bool found = false;
    double alpha = 1.0;
    for (int halvings = 0; halvings <= 40; ++halvings, alpha /= 2) {
      next = out.params + alpha * direction;
      value = model.evaluate(next, &nextGradient, &nextHessian);
      found = std::isfinite(value) && nextGradient.allFinite() &&
              lineSearchAccepts(current, slope, alpha, value, nextGradient.dot(direction), model.rounding);
      if (found) break;
    }
    ++out.iterations;
    // Closer than the rounding of the coefficients' last digits no step gets.
    const VectorXd spacing = kRoundingUnits * std::numeric_limits<double>::epsilon() * out.params.cwiseAbs();
    const double resolution = resolutionOf(hessian, spacing);
    if (!found) {
      out.converged = decrement <= std::max(kStandardErrors * kStalledAllowance, resolution);
      break;
    }
    out.params = next;
    current = value;
    gradient.swap(nextGradient);
    hessian.swap(nextHessian);
    if (decrement <= std::max(kStandardErrors, resolution)) {
      out.converged = true;
      break;
    }
  }
  return out;
}

// The block-diagonal map of every block of k coefficients by the k × k `map`, for `size` coefficients.
MatrixXd blockDiagonal(const MatrixXd& map, Eigen::Index size) {
  const Eigen::Index k = map.cols();
  MatrixXd out = MatrixXd::Zero(size, size);
  for (Eigen::Index b = 0; b < size / k; ++b) out.block(b * k, b * k, k, k) = map;
  return out;
}

// BFGS or L-BFGS (quasi_newton.h) on the mean negative log-likelihood in standardised coordinates.
// The search stops once every coefficient is within kStandardErrors standard errors of the optimum,
// whatever the size of the counts or the units of the columns.
Optimum quasiNewton(const Likelihood& model, const MatrixXd& toOriginal, const VectorXd& start, int maxiter,
                    std::size_t rows, QuasiNewtonUpdate update) {
  const Eigen::Index size = model.size;
  const double scale = 1.0 / static_cast<double>(rows);
  const MatrixXd toWorkingGradient = toOriginal.transpose();
  const MatrixXd map = blockDiagonal(toOriginal, size);
  SmoothObjective objective;
  objective.size = static_cast<std::size_t>(size);
  objective.rounding = model.rounding * scale;
  objective.valueAndGradient = [&](std::span<const double> x, std::span<double> g) {
    VectorXd original(size);
    const double value =
        model.valueAndGradient(perBlock(toOriginal, Eigen::Map<const VectorXd>(x.data(), size)), original) * scale;
    Eigen::Map<VectorXd>(g.data(), size) = perBlock(toWorkingGradient, original) * scale;
    return value;
  };
  objective.hessian = [&](std::span<const double> x, std::span<double> h) {
    const MatrixXd original = model.hessian(perBlock(toOriginal, Eigen::Map<const VectorXd>(x.data(), size)));
    Eigen::Map<MatrixXd>(h.data(), size, size) = map.transpose() * original * map * scale;
  };
  const MatrixXd fromOriginal = map.inverse();
  objective.resolution = [&](std::span<const double> x, std::span<const double> h) {
    const VectorXd working = Eigen::Map<const VectorXd>(x.data(), size);
    const VectorXd b = perBlock(toOriginal, working);
    // Each coefficient carries the rounding of its own last digit and of the products summed
    // into it from the standardised coordinates.
    const VectorXd spacing = kRoundingUnits * std::numeric_limits<double>::epsilon() *
                             (b.cwiseAbs() + map.cwiseAbs() * working.cwiseAbs());
    const MatrixXd original = fromOriginal.transpose() * Eigen::Map<const MatrixXd>(h.data(), size, size) * fromOriginal;
    return resolutionOf(original, spacing);
  };
  const VectorXd u = perBlock(toOriginal.inverse(), start);
  // For the mean over n rows, sqrt(n) times the decrement is the distance in standard errors.
  const double tolerance = kStandardErrors / std::sqrt(static_cast<double>(rows));
  const QuasiNewtonOutcome found = minimiseQuasiNewton(objective, {u.data(), static_cast<std::size_t>(size)}, update,
                                                      maxiter, tolerance);
  Optimum out;
  out.params = perBlock(toOriginal, Eigen::Map<const VectorXd>(found.x.data(), size));
  out.converged = found.converged;
  out.iterations = found.iterations;
  return out;
}

// Runs the chosen optimiser from `start`; `toOriginal` is the design's standardisation.
Optimum optimise(const Likelihood& model, const Design& design, const MatrixXd& toOriginal, VectorXd start,
                 Optimizer optimizer, int maxiter) {
  maxiter = std::max(maxiter, 0);  // a negative limit runs no iteration
  Optimum out = optimizer == Optimizer::Newton
                    ? newton(model, std::move(start), maxiter)
                    : quasiNewton(model, toOriginal, start, maxiter, design.rows,
                                  optimizer == Optimizer::Lbfgs ? QuasiNewtonUpdate::Lbfgs : QuasiNewtonUpdate::Bfgs);
  if (!out.params.allFinite()) throw Error(model.divergence);
  return out;
}

void checkShape(const Design& design, std::span<const double> y) {
  if (design.values.size() != design.rows * design.names.size() || y.size() != design.rows)
    throw Error("设计矩阵与结果变量的行数不一致");
  if (design.rows == 0) throw Error("没有可用于拟合的行");
  if (design.names.empty()) throw Error("模型没有自变量");
}

Estimate estimate(const std::string& term, double coef, double variance, bool t, double df) {
  Estimate e;
  e.term = term;
  e.coef = coef;
  e.stdErr = variance >= 0 ? std::sqrt(variance) : kNaN;
  e.statistic = coef / e.stdErr;
  const double q = t ? studentTQuantile(0.975, df) : normalQuantile(0.975);
  e.pValue = 2 * (t ? studentTCdf(-std::abs(e.statistic), df) : normalCdf(-std::abs(e.statistic)));
  e.lower = coef - q * e.stdErr;
  e.upper = coef + q * e.stdErr;
  return e;
}

// The least share of the design's own information Z'Z / n that the mean information of the fit keeps
// in any direction of the coefficients (standardised coordinates, the design's blocks in
// `reference`): the least eigenvalue of the one relative to the other. It is the mean weight —
// p(1 − p), or the expected count — of the rows that vary along that direction, and it vanishes
// where the estimates run off to infinity along it (the outcome divided by a plane, with ties on
// the plane; a group whose counts are all 0), at whatever point an optimiser stopped.
double informationShare(const MatrixXd& information, const MatrixXd& reference) {
  const Eigen::LLT<MatrixXd> root(reference);
  const MatrixXd half = root.matrixL().solve(information);
  const MatrixXd relative = root.matrixL().solve(half.transpose());
  const Eigen::SelfAdjointEigenSolver<MatrixXd> eigen(relative, Eigen::EigenvaluesOnly);
  return eigen.eigenvalues().minCoeff();
}

// Below this share the fit is taken to have no maximum: rows weigh p(1 − p) ≥ 1e-8 unless they
// are predicted within 1e-8 of certainty.
constexpr double kVanishingShare = 1e-8;

// Standard errors from the inverse of the negative log-likelihood's Hessian at the estimate,
// inverted in the standardised coordinates and mapped back.
void fillMaximumLikelihood(FitResult& result, const Design& design, const Likelihood& model, const Optimum& optimum,
                           std::size_t blocks, const Coordinates& coordinates) {
  const std::size_t k = design.names.size();
  const MatrixXd map = blockDiagonal(coordinates.toOriginal, model.size);
  const MatrixXd reference = blockDiagonal(coordinates.designInformation, model.size);
  const MatrixXd working = map.transpose() * model.hessian(optimum.params) * map;
  if (!working.allFinite() || informationShare(working / static_cast<double>(design.rows), reference) < kVanishingShare)
    throw Error(model.divergence);
  Eigen::FullPivLU<MatrixXd> lu(working);
  if (!lu.isInvertible()) throw Error(model.divergence);
  const MatrixXd covariance = map * lu.inverse() * map.transpose();
  result.blocks.assign(blocks, {});
  for (std::size_t b = 0; b < blocks; ++b) {
    for (std::size_t j = 0; j < k; ++j) {
      const auto at = static_cast<Eigen::Index>(b * k + j);
      result.blocks[b].push_back(estimate(design.names[j], optimum.params[at], covariance(at, at), false, 0));
    }
  }
  result.params.assign(optimum.params.data(), optimum.params.data() + optimum.params.size());
  result.converged = optimum.converged;
  result.iterations = optimum.iterations;
  result.logLikelihood = -model.value(optimum.params);
  result.observations = design.rows;
  result.method = "MLE";
  result.dfModel = static_cast<double>(blocks * (k - 1));
  result.dfResid = static_cast<double>(design.rows) - static_cast<double>(blocks * k);
  result.tStatistics = false;
}

// The design's checks before a maximum-likelihood fit: its rank, then its standardisation.
Coordinates preparedCoordinates(const Design& design) {
  const ConstMatrixMap x = matrixOf(design);
  MatrixXd crossProduct;
  sumOverRows(design.rows, x.cols(), nullptr, &crossProduct, [&](Eigen::Index begin, Eigen::Index n, VectorXd*, MatrixXd* h) {
    const auto xs = x.middleRows(begin, n);
    *h = xs.transpose() * xs;
    return 0.0;
  });
  requireFullRank(design, crossProduct);
  Coordinates out;
  out.toOriginal = standardisation(design);
  out.designInformation = out.toOriginal.transpose() * crossProduct * out.toOriginal / static_cast<double>(design.rows);
  return out;
}

}  // namespace

void Design::addColumn(std::string name, std::span<const double> cells) {
  if (names.empty()) rows = cells.size();
  assert(cells.size() == rows);
  names.push_back(std::move(name));
  values.insert(values.end(), cells.begin(), cells.end());
}

FitResult fitLeastSquares(const Design& design, std::span<const double> y) {
  checkShape(design, y);
  const ConstMatrixMap x = matrixOf(design);
  const ConstVectorMap outcome(y.data(), static_cast<Eigen::Index>(y.size()));
  const auto k = x.cols();
  if (x.rows() <= k) throw Error("观测数不足以拟合模型");
  // Normal equations: one pass over the rows for X'X and X'y; the rank is judged on X'X.
  const MatrixXd xtx = x.transpose() * x;
  const VectorXd xty = x.transpose() * outcome;
  requireFullRank(design, xtx);
  const Eigen::LDLT<MatrixXd> ldlt(xtx);
  const VectorXd beta = ldlt.solve(xty);
  const VectorXd residuals = outcome - x * beta;
  const double rss = residuals.squaredNorm();
  const double n = static_cast<double>(x.rows());
  const double dfResid = n - static_cast<double>(k);
  const double sigma2 = rss / dfResid;
  const MatrixXd inverse = ldlt.solve(MatrixXd::Identity(k, k));
  FitResult result;
  result.model = "OLS";
  result.method = "Least Squares";
  result.observations = design.rows;
  result.tStatistics = true;
  result.dfResid = dfResid;
  result.blocks.assign(1, {});
  for (Eigen::Index j = 0; j < k; ++j)
    result.blocks[0].push_back(estimate(design.names[j], beta[j], sigma2 * inverse(j, j), true, dfResid));
  result.params.assign(beta.data(), beta.data() + k);
  const bool constant = constantColumn(design).has_value();
  result.dfModel = static_cast<double>(k) - (constant ? 1 : 0);
  const double mean = outcome.mean();
  const double tss = constant ? (outcome.array() - mean).square().sum() : outcome.squaredNorm();
  result.rSquared = 1 - rss / tss;
  result.logLikelihood = -n / 2 * (std::log(2 * M_PI) + std::log(rss / n) + 1);
  return result;
}

FitResult fitLogistic(const Design& design, std::span<const double> y, Optimizer optimizer, int maxiter,
                      std::string_view modelled) {
  checkShape(design, y);
  for (double v : y) {
    if (!(v >= 0 && v <= 1)) throw Error(std::string(modelled) + "必须在 0 到 1 之间（逻辑回归）");
  }
  if (std::all_of(y.begin(), y.end(), [&](double v) { return v == y.front(); })) throw Error(oneLevel(modelled));
  const Coordinates coordinates = preparedCoordinates(design);
  const ConstMatrixMap x = matrixOf(design);
  const ConstVectorMap outcome(y.data(), static_cast<Eigen::Index>(y.size()));
  Likelihood model;
  model.size = x.cols();
  model.divergence = separated(modelled);
  model.evaluate = [&](const VectorXd& b, VectorXd* g, MatrixXd* h) {
    return sumOverRows(design.rows, model.size, g, h, [&](Eigen::Index begin, Eigen::Index n, VectorXd* pg, MatrixXd* ph) {
      const auto xs = x.middleRows(begin, n);
      const VectorXd eta = xs * b;
      VectorXd r(pg ? n : 0), w(ph ? n : 0);
      double sum = 0;
      for (Eigen::Index i = 0; i < n; ++i) {
        const double e = std::exp(-std::abs(eta[i]));
        const double yi = outcome[begin + i];
        sum += std::max(eta[i], 0.0) + std::log1p(e) - yi * eta[i];
        if (!pg && !ph) continue;
        const double p = eta[i] >= 0 ? 1 / (1 + e) : e / (1 + e);
        if (pg) r[i] = p - yi;
        if (ph) w[i] = p * (1 - p);
      }
      if (pg) *pg = xs.transpose() * r;
      if (ph) *ph = weightedCrossProduct(xs, w);
      return sum;
    });
  };
  const Optimum optimum = optimise(model, design, coordinates.toOriginal, VectorXd::Zero(x.cols()), optimizer, maxiter);
  // An estimate on which every row's linear predictor has the sign of its outcome is itself a plane
  // that divides the outcomes: the likelihood has no maximum, whatever the optimiser reached.
  const VectorXd eta = x * optimum.params;
  bool divides = true;
  for (Eigen::Index i = 0; i < eta.size() && divides; ++i)
    divides = (outcome[i] == 1 && eta[i] > 0) || (outcome[i] == 0 && eta[i] < 0);
  if (divides) throw Error(model.divergence);
  FitResult result;
  result.model = "Logit";
  fillMaximumLikelihood(result, design, model, optimum, 1, coordinates);
  const double mean = outcome.mean();
  double nullLl = 0;
  for (Eigen::Index i = 0; i < outcome.size(); ++i)
    nullLl += outcome[i] * std::log(mean) + (1 - outcome[i]) * std::log1p(-mean);
  result.pseudoRSquared = 1 - result.logLikelihood / nullLl;
  return result;
}

FitResult fitPoisson(const Design& design, std::span<const double> y, Optimizer optimizer, int maxiter,
                     std::string_view modelled) {
  checkShape(design, y);
  for (double v : y) {
    if (!(v >= 0)) throw Error(std::string(modelled) + "必须是非负数（泊松回归）");
  }
  // Counts that are all 0 have no finite estimate: the constant runs off to minus infinity.
  if (std::all_of(y.begin(), y.end(), [](double v) { return v == 0; })) throw Error(kCountsVanish);
  const Coordinates coordinates = preparedCoordinates(design);
  const ConstMatrixMap x = matrixOf(design);
  const ConstVectorMap outcome(y.data(), static_cast<Eigen::Index>(y.size()));
  // The log-likelihood by rows as (μ − y) − y·(η − log y) plus the data's own part
  // y − y·log y + log y!: near the optimum the first terms are of the size of the counts' square
  // roots, not of the counts times their logarithm, so that their sum keeps the digits that tell
  // one estimate from a nearby one.
  std::vector<double> logCount(y.size());
  double constantPart = 0, total = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    logCount[i] = y[i] > 0 ? std::log(y[i]) : 0.0;
    constantPart += y[i] - y[i] * logCount[i] + std::lgamma(y[i] + 1);
    total += y[i];
  }
  Likelihood model;
  model.size = x.cols();
  model.divergence = kCountsVanish;
  // Each μ is rounded to its last digit, and near the optimum the μ add up to the counts.
  model.rounding = kRoundingUnits * std::numeric_limits<double>::epsilon() * total;
  // A unit of the last digit of every η (≈ log y) moves the gradient by up to eps·|η|·√Σμ standard
  // errors where the roundings go one way: where that could reach a hundredth of the distance the
  // fits stop at, the products of X·b are summed with their errors (which costs half a fit again).
  const double largest = *std::max_element(y.begin(), y.end());
  const bool compensated = std::numeric_limits<double>::epsilon() * std::max(1.0, std::log(largest)) *
                               std::sqrt(total) > kStandardErrors / 100;
  model.evaluate = [&](const VectorXd& b, VectorXd* g, MatrixXd* h) {
    return sumOverRows(design.rows, model.size, g, h, [&](Eigen::Index begin, Eigen::Index n, VectorXd* pg, MatrixXd* ph) {
      const auto xs = x.middleRows(begin, n);
      const auto ys = outcome.segment(begin, n).array();
      const auto logs = ConstVectorMap(logCount.data() + begin, n).array();
      VectorXd eta, rest;
      if (compensated) {
        compensatedProducts(xs, b, eta, rest);
      } else {
        eta = xs * b;
        rest.setZero(n);
      }
      const VectorXd mu = eta.array().exp();
      // exp(η + rest) = μ·(1 + rest) to the last digit: the rounding of η, which with counts of
      // 1e13 moves every μ by a hundredth, is taken back where it was computed.
      const VectorXd residual = (mu.array() - ys) + mu.array() * rest.array();
      const Eigen::ArrayXd terms = residual.array() - ys * ((eta.array() - logs) + rest.array());
      if (pg) *pg = xs.transpose() * residual;
      if (ph) *ph = weightedCrossProduct(xs, mu);
      CompensatedSum sum;
      for (const double term : terms) sum.add(term);
      return sum.value();
    }) + constantPart;
  };
  // Start from the constant-only fit: the log of the mean count on a column of ones.
  VectorXd start = VectorXd::Zero(x.cols());
  const double mean = outcome.mean();
  if (const auto constant = constantColumn(design)) start[static_cast<Eigen::Index>(*constant)] = std::log(mean);
  const Optimum optimum = optimise(model, design, coordinates.toOriginal, start, optimizer, maxiter);
  FitResult result;
  result.model = "Poisson";
  fillMaximumLikelihood(result, design, model, optimum, 1, coordinates);
  double nullLl = 0;
  for (Eigen::Index i = 0; i < outcome.size(); ++i)
    nullLl += (mean > 0 ? outcome[i] * std::log(mean) : 0) - mean - std::lgamma(outcome[i] + 1);
  result.pseudoRSquared = 1 - result.logLikelihood / nullLl;
  return result;
}

FitResult fitMultinomial(const Design& design, std::span<const double> y, Optimizer optimizer, int maxiter,
                         std::string_view modelled) {
  checkShape(design, y);
  std::vector<double> levels(y.begin(), y.end());
  for (double v : levels) {
    if (std::isnan(v)) throw Error(std::string(modelled) + "含有缺失值");
  }
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  if (levels.size() < 2) throw Error(oneLevel(modelled));
  const Coordinates coordinates = preparedCoordinates(design);
  const ConstMatrixMap x = matrixOf(design);
  const Eigen::Index n = x.rows(), k = x.cols();
  const auto blocks = static_cast<Eigen::Index>(levels.size() - 1);
  // The level of each row: 0 for the reference, j for the j-th other level.
  std::vector<Eigen::Index> level(static_cast<std::size_t>(n));
  for (Eigen::Index i = 0; i < n; ++i)
    level[static_cast<std::size_t>(i)] = std::lower_bound(levels.begin(), levels.end(), y[static_cast<std::size_t>(i)]) - levels.begin();
  Likelihood model;
  model.size = k * blocks;
  model.divergence = separated(modelled);
  model.evaluate = [&, k, blocks](const VectorXd& b, VectorXd* g, MatrixXd* h) {
    const Eigen::Map<const MatrixXd> coefficients(b.data(), k, blocks);
    return sumOverRows(design.rows, model.size, g, h, [&](Eigen::Index begin, Eigen::Index count, VectorXd* pg, MatrixXd* ph) {
      const auto xs = x.middleRows(begin, count);
      const MatrixXd eta = xs * coefficients;
      // Probabilities of the non-reference levels, and the rows' negative log-likelihood.
      MatrixXd p(count, blocks);
      double sum = 0;
      for (Eigen::Index i = 0; i < count; ++i) {
        double top = 0;
        for (Eigen::Index j = 0; j < blocks; ++j) top = std::max(top, eta(i, j));
        double denominator = std::exp(-top);
        for (Eigen::Index j = 0; j < blocks; ++j) {
          p(i, j) = std::exp(eta(i, j) - top);
          denominator += p(i, j);
        }
        p.row(i) /= denominator;
        const Eigen::Index own = level[static_cast<std::size_t>(begin + i)];
        sum += top + std::log(denominator) - (own > 0 ? eta(i, own - 1) : 0.0);
      }
      if (ph) {
        ph->resize(k * blocks, k * blocks);
        VectorXd w(count);
        for (Eigen::Index j = 0; j < blocks; ++j) {
          for (Eigen::Index l = j; l < blocks; ++l) {
            w = p.col(j).array() * ((j == l ? 1.0 : 0.0) - p.col(l).array());
            const MatrixXd block = weightedCrossProduct(xs, w);
            ph->block(j * k, l * k, k, k) = block;
            if (l != j) ph->block(l * k, j * k, k, k) = block.transpose();
          }
        }
      }
      if (pg) {
        for (Eigen::Index i = 0; i < count; ++i) {
          const Eigen::Index own = level[static_cast<std::size_t>(begin + i)];
          if (own > 0) p(i, own - 1) -= 1;
        }
        const MatrixXd grad = xs.transpose() * p;
        *pg = Eigen::Map<const VectorXd>(grad.data(), grad.size());
      }
      return sum;
    });
  };
  const Optimum optimum = optimise(model, design, coordinates.toOriginal, VectorXd::Zero(k * blocks), optimizer, maxiter);
  // An estimate under which every row's own level has the strictly largest linear predictor (the
  // reference level's being 0) divides the levels completely: no maximum exists.
  const MatrixXd eta = x * Eigen::Map<const MatrixXd>(optimum.params.data(), k, blocks);
  bool divides = true;
  for (Eigen::Index i = 0; i < n && divides; ++i) {
    const Eigen::Index own = level[static_cast<std::size_t>(i)];
    const double ownEta = own > 0 ? eta(i, own - 1) : 0.0;
    divides = own == 0 || ownEta > 0;
    for (Eigen::Index j = 0; j < blocks && divides; ++j) divides = j == own - 1 || eta(i, j) < ownEta;
  }
  if (divides) throw Error(model.divergence);
  FitResult result;
  result.model = "MNLogit";
  result.levels = levels;
  fillMaximumLikelihood(result, design, model, optimum, static_cast<std::size_t>(blocks), coordinates);
  std::vector<double> shares(levels.size(), 0);
  for (Eigen::Index own : level) shares[static_cast<std::size_t>(own)] += 1;
  double nullLl = 0;
  for (double count : shares) nullLl += count > 0 ? count * std::log(count / static_cast<double>(n)) : 0;
  result.pseudoRSquared = 1 - result.logLikelihood / nullLl;
  return result;
}

std::vector<double> logisticProbabilities(const Design& design, std::span<const double> params) {
  assert(params.size() == design.names.size());
  const VectorXd eta = matrixOf(design) * ConstVectorMap(params.data(), static_cast<Eigen::Index>(params.size()));
  std::vector<double> out(static_cast<std::size_t>(eta.size()));
  for (Eigen::Index i = 0; i < eta.size(); ++i) out[static_cast<std::size_t>(i)] = sigmoid(eta[i]);
  return out;
}

double quantileSorted(std::span<const double> sorted, double fraction) {
  if (sorted.empty()) return kNaN;
  const double h = fraction * static_cast<double>(sorted.size() - 1);
  const double whole = std::floor(h);
  const auto f = static_cast<std::size_t>(whole);
  if (f + 1 >= sorted.size() || h == whole) return sorted[std::min(f, sorted.size() - 1)];
  const double below = sorted[f], above = sorted[f + 1];
  if (std::isinf(below) || std::isinf(above)) return below == above ? below : (h - whole > 0 ? above : below);
  return below + (h - whole) * (above - below);
}

std::vector<Neighbour> nearestNeighbours(std::span<const double> reference, std::span<const double> queries) {
  if (reference.empty()) throw Error("最近邻搜索：参照组为空");
  for (double v : reference) {
    if (std::isnan(v)) throw Error("最近邻搜索：参照组含有缺失值");
  }
  std::vector<std::size_t> order(reference.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return reference[a] < reference[b]; });
  std::vector<double> sorted(order.size());
  // The first position (in reference order) of each sorted value's run of equal values.
  std::vector<std::size_t> firstOfRun(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    sorted[i] = reference[order[i]];
    firstOfRun[i] = (i > 0 && sorted[i] == sorted[i - 1]) ? firstOfRun[i - 1] : order[i];
  }
  std::vector<Neighbour> out;
  out.reserve(queries.size());
  for (double q : queries) {
    if (std::isnan(q)) throw Error("最近邻搜索：查询值含有缺失值");
    const auto above = static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), q) - sorted.begin());
    Neighbour best{0, std::numeric_limits<double>::infinity()};
    bool found = false;
    auto consider = [&](std::size_t at) {
      const double distance = std::abs(sorted[at] - q);
      const std::size_t position = firstOfRun[at];
      if (!found || distance < best.distance || (distance == best.distance && position < best.position)) {
        best = {position, distance};
        found = true;
      }
    };
    if (above < sorted.size()) consider(above);
    if (above > 0) consider(above - 1);
    out.push_back(best);
  }
  return out;
}

}  // namespace veltora::stats
