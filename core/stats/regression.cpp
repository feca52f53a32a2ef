#include "core/stats/regression.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <utility>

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
// A design of full rank whose columns the cells' digits hardly tell apart (requireFullRank).
constexpr const char* kNearCollinear = "设计矩阵接近奇异，无法可靠地估计模型：";
// With a design of full rank, an information matrix that cannot be inverted or estimates that are
// not finite mean that the likelihood has no maximum: the estimates run off to infinity.
std::string separated(std::string_view modelled) {
  return "数据完全分离：" + std::string(modelled) + "可由自变量完全预测，无法得到有限的估计值";
}
// Beyond 2^53 a double no longer holds every whole count, and the log-likelihood's terms lose the
// digits that tell one estimate from another.
constexpr double kLargestCount = 9007199254740992.0;
constexpr const char* kCountsBeyond = "的计数超过 2^53（9007199254740992），超出泊松回归能精确计算的范围，无法拟合";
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

// A column as a failure text names it: the constant term as "常数项", any other by its quoted name.
std::string named(const Design& design, std::size_t j) {
  return design.constantTerm == j ? std::string("常数项") : "'" + text::boundedExcerpt(design.names[j]) + "'";
}
// The subject of a failure text: "变量 'x'", or "常数项".
std::string subject(const Design& design, std::size_t j) {
  return design.constantTerm == j ? std::string("常数项") : "变量 " + named(design, j);
}
// "与 'a'、'b' …", "与常数项、'b' …": a blank only beside a quoted name.
std::string withColumns(const Design& design, const std::vector<std::size_t>& columns, std::string_view relation) {
  std::string list;
  for (std::size_t i = 0; i < columns.size(); ++i) list += (i ? "、" : "") + named(design, columns[i]);
  const auto quotedAt = [&](std::size_t i) { return design.constantTerm != columns[i]; };
  return " 与" + std::string(quotedAt(0) ? " " : "") + list + (quotedAt(columns.size() - 1) ? " " : "") +
         std::string(relation);
}

// What the fits keep of one column of the design: its mean (taken out where the design has a
// constant), the norm of what is left, and ‖x‖ / ‖x − mean‖, by which a rounding of the cells in
// their last digits grows in the centred column (for a date code 20240101…20240131, 2·10⁶).
struct ColumnShape {
  double mean = 0, scale = 0, rounding = 1;
  bool zero = false, constant = false;
};

// max |cells − shift|.
double largestOffset(std::span<const double> cells, double shift) {
  double largest = 0;
  for (double v : cells) largest = std::max(largest, std::abs(v - shift));
  return largest;
}
// ‖cells − shift‖; scaled by the largest offset where a square could overflow or vanish.
double offsetNorm(std::span<const double> cells, double shift) {
  double squares = 0;
  for (double v : cells) squares += (v - shift) * (v - shift);
  if (squares > 1e-280 && squares < 1e280) return std::sqrt(squares);
  const double largest = largestOffset(cells, shift);
  if (!(largest > 0)) return 0;
  squares = 0;
  for (double v : cells) squares += ((v - shift) / largest) * ((v - shift) / largest);
  return largest * std::sqrt(squares);
}
// The mean to its last digits (a compensated sum), scaled where the sum could overflow.
double accurateMean(std::span<const double> cells, double largest) {
  CompensatedSum sum;
  if (largest > 1e290) {
    for (double v : cells) sum.add(v / largest);
    return sum.value() / static_cast<double>(cells.size()) * largest;
  }
  for (double v : cells) sum.add(v);
  return sum.value() / static_cast<double>(cells.size());
}

// The upper triangle R (min(rows, cols) × cols) of a Householder QR of `block`.
MatrixXd upperFactor(const MatrixXd& block) {
  const Eigen::HouseholderQR<MatrixXd> qr(block);
  const Eigen::Index m = std::min(block.rows(), block.cols());
  return qr.matrixQR().topRows(m).triangularView<Eigen::Upper>();
}

