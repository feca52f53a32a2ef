/*
 * Turns a table's code column into text, groups the row numbers by code and joins the rows of a
 * chosen code into display text. The constructor does all the building and the const methods
 * afterwards only read: find gives a code's list index, rowsOf cuts its slice out of one shared
 * row array, and recordText writes that slice out.
 */
#include "workbench/frame/report_browser.h"

#include "core/platform/error.h"

namespace veltora::workbench {

using table::Column;
using table::ColumnType;
using table::Table;

namespace {

constexpr size_t kSeparatorWidth = 63;

// The code column as text: each cell's text form, a missing cell "nan".
Column codeTexts(const Column& column) {
  table::TextColumnBuilder builder;
  builder.reserve(column.size());
  if (column.type() == ColumnType::Text) {
    const auto codes = column.codes();
    const table::TextDictionary& dict = column.dictionary();
    // Maps the old dictionary codes to the builder's, filled at first use, so a text repeated over
    // many rows is looked up in the builder once.
    std::vector<uint32_t> recoded(dict.size(), UINT32_MAX);
    for (uint32_t code : codes) {
      if (code == Column::kMissingCode) {
        builder.append("nan");
        continue;
      }
      if (recoded[code] == UINT32_MAX) recoded[code] = builder.code(dict.at(code));
      builder.appendCode(recoded[code]);
    }
    return builder.finish();
  }
  for (size_t row = 0; row < column.size(); ++row) {
    if (column.type() == ColumnType::DateTime && column.isMissing(row))
      builder.append("nan");
    else
      builder.append(column.text(row));
  }
  return builder.finish();
}

}  // namespace

ReportBrowserModel::ReportBrowserModel(Table df, std::string report_code_column)
    : table_(std::move(df)), column_(std::move(report_code_column)) {
  const std::optional<size_t> position = table_.find(column_);
  if (!position) throw Error("报告查看器：列 '" + column_ + "' 不存在");
  // codeTexts leaves no missing cell, which lets the pass below use each code as an array index
  // without a check.
  table_.replace(*position, codeTexts(table_.column(*position)));

  // One pass: each dictionary code of the text column gets its list index at its first row.
  const Column& codes = table_.column(*position);
  const auto cellCodes = codes.codes();
  const table::TextDictionary& dict = codes.dictionary();
  std::vector<uint32_t> indexOfCode(dict.size(), UINT32_MAX);
  std::vector<uint32_t> indexOfRow(cellCodes.size());
  std::vector<uint32_t> counts;
  for (size_t row = 0; row < cellCodes.size(); ++row) {
    uint32_t& index = indexOfCode[cellCodes[row]];
    if (index == UINT32_MAX) {
      index = static_cast<uint32_t>(codes_.size());
      codes_.emplace_back(dict.at(cellCodes[row]));
      counts.push_back(0);
    }
    indexOfRow[row] = index;
    ++counts[index];
  }
  // The views are taken only now that codes_ is complete: while it grew, a reallocation could have
  // moved the strings they point into.
  indexOf_.reserve(codes_.size());
  for (size_t index = 0; index < codes_.size(); ++index) indexOf_.emplace(codes_[index], static_cast<uint32_t>(index));
  // Counting sort of the rows by code. For the codes A, B, A the counts are 2 and 1, offsets_
  // becomes 0, 2, 3 and rows_ becomes 0, 2, 1. The extra last entry gives the last code its end
  // and keeps end() - 1 below valid for an empty table.
  offsets_.assign(codes_.size() + 1, 0);
  for (size_t index = 0; index < codes_.size(); ++index) offsets_[index + 1] = offsets_[index] + counts[index];
  rows_.resize(cellCodes.size());
  std::vector<uint32_t> next(offsets_.begin(), offsets_.end() - 1);
  for (size_t row = 0; row < cellCodes.size(); ++row) rows_[next[indexOfRow[row]]++] = static_cast<uint32_t>(row);
}

std::optional<size_t> ReportBrowserModel::find(std::string_view code) const {
  const auto found = indexOf_.find(code);
  if (found == indexOf_.end()) return std::nullopt;
  return found->second;
}

// Precondition: index is below codes().size(); it is not checked here.
std::span<const uint32_t> ReportBrowserModel::rowsOf(size_t index) const {
  return std::span<const uint32_t>(rows_).subspan(offsets_[index], offsets_[index + 1] - offsets_[index]);
}

std::string ReportBrowserModel::recordText(size_t index) const {
  std::string out;
  const std::string separator(kSeparatorWidth, '#');
  for (uint32_t row : rowsOf(index)) {
    for (size_t c = 0; c < table_.columnCount(); ++c) {
      out += table_.name(c);
      out += ": ";
      out += table_.text(row, c);
      out += '\n';
    }
    out += '\n';
    out += separator;
    out += '\n';
  }
  return out;
}

std::string ReportBrowserModel::recordTextOf(std::string_view code) const {
  const std::optional<size_t> index = find(code);
  if (!index) return std::string(kReportNotFound) + "\n";
  return recordText(*index);
}

}  // namespace veltora::workbench
