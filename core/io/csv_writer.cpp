#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include "core/io/workbook_cells.h"
#include "core/io/write.h"
#include "core/platform/files.h"
#include "core/platform/thread_pool.h"
#include "core/table/civil.h"
#include "core/table/dates.h"

namespace veltora::io {

namespace {

using table::Column;
using table::ColumnType;

void appendField(std::string& out, std::string_view field, bool onlyField) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    // A line holding nothing but one empty field is quoted, so it does not read as a blank line.
    if (field.empty() && onlyField) {
      out += "\"\"";
    } else {
      out += field;
    }
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// "YYYY-MM-DD" of a date at midnight, as formatDateTime writes it.
void appendDate(std::string& out, int64_t nanoseconds) {
  const table::civil::Ymd ymd = table::civil::civilFromDays(nanoseconds / table::civil::kNsPerDay);
  if (ymd.year < 0 || ymd.year > 9999) {
    out += table::formatDateTime(table::DateTime{nanoseconds}, "%Y-%m-%d");
    return;
  }
  const auto year = static_cast<unsigned>(ymd.year);
  const char text[10] = {static_cast<char>('0' + year / 1000),     static_cast<char>('0' + year / 100 % 10),
                         static_cast<char>('0' + year / 10 % 10),  static_cast<char>('0' + year % 10),
                         '-',
                         static_cast<char>('0' + ymd.month / 10),  static_cast<char>('0' + ymd.month % 10),
                         '-',
                         static_cast<char>('0' + ymd.day / 10),    static_cast<char>('0' + ymd.day % 10)};
  out.append(text, sizeof text);
}

void appendCell(std::string& out, const Column& column, std::size_t row, bool datesOnly, bool onlyField) {
  switch (column.type()) {
    case ColumnType::Text: {
      const bool missing = column.codes()[row] == Column::kMissingCode;
      appendField(out, missing ? std::string_view() : column.textAt(row), onlyField);
      return;
    }
    case ColumnType::Int64: {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, column.int64s()[row]).ptr;
      out.append(digits, end);
      return;
    }
    case ColumnType::DateTime:
      if (column.int64s()[row] == Column::kNaT) {
        appendField(out, {}, onlyField);
      } else if (datesOnly) {
        appendDate(out, column.int64s()[row]);
      } else {
        out += column.text(row);
      }
      return;
    default:
      appendField(out, column.isNa(row) ? std::string() : column.text(row), onlyField);
      return;
  }
}

}  // namespace

// Lines are formatted in blocks of rows side by side, a batch of blocks at a time, and appended
// in row order: the text is the same on any number of threads, and memory holds the text plus
// one batch.
constexpr std::size_t kBlockRows = 2048;
constexpr std::size_t kBatchBlocks = 64;

std::string csvText(const table::Table& table) {
  const std::size_t columns = table.columnCount();
  const bool single = columns == 1;
  std::string out;
  for (std::size_t column = 0; column < columns; ++column) {
    if (column > 0) out += ',';
    appendField(out, table.name(column), single);
  }
  out += '\n';
  std::vector<uint8_t> datesOnly(columns, 0);
  platform::parallelTasks(columns, [&](std::size_t column) {
    const Column& values = table.column(column);
    datesOnly[column] = values.type() == ColumnType::DateTime && detail::datesOnly(values);
  });
  const std::size_t rows = table.rowCount();
  const std::size_t blocks = (rows + kBlockRows - 1) / kBlockRows;
  std::vector<std::string> batch(kBatchBlocks);
  for (std::size_t first = 0; first < blocks; first += kBatchBlocks) {
    const std::size_t count = std::min(kBatchBlocks, blocks - first);
    platform::parallelTasks(count, [&](std::size_t b) {
      std::string& text = batch[b];
      text.clear();
      const std::size_t begin = (first + b) * kBlockRows, end = std::min(rows, begin + kBlockRows);
      for (std::size_t row = begin; row < end; ++row) {
        for (std::size_t column = 0; column < columns; ++column) {
          if (column > 0) text += ',';
          appendCell(text, table.column(column), row, datesOnly[column] != 0, single);
        }
        text += '\n';
      }
    });
    if (first == 0 && count < blocks) {
      // Room for the whole text, estimated from the first batch.
      std::size_t size = 0;
      for (std::size_t b = 0; b < count; ++b) size += batch[b].size();
      out.reserve(out.size() + size / (count * kBlockRows) * rows * 11 / 10);
    }
    for (std::size_t b = 0; b < count; ++b) out += batch[b];
  }
  return out;
}

void writeCsv(const std::filesystem::path& file, const table::Table& table) {
  platform::writeFileAtomically(file, csvText(table));
}

}  // namespace veltora::io