// The R factor (cols × cols, upper triangular) of the QR of a tall matrix whose rows `fill(begin,
// count, block)` writes piece by piece: each piece of kRowGrain rows is factored on a worker, and
// the stacked factors once more (a tall-skinny QR). The pieces depend on the row count only, so
// the factor is the same on any number of threads.
MatrixXd triangularFactor(std::size_t rows, Eigen::Index cols,
                          const std::function<void(Eigen::Index begin, Eigen::Index count, MatrixXd& block)>& fill) {
  std::vector<MatrixXd> parts((rows + kRowGrain - 1) / kRowGrain);
  platform::parallelFor(rows, kRowGrain, [&](std::size_t begin, std::size_t end) {
    MatrixXd block(static_cast<Eigen::Index>(end - begin), cols);
    fill(static_cast<Eigen::Index>(begin), static_cast<Eigen::Index>(end - begin), block);
    parts[begin / kRowGrain] = upperFactor(block);
  });
  Eigen::Index stackedRows = 0;
  for (const MatrixXd& part : parts) stackedRows += part.rows();
  MatrixXd stacked(stackedRows, cols);
  Eigen::Index at = 0;
  for (const MatrixXd& part : parts) {
    stacked.middleRows(at, part.rows()) = part;
    at += part.rows();
  }
  const MatrixXd top = parts.size() == 1 ? parts.front() : upperFactor(stacked);
  MatrixXd out = MatrixXd::Zero(cols, cols);
  out.topRows(top.rows()) = top;
  return out;
}

// An allocator whose elements are left as the memory holds them, for a vector that is written whole
// before it is read (clearing tens of megabytes first would cost as much again).
template <class T>
struct Uncleared : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = Uncleared<U>;
  };
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// The design in the coordinates in which its rank is judged and the fits run. Z is the design
// with every column but the constant centred (where the design has a constant: the first column
// whose cells are all equal and not 0) and scaled to norm 1; R is its triangular factor, taken
// column after column in design order, so that |R_jj| is the part of column j that the columns
// before it do not span (1 for a column orthogonal to them, 0 for one they make up exactly). A date
// code 20240101…20240131 or a count 1e8 + 0…99 is then a column like any other, where the cross
// product X'X of the raw design loses every digit that tells it from the constant.
//
// The fits work on W = Z R⁻¹ √n, whose columns are orthogonal with mean square 1: b = T u maps
// its coefficients back to the design's, and neither the optimisers nor the inverted information
// see how nearly collinear the columns are.
struct Basis {
  std::optional<std::size_t> constant;
  double constantValue = 1;
  std::vector<ColumnShape> shapes;
  MatrixXd r;
  // Only for the maximum-likelihood fits: W (rows × columns, column after column; allocated
  // without being cleared, and written piece by piece of rows on the workers) and T.
  Eigen::Index rows = 0;
  std::vector<double, Uncleared<double>> working;
  MatrixXd toOriginal;

  ConstMatrixMap workingMatrix() const { return ConstMatrixMap(working.data(), rows, r.cols()); }
};

// Z's cells of rows [begin, begin + count) into the first columns of `block`.
void centredRows(const Design& design, const Basis& basis, Eigen::Index begin, Eigen::Index count, MatrixXd& block) {
  for (std::size_t j = 0; j < design.names.size(); ++j) {
    const ColumnShape& shape = basis.shapes[j];
    const double* cells = design.values.data() + j * design.rows + begin;
    auto out = block.col(static_cast<Eigen::Index>(j));
    if (shape.zero || !(shape.scale > 0)) {
      out.setZero();
      continue;
    }
    const double inverse = 1 / shape.scale;  // the factor the coefficients' map uses
    for (Eigen::Index i = 0; i < count; ++i) out[i] = (cells[i] - shape.mean) * inverse;
  }
}

