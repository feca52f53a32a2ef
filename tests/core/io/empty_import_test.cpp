// The one decision the imports take on what they read: nothing to import is a failed import.
#include "core/io/empty_import.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/io/read.h"
#include "core/platform/error.h"
#include "tests/support/empty_inputs.h"
#include "tests/support/temp_folder.h"

namespace veltora::io {
namespace empty_import_test {

std::string failureOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const Error& error) {
    return error.what();
  }
  return "";
}

// What every import does with a chosen file: read it, then decide.
TEST(EmptyImport, EachEmptyInputIsRefusedNamingItsFile) {
  veltora::testing::TempFolder folder;
  for (const veltora::testing::EmptyInput& input : veltora::testing::writeEmptyInputs(folder.path())) {
    SCOPED_TRACE(input.path);
    EXPECT_EQ(failureOf([&] {
                const table::Table read = readSheet(input.path);
                refuseEmptyImport(std::span(&input.path, 1), std::span(&read, 1));
              }),
              input.cause);
  }
}

TEST(EmptyImport, AFileWithARowIsEnoughAndEveryEmptyOneIsNamed) {
  struct Case {
    const char* label;
    std::vector<ImportedFile> files;
    std::string failure;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"rows", {{"a.csv", 2, 3}}, ""},
      {"a header alone beside rows", {{"一月.xlsx", 2, 0}, {"二月.xlsx", 2, 5}}, ""},
      {"no files (the caller's own case)", {}, ""},
      {"nothing", {{"a.csv", 0, 0}}, "文件 a.csv 中没有可导入的数据：表格是空的，连标题行也没有"},
      {"a header alone", {{"/数据/一月.xlsx", 4, 0}}, "文件 /数据/一月.xlsx 中没有可导入的数据：只有标题行，没有数据行"},
      {"several, none with a row",
       {{"一月.xlsx", 2, 0}, {"二月.csv", 0, 0}},
       "所选的 2 个文件中都没有可导入的数据：一月.xlsx 只有标题行，没有数据行；二月.csv 表格是空的，连标题行也没有"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(failureOf([&] { refuseEmptyImport(c.files); }), c.failure);
  }
}

}  // namespace empty_import_test
}  // namespace veltora::io
