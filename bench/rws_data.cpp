// Writes the study table of bench/rws_bench.cpp as CSV, with the C++ results the comparison script
// checks against statsmodels, scipy and pandas: the fits as JSON, and per row the propensity score,
// stratum and weight with the row labels of the matched table.
// Usage: rws_data <rows> <seed> <table.csv> <fits.json> <propensity.csv> <matched.txt>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/rws_study.h"
#include "core/io/write.h"
#include "core/text/pyformat.h"

using namespace veltora;

namespace {

// Flattens the fit's blocks into six parallel arrays, so index i in each array belongs to the same
// estimate. Blocks follow one another in fit order and their boundaries are not written, so a
// reader of a fit with several blocks must split the arrays itself.
nlohmann::ordered_json fitJson(const stats::FitResult& fit) {
  nlohmann::ordered_json out;
  // Creating the arrays first fixes the key order and leaves empty arrays, not absent keys, for a
  // fit without estimates.
  for (const char* key : {"params", "bse", "stat", "p", "lower", "upper"}) out[key] = nlohmann::json::array();
  for (const auto& block : fit.blocks) {
    for (const stats::Estimate& e : block) {
      out["params"].push_back(e.coef);
      out["bse"].push_back(e.stdErr);
      out["stat"].push_back(e.statistic);
      out["p"].push_back(e.pValue);
      out["lower"].push_back(e.lower);
      out["upper"].push_back(e.upper);
    }
  }
  out["iterations"] = fit.iterations;
  out["converged"] = fit.converged;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Six arguments plus the program name; any other count returns 2 before a file is written.
  if (argc != 7) {
    std::fprintf(stderr, "usage: rws_data <rows> <seed> <table.csv> <fits.json> <propensity.csv> <matched.txt>\n");
    return 2;
  }
  const table::Table study = bench::studyTable(std::stoul(argv[1]), std::stoull(argv[2]));
  io::writeCsv(argv[3], study);
  nlohmann::ordered_json fits;
  using bench::StudyModel;
  using stats::Optimizer;
  // The optimizer passed here has no effect, since studyFit solves the linear model by least
  // squares.
  fits["linear"] = fitJson(bench::studyFit(study, StudyModel::Linear, Optimizer::Newton));
  fits["logit_newton"] = fitJson(bench::studyFit(study, StudyModel::Logistic, Optimizer::Newton));
  fits["logit_bfgs"] = fitJson(bench::studyFit(study, StudyModel::Logistic, Optimizer::Bfgs));
  fits["logit_lbfgs"] = fitJson(bench::studyFit(study, StudyModel::Logistic, Optimizer::Lbfgs));
  fits["poisson"] = fitJson(bench::studyFit(study, StudyModel::Poisson, Optimizer::Newton));
  fits["multinomial"] = fitJson(bench::studyFit(study, StudyModel::Multinomial, Optimizer::Newton));
  const bench::PropensityResult run = bench::propensityRun(study);
  fits["auc"] = run.auc;
  // The temporary stream is destroyed at the end of this statement, so the JSON is flushed and
  // closed before the per-row files are written.
  std::ofstream(argv[4]) << fits.dump(1);
  std::ofstream scores(argv[5]);
  scores << "propensity_score,strata,weight\n";
  const auto p = run.scored.column("propensity_score").float64s();
  const auto w = run.scored.column("weight").float64s();
  // Rows go out in the order of the scored table and carry no label, so a reader has to match them
  // by position.
  for (std::size_t row = 0; row < run.scored.rowCount(); ++row)
    scores << text::floatRepr(p[row]) << "," << run.scored.text(row, run.scored.position("strata")) << ","
           << text::floatRepr(w[row]) << "\n";
  std::ofstream matched(argv[6]);
  // Row labels are written, not positions in the matched table, in matched order, one per line.
  for (std::size_t row = 0; row < run.matched.rowCount(); ++row)
    matched << table::textForm(run.matched.rowLabel(row)) << "\n";
  return 0;
}
