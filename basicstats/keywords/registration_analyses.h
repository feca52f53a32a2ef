// The keyword analyses of one registration number, as the registration-number context menu of a
// report viewer runs them on its selected row: the fault classification of the product's reports
// with the recent totals beside it, the comparison with like products (ROR) and the keyword trends.
// Values taken from the row (registration number, category, class, name) are found literally.
// The tables passed are only read. Engine only.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "basicstats/keywords/keyword_library.h"
#include "core/table/table.h"

namespace veltora::basicstats {

// The selected row: column name → displayed text.
using SelectedRow = std::map<std::string, std::string>;

// What an entry opens: a viewer of `table` (mode 1) over `source`, an information box, or nothing
// (a named rule set that selects no rule, after its own box).
struct EntryOutcome {
  std::optional<table::Table> table;
  table::Table source;
  std::optional<std::pair<std::string, std::string>> info;  // title, text
};

inline constexpr const char* kNoCategoryTitle = "关于";
inline constexpr const char* kNoCategoryMessage = "未能适配该品种规则，可能未制定或者数据规整不完善。";

// "故障表现分类": `msd` is "通用无源", "通用有源" or "特定品种"; `recent` the viewer's source table,
// `reference` its reference table. Throws Error for a missing column or library.
EntryOutcome faultClassification(const table::Table& recent, const table::Table& reference, const SelectedRow& row,
                                 const std::string& msd, const std::string& mode, const KeywordContext& context);

// "同类比较": `msdx` is "无源", "有源" or "特定品种".
EntryOutcome likeProductComparison(const table::Table& reference, const SelectedRow& row, const std::string& msdx,
                                   const KeywordContext& context);

// "关键字趋势": `meth` the period column.
EntryOutcome keywordTrend(const table::Table& reference, const SelectedRow& row, const std::string& msdx,
                          const std::string& meth, const KeywordContext& context);

// The context entries 1 to 14 of the registration-number menu (1–3 fault classification, 4–6
// comparison, 7–14 trends) with their arguments.
EntryOutcome registrationEntry(int entry, const table::Table& recent, const table::Table& reference,
                               const SelectedRow& row, const std::string& mode, const KeywordContext& context);

}  // namespace veltora::basicstats