// The design's columns described, each cell finite, and the constant found.
Basis describedColumns(const Design& design) {
  Basis basis;
  const std::size_t k = design.names.size();
  basis.shapes.resize(k);
  std::vector<double> largest(k, 0);
  std::vector<uint8_t> finite(k, 1);
  platform::parallelTasks(k, [&](std::size_t j) {
    const auto cells = design.column(j);
    ColumnShape& shape = basis.shapes[j];
    bool zero = true, constant = true, allFinite = true;
    double top = 0;
    for (double v : cells) {
      allFinite = allFinite && std::isfinite(v);
      zero = zero && v == 0;
      constant = constant && v == cells.front();
      top = std::max(top, std::abs(v));
    }
    shape.zero = zero;
    shape.constant = constant;
    largest[j] = top;
    finite[j] = allFinite;
  });
  for (std::size_t j = 0; j < k; ++j) {
    if (finite[j]) continue;
    const auto cells = design.column(j);
    if (std::any_of(cells.begin(), cells.end(), [](double v) { return std::isnan(v); }))
      throw Error(subject(design, j) + " 含有缺失值，无法拟合模型");
    throw Error(subject(design, j) + " 含有无穷大的值，无法拟合模型");
  }
  for (std::size_t j = 0; j < k && !basis.constant; ++j) {
    if (basis.shapes[j].constant && !basis.shapes[j].zero) {
      basis.constant = j;
      basis.constantValue = design.column(j).front();
    }
  }
  const double n = static_cast<double>(design.rows);
  platform::parallelTasks(k, [&](std::size_t j) {
    ColumnShape& shape = basis.shapes[j];
    if (shape.zero) return;
    if (j == basis.constant) {
      shape.scale = std::abs(basis.constantValue) * std::sqrt(n);
      return;
    }
    // Another constant centres to nothing: it is collinear with the constant (scale 0).
    if (shape.constant && basis.constant) return;
    const auto cells = design.column(j);
    shape.mean = basis.constant ? accurateMean(cells, largest[j]) : 0.0;
    shape.scale = offsetNorm(cells, shape.mean);
    // ‖x‖ / ‖x − mean‖, with ‖x‖² = ‖x − mean‖² + n·mean².
    const double ratio = shape.mean / shape.scale;
    shape.rounding = std::sqrt(1 + n * ratio * ratio);
  });
  return basis;
}

// The weights w of the columns before j that make up the part of Z's column j they span:
// R[0:j, 0:j] w = R[0:j, j].
VectorXd spanWeights(const MatrixXd& r, Eigen::Index j) {
  return r.topLeftCorner(j, j).triangularView<Eigen::Upper>().solve(r.col(j).head(j));
}

