// The XLSX writer as libxlsxwriter writes a workbook in its constant-memory mode: the reference the
// project's own writer is compared with, part by part.
#include "xlsx_reference.h"

#include <xlsxwriter.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/io/workbook_cells.h"
#include "core/platform/error.h"

namespace veltora::io::testing {

namespace {

// Plain ASCII ranges: the bytes of a UTF-8 character, negative where char is signed, are simply no
// digits, while std::isxdigit would need a cast first.
bool hexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The escapes the project's writer writes beyond libxlsxwriter's, put in before libxlsxwriter sees
// the text (see xlsx_reference.h).
std::string withOwnEscapes(const std::string& text) {
  // True where the character at `at` will itself come out as an escape, and so begin with "_".
  // Carriage return and NUL count, tab and newline do not. Near the end compare() takes only the
  // bytes that are left, so a cut-off character is just unequal.
  const auto escapedByte = [&](std::size_t at) {
    if (at >= text.size()) return false;
    const auto byte = static_cast<unsigned char>(text[at]);
    return (byte < 0x20 && byte != '\t' && byte != '\n') || text.compare(at, 3, "\xEF\xBF\xBE") == 0 ||
           text.compare(at, 3, "\xEF\xBF\xBF") == 0;
  };
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    // The size check comes first because text[k + 6] is read. "_x0041_" becomes "_x005F_x0041_".
    // The seventh character may also be one that is escaped later: "_x0041" followed by byte 0x01
    // would otherwise come out as "_x0041_x0001_", whose first seven characters read back as "A".
    if (c == '_' && k + 6 < text.size() && text[k + 1] == 'x' && hexDigit(text[k + 2]) && hexDigit(text[k + 3]) &&
        hexDigit(text[k + 4]) && hexDigit(text[k + 5]) && (text[k + 6] == '_' || escapedByte(k + 6))) {
      out += "_x005F_";
    } else if (c == '\0') {
      out += "_x0000_";
    } else if (text.compare(k, 3, "\xEF\xBF\xBE") == 0 || text.compare(k, 3, "\xEF\xBF\xBF") == 0) {
      out += text[k + 2] == '\xBE' ? "_xFFFE_" : "_xFFFF_";
      // The loop's own step passes one of the character's three bytes, this passes the other two.
      k += 2;
    } else {
      out += c;
    }
  }
  return out;
}

using table::Cell;
using table::Column;
using table::ColumnType;

// Writes one table into one worksheet. It borrows what it is given: the workbook owns the sheet
// and the formats, and the table, flags, tally and prefix are held by reference, so it must not
// outlive them. write() does the whole job and fills the per-column vectors that writeCell relies
// on.
class SheetWriter {
 public:
  SheetWriter(lxw_worksheet* sheet, lxw_format* date, lxw_format* dateTime, const NamedTable& named,
              std::size_t index, const std::vector<bool>& asText, detail::LossTally& losses,
              const std::string& failurePrefix)
      : sheet_(sheet), date_(date), dateTime_(dateTime), named_(named), index_(index), asText_(asText),
        losses_(losses), failurePrefix_(failurePrefix) {}

  void write() {
    const table::Table& table = named_.table;
    for (std::size_t column = 0; column < table.columnCount(); ++column) {
      // Column names go through validText, not cellText, so no cut is tallied for the header row;
      // a name that libxlsxwriter refuses as too long ends in an Error through check().
      check(worksheet_write_string(sheet_, 0, static_cast<lxw_col_t>(column),
                                   withOwnEscapes(detail::validText(table.name(column))).c_str(), nullptr));
    }
    const std::size_t columns = table.columnCount();
    formats_.assign(columns, nullptr);
    dictionaryTexts_.assign(columns, {});
    dictionaryReady_.assign(columns, {});
    for (std::size_t column = 0; column < columns; ++column) {
      const Column& values = table.column(column);
      if (values.type() == ColumnType::DateTime) {
        // A DateTime column has one format for all its rows, so a midnight among other times is
        // still shown with its time. Object columns choose a format for each cell instead, in
        // writeObject.
        formats_[column] = detail::datesOnly(values) ? date_ : dateTime_;
      } else if (values.type() == ColumnType::Text && !asText_[column]) {
        dictionaryTexts_[column].resize(values.dictionary().size());
        dictionaryReady_[column].assign(values.dictionary().size(), 0);
      }
    }
    // Rows must be the outer loop: in constant-memory mode libxlsxwriter flushes a row once a
    // later one is begun, and cells can't be added to it afterwards. The header took sheet row 0,
    // so table row 0 goes to sheet row 1.
    for (std::size_t row = 0; row < table.rowCount(); ++row) {
      const auto sheetRow = static_cast<lxw_row_t>(row + 1);
      for (std::size_t column = 0; column < columns; ++column) writeCell(sheetRow, row, column);
    }
  }

