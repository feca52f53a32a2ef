// Builds a table from the raw cells of a sheet, row by row, the way the source tool's table library
// turns a worksheet into a data frame:
// - the first row is the header: an empty header cell names its column "Unnamed: N" (N the 0-based
//   position), a repeated name "X" becomes "X.1", "X.2", …; a numeric header gives its digits;
// - trailing empty rows are dropped, empty rows between data rows stay as rows of missing cells;
//   the width is that of the widest row once trailing empty cells are cut;
// - each column is typed as Column::fromCells types it (whole numbers → int64, with a blank →
//   float64, booleans, date-times, texts, anything else → object), built incrementally so memory
//   stays proportional to the values (texts are dictionary-encoded as they arrive);
// - a column of dates whose cells' number formats all show a date alone is marked as a column of
//   calendar dates (table::DateKind::Date), one of times of day shown alone as a column of times
//   (table::DateKind::TimeOfDay); the values and their text forms are the same either way;
// - the columns named in `textColumns` take every value as text with no inference: a number gives
//   its digits (a whole number without ".0", never an exponent form), a date its text form.
// An empty text counts as an empty cell; an error cell is a missing value but not an empty cell.
// A column that would become float64 while holding a whole number a double cannot give back
// (beyond 2^53) becomes object instead, each cell keeping its exact value.
// Work stays bounded by the cells present: a sheet wider than kMaxColumns, or whose table would
// exceed kMaxSheetCells cells (read.h), throws SheetLimitExceeded as soon as a cell reaches that far,
// before any filling; the row count a sheet announces only reserves room within a fixed budget.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"

namespace veltora::io {

// A sheet beyond a limit of read.h; `cause` says which, for the reader to name the file and sheet.
struct SheetLimitExceeded {
  std::string cause;
};

// Thrown by beginRow when the builder was told to stop after the header and the first data row
// starts; the reader catches it and finishes the builder with the header alone.
struct HeaderComplete {};

class TableBuilder {
 public:
  explicit TableBuilder(std::vector<std::string> textColumns = {});
  ~TableBuilder();
  TableBuilder(const TableBuilder&) = delete;
  TableBuilder& operator=(const TableBuilder&) = delete;

  // A hint: the sheet has about `rows` rows (columns reserve room for them, within a budget of
  // reserved cells for the whole sheet, so a sheet announcing more than it holds costs little).
  void expectRows(size_t rows) {
    if (!segment_) expectedRows_ = std::min<size_t>(rows, size_t{1} << 21);
  }
  // Reading stops (HeaderComplete) when the first row after the header begins.
  void stopAfterHeader() { stopAfterHeader_ = true; }

  // Starts the sheet row `row` (0-based; the header is row 0). Rows come in increasing order;
  // skipped rows are empty rows.
  void beginRow(size_t row);
  // Cells of the current row, by 0-based column, in increasing column order. A cell not given is
  // empty.
  // `literal`, when given, is the number as the file wrote it ("1.5E+17"); a text column takes its
  // digits from it rather than from the binary value.
  void integer(size_t column, int64_t value, std::string_view literal = {});
  void number(size_t column, double value, std::string_view literal = {});
  void text(size_t column, std::string_view value);
  // Texts that the file stores once and cells refer to by index (shared strings): `lookup` gives
  // the text of an index below `count`. Call before the first sharedText.
  void setSharedStrings(std::function<std::string_view(uint32_t)> lookup, size_t count);
  // A cell holding shared string `index`: the same as text(lookup(index)), but a column of them
  // keeps the indexes and encodes each distinct text once when it is finished.
  void sharedText(size_t column, uint32_t index, std::string_view value);
  void boolean(size_t column, bool value);
  // `dateOnly`: the cell's number format shows a calendar date without a time of day. A column of
  // such dates, all at midnight, is marked table::DateKind::Date.
  void dateTime(size_t column, table::DateTime value, bool dateOnly = false);
  // A time of day ("HH:MM:SS[.ffffff]") that the cell's number format shows as a time alone: a text
  // cell, and a column of nothing else is marked table::DateKind::TimeOfDay.
  void timeOfDay(size_t column, std::string_view text);
  void error(size_t column);  // a missing value that still counts as data

