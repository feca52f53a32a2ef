// XLSX workbooks, written as libxlsxwriter writes them in its constant-memory mode (texts as inline
// strings, dates as numbers with a number format, the same package parts byte for byte), but so
// that what is written reads back as it was: numbers in the shortest form that reads back to the
// same double (libxlsxwriter's "%.16G" gives 0.1 + 0.2 back as 0.3), whole numbers of integer
// columns as their digits, and a "_" that would begin an "_xHHHH_" escape written as "_x005F_"
// (libxlsxwriter leaves "_x0041_" in a text, to read back as "A"). And faster: the rows of a sheet
// are turned into XML and deflated in blocks on every processor, and the blocks go to the file in
// order as they are done. Memory stays flat however long the table is: a few blocks per thread are
// held at a time.
//
// The tests compare every part with what libxlsxwriter writes for the same tables, those two
// departures aside.
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/workbook_cells.h"
#include "core/io/write.h"
#include "core/io/zip_stream.h"
#include "core/platform/clock.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/platform/thread_pool.h"
#include "core/table/cell.h"

namespace veltora::io {

namespace {

using table::Cell;
using table::Column;
using table::ColumnType;

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Cells turned into XML and deflated as one block.
constexpr std::size_t kCellsPerBlock = 1 << 16;

// The default theme of a workbook, as every workbook writer in common use stores it.
constexpr std::string_view kTheme =
#include "core/io/xlsx_theme.inc"
    ;

// ------------------------------------------------------------------------------------ XML text

void appendEscaped(std::string& out, std::string_view text, bool attribute) {
  std::size_t start = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    const char* replacement = nullptr;
    switch (c) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '"':
        if (attribute) replacement = "&quot;";
        break;
      default: break;
    }
    if (!replacement) continue;
    out.append(text.substr(start, k - start));
    out.append(replacement);
    start = k + 1;
  }
  out.append(text.substr(start));
}

std::string escaped(std::string_view text, bool attribute = false) {
  std::string out;
  appendEscaped(out, text, attribute);
  return out;
}

// A number in the shortest form that reads back to the same double ("0.30000000000000004",
// "1.2345678901234567E+30"): a whole number below 10^15 as its digits, else what std::to_chars
// gives, its exponent mark in capitals as spreadsheet programs write it. A larger whole number is
// never written as bare digits ("41750398482768110000"), which readers take for an integer (one
// beyond 64 bits even for text): it gets an exponent ("4.175039848276811E+19").
void appendNumber(std::string& out, double value) {
  char buffer[40];
  if (value == std::trunc(value) && std::fabs(value) < 1e15 && !(value == 0 && std::signbit(value))) {
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(value));
    out.append(buffer, end);
    return;
  }
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (std::find_if(buffer, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
    end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  }
  for (char* c = buffer; c != end; ++c) {
    if (*c == 'e') *c = 'E';
  }
  out.append(buffer, end);
}

