/*
 * Converts both UTF-8 paths and leaves the unpacking to platform::extractArchive, whose exceptions
 * pass through to the caller unchanged.
 */
#include "core/app/extract.h"

#include "core/platform/paths.h"
#include "core/platform/zip.h"

namespace veltora::app {

int extract_zip_file(const std::string& zip_file_path, const std::string& extract_path) {
  if (extract_path.empty()) return 0;
  platform::extractArchive(platform::pathFromUtf8(zip_file_path),
                           platform::pathFromUtf8(extract_path));
  return 1;
}

}  // namespace veltora::app
