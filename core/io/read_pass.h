// What every reader of a table file takes first (read.h, and the readers under it: XLSX, XLS, CSV
// in whole and in chunks, JSON tables). Only the doors below can make one, so a table file read
// from anywhere else fails to compile, however the read is spelt:
//   io::TableImport (import.h)   a table file a user chose: an import, a second table, rules, a
//                                trail, a filter list, a criteria or score workbook; it takes the
//                                decision that nothing to import is a failed import (empty_import.h);
//   io::OwnFiles (own_files.h)   the programs' own workbooks, named by a constant of the source;
//   workbench::readFolderWorkbook and workbench::folderWorkbookSheets (workbench/library/
//                                resource_db.cpp)   the resource library's workbooks, named at run
//                                time: a table's override in its "my" folder, the workbooks of the
//                                maintainers' packing folder, the stop-word lists;
//   assist::code::readRunnerTable (workbench/assist/code/py_runner.cpp)   a table the code
//                                assistant's code wrote into the private folder the program made;
//   testing::ReadTestPass (tests/support/read_pass.h)   the tests' and tools' own: the sources of
//                                the programs cannot name it (core/platform/forbidden_calls.h
//                                poisons the name).
// The door classes are defined wherever the pass is, so that no source can make a class of that
// name of its own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/io/read_options.h"
#include "core/table/table.h"

#ifndef VELTORA_READ_TEST_PASS
#define VELTORA_READ_TEST_PASS ReadTestPass
#endif

namespace veltora::workbench {
// (workbench/library/resource_db.h)
table::Table readFolderWorkbook(const std::filesystem::path& folder, const std::string& fileName,
                                const io::SheetChoice& sheet);
std::vector<std::string> folderWorkbookSheets(const std::filesystem::path& folder, const std::string& fileName);
}  // namespace veltora::workbench

namespace veltora::assist::code {
// (workbench/assist/code/py_runner.h)
class PrivateFolder;
table::Table readRunnerTable(const PrivateFolder& folder, const std::filesystem::path& file);
}  // namespace veltora::assist::code

namespace veltora::testing {
struct VELTORA_READ_TEST_PASS;
}  // namespace veltora::testing

namespace veltora::io {

class TableImport;
class OwnFiles;

class ReadPass {
 public:
  // Provided, so that a pass is not trivially copyable and cannot be made of bytes (std::bit_cast).
  ReadPass(const ReadPass&) {}

 private:
  ReadPass() {}
  friend class TableImport;
  friend class OwnFiles;
  friend table::Table workbench::readFolderWorkbook(const std::filesystem::path&, const std::string&,
                                                    const io::SheetChoice&);
  friend std::vector<std::string> workbench::folderWorkbookSheets(const std::filesystem::path&, const std::string&);
  friend table::Table assist::code::readRunnerTable(const assist::code::PrivateFolder&, const std::filesystem::path&);
  friend struct ::veltora::testing::VELTORA_READ_TEST_PASS;
};

}  // namespace veltora::io

#include "core/io/import.h"
#include "core/io/own_files.h"
