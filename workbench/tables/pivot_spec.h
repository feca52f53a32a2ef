// What the workbench's pivots share: the `报表类型` result tag (its texts, the grammar the drill-down
// reads, the meaning of each key), the six-item `pivot_spec`, the aggregation names with their
// count codes, and `ValueCounts`, the counting of multi-value cells.
//
// Everything here is stateless and may be called from any thread (the new-reaction detection
// counts on its worker thread). Failures a user can meet throw veltora::Error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/table/aggregate.h"
#include "core/table/cell.h"
#include "core/table/column.h"

namespace veltora::workbench {

// ---- The 报表类型 tag ----

inline constexpr std::string_view kReportTypeColumn = "报表类型";
// The tag of the item-by-item view; it gives no drill-down.
inline constexpr std::string_view kItemByItemTag = "逐条查看";
// The label of the totals row and the ending of total columns.
inline constexpr std::string_view kTotalLabel = "合计";

// An ordered mapping from name to name (column-label mappings, multi-value maps).
using NameMap = std::vector<std::pair<std::string, std::string>>;

// Written forms of names, lists and mappings of names as tags and the picker write them: a name
// between single quotes (double quotes when it holds a single quote and no double quote) with
// backslash escapes for the backslash, the quote in use and non-printable characters; Chinese
// characters unchanged. Lists "[a, b]"; mappings "{k: v, k2: v2}".
std::string writtenName(std::string_view name);
std::string writtenList(const std::vector<std::string>& names);
std::string writtenMap(const NameMap& map);

// Tag texts: "{'grouped':['伤害', 'SOC']}" (no blank after the colon).
std::string groupedTag(const std::vector<std::string>& groupColumns);
// "{'grouped':['伤害'], 'custom_pivot':{'报告编码': '性别'}}".
std::string customPivotTag(const std::vector<std::string>& groupColumns, const NameMap& columnLabels);
// "{'<key>':[...]}" for the keys group_sep, fenci and SQL.
std::string listTag(std::string_view key, const std::vector<std::string>& columns);
// "{'group_nan':['<column>']}", the column name written unchanged.
std::string groupNanTag(std::string_view column);

// What a drill-down on a tagged row does: the first key word found in the raw text, in the order
// grouped, group_sep, fenci, group_nan, SQL, and the names listed under it in the parsed mapping.
struct TagDrillDown {
  std::string key;
  std::vector<std::string> columns;
};
// nullopt (no drill-down) for "逐条查看", a text that is not one mapping literal, a text without
// a key word, or a key word found in the text but absent from the mapping. Never throws.
std::optional<TagDrillDown> readReportTag(std::string_view tag);

// ---- pivot_spec ----

// all_ratio: nothing, [c] (a composition ratio "构成比" of column c), or [c, list1, list2] (also
// the ratio columns list1[k] / list2[k]).
struct RatioSpec {
  std::optional<std::string> composition;
  std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> pairs;
  bool empty() const { return !composition; }
};

// The six-item pivot description. `col_labels` is a list (standard pivot, with 合计 totals when
// not empty) or a mapping from value column to label column (custom pivot). `agg_methods` pairs
// with `value_cols` by position. `text_content` is the multi-value map (empty: none).
struct PivotSpec {
  std::vector<std::string> row_labels;
  std::variant<std::vector<std::string>, NameMap> col_labels;
  std::vector<std::string> value_cols;
  std::vector<std::string> agg_methods;
  NameMap text_content;
  RatioSpec all_ratio;

  bool isCustom() const { return std::holds_alternative<NameMap>(col_labels); }
};

// The pivot description as the console shows it, e.g. "[['伤害'], {'报告编码': '性别'}, ['报告编码'],
// ['count'], '', '']".
std::string writtenSpec(const PivotSpec& spec);

// ---- Aggregation names and count codes ----

// The 16 names in the order the pivot dialog offers them ("count", "nunique", "ValueCounts", …).
const std::vector<std::string>& dialogAggregationNames();
// The same 16 names in the order the multi-value picker offers them ("sum" first).
const std::vector<std::string>& pickerAggregationNames();
// The separator (a regular expression; empty for whole values) of a count code, or nullopt for a
// name that is not one of the seven count codes.
std::optional<std::string> countCodeSeparator(std::string_view name);

// The count mapping of `series`: distinct values present (a missing value is not counted, the
// empty text is a value), highest count first, equal counts in order of first appearance. With a
// non-empty `mode` every value is split at each match of that regular expression, the parts
// trimmed of white space (U+3000 included), empty parts skipped, and the parts' totals kept in the
// order the parts are first met. Throws Error when `mode` is not empty and a value is not text (the
// message names the column `name`), or when `mode` is not a valid pattern.
table::CellMap ValueCounts(const table::Column& series, std::string_view mode, std::string_view name = {});

// The splitter `ValueCounts` uses for a non-empty `mode`, for aggregations that count per group
// (an AggSpec of kind ValueCounts). Throws Error for an invalid pattern.
table::PartSplitter countSplitter(std::string_view mode);

}  // namespace veltora::workbench
