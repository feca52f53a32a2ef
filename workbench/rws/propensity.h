// The propensity-score analysis: the logistic score model with its AUC, nearest-neighbour and
// caliper matching, quantile strata and clipped inverse-probability weights, and the run that ties
// them together with its report.
//
// Failures throw veltora::Error carrying the text the window shows. Not synchronised; the run
// changes the table it is given (the window's own copy), nothing else.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench::rws {

inline constexpr std::string_view kScoreColumn = "propensity_score";

// Every treated row (treatment 1) followed by its nearest control (treatment 0) by score, in the
// order of the treated rows; "卡钳匹配" keeps only the pairs within `caliper` (inclusive). Rows keep
// their labels. Writes the group sizes before and after to `console`. The input is not changed.
table::Table propensity_score_matching(const table::Table& df, const std::string& treatment_col,
                                       const std::string& propensity_score_col, const std::string& method,
                                       std::optional<double> caliper, std::ostream& console);

// Numbers each row's stratum 0 … num_strata − 1 by the score's quantile cut points (missing score:
// missing stratum) into the column "strata" of `df`, and lists the strata sizes on `console`.
table::Table& propensity_score_stratification(table::Table& df, const std::string& propensity_score_col,
                                              int num_strata, std::ostream& console);

// Gives every row 1 / score (treated) or 1 / (1 − score) (any other row) in the column "weight" of
// `df`, clipped to the 1 % and 99 % quantiles of the finite raw weights (an infinite weight takes
// the upper bound).
table::Table& inverse_probability_weighting(table::Table& df, const std::string& treatment_col,
                                            const std::string& propensity_score_col);

// The stratum sizes as text: one line per stratum, "{stratum}    {count}", largest count first,
// equal counts by stratum number.
std::string strataSizesText(const table::Table& df);

// The choices of the propensity window, as read from its widgets.
struct PropensityRequest {
  std::string treatment;
  std::string outcome;
  std::vector<std::string> covariates;
  std::string method;          // "匹配", "分层", "逆概率加权"
  std::string matchingMethod;  // "最近邻匹配", "卡钳匹配"
  // The entry texts, read (and converted) only when the chosen method needs them.
  std::string caliper;
  std::string numStrata;
};

// The message of the completeness check ("请选择所有变量！"), or nothing when every choice is made.
std::optional<std::string> missingChoice(const PropensityRequest& request);

// Where the run writes its report (the window's result box).
struct PropensityReport {
  std::function<void()> clear;
  std::function<void(const std::string&)> append;
};

// Runs the analysis on `df`: checks, the score model (its column "propensity_score" stays in `df`
// from step 9 on, also when a later step fails), the AUC and the chosen method. Returns the table
// to open as a tab (a new matched table, or `df` itself with "strata" or "weight"). Throws Error
// with the failure's cause; the report keeps what was written. `console` receives the methods'
// own lines.
table::Table run_analysis(table::Table& df, const PropensityRequest& request, const PropensityReport& report,
                          std::ostream& console);

}  // namespace veltora::workbench::rws