// A whole number of an integer column: its digits, however long (a double would round those
// beyond 2^53).
void appendInteger(std::string& out, int64_t value) {
  char buffer[24];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

std::string columnName(std::size_t column) {
  std::string name;
  for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name;
}

std::string cellRef(std::size_t row, std::size_t column) { return columnName(column) + std::to_string(row + 1); }

// A cell text as the sheet XML carries it: cleaned (workbook_cells.h), & < > escaped, and the
// characters XML cannot carry (control characters, the carriage return among them, U+FFFE and
// U+FFFF) written as "_xHHHH_", the escape readers turn back into the character. A "_" that would
// begin such an escape in what is written ("_x0041_" in the text) is itself written "_x005F_", so
// that the text reads back as it stands.
struct PreparedText {
  std::string_view xml;
  bool preserve = false;  // white space at either end: the element keeps it
  bool cut = false;
  std::string cleaned;
  std::string escapedText;
};

// White space that the element must keep; a carriage return is written as "_x000D_", so it is none.
bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The length of the character at `pos` when the sheet XML writes it as "_xHHHH_" (a control
// character other than tab and line feed, U+FFFE or U+FFFF), else 0. `text` is valid UTF-8.
std::size_t escapedLength(std::string_view text, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x20) return byte == '\t' || byte == '\n' ? 0 : 1;
  if (byte == 0xEF && pos + 2 < text.size() && static_cast<unsigned char>(text[pos + 1]) == 0xBF &&
      (static_cast<unsigned char>(text[pos + 2]) == 0xBE || static_cast<unsigned char>(text[pos + 2]) == 0xBF)) {
    return 3;
  }
  return 0;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether the "_" at `pos` would begin an escape in what is written: "x", four hex digits, then a
// "_" of the text or a character written as an escape (which begins with "_").
bool beginsEscape(std::string_view text, std::size_t pos) {
  if (pos + 6 >= text.size() || text[pos + 1] != 'x') return false;
  for (std::size_t k = pos + 2; k < pos + 6; ++k) {
    if (!isHexDigit(text[k])) return false;
  }
  return text[pos + 6] == '_' || escapedLength(text, pos + 6) > 0;
}

void appendEscape(std::string& out, char32_t value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char escape[7] = {'_', 'x', kHex[(value >> 12) & 0xF], kHex[(value >> 8) & 0xF], kHex[(value >> 4) & 0xF],
                          kHex[value & 0xF], '_'};
  out.append(escape, sizeof escape);
}

// What a text needs beyond being written as it stands, found in one pass over it.
struct Escapes {
  bool markup = false;  // & < >
  bool office = false;  // "_xHHHH_" escapes
};
Escapes escapesOf(std::string_view text) {
  // The bytes that may need one: & < > _, the control characters, and the lead byte of U+FFFE.
  static constexpr auto kCandidate = [] {
    std::array<bool, 256> candidate{};
    for (int byte = 0; byte < 0x20; ++byte) candidate[byte] = byte != '\t' && byte != '\n';
    for (const unsigned char byte : std::array<unsigned char, 5>{'&', '<', '>', '_', 0xEF}) candidate[byte] = true;
    return candidate;
  }();
  Escapes escapes;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto byte = static_cast<unsigned char>(text[k]);
    if (!kCandidate[byte]) continue;
    if (byte == '&' || byte == '<' || byte == '>') {
      escapes.markup = true;
    } else if (byte == '_' ? beginsEscape(text, k) : escapedLength(text, k) > 0) {
      escapes.office = true;
      return escapes;  // the escaping pass escapes the markup too
    }
  }
  return escapes;
}

void prepareText(std::string_view raw, PreparedText& out) {
  out.cut = false;
  std::string_view text = raw;
  if (!detail::isCleanCellText(raw)) {
    out.cleaned = detail::cellText(raw, &out.cut);
    text = out.cleaned;
  }
  out.preserve = !text.empty() && (isXmlSpace(text.front()) || isXmlSpace(text.back()));
  const Escapes escapes = escapesOf(text);
  if (!escapes.office && !escapes.markup) {
    out.xml = text;
    return;
  }
  out.escapedText.clear();
  if (!escapes.office) {
    appendEscaped(out.escapedText, text, false);
    out.xml = out.escapedText;
    return;
  }
  std::size_t start = 0;
  for (std::size_t k = 0; k < text.size();) {
    const std::size_t length = text[k] == '_' ? (beginsEscape(text, k) ? 1 : 0) : escapedLength(text, k);
    if (length == 0) {
      ++k;
      continue;
    }
    appendEscaped(out.escapedText, text.substr(start, k - start), false);
    appendEscape(out.escapedText, length == 1 ? static_cast<unsigned char>(text[k])
                                              : (static_cast<unsigned char>(text[k + 2]) == 0xBE ? 0xFFFE : 0xFFFF));
    k += length;
    start = k;
  }
  appendEscaped(out.escapedText, text.substr(start), false);
  out.xml = out.escapedText;
}

// ------------------------------------------------------------------------------------ cells

enum Style : uint8_t { kNoStyle = 0, kDateStyle = 1, kDateTimeStyle = 2 };

// What one table cell becomes in the sheet.
struct CellValue {
  enum Kind : uint8_t { None, Number, Integer, Boolean, Text } kind = None;
  Style style = kNoStyle;
  double number = 0;
  int64_t integer = 0;
  std::string_view raw;  // Text: the text before cleaning (points into `owned` or the table)
  std::string owned;
};

class ColumnCells {
 public:
  ColumnCells(const Column& values, bool asText) : values_(values), asText_(asText) {
    if (!asText_ && values_.type() == ColumnType::DateTime) columnStyle_ = detail::datesOnly(values_) ? kDateStyle : kDateTimeStyle;
    if (!asText_ && values_.type() == ColumnType::Text) codes_ = values_.codeReader();
  }

  void value(std::size_t row, CellValue& out) const {
    out.kind = CellValue::None;
    out.style = kNoStyle;
    if (asText_) {
      if (!values_.isNa(row)) text(out, values_.text(row));
      return;
    }
    switch (values_.type()) {
      case ColumnType::Int64: integer(out, values_.int64s()[row]); return;
      case ColumnType::Float64: floating(out, values_.float64s()[row]); return;
      case ColumnType::Bool:
        out.kind = CellValue::Boolean;
        out.number = values_.bools()[row] != 0 ? 1 : 0;
        return;
      case ColumnType::DateTime: {
        const int64_t value = values_.int64s()[row];
        if (value != Column::kNaT) date(out, value, columnStyle_);
        return;
      }
      case ColumnType::Text: {
        const uint32_t code = (*codes_)[row];
        if (code == Column::kMissingCode) return;
        out.kind = CellValue::Text;
        out.raw = values_.dictionary().at(code);
        return;
      }
      case ColumnType::Object: object(out, values_.cells()[row]); return;
    }
  }

 private:
  static void number(CellValue& out, double value) {
    out.kind = CellValue::Number;
    out.number = value;
  }
  static void integer(CellValue& out, int64_t value) {
    out.kind = CellValue::Integer;
    out.integer = value;
  }
  static void text(CellValue& out, std::string value) {
    out.kind = CellValue::Text;
    out.owned = std::move(value);
    out.raw = out.owned;
  }
  // A workbook has no number for infinity: it is the text "inf" or "-inf".
  static void floating(CellValue& out, double value) {
    if (std::isnan(value)) return;
    if (std::isinf(value)) {
      out.kind = CellValue::Text;
      out.raw = value > 0 ? "inf" : "-inf";
      return;
    }
    number(out, value);
  }
  // A date the 1900 date system cannot hold is its text.
  static void date(CellValue& out, int64_t nanoseconds, Style style) {
    if (const std::optional<double> serial = detail::workbookSerial(nanoseconds)) {
      number(out, *serial);
      out.style = style;
    } else {
      text(out, table::dateTimeText(table::DateTime{nanoseconds}));
    }
  }
  static void object(CellValue& out, const Cell& cell) {
    switch (cell.kind()) {
      case Cell::Kind::Missing:
      case Cell::Kind::None: return;
      case Cell::Kind::Bool:
        out.kind = CellValue::Boolean;
        out.number = cell.asBool() ? 1 : 0;
        return;
      case Cell::Kind::Int: integer(out, cell.asInt()); return;
      case Cell::Kind::Float: floating(out, cell.asFloat()); return;
      case Cell::Kind::DateTime: {
        const int64_t ns = cell.asDateTime().ns;
        date(out, ns, ns % table::kNsPerDay == 0 ? kDateStyle : kDateTimeStyle);
        return;
      }
      case Cell::Kind::Text:
        out.kind = CellValue::Text;
        out.raw = cell.asText();
        return;
      case Cell::Kind::List:
      case Cell::Kind::Map: text(out, table::textForm(cell)); return;
    }
  }

  const Column& values_;
  bool asText_;
  Style columnStyle_ = kNoStyle;
  std::optional<table::CodeReader> codes_;
};

// Whether a value gives a cell at all: an empty text (after cleaning) gives none.
bool gives(const CellValue& value, PreparedText& scratch) {
  if (value.kind == CellValue::None) return false;
  if (value.kind != CellValue::Text) return true;
  if (value.raw.empty()) return false;
  prepareText(value.raw, scratch);
  return !scratch.xml.empty();
}

// ------------------------------------------------------------------------------------ sheets

// The style indices of the two date formats: 0 while unused, else 1 or 2 in the order of their
// first use in the workbook (row by row, sheet by sheet), as the cell formats are numbered.
using StyleIndex = std::array<uint8_t, 3>;

struct SheetPlan {
  const NamedTable* named = nullptr;
  std::vector<ColumnCells> columns;
  std::vector<std::string> columnNames;  // "A", "B", …
  std::vector<std::string> headers;      // cleaned; empty: no cell
  std::string dimension = "A1";
  bool anyCell = false;
};

struct Block {
  detail::CompressedBlock compressed;
  detail::LossTally losses;
};

class WorkbookWriter {
 public:
  WorkbookWriter(std::span<const NamedTable> sheets, const WorkbookOptions& options, std::string failurePrefix)
      : sheets_(sheets), options_(options), failurePrefix_(std::move(failurePrefix)) {}

  WriteReport write(platform::FileReplacement& file) {
    plan();
    detail::ZipStreamWriter zip(file);
    zip.addMember("[Content_Types].xml", contentTypes());
    zip.addMember("_rels/.rels", rootRelations());
    zip.addMember("xl/_rels/workbook.xml.rels", workbookRelations());
    for (std::size_t k = 0; k < plans_.size(); ++k) writeSheet(zip, k);
    zip.addMember("xl/workbook.xml", workbookPart());
    zip.addMember("xl/theme/theme1.xml", kTheme);
    zip.addMember("xl/styles.xml", stylesPart());
    zip.addMember("docProps/core.xml", corePart());
    zip.addMember("docProps/app.xml", appPart());
    zip.finish();
    return losses_.report(sheets_);
  }

 private:
  void plan() {
    std::array<std::optional<std::array<std::size_t, 3>>, 3> firstUse;  // per style: (sheet, row, column)
    const auto used = [&](Style style, std::size_t sheet, std::size_t row, std::size_t column) {
      const std::array<std::size_t, 3> at{sheet, row, column};
      if (!firstUse[style] || at < *firstUse[style]) firstUse[style] = at;
    };
    plans_.resize(sheets_.size());
    for (std::size_t s = 0; s < sheets_.size(); ++s) {
      SheetPlan& sheet = plans_[s];
      sheet.named = &sheets_[s];
      const table::Table& table = sheets_[s].table;
      totalRows_ += table.rowCount();
      const std::vector<bool> asText = detail::textColumnFlags(table, options_);
      PreparedText scratch;
      CellValue value;
      std::optional<std::size_t> rowMin, rowMax, columnMin, columnMax;
      const auto covers = [&](std::size_t row, std::size_t column) {
        rowMin = std::min(rowMin.value_or(row), row);
        rowMax = std::max(rowMax.value_or(row), row);
        columnMin = std::min(columnMin.value_or(column), column);
        columnMax = std::max(columnMax.value_or(column), column);
      };
      for (std::size_t c = 0; c < table.columnCount(); ++c) {
        sheet.columns.emplace_back(table.column(c), asText[c]);
        sheet.columnNames.push_back(columnName(c));
        std::string header = detail::validText(table.name(c));
        if (detail::utf16Length(header) > kMaxCellTextLength) {
          throw Error(failurePrefix_ + "工作表“" + sheets_[s].name + "”的列名超过 " +
                      std::to_string(kMaxCellTextLength) + " 个字符");
        }
        if (!header.empty()) covers(0, c);
        sheet.headers.push_back(std::move(header));
        // The first and the last row that give a cell, and where each date format is first used.
        const ColumnCells& cells = sheet.columns.back();
        const std::size_t rows = table.rowCount();
        std::size_t first = rows;
        for (std::size_t r = 0; r < rows; ++r) {
          cells.value(r, value);
          if (gives(value, scratch)) {
            first = r;
            break;
          }
        }
        if (first == rows) continue;
        covers(first + 1, c);
        for (std::size_t r = rows; r-- > first;) {
          cells.value(r, value);
          if (gives(value, scratch)) {
            covers(r + 1, c);
            break;
          }
        }
        const ColumnType type = table.column(c).type();
        if (asText[c] || (type != ColumnType::DateTime && type != ColumnType::Object)) continue;
        bool seen[3] = {false, false, false};
        for (std::size_t r = first; r < rows && !(seen[kDateStyle] && seen[kDateTimeStyle]); ++r) {
          cells.value(r, value);
          if (value.style == kNoStyle || seen[value.style]) continue;
          seen[value.style] = true;
          used(value.style, s, r + 1, c);
          if (type == ColumnType::DateTime) break;  // one format for the whole column
        }
      }
      if (rowMin) {
        sheet.anyCell = true;
        const std::string from = cellRef(*rowMin, *columnMin);
        const std::string to = cellRef(*rowMax, *columnMax);
        sheet.dimension = from == to ? from : from + ":" + to;
      }
    }
    uint8_t next = 1;
    const bool dateFirst = firstUse[kDateStyle] && (!firstUse[kDateTimeStyle] || *firstUse[kDateStyle] < *firstUse[kDateTimeStyle]);
    for (Style style : dateFirst ? std::array{kDateStyle, kDateTimeStyle} : std::array{kDateTimeStyle, kDateStyle}) {
      if (firstUse[style]) styles_[style] = next++;
    }
  }

  // The rows [begin, end) of sheet `index` as XML, deflated.
  Block block(std::size_t index, std::size_t begin, std::size_t end) const {
    const SheetPlan& sheet = plans_[index];
    Block out;
    std::string xml;
    xml.reserve((end - begin) * sheet.columns.size() * 24);
    PreparedText text;
    CellValue value;
    char digits[24];
    for (std::size_t row = begin; row < end; ++row) {
      const auto [digitsEnd, error] = std::to_chars(digits, digits + sizeof digits, row + 2);
      const std::string_view rowNumber(digits, static_cast<std::size_t>(digitsEnd - digits));
      const std::size_t rowStart = xml.size();
      xml.append("<row r=\"").append(rowNumber).append("\">");
      bool any = false;
      for (std::size_t c = 0; c < sheet.columns.size(); ++c) {
        sheet.columns[c].value(row, value);
        if (!gives(value, text)) continue;
        any = true;
        xml.append("<c r=\"").append(sheet.columnNames[c]).append(rowNumber).append("\"");
        switch (value.kind) {
          case CellValue::Number:
            if (value.style != kNoStyle) xml.append(" s=\"").append(1, static_cast<char>('0' + styles_[value.style])).append("\"");
            xml.append("><v>");
            appendNumber(xml, value.number);
            xml.append("</v></c>");
            break;
          case CellValue::Integer:
            xml.append("><v>");
            appendInteger(xml, value.integer);
            xml.append("</v></c>");
            break;
          case CellValue::Boolean: xml.append(value.number != 0 ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>"); break;
          case CellValue::Text:
            if (text.cut) out.losses.cutText(index, c, row + 2, detail::utf16Length(value.raw));
            xml.append(text.preserve ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">" : " t=\"inlineStr\"><is><t>");
            xml.append(text.xml).append("</t></is></c>");
            break;
          case CellValue::None: break;
        }
      }
      if (any) {
        xml.append("</row>");
      } else {
        xml.resize(rowStart);
      }
    }
    out.compressed = detail::compressBlock(xml, false);
    return out;
  }

  void writeSheet(detail::ZipStreamWriter& zip, std::size_t index) {
    const SheetPlan& sheet = plans_[index];
    zip.beginMember("xl/worksheets/sheet" + std::to_string(index + 1) + ".xml");
    std::string head(kXmlDeclaration);
    head.append(
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><dimension ref=\"");
    head.append(sheet.dimension).append("\"/><sheetViews><sheetView ");
    if (index == 0) head.append("tabSelected=\"1\" ");
    head.append("workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>");
    head.append(sheet.anyCell ? "<sheetData>" : "<sheetData/>");
    bool headerRow = false;
    PreparedText text;
    for (std::size_t c = 0; c < sheet.headers.size(); ++c) {
      if (sheet.headers[c].empty()) continue;
      if (!headerRow) head.append("<row r=\"1\">");
      headerRow = true;
      prepareText(sheet.headers[c], text);
      head.append("<c r=\"").append(sheet.columnNames[c]).append("1\"");
      head.append(text.preserve ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">" : " t=\"inlineStr\"><is><t>");
      head.append(text.xml).append("</t></is></c>");
    }
    if (headerRow) head.append("</row>");
    zip.addBlock(detail::compressBlock(head, false));

    const std::size_t rows = sheet.named->table.rowCount();
    const std::size_t rowsPerBlock = std::max<std::size_t>(16, kCellsPerBlock / std::max<std::size_t>(1, sheet.columns.size()));
    const std::size_t blocks = (rows + rowsPerBlock - 1) / rowsPerBlock;
    const std::size_t wave = std::max<std::size_t>(1, platform::threadCount() * 2);
    std::vector<Block> done;
    for (std::size_t first = 0; first < blocks; first += wave) {
      const std::size_t count = std::min(wave, blocks - first);
      done.assign(count, Block{});
      platform::parallelTasks(count, [&](std::size_t k) {
        const std::size_t begin = (first + k) * rowsPerBlock;
        done[k] = block(index, begin, std::min(rows, begin + rowsPerBlock));
      });
      for (Block& piece : done) {
        zip.addBlock(piece.compressed);
        losses_.merge(piece.losses);
      }
      rowsDone_ += std::min(rows, (first + count) * rowsPerBlock) - first * rowsPerBlock;
      if (options_.progress) options_.progress(rowsDone_, totalRows_);
    }
    std::string tail = sheet.anyCell ? "</sheetData>" : "";
    tail.append(
        "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
        "</worksheet>");
    zip.addBlock(detail::compressBlock(tail, true));
    zip.endMember();
  }

  std::string contentTypes() const {
    std::string xml(kXmlDeclaration);
    xml.append(
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/docProps/app.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
        "<Override PartName=\"/docProps/core.xml\" "
        "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "<Override PartName=\"/xl/theme/theme1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>");
    for (std::size_t k = 0; k < plans_.size(); ++k) {
      xml.append("<Override PartName=\"/xl/worksheets/sheet" + std::to_string(k + 1) +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>");
    }
    xml.append("</Types>");
    return xml;
  }

  static std::string rootRelations() {
    std::string xml(kXmlDeclaration);
    xml.append(
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"xl/workbook.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
        "core-properties\" Target=\"docProps/core.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "extended-properties\" Target=\"docProps/app.xml\"/></Relationships>");
    return xml;
  }

  std::string workbookRelations() const {
    std::string xml(kXmlDeclaration);
    xml.append("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::size_t id = 1;
    for (std::size_t k = 0; k < plans_.size(); ++k, ++id) {
      xml.append("<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"" + type +
                 "worksheet\" Target=\"worksheets/sheet" + std::to_string(k + 1) + ".xml\"/>");
    }
    xml.append("<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"" + type + "theme\" Target=\"theme/theme1.xml\"/>");
    xml.append("<Relationship Id=\"rId" + std::to_string(id + 1) + "\" Type=\"" + type + "styles\" Target=\"styles.xml\"/>");
    xml.append("</Relationships>");
    return xml;
  }

  std::string workbookPart() const {
    std::string xml(kXmlDeclaration);
    xml.append(
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<fileVersion appName=\"xl\" lastEdited=\"4\" lowestEdited=\"4\" rupBuild=\"4505\"/>"
        "<workbookPr defaultThemeVersion=\"124226\"/><bookViews><workbookView xWindow=\"240\" yWindow=\"15\" "
        "windowWidth=\"16095\" windowHeight=\"9660\"/></bookViews><sheets>");
    for (std::size_t k = 0; k < plans_.size(); ++k) {
      xml.append("<sheet name=\"" + escaped(plans_[k].named->name, true) + "\" sheetId=\"" + std::to_string(k + 1) +
                 "\" r:id=\"rId" + std::to_string(k + 1) + "\"/>");
    }
    xml.append("</sheets><calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>");
    return xml;
  }

  std::string stylesPart() const {
    std::string xml(kXmlDeclaration);
    xml.append("<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">");
    // The used date formats in the order of their cell formats.
    std::vector<Style> used;
    for (uint8_t index = 1; index <= 2; ++index) {
      for (Style style : {kDateStyle, kDateTimeStyle}) {
        if (styles_[style] == index) used.push_back(style);
      }
    }
    const auto code = [](Style style) { return style == kDateStyle ? detail::kDateFormat : detail::kDateTimeFormat; };
    if (!used.empty()) {
      xml.append("<numFmts count=\"" + std::to_string(used.size()) + "\">");
      for (std::size_t k = 0; k < used.size(); ++k) {
        xml.append("<numFmt numFmtId=\"" + std::to_string(164 + k) + "\" formatCode=\"" + code(used[k]) + "\"/>");
      }
      xml.append("</numFmts>");
    }
    xml.append(
        "<fonts count=\"1\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/>"
        "<scheme val=\"minor\"/></font></fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
        "<fill><patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/>"
        "<top/><bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
        "fillId=\"0\" borderId=\"0\"/></cellStyleXfs>");
    xml.append("<cellXfs count=\"" + std::to_string(used.size() + 1) +
               "\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>");
    for (std::size_t k = 0; k < used.size(); ++k) {
      xml.append("<xf numFmtId=\"" + std::to_string(164 + k) +
                 "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>");
    }
    xml.append(
        "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
        "<dxfs count=\"0\"/><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" "
        "defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>");
    return xml;
  }

  static std::string corePart() {
    const std::time_t now = std::chrono::system_clock::to_time_t(platform::clock().now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string xml(kXmlDeclaration);
    xml.append(
        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
        "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
        "<dc:creator></dc:creator><cp:lastModifiedBy></cp:lastModifiedBy><dcterms:created xsi:type=\"dcterms:W3CDTF\">");
    xml.append(stamp).append("</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">");
    xml.append(stamp).append("</dcterms:modified></cp:coreProperties>");
    return xml;
  }

  std::string appPart() const {
    std::string xml(kXmlDeclaration);
    const std::string count = std::to_string(plans_.size());
    xml.append(
        "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
        "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
        "<Application>Microsoft Excel</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>"
        "<HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr>"
        "</vt:variant><vt:variant><vt:i4>");
    xml.append(count).append("</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"");
    xml.append(count).append("\" baseType=\"lpstr\">");
    for (const SheetPlan& sheet : plans_) xml.append("<vt:lpstr>" + escaped(sheet.named->name) + "</vt:lpstr>");
    xml.append(
        "</vt:vector></TitlesOfParts><Company></Company><LinksUpToDate>false</LinksUpToDate>"
        "<SharedDoc>false</SharedDoc><HyperlinksChanged>false</HyperlinksChanged><AppVersion>12.0000</AppVersion>"
        "</Properties>");
    return xml;
  }

  std::span<const NamedTable> sheets_;
  const WorkbookOptions& options_;
  std::string failurePrefix_;
  std::vector<SheetPlan> plans_;
  StyleIndex styles_{0, 0, 0};
  std::size_t totalRows_ = 0;
  std::size_t rowsDone_ = 0;
  detail::LossTally losses_;
};

}  // namespace

WriteReport writeXlsx(const std::filesystem::path& file, std::span<const NamedTable> sheets,
                      const WorkbookOptions& options) {
  const std::string action = "写入 XLSX 工作簿";
  const std::string label = platform::pathToUtf8(file);
  const std::string failurePrefix = action + " " + label + " 失败：";
  detail::checkSheetNames(sheets, action, label);
  detail::checkSheetSizes(sheets, failurePrefix, "XLSX", kMaxXlsxRows, kMaxXlsxColumns);
  platform::FileReplacement replacement(file, platform::FileAccess::Default, failurePrefix);
  WriteReport report = WorkbookWriter(sheets, options, failurePrefix).write(replacement);
  replacement.commit();
  return report;
}

}  // namespace veltora::io