  table::Table finish();

  // Stretches of rows filled on other threads. segment() makes a builder for rows that follow the
  // ones given so far: it shares this builder's text columns, header names and shared strings (the
  // header row must be complete, and shared strings set before), keeps the sheet's row numbers and
  // applies the limits as far as it can see them. append() adds its rows to this builder as if they
  // had been given here, cell by cell; it must come after every row given here and before any
  // later one. canAppend() is false when the segment might break a limit together with the rows
  // already here: its rows must then be given here cell by cell to report the breach as it happens.
  std::unique_ptr<TableBuilder> segment();
  bool canAppend(const TableBuilder& segment) const;
  // Packs a segment's texts the way append() takes them, so that append() has less to do: called
  // on the thread that filled the segment once it is complete. Optional.
  void seal();
  void append(TableBuilder& segment);
  // The texts of appended segments wait to be encoded into their columns' dictionaries until
  // this is called (or the table finished): then columns are encoded side by side. Call it now
  // and then to hold no more than a few segments' texts.
  void joinSegments();
  // The same work as joinSegments, one task per column, for a caller that runs them on threads of
  // its own while it goes on appending: a column's join runs alongside appends that only add texts
  // after its texts, and anything else that reaches the column first finishes the join (running it
  // there when no thread has taken it yet). A column whose last join is still under way keeps its
  // new texts for the next call. Each task must run at most once, before the builder is destroyed,
  // or not at all.
  std::vector<std::function<void()>> joinTasks();

 private:
  struct ColumnState;
  struct SharedStrings;
  ColumnState& columnAt(size_t column);
  // Throws SheetLimitExceeded when a cell at `column` of the current row breaks a limit.
  void reach(size_t column) {
    if (column >= width_ || row_ > dataRows_) checkReach(column);
  }
  void checkReach(size_t column) const;
  ColumnState& stateAt(size_t column);
  void headerCell(size_t column, table::Cell cell);
  void noteData(size_t column);
  void finishHeader();
  std::string textColumnName(size_t column) const;

  std::vector<std::string> textColumns_;
  size_t row_ = SIZE_MAX;              // current sheet row
  bool headerDone_ = false;
  bool stopAfterHeader_ = false;
  std::vector<table::Cell> header_;    // header cells by position
  std::vector<std::string> headerNames_;  // header names after renaming (for text columns)
  std::vector<std::unique_ptr<ColumnState>> columns_;
  size_t dataRows_ = 0;                // data rows up to the last one with data
  size_t width_ = 0;                   // 1 + the last column with data in any row
  size_t expectedRows_ = 0;
  size_t reservedCells_ = 0;           // room reserved by the columns so far
  std::unique_ptr<SharedStrings> shared_;
  bool segment_ = false;
  size_t base_ = 0;                    // a segment: the data row its columns start at
};

// Column names from the raw texts of a header row, as the table library makes them: an empty text
// gives "Unnamed: N" (N the 0-based position), a repeated name "X" becomes "X.1", "X.2", … (named
// columns are numbered first, and a name the header already holds is skipped).
std::vector<std::string> headerNames(const std::vector<std::string>& raw);

// The digits of a number written as the decimal literal `literal` ("12", "-0.5", "1.2345E+17"),
// in fixed notation: a whole number without ".0" and no exponent form, for magnitudes from 1e-7 up
// to below 1e21; beyond them (where fixed notation runs to dozens of zeros) the shortest text that
// reads back as the same double, as text::floatRepr writes it ("1e-300", "5e-324", "1e+21").
// Returns an empty string when `literal` is not a decimal number.
std::string numberLiteralDigits(std::string_view literal);

// The same for a binary value, from its shortest round-trip digits.
std::string numberDigits(double value);

}  // namespace veltora::io
