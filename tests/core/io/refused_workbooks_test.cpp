// Workbooks the readers refuse instead of guessing: content that is no ZIP archive under an XLSX
// workbook's name, archives built to inflate far beyond any workbook, sheets that run on without a
// value, and damaged parts, which are told in Chinese.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <zlib.h>

#include "core/io/docx.h"
#include "core/io/read.h"
#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/platform/zip.h"
#include "tests/support/export_generator.h"
#include "tests/support/failure_texts.h"
#include "tests/support/temp_folder.h"
#include "tests/support/workbook_bomb.h"
#include "tests/support/read_pass.h"

namespace veltora::io {
namespace refused_workbooks_test {

using veltora::testing::readSheet;
using veltora::testing::sheetNames;
using veltora::testing::readAllSheets;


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

// `archive` again with the member `member` changed by `change` (added when it is not there).
void rewriteMember(const fs::path& archive, const std::string& member,
                   const std::function<std::string(std::string)>& change) {
  std::vector<std::pair<std::string, std::string>> members;
  {
    platform::ZipReader reader(archive);
    for (std::size_t i = 0; i < reader.members().size(); ++i) members.emplace_back(reader.members()[i].name, reader.read(i));
  }
  bool found = false;
  for (auto& [name, content] : members) {
    if (name != member) continue;
    content = change(std::move(content));
    found = true;
  }
  if (!found) members.emplace_back(member, change({}));
  fs::remove(archive);
  platform::ZipWriter writer(archive);
  for (const auto& [name, content] : members) writer.addBytes(name, content);
  writer.close();
}

// A generated export's workbook and a label document, each with one part damaged as a broken
// program or a hostile sender leaves it: the readers the programs call say in Chinese where and
// what is wrong with the part, with no word of the parsers and no more than a box can show.
TEST(RefusedWorkbooks, DamagedPartsAreToldInChineseWhereTheyAreDamaged) {
  veltora::testing::TempFolder folder;
  const table::Table report = veltora::testing::generateExport(veltora::testing::ExportKind::Device, 40);
  const auto replace = [](std::string from, std::string to) {
    return [from, to](std::string xml) {
      const std::size_t at = xml.find(from);
      return at == std::string::npos ? xml : xml.replace(at, from.size(), to);
    };
  };
  std::string hugeName;
  while (hugeName.size() < 60'000) hugeName += "很长的部件名";
  struct Case {
    std::string what, member;
    std::function<std::string(std::string)> change;
    std::string told;  // a part of the failure text
  };
  const Case cases[] = {
      {"sheet cut short", "xl/worksheets/sheet1.xml",
       [](std::string xml) { return xml.substr(0, xml.rfind('<', xml.size() / 2)); },
       "字节附近：文档没有元素，或在元素闭合之前就结束了"},
      {"sheet cut inside a character", "xl/worksheets/sheet1.xml",
       [](std::string xml) {
         const auto chinese = std::find_if(xml.begin() + static_cast<std::ptrdiff_t>(xml.size() / 2), xml.end(),
                                           [](char c) { return static_cast<unsigned char>(c) >= 0xE0; });
         return xml.substr(0, static_cast<std::size_t>(chinese - xml.begin()) + 1);
       },
       "字节附近：文档在一个字符的中间结束（文件末尾被截断）"},
      {"text after the sheet", "xl/worksheets/sheet1.xml", [](std::string xml) { return xml + "trailing words"; },
       "字节附近：文档之后还有内容"},
      {"unknown entity in a cell", "xl/worksheets/sheet1.xml",
       replace("</sheetData>", "<row r=\"999\"><c r=\"A999\" t=\"inlineStr\"><is><t>&bogus;</t></is></c></row></sheetData>"),
       "字节附近：无法识别的实体"},
      {"mismatched end tag", "xl/worksheets/sheet1.xml", replace("</sheetData>", "</sheetDat>"),
       "字节附近：结束标签与开始标签不一致"},
      {"declared entities", "xl/workbook.xml",
       [](std::string xml) { return "<!DOCTYPE w [<!ENTITY e \"x\">]>" + xml.substr(xml.find("?>") + 2); },
       "含有文档类型声明，这样的文档不予读取"},
      {"workbook cut short", "xl/workbook.xml", [](std::string xml) { return xml.substr(0, xml.size() - 12); },
       "不是有效的 XML（第 "},
      {"workbook with a stray end tag", "xl/workbook.xml", replace("</sheets>", "</sheets></x>"),
       "列：结束标签与开始标签不一致"},
      {"sheet part of a 60,000-byte name", "xl/_rels/workbook.xml.rels", replace("worksheets/sheet1.xml", hugeName),
       "字节）"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = folder / platform::pathFromUtf8("损坏的导出" + std::to_string(++number) + ".xlsx");
    veltora::testing::writeExport(file, report, veltora::testing::ExportFormat::Xlsx);
    rewriteMember(file, c.member, c.change);
    const std::string text = failureOf([&] { readSheet(file); });
    EXPECT_THAT(text, HasSubstr(c.told));
    EXPECT_THAT(veltora::testing::failureTextProblems(text), ::testing::ElementsAre()) << text.substr(0, 400);
  }
  // A label document's text part, as the label check reads it.
  for (const auto& [body, told] : std::vector<std::pair<std::string, std::string>>{
           {"<w:p><w:r><w:t>导管</w:r></w:p>", "列：结束标签与开始标签不一致"},
           {"<w:p><w:r><w:t>导管&nbsp;</w:t></w:r></w:p>", "列：无法识别的实体"},
       }) {
    const fs::path file = folder / "label.docx";
    {
      fs::remove(file);
      platform::ZipWriter zip(file);
      zip.addBytes("[Content_Types].xml", "<Types/>");
      zip.addBytes("word/document.xml", "<w:document xmlns:w=\"w\"><w:body>" + body + "</w:body></w:document>");
      zip.close();
    }
    ::testing::internal::CaptureStderr();
    const std::string text = failureOf([&] { readDocx(file); });
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("[expat] "));
    EXPECT_THAT(text, HasSubstr("word/document.xml 不是有效的 XML（第 1 行第 "));
    EXPECT_THAT(text, HasSubstr(told));
    EXPECT_THAT(veltora::testing::failureTextProblems(text), ::testing::ElementsAre()) << text;
  }
}

TEST(RefusedWorkbooks, ArchivesThatInflateFarBeyondAnyWorkbook) {
  veltora::testing::TempFolder folder;
  // 1 GiB from about a megabyte: refused before anything is inflated, naming the file and the part.
  const fs::path bomb = folder / "炸弹.xlsx";
  veltora::testing::writeWorkbookBomb(bomb, 1024);
  EXPECT_LT(fs::file_size(bomb), 2u << 20);
  const std::string text = failureOf([&] { readSheet(bomb); });
  EXPECT_THAT(text, HasSubstr("读取文件 " + bomb.string() + " 失败：部件 xl/worksheets/sheet1.xml"));
  EXPECT_THAT(text, HasSubstr("解压后将有 1073741"));
  EXPECT_THAT(text, HasSubstr("远超正常工作簿的大小"));

  // A directory that understates the size: refused at the first byte beyond what it declares.
  const fs::path liar = folder / "谎报.xlsx";
  veltora::testing::writeWorkbookBomb(liar, 1024, uint64_t{16} << 20);
  EXPECT_THAT(failureOf([&] { readSheet(liar); }), HasSubstr("解压后超过压缩包目录中记下的"));

  // Below the bound a sheet of much white space reads (an empty table).
  const fs::path airy = folder / "空白.xlsx";
  veltora::testing::writeWorkbookBomb(airy, 16);
  EXPECT_EQ(readSheet(airy).columnCount(), 0u);
}

// Empty cells within the archive's bound are read to the sheet's end, however far they run, by
// every way of reading it: nothing refuses a sheet for the room its empty cells take, and what it
// holds besides them is read.
TEST(RefusedWorkbooks, SheetsOfEmptyCellsAreReadToTheirEnd) {
  veltora::testing::TempFolder folder;
  const fs::path empty = folder / "空单元格.xlsx";
  veltora::testing::writeEmptyCellsWorkbook(empty, 64);
  EXPECT_LT(fs::file_size(empty), 1u << 20);
  EXPECT_EQ(readSheet(empty).columnCount(), 0u);
  EXPECT_EQ(readSheet(empty, std::string_view("S")).columnCount(), 0u);
  EXPECT_EQ(readAllSheets(empty).at(0).table.columnCount(), 0u);
  const fs::path header = folder / "标题.xlsx";
  veltora::testing::writeEmptyCellsWorkbook(header, 64, std::nullopt, {}, veltora::testing::kHeaderCellRow);
  const table::Table headerOnly = readSheet(header);
  EXPECT_EQ(headerOnly.names(), std::vector<std::string>{"报告编码"});
  EXPECT_EQ(headerOnly.rowCount(), 0u);

  // A directory that declares more than the cells hold: the damage is what is reported, at the end.
  const fs::path damaged = folder / "损坏.xlsx";
  veltora::testing::writeEmptyCellsWorkbook(damaged, 16, uint64_t{20} << 20);
  EXPECT_THAT(failureOf([&] { readSheet(damaged); }), HasSubstr("部件 xl/worksheets/sheet1.xml"));

  // A value after 40 MiB of empty cells (rows without numbers, read in order) and after as many in
  // numbered rows (read in stretches on the pool's threads) is read as the last of their rows.
  const fs::path late = folder / "迟到.xlsx";
  veltora::testing::writeEmptyCellsWorkbook(late, 40, std::nullopt,
                                           "<row><c t=\"inlineStr\"><is><t>甲</t></is></c></row>");
  const table::Table read = readSheet(late);
  ASSERT_EQ(read.columnCount(), 1u);
  ASSERT_GT(read.rowCount(), 40000u);
  EXPECT_EQ(read.column(0).text(read.rowCount() - 1), "甲");
  std::string numbered;
  for (std::size_t row = 1; numbered.size() < (std::size_t{40} << 20); ++row) {
    numbered += "<row r=\"" + std::to_string(row) + "\"><c s=\"1\"/>";
    for (int cell = 0; cell < 255; ++cell) numbered += "<c/>";
    numbered += "</row>";
  }
  const fs::path lateNumbered = folder / "迟到编号.xlsx";
  veltora::testing::writeRepeatedSheet(lateNumbered, io::detail::compressBlock(numbered, false), 1, std::nullopt,
                                       "<row r=\"1048000\"><c r=\"B1048000\"><v>7</v></c></row>");
  const table::Table readNumbered = readSheet(lateNumbered);
  ASSERT_EQ(readNumbered.columnCount(), 2u);
  EXPECT_EQ(readNumbered.rowCount(), 1047999u);
  EXPECT_EQ(readNumbered.column(1).at(readNumbered.rowCount() - 1), table::Cell::number(7));  // with blanks above
}

}  // namespace refused_workbooks_test
}  // namespace veltora::io