// Throws unless the design has full rank, naming its columns: a column of zeros, a constant
// beside the constant, or the first column, in design order, that the columns before it make up,
// with those of them it is made of (the constant among them where the means leave a part of it):
// - exactly ("完全共线"), where what sets it apart from them is within the rounding of the cells
//   (16 units of the last digits of the columns involved, as their cells count them, and of the
//   factorisation's own);
// - numerically ("数值上接近共线"), where it is within the square root of that: more than half of
//   the digits the cells carry would be spent on telling the columns apart, and an estimate would
//   tell more of the rounding than of the data. A column a millionth (relative) from another is
//   apart by far more than that, and is fitted.
std::optional<std::string> rankFailure(const Design& design, const Basis& basis) {
  const std::size_t k = design.names.size();
  if (design.rows < k) return std::string("观测数不足以拟合模型");
  for (std::size_t j = 0; j < k; ++j) {
    const ColumnShape& shape = basis.shapes[j];
    if (shape.zero) return kCollinear + subject(design, j) + " 全为 0";
    if (shape.constant && j != basis.constant)
      return kCollinear + subject(design, j) + " 是常数（每行取值相同），" +
             withColumns(design, {*basis.constant}, "完全共线").substr(1);
  }
  const double eps = std::numeric_limits<double>::epsilon();
  const double factorisation = std::sqrt(static_cast<double>(design.rows)) / 8;
  for (std::size_t j = 0; j < k; ++j) {
    const auto at = static_cast<Eigen::Index>(j);
    const double apart = std::abs(basis.r(at, at));
    const VectorXd w = spanWeights(basis.r, at);
    double rounding = basis.shapes[j].rounding, weight = 1;
    for (Eigen::Index i = 0; i < at; ++i) {
      rounding += std::abs(w[i]) * basis.shapes[static_cast<std::size_t>(i)].rounding;
      weight += std::abs(w[i]);
    }
    const double noise = eps * (rounding + weight * factorisation);
    const bool exact = apart <= 16 * noise;
    if (!exact && apart > std::sqrt(noise)) continue;
    // The columns of a weight of note, and the constant where the means leave a part of it in
    // the column (the centred columns carry none): x_j = Σ a_i x_i + γ x_c, γ from terms whose
    // sizes add up to `size`; beyond what rounding them leaves (more where the columns before j
    // are themselves near one another, as their factor's least diagonal tells).
    std::vector<std::size_t> parts;
    const ColumnShape& own = basis.shapes[j];
    double gamma = own.mean / basis.constantValue, size = std::abs(gamma);
    for (Eigen::Index i = 0; i < at; ++i) {
      const auto column = static_cast<std::size_t>(i);
      const double a = own.scale * w[i] / basis.shapes[column].scale;
      const double term = column == basis.constant ? a : -a * basis.shapes[column].mean / basis.constantValue;
      gamma += term;
      size += std::abs(term);
      if (column != basis.constant && std::abs(w[i]) > 1e-6) parts.push_back(column);
    }
    double least = 1;
    for (Eigen::Index i = 0; i < at; ++i) least = std::min(least, std::abs(basis.r(i, i)));
    // Of a column only near others, the constant's part must also be of note in the column itself.
    if (basis.constant && std::abs(gamma) > 1000 * eps * size / least &&
        (exact || std::abs(gamma) * basis.shapes[*basis.constant].scale > 1e-6 * own.rounding * own.scale))
      parts.insert(std::upper_bound(parts.begin(), parts.end(), *basis.constant), *basis.constant);
    const std::string relation = exact ? "完全共线" : "数值上接近共线";
    const std::string cause = parts.empty() ? " 与其他变量" + relation : withColumns(design, parts, relation);
    return (exact ? kCollinear : kNearCollinear) + subject(design, j) + cause;
  }
  return std::nullopt;
}

void requireFullRank(const Design& design, const Basis& basis) {
  if (const auto failure = rankFailure(design, basis)) throw Error(*failure);
}

// b = S z: the design's coefficients of coefficients z of Z (without its R).
MatrixXd centringMap(const Basis& basis) {
  const auto k = static_cast<Eigen::Index>(basis.shapes.size());
  MatrixXd s = MatrixXd::Zero(k, k);
  for (Eigen::Index j = 0; j < k; ++j) {
    const ColumnShape& shape = basis.shapes[static_cast<std::size_t>(j)];
    s(j, j) = 1 / shape.scale;
    if (basis.constant && static_cast<std::size_t>(j) != *basis.constant)
      s(static_cast<Eigen::Index>(*basis.constant), j) = -shape.mean / basis.constantValue / shape.scale;
  }
  return s;
}

// A column whose part outside the span of the columns before it is at least this (of its norm 1)
// is told apart from them by Z'Z as well as by a QR.
constexpr double kWellApart = 1e-4;

