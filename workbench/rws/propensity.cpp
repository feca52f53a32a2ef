/*
 * Fits a logistic model of the treatment on the covariates, stores each row's predicted
 * probability in the table, then matches, stratifies or weights the rows by it. run_analysis
 * drives the rest: it checks the input, writes the score column, reports the AUC and hands the
 * column's name to the chosen method. Stratification and weighting add their own column to the
 * same table, while matching builds a new one. The helpers that print strata sizes and weights
 * read those columns back, so the method has to run before them.
 */
#include "workbench/rws/propensity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/numbers.h"
#include "core/stats/ranks.h"
#include "core/stats/regression.h"
#include "core/table/ops.h"
#include "core/table/render.h"
#include "core/text/excerpt.h"
#include "core/text/pyformat.h"
#include "core/text/pyliteral.h"
#include "core/text/unicode.h"
#include "workbench/rws/regression_run.h"

namespace veltora::workbench::rws {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;

namespace {

// 1 for a treated row, 0 for a control row, -1 for any other value (compared as numbers).
int treatmentCode(const Column& column, std::size_t row) {
  if (column.isNa(row)) return -1;
  const Cell cell = column.at(row);
  // A text cell holding "1" also gives -1, because only number and Bool cells are converted. A
  // number such as 0.5 passes this test and ends as -1 in the last line.
  if (!cell.isNumber() && cell.kind() != Cell::Kind::Bool) return -1;
  const double value = cell.asFloat();
  return value == 1 ? 1 : value == 0 ? 0 : -1;
}

void groupSizes(std::ostream& console, const char* heading, std::size_t treated, std::size_t control) {
  console << "\n" << heading << "\n处理组: " << treated << ", 对照组: " << control << "\n";
}

// A Tk variable's number: the text as a floating-point number, refused as the Tk binding refuses it.
double tkDouble(const std::string& text) {
  const std::string_view trimmed = text::strip(text);
  // strtod needs a terminated string, which a string_view does not promise, hence the copy. The
  // whole copy must be consumed: "0.2" passes, while "0.2x" leaves `end` short of the last
  // character and is refused.
  const std::string plain(trimmed);
  char* end = nullptr;
  const double value = plain.empty() ? 0 : std::strtod(plain.c_str(), &end);
  if (plain.empty() || end != plain.c_str() + plain.size())
    throw Error("值“" + text::boundedExcerpt(text) + "”不是数字");
  return value;
}

// Distinct values of a column, a missing value counting as one.
std::size_t distinctWithMissing(const Table& df, const std::string& name) {
  // A one-column table is enough to count by: a column holding 0, 1 and a missing value gives 3,
  // which fails the two-value check in run_analysis.
  Table single;
  single.append(name, df.column(name));
  return table::dropDuplicates(single).rowCount();
}

std::string quotedList(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + text::pyStrRepr(names[i]);
  return out + "]";
}

std::string weightSummaryText(const Table& df) {
  Table single;
  single.append("weight", df.column("weight"));
  const Table summary = table::describe(single);
  std::string out;
  for (std::size_t row = 0; row < summary.rowCount(); ++row) {
    std::string label = table::textForm(summary.rowLabel(row));
    // Pads short labels to eight bytes; the larger of the two sizes is used so that a longer label
    // is not cut.
    label.resize(std::max<std::size_t>(label.size(), 8), ' ');
    out += (row ? "\n" : "") + label + summary.text(row, 0);
  }
  return out;
}

}  // namespace

Table propensity_score_matching(const Table& df, const std::string& treatment_col,
                                const std::string& propensity_score_col, const std::string& method,
                                std::optional<double> caliper, std::ostream& console) {
  const Column& treatment = df.column(treatment_col);
  const std::vector<double> score = table::numbersOrNaN(df.column(propensity_score_col));
  std::vector<uint32_t> treated, control;
  for (uint32_t row = 0; row < df.rowCount(); ++row) {
    const int code = treatmentCode(treatment, row);
    if (code == 1) treated.push_back(row);
    if (code == 0) control.push_back(row);
  }
  // Written before the checks below, so a refused method or an empty treated group still leaves
  // these sizes on the console.
  groupSizes(console, "=== 匹配前的样本量 ===", treated.size(), control.size());
  const bool nearest = method == "最近邻匹配";
  if (!nearest && method != "卡钳匹配") throw Error("匹配方法必须是 '最近邻匹配' 或 '卡钳匹配'");
  if (!nearest && !caliper) throw Error("卡钳匹配需要指定 caliper 值");
  if (treated.empty()) throw Error("处理组为空，无法匹配");
  std::vector<double> controlScores, treatedScores;
  for (uint32_t row : control) controlScores.push_back(score[row]);
  for (uint32_t row : treated) treatedScores.push_back(score[row]);
  // found[i] belongs to treated[i], but its position counts within `control`, so it must go
  // through `control` to become a table row. No control is taken out once used, so one control can
  // appear in several pairs.
  const std::vector<stats::Neighbour> found = stats::nearestNeighbours(controlScores, treatedScores);
  std::vector<uint32_t> pickedTreated, pickedControl;
  for (std::size_t i = 0; i < treated.size(); ++i) {
    // The negated comparison also drops a pair whose distance is NaN, which a test for `distance >
    // *caliper` would keep. With a caliper of 0.05 a distance of 0.05 stays and 0.06 goes. A
    // caliper run without a value was refused above, so the optional can be read here.
    if (!nearest && !(found[i].distance <= *caliper)) continue;
    pickedTreated.push_back(treated[i]);
    pickedControl.push_back(control[found[i].position]);
  }
  if (pickedTreated.empty()) throw Error("卡钳值过小，没有匹配对。请调整卡钳值。");
  // The result holds two blocks, not alternating rows: with n pairs, row i and row i + n belong
  // together. A control picked twice is repeated in the second block.
  std::vector<uint32_t> rows = pickedTreated;
  rows.insert(rows.end(), pickedControl.begin(), pickedControl.end());
  Table matched = df.take(rows);
  groupSizes(console, "=== 匹配后的样本量 ===", pickedTreated.size(), pickedControl.size());
  return matched;
}

Table& propensity_score_stratification(Table& df, const std::string& propensity_score_col, int num_strata,
                                       std::ostream& console) {
  const std::vector<double> score = table::numbersOrNaN(df.column(propensity_score_col));
  if (num_strata < 1) throw Error("分层数必须至少为 1");
  std::vector<double> sorted;
  for (double value : score) {
    if (!std::isnan(value)) sorted.push_back(value);
  }
  std::sort(sorted.begin(), sorted.end());
  // There is one more edge than strata, from the lowest to the highest score. Four strata ask for
  // the quantiles 0, 0.25, 0.5, 0.75 and 1.
  std::vector<double> edges;
  for (int k = 0; k <= num_strata; ++k)
    edges.push_back(stats::quantileSorted(sorted, static_cast<double>(k) / num_strata));
  // No score can fall between two equal cut points, so heavily tied scores are refused. With a
  // single stratum the only edges are the minimum and the maximum, which may be equal because
  // neither is used to place a row.
  if (num_strata > 1) {
    for (std::size_t k = 1; k < edges.size(); ++k) {
      if (edges[k] == edges[k - 1]) throw Error("分位数切点重复，无法分为 " + std::to_string(num_strata) + " 层");
    }
  }
  bool anyMissing = false;
  std::vector<double> strata(score.size());
  for (std::size_t row = 0; row < score.size(); ++row) {
    if (std::isnan(score[row])) {
      strata[row] = kNaN;
      anyMissing = true;
      continue;
    }
    int stratum = 0;
    // Counts the inner cut points strictly below the score, so a score equal to a cut point stays
    // in the lower stratum. With inner cuts 0.2, 0.4 and 0.6, a score of 0.4 gets 1 and 0.5 gets
    // 2. The outer edges are left out, which keeps the number within 0 … num_strata − 1.
    for (int k = 1; k < num_strata; ++k) stratum += edges[static_cast<std::size_t>(k)] < score[row] ? 1 : 0;
    strata[row] = stratum;
  }
  // NaN has no integer form, so a single missing score makes the whole column floating-point.
  // strataSizesText skips missing cells and reads either type.
  if (anyMissing) {
    df.assign("strata", Column::float64s(std::move(strata)));
  } else {
    df.assign("strata", Column::int64s(std::vector<int64_t>(strata.begin(), strata.end())));
  }
  console << "\n=== 分层后的样本量 ===\n" << strataSizesText(df) << "\n";
  return df;
}

std::string strataSizesText(const Table& df) {
  const Column& column = df.column("strata");
  std::map<int64_t, std::size_t> counts;
  for (std::size_t row = 0; row < column.size(); ++row) {
    if (!column.isNa(row)) ++counts[static_cast<int64_t>(column.at(row).asFloat())];
  }
  std::vector<std::pair<int64_t, std::size_t>> ordered(counts.begin(), counts.end());
  // The sort compares counts only and relies on being stable: the map delivers the strata in
  // ascending order, and equal counts keep it. Counts of 5, 7 and 5 for strata 0, 1 and 2 are
  // listed as 1, 0, 2.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out;
  for (const auto& [stratum, count] : ordered)
    out += (out.empty() ? "" : "\n") + std::to_string(stratum) + "    " + std::to_string(count);
  return out;
}

Table& inverse_probability_weighting(Table& df, const std::string& treatment_col,
                                     const std::string& propensity_score_col) {
  const Column& treatment = df.column(treatment_col);
  const std::vector<double> score = table::numbersOrNaN(df.column(propensity_score_col));
  std::vector<double> weight(score.size());
  // A score of 0.2 gives a treated row the weight 5 and any other row 1.25. A missing score
  // carries through as a NaN weight.
  for (std::size_t row = 0; row < score.size(); ++row)
    weight[row] = treatmentCode(treatment, row) == 1 ? 1.0 / score[row] : 1.0 / (1.0 - score[row]);
  // The quantiles are taken from finite weights only: an infinite one would distort the bounds,
  // and NaN would break the ordering that std::sort depends on.
  std::vector<double> finite;
  for (double value : weight) {
    if (std::isfinite(value)) finite.push_back(value);
  }
  std::sort(finite.begin(), finite.end());
  const double lower = stats::quantileSorted(finite, 0.01), upper = stats::quantileSorted(finite, 0.99);
  for (double& value : weight) {
    // NaN weights stay NaN, and without any finite weight there are no bounds to clip to.
    if (std::isnan(value) || finite.empty()) continue;
    value = std::clamp(value, lower, upper);
  }
  df.assign("weight", Column::float64s(std::move(weight)));
  return df;
}

std::optional<std::string> missingChoice(const PropensityRequest& request) {
  // Only the variable choices are tested here; the method and its entry texts are checked later,
  // during the run.
  if (request.treatment.empty() || request.outcome.empty() || request.covariates.empty())
    return std::string("请选择所有变量！");
  return std::nullopt;
}

Table run_analysis(Table& df, const PropensityRequest& request, const PropensityReport& report,
                   std::ostream& console) {
  if (distinctWithMissing(df, request.treatment) != 2) throw Error("处理变量必须是二分类变量（0 或 1）");
  if (distinctWithMissing(df, request.outcome) != 2) throw Error("结果变量必须是二分类变量（0 或 1）");
  for (const std::string& name : request.covariates) {
    const Column& column = df.column(name);
    for (std::size_t row = 0; row < column.size(); ++row) {
      if (column.isNa(row)) throw Error("数据中存在缺失值，请处理后再进行分析");
    }
  }
  // The checks above throw before this point, so a refused request does not clear the report.
  report.clear();
  report.append("正在运行倾向性评分分析...\n");
  report.append("处理变量: " + request.treatment + "\n");
  report.append("结果变量: " + request.outcome + "\n");
  report.append("混杂因素: " + quotedList(request.covariates) + "\n");
  report.append("方法: " + request.method + "\n");
  report.append("正在使用逻辑回归生成倾向性评分\n");

  // The score model: fitted on the rows with a treatment value, predicted for every row.
  std::vector<double> probabilities;
  std::vector<uint32_t> fitted;
  try {
    // The covariates were found complete above, so only a missing treatment value can take a row
    // out of the fit.
    fitted = completeRows(df, {request.treatment});
    const std::vector<double> y = numericValues(df, request.treatment, fitted);
    const stats::Design design = modelDesign(df, request.covariates, true, fitted);
    // The score model's outcome is the treatment: its failures name it.
    const stats::FitResult fit = stats::fitLogistic(design, y, stats::Optimizer::Newton, 100,
                                                    "处理变量“" + text::boundedExcerpt(request.treatment) + "”");
    std::vector<uint32_t> all(df.rowCount());
    for (uint32_t row = 0; row < all.size(); ++row) all[row] = row;
    // Built over all rows, so a text level found only outside the fitted rows adds a column here.
    // The names then differ, and the columns no longer line up with fit.params.
    stats::Design full = modelDesign(df, request.covariates, true, all);
    if (full.names != design.names) {
      // A text level seen only in rows without a treatment value has no coefficient: such rows
      // are predicted as the reference level, on the fitted columns.
      stats::Design aligned;
      // Each fitted name is found in the full design: the fitted rows are a subset of all rows, so
      // a level above the lowest one there is also above the lowest one here. Walking design.names
      // restores the order of the coefficients.
      for (std::size_t j = 0; j < design.names.size(); ++j) {
        const auto at = std::find(full.names.begin(), full.names.end(), design.names[j]);
        aligned.addColumn(design.names[j], full.column(static_cast<std::size_t>(at - full.names.begin())));
      }
      full = std::move(aligned);
    }
    probabilities = stats::logisticProbabilities(full, fit.params);
  } catch (const Error& error) {
    throw Error(std::string("逻辑回归拟合失败: ") + platform::describeFailure(error));
  }
  // The methods below get only the column's name, so the scores must be in the table before any of
  // them runs.
  df.assign(std::string(kScoreColumn), Column::float64s(probabilities));

  // The AUC over the rows with a treatment value, the larger value being the positive class.
  std::vector<double> fittedScores;
  std::vector<uint8_t> positive;
  const std::vector<double> treatment = numericValues(df, request.treatment, fitted);
  const double top = treatment.empty() ? 0 : *std::max_element(treatment.begin(), treatment.end());
  for (std::size_t i = 0; i < fitted.size(); ++i) {
    // `treatment` is indexed by position in `fitted`, the probabilities by table row. If rows 0, 2
    // and 3 were fitted, i = 1 reads treatment[1] and probabilities[2].
    fittedScores.push_back(probabilities[fitted[i]]);
    positive.push_back(treatment[i] == top ? 1 : 0);
  }
  const double auc = stats::rocAuc(fittedScores, positive);
  char aucText[64];
  std::snprintf(aucText, sizeof aucText, "%.3f", auc);
  report.append(std::string("\n逻辑回归拟合质量 (AUC): ") + aucText + "\n");

  const std::string score(kScoreColumn);
  if (request.method == "匹配") {
    std::optional<double> caliper;
    if (request.matchingMethod == "卡钳匹配") caliper = tkDouble(request.caliper);
    Table matched =
        propensity_score_matching(df, request.treatment, score, request.matchingMethod, caliper, console);
    report.append("\n=== 匹配后的数据 ===\n" + table::renderPlain(matched) + "\n");
    return matched;
  }
  if (request.method == "分层") {
    // The fraction is cut off, so "4.9" gives 4 and "0.9" gives 0, which the stratification
    // refuses. The clamp brings a number such as 1e20 into the range of int before the cast.
    const double strata = std::trunc(tkDouble(request.numStrata));
    const int count = static_cast<int>(std::clamp(strata, -1e9, 1e9));
    // Changes `df` in place, so the caller's table gains "strata" as well as the copy returned
    // below.
    propensity_score_stratification(df, score, count, console);
    report.append("\n=== 分层后的数据 ===\n" + table::renderPlain(df) + "\n");
    report.append("\n=== 每层样本量 ===\n" + strataSizesText(df) + "\n");
    return df;
  }
  if (request.method == "逆概率加权") {
    inverse_probability_weighting(df, request.treatment, score);
    report.append("\n=== 加权后的数据 ===\n" + table::renderPlain(df) + "\n");
    report.append("\n=== 权重分布 ===\n" + weightSummaryText(df) + "\n");
    return df;
  }
  // An unknown method is noticed only here, after the score column is assigned and the AUC
  // reported.
  throw Error("方法必须是 '匹配'、'分层' 或 '逆概率加权'");
}

}  // namespace veltora::workbench::rws
