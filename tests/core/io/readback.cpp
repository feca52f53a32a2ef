/*
 * Turns a finished workbook into grids of tagged strings that tests can compare cell by cell. Both
 * readers produce one `SheetGrid` per sheet in workbook order, with rows of equal width, and pass
 * numbers through `numberText` so that the two formats spell them alike. The XLS path asks FreeXL
 * for each sheet's extent and fills a grid of that size. The XLSX path first loads the cell
 * formats and shared strings, because cells refer to both by index, and then grows each grid from
 * the cell references it meets.
 */
#include "readback.h"

#include <freexl.h>

#include <cstdio>
#include <map>
#include <stdexcept>

#include "core/platform/xml.h"
#include "core/platform/zip.h"

namespace veltora::io::testing {

// Fifteen significant digits hide the last bits of a double: 0.1 + 0.2 gives "0.3" and 7.0 gives
// "7". Larger whole numbers lose digits too, so 1234567890123456789 gives "1.23456789012346e+18".
std::string numberText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

std::vector<SheetGrid> readXlsBack(const std::filesystem::path& file) {
  const void* handle = nullptr;
  const int opened = freexl_open(file.c_str(), &handle);
  if (opened != FREEXL_OK) {
    freexl_close(handle);
    throw std::runtime_error("FreeXL cannot open " + file.string() + ": " + std::to_string(opened));
  }
  unsigned int sheets = 0;
  freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets);
  std::vector<SheetGrid> result;
  for (unsigned short sheet = 0; sheet < sheets; ++sheet) {
    SheetGrid grid;
    const char* name = nullptr;
    freexl_get_worksheet_name(handle, sheet, &name);
    // Assigning a null pointer to a `std::string` is undefined, so a sheet without a name gets an
    // empty one.
    grid.name = name ? name : "";
    // The dimension and cell calls below act on the active worksheet, so the selection has to come
    // before them.
    freexl_select_active_worksheet(handle, sheet);
    unsigned int rows = 0;
    unsigned short columns = 0;
    freexl_worksheet_dimensions(handle, &rows, &columns);
    // Every cell starts as "", which is what remains for cell types that the switch below leaves
    // to its default.
    grid.rows.assign(rows, std::vector<std::string>(columns));
    for (unsigned int row = 0; row < rows; ++row) {
      for (unsigned short column = 0; column < columns; ++column) {
        FreeXL_CellValue cell;
        if (freexl_get_cell_value(handle, row, column, &cell) != FREEXL_OK) {
          throw std::runtime_error("FreeXL cannot read a cell");
        }
        std::string& text = grid.rows[row][column];
        switch (cell.type) {
          case FREEXL_CELL_INT: text = "n:" + std::to_string(cell.value.int_value); break;
          case FREEXL_CELL_DOUBLE: text = "n:" + numberText(cell.value.double_value); break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT: text = std::string("t:") + cell.value.text_value; break;
          case FREEXL_CELL_DATE: text = std::string("date:") + cell.value.text_value; break;
          case FREEXL_CELL_DATETIME: text = std::string("datetime:") + cell.value.text_value; break;
          case FREEXL_CELL_TIME: text = std::string("time:") + cell.value.text_value; break;
          default: break;
        }
      }
    }
    result.push_back(std::move(grid));
  }
  freexl_close(handle);
  return result;
}

namespace {

// "B12" → column 1, row 11.
std::pair<std::size_t, std::size_t> cellPosition(const std::string& reference) {
  std::size_t column = 0;
  std::size_t pos = 0;
  while (pos < reference.size() && reference[pos] >= 'A' && reference[pos] <= 'Z') {
    // Letters are base-26 digits that run from 1 to 26, with no zero. "AA" goes 1, then 1 * 26 + 1
    // = 27, and the final subtraction makes it column 26, just after "Z" at 25.
    column = column * 26 + static_cast<std::size_t>(reference[pos] - 'A' + 1);
    ++pos;
  }
  return {std::stoul(reference.substr(pos)) - 1, column - 1};
}

// Matches the full member name exactly. The `std::runtime_error` for an absent member is what lets
// `readXlsxBack` carry on without shared strings.
std::string memberText(const platform::ZipReader& zip, const std::string& name) {
  for (const platform::ZipMember& member : zip.members()) {
    if (member.name == name) return zip.read(member.index);
  }
  throw std::runtime_error("no member " + name);
}

// All the text of an element and its descendants (for <is><t>…</t></is>).
std::string allText(const platform::XmlElement& element) {
  std::string text = element.text();
  for (const platform::XmlElement& child : element.children()) text += allText(child);
  return text;
}

}  // namespace

