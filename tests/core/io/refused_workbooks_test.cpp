// Workbooks the readers refuse instead of guessing: content that is no ZIP archive under an XLSX
// workbook's name, and archives built to inflate far beyond any workbook.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/io/docx.h"
#include "core/io/read.h"
#include "core/io/write.h"
#include "core/io/zip_stream.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "tests/support/temp_folder.h"

namespace veltora::io {
namespace refused_workbooks_test {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string failureOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const Error& error) {
    return error.what();
  }
  return "no error";
}

TEST(RefusedWorkbooks, ContentThatIsNoZipArchiveUnderAnXlsxName) {
  veltora::testing::TempFolder folder;
  const std::string line = "报告编码,产品名称\n";
  struct Case {
    std::string name;
    std::string content;
  };
  const std::vector<Case> refused = {
      {"broken.xlsx", line},
      {"宏.XLSM", line},
      {"空.xlsx", ""},
      {"老格式.xlsx", platform::readFile([&] {
         const fs::path xls = folder / "real.xls";
         table::Table table(1);
         table.append("a", table::Column::int64s({1}));
         writeXls(xls, {{NamedTable{"S", table}}});
         return xls;
       }())},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / platform::pathFromUtf8(c.name);
    platform::writeFileAtomically(file, c.content);
    const std::string expected = "读取文件 " + file.string() + " 失败：文件名是 Excel 工作簿，内容却不是";
    EXPECT_EQ(failureOf([&] { readSheet(file); }), expected);
    EXPECT_EQ(failureOf([&] { sheetNames(file); }), expected);
    EXPECT_EQ(failureOf([&] { detectFormat(file); }), expected);
  }
  // Under a ".xls" name (text exports that are named so exist) and a text name it is read as text.
  for (const char* name : {"导出.xls", "导出.csv", "导出.XLS"}) {
    const fs::path file = folder / platform::pathFromUtf8(name);
    platform::writeFileAtomically(file, line + "1,甲\n");
    const table::Table read = readSheet(file);
    EXPECT_EQ(read.names(), (std::vector<std::string>{"报告编码", "产品名称"})) << name;
    EXPECT_EQ(read.rowCount(), 1u) << name;
  }
}

// One deflate block of `size` repeated bytes, independent of what precedes it.
detail::CompressedBlock repeatedBytes(std::size_t size, char byte) {
  return detail::compressBlock(std::string(size, byte), false);
}

// A workbook whose one sheet inflates to `blocks` MiB of spaces inside its sheetData. With `declare`
// given, the directory declares that many bytes instead of the true size.
void writeBomb(const fs::path& file, std::size_t blocks, std::optional<uint64_t> declare = std::nullopt) {
  platform::FileReplacement out(file);
  detail::ZipStreamWriter zip(out);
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
  zip.addBlock(detail::compressBlock("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                     "<sheetData>",
                                     false));
  detail::CompressedBlock spaces = repeatedBytes(1 << 20, ' ');
  if (declare) spaces.inputSize = *declare / blocks;
  for (std::size_t k = 0; k < blocks; ++k) zip.addBlock(spaces);
  zip.addBlock(detail::compressBlock("</sheetData></worksheet>", true));
  zip.endMember();
  zip.finish();
  out.commit();
}

TEST(RefusedWorkbooks, ArchivesThatInflateFarBeyondAnyWorkbook) {
  veltora::testing::TempFolder folder;
  // 1 GiB from about a megabyte: refused before anything is inflated, naming the file and the part.
  const fs::path bomb = folder / "炸弹.xlsx";
  writeBomb(bomb, 1024);
  EXPECT_LT(fs::file_size(bomb), 2u << 20);
  const std::string text = failureOf([&] { readSheet(bomb); });
  EXPECT_THAT(text, HasSubstr("读取文件 " + bomb.string() + " 失败：部件 xl/worksheets/sheet1.xml"));
  EXPECT_THAT(text, HasSubstr("解压后将有 1073741"));
  EXPECT_THAT(text, HasSubstr("远超正常工作簿的大小"));

  // A directory that understates the size: refused at the first byte beyond what it declares.
  const fs::path liar = folder / "谎报.xlsx";
  writeBomb(liar, 1024, uint64_t{64} << 20);
  EXPECT_THAT(failureOf([&] { readSheet(liar); }), HasSubstr("解压后超过压缩包目录中记下的"));

  // Below the bound a sheet of much white space reads (an empty table).
  const fs::path airy = folder / "空白.xlsx";
  writeBomb(airy, 64);
  EXPECT_EQ(readSheet(airy).columnCount(), 0u);
}

}  // namespace refused_workbooks_test
}  // namespace veltora::io
