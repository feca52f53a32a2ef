// The texts that stand for no value in a table file: the table library's not-available marks
// ("NA", "N/A", "NULL", "nan", "None", "#N/A", …) and the empty text. The CSV reader reads such a
// field as a missing cell (csv_reader.h); the decision on what an import holds (empty_import.h)
// takes such a text for no value wherever it comes from (a workbook's text cell, a CSV field kept
// as text, a JSON string), so that every import takes one rule of what is no value.
#pragma once

#include <algorithm>
#include <iterator>
#include <string_view>

namespace veltora::io {

inline bool isNotAvailableMark(std::string_view s) {
  // Most fields are longer, or start otherwise, than any mark: they are told apart at once.
  if (s.empty()) return true;
  if (s.size() > 8) return false;
  switch (s.front()) {
    case '#': case '-': case '1': case '<': case 'N': case 'n': break;
    default: return false;
  }
  static constexpr std::string_view marks[] = {
      "",     "#N/A", "#N/A N/A", "#NA",  "-1.#IND", "-1.#QNAN", "-NaN", "-nan", "1.#IND", "1.#QNAN",
      "<NA>", "N/A",  "NA",       "NULL", "NaN",     "None",     "n/a",  "nan",  "null"};
  return std::find(std::begin(marks), std::end(marks), s) != std::end(marks);
}

}  // namespace veltora::io