 private:
  // Turns a libxlsxwriter code into an Error, which unwinds to writeXlsxWithLibxlsxwriter, where
  // the workbook is closed.
  void check(lxw_error error) const {
    if (error != LXW_NO_ERROR) throw Error(failurePrefix_ + lxw_strerror(error));
  }

  // Escapes go in after the cut, so the characters they add do not count towards it. The tally
  // gets the row counted from one (table row 0 is row 2) and the length of the text before
  // cleaning. Where nothing is left after cleaning, libxlsxwriter writes no cell, as an empty
  // string without a format is ignored.
  void writeText(lxw_row_t sheetRow, lxw_col_t column, std::string_view text) {
    bool cut = false;
    const std::string clean = detail::cellText(text, &cut);
    if (cut) losses_.cutText(index_, column, sheetRow + 1, detail::utf16Length(text));
    check(worksheet_write_string(sheet_, sheetRow, column, withOwnEscapes(clean).c_str(), nullptr));
  }

  // A sheet's number cells have no form for NaN or infinity: NaN gives no cell, infinities become
  // texts.
  void writeNumber(lxw_row_t sheetRow, lxw_col_t column, double value) {
    if (std::isnan(value)) return;
    if (std::isinf(value)) {
      check(worksheet_write_string(sheet_, sheetRow, column, value > 0 ? "inf" : "-inf", nullptr));
      return;
    }
    check(worksheet_write_number(sheet_, sheetRow, column, value, nullptr));
  }

  // A moment for which workbookSerial gives no serial number is written as text, and then without
  // the date format.
  void writeDate(lxw_row_t sheetRow, lxw_col_t column, int64_t nanoseconds, lxw_format* format) {
    if (const std::optional<double> serial = detail::workbookSerial(nanoseconds)) {
      check(worksheet_write_number(sheet_, sheetRow, column, *serial, format));
    } else {
      writeText(sheetRow, column, table::dateTimeText(table::DateTime{nanoseconds}));
    }
  }

  // Int cells go through double as Int64 columns do, so both round alike beyond 2^53. Lists and
  // maps are written in their text form, which can be cut like any other text.
  void writeObject(lxw_row_t sheetRow, lxw_col_t column, const Cell& cell) {
    switch (cell.kind()) {
      case Cell::Kind::Missing:
      case Cell::Kind::None:
        return;
      case Cell::Kind::Bool:
        check(worksheet_write_boolean(sheet_, sheetRow, column, cell.asBool(), nullptr));
        return;
      case Cell::Kind::Int:
      case Cell::Kind::Float:
        writeNumber(sheetRow, column, cell.asFloat());
        return;
      case Cell::Kind::DateTime:
        // A whole number of days, also a negative one, leaves remainder 0 and is shown as a date;
        // 2020-02-29 23:59:59 leaves 86399 seconds and gets the date-time format. The int64_t
        // factor keeps the product from overflowing int.
        writeDate(sheetRow, column, cell.asDateTime().ns,
                  cell.asDateTime().ns % (int64_t{86400} * 1000000000) == 0 ? date_ : dateTime_);
        return;
      case Cell::Kind::Text:
        writeText(sheetRow, column, cell.asText());
        return;
      case Cell::Kind::List:
      case Cell::Kind::Map:
        writeText(sheetRow, column, table::textForm(cell));
        return;
    }
  }

  void writeCell(lxw_row_t sheetRow, std::size_t row, std::size_t position) {
    const Column& values = named_.table.column(position);
    const auto column = static_cast<lxw_col_t>(position);
    // Has to come before the switch: write() sizes the dictionary vectors only for Text columns
    // without this flag, and the Text case indexes them.
    if (asText_[position]) {
      if (!values.isNa(row)) writeText(sheetRow, column, values.text(row));
      return;
    }
    switch (values.type()) {
      case ColumnType::Int64:
        // Workbook numbers are doubles, so 9007199254740993 (2^53 + 1) becomes 9007199254740992.
        check(worksheet_write_number(sheet_, sheetRow, column, static_cast<double>(values.int64s()[row]),
                                     nullptr));
        return;
      case ColumnType::Float64:
        writeNumber(sheetRow, column, values.float64s()[row]);
        return;
      case ColumnType::Bool:
        check(worksheet_write_boolean(sheet_, sheetRow, column, values.bools()[row] != 0, nullptr));
        return;
      case ColumnType::DateTime: {
        const int64_t value = values.int64s()[row];
        if (value != Column::kNaT) writeDate(sheetRow, column, value, formats_[position]);
        return;
      }
      case ColumnType::Text: {
        const uint32_t code = values.codeReader()[row];
        // The missing code is no dictionary position and must not reach the lookups below.
        if (code == Column::kMissingCode) return;
        std::string& text = dictionaryTexts_[position][code];
        // Each dictionary entry is cleaned and escaped at its first use and kept for later rows
        // with the same code.
        if (!dictionaryReady_[position][code]) {
          const std::string_view raw = values.dictionary().at(code);
          bool cut = false;
          text = withOwnEscapes(detail::cellText(raw, &cut));
          dictionaryReady_[position][code] = cut ? 2 : 1;
        }
        // Tallied for each row and not just at the first use: a cut text that stands in three rows
        // is cleaned once but counted three times.
        if (dictionaryReady_[position][code] == 2) {
          losses_.cutText(index_, position, sheetRow + 1, detail::utf16Length(values.dictionary().at(code)));
        }
        check(worksheet_write_string(sheet_, sheetRow, column, text.c_str(), nullptr));
        return;
      }
      case ColumnType::Object:
        writeObject(sheetRow, column, values.cells()[row]);
        return;
    }
  }

