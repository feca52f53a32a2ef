// XLS output read by other programs when they are installed: xlrd (python3-xlrd, installed by the
// test command) compares every cell of a generated export with the CSV of the
// same table; LibreOffice converts the workbook. Skipped when the program is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/platform/files.h"
#include "core/platform/process.h"
#include "tests/support/export_generator.h"
#include "tests/support/temp_folder.h"

namespace veltora::io {
namespace xls_other_readers_test {

using veltora::testing::ExportFormat;
using veltora::testing::ExportKind;

// The path is fixed, so a python3 found elsewhere, even on PATH, does not count and the xlrd test
// is skipped.
constexpr const char* kPython = "/usr/bin/python3";

// Exit status 0 when every cell of the XLS (argv[1]) equals the CSV field (argv[2]).
constexpr const char* kCompare = R"(
import csv, datetime, sys
import xlrd
book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
rows = list(csv.reader(open(sys.argv[2], encoding="utf-8")))
assert sheet.nrows == len(rows), (sheet.nrows, len(rows))
bad = 0
for r in range(sheet.nrows):
    assert sheet.ncols == len(rows[r])
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        field = rows[r][c]
        if cell.ctype == xlrd.XL_CELL_DATE:
            v = xlrd.xldate.xldate_as_datetime(cell.value, book.datemode)
            ok = field in (v.strftime("%Y-%m-%d"), v.strftime("%Y-%m-%d %H:%M:%S"))
        elif cell.ctype == xlrd.XL_CELL_NUMBER:
            ok = field != "" and float(field) == cell.value
        elif cell.ctype == xlrd.XL_CELL_EMPTY:
            ok = field == ""
        else:
            ok = cell.value == field
        if not ok:
            bad += 1
            print(r, c, repr(cell.value), repr(field))
sys.exit(1 if bad else 0)
)";

// Texts long enough to spread over three or more records of the shared string table.
table::Table longTexts() {
  std::string wide;
  // One character in seven, from k = 0 on, is an "a": 1,715 of the 12,000. In UTF-16 the text
  // takes 24,000 bytes, more than two BIFF8 records of at most 8,224 bytes can hold.
  for (int k = 0; k < 12000; ++k) wide += k % 7 ? "中" : "a";
  table::Table table(4);
  // One text for each of the four rows; 32,767 characters is the most an XLS cell can hold.
  table.append("详细描述", table::Column::texts({std::string(32767, 'x'), wide, std::string(20000, 'y') + "文", "短"}));
  return table;
}

bool pythonHasXlrd() {
  // Checked first so that runProgram is not asked to start a missing program. The import below
  // then fails with a non-zero status if the module is absent.
  if (!std::filesystem::exists(kPython)) return false;
  return platform::runProgram(kPython, {"-c", "import xlrd"}) == 0;
}

// The script compares two exports of the same table, so the project's own XLS reader has no part
// in the verdict.
TEST(XlsOtherReaders, XlrdReadsEveryCellOfLongTextsAndEachExportKind) {
  if (!pythonHasXlrd()) GTEST_SKIP() << "python3-xlrd is not installed";
  veltora::testing::TempFolder folder;
  platform::writeFileAtomically(folder / "compare.py", kCompare);
  std::vector<table::Table> tables{longTexts()};
  for (ExportKind kind : {ExportKind::Device, ExportKind::Drug, ExportKind::Cosmetic}) {
    tables.push_back(veltora::testing::generateExport(kind, 1500, 11));
  }
  for (const table::Table& table : tables) {
    // Both names are reused for each table, so the pair has to be rewritten together before the
    // comparison.
    veltora::testing::writeExport(folder / "export.xls", table, ExportFormat::Xls);
    veltora::testing::writeExport(folder / "export.csv", table, ExportFormat::Csv);
    // A failed assert in the script also exits with 1, so a wrong row or column count fails here
    // just like a wrong cell. EXPECT lets the remaining tables be compared.
    EXPECT_EQ(platform::runProgram(kPython, {(folder / "compare.py").string(), (folder / "export.xls").string(),
                                             (folder / "export.csv").string()}),
              0);
  }
}

TEST(XlsOtherReaders, LibreOfficeConvertsTheWorkbook) {
  const char* path = std::getenv("PATH");
  std::filesystem::path soffice;
  // Takes one PATH entry per turn and stops at the first match; an unset PATH gives no turns. With
  // "/usr/local/bin:/usr/bin" the first turn tries /usr/local/bin/soffice and leaves "/usr/bin".
  for (std::string rest = path ? path : ""; !rest.empty();) {
    const std::size_t colon = rest.find(':');
    const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / "soffice";
    if (std::filesystem::exists(candidate)) {
      soffice = candidate;
      break;
    }
    // Without a colon this was the last entry, and the empty rest ends the loop.
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
  }
  if (soffice.empty()) GTEST_SKIP() << "LibreOffice is not installed";
  veltora::testing::TempFolder folder;
  const table::Table table = veltora::testing::generateExport(ExportKind::Device, 300, 2);
  veltora::testing::writeExport(folder / "export.xls", table, ExportFormat::Xls);
  // ASSERT, because export.csv, named after the workbook, exists only if the conversion worked.
  ASSERT_EQ(platform::runProgram(soffice, {"--headless", "--convert-to", "csv", "--outdir", folder.path().string(),
                                           (folder / "export.xls").string()}),
            0);
  const std::string csv = platform::readFile(folder / "export.csv");
  // The header line and 300 rows. Line breaks are counted, not parsed records, so a line break
  // inside a quoted field would raise the number.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 301);
}

}  // namespace xls_other_readers_test
}  // namespace veltora::io
