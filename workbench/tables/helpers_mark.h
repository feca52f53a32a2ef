// Keyword marking: one keyword rule, a keyword rule table, and keyword lists.
//
// Patterns (include, exclude, scope) are the user's or the rule table's own regular expressions
// (core/text/regex.h, with its match limits), searched anywhere in a cell, case-sensitively; a cell
// that is missing or holds no text never matches. An argument "given" is present and not empty.
//
// The two marking functions change the table they are given and return it. When they fail, the
// table is left exactly as it was (they work on a copy and commit at the end). Stateless; run on
// the caller's thread. Failures throw veltora::Error; the caller reports them.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench {

// The placeholder written into every missing cell of a rule table before its rules are used.
inline constexpr const char* kRulePlaceholder = "XXX---XXXXXXXXX---XXXXX";

// Marks the rows in which at least one of `columns` contains `include_str` and (when
// `exclude_str` is given) that same cell does not contain `exclude_str`; with a scope column and a
// scope pattern both given (and not the pair "所有列"/"所有对象"), only rows whose scope cell
// contains the pattern. Marking appends ("加关键词"/"add": text form + ";" + mark) or assigns
// ("赋关键词"/"replace") `mark_value` in `mark_column_name` (created with empty texts when
// missing); then leading ";" are stripped in the whole mark column and its non-text cells become
// missing. Throws "适用范围列 '<c>' 不存在", "操作名称 '<m>' 无效：只接受 '加关键词' 或 '赋关键词'",
// and for an unknown search column, an invalid pattern or a column that holds no text.
table::Table& CLEAN_filter_and_mark_rows(table::Table& df, const std::vector<std::string>& columns,
                                         const std::string& include_str,
                                         const std::optional<std::string>& exclude_str,
                                         const std::optional<std::string>& predefined_column = std::nullopt,
                                         const std::optional<std::string>& predefined_objects = std::nullopt,
                                         const std::string& mark_column_name = "mark",
                                         const std::string& mark_value = "marked",
                                         const std::string& method_name = "add");

// Applies the rule table `guize` (columns 结果列, 查找位置, 值, 排除值, 适用范围列, 适用范围; one
// rule a row, in order) into the result column named by the first row's 结果列, which is reset to
// empty texts first. Each rule's mark is the text of its 值 up to the first "|". When
// `myselect_columns` is given it replaces every rule's 查找位置. Afterwards, in the result column:
// an empty cell becomes "其他"; of its ";"-separated items, an item "nan" followed by ";" is
// removed and any other item "nan" becomes "其他". One progress line per rule goes to `console`.
// `guize` is never changed; a failing rule leaves `df` unchanged.
table::Table& CLEAN_tarnix(table::Table& df, const table::Table& guize, const std::string& method,
                           const std::optional<std::vector<std::string>>& myselect_columns = std::nullopt,
                           std::ostream* console = nullptr);

// The items of a keyword text, or (form "use(<column>).file") of every cell of that column of
// `df`: joined by ",", with "（严重）" and "（一般）" removed and ┋ ; ； 、 ， | turned into ",",
// then cut at ",". Nothing is trimmed; empty items and repeats are kept. A missing input gives no
// items. Throws for the column form when `df` is null or lacks the column.
std::vector<std::string> SMALL_get_list(const table::Cell& input_str, const table::Table* df);

}  // namespace veltora::workbench
