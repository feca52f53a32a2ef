// What a read of a table file is asked for (read.h): how its columns are taken and which sheet.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace veltora::io {

struct ReadOptions {
  // Columns (by their name after renaming) read as text with no type inference: a number gives
  // its digits (a whole number without ".0", never an exponent form), a date its text form,
  // an empty cell stays missing.
  std::vector<std::string> textColumns;
};

// A sheet of a workbook: by its 0-based position or by its exact name. A CSV file has one sheet,
// whatever is asked for by position; by name, the name it has (read.h).
using SheetChoice = std::variant<std::size_t, std::string>;

}  // namespace veltora::io
