// CSV files (internal to core/io; callers use read.h): UTF-8 with or without a byte-order mark,
// else GB18030 where the bytes are no UTF-8 at all (platform::utf8OrGb18030: a UTF-8 file cut inside
// its last character, or with a faulty sequence, is refused saying so); fields separated by "," with RFC 4180 quoting (separators, quotes and line breaks
// inside quoted fields). The first line is the header. Values are typed as the table library's CSV
// reader types them: a column of whole numbers is int64 (float64 with a missing cell), of numbers
// float64, of True/False bool; any other column stays text. Whole numbers are never given as a
// float that loses their digits: a column holding one beyond 64 bits stays text, and one that
// would be float64 while holding a whole number beyond 2^53 is object (exact whole numbers and
// decimals). Empty fields and the usual not-available marks ("NA", "N/A", "NULL", "nan", …) are
// missing. Blank lines are skipped.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/read_options.h"
#include "core/io/read_pass.h"
#include "core/table/table.h"

namespace veltora::io {

// Throws Error naming the file when it cannot be read, is neither UTF-8 nor GB18030, has a quote
// never closed (naming the line where it opens), a row with more fields than the header or than
// kMaxColumns, or more cells than kMaxSheetCells (read.h).
// Large texts are read in stretches of about `chunkBytes` bytes on the process's threads (0: all
// on the calling thread); a file a batch of `chunkBytes` per thread at a time, in stretches of a
// quarter of that. The result does not depend on it. `progress` (read_options.h) hears of each
// batch read.
constexpr size_t kCsvChunkBytes = size_t{1} << 18;
table::Table readCsv(ReadPass pass, const std::filesystem::path& path, const std::vector<std::string>& textColumns,
                     size_t chunkBytes = kCsvChunkBytes, const ReadProgress& progress = {});

// The same for text already in UTF-8; `source` names it in error messages.
// (A text holding a NUL byte is no text: readCsv refuses it, naming the line.)
table::Table parseCsv(ReadPass pass, std::string_view text, const std::vector<std::string>& textColumns,
                      const std::filesystem::path& source, size_t chunkBytes = kCsvChunkBytes);

// A file that is neither a ZIP archive nor a compound file is read as text, after a look at its
// first bytes that refuses what is plainly something else: binary content (NUL bytes, the
// signature of an image, a PDF or a compressed file) and web pages or XML documents (an HTML page
// saved under a ".xls" name would otherwise load as one column of markup). Throws Error naming the
// file.
void checkTextContent(const std::filesystem::path& path);

// Text holds no NUL byte: the first one in `bytes` (whose first line is line `firstLine`) fails
// reading `path` with "不是表格文件或文本文件（第 N 行有 NUL 字节）" (a file cut off by a crash
// is often padded with them).
void refuseNulBytes(std::string_view bytes, const std::filesystem::path& path, size_t firstLine = 1);

}  // namespace veltora::io
