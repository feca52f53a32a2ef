// The programs' own workbooks: the configuration workbooks of the work folder, the result a tool
// wrote and reads back, read as read.h reads them and without the decision of an import (a list of
// one's own may well hold a header alone). Their names are constants of the source: an OwnName is
// made at compile time only, so a path that a user chose can never be read through here, and a
// user's table file is read through io::TableImport (import.h) alone.
//
// Failures throw veltora::Error naming the file, as read.h has them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/read_options.h"
#include "core/table/table.h"

namespace veltora::io {

namespace detail {
// Called only where a name is refused: a call in a constant evaluation fails to compile.
void ownNameMustBeAPlainRelativeName();
}  // namespace detail

// The name of one of the programs' own files, relative to the folder that holds it: a constant of
// the source ("tolvex_质量评估.xls", a constexpr constant), neither empty nor absolute, without a
// ".." part.
class OwnName {
 public:
  consteval OwnName(const char* name) : name_(name) { check(); }
  consteval OwnName(std::string_view name) : name_(name) { check(); }
  std::string_view text() const { return name_; }

 private:
  consteval void check() const {
    bool refused = name_.empty() || name_.front() == '/';
    for (std::size_t at = 0; at + 1 < name_.size() && !refused; ++at) {
      const bool partStart = at == 0 || name_[at - 1] == '/';
      refused = partStart && name_[at] == '.' && name_[at + 1] == '.' && (at + 2 == name_.size() || name_[at + 2] == '/');
    }
    for (char c : name_) refused = refused || c == '\0' || c == '\\';
    if (refused) detail::ownNameMustBeAPlainRelativeName();
  }
  std::string_view name_;
};

// One of the programs' own files: `name` in `folder`.
struct OwnFile {
  std::filesystem::path folder;
  OwnName name;
  std::filesystem::path path() const;
};

class OwnFiles {
 public:
  // The sheet chosen (a CSV file: the file).
  static table::Table sheet(const OwnFile& file, const SheetChoice& sheet = std::size_t{0},
                            const ReadOptions& options = {});
  // The sheet names in workbook order (read.h).
  static std::vector<std::string> sheetNames(const OwnFile& file);
};

}  // namespace veltora::io
