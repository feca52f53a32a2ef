// Small XLSX workbooks written part by part for the reader tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/zip.h"

namespace veltora::io::testing {

// Builds XLSX archives from strings, so a test controls the exact XML a reader will meet. The cell
// helpers each return one complete <c> element, row() joins them, and the result becomes a sheet's
// sheetData. writeWorkbook() wraps that data, the shared strings and the styles in their XML parts
// and zips them; writeSheet() is the short form for a single sheet. Cells refer to strings and
// styles by position in the workbook's vectors, and nothing checks those positions.
struct FixtureSheet {
  std::string name;
  std::string sheetData;  // the content of <sheetData>
};

struct FixtureWorkbook {
  std::vector<FixtureSheet> sheets;
  // Inserted unescaped, so an entry can hold rich-text runs; plain text in it must already be
  // escaped.
  std::vector<std::string> sharedStrings;  // each the XML content of one <si>
  std::string numFmts;                     // <numFmt> elements
  // A cell's style number is a position in this list: with {0, 14}, style 1 selects numFmtId 14.
  // The default keeps style 0 present.
  std::vector<int> cellXfs{0};             // numFmtId of each cell style
  bool date1904 = false;
};

// Works byte by byte in one pass, so the "&" of an inserted entity is not escaped again and UTF-8
// sequences pass through unchanged.
inline std::string xmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// A row of cells: each cell is given as its complete <c> element.
inline std::string row(int number, const std::vector<std::string>& cells) {
  std::string out = "<row r=\"" + std::to_string(number) + "\">";
  for (const auto& c : cells) out += c;
  return out + "</row>";
}

// The value goes in as written, which preserves spellings such as "1E-3" or "2.0". A negative
// style omits the s attribute altogether, while style 0 writes it.
inline std::string num(const std::string& ref, const std::string& value, int style = -1) {
  std::string s = style >= 0 ? " s=\"" + std::to_string(style) + "\"" : "";
  return "<c r=\"" + ref + "\"" + s + "><v>" + value + "</v></c>";
}
inline std::string str(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + xmlEscape(text) + "</t></is></c>";
}
// The index counts from 0 in sharedStrings and may lie past its end, which the tests for bad
// indexes rely on.
inline std::string shared(const std::string& ref, int index) {
  return "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(index) + "</v></c>";
}
inline std::string typed(const std::string& ref, const std::string& type, const std::string& value) {
  return "<c r=\"" + ref + "\" t=\"" + type + "\"><v>" + xmlEscape(value) + "</v></c>";
}

inline void writeWorkbook(const std::filesystem::path& path, const FixtureWorkbook& book) {
  platform::ZipWriter zip(path);
  std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"></Types>";
  zip.addBytes("[Content_Types].xml", types);
  std::string workbook =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
  if (book.date1904) workbook += "<workbookPr date1904=\"1\"/>";
  workbook += "<sheets>";
  std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (size_t i = 0; i < book.sheets.size(); ++i) {
    // Numbering from rId10 keeps sheet ids apart from rId1 and rId2, used below for shared strings
    // and styles. With three sheets, the first gets rId10 and s3.xml, the last rId12 and s1.xml.
    std::string id = "rId" + std::to_string(i + 10);
    // Sheets are stored in reverse file order to check that relationships are followed.
    std::string file = "worksheets/s" + std::to_string(book.sheets.size() - i) + ".xml";
    workbook += "<sheet name=\"" + xmlEscape(book.sheets[i].name) + "\" sheetId=\"" +
                std::to_string(i + 1) + "\" r:id=\"" + id + "\"/>";
    rels += "<Relationship Id=\"" + id +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
            "worksheet\" Target=\"" + file + "\"/>";
    // The sheet data is not escaped or checked, so malformed rows and stray elements reach the
    // reader intact.
    zip.addBytes("xl/" + file,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                 "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
                     book.sheets[i].sheetData + "</sheetData></worksheet>");
  }
  workbook += "</sheets></workbook>";
  rels +=
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
      "Target=\"sharedStrings.xml\"/><Relationship Id=\"rId2\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
      "Target=\"styles.xml\"/></Relationships>";
  // Added only after the loop, which extends both the sheet list and the relationships with each
  // sheet.
  zip.addBytes("xl/workbook.xml", workbook);
  zip.addBytes("xl/_rels/workbook.xml.rels", rels);
  std::string sst =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  for (const auto& si : book.sharedStrings) sst += "<si>" + si + "</si>";
  zip.addBytes("xl/sharedStrings.xml", sst + "</sst>");
  std::string styles =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts>" +
      book.numFmts + "</numFmts><cellXfs>";
  for (int id : book.cellXfs) styles += "<xf numFmtId=\"" + std::to_string(id) + "\"/>";
  zip.addBytes("xl/styles.xml", styles + "</cellXfs></styleSheet>");
  zip.close();
}

// A workbook of one sheet "Sheet1".
inline void writeSheet(const std::filesystem::path& path, const std::string& sheetData,
                       FixtureWorkbook book = {}) {
  // Replaces any sheets the caller set; strings, formats and the date system are kept. The book is
  // a copy, so one can serve several calls.
  book.sheets = {{"Sheet1", sheetData}};
  writeWorkbook(path, book);
}

}  // namespace veltora::io::testing
