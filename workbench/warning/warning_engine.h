// The device risk early warning: every product (holder, class, name, registration number) of the
// current window is scored for impact, history and batch risk with one parameter set, and the
// ranked products come out with advice and an explanation text.
//
// A run works on its own copy of the report table; nothing here changes the caller's tables or
// keeps state between runs. Pure functions without Tk. Failures throw veltora::Error with the cause
// (a missing column, an unreadable warning date, an invalid keyword pattern naming its row).
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "core/table/table.h"
#include "core/text/regex.h"

namespace veltora::workbench::warning {

// The product key and the product-table key (with "规整后品类" after "产品类别").
const std::vector<std::string>& productKey();
const std::vector<std::string>& productTableKey();

// ---- aggregation helpers, per group of a grouping ----

// For each group of `keyColumns` (ascending, rows with a missing key left out), in group order:
// the value→count mapping of `column` (highest count first, ties in first-seen order).
table::Column STAT_countx(const table::Table& df, const std::vector<std::string>& keyColumns, const std::string& column);
// The number of cells of `column` exactly equal to `value`, per group.
table::Column STAT_countpx(const table::Table& df, const std::vector<std::string>& keyColumns,
                           const std::string& column, const table::Cell& value);
// The mean and the sample standard deviation of the occurrence counts of the distinct values of
// `column`, per group, rounded to 2 decimals (halves to even); missing without values (and the
// deviation with one distinct value).
table::Column STAT_get_mean(const table::Table& df, const std::vector<std::string>& keyColumns, const std::string& column);
table::Column STAT_get_std(const table::Table& df, const std::vector<std::string>& keyColumns, const std::string& column);

// ---- parameters and keyword flags ----

struct WarningParameters {
  std::array<double, 8> weights{};          // k1 … k8; NaN for an empty cell
  std::array<std::string, 8> weightTexts;   // as the sheet holds them: "3" or "3.0", "nan" when empty
  std::array<std::string, 5> values;   // the "值" texts of rows 4 … 8
  std::vector<text::Regex> k4Patterns, k5Patterns;
  text::Regex k6{""}, k7{""}, k8{""};
};

// Reads the parameter table (first sheet row = row 0). Errors: a missing "权重" or "值" column,
// fewer than eight rows, a value of rows 4 to 8 that is empty or not text, an invalid pattern
// (naming its sheet row), a weight that is text.
WarningParameters readParameters(const table::Table& kx);

// Adds "关键字查找列", "高度关注关键字", "二级敏感词", "高风险品种", "低风险品种", "低风险问题".
// The search text joins "器械故障表现", "伤害表现", "使用过程", "事件原因分析描述" and "初步处置情况" with a
// line feed between them; a missing cell adds nothing.
void addKeywordFlags(table::Table& df, const WarningParameters& parameters);

// ---- periods and windows ----

// The ends (both included) of the current window and the history window around the warning date
// `D` (a date at 00:00). "所有数据" has no current-window ends: every report is in it.
struct WindowBounds {
  table::DateTime currentFirst, currentLast, historyFirst, historyLast;
};
WindowBounds windowBounds(table::DateTime D, const std::string& time_windows);

struct WarningWindows {
  table::Table data30;   // the current window: the date column first, rows numbered from 0
  table::Table data365;  // the history window
  std::string periodColumn;  // the history's period column for the chosen window and basis
};

// Prepares a copy of `data0` (period columns, "规整后品类", "伤害与评价", keyword flags) and cuts
// the two windows around the warning date `timex`.
WarningWindows cutWindows(const std::string& timex, const std::string& time_windows, const std::string& time_base,
                          const table::Table& data0, const WarningParameters& parameters);

// ---- history statistics ----

table::Table STAT_find_risk(const table::Table& df, const std::vector<std::string>& cols_list,
                            const std::string& main_col, const std::string& target);
// With the target "产品批号" the reports of the class "有源" are left out first.
table::Table df_findrisk(const table::Table& df, const std::string& target);

// What the scores read of the history: per product-table key (ascending; the whole key that
// 证号计数 counts by) that has at least one target value, the value→count mapping of the target
// ("历史数据") and the mean ("均值") and deviation ("标准差") of its counts: the product-level columns
// of df_findrisk, one row per key.
table::Table historyFigures(const table::Table& df, const std::string& target);

// ---- the stages of a run over the current window ----

// The product table (one row per product-table key, "证号计数" descending; the eleven columns from
// "严重伤害数" on missing for a product none of whose reports stands first under it), the model
// table (each registration number's most reported model) and the batch table (reports and serious
// injuries per product key and batch, "批号计数" descending) of the current window.
struct ProductTables {
  table::Table df30, models, batches;
};
ProductTables productAggregates(const table::Table& data30);

// The product table with "型号", "型号计数", "产品批号", "批号计数", "风险评分-影响" and "评分说明":
// the top model and the peak batch joined on the product key, then the impact terms. A product
// without a peak batch keeps a missing score and explanation; a missing count or weight makes the
// score missing (its fragment reads "nan"); no reporting unit gives ln 0, so −∞ with a positive
// weight (its fragment reads "-inf").
table::Table impactScores(const ProductTables& products, const WarningParameters& parameters);

// The history and batch scores against the history window's statistics of `periodColumn` and of
// "产品批号", joined to each product by its whole key (not by its registration number alone: a
// variant spelling of a few reports under one number is not measured against the history of the
// product it resembles, nor the other way round); `climb` false ("所有数据") keeps both scores at 1.
table::Table historyScores(table::Table df30, const table::Table& data365, const std::string& periodColumn, bool climb);

// The overall score, the advice put in front of the explanation, the ranking (overall score, then
// impact score, both descending; −∞ after every finite score, missing last) and the 36 result
// columns with the tag.
table::Table resultTable(table::Table df30);

// ---- the whole run ----

struct WarningResult {
  table::Table result;  // 36 columns, ranked (−∞ after every finite score, missing scores last), tagged
  table::Table data30;  // the drill-down source
};

// The tag of the result: {'grouped':['上市许可持有人名称','产品类别','产品名称','注册证编号/曾用注册证编号']}.
std::string resultTag();

// The whole warning: `timex` the warning date, `time_windows` "月份窗口", "季度窗口" or "所有数据",
// `time_base` "报告日期" or "发生日期", `data0` the report table (not changed), `kx` the parameter
// table. Writes the window and basis as one line on `console`.
WarningResult keti(const std::string& timex, const std::string& time_windows, const std::string& time_base,
                   const table::Table& data0, const table::Table& kx, std::ostream& console);

}  // namespace veltora::workbench::warning