// The design described, its rank judged, and for the maximum-likelihood fits W and T.
Basis workingBasis(const Design& design) {
  Basis basis = describedColumns(design);
  const auto k = static_cast<Eigen::Index>(design.names.size());
  // The Cholesky factor of Z'Z where every column stands well apart from those before it (its
  // diagonal then holds to a few millionths, and the columns are of full rank); the QR of Z, which
  // holds to the last digits, where one does not, and for naming the columns of a failure.
  MatrixXd gram;
  sumOverRows(design.rows, k, nullptr, &gram, [&](Eigen::Index begin, Eigen::Index n, VectorXd*, MatrixXd* h) {
    MatrixXd block(n, k);
    centredRows(design, basis, begin, n, block);
    *h = block.transpose() * block;
    return 0.0;
  });
  const Eigen::LLT<MatrixXd> cholesky(gram);
  if (cholesky.info() == Eigen::Success) basis.r = cholesky.matrixU();
  if (cholesky.info() != Eigen::Success || !(basis.r.diagonal().minCoeff() >= kWellApart) || rankFailure(design, basis))
    basis.r = triangularFactor(design.rows, k, [&](Eigen::Index begin, Eigen::Index count, MatrixXd& block) {
      centredRows(design, basis, begin, count, block);
    });
  requireFullRank(design, basis);
  const double root = std::sqrt(static_cast<double>(design.rows));
  basis.rows = static_cast<Eigen::Index>(design.rows);
  basis.working.resize(design.values.size());
  // W = Z (R⁻¹ √n) and T = S (R⁻¹ √n) with the same matrix, so that X T is W to the rounding of
  // the products.
  const MatrixXd inverse = basis.r.triangularView<Eigen::Upper>().solve(MatrixXd::Identity(k, k)) * root;
  const auto n = static_cast<Eigen::Index>(design.rows);
  platform::parallelFor(design.rows, kRowGrain, [&](std::size_t begin, std::size_t end) {
    const auto first = static_cast<Eigen::Index>(begin), count = static_cast<Eigen::Index>(end - begin);
    MatrixXd block(count, k);
    centredRows(design, basis, first, count, block);
    Eigen::Map<MatrixXd, 0, Eigen::OuterStride<>>(basis.working.data() + first, count, k, Eigen::OuterStride<>(n))
        .noalias() = block * inverse;
  });
  basis.toOriginal = centringMap(basis) * inverse;
  return basis;
}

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

// BFGS or L-BFGS (quasi_newton.h) on the mean negative log-likelihood, in the working coordinates
// (whose columns are orthogonal with mean square 1: a column of ages in years and a 0/1 flag weigh
// alike). The search stops once every coefficient is within kStandardErrors standard errors of the
// optimum, whatever the size of the counts or the units of the columns.
Optimum quasiNewton(const Likelihood& model, const VectorXd& start, int maxiter, std::size_t rows,
                    QuasiNewtonUpdate update) {
  const Eigen::Index size = model.size;
  const double scale = 1.0 / static_cast<double>(rows);
  SmoothObjective objective;
  objective.size = static_cast<std::size_t>(size);
  objective.rounding = model.rounding * scale;
  objective.valueAndGradient = [&](std::span<const double> x, std::span<double> g) {
    VectorXd gradient(size);
    const double value = model.valueAndGradient(Eigen::Map<const VectorXd>(x.data(), size), gradient) * scale;
    Eigen::Map<VectorXd>(g.data(), size) = gradient * scale;
    return value;
  };
  objective.hessian = [&](std::span<const double> x, std::span<double> h) {
    Eigen::Map<MatrixXd>(h.data(), size, size) = model.hessian(Eigen::Map<const VectorXd>(x.data(), size)) * scale;
  };
  objective.resolution = [&](std::span<const double> x, std::span<const double> h) {
    const VectorXd spacing =
        kRoundingUnits * std::numeric_limits<double>::epsilon() * Eigen::Map<const VectorXd>(x.data(), size).cwiseAbs();
    return resolutionOf(Eigen::Map<const MatrixXd>(h.data(), size, size), spacing);
  };
  // For the mean over n rows, sqrt(n) times the decrement is the distance in standard errors.
  const double tolerance = kStandardErrors / std::sqrt(static_cast<double>(rows));
  const QuasiNewtonOutcome found =
      minimiseQuasiNewton(objective, {start.data(), static_cast<std::size_t>(size)}, update, maxiter, tolerance);
  Optimum out;
  out.params = Eigen::Map<const VectorXd>(found.x.data(), size);
  out.converged = found.converged;
  out.iterations = found.iterations;
  return out;
}

