// The two-group comparisons over a statistics table: the per-event chi-square and Fisher exact
// tests of two objects against their base counts, and the Wilcoxon rank-sum test of the values of
// two objects, with the console help texts of their dialogs.
//
// Nothing here changes the table it is given. Failures throw veltora::Error with the text the
// user sees. Pure functions; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/table/cell.h"
#include "core/table/table.h"

namespace veltora::workbench {

// ---- per-event chi-square and Fisher tests

// The failures' texts, in Chinese as every box and console line of a failure.
inline const std::string kFrequencyColumnMessage = "输入的表格中找不到一个或多个列名";
inline const std::string kBaseCountMessage = "对象A基数和对象B基数必须是列名或固定的整数值";

// A whole number read the strict way the base counts are read: a number truncated toward zero; a
// text of an optional sign and decimal digits (full-width digits count), blanks around it allowed.
// Nothing for anything else (an empty text, a decimal point, a separator, a missing value).
std::optional<long long> readWholeNumber(const table::Cell& value);

// `df` with the thirteen result columns "chi2", "chi2_p", "chi2_dof", "chi2_exp", "Fix_chi2",
// "Fix_p", "Fix_dof", "Fix_exp", "fisher_oddsratio", "fisher_p_value", "less_than_5_count",
// "percent_less_than_5", "min_expected_count" appended, one row per input row under its label. Each
// base count is a column name (its first row's value serves every row) or a whole number. Missing
// cells of the copy become 0 and the frequency columns whole numbers. The expected tables are list
// cells [[A with, A without], [B with, B without]]. Throws kFrequencyColumnMessage,
// kBaseCountMessage, a frequency cell's conversion error, or, for a row whose table cannot be
// tested (a negative cell or a row or column total of 0), an error naming the row as a view of `df`
// shows it (its place from 1, and its cell of `event_col` when that column is given) and its cells.
table::Table TOOLS_drug_reaction_CH2(const table::Table& df, const std::string& a_drug_freq_col,
                                     const std::string& b_drug_freq_col, const table::Cell& a_drug_users_col,
                                     const table::Cell& b_drug_users_col, const std::string& event_col = {});

// The 19-line help text of the chi-square dialog, with its final line break.
std::string chiSquareHelpText();
inline const std::string kChiSquareTooFewColumns = "DataFrame必须至少包含2列。";

// ---- rank-sum test

struct RankSumResult {
  double U = 0;  // the smaller rank sum (the first one when equal); a half when ranks are tied
  double p_value = 0;
};

// The rank sums of the pooled samples, ties taking their average rank, and the two-sided P of the
// normal approximation z = (R1 − m(N+1)/2) / √(m·n·(N+1)/12), NaN when a sample is empty. Values
// order as stored: numbers by value with missing numbers last, texts by code point. Throws Error
// when the values cannot be ordered together (texts with numbers or with missing cells).
RankSumResult TOOLS_rank_sum_test_cout(const std::vector<table::Cell>& group1, const std::vector<table::Cell>& group2);

// The five choices of the rank-sum dialog, as the boxes show them.
struct RankSumChoice {
  std::string column, element1, element2, target, value;
};
inline const std::string kSameColumnMessage = "所选列与目标列不能相同";

// The five-line report of a choice, or nothing when the group column equals the target column
// (the caller prints kSameColumnMessage). Rows are selected by the text form of their group cell.
// Throws Error for a column that is not in the table and for samples that cannot be ordered.
std::optional<std::string> rankSumReport(const table::Table& df, const RankSumChoice& choice);

// A sample as the report writes it: the text forms in table order, right-aligned to the widest,
// one blank apart, in square brackets ("[12  5  3]").
std::string sampleText(const std::vector<table::Cell>& sample);

// The distinct values of a column, ascending (numbers by value, a numeric column's missing value
// last as "nan"; texts by code point), as their text forms. Throws Error when the values cannot be
// put in one order or the name belongs to several columns.
std::vector<std::string> objectChoices(const table::Table& df, const std::string& column);

// The rank-sum dialog's console help block: an empty line, 18 lines, a line of four blanks.
std::string rankSumHelpText();
inline const std::string kRankSumTooFewColumns = "表格至少须有 3 列";

}  // namespace veltora::workbench
