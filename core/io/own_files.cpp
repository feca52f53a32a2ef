#include "core/io/own_files.h"

#include "core/io/read.h"
#include "core/platform/paths.h"

namespace veltora::io {

std::filesystem::path OwnFile::path() const { return folder / platform::pathFromUtf8(std::string(name.text())); }

table::Table OwnFiles::sheet(const OwnFile& file, const SheetChoice& sheet, const ReadOptions& options) {
  return readChosenSheet(ReadPass(), file.path(), sheet, options);
}

std::vector<std::string> OwnFiles::sheetNames(const OwnFile& file) { return io::sheetNames(ReadPass(), file.path()); }

}  // namespace veltora::io
