// The batch filter: the rows of a report table in which any value listed in a filter workbook occurs.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"
#include "core/text/alternatives.h"

namespace veltora::basicstats {

inline constexpr const char* kBatchFilterWorkbook = "0（范例）批量筛选.xls";

// The pattern "测试字段MMMMM|<value>|<value>…" of a filter list: one pattern, split into parts only
// when it is larger than PCRE2 compiles (see text::Alternatives).
using BatchPattern = text::Alternatives;

// The run's progress: `done` of `all` (a share of the whole run), reported as it goes.
using BatchProgress = std::function<void(double done, double all)>;

// The time one run may spend: RegexBudget::forTexts of the table's rows (7 s for 5,000 rows).
std::chrono::milliseconds batchFilterBudget(std::size_t rows);

// The rows of `data` whose row text ("----" and the cell, for every column of the workbook's first
// sheet, in sheet order) contains a match of "测试字段MMMMM" followed by "|" and every distinct listed
// value (values are patterns; empty cells and the number 0 add nothing), numbered afresh from 0. A row
// with a missing cell in a named column is never selected. A listed value also selects the rows whose
// row text holds it as plain text, as listed or as the import writes it into its column (a number
// copied from an export file, "国食药监械(准)字…", is found as "国食药监械（准）字…"). `data` is not
// changed. Throws Error for an unreadable workbook and one that holds no value to look for (read
// through the import door, io::TableImport, as a table the user chose), a header that is not a
// column of `data`, a named column holding numbers or dates, and a list that is no pattern; and,
// naming the value at fault and the row's 报告编码, when a value backtracks past the match limits
// or the run spends `budget` (batchFilterBudget by default). Values of plain text (no character
// with a meaning in patterns, none of the list's options in force where they stand) are looked for
// as text, so that a list of a million such values runs in the time one pass over the rows takes.
// `progress`, when given, hears how far the run is: the workbook read, the list's pattern made, the
// rows searched.
table::Table TOOLS_xuanze(const table::Table& data, const std::filesystem::path& workbook,
                          const BatchProgress& progress = nullptr);
// The same with the filter sheet already read.
table::Table batchFilter(const table::Table& data, const table::Table& filter,
                         std::optional<std::chrono::milliseconds> budget = std::nullopt,
                         const BatchProgress& progress = nullptr);

}  // namespace veltora::basicstats
