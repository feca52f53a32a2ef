// The multi-factor regression run: the model design from column names, the four fits, the run text
// (summary and result table as text) and the coefficient table with odds ratios.
//
// The formula is only shown: the design is built from the column names looked up in the table, so
// any column name is one variable and nothing is parsed or evaluated. Pure functions of their
// arguments; the table is never changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/stats/regression.h"
#include "core/table/table.h"

namespace veltora::workbench::rws {

// The model formula text: "{outcome} ~ {term} + {term} …", names unchanged.
std::string modelFormula(const std::string& outcome, const std::vector<std::string>& terms);

// A design with the constant "Intercept" and one column per term (each name once, in the order
// given): numeric and boolean columns as they are; with `textIndicators`, a text column as
// indicators "{name}[T.{level}]" of its levels but the first in sorted order (otherwise a text
// column is an Error). `rows` are the table rows the design holds.
stats::Design modelDesign(const table::Table& df, const std::vector<std::string>& terms, bool textIndicators,
                          const std::vector<uint32_t>& rows);

// The rows of `df` in which none of `columns` holds a missing value.
std::vector<uint32_t> completeRows(const table::Table& df, const std::vector<std::string>& columns);

// A column's cells as numbers (missing as NaN); Error for a column that is not numeric.
std::vector<double> numericValues(const table::Table& df, const std::string& column,
                                  const std::vector<uint32_t>& rows);

struct RegressionRequest {
  std::string model_type;  // "linear", "logistic", "multinomial", "poisson"
  std::string outcome_var;
  std::string exposure_var;
  std::vector<std::string> covariates;
  std::string maxiter;  // the entry's text
  std::string method;   // "bfgs", "newton", "lbfgs"
};

struct RegressionOutcome {
  std::string runText;  // what the output box shows
  table::Table table;   // the coefficient table with odds ratios
};

// Runs one fit. Throws Error with the error box's text: "请选择结果变量和暴露变量！" when a choice is
// missing, otherwise "回归分析失败: {cause}" for every failure, with a Chinese cause.
RegressionOutcome run_regression(const table::Table& df, const RegressionRequest& request);

}  // namespace veltora::workbench::rws
