// Workbooks built to inflate far beyond what they hold, for the tests of every reader that takes
// workbooks from users: a "ZIP bomb" whose one sheet is a megabyte of spaces repeated, compressed to
// about a kilobyte each, and a sheet of empty cells that stays within the archive's bound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/io/zip_stream.h"
#include "core/platform/files.h"

namespace veltora::testing {

// One deflate block of `size` repeated bytes, independent of what precedes it.
inline io::detail::CompressedBlock repeatedBytes(std::size_t size, char byte) {
  return io::detail::compressBlock(std::string(size, byte), false);
}

// A workbook whose one sheet holds the rows `head`, then `blocks` times the rows of `block` inside its
// sheetData, then the rows `tail`; a ZIP archive without styles or shared strings. With `declare`
// given, the directory declares `declare` bytes for the repeated blocks instead of their true size.
inline void writeRepeatedSheet(const std::filesystem::path& file, const io::detail::CompressedBlock& block,
                               std::size_t blocks, std::optional<std::uint64_t> declare = std::nullopt,
                               const std::string& tail = {}, const std::string& head = {}) {
  platform::FileReplacement out(file);
  io::detail::ZipStreamWriter zip(out);
  zip.addMember("[Content_Types].xml",
                "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                "spreadsheetml.sheet.main+xml\"/></Types>");
  zip.addMember("xl/workbook.xml",
                "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  zip.addMember("xl/_rels/workbook.xml.rels",
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
  zip.beginMember("xl/worksheets/sheet1.xml");
  zip.addBlock(io::detail::compressBlock("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                     "<sheetData>" + head,
                                     false));
  io::detail::CompressedBlock repeated = block;
  if (declare) repeated.inputSize = *declare / blocks;
  for (std::size_t k = 0; k < blocks; ++k) zip.addBlock(repeated);
  zip.addBlock(io::detail::compressBlock(tail + "</sheetData></worksheet>", true));
  zip.endMember();
  zip.finish();
  out.commit();
}

// A workbook whose one sheet inflates to `blocks` MiB of spaces inside its sheetData.
inline void writeWorkbookBomb(const std::filesystem::path& file, std::size_t blocks,
                              std::optional<std::uint64_t> declare = std::nullopt) {
  writeRepeatedSheet(file, repeatedBytes(1 << 20, ' '), blocks, declare);
}

// A workbook whose one sheet inflates to about `blocks` MiB of rows of cells without a value
// ("<c/>", and a styled "<c s=\"1\"/>" in each row), about 150 times its size and so within the
// archive's bound, as a file built to hold a reader is; `declare`, `tail` and `head` as above.
inline void writeEmptyCellsWorkbook(const std::filesystem::path& file, std::size_t blocks,
                                    std::optional<std::uint64_t> declare = std::nullopt,
                                    const std::string& tail = {}, const std::string& head = {}) {
  std::string row = "<row><c s=\"1\"/>";
  for (int cell = 0; cell < 255; ++cell) row += "<c/>";
  row += "</row>";
  std::string rows;
  while (rows.size() + row.size() <= (std::size_t{1} << 20)) rows += row;
  writeRepeatedSheet(file, io::detail::compressBlock(rows, false), blocks, declare, tail, head);
}

// The row of one header cell, 报告编码, to stand before the empty cells (`head` above).
inline const std::string kHeaderCellRow = "<row><c t=\"inlineStr\"><is><t>报告编码</t></is></c></row>";

// The empty cells of a read that lasts long enough to be seen, a second and more on the machines that
// run the window tests (MiB of sheet XML; the sanitizers read them several times slower).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kLongReadMiB = 512;
#else
inline constexpr std::size_t kLongReadMiB = 2048;
#endif

// A workbook of one column 报告编码 holding `code` in its one row, above kLongReadMiB of cells without
// a value in rows of 2,048 (so that the rows stay within a sheet's): a table of one report whose read
// takes a while, for what a program shows meanwhile.
inline void writeLongReadWorkbook(const std::filesystem::path& file, const std::string& code) {
  std::string row = "<row>";
  for (int cell = 0; cell < 2048; ++cell) row += "<c/>";
  row += "</row>";
  std::string rows;
  while (rows.size() + row.size() <= (std::size_t{1} << 20)) rows += row;
  writeRepeatedSheet(file, io::detail::compressBlock(rows, false), kLongReadMiB, std::nullopt, {},
                     kHeaderCellRow + "<row><c t=\"inlineStr\"><is><t>" + code + "</t></is></c></row>");
}
}  // namespace veltora::testing
