// Workbooks the readers refuse instead of guessing: content that is no ZIP archive under an XLSX
// workbook's name, and archives built to inflate far beyond any workbook.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/io/docx.h"
#include "core/io/read.h"
#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "tests/support/temp_folder.h"
#include "tests/support/workbook_bomb.h"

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
  veltora::testing::writeWorkbookBomb(liar, 1024, uint64_t{64} << 20);
  EXPECT_THAT(failureOf([&] { readSheet(liar); }), HasSubstr("解压后超过压缩包目录中记下的"));

  // Below the bound a sheet of much white space reads (an empty table).
  const fs::path airy = folder / "空白.xlsx";
  veltora::testing::writeWorkbookBomb(airy, 64);
  EXPECT_EQ(readSheet(airy).columnCount(), 0u);
}

}  // namespace refused_workbooks_test
}  // namespace veltora::io
