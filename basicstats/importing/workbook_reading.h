// Reading export workbooks into one table: the same sheet of every chosen workbook, joined one below
// the other, whole-row duplicates removed. Report codes stay text. Engine only, safe on any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/io/import.h"
#include "core/io/read_options.h"
#include "core/table/table.h"

namespace veltora::basicstats {

// The first sheet (0) or a sheet by name.
using SheetChoice = io::SheetChoice;

// Reads `sheetname` of every workbook (format by content; first row the header, "X.1" for a repeated
// header, "Unnamed: N" for an empty one; "报告编码" and "报告表编码" read as text), joins them with
// the union of their columns, numbers the rows 0 … n−1 and drops every row equal to an earlier one in
// all columns; the rows left keep their numbers. Throws Error for an empty list, an unreadable
// workbook, a missing sheet, or sheets none of which holds a value in a data cell (read through the
// import door, io::TableImport).
// `onRead`, when given, is told how many of the workbooks have been read (io::TableImport::tables:
// within a workbook too).
table::Table Useful_tools_openfiles(const std::vector<std::filesystem::path>& files_list,
                                    const SheetChoice& sheetname,
                                    const io::TableImport::Progress& onRead = {});

// The table without the columns whose names begin with "Unnamed".
table::Table withoutUnnamedColumns(const table::Table& table);

}  // namespace veltora::basicstats
