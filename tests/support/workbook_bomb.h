// A workbook built to inflate far beyond what it holds (a "ZIP bomb"), for the tests of every
// reader that takes workbooks from users: its one sheet is a megabyte of spaces repeated, compressed
// to about a kilobyte each.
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

// A workbook whose one sheet inflates to `blocks` MiB of spaces inside its sheetData. With `declare`
// given, the directory declares that many bytes instead of the true size.
inline void writeWorkbookBomb(const std::filesystem::path& file, std::size_t blocks,
                              std::optional<std::uint64_t> declare = std::nullopt) {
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
                                     "<sheetData>",
                                     false));
  io::detail::CompressedBlock spaces = repeatedBytes(1 << 20, ' ');
  if (declare) spaces.inputSize = *declare / blocks;
  for (std::size_t k = 0; k < blocks; ++k) zip.addBlock(spaces);
  zip.addBlock(io::detail::compressBlock("</sheetData></worksheet>", true));
  zip.endMember();
  zip.finish();
  out.commit();
}
}  // namespace veltora::testing
