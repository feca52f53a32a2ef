// Regression models fitted on a design matrix: least squares, and by maximum likelihood the
// logistic, Poisson (log link) and multinomial logistic models; with them the helpers the
// propensity-score methods share (sample quantiles, exact one-dimensional nearest neighbours).
//
// The linear algebra (Eigen) stays inside the implementation. Fits are pure functions of their
// arguments and safe on any thread.
//
// Every fit judges the rank, and works, on the design with its columns centred (where it has a
// constant: a column whose cells are all equal) and scaled, factored column by column (a QR; the
// centred columns' cross product only where every column stands well apart from those before it;
// never the raw cross product X'X): a date code 20240101…20240131 or a count 1e8 + 0…99 beside
// the constant, or a column a millionth (relative) from another, is of full rank and fitted to the
// digits the data allow. The maximum-likelihood fits search in coordinates in which the columns are
// orthogonal, so that neither the optimisers nor the inverted information see how near the columns
// lie; the estimates are mapped back to the design's own columns.
//
// Failures a user can meet throw veltora::Error with a Chinese cause: a cell that is missing or
// infinite (naming its column); a design that is collinear ("完全共线": a column of zeros, a
// constant beside the constant term, or the first column, in design order, that the columns before
// it make up within the rounding of their cells, with those of them, and the constant term as
// "常数项", it is made of) or numerically near-collinear ("数值上接近共线": a column apart from them by
// less than the square root of that rounding); an outcome the model does not accept (outside 0 to 1
// or of one value for the logistic model, of one level for the multinomial, negative, all 0 or
// beyond 2^53 for the Poisson model, missing or infinite for least squares); an outcome whose
// estimates run off to infinity (divided by a plane of the regressors, ties on the plane included;
// a group whose counts are all 0), whichever optimiser ran and wherever it stopped.
//
// What the rank judgement does not see: how the cells came to be. It takes every cell as exact
// to its last digits, so columns collinear before their values were rounded to fewer digits (a
// text of six digits read as a number) count as near-collinear, or as apart, by what the rounding
// left of them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltora::stats {

// The regressors of a model: named columns of equal length, stored column after column. The
// constant term, when wanted, is a column of ones like any other, added by addConstant (its name,
// "Intercept" by convention, labels its estimate; failure texts call it 常数项).
struct Design {
  std::vector<std::string> names;
  std::size_t rows = 0;
  std::vector<double> values;  // rows × names.size(), column-major
  std::optional<std::size_t> constantTerm;

  std::span<const double> column(std::size_t position) const { return {values.data() + position * rows, rows}; }
  void addColumn(std::string name, std::span<const double> cells);
  // A column of `rows` ones.
  void addConstant(std::size_t rows, std::string name = "Intercept");
};

enum class Optimizer { Newton, Bfgs, Lbfgs };

// One term's estimate: coefficient, standard error, statistic (t or Wald z), two-sided p value and
// the bounds of its 95 % confidence interval.
struct Estimate {
  std::string term;
  double coef = 0, stdErr = 0, statistic = 0, pValue = 0, lower = 0, upper = 0;
};

struct FitResult {
  std::string model;       // "OLS", "Logit", "Poisson" or "MNLogit"
  std::string method;      // "Least Squares", "MLE"
  std::size_t observations = 0;
  double dfModel = 0, dfResid = 0;
  bool tStatistics = false;  // least squares: t on dfResid; otherwise normal z
  bool converged = true;
  int iterations = 0;
  double logLikelihood = 0;
  double rSquared = 0;      // least squares only
  double pseudoRSquared = 0;  // maximum likelihood only (McFadden, against the constant-only model)
  // One block of estimates, or for the multinomial model one per outcome level but the lowest, in
  // ascending order of level (`levels` holds every level, the reference first).
  std::vector<std::vector<Estimate>> blocks;
  std::vector<double> levels;
  std::vector<double> params;  // every coefficient, block after block
};

// Ordinary least squares of `y` on the design (a QR of the centred, scaled design with the
// outcome beside it); rows × columns with rows > columns and a design of full column rank.
FitResult fitLeastSquares(const Design& design, std::span<const double> y);
// The maximum-likelihood fits run at most `maxiter` iterations (none when it is 0 or below); a fit
// stopped by the limit reports the estimate reached, not converged. Every optimiser stops once the
// Newton decrement puts every coefficient within 1e-7 of its standard errors of the optimum, so that
// the size of the counts and the units of the columns do not matter: counts up to 2^53 (beyond, a
// double holds no longer every whole count, and larger counts are refused), whose log-likelihood
// rounds away the difference of many standard errors from a mean count of about 1e10 (the line
// searches then go by the slopes).
// Where no step improves the fit at double precision, it stops there, converged within 1e-6
// standard errors or within what the coefficients' last digits can tell apart (a unit of the last
// digit of a linear predictor of 30, at counts of 1e13 over 50,000 rows, is several millionths of
// a standard error). Newton, BFGS and L-BFGS (10 pairs; quasi_newton.h) all search in the
// orthogonal coordinates.
// `modelled` is what the failure texts call the variable `y` holds: the outcome ("结果变量") unless
// the caller names another (the propensity score's model of a treatment).
inline constexpr std::string_view kOutcomeVariable = "结果变量";
// Logistic regression of an outcome of 0s and 1s.
FitResult fitLogistic(const Design& design, std::span<const double> y, Optimizer optimizer, int maxiter,
                      std::string_view modelled = kOutcomeVariable);
// Poisson regression with log link of a count outcome (non-negative values, at most 2^53).
FitResult fitPoisson(const Design& design, std::span<const double> y, Optimizer optimizer, int maxiter,
                     std::string_view modelled = kOutcomeVariable);
// Multinomial logistic regression; the lowest distinct value of `y` is the reference level.
FitResult fitMultinomial(const Design& design, std::span<const double> y, Optimizer optimizer, int maxiter,
                         std::string_view modelled = kOutcomeVariable);

// The logistic function of every row's linear predictor X·params.
std::vector<double> logisticProbabilities(const Design& design, std::span<const double> params);

// The `fraction` quantile (0 ≤ fraction ≤ 1) of ascending `sorted` values by linear interpolation:
// position fraction · (n − 1), counted from 0. NaN for no values.
double quantileSorted(std::span<const double> sorted, double fraction);

// For every query value, the position within `reference` of its nearest value (smallest absolute
// difference; the first in `reference` order among equally near ones) and that distance. Exact.
// Throws Error when `reference` is empty or a query or reference value is NaN.
struct Neighbour {
  std::size_t position;
  double distance;
};
std::vector<Neighbour> nearestNeighbours(std::span<const double> reference, std::span<const double> queries);

}  // namespace veltora::stats
