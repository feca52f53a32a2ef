// The single-day risk early warning of device reports, first stage: the warning parameters of the
// data kind, the keyword marks, the 30-day and 365-day windows ending on the warning date and the
// per-product aggregates of the 30-day window. Nothing here knows Tk.
#pragma once

#include <functional>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>
#include <ostream>
#include <string>

#include "basicstats/keywords/keyword_library.h"
#include "basicstats/keywords/psur.h"

#include "core/table/cell.h"
#include "core/table/table.h"

namespace veltora::basicstats {

inline constexpr const char* kWarningWorkbook = "0（范例）预警参数.xlsx";

// Rows 0 to 6 of a parameter sheet: the weights k1 … k7 and the three mark patterns.
struct WarningParameters {
  double k1 = 0, k2 = 0, k3 = 0, k4 = 0, k5 = 0, k6 = 0, k7 = 0;
  std::string k4_values, k5_values, k6_values;
  // The weights k4 … k6 as the explanation writes them ("2" for a whole number read as one).
  std::string k4_text = "0", k5_text = "0", k6_text = "0";
};
// Throws Error for a sheet without "权重" or "值", fewer than seven rows, a weight that is no number
// or an empty pattern of rows 3 to 5.
WarningParameters warningParameters(const table::Table& sheet);

struct WarningWindows {
  table::Table data30, data365;
};
// The reports with their search text "关键字查找列" and the marks "高度关注关键字", "二级敏感词" and
// "减分项" (1 or empty), in report-date order, cut to the windows [day − 30, day] and
// [day − 365, day], both ends included, with 报告日期 as their first column and rows numbered
// afresh; reports without 报告日期 are in neither. The search text is
// the shared search-text helper's over the keyword source columns of the mode ("器械": five
// columns, else "器械故障表现"). Throws Error for a missing column or a pattern that does not compile.
WarningWindows warningWindows(const table::Table& data0, const WarningParameters& parameters,
                              const std::string& mode, table::DateTime lastdayfrom);

// The product table of the 30-day window (df30): the five product keys, the report, batch, model
// and 规格 counts and lists by 证号计数 (largest first, equal counts in key order), then
// the severity, unit and mark counts over one row per report. A product whose reports all stand
// first under another product has those columns empty.
table::Table productAggregates(const table::Table& data30);

// The impact score: df30 with "型号", "型号计数" (the model with the most reports of each
// registration number), "产品批号", "批号计数" (the batch the passive rule singles out, else the
// largest), "风险评分-影响" and "评分说明". Missing values run through as the table library's
// arithmetic has them: a product without a kept batch keeps a missing score and explanation; a
// missing count (an active product without a top model, a product without table-B rows) makes the
// score missing and its piece read "nan"; no reporting unit ("单位个数" 0) gives ln 0, so with a
// positive weight the score is −∞ and "报告单位评分-inf;".
table::Table impactScores(const table::Table& data30, const table::Table& df30, const WarningParameters& parameters);

// The month and batch history scores: the product's 30-day counts against its reports per event
// month and per batch in the 365-day window (Countall's df_findrisk), with "月份均值" …
// "风险评分-批号" appended and the explanation extended; the three scores rounded to 2 decimals.
table::Table historyScores(const table::Table& data365, const table::Table& df30, const std::string& mode);
// The same over history tables already computed (columns 注册证编号/曾用注册证编号, 均值, 标准差,
// CI上限, highest risk first).
table::Table historyScoresFrom(const table::Table& months, const table::Table& batches, const table::Table& df30);

// The fault classes of a product: (事件分类, 总数量) as the PSUR table of its reports lists them.
using ClassCounts = std::vector<std::pair<std::string, int64_t>>;
// The fault classes of the rows at `rows` of the 30-day reports `data30` under a rule set (the same
// `data30` throughout a run); nothing when the set has no rule.
using FaultClasses = std::function<std::optional<ClassCounts>(const table::Table& data30, std::span<const uint32_t> rows,
                                                             const PsurRequest& request)>;

// The fault classes of the keyword library in `context`'s configuration folder: its sheet read
// once per run (when the first product is classified) and every rule matched once over the 30-day
// reports (PsurClasses).
FaultClasses libraryFaultClasses(const KeywordContext& context, const std::string& mode);

// Where a run stands: `done` of `all`.
using Progress = std::function<void(double done, double all)>;

// The warning table: the overall score, the advice in front of the explanation, the ranking (−∞
// after every finite overall score, missing ones last), the
// main fault classes of every product at or above `k7`, the 36 columns and "报表类型" "dfx_zhenghao".
// Nothing when the rule set of a product to classify has no rule: the run ends there (a console
// line names the product's category).
std::optional<table::Table> warningTable(const table::Table& df30, double k7, const table::Table& data30,
                                         const FaultClasses& classes, std::ostream* console,
                                         const Progress& progress = {});

struct WarningRun {
  table::Table table, data30, data365;
  // The run ended at a product whose rule set has no rule: no warning table (`table` is empty); the
  // window shows kNoRuleTitle / kNoRuleMessage.
  bool noRule = false;
};
// `keti`: the four stages over `data0` with the parameter sheet of the mode and the warning date.
// `progress` hears after each of the first three stages and after each classified product (of 4).
WarningRun keti(const table::Table& data0, const table::Table& parameterSheet, const std::string& mode,
                table::DateTime lastdayfrom, const FaultClasses& classes, std::ostream* console,
                const Progress& progress = {});

// What the user reads when the 30-day window ending on `lastdayfrom` holds no report: the window and
// the span of the report dates in `data0`.
std::string emptyWindowNotice(const table::Table& data0, table::DateTime lastdayfrom);

// A computed number as the explanation writes it: shortest form with a point ("1.0"), "nan".
std::string scoreText(double value);

}  // namespace veltora::basicstats
