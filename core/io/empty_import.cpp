#include "core/io/empty_import.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <vector>

#include "core/platform/error.h"
#include "core/platform/paths.h"

namespace veltora::io {

namespace {

std::string holds(const ImportedFile& file) {
  return file.columns == 0 ? "表格是空的，连标题行也没有" : "只有标题行，没有数据行";
}

}  // namespace

void refuseEmptyImport(std::span<const ImportedFile> files) {
  if (files.empty() || std::any_of(files.begin(), files.end(), [](const ImportedFile& f) { return f.rows > 0; })) return;
  if (files.size() == 1) {
    throw Error("文件 " + platform::pathToUtf8(files.front().path) + " 中没有可导入的数据：" + holds(files.front()));
  }
  std::string each;
  for (const ImportedFile& file : files) {
    each += (each.empty() ? "" : "；") + platform::pathToUtf8(file.path) + " " + holds(file);
  }
  throw Error("所选的 " + std::to_string(files.size()) + " 个文件中都没有可导入的数据：" + each);
}

void refuseEmptyImport(std::span<const std::filesystem::path> paths, std::span<const table::Table> tables) {
  assert(paths.size() == tables.size());
  std::vector<ImportedFile> files;
  files.reserve(paths.size());
  for (std::size_t k = 0; k < paths.size() && k < tables.size(); ++k) {
    files.push_back({paths[k], tables[k].columnCount(), tables[k].rowCount()});
  }
  refuseEmptyImport(files);
}

}  // namespace veltora::io
