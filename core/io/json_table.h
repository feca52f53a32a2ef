// Tables as JSON, in the orientations of the source tool's table library:
//   Records  [{"列": 值, …}, …]
//   Columns  {"列": {"行标签": 值, …}, …}
//   Index    {"行标签": {"列": 值, …}, …}
//   Split    {"columns": [...], "index": [...], "data": [[...], …]}
// Reading recognises the shape by itself: an array of objects is Records (an array of arrays gives
// columns "0", "1", …), an object with "columns" and "data" is Split, any other object Columns
// (each column an object keyed by row label, or an array). Values: null is missing, numbers are
// whole or decimal, texts, booleans, nested arrays and objects become list and mapping cells;
// columns are then typed as Column::fromCells types them. Writing gives null for a missing value,
// date-times as their text form ("2024-03-05 00:00:00"), non-ASCII characters unescaped.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/io/read.h"
#include "core/table/table.h"

namespace veltora::io {

enum class JsonOrient { Records, Columns, Index, Split };

// Throws veltora::Error naming the file when it cannot be read, is not JSON (or nests deeper than
// 100 levels) or has no table shape.
table::Table readJsonTable(ReadPass pass, const std::filesystem::path& path, const ReadOptions& options = {});
table::Table parseJsonTable(ReadPass pass, std::string_view text, const ReadOptions& options = {},
                            const std::filesystem::path& source = {});

// `indent` < 0 writes one line; otherwise that many blanks per level. Object orientations need
// unique column names (and Index unique row labels); Error otherwise.
std::string jsonTableText(const table::Table& table, JsonOrient orient = JsonOrient::Records,
                          int indent = -1);
// Writes the text as UTF-8 without a byte-order mark; Error naming the file when it cannot.
void writeJsonTable(const table::Table& table, const std::filesystem::path& path,
                    JsonOrient orient = JsonOrient::Records, int indent = -1);

}  // namespace veltora::io