  lxw_worksheet* sheet_;
  lxw_format* date_;
  lxw_format* dateTime_;
  const NamedTable& named_;
  std::size_t index_;
  const std::vector<bool>& asText_;
  detail::LossTally& losses_;
  const std::string& failurePrefix_;
  // One entry per column, null except for DateTime columns.
  std::vector<lxw_format*> formats_;
  // Indexed by column, then by dictionary code; the inner vectors stay empty for columns that
  // don't use them.
  std::vector<std::vector<std::string>> dictionaryTexts_;
  std::vector<std::vector<uint8_t>> dictionaryReady_;  // 0 not yet, 1 ready, 2 ready and cut
};

}  // namespace

// Copies the XML and rewrites only what stands between <v> and </v>. A "<" inside a text is
// escaped in XML, so the search can't hit cell text. 0.30000000000000004 becomes 0.3, 1e16 becomes
// 1E+16, and a boolean's 1 stays 1.
std::string numbersAsLibxlsxwriter(const std::string& sheetXml) {
  std::string out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t open = sheetXml.find("<v>", from);
    if (open == std::string::npos) break;
    const std::size_t close = sheetXml.find("</v>", open);
    out.append(sheetXml, from, open + 3 - from);
    const std::string number = sheetXml.substr(open + 3, close - open - 3);
    // The longest result, such as -1.797693134862316E+308, has 23 characters.
    char text[64];
    std::snprintf(text, sizeof text, "%.16G", std::strtod(number.c_str(), nullptr));
    out += text;
    // The closing tag is copied with the next stretch, or by the last append.
    from = close;
  }
  out.append(sheetXml, from, std::string::npos);
  return out;
}

WriteReport writeXlsxWithLibxlsxwriter(const std::filesystem::path& file, std::span<const NamedTable> sheets,
                                       const WorkbookOptions& options) {
  const std::string failurePrefix = "libxlsxwriter: ";
  detail::LossTally losses;
  lxw_workbook_options workbookOptions{};
  workbookOptions.constant_memory = LXW_TRUE;
  workbookOptions.use_zip64 = LXW_TRUE;
  // The workbook owns the formats and sheets made from it, and workbook_close frees them all, so
  // each path from here on must close it exactly once.
  lxw_workbook* workbook = workbook_new_opt(file.c_str(), &workbookOptions);
  if (!workbook) throw Error(failurePrefix + "workbook_new_opt");
  lxw_format* date = workbook_add_format(workbook);
  format_set_num_format(date, detail::kDateFormat);
  lxw_format* dateTime = workbook_add_format(workbook);
  format_set_num_format(dateTime, detail::kDateTimeFormat);
  try {
    for (std::size_t index = 0; index < sheets.size(); ++index) {
      const NamedTable& named = sheets[index];
      // Null when libxlsxwriter refuses the name, for instance a duplicate or one that is too
      // long.
      lxw_worksheet* sheet = workbook_add_worksheet(workbook, named.name.c_str());
      if (!sheet) throw Error(failurePrefix + "workbook_add_worksheet");
      const std::vector<bool> asText = detail::textColumnFlags(named.table, options);
      SheetWriter(sheet, date, dateTime, named, index, asText, losses, failurePrefix).write();
    }
  } catch (...) {
    // Closes only to free the workbook; its result is dropped so that the first error is the one
    // reported.
    workbook_close(workbook);
    throw;
  }
  // The package is put together only now, so failures to write the file show up in this result.
  const lxw_error closed = workbook_close(workbook);
  if (closed != LXW_NO_ERROR) throw Error(failurePrefix + lxw_strerror(closed));
  return losses.report(sheets);
}

}  // namespace veltora::io::testing
