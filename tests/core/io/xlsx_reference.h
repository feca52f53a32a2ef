// The reference XLSX writer of the writer tests: libxlsxwriter in its constant-memory mode, with the
// cells of a table as core/io gives them (texts cleaned and cut, dates with their formats). Writes
// `file` directly. Throws Error for what libxlsxwriter refuses.
// Where the project's writer departs from libxlsxwriter so that texts read back as they were, the
// texts handed to libxlsxwriter carry those escapes already: a "_" that would begin an "_xHHHH_"
// escape as "_x005F_", and the characters libxlsxwriter leaves as they are although XML cannot carry
// them (NUL, which a C string cannot hold, U+FFFE and U+FFFF) as their escapes; libxlsxwriter
// escapes the other control characters itself. Its numbers ("%.16G") are the other departure:
// numbersAsLibxlsxwriter turns a sheet's numbers into that form for the comparison.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "core/io/write.h"

namespace veltora::io::testing {

// `sheetXml` with the text of every <v> element a number in "%.16G", as libxlsxwriter writes it.
std::string numbersAsLibxlsxwriter(const std::string& sheetXml);

WriteReport writeXlsxWithLibxlsxwriter(const std::filesystem::path& file, std::span<const NamedTable> sheets,
                                       const WorkbookOptions& options = {});

}  // namespace veltora::io::testing
