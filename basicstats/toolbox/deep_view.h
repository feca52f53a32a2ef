// The deep view (`TOOLS_deep_view`): a table counted by one to three columns, as a grouped list
// (method 0) or as a cross table of the first columns against the last one with totals (method 1);
// and the element counts (`TOOLS_count_elements`): per "|"-term, the rows whose search column
// holds it. Results are tagged for the drill-down. The caller's table is never changed: the grouped
// list fills empty key cells with "这个没有填写" on a copy, which is then the drill-down's source.
// Throws Error for a missing column, an unknown aggregation, an invalid term pattern or a cross
// table of one column. Engine only.
#pragma once

#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::basicstats {

struct DeepView {
  table::Table table;
  table::Table source;  // what the rows drill into
};

// `selection2`: the value column and "count", "sum" or "nunique".
DeepView TOOLS_deep_view(const table::Table& data, const std::vector<std::string>& selection,
                         const std::pair<std::string, std::string>& selection2, int methon);

table::Table TOOLS_count_elements(const table::Table& df, const table::Cell& elements, const std::string& column_name);

// The tag list "['a', 'b']".
std::string columnListText(const std::vector<std::string>& names);

}  // namespace veltora::basicstats
