// The maintainer's repacking of a resource library from workbooks, through the build tool.
#include <gtest/gtest.h>

#include <sstream>

#include "core/io/write.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/platform/process.h"
#include "tests/support/temp_folder.h"
#include "workbench/library/resource_db.h"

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

}  // namespace pack_library_test
}  // namespace veltora