// Runs the chosen optimiser from `start`, in the working coordinates.
Optimum optimise(const Likelihood& model, std::size_t rows, VectorXd start, Optimizer optimizer, int maxiter) {
  maxiter = std::max(maxiter, 0);  // a negative limit runs no iteration
  Optimum out = optimizer == Optimizer::Newton
                    ? newton(model, std::move(start), maxiter)
                    : quasiNewton(model, start, maxiter, rows,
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

// The least share of the design's own information W'W / n that the mean information of the fit
// keeps in any direction of the coefficients (working coordinates, the design's blocks in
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
// inverted in the working coordinates and mapped back with the estimate.
void fillMaximumLikelihood(FitResult& result, const Design& design, const Likelihood& model, const Optimum& optimum,
                           std::size_t blocks, const Basis& basis) {
  const std::size_t k = design.names.size();
  // W'W / n is the identity (to the digits its orthogonality keeps, far finer than the share).
  const MatrixXd reference = MatrixXd::Identity(model.size, model.size);
  const MatrixXd working = model.hessian(optimum.params);
  if (!working.allFinite() || informationShare(working / static_cast<double>(design.rows), reference) < kVanishingShare)
    throw Error(model.divergence);
  Eigen::FullPivLU<MatrixXd> lu(working);
  if (!lu.isInvertible()) throw Error(model.divergence);
  const MatrixXd map = blockDiagonal(basis.toOriginal, model.size);
  const MatrixXd covariance = map * lu.inverse() * map.transpose();
  const VectorXd params = perBlock(basis.toOriginal, optimum.params);
  result.blocks.assign(blocks, {});
  for (std::size_t b = 0; b < blocks; ++b) {
    for (std::size_t j = 0; j < k; ++j) {
      const auto at = static_cast<Eigen::Index>(b * k + j);
      result.blocks[b].push_back(estimate(design.names[j], params[at], covariance(at, at), false, 0));
    }
  }
  result.params.assign(params.data(), params.data() + params.size());
  result.converged = optimum.converged;
  result.iterations = optimum.iterations;
  result.logLikelihood = -model.value(optimum.params);
  result.observations = design.rows;
  result.method = "MLE";
  result.dfModel = static_cast<double>(blocks * (k - 1));
  result.dfResid = static_cast<double>(design.rows) - static_cast<double>(blocks * k);
  result.tStatistics = false;
}

}  // namespace

void Design::addColumn(std::string name, std::span<const double> cells) {
  if (names.empty()) rows = cells.size();
  assert(cells.size() == rows);
  names.push_back(std::move(name));
  values.insert(values.end(), cells.begin(), cells.end());
}

void Design::addConstant(std::size_t count, std::string name) {
  constantTerm = names.size();
  addColumn(std::move(name), std::vector<double>(count, 1.0));
}

FitResult fitLeastSquares(const Design& design, std::span<const double> y) {
  checkShape(design, y);
  for (double v : y) {
    if (!std::isfinite(v)) throw Error(std::string(kOutcomeVariable) + "含有缺失值或无穷大的值，无法拟合模型");
  }
  const auto k = static_cast<Eigen::Index>(design.names.size());
  if (design.rows <= design.names.size()) throw Error("观测数不足以拟合模型");
  // A QR of Z with the outcome beside it (centred beside a constant, and scaled like the columns):
  // the coefficients of Z, and the residuals' norm, to the last digits the design allows.
  Basis basis = describedColumns(design);
  const double mean = basis.constant ? accurateMean(y, largestOffset(y, 0)) : 0.0;
  const double spread = largestOffset(y, mean);
  const double unit = spread > 0 ? spread : 1.0;
  const MatrixXd factor = triangularFactor(design.rows, k + 1, [&](Eigen::Index begin, Eigen::Index count, MatrixXd& block) {
    centredRows(design, basis, begin, count, block);
    for (Eigen::Index i = 0; i < count; ++i) block(i, k) = (y[static_cast<std::size_t>(begin + i)] - mean) / unit;
  });
  basis.r = factor.topLeftCorner(k, k);
  requireFullRank(design, basis);
  const auto r = basis.r.triangularView<Eigen::Upper>();
  const MatrixXd s = centringMap(basis);
  VectorXd beta = s * (r.solve(factor.col(k).head(k)) * unit);
  if (basis.constant) beta[static_cast<Eigen::Index>(*basis.constant)] += mean / basis.constantValue;
  const double rss = std::pow(factor(k, k) * unit, 2);
  const double n = static_cast<double>(design.rows);
  const double dfResid = n - static_cast<double>(k);
  const double sigma2 = rss / dfResid;
  // (X'X)⁻¹ = S R⁻¹ R⁻ᵀ Sᵀ.
  const MatrixXd half = s * r.solve(MatrixXd::Identity(k, k));
  const MatrixXd inverse = half * half.transpose();
  FitResult result;
  result.model = "OLS";
  result.method = "Least Squares";
  result.observations = design.rows;
  result.tStatistics = true;
  result.dfResid = dfResid;
  result.blocks.assign(1, {});
  for (Eigen::Index j = 0; j < k; ++j)
    result.blocks[0].push_back(estimate(design.names[static_cast<std::size_t>(j)], beta[j], sigma2 * inverse(j, j), true, dfResid));
  result.params.assign(beta.data(), beta.data() + k);
  result.dfModel = static_cast<double>(k) - (basis.constant ? 1 : 0);
  const double tss = std::pow(offsetNorm(y, mean), 2);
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
  const Basis basis = workingBasis(design);
  const ConstMatrixMap x = basis.workingMatrix();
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
  const Optimum optimum = optimise(model, design.rows, VectorXd::Zero(x.cols()), optimizer, maxiter);
  // An estimate on which every row's linear predictor has the sign of its outcome is itself a plane
  // that divides the outcomes: the likelihood has no maximum, whatever the optimiser reached.
  const VectorXd eta = x * optimum.params;
  bool divides = true;
  for (Eigen::Index i = 0; i < eta.size() && divides; ++i)
    divides = (outcome[i] == 1 && eta[i] > 0) || (outcome[i] == 0 && eta[i] < 0);
  if (divides) throw Error(model.divergence);
  FitResult result;
  result.model = "Logit";
  fillMaximumLikelihood(result, design, model, optimum, 1, basis);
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
    if (v > kLargestCount) throw Error(std::string(modelled) + kCountsBeyond);
  }
  // Counts that are all 0 have no finite estimate: the constant runs off to minus infinity.
  if (std::all_of(y.begin(), y.end(), [](double v) { return v == 0; })) throw Error(kCountsVanish);
  const Basis basis = workingBasis(design);
  const ConstMatrixMap x = basis.workingMatrix();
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
  // Start from the constant-only fit, the log of the mean count: the constant x_c / v is
  // sign(v) · W R[:, c] in the working coordinates.
  VectorXd start = VectorXd::Zero(x.cols());
  const double mean = outcome.mean();
  if (const auto constant = basis.constant)
    start = std::log(mean) * (basis.constantValue > 0 ? 1.0 : -1.0) * basis.r.col(static_cast<Eigen::Index>(*constant));
  const Optimum optimum = optimise(model, design.rows, start, optimizer, maxiter);
  FitResult result;
  result.model = "Poisson";
  fillMaximumLikelihood(result, design, model, optimum, 1, basis);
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
  const Basis basis = workingBasis(design);
  const ConstMatrixMap x = basis.workingMatrix();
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
  const Optimum optimum = optimise(model, design.rows, VectorXd::Zero(k * blocks), optimizer, maxiter);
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
  fillMaximumLikelihood(result, design, model, optimum, static_cast<std::size_t>(blocks), basis);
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
