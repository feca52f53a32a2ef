// The maintainer's repacking of a resource library from workbooks, through the build tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "core/io/write.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/platform/process.h"
#include "core/platform/zip.h"
#include "tests/support/temp_folder.h"
#include "workbench/library/resource_db.h"
#include "workbench/library/standard_tables.h"

namespace veltora {
namespace pack_library_test {

namespace fs = std::filesystem;
using table::Column;
using table::Table;

// Two workbooks and the workbench settings of a program folder with a password of its own become a
// library that opens with those settings, each workbook's first sheet a table of its name.
TEST(PackLibrary, WorkbooksBecomeALibraryTheWorkbenchOpens) {
  testing::TempFolder work, library, program, installed;
  Table terms(2);
  terms.append("PT", Column::texts({"头痛", "皮疹"}));
  terms.append("SOC", Column::texts({"神经", "皮肤"}));
  Table version(1);
  version.append("version", Column::texts({"20260101"}));
  io::writeXlsx(work / "lumo_术语.xlsx", std::vector<io::NamedTable>{{"Sheet1", terms}});
  io::writeXlsx(work / "version.xlsx", std::vector<io::NamedTable>{{"Sheet1", version}});
  platform::writeFileAtomically(program / "tarnix.cfg", "library_password=maintainer_key\nlibrary_salt=pepper\n");

  ASSERT_EQ(platform::runProgram(VELTORA_PACK_LIBRARY,
                                 {"--workbooks", work.path().string(), library.path().string(), program.path().string()}),
            0);
  ASSERT_TRUE(fs::exists(work / "packages_encrypted.db"));
  EXPECT_FALSE(fs::exists(library / "packages.db"));  // no plain copy left

  fs::copy_file(work / "packages_encrypted.db", installed / "packages.db");
  std::ostringstream console;
  const auto db = workbench::SQL_decrypt_db_and_print_tables("maintainer_key", installed.path(), console, "pepper");
  EXPECT_EQ(console.str(), "默认资源库已连接。\n");
  const Table read = db->readTable("lumo_术语");
  EXPECT_EQ(read.names(), terms.names());
  EXPECT_EQ(read.column("SOC").text(1), "皮肤");
  EXPECT_EQ(db->readTable("version").column("version").text(0), "20260101");
  // The default password does not open it.
  EXPECT_ANY_THROW(workbench::SQL_decrypt_db_and_print_tables(workbench::LibrarySettings{}.password, installed.path(),
                                                              console));
}

// The repack as a maintainer starts it from a fresh work folder: pointed at the resource-library
// folder seeded from the default package, whose library is encrypted, the tool reads that library
// with the password and salt of tarnix.cfg (written with its defaults, as the workbench writes it),
// keeps every table of it beside the workbook's, and leaves the installed file as it was.
TEST(PackLibrary, TheSeededLibraryIsRepackedWithTheNewWorkbook) {
  testing::TempFolder work, home, program, installed;
  platform::extractArchive(fs::path(VELTORA_PROGRAM_DIR) / "data" / "def.zip", home / "veltora");
  const fs::path library = home / "veltora" / platform::pathFromUtf8("资源库");
  const std::string shipped = platform::readFile(library / "packages.db");
  Table terms(1);
  terms.append("PT", Column::texts({"头痛"}));
  io::writeXlsx(work / "lumo_术语.xlsx", std::vector<io::NamedTable>{{"Sheet1", terms}});

  ASSERT_EQ(platform::runProgram(VELTORA_PACK_LIBRARY,
                                 {"--workbooks", work.path().string(), library.string(), program.path().string()}),
            0);
  EXPECT_EQ(platform::readFile(library / "packages.db"), shipped);
  fs::copy_file(work / "packages_encrypted.db", installed / "packages.db");
  std::ostringstream console;
  const workbench::LibrarySettings defaults;
  const auto db = workbench::SQL_decrypt_db_and_print_tables(defaults.password, installed.path(), console);
  const std::vector<std::string> names = db->tableNames();
  for (const auto& [key, source] : workbench::standardTableSources()) {
    if (source.empty()) continue;
    EXPECT_NE(std::find(names.begin(), names.end(), source), names.end()) << source;
  }
  EXPECT_EQ(db->readTable("lumo_术语").column("PT").text(0), "头痛");
  EXPECT_EQ(db->readTable("version").column("version").text(0), "20251230");
}

}  // namespace pack_library_test
}  // namespace veltora
