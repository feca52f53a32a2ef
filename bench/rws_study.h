// The propensity run of the real-world-study benchmarks (score model, AUC, matching, strata and
// weights) on the study table, shared by the benchmark and its data tool.
#pragma once

#include <sstream>

#include "bench/rws_data.h"
#include "core/stats/ranks.h"
#include "workbench/rws/propensity.h"

namespace veltora::bench {

struct PropensityResult {
  table::Table scored;   // the study table with propensity_score, strata and weight
  table::Table matched;  // nearest-neighbour matching
  double auc = 0;
};

inline PropensityResult propensityRun(const table::Table& study) {
  PropensityResult out;
  out.scored = study;
  std::vector<uint32_t> rows(study.rowCount());
  for (uint32_t row = 0; row < rows.size(); ++row) rows[row] = row;
  std::vector<std::string> covariates = kStudyCovariates;
  covariates.push_back("group");
  const stats::Design design = workbench::rws::modelDesign(study, covariates, true, rows);
  const std::vector<double> treat = workbench::rws::numericValues(study, "treat", rows);
  const stats::FitResult fit = stats::fitLogistic(design, treat, stats::Optimizer::Newton, 100);
  const std::vector<double> scores = stats::logisticProbabilities(design, fit.params);
  out.scored.assign("propensity_score", table::Column::float64s(scores));
  std::vector<uint8_t> positive(treat.begin(), treat.end());
  out.auc = stats::rocAuc(scores, positive);
  std::ostringstream console;
  out.matched = workbench::rws::propensity_score_matching(out.scored, "treat", "propensity_score", "最近邻匹配",
                                                          std::nullopt, console);
  workbench::rws::propensity_score_stratification(out.scored, "propensity_score", 5, console);
  workbench::rws::inverse_probability_weighting(out.scored, "treat", "propensity_score");
  return out;
}

}  // namespace veltora::bench
