// Mapping-valued cells spread into columns, and the item-by-item view of a table.
//
// Cell text is read only as literal notation (core/text/pyliteral.h), never evaluated. Both
// functions return a new table and leave their argument unchanged; stateless, safe on any thread
// with tables no other thread writes. Failures throw veltora::Error with the user-facing text.
#pragma once

#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench {

// Spreads the column `column_name`, whose cells hold mappings (or their literal text), into one
// column per key, in order of first appearance; a row lacking a key gets a missing value. A cell
// that is no mapping (other text, other literals, numbers, missing) counts as the empty mapping.
// For the keys in `nested_columns_to_preserve`, a value that is a mapping or a list is written as
// its literal text. The result is `df` without `column_name`, the new columns appended; rows and
// labels as in `df`. Throws "列 '<name>' 不存在于 DataFrame 中！" for an unknown column, and an
// error naming the keys when a key equals the name of a remaining column.
table::Table SMALL_expand_dict_column(const table::Table& df, const std::string& column_name,
                                      const std::vector<std::string>& nested_columns_to_preserve = {});

// Renders every mapping-valued cell as a count list: each entry as the key's written form, "（", the
// value's written form and "）", entries joined by "、" (the empty mapping gives the empty text). A
// cell counts as a mapping when it holds one, or when it is a text that begins with "{", ends with
// "}" and reads as a dictionary literal; every other cell (sets, other texts, numbers, missing) is
// kept as it is. A table with a column "不在历史库中的不良反应" is returned unchanged. Never fails
// on cell content.
table::Table SMALL_expand_dict_like_columns(const table::Table& df);

// The count list of one mapping, as above.
std::string countListText(const table::CellMap& entries);

// The name and the value of the separator item that closes every record of the view.
inline constexpr const char* kRecordSeparatorName = "#####分隔符#########";
std::string recordSeparatorValue();  // seventy "#"

// The item-by-item view: for each row, one item per column and a closing separator item, with the
// columns 序号 (the row's label), 条目 (column name), 详细描述T (the cell unchanged), 逐条查看 and
// 报表类型 (both "逐条查看"); items numbered from 0. r rows and c columns give r × (c + 1) items.
table::Table SMALL_lumoreadT(const table::Table& bos);

}  // namespace veltora::workbench
