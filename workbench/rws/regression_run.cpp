/*
 * Runs one regression request and returns its text report together with a coefficient table. Rows
 * lacking a value in any used variable are dropped once, and the same row list feeds the design
 * and the outcome, which keeps them aligned. The fit is then read twice, first for the summary
 * text and then for the table, where coefficients and bounds are also exponentiated. The
 * propensity analysis shares the row filter, the numeric conversion and the design builder, and
 * unlike run_regression it lets text columns in as indicators.
 */
#include "workbench/rws/regression_run.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <set>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/numbers.h"
#include "core/table/render.h"
#include "core/text/pyformat.h"
#include "core/text/unicode.h"
#include "workbench/rws/encoding.h"

namespace veltora::workbench::rws {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;
using text::padLeft;
using text::padRight;

namespace {

// Keeps the first of each name in the order given, so design columns follow the order of the
// terms. A repeated term would otherwise put two identical columns into the design, and their
// coefficients would have no unique solution.
std::vector<std::string> uniqueNames(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

// The iteration limit's text as a whole decimal number.
int readMaxiter(const std::string& text) {
  const std::string_view digits = text::strip(text);
  std::string_view body = digits;
  // The sign is skipped for the digit test only; the conversion below reads the text with it.
  // "12", "+12" and "-3" pass, while "1.5", "1e3" and an empty text are refused.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  const bool whole = !body.empty() && std::all_of(body.begin(), body.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!whole) throw Error("最大迭代次数不是整数: '" + text + "'");
  const double value = std::strtod(std::string(digits).c_str(), nullptr);
  // Clamped while still a double, because casting a value outside the range of int is undefined:
  // "99999999999" becomes INT_MAX.
  return static_cast<int>(std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

const std::vector<std::string> kBlockHeadings{"coef", "std err", "z", "P>|z|", "[0.025", "0.975]"};

std::string modelTitle(const stats::FitResult& fit) {
  if (fit.model == "OLS") return "OLS Regression Results";
  if (fit.model == "Logit") return "Logit Regression Results";
  if (fit.model == "Poisson") return "Poisson Regression Results";
  return "MNLogit Regression Results";
}

// The summary: a header block, then the coefficient block(s), every value at full precision.
// An outcome level as the outcome column writes it: whole numbers without a decimal point.
std::string levelText(const Column& outcome, double level) {
  // The fit holds levels as doubles, so the column's type decides the form: 1.0 is written "1" for
  // an Int64 outcome and "True" for a Bool one.
  if (outcome.type() == ColumnType::Int64) return std::to_string(static_cast<int64_t>(level));
  if (outcome.type() == ColumnType::Bool) return level != 0 ? "True" : "False";
  return text::floatRepr(level);
}

std::string summaryText(const stats::FitResult& fit, const std::string& outcome, const Column& outcomeColumn,
                        std::size_t rowsInTable) {
  const std::string rule(78, '=');
  std::string out = padLeft(modelTitle(fit), 52) + "\n" + rule + "\n";
  auto line = [&](const std::string& label, const std::string& value) { out += padRight(label, 22) + value + "\n"; };
  line("Dep. Variable:", outcome);
  line("Model:", fit.model);
  line("Method:", fit.method);
  line("No. Observations:", std::to_string(fit.observations));
  // Shown only when rows were dropped: 100 rows in the table and 93 observations give "7 (missing
  // values)".
  if (rowsInTable != fit.observations)
    line("Rows left out:", std::to_string(rowsInTable - fit.observations) + " (missing values)");
  line("Df Residuals:", text::floatRepr(fit.dfResid));
  line("Df Model:", text::floatRepr(fit.dfModel));
  // This flag also picks the headings further down: t statistics go with R-squared, z statistics
  // with the lines on convergence and the pseudo R-squared.
  if (fit.tStatistics) {
    line("R-squared:", text::floatRepr(fit.rSquared));
  } else {
    line("Converged:", fit.converged ? "True" : "False");
    line("Iterations:", std::to_string(fit.iterations));
    line("Pseudo R-squ.:", text::floatRepr(fit.pseudoRSquared));
  }
  line("Log-Likelihood:", text::floatRepr(fit.logLikelihood));
  out += rule + "\n";
  // A copy, because the constant list also supplies the heading rows of the result table.
  std::vector<std::string> headings = kBlockHeadings;
  if (fit.tStatistics) headings[2] = "t", headings[3] = "P>|t|";
  for (std::size_t block = 0; block < fit.blocks.size(); ++block) {
    std::vector<std::vector<std::string>> rows;
    // Without levels there is one block, headed by the outcome's name. Otherwise the first level
    // has no block of its own, so block b belongs to levels[b + 1]: with levels 1, 2 and 3, block
    // 0 is headed by 2 and block 1 by 3.
    std::vector<std::string> first{fit.levels.empty() ? outcome : outcome + "=" + levelText(outcomeColumn, fit.levels[block + 1])};
    first.insert(first.end(), headings.begin(), headings.end());
    rows.push_back(first);
    for (const stats::Estimate& e : fit.blocks[block]) {
      rows.push_back({e.term, text::floatRepr(e.coef), text::floatRepr(e.stdErr), text::floatRepr(e.statistic),
                      text::floatRepr(e.pValue), text::floatRepr(e.lower), text::floatRepr(e.upper)});
    }
    // The widths cover the heading and the rows of this block alone, so blocks may differ in
    // width. They are counted in code points, since the byte length of a Chinese name would make
    // its column too wide.
    std::vector<std::size_t> widths(7, 0);
    for (const auto& row : rows)
      for (std::size_t c = 0; c < 7; ++c) widths[c] = std::max(widths[c], text::codePointLength(row[c]));
    for (std::size_t r = 0; r < rows.size(); ++r) {
      out += padRight(rows[r][0], widths[0]);
      for (std::size_t c = 1; c < 7; ++c) out += "  " + padLeft(rows[r][c], widths[c]);
      out += "\n";
      if (r == 0) out += std::string(78, '-') + "\n";
    }
    out += rule + "\n";
  }
  return out;
}

// One line per column: the name and the cell's text, as the source tool prints a row.
std::string rowText(const Table& t, std::size_t row) {
  std::size_t width = 0;
  for (const std::string& name : t.names()) width = std::max(width, text::codePointLength(name));
  std::string out;
  for (std::size_t c = 0; c < t.columnCount(); ++c)
    out += (c ? "\n" : "") + padRight(t.name(c), width) + "    " + t.text(row, c);
  return out;
}

}  // namespace

std::string modelFormula(const std::string& outcome, const std::vector<std::string>& terms) {
  std::string out = outcome + " ~ ";
  for (std::size_t i = 0; i < terms.size(); ++i) out += (i ? " + " : "") + terms[i];
  return out;
}

std::vector<uint32_t> completeRows(const Table& df, const std::vector<std::string>& columns) {
  // A flag is only ever cleared, so a row stays only if each named column has a value in it. With
  // a NaN in row 1 of three rows the result is 0, 2; an empty list of columns keeps all rows.
  std::vector<uint8_t> keep(df.rowCount(), 1);
  for (const std::string& name : uniqueNames(columns)) {
    const Column& column = df.column(name);
    if (column.type() == ColumnType::Int64 || column.type() == ColumnType::Bool) continue;  // never missing
    if (column.type() == ColumnType::Float64) {
      const auto values = column.float64s();
      for (std::size_t row = 0; row < values.size(); ++row) {
        if (std::isnan(values[row])) keep[row] = 0;
      }
      continue;
    }
    for (std::size_t row = 0; row < column.size(); ++row) {
      if (column.isNa(row)) keep[row] = 0;
    }
  }
  std::vector<uint32_t> rows;
  for (uint32_t row = 0; row < keep.size(); ++row) {
    if (keep[row]) rows.push_back(row);
  }
  return rows;
}

// Entry i of the result belongs to rows[i], not to table row i. A NaN in a Float64 column passes
// through unchanged, so callers filter with completeRows first. A column of any other type than
// the three below throws, even when `rows` is empty.
std::vector<double> numericValues(const Table& df, const std::string& name, const std::vector<uint32_t>& rows) {
  const Column& column = df.column(name);
  std::vector<double> out;
  out.reserve(rows.size());
  switch (column.type()) {
    case ColumnType::Int64: {
      const auto values = column.int64s();
      for (uint32_t row : rows) out.push_back(static_cast<double>(values[row]));
      break;
    }
    case ColumnType::Float64: {
      const auto values = column.float64s();
      for (uint32_t row : rows) out.push_back(values[row]);
      break;
    }
    case ColumnType::Bool: {
      const auto values = column.bools();
      for (uint32_t row : rows) out.push_back(values[row] ? 1.0 : 0.0);
      break;
    }
    default: throw Error("变量 '" + name + "' 不是数值类型！");
  }
  return out;
}

stats::Design modelDesign(const Table& df, const std::vector<std::string>& terms, bool textIndicators,
                          const std::vector<uint32_t>& rows) {
  stats::Design design;
  // An estimate with one column per term plus the constant; a text term with several levels can
  // need more.
  design.values.reserve(rows.size() * (terms.size() + 1));
  design.addConstant(rows.size());
  for (const std::string& name : uniqueNames(terms)) {
    const Column& column = df.column(name);
    if (isNumericColumn(column)) {
      design.addColumn(name, numericValues(df, name, rows));
      continue;
    }
    // run_regression passes false and so refuses text here, while the propensity model passes
    // true. Other non-numeric types are refused in both cases.
    if (!textIndicators || column.type() != ColumnType::Text) throw Error("变量 '" + name + "' 不是数值类型！");
    // The set sorts the levels, so the reference is the lowest one whatever the row order. For a
    // term x with levels a, b and c the columns are x[T.b] and x[T.c], and a row with a has 0 in
    // both. A column with a single level adds nothing.
    std::set<std::string> levels;
    for (uint32_t row : rows) {
      if (!column.isMissing(row)) levels.insert(std::string(column.textAt(row)));
    }
    bool first = true;
    for (const std::string& level : levels) {
      if (first) {  // the reference level
        first = false;
        continue;
      }
      std::vector<double> indicator(rows.size());
      // A missing text gets 0 in each indicator, the same pattern as the reference level. The
      // missing test comes first so that textAt is read only for cells with a value.
      for (std::size_t i = 0; i < rows.size(); ++i)
        indicator[i] = !column.isMissing(rows[i]) && column.textAt(rows[i]) == level ? 1.0 : 0.0;
      design.addColumn(name + "[T." + level + "]", indicator);
    }
  }
  return design;
}

RegressionOutcome run_regression(const Table& df, const RegressionRequest& request) {
  // Thrown outside the try block, so this message reaches the caller without the prefix added at
  // the end.
  if (request.outcome_var.empty() || request.exposure_var.empty()) throw Error("请选择结果变量和暴露变量！");
  try {
    // The report is local until the return: if a later step throws, the caller gets only the
    // error, not the lines gathered so far.
    std::string out;
    std::vector<std::string> variables{request.outcome_var, request.exposure_var};
    variables.insert(variables.end(), request.covariates.begin(), request.covariates.end());
    for (const std::string& name : variables) {
      if (!isNumericColumn(df.column(name))) throw Error("变量 '" + name + "' 不是数值类型！");
    }
    // The exposure goes first, so its coefficient comes directly after the constant and before
    // those of the covariates.
    std::vector<std::string> terms{request.exposure_var};
    terms.insert(terms.end(), request.covariates.begin(), request.covariates.end());
    out += "正在运行 " + request.model_type + " 回归分析...\n";
    out += "公式: " + modelFormula(request.outcome_var, terms) + "\n";

    const std::string& model = request.model_type;
    if (model != "linear" && model != "logistic" && model != "multinomial" && model != "poisson")
      throw Error("不支持的模型类型");
    const std::vector<uint32_t> rows = completeRows(df, variables);
    const stats::Design design = modelDesign(df, terms, false, rows);
    const std::vector<double> y = numericValues(df, request.outcome_var, rows);
    stats::FitResult fit;
    if (model == "linear") {
      fit = stats::fitLeastSquares(design, y);
    } else {
      // Read only for the iterative models, so an unusable limit or method name does not stop a
      // linear run.
      const int maxiter = readMaxiter(request.maxiter);
      stats::Optimizer optimizer = stats::Optimizer::Bfgs;
      if (request.method == "newton") optimizer = stats::Optimizer::Newton;
      else if (request.method == "lbfgs") optimizer = stats::Optimizer::Lbfgs;
      else if (request.method != "bfgs") throw Error("不支持的优化方法 '" + request.method + "'");
      if (model == "logistic") fit = stats::fitLogistic(design, y, optimizer, maxiter);
      else if (model == "poisson") fit = stats::fitPoisson(design, y, optimizer, maxiter);
      else fit = stats::fitMultinomial(design, y, optimizer, maxiter);
    }
    out += summaryText(fit, request.outcome_var, df.column(request.outcome_var), df.rowCount());

    // The result table: the coefficient block(s), a heading row before every later block.
    std::vector<Cell> labels;
    // One inner vector per result column, growing in step with `labels`. Two blocks of three
    // estimates give 3 + 1 + 3 = 7 rows, with the second block's heading at index 3.
    std::vector<std::vector<Cell>> values(6);
    for (std::size_t block = 0; block < fit.blocks.size(); ++block) {
      if (block > 0) {
        labels.push_back(Cell::text(request.outcome_var + "=" + levelText(df.column(request.outcome_var), fit.levels[block + 1])));
        for (std::size_t c = 0; c < 6; ++c) values[c].push_back(Cell::text(kBlockHeadings[c]));
      }
      for (const stats::Estimate& e : fit.blocks[block]) {
        labels.push_back(Cell::text(e.term));
        const double cells[6] = {e.coef, e.stdErr, e.statistic, e.pValue, e.lower, e.upper};
        for (std::size_t c = 0; c < 6; ++c) values[c].push_back(Cell::number(cells[c]));
      }
    }
    const std::size_t count = labels.size();
    Table result(count);
    const char* names[6] = {"系数", "标准误差", "z值", "P值", "[0.025", "0.975]"};
    for (std::size_t c = 0; c < 6; ++c) result.append(names[c], Column::fromCells(values[c]));
    // Prefilled with "-", which remains wherever the loop below stops a row early.
    std::vector<std::vector<Cell>> odds(3, std::vector<Cell>(count, Cell::text("-")));
    // Positions in `values` of the coefficient and its lower and upper bounds, in the order of the
    // three odds columns.
    const std::size_t sources[3] = {0, 4, 5};
    // The odds ratios, row by row; a cell that is no number stops its row with a note.
    std::string notes;
    for (std::size_t row = 0; row < count; ++row) {
      for (std::size_t k = 0; k < 3; ++k) {
        // The heading row of a later block holds text, so it stops at its first cell: it keeps "-"
        // in all three columns and adds one note. A coefficient of 0 gives an odds ratio of 1.
        const Cell& source = values[sources[k]][row];
        if (!source.isNumber()) {
          // The note prints the row with all the final columns, but `result` does not have the
          // odds columns yet. They are added to a copy, in the state they have reached, and
          // `result` itself gets them once after the loop.
          Table shown = result;
          shown.setRowLabels(Column::fromCells(labels));
          for (std::size_t j = 0; j < 3; ++j)
            shown.append(j == 0 ? "OR值" : j == 1 ? "OR值_95%CI_下限" : "OR值_95%CI_上限",
                         Column::fromCells(std::vector<Cell>(odds[j].begin(), odds[j].end())));
          shown.append("结果归属", Column::fromCells(labels));
          notes += "无法计算OR: “" + table::textForm(source) + "”不是数值, 行数据: " + rowText(shown, row) + "\n";
          break;
        }
        odds[k][row] = Cell::number(std::exp(source.asFloat()));
      }
    }
    result.append("OR值", Column::fromCells(odds[0]));
    result.append("OR值_95%CI_下限", Column::fromCells(odds[1]));
    result.append("OR值_95%CI_上限", Column::fromCells(odds[2]));
    result.append("结果归属", Column::fromCells(labels));
    result.setRowLabels(Column::fromCells(labels));
    // Collected apart so that the notes stand together, after the summary and before the table.
    out += notes;
    out += "\n整合后的回归结果:\n" + table::renderPlain(result) + "\n";
    return {out, result};
  } catch (const Error& error) {
    // The inner message is kept behind the common prefix. bad_alloc has its own handler ahead of
    // std::exception, its base class, which would otherwise catch it first.
    throw Error(std::string("回归分析失败: ") + platform::describeFailure(error));
  } catch (const std::bad_alloc&) {
    throw Error("回归分析失败: 内存不足，无法完成拟合");
  } catch (const std::exception&) {
    // Nothing below throws anything else by design; should a library do so, the box still opens.
    throw Error("回归分析失败: 拟合过程出现内部错误");
  }
}

}  // namespace veltora::workbench::rws
