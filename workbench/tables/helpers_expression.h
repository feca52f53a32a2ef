// Expression filters, conditional assignment and two-column arithmetic over a table, in the
// language of core/text/expression.h. Expressions are parsed once and evaluated column-wise by
// this project's own evaluator; nothing is ever handed to an interpreter.
//
// Evaluation rules: operators work row by row, a literal counts for every row. Comparisons: numbers
// by value, texts exactly by code point, a date-time against a text reads the text as a date; a
// missing cell makes == < <= > >= false and != true; a text and a number are never equal, ordering
// them is an error. Arithmetic on numbers (+ also joins two texts); a missing operand gives a
// missing result; x/0 and x//0 are ±infinity, 0/0 and x%0 missing. & | ~ and or not need truth
// values.
//
// The filter returns a new table; the assignment and the arithmetic change the table they are
// given and leave it exactly as it was when they fail. Stateless; run on the caller's thread.
// Failures throw veltora::Error with the texts below; the caller reports them.
#pragma once

#include <string>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench {

// The rows of `df` (labels kept, all columns) where `expression` holds. Throws "无法解析表达式: "
// + cause when it cannot be parsed or evaluated, and a cause of its own when the result is not one
// truth value per row.
table::Table SMALL_find_based_on_expression(const table::Table& df, const std::string& expression);

// Sets `target_column` (created when missing, missing in the other rows) to `value` in the rows
// where `expression` holds. `value` is an expression when it is text that parses in the language
// and refers to at least one column (then each row gets its own result); any other value is a
// constant ("pdf" and "12" are texts). Returns `df`. Every failure reads
// "无法解析表达式或赋值: " + cause, with the causes "表达式返回的不是有效的布尔序列" and
// "无法解析value表达式: " + inner cause.
table::Table& SMALL_assign_value_based_on_expression(table::Table& df, const std::string& target_column,
                                                     const std::string& expression, const table::Cell& value);

// Whether the column is a date column for the arithmetic: its first value present is a date-time,
// the empty text, "nan", or a text reading wholly as "%Y-%m-%d" or "%Y-%m-%d %H:%M:%S".
bool check_time_format(const table::Table& df, const std::string& column_name);
// The first date of a cell: the text before the first ";", trimmed; a missing cell stays missing.
table::Cell extract_first_date(const table::Cell& date_str);

// Computes `col_name` from the two columns of `mycols` (a = first, b = second). When both are date
// columns, `operation` must be "a-b" or "b-a" and gives whole days rounded down (each cell read
// from its text before the first ";"; the source columns keep their cells); otherwise it is evaluated in the two-column arithmetic
// language ("无法执行运算：" + cause on failure). Date failures: "日期列解析失败，请检查日期格式是否正确。",
// "时间只支持相减。", and a cause of its own for a cell that is neither text nor missing or for
// `mycols` not holding two names. Returns `df`.
table::Table& SMALL_apply_operation(table::Table& df, const std::vector<std::string>& mycols,
                                    const std::string& col_name, const std::string& operation);

}  // namespace veltora::workbench
