// The reference XLSX writer of the writer tests: libxlsxwriter in its constant-memory mode, with the
// cells of a table as core/io gives them (texts cleaned and cut, dates with their formats). Writes
// `file` directly. Throws Error for what libxlsxwriter refuses.
#pragma once

#include <filesystem>
#include <span>

#include "core/io/write.h"

namespace veltora::io::testing {

WriteReport writeXlsxWithLibxlsxwriter(const std::filesystem::path& file, std::span<const NamedTable> sheets,
                                       const WorkbookOptions& options = {});

}  // namespace veltora::io::testing
