// What a read of a table file is asked for (read.h): how its columns are taken and which sheet.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace veltora::io {

// How far the read of a sheet has come: the share of its bytes read so far (0 to 1), given now and
// then while a CSV file, an XLSX sheet or an XLS sheet is read (an XLSX sheet by the size its
// archive declares; a GB18030 text only at its end), from one thread at a time, not always the
// caller's. For a box that shows a long read.
using ReadProgress = std::function<void(double share)>;

struct ReadOptions {
  // Columns (by their name after renaming) read as text with no type inference: a number gives
  // its digits (a whole number without ".0", never an exponent form), a date its text form,
  // an empty cell stays missing.
  std::vector<std::string> textColumns;
  ReadProgress progress = {};
};

// A sheet of a workbook: by its 0-based position or by its exact name. A CSV file has one sheet,
// whatever is asked for by position; by name, the name it has (read.h).
using SheetChoice = std::variant<std::size_t, std::string>;

}  // namespace veltora::io
