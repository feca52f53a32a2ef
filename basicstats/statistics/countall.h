// Countall, brenvo's statistics object: grouped tables of a standard report table per institution,
// reporting unit, product key, holder and age band, each tagged in its last column "报表类型" for
// the chart dispatch and the drill-down. Every method reads the held table (a cheap copy of the
// caller's, never changed) and returns a new table; each grouping is one hashed pass computing all
// its aggregations. A missing column throws Error naming it. Engine only; one object per thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::basicstats {

inline constexpr const char* kTagColumn = "报表类型";
inline constexpr const char* kTotalsLabel = "合计";

// The tags the statistics write.
namespace tag {
inline constexpr const char* kOrg = "dfx_org";  // followed by the institution column
inline constexpr const char* kUser = "dfx_user";
inline constexpr const char* kZhenghao = "dfx_zhenghao";
inline constexpr const char* kPihao = "dfx_pihao";
inline constexpr const char* kXinghao = "dfx_xinghao";
inline constexpr const char* kGuige = "dfx_guige";
inline constexpr const char* kChiyouren = "dfx_chiyouren";
inline constexpr const char* kChanpin = "dfx_chanpin";
inline constexpr const char* kFindrisk = "dfx_findrisk";  // followed by the detail column
inline constexpr const char* kKeywordFindrisk = "keyword_findrisk";
inline constexpr const char* kDeepview = "dfx_deepview_";
inline constexpr const char* kDeepvie2 = "dfx_deepvie2_";
inline constexpr const char* kAge = "年龄性别表";
inline constexpr const char* kRor = "ROR";
inline constexpr const char* kPsur = "PSUR";
inline constexpr const char* kItemView = "逐条查看";
}  // namespace tag

// The chart dispatch: the tag of a table's first row with every "1" removed, tested by substring in
// this order; the first rule that matches names the chart.
struct ChartRule {
  const char* substring;
  const char* chart;
};
const std::vector<ChartRule>& chartRules();
// The rule a tag selects, or nothing.
std::optional<ChartRule> chartRuleOf(std::string tagText);

class Countall {
 public:
  // `mode` is 模式 at the time of the call: "器械", "药品", "化妆品" or "其他".
  Countall(table::Table data, std::string mode) : df(std::move(data)), mode_(std::move(mode)) {}

  table::Table df_org(const std::string& target) const;
  table::Table df_user() const;
  table::Table df_zhenghao() const;
  table::Table df_pihao() const;
  table::Table df_xinghao() const;
  table::Table df_guige() const;
  // `now`: the local date and time the deadlines count to; the program clock when not given.
  table::Table df_chiyouren(std::optional<table::DateTime> now = std::nullopt) const;
  table::Table df_age() const;
  // The history-risk table of the products (上市许可持有人名称, 产品类别, 产品名称,
  // 注册证编号/曾用注册证编号) over `target`; by "产品批号" the reports of active products ("有源")
  // take no part.
  table::Table df_findrisk(const std::string& target) const;

  table::Table df;

 private:
  std::string mode_;
};

// Writes into the "合计" row of `cdr` the mean of 报告分数 over the other rows weighted by their
// 报告数量 (rows where either is no number left out), rounded to 2 decimals; not-a-number when the
// weights add up to 0. Returns `df`. Throws Error "DataFrame必须包含'报告分数'和'报告数量'两列" when
// a column is missing.
table::Table& calculate_average_score(table::Table& df, const std::string& cdr);

// The local date and time of the program clock.
table::DateTime localNow();

}  // namespace veltora::basicstats
