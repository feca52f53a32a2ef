// The texts and tables of the batch runs, without any request: data link codes, batches and their
// labels and texts, turning an answer into a batch result, filling 分析结果, and the whole-table
// text. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/table/cell.h"
#include "core/table/table.h"
#include "workbench/assist/models/chat_request.h"

namespace veltora::assist {

inline constexpr std::string_view kLinkColumn = "数据链接代码";
inline constexpr std::string_view kResultColumn = "分析结果";

// A batch result: data link code -> the value the answer holds for it.
using BatchResult = std::map<std::string, nlohmann::json>;

// The row mode's working copy: the row labels become a new first column ("index", or "level_0"
// when the table has an "index" column) and the rows are numbered 0, 1, 2, … again.
table::Table rowModeCopy(const table::Table& table);

// Writes R1 … Rn (row positions from 1) into 数据链接代码, in place or as the last column.
void writePositionCodes(table::Table& table);
// Writes "R" + (row label + 1) into 数据链接代码; rows without labels count from 0. Throws Error
// when a label is not a whole number.
void writeLabelCodes(table::Table& table);

// "1-20" for the rows [start, start + count).
std::string batchLabel(std::size_t start, std::size_t count);
// "请对以下内容进行规整：\n" then for each row "数据链接代码: <code>\n", one "<column>: <value>" line
// per chosen column, and "\n\n". Values in the one cell text form. Throws Error naming a column
// the table does not have.
std::string batchText(const table::Table& table, std::size_t begin, std::size_t end,
                      const std::vector<std::string>& columns);

// The JSON value of an answer: the fenced part, stripped, parsed (parseAnswerJson: `say` gets
// what was made of unpaired surrogate escapes). Throws Error describing why there is none ("no
// ```json block", a parse error).
nlohmann::json parseAnswer(std::string_view answerText, const AnswerNote& say = {});

// The cell an answer's value becomes: texts, numbers and booleans as they are, null missing,
// arrays and objects as lists and mappings (shown in literal notation).
table::Cell cellOfJson(const nlohmann::json& value);
// Fills 分析结果 (in place or appended) from the codes in 数据链接代码.
void fillResults(table::Table& table, const BatchResult& results);

// The whole-table text: 数据链接代码 and the chosen columns (throws Error for a missing one),
// through the one plain-text rendering without row labels, one blank apart, line breaks, carriage
// returns and tabs in cells written as \n, \r, \t.
std::string wholeTableText(const table::Table& table, const std::vector<std::string>& columns);

}  // namespace veltora::assist
