// The body shared by the targets that read a workbook or CSV file through core/io/read.h.
#pragma once

#include <string_view>

#include "core/io/read.h"
#include "core/platform/error.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/read_pass.h"

namespace veltora::fuzz {

// Reads every sheet of the file, once with type inference and once with a few columns read as
// text (names the generated exports and unnamed headers use), and reads every cell back.
inline void readEveryTable(std::string_view fileName, std::string_view content) {
  const auto path = writeInput(fileName, content);
  try {
    (void)veltora::testing::sheetNames(path);
  } catch (const Error&) {
  }
  for (const io::ReadOptions& options :
       {io::ReadOptions{}, io::ReadOptions{{"报告编码", "Unnamed: 0", "0", "a"}}}) {
    try {
      for (const io::NamedTable& sheet : veltora::testing::readAllSheets(path, options)) touch(sheet.table);
    } catch (const Error&) {
      // A refused file is a correct answer to a damaged one.
    }
  }
}

}  // namespace veltora::fuzz
