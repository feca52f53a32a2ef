// A score workbook of holvane's sampling filled in as an expert fills it: every criterion with a
// maximum gets points between 0 and that maximum (none, half and all, row after row), and the sheet
// is written back as "字典数据". For the tests that take the sampling's workbooks on to the score
// statistics.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/io/read.h"
#include "core/io/write.h"
#include "core/table/table.h"
#include "tests/support/read_pass.h"

namespace veltora::testing {

inline void fillExpertScores(const std::filesystem::path& workbook) {
  table::Table sheet = veltora::testing::readSheet(workbook);
  std::vector<table::Cell> scores;
  for (std::size_t row = 0; row < sheet.rowCount(); ++row) {
    const table::Cell full = sheet.at(row, "满分");
    scores.push_back(full.isNumber() && full.asFloat() > 0 ? table::Cell::number(static_cast<double>(
                                                                 static_cast<int64_t>(full.asFloat()) * (row % 3) / 2))
                                                           : table::Cell());
  }
  sheet.assign("评分", table::Column::fromCells(scores));
  sheet = sheet.rename({{"Unnamed: 0", ""}});
  const io::NamedTable named{"字典数据", sheet};
  io::writeXlsx(workbook, std::span(&named, 1));
}

}  // namespace veltora::testing