std::vector<SheetGrid> readXlsxBack(const std::filesystem::path& file) {
  platform::ZipReader zip(file);
  // Number formats of the cell formats.
  std::map<std::string, std::string> formatCodes;
  // Indexed by a cell's `s` attribute, so each `xf` must add an entry, even an empty one.
  std::vector<std::string> xfFormats;
  {
    const platform::XmlDocument styles = platform::XmlDocument::parse(memberText(zip, "xl/styles.xml"), "styles");
    if (platform::XmlElement formats = styles.root().child("numFmts")) {
      for (const platform::XmlElement& format : formats.children("numFmt")) {
        formatCodes[*format.attribute("numFmtId")] = *format.attribute("formatCode");
      }
    }
    for (const platform::XmlElement& xf : styles.root().child("cellXfs").children("xf")) {
      const std::string id = xf.attribute("numFmtId").value_or("0");
      // An id that `numFmts` does not define yields "". With ids 0 and 164, of which only 164 is
      // defined, the list is {"", code}, and a cell with s="1" finds the code.
      xfFormats.push_back(formatCodes.count(id) ? formatCodes[id] : "");
    }
  }
  std::vector<std::string> sharedStrings;
  try {
    const platform::XmlDocument strings =
        platform::XmlDocument::parse(memberText(zip, "xl/sharedStrings.xml"), "sharedStrings");
    for (const platform::XmlElement& item : strings.root().children("si")) sharedStrings.push_back(allText(item));
  } catch (const std::runtime_error&) {
    // constant-memory workbooks have no shared strings
  }

  const platform::XmlDocument workbook = platform::XmlDocument::parse(memberText(zip, "xl/workbook.xml"), "workbook");
  std::vector<SheetGrid> result;
  std::size_t number = 0;
  for (const platform::XmlElement& sheet : workbook.root().child("sheets").children("sheet")) {
    // The part name is built from the sheet's position in workbook.xml, so the second sheet listed
    // is read from sheet2.xml.
    ++number;
    SheetGrid grid;
    grid.name = *sheet.attribute("name");
    const platform::XmlDocument xml = platform::XmlDocument::parse(
        memberText(zip, "xl/worksheets/sheet" + std::to_string(number) + ".xml"), "sheet");
    for (const platform::XmlElement& row : xml.root().child("sheetData").children("row")) {
      for (const platform::XmlElement& cell : row.children("c")) {
        const auto [r, c] = cellPosition(*cell.attribute("r"));
        // Cells absent from the XML leave gaps, which become empty rows and strings here.
        if (grid.rows.size() <= r) grid.rows.resize(r + 1);
        for (auto& line : grid.rows) {
          if (line.size() <= c) line.resize(c + 1);
        }
        const std::string type = cell.attribute("t").value_or("n");
        std::string text;
        if (type == "inlineStr") {
          text = "t:" + allText(cell.child("is"));
        } else if (type == "s") {
          // With no shared strings loaded, or an index past their end, `at` throws
          // `std::out_of_range`.
          text = "t:" + sharedStrings.at(std::stoul(cell.child("v").text()));
        } else if (type == "str") {
          text = "t:" + cell.child("v").text();
        } else if (type == "b") {
          // A cell that has a style but no `v` matches no branch and stays "".
          text = "b:" + cell.child("v").text();
        } else if (cell.child("v")) {
          text = "n:" + numberText(std::stod(cell.child("v").text()));
          const std::size_t style = std::stoul(cell.attribute("s").value_or("0"));
          if (style < xfFormats.size() && !xfFormats[style].empty()) text += "|" + xfFormats[style];
        }
        grid.rows[r][c] = text;
      }
    }
    // Rows added after the widest cell can be shorter: C1 followed by A2 leaves widths 3 and 1.
    // This pass pads them all to 3.
    std::size_t width = 0;
    for (const auto& line : grid.rows) width = std::max(width, line.size());
    for (auto& line : grid.rows) line.resize(width);
    result.push_back(std::move(grid));
  }
  return result;
}

}  // namespace veltora::io::testing
