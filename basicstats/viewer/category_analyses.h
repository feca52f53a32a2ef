// The category-rule analyses of a registration-number row: the fault classification of the
// product's reports over the long and the recent period side by side (故障表现分类), the comparison
// with like products by ROR (同类比较) and the keyword trend by batch, month or quarter (关键字趋势).
// Each selects the reports it needs and hands them to a statistic given by the caller (the keyword
// statistics of the tool), so the selections are tested with stand-in statistics. Pure functions
// over immutable tables; safe on any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "basicstats/viewer/context_menus.h"
#include "core/table/table.h"

namespace veltora::basicstats {

inline constexpr const char* kNoCategoryRules = "未能适配该品种规则，可能未制定或者数据规整不完善。";

struct CategoryStatistics {
  // The keyword-class table of `reports`, data of the kind `dataMode` (`模式`), under the rules of
  // `scope` ("通用无源", "通用有源", "特定品种" with `category`); nothing when the scope selects no
  // rule (after its own message).
  std::function<std::optional<table::Table>(const table::Table& reports, const std::string& dataMode,
                                            const std::string& scope, const std::string& category)>
      psur;
  // The ROR table of `registration` against the products of `reports` grouped by `groups`.
  std::function<table::Table(const table::Table& reports, const std::vector<std::string>& groups,
                             const std::string& scope, const std::string& registration)>
      ror;
  // The keyword trend of `reports` along `timeColumn`.
  std::function<table::Table(const table::Table& reports, const std::string& timeColumn, const std::string& scope)>
      trend;
};

// What an analysis opens: its table over the analysed reports, or the "关于" message, or nothing.
struct CategoryOutcome {
  std::optional<table::Table> table;
  table::Table reports;                // the new viewer's source table
  std::optional<std::string> message;  // shown in the box "关于"
};

// 故障表现分类 with `scope` "通用无源", "通用有源" or "特定品种": the long period's table (from
// `reference`) with the recent period's 最近30天总数量 and 最近30天严重比 (from `recent`) beside it;
// the reports are data of the kind `dataMode`.
CategoryOutcome faultClassification(const table::Table& recent, const table::Table& reference, const SelectedRow& row,
                                    const std::string& scope, const std::string& dataMode,
                                    const CategoryStatistics& statistics);
// 同类比较 with `scope` "无源", "有源" or "特定品种", over the like products of `reference`.
CategoryOutcome likeProductComparison(const table::Table& reference, const SelectedRow& row, const std::string& scope,
                                      const CategoryStatistics& statistics);
// 关键字趋势 with `scope` as above along `timeColumn` (产品批号, 事件发生月份 or 事件发生季度).
CategoryOutcome keywordTrend(const table::Table& reference, const SelectedRow& row, const std::string& scope,
                             const std::string& timeColumn, const CategoryStatistics& statistics);

}  // namespace veltora::basicstats
