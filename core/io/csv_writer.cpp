#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

bool needsQuotes(std::string_view field) {
  for (char c : field)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}

// `field` without its NUL characters (the readers take a file holding one for no text); true when
// it held one.
bool appendText(std::string& out, std::string_view field) {
  if (field.find('\0') == std::string_view::npos) {
    out += field;
    return false;
  }
  for (char c : field) {
    if (c != '\0') out += c;
  }
  return true;
}

// `quote`: the field holds ",", a double quote, "\r" or "\n". True when a NUL was left out.
bool appendField(std::string& out, std::string_view field, bool onlyField, bool quote) {
  if (!quote) {
    // A line holding nothing but one empty field is quoted, so it does not read as a blank line.
    if (field.empty() && onlyField) {
      out += "\"\"";
      return false;
    }
    return appendText(out, field);
  }
  bool dropped = false;
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    if (c != '\0') {
      out += c;
    } else {
      dropped = true;
    }
  }
  out += '"';
  return dropped;
}

bool appendField(std::string& out, std::string_view field, bool onlyField) {
  return appendField(out, field, onlyField, needsQuotes(field));
}

// "YYYY-MM-DD" of a date at midnight, as formatDateTime writes it.
void appendDate(std::string& out, int64_t nanoseconds) {
  const table::civil::Ymd ymd = table::civil::civilFromDays(nanoseconds / table::kNsPerDay);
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

// What a column needs to know before its cells are written.
struct ColumnPlan {
  const Column* column = nullptr;
  bool datesOnly = false;          // DateTime: every date at midnight
  std::vector<uint8_t> quoteCode;  // Text: per dictionary code, whether the text needs quotes
                                   // (empty when the dictionary is larger than the column)
};

ColumnPlan planColumn(const Column& column) {
  ColumnPlan plan;
  plan.column = &column;
  if (column.type() == ColumnType::DateTime) plan.datesOnly = detail::datesOnly(column);
  if (column.type() == ColumnType::Text && column.dictionary().size() <= column.size()) {
    const table::TextDictionary& dictionary = column.dictionary();
    plan.quoteCode.resize(dictionary.size());
    for (uint32_t code = 0; code < dictionary.size(); ++code) plan.quoteCode[code] = needsQuotes(dictionary.at(code));
  }
  return plan;
}

// True when a NUL was left out of the cell.
bool appendCell(std::string& out, const ColumnPlan& plan, std::size_t row, bool onlyField) {
  const Column& column = *plan.column;
  switch (column.type()) {
    case ColumnType::Text: {
      const uint32_t code = column.codeReader()[row];
      if (code == Column::kMissingCode) return appendField(out, std::string_view(), onlyField, false);
      if (plan.quoteCode.empty()) return appendField(out, column.textAt(row), onlyField);
      return appendField(out, column.dictionary().at(code), onlyField, plan.quoteCode[code] != 0);
    }
    case ColumnType::Int64: {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, column.int64s()[row]).ptr;
      out.append(digits, end);
      return false;
    }
    case ColumnType::DateTime:
      if (column.int64s()[row] == Column::kNaT) return appendField(out, {}, onlyField);
      if (plan.datesOnly) {
        appendDate(out, column.int64s()[row]);
      } else {
        out += column.text(row);
      }
      return false;
    default:
      return appendField(out, column.isNa(row) ? std::string() : column.text(row), onlyField);
  }
}

// Lines are formatted in blocks of rows side by side, a batch of blocks at a time, and appended
// in row order: the text is the same on any number of threads, and memory holds the text plus
// one batch.
constexpr std::size_t kBlockRows = 1024;
constexpr std::size_t kBatchBlocks = 32;

}  // namespace

std::string csvText(const table::Table& table, WriteReport& report) {
  const std::size_t columns = table.columnCount();
  const bool single = columns == 1;
  std::string out;
  detail::LossTally losses;
  for (std::size_t column = 0; column < columns; ++column) {
    if (column > 0) out += ',';
    if (appendField(out, table.name(column), single)) losses.droppedNul(0, column, 1);
  }
  out += '\n';
  std::vector<ColumnPlan> plans(columns);
  const std::size_t rows = table.rowCount();
  platform::parallelFor(columns, rows >= kBlockRows ? 1 : columns, [&](std::size_t begin, std::size_t end) {
    for (std::size_t column = begin; column < end; ++column) plans[column] = planColumn(table.column(column));
  });
  const std::size_t blocks = (rows + kBlockRows - 1) / kBlockRows;
  std::vector<std::string> batch(kBatchBlocks);
  std::vector<detail::LossTally> batchLosses(kBatchBlocks);
  for (std::size_t first = 0; first < blocks; first += kBatchBlocks) {
    const std::size_t count = std::min(kBatchBlocks, blocks - first);
    platform::parallelTasks(count, [&](std::size_t b) {
      // Formatted in a string of this thread's own (string objects side by side in `batch` share
      // cache lines), reusing the buffer the block had in the batch before.
      std::string text;
      text.swap(batch[b]);
      text.clear();
      const std::size_t begin = (first + b) * kBlockRows, end = std::min(rows, begin + kBlockRows);
      detail::LossTally blockLosses;
      for (std::size_t row = begin; row < end; ++row) {
        for (std::size_t column = 0; column < columns; ++column) {
          if (column > 0) text += ',';
          if (appendCell(text, plans[column], row, single)) blockLosses.droppedNul(0, column, row + 2);
        }
        text += '\n';
      }
      batch[b].swap(text);
      batchLosses[b] = std::move(blockLosses);
    });
    if (first == 0) {
      // Room for the whole text: exact when one batch holds every row, else estimated from it.
      std::size_t size = 0;
      for (std::size_t b = 0; b < count; ++b) size += batch[b].size();
      const std::size_t batchRows = std::min(rows, count * kBlockRows);
      out.reserve(out.size() + (count == blocks ? size : size / batchRows * rows * 11 / 10));
    }
    for (std::size_t b = 0; b < count; ++b) {
      out += batch[b];
      losses.merge(batchLosses[b]);
    }
  }
  const NamedTable unnamed{{}, table};
  report = losses.report(std::span(&unnamed, 1));
  return out;
}

WriteReport writeCsv(const std::filesystem::path& file, const table::Table& table) {
  WriteReport report;
  platform::writeFileAtomically(file, csvText(table, report));
  return report;
}

}  // namespace veltora::io
